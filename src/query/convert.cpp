// convert.cpp - entry-to-record conversion and its size estimate.
//
// The record is built once: straight into the result buffer when that has room for the entry's
// staging size, else in a staging buffer (on the stack when small) that is copied over in one
// piece. Attribute values are formed in place through a bounded writer that keeps counting
// once it runs out of room, so an attribute that does not fit is still measured exactly and
// then refused. JSON is parsed only for Comment values and for MessageArguments values that
// begin with "["; the form the service writes is read without the JSON library's buffers.
#include "query/convert.hpp"

#include "common/dlog.hpp"
#include "common/heap.hpp"
#include "record/toolkit_internal.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>

#define COPY_LOG(level, fmt, ...)                                                                  \
    ZT_LOG1(level, "CopyeventExcludingLargeTLV_DC", fmt __VA_OPT__(, ) __VA_ARGS__)

namespace ztjrl::query
{

bool isExcludedTag(_tlv_tag_jrl_e tag, uint8_t tlvSkip)
{
    switch (tlvSkip) {
    case kTlvSkipNone:
        return false;
    case kTlvSkipConfigAndPrevious:
        return tag == TLV_TAG_JRL_ConfigResults || tag == TLV_TAG_JRL_PreviousSequenceOfLogs;
    default:
        return tag == TLV_TAG_JRL_ConfigResults;
    }
}

} // namespace ztjrl::query

namespace
{

using DataAbstraction::JRLEntry_gen;
using json = nlohmann::json;
using namespace ztjrl::query;

// Time text at the head of a Comment array; anything after the seconds is ignored.
constexpr const char kCommentTimeFormat[] = "%Y-%m-%dT%H:%M:%S";
// Elements of a Comment array that are read: time text, user information, comment text.
constexpr std::size_t kCommentElements = 3;
constexpr char kLegacyArgumentSeparator = ';';

// Appends bytes into a fixed region. Bytes that do not fit are counted but not written, so
// length() is the exact size of the value; it is all there when length() <= capacity.
class ValueWriter
{
  public:
    ValueWriter(uint8_t *base, std::size_t capacity) : base_(base), capacity_(capacity) {}

    void put(const void *bytes, std::size_t n)
    {
        if (length_ <= capacity_ && n <= capacity_ - length_ && n != 0)
            std::memcpy(base_ + length_, bytes, n);
        length_ += n;
    }
    void putText(std::string_view text) { put(text.data(), text.size()); }
    void putNul()
    {
        static constexpr uint8_t kNul = 0;
        put(&kNul, 1);
    }
    // Turns every legacy separator written so far into a NUL.
    void splitAtSeparators()
    {
        const std::size_t written = std::min(length_, capacity_);
        std::replace(base_, base_ + written, static_cast<uint8_t>(kLegacyArgumentSeparator),
                     uint8_t{0});
    }
    void reset() { length_ = 0; }
    std::size_t length() const { return length_; }

  private:
    uint8_t *base_;
    std::size_t capacity_;
    std::size_t length_ = 0;
};

// ---- MessageArguments ----------------------------------------------------------------------

// The older ";"-separated form: every separator becomes a NUL and two NULs end the list.
void formLegacyArguments(std::string_view text, ValueWriter &out)
{
    out.putText(text);
    out.splitAtSeparators();
    out.putNul();
    out.putNul();
}

bool isJsonSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// True when text is printable ASCII without a backslash: inside JSON quotes it then means
// itself. Branch-free over the bytes so that the compiler can vectorise it.
bool isPlainJsonText(std::string_view text)
{
    unsigned bad = 0;
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        bad |= static_cast<unsigned>(c < 0x20) | static_cast<unsigned>(c > 0x7E) |
               static_cast<unsigned>(c == '\\');
    }
    return bad == 0;
}

// Recognises the form the service writes: a JSON array of strings made of printable ASCII
// without escapes. Such a text has only one meaning, so it is read here without the JSON
// library's buffers: element(index, text) is called for each string in order. Returns false
// for anything else, possibly after some calls; the full parser then decides.
template <typename OnElement> bool scanSimpleStringArray(std::string_view text, OnElement &&element)
{
    std::size_t i = 1; // text[0] is the opening bracket
    const std::size_t n = text.size();
    auto skipSpace = [&] {
        while (i < n && isJsonSpace(text[i]))
            ++i;
    };
    skipSpace();
    if (i < n && text[i] == ']') {
        ++i;
    } else {
        for (std::size_t index = 0;; ++index) {
            if (i >= n || text[i] != '"')
                return false;
            const std::size_t start = ++i;
            const std::size_t close = text.find('"', start);
            if (close == std::string_view::npos)
                return false;
            const std::string_view value = text.substr(start, close - start);
            if (!isPlainJsonText(value))
                return false;
            element(index, value);
            i = close;
            ++i;
            skipSpace();
            if (i < n && text[i] == ',') {
                ++i;
                skipSpace();
                continue;
            }
            if (i < n && text[i] == ']') {
                ++i;
                break;
            }
            return false;
        }
    }
    skipSpace();
    return i == n;
}

