// propertymap.hpp - turning the TLVs of a built event record into the text values the log
// service takes, and the per-tag pieces that every submit path shares.
//
// Two layers:
//   * building blocks, free of logging and of any map: the bounds-checked TLV walk
//     (walkRecordTLVs), the table of forwarded tags and their keys (findForwardedTag), and the
//     value conversions (tlvText, EscapeJsonString, messageArgumentsJson, splitCommentValue,
//     commentTimeText, convertRawBytes). A path that builds its own key/value table (the direct
//     bus path) visits the record with these and applies its own rules where they differ;
//   * the service's property map: SerializeTLVsToPropertyMap walks a record into an ordered map,
//     AddTLVToPropertyMap converts one TLV and ParseAndSerializeCommentTLV the Comment value,
//     each writing its trace and failure lines.
//
// Nothing here keeps state; every function may run on any thread. Functions that return
// std::string may throw std::bad_alloc; nothing else throws.
#pragma once

#include "ztjrlwrap/record.h"

#include "dataabstraction.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace ztjrl::submit
{

using PropertyMap = DataAbstraction::PropertyMap;
using Bytes = std::span<const uint8_t>;

// ---- The walk ---------------------------------------------------------------------------

// One TLV as the walk hands it out. All pointers point into the walked record and are valid
// while it is; value holds exactly the TLV's length bytes, all inside the record's size.
struct TLVView {
    uint32_t index;  // zero-based position in the record
    const TLV *head; // the TLV's 4-byte head inside the record (unaligned)
    uint16_t tag;
    Bytes value;
};

enum class WalkResult {
    Complete,       // every TLV the count announces was visited
    RecordTooSmall, // size field below the 36-byte fixed part; nothing visited
    TooManyTLVs,    // TLV count above TLVLIST_MAX_COUNT; nothing visited
    TLVOutOfBounds, // a TLV head or value would cross the record's size; earlier TLVs visited
};

// Visits the TLVs of pRecord in order, as many as its TLV count says, each 4 + length bytes
// after the previous one. Reads nothing beyond the record's size field (the size field itself
// is read first, the count only once size >= 36), and bytes behind the count-th TLV are ignored.
// pRecord must point to at least its size bytes and must not be NULL. visit may throw; the
// exception passes through.
WalkResult walkRecordTLVs(const JRLogEventHeader *pRecord,
                          const std::function<void(const TLVView &)> &visit);

// ---- Forwarded tags ---------------------------------------------------------------------

// How a forwarded tag's value becomes text.
enum class ValueForm {
    Text,           // up to the first NUL (tlvText)
    Comment,        // time stamp, user information, comment (splitCommentValue)
    ConvertedBytes, // rendered by SMXLTTypeValueToUTF8 (convertRawBytes)
    ArgumentJson,   // JSON array of the arguments (messageArgumentsJson)
    RawBytes,       // every byte, NULs included
};

struct ForwardedTag {
    _tlv_tag_jrl_e tag;
    const char *key; // the tag's name string, the service's property key
    ValueForm form;
};

// The entry for a tag the service is sent (Message, FQDD, Comment, RawEventData,
// MessageArguments, ConfigResults, Username, IPAddress, Component, JobID,
// PreviousSequenceOfLogs), or NULL for every other value (MessageID, the header tags AgentID,
// Severity, Category, EvtSeqNum, the unnamed tags and out-of-range values).
const ForwardedTag *findForwardedTag(uint16_t tag);

// ---- Value conversions ------------------------------------------------------------------

// The value's bytes up to its first NUL, or all of them when there is none.
std::string tlvText(Bytes value);

// The bytes of text escaped for use inside a JSON string: \b \t \n \f \r \" \\ for those
// bytes, \u00XX (uppercase hex) for every other byte below 0x20, every other byte (0x7F and
// 0x80..0xFF included) unchanged. Works byte by byte and never validates UTF-8.
std::string EscapeJsonString(std::string_view text);
// Appends the escaped form of one byte to out.
void appendJsonEscapedByte(std::string &out, uint8_t byte);

// The MessageArguments value as a JSON array of strings without white space, ["a","b"]: each
// argument is the text up to the next NUL or the value's end, the first empty one ends the
// list, each is JSON-escaped. A value starting with NUL gives [].
//
// With capacity (the size of a fixed output buffer, its NUL included) the escaped form of an
// argument byte is appended only while more than 7 bytes remain free behind the text written so
// far; the rest of that argument is left out, its closing quote and the bracket still follow.
// The result then holds less than capacity bytes for every capacity of at least
// 16 + 6 * value.size().
std::string messageArgumentsJson(Bytes value, std::optional<size_t> capacity = std::nullopt);

// A Comment value split into its parts; the views point into the value.
struct CommentParts {
    int64_t timestamp;         // little-endian s64 at value offset 0
    std::string_view userInfo; // from offset 8 up to the first NUL
    std::string_view comment;  // after that NUL, up to the next NUL or the value's end
    bool userInfoTerminated;   // false when no NUL follows offset 8: userInfo is then empty
                               // and comment holds every byte behind the time stamp
};
// The parts of a Comment value, or no value when it is shorter than its 8-byte time stamp.
std::optional<CommentParts> splitCommentValue(Bytes value);

// The time stamp in the controller's local time zone as "%Y-%m-%dT%H:%M:%S%z"
// (2024-03-05T14:07:09+0100); empty when it cannot be broken down or formatted.
std::string commentTimeText(int64_t timestamp);

// Raw bytes rendered by the support library (type 1036) into a cleared buffer of bufferSize
// bytes. status is the converter's result; text is the buffer's text up to its NUL (empty when
// the converter wrote nothing).
struct ByteConversion {
    int32_t status;
    std::string text;
};
ByteConversion convertRawBytes(Bytes value, uint32_t bufferSize);

// ---- The service's property map ---------------------------------------------------------

// Output buffer size for RawEventData in the property map.
inline constexpr uint32_t kRawEventDataBufferSize = 256;

// Fills props with the record's forwarded TLVs. True when every announced TLV lay inside the
// record; false (with "TLV start out of bounds" or "Invalid TLV count" for the header checks)
// otherwise, in which case props may already hold entries and must be discarded.
bool SerializeTLVsToPropertyMap(const JRLogEventHeader *pRecord, PropertyMap &props);

// Converts the TLV at pTLV (index zero-based, logged one-based) into at most one entry of
// props; a later TLV with the same key replaces the earlier value. The TLV's value must be
// readable for its whole length. Problems with the value only drop the entry.
void AddTLVToPropertyMap(PropertyMap &props, uint32_t index, const TLV *pTLV);

// Stores the Comment JSON ["<local time>","<user information>","<comment>"] of the Comment TLV
// at pTLV under "Comment"; a value shorter than 10 bytes stores nothing.
void ParseAndSerializeCommentTLV(const TLV *pTLV, PropertyMap &props);

} // namespace ztjrl::submit
