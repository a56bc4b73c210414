// convert.hpp - turning one data-cache entry back into a packed event record.
//
// CopyeventExcludingLargeTLV_DC rebuilds the record of an entry (header fields from the
// accessors, one TLV per recognised attribute in map order) and appends it to a result buffer
// that a listing engine is filling; estimateEventSize predicts that record's size so that the
// engine can grow its buffer before the copy. Both are re-entrant and keep no state.
#pragma once

#include "dataabstraction.hpp"
#include "ztjrlwrap/record.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace ztjrl::query
{

// Exclusion levels (tlvSkip). They are values, not bit masks: any level other than these two
// leaves out ConfigResults only.
inline constexpr uint8_t kTlvSkipNone = 0;
inline constexpr uint8_t kTlvSkipConfigAndPrevious = 3;

// True when level tlvSkip leaves attributes with this tag out of the record.
bool isExcludedTag(_tlv_tag_jrl_e tag, uint8_t tlvSkip);

// The record is staged in a buffer of 40 bytes plus 20 per attribute plus every attribute's
// value length, capped at 32768; up to 1024 bytes it lives on the stack. The record may grow
// only up to that size.
inline constexpr uint32_t kStagingBaseSize = 40;
inline constexpr uint32_t kStagingPerAttribute = 20;
inline constexpr uint32_t kStagingMaxSize = 32768;
inline constexpr uint32_t kStagingStackSize = 1024;

// Fixed bytes an attribute adds to the estimate beyond its value text: TLV head and NUL.
inline constexpr uint32_t kEstimatePerAttribute = 5;
// Characters of the entry's message ID kept in the record (a NUL follows).
inline constexpr std::size_t kRecordMessageIdChars = JRL_MESSAGE_ID_FIELD_SIZE - 1;

// Seconds since the epoch of a comment's time text ("%Y-%m-%dT%H:%M:%S", anything after the
// seconds ignored) read as local time, daylight-saving time decided by the zone rules as
// mktime decides it; 0 for an empty text or one of another form. The zone rules are read again
// (tzset) at the first comment on a thread and at the first comment after
// reloadZoneBeforeNextComment(), which listing engines call when a walk starts: a change of the
// zone is taken up once per walk rather than once per comment.
int64_t commentTime(const char *text);
void reloadZoneBeforeNextComment();

// Tag lookups remembered during one walk: entries of a log carry the same few attribute names,
// so after the first entries each name is found by a short comparison instead of a hash lookup
// in the tag table (TLV_Utils::jrl_tag_from_string, which answers every miss). Names longer
// than kMaxName characters are not remembered. Owned by the walk; not shared between threads.
class TagMemo
{
  public:
    // The tag of name, 0 when it is not recognised.
    uint8_t lookup(const std::string &name);

  private:
    static constexpr std::size_t kSlots = 24;
    static constexpr std::size_t kMaxName = 23;
    struct Slot {
        uint8_t length;
        uint8_t tag;
        char name[kMaxName];
    };
    Slot slots_[kSlots];
    std::size_t used_ = 0;
};

// The tag and value length of each attribute of an entry, in map order, looked up once so that
// the estimate and the conversion of the same entry share the lookups. Up to
// TLVLIST_MAX_COUNT + 1 attributes are kept; further ones are looked up when asked for. Valid
// while the entry's attribute map is unchanged.
class EntryTags
{
  public:
    // Looks the names up through memo when one is given, else in the tag table.
    explicit EntryTags(const DataAbstraction::JRLEntry_gen::AttributeMap &attributes,
                       TagMemo *memo = nullptr);

    // The tag of the attribute at position index, whose name is name; 0 when the name is not
    // recognised (no valid tag is 0).
    uint8_t tagAt(std::size_t index, const std::string &name) const;
    // True when every attribute of the entry is kept.
    bool complete() const { return complete_; }
    // estimateEventSize of a complete entry.
    uint32_t estimate(uint8_t tlvSkip) const;
    // The staging size of a complete entry (see kStagingBaseSize).
    uint32_t stagingSize() const;

  private:
    static constexpr std::size_t kKept = TLVLIST_MAX_COUNT + 1;
    uint8_t tags_[kKept] = {};
    uint32_t lengths_[kKept] = {};
    std::size_t kept_ = 0;
    bool complete_ = true;
};

// estimateEventSize and CopyeventExcludingLargeTLV_DC with the entry's tags looked up already.
uint32_t estimateEventSize(const DataAbstraction::JRLEntry_gen &entry, uint8_t tlvSkip,
                           const EntryTags &tags);
int convertEntry(uint8_t *destination, const DataAbstraction::JRLEntry_gen &entry, uint32_t used,
                 uint32_t allocated, uint8_t tlvSkip, const EntryTags &tags);

// Outcomes of the conversion.
inline constexpr int kConvertOk = 0;
inline constexpr int kConvertFailed = -1;   // nothing usable written
inline constexpr int kConvertTooLarge = -2; // an attribute did not fit; not deliverable

} // namespace ztjrl::query

// Converts entry into a record written at destination, the first free byte of a result buffer
// of allocated bytes of which used (its own header included) are taken. Attributes that level
// tlvSkip excludes are left out. Returns 0 when the whole record was written (its length is in
// its size field); -1 when nothing usable was written (staging buffer not obtained, more than
// TLVLIST_MAX_COUNT attributes, or no room for the record: destination untouched); -2 when an
// attribute would have grown the record past 65535 bytes or past its staging size (what lies at
// destination is then not part of the caller's list). Never writes past
// destination + (allocated - used). destination may be NULL only when no byte would fit.
int CopyeventExcludingLargeTLV_DC(uint8_t *destination, const DataAbstraction::JRLEntry_gen &entry,
                                  uint32_t used, uint32_t allocated, uint8_t tlvSkip);

// 36 plus, for every recognised attribute that tlvSkip does not exclude, 5 plus its value
// length. Parses nothing; callers add a margin (see the listing engine).
uint32_t estimateEventSize(const DataAbstraction::JRLEntry_gen &entry, uint8_t tlvSkip);