// The simple form of the argument array: each string with its NUL, then one more NUL.
bool formSimpleJsonArguments(std::string_view text, ValueWriter &out)
{
    const bool simple = scanSimpleStringArray(text, [&](std::size_t, std::string_view s) {
        out.putText(s);
        out.putNul();
    });
    if (simple)
        out.putNul();
    return simple;
}

// SAX receiver for a MessageArguments array: writes the top-level strings, each with its NUL,
// and notes the first top-level element that is not a string (the conversion stops there).
// The whole text is still parsed, because only a valid document counts as JSON.
class ArgumentsReceiver
{
  public:
    explicit ArgumentsReceiver(ValueWriter &out) : out_(out) {}

    bool null() { return scalar(); }
    bool boolean(bool) { return scalar(); }
    bool number_integer(json::number_integer_t) { return scalar(); }
    bool number_unsigned(json::number_unsigned_t) { return scalar(); }
    bool number_float(json::number_float_t, const json::string_t &) { return scalar(); }
    bool binary(json::binary_t &) { return scalar(); }
    bool string(json::string_t &value)
    {
        if (depth_ == 1 && !stopped_) {
            out_.putText(value);
            out_.putNul();
        }
        return true;
    }
    bool start_object(std::size_t)
    {
        scalar();
        ++depth_;
        return true;
    }
    bool key(json::string_t &) { return true; }
    bool end_object()
    {
        --depth_;
        return true;
    }
    bool start_array(std::size_t)
    {
        if (depth_ > 0)
            scalar();
        ++depth_;
        return true;
    }
    bool end_array()
    {
        --depth_;
        return true;
    }
    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &)
    {
        return false;
    }

    bool stopped() const { return stopped_; }

  private:
    bool scalar()
    {
        if (depth_ == 1)
            stopped_ = true;
        return true;
    }

    ValueWriter &out_;
    std::size_t depth_ = 0;
    bool stopped_ = false;
};

// Forms the NUL-separated argument list from the JSON array form or, when the text is not such
// an array, from the legacy form. Never fails and logs nothing.
void formArguments(const std::string &text, ValueWriter &out)
{
    if (text.empty() || text.front() != '[') {
        formLegacyArguments(text, out);
        return;
    }
    if (formSimpleJsonArguments(text, out))
        return;
    out.reset();
    ArgumentsReceiver receiver(out);
    const bool parsed = json::sax_parse(text.begin(), text.end(), &receiver,
                                        json::input_format_t::json, /*strict=*/true,
                                        /*ignore_comments=*/false);
    if (!parsed) {
        out.reset();
        formLegacyArguments(text, out);
    } else if (receiver.stopped()) {
        // What was built before the non-string element is finished in the legacy way.
        out.splitAtSeparators();
        out.putNul();
        out.putNul();
    } else {
        out.putNul();
    }
}

// ---- Comment -------------------------------------------------------------------------------

// True when t shows as exactly these fields in local time.
bool showsAs(std::time_t t, const std::tm &fields)
{
    std::tm local{};
    return localtime_r(&t, &local) != nullptr && local.tm_sec == fields.tm_sec &&
           local.tm_min == fields.tm_min && local.tm_hour == fields.tm_hour &&
           local.tm_mday == fields.tm_mday && local.tm_mon == fields.tm_mon &&
           local.tm_year == fields.tm_year;
}

// UTC offset in effect at t, or 0 when localtime_r fails.
long offsetAt(std::time_t t)
{
    std::tm local{};
    return localtime_r(&t, &local) != nullptr ? local.tm_gmtoff : 0;
}

// Local broken-down time to seconds since the epoch, with mktime's answer and daylight-saving
// time decided by the zone rules. mktime re-reads the zone (a stat of /etc/localtime) on every
// call, so the common case - a local time that exists exactly once - is solved with
// localtime_r: the offsets in effect a day before and a day after are the only candidates, and
// a candidate counts only when it shows as the same fields. Times in a gap or an overlap of a
// change, and fields out of range, are left to mktime.
int64_t localToEpoch(std::tm fields)
{
    constexpr std::time_t kDay = 86400;
    std::tm asUtc = fields;
    const std::time_t utc = timegm(&asUtc);
    if (utc != static_cast<std::time_t>(-1)) {
        const std::time_t a = utc - offsetAt(utc - kDay);
        const std::time_t b = utc - offsetAt(utc + kDay);
        const bool aFits = showsAs(a, fields);
        const bool bFits = showsAs(b, fields);
        if (aFits && (!bFits || a == b))
            return a;
        if (bFits && !aFits)
            return b;
    }
    fields.tm_isdst = -1; // let the conversion decide whether daylight-saving time applies
    return static_cast<int64_t>(std::mktime(&fields));
}

} // namespace

namespace
{
// Set when the zone rules are to be read again before the next comment time on this thread.
thread_local bool t_reloadZone = true;
} // namespace

void ztjrl::query::reloadZoneBeforeNextComment()
{
    t_reloadZone = true;
}

int64_t ztjrl::query::commentTime(const char *text)
{
    if (*text == '\0')
        return 0;
    if (t_reloadZone) {
        tzset(); // reads TZ and the zone file again (localtime_r alone never does)
        t_reloadZone = false;
    }
    std::tm broken{};
    if (strptime(text, kCommentTimeFormat, &broken) == nullptr)
        return 0;
    return localToEpoch(broken);
}

namespace
{

using ztjrl::record::store;

void putComment(int64_t stamp, std::string_view user, std::string_view comment, ValueWriter &out)
{
    out.put(&stamp, sizeof stamp);
    out.putText(user);
    out.putNul();
    out.putText(comment);
    out.putNul();
}

// The comment as the service writes it: an array of simple strings (see scanSimpleStringArray)
// whose time text fits kMaxSimpleTimeText. Returns false, having written nothing, for anything
// else.
constexpr std::size_t kMaxSimpleTimeText = 63;

bool formSimpleComment(std::string_view text, ValueWriter &out)
{
    if (text.empty() || text.front() != '[')
        return false;
    std::string_view parts[kCommentElements];
    const bool simple = scanSimpleStringArray(text, [&](std::size_t index, std::string_view s) {
        if (index < kCommentElements)
            parts[index] = s;
    });
    if (!simple || parts[0].size() > kMaxSimpleTimeText)
        return false;
    char timeText[kMaxSimpleTimeText + 1] = {};
    parts[0].copy(timeText, parts[0].size());
    putComment(commentTime(timeText), parts[1], parts[2], out);
    return true;
}

// Forms the packed comment value (time stamp, user information, comment text) from the cache's
// JSON array. Returns false, with a line at level 7, when the attribute is to be dropped.
bool formComment(const std::string &text, ValueWriter &out)
{
    if (formSimpleComment(text, out))
        return true;
    try {
        const json parsed = json::parse(text); // strict: no comments, no trailing characters
        if (!parsed.is_array()) {
            COPY_LOG(7, "Comment TLV JSON is not an array, skipping TLV");
            return false;
        }
        std::string parts[kCommentElements];
        for (std::size_t i = 0; i < kCommentElements && i < parsed.size(); ++i)
            parts[i] = parsed[i].get<std::string>();
        putComment(commentTime(parts[0].c_str()), parts[1], parts[2], out);
        return true;
    } catch (const json::parse_error &e) {
        COPY_LOG(7, "JSON parse error for Comment TLV: %s, skipping TLV", e.what());
    } catch (const json::type_error &e) {
        COPY_LOG(7, "JSON type error for Comment TLV: %s, skipping TLV", e.what());
    } catch (const std::exception &e) {
        COPY_LOG(7, "General error processing Comment TLV: %s, skipping TLV", e.what());
    }
    return false;
}

// ---- The record ----------------------------------------------------------------------------

// Forms the value of one attribute. Returns false when the attribute is dropped.
bool formValue(_tlv_tag_jrl_e tag, const std::string &text, ValueWriter &out)
{
    switch (tag) {
    case TLV_TAG_JRL_Comment:
        return formComment(text, out);
    case TLV_TAG_JRL_MessageArguments:
        formArguments(text, out);
        return true;
    default:
        out.putText(text);
        out.putNul();
        return true;
    }
}

// A record being built in the staging buffer.
class StagedRecord
{
  public:
    StagedRecord(uint8_t *staging, uint32_t capacity) : bytes_(staging), capacity_(capacity) {}

    void writeHeader(const JRLEntry_gen &entry)
    {
        store<uint16_t>(bytes_, offsetof(JRLogEventHeader, category), entry.category());
        store<uint32_t>(bytes_, offsetof(JRLogEventHeader, seqNum), entry.seqNumber());
        store<uint16_t>(bytes_, offsetof(JRLogEventHeader, agentID), entry.agentID());
        store<uint16_t>(bytes_, offsetof(JRLogEventHeader, severity), entry.severity());
        store<int64_t>(bytes_, offsetof(JRLogEventHeader, timestamp), entry.timestamp());
        const std::string id = entry.messageID();
        // The header was cleared: the bytes after the kept characters stay NUL.
        std::memcpy(bytes_ + offsetof(JRLogEventHeader, messageID), id.data(),
                    std::min(id.size(), kRecordMessageIdChars));
        storeSizeAndCount();
    }

    // A writer for the value of the next TLV, right behind its 4-byte head.
    ValueWriter nextValue() const
    {
        const uint32_t valueAt = size_ + sizeof(TLV);
        return ValueWriter(bytes_ + std::min(valueAt, capacity_),
                           valueAt < capacity_ ? capacity_ - valueAt : 0);
    }

    // Writes the head of the TLV whose value nextValue() has just formed and counts it.
    void commitTlv(_tlv_tag_jrl_e tag, uint16_t valueLength)
    {
        store<uint16_t>(bytes_, size_ + offsetof(TLV, tag), static_cast<uint16_t>(tag));
        store<uint16_t>(bytes_, size_ + offsetof(TLV, length), valueLength);
        size_ += sizeof(TLV) + valueLength;
        ++tlvCount_;
        storeSizeAndCount();
    }

    uint32_t size() const { return size_; }
    const uint8_t *bytes() const { return bytes_; }

  private:
    void storeSizeAndCount()
    {
        store<uint16_t>(bytes_, offsetof(JRLogEventHeader, size), static_cast<uint16_t>(size_));
        store<uint32_t>(bytes_, offsetof(JRLogEventHeader, tlvCount), tlvCount_);
    }

    uint8_t *bytes_;
    uint32_t capacity_;
    uint32_t size_ = JRL_RECORD_FIXED_SIZE;
    uint32_t tlvCount_ = 0;
};

// Adds every attribute of the entry that is recognised and not excluded. Returns 0, or -2 when
// an attribute would grow the record past 65535 bytes or past the staging buffer (the
// attributes added before it stay).
int addAttributes(StagedRecord &record, const JRLEntry_gen::AttributeMap &attributes,
                  uint8_t tlvSkip, uint32_t stagingSize, const EntryTags &tags)
{
    std::size_t index = 0;
    for (const auto &[name, text] : attributes) {
        const uint8_t code = tags.tagAt(index++, name);
        if (code == 0) {
            COPY_LOG(7, "Unknown tag: %s \n", name.c_str());
            continue;
        }
        const auto tag = static_cast<_tlv_tag_jrl_e>(code);
        if (isExcludedTag(tag, tlvSkip))
            continue;
        ValueWriter value = record.nextValue();
        if (!formValue(tag, text, value))
            continue;
        const uint64_t newSize = uint64_t{record.size()} + sizeof(TLV) + value.length();
        if (newSize > JRL_RECORD_MAX_SIZE)
            COPY_LOG(8, "Event size overflow: %u\n", static_cast<unsigned>(newSize));
        if (newSize > JRL_RECORD_MAX_SIZE || newSize > stagingSize) {
            COPY_LOG(9, "Inline TLV addition failed!!!\n");
            return kConvertTooLarge;
        }
        record.commitTlv(tag, static_cast<uint16_t>(value.length()));
    }
    return kConvertOk;
}

} // namespace

namespace
{

uint8_t tagCode(std::string_view name)
{
    const auto tag = TLV_Utils::jrl_tag_from_string(name);
    return tag ? static_cast<uint8_t>(*tag) : 0;
}

} // namespace

uint8_t ztjrl::query::TagMemo::lookup(const std::string &name)
{
    for (std::size_t i = 0; i < used_; ++i)
        if (slots_[i].length == name.size() &&
            std::memcmp(slots_[i].name, name.data(), name.size()) == 0)
            return slots_[i].tag;
    const uint8_t tag = tagCode(name);
    if (used_ < kSlots && name.size() <= kMaxName) {
        Slot &slot = slots_[used_++];
        slot.length = static_cast<uint8_t>(name.size());
        slot.tag = tag;
        std::memcpy(slot.name, name.data(), name.size());
    }
    return tag;
}

ztjrl::query::EntryTags::EntryTags(const JRLEntry_gen::AttributeMap &attributes, TagMemo *memo)
{
    for (const auto &[name, text] : attributes) {
        if (kept_ == kKept) {
            complete_ = false;
            break;
        }
        tags_[kept_] = memo != nullptr ? memo->lookup(name) : tagCode(name);
        lengths_[kept_] = static_cast<uint32_t>(text.size());
        ++kept_;
    }
}

uint8_t ztjrl::query::EntryTags::tagAt(std::size_t index, const std::string &name) const
{
    return index < kept_ ? tags_[index] : tagCode(name);
}

uint32_t ztjrl::query::EntryTags::stagingSize() const
{
    uint64_t size = kStagingBaseSize;
    for (std::size_t i = 0; i < kept_; ++i)
        size += uint64_t{lengths_[i]} + kStagingPerAttribute;
    return static_cast<uint32_t>(std::min<uint64_t>(size, kStagingMaxSize));
}

uint32_t ztjrl::query::EntryTags::estimate(uint8_t tlvSkip) const
{
    uint32_t total = JRL_RECORD_FIXED_SIZE;
    for (std::size_t i = 0; i < kept_; ++i)
        if (tags_[i] != 0 && !isExcludedTag(static_cast<_tlv_tag_jrl_e>(tags_[i]), tlvSkip))
            total += kEstimatePerAttribute + lengths_[i];
    return total;
}

int ztjrl::query::convertEntry(uint8_t *destination, const JRLEntry_gen &entry, uint32_t used,
                               uint32_t allocated, uint8_t tlvSkip, const EntryTags &tags)
{
    const auto &attributes = entry.additionalDataRef();
    if (attributes.size() > TLVLIST_MAX_COUNT) {
        COPY_LOG(7, "INVALID TLV COUNT!!! TlvCount = %ld \n", static_cast<long>(attributes.size()));
        return kConvertFailed;
    }
    // At most TLVLIST_MAX_COUNT attributes here, so tags holds every one of them.
    const uint32_t stagingSize = tags.stagingSize();
    // When the result buffer has room for the largest record the entry can give, the record is
    // built in place; otherwise in a staging buffer and copied once it is known to fit.
    const bool inPlace = used <= allocated && allocated - used >= stagingSize;
    uint8_t local[kStagingStackSize];
    ztjrl::CHolder<uint8_t> onHeap;
    uint8_t *staging = inPlace ? destination : local;
    if (!inPlace && stagingSize > kStagingStackSize) {
        onHeap.reset(static_cast<uint8_t *>(std::malloc(stagingSize)));
        if (!onHeap)
            return kConvertFailed;
        staging = onHeap.get();
    }
    // Every byte behind the header is written before it becomes part of the record, so only
    // the header (with the message ID's NUL padding) needs clearing.
    std::memset(staging, 0, JRL_RECORD_FIXED_SIZE);

    StagedRecord record(staging, stagingSize);
    record.writeHeader(entry);
    const int result = addAttributes(record, attributes, tlvSkip, stagingSize, tags);
    if (inPlace)
        return result;

    if (uint64_t{used} + record.size() > allocated) {
        COPY_LOG(8, "Event list exceeds the response buffer size. So, returning!!\n");
        return kConvertFailed;
    }
    std::memcpy(destination, record.bytes(), record.size());
    return result;
}

uint32_t ztjrl::query::estimateEventSize(const JRLEntry_gen &entry, uint8_t tlvSkip,
                                         const EntryTags &tags)
{
    if (tags.complete())
        return tags.estimate(tlvSkip);
    uint32_t estimate = JRL_RECORD_FIXED_SIZE;
    std::size_t index = 0;
    for (const auto &[name, text] : entry.additionalDataRef()) {
        const uint8_t tag = tags.tagAt(index++, name);
        if (tag != 0 && !isExcludedTag(static_cast<_tlv_tag_jrl_e>(tag), tlvSkip))
            estimate += kEstimatePerAttribute + static_cast<uint32_t>(text.size());
    }
    return estimate;
}

int CopyeventExcludingLargeTLV_DC(uint8_t *destination, const JRLEntry_gen &entry, uint32_t used,
                                  uint32_t allocated, uint8_t tlvSkip)
{
    return convertEntry(destination, entry, used, allocated, tlvSkip,
                        EntryTags(entry.additionalDataRef()));
}

uint32_t estimateEventSize(const JRLEntry_gen &entry, uint8_t tlvSkip)
{
    return ztjrl::query::estimateEventSize(entry, tlvSkip, EntryTags(entry.additionalDataRef()));
}
