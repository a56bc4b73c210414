// propertymap.cpp - the TLV walk, the per-tag conversions and the JSON writers of the property
// map the log service takes with every submitted record.
#include "submit/propertymap.hpp"

#include "record/toolkit_internal.hpp"
#include "submit/submitlog.hpp"

#include "zt_support.h"

#include <array>
#include <cstring>
#include <ctime>

namespace ztjrl::submit
{

namespace
{

using record::load;

// Both offsets are used with load instead of member access, because a TLV can start at an odd
// address inside the record: each one begins right behind the previous value, without padding.
constexpr size_t kTLVTagOffset = offsetof(TLV, tag);
constexpr size_t kTLVLengthOffset = offsetof(TLV, length);
constexpr size_t kCommentUserInfoOffset = record::kCommentTimestampSize;
// Free bytes the bounded argument writer keeps behind the text before it appends a character.
constexpr size_t kArgumentJsonReserve = 7;
constexpr const char kCommentTimeFormat[] = "%Y-%m-%dT%H:%M:%S%z";
// The usual text has 24 characters plus a NUL. The longest year an int tm_year can give has 11
// characters, which makes 31 plus the NUL and just fills the 32 bytes.
constexpr size_t kCommentTimeBufferSize = 32;

// The tags the service is sent, keyed by their name strings from the record toolkit.
constexpr ForwardedTag forward(_tlv_tag_jrl_e tag, ValueForm form)
{
    return {tag, record::tagName(tag), form};
}

// The size must match the list. With fewer initialisers the remaining entries would be zeroed, and
// findForwardedTag would then return an entry with a null key for tag 0.
constexpr std::array<ForwardedTag, 11> kForwardedTags{{
    forward(TLV_TAG_JRL_Message, ValueForm::Text),
    forward(TLV_TAG_JRL_FQDD, ValueForm::Text),
    forward(TLV_TAG_JRL_Comment, ValueForm::Comment),
    forward(TLV_TAG_JRL_RawEventData, ValueForm::ConvertedBytes),
    forward(TLV_TAG_JRL_MessageArguments, ValueForm::ArgumentJson),
    forward(TLV_TAG_JRL_ConfigResults, ValueForm::Text),
    forward(TLV_TAG_JRL_UserName, ValueForm::Text),
    forward(TLV_TAG_JRL_Ipaddress, ValueForm::Text),
    forward(TLV_TAG_JRL_Component, ValueForm::Text),
    forward(TLV_TAG_JRL_JobID, ValueForm::Text),
    forward(TLV_TAG_JRL_PreviousSequenceOfLogs, ValueForm::RawBytes),
}};

std::string_view asChars(Bytes bytes)
{
    return {reinterpret_cast<const char *>(bytes.data()), bytes.size()};
}

// The bytes up to the first NUL, or all of them.
std::string_view upToNul(std::string_view text)
{
    // Without a NUL, find returns npos, the largest size_t, so min picks the full size.
    return text.substr(0, std::min(text.find('\0'), text.size()));
}

// Takes the length from the TLV's own head and checks it against nothing. In
// SerializeTLVsToPropertyMap the walk has already proved that head and value lie inside the
// record.
Bytes tlvValue(const TLV *pTLV)
{
    const auto length = load<uint16_t>(pTLV, kTLVLengthOffset);
    return {reinterpret_cast<const uint8_t *>(pTLV) + sizeof(TLV), length};
}

void appendJsonString(std::string &out, std::string_view text)
{
    out += '"';
    for (char c : text)
        appendJsonEscapedByte(out, static_cast<uint8_t>(c));
    out += '"';
}

} // namespace

WalkResult walkRecordTLVs(const JRLogEventHeader *pRecord,
                          const std::function<void(const TLVView &)> &visit)
{
    const auto *bytes = reinterpret_cast<const uint8_t *>(pRecord);
    const auto size = load<uint16_t>(bytes, record::kOffSize);
    // This test must come before the subtraction below: a size under 36 would wrap remaining to a
    // huge value and disable every later bounds check.
    if (size < JRL_RECORD_FIXED_SIZE)
        return WalkResult::RecordTooSmall;
    const auto count = load<uint32_t>(bytes, record::kOffTLVCount);
    if (count > TLVLIST_MAX_COUNT)
        return WalkResult::TooManyTLVs;

    // At the top of each pass offset + remaining equals size. With size 50 and two TLVs of length
    // 3, the pair goes from 36/14 to 43/7 to 50/0, so a last TLV that ends exactly at the size is
    // accepted.
    size_t offset = JRL_RECORD_FIXED_SIZE;
    size_t remaining = size - JRL_RECORD_FIXED_SIZE;
    for (uint32_t index = 0; index < count; ++index) {
        // The whole head has to fit before its length field may be read.
        if (remaining < sizeof(TLV))
            return WalkResult::TLVOutOfBounds;
        const auto length = load<uint16_t>(bytes, offset + kTLVLengthOffset);
        // The sum is a size_t of at most sizeof(TLV) + 65535, so it cannot overflow, and passing
        // this test keeps the subtraction at the end of the loop from wrapping.
        if (sizeof(TLV) + length > remaining)
            return WalkResult::TLVOutOfBounds;
        const TLVView view{index, reinterpret_cast<const TLV *>(bytes + offset),
                           load<uint16_t>(bytes, offset + kTLVTagOffset),
                           Bytes{bytes + offset + sizeof(TLV), length}};
        // The visitor runs before the next TLV is checked, so its effects remain when a later TLV
        // ends the walk.
        visit(view);
        offset += sizeof(TLV) + length;
        remaining -= sizeof(TLV) + length;
    }
    return WalkResult::Complete;
}

const ForwardedTag *findForwardedTag(uint16_t tag)
{
    for (const ForwardedTag &entry : kForwardedTags)
        if (entry.tag == tag)
            return &entry;
    return nullptr;
}

std::string tlvText(Bytes value)
{
    return std::string(upToNul(asChars(value)));
}

// The parameter is unsigned on purpose: as a signed char, bytes from 0x80 up would be negative and
// fall into the control character branch below.
void appendJsonEscapedByte(std::string &out, uint8_t byte)
{
    switch (byte) {
    case '\b':
        out += "\\b";
        return;
    case '\t':
        out += "\\t";
        return;
    case '\n':
        out += "\\n";
        return;
    case '\f':
        out += "\\f";
        return;
    case '\r':
        out += "\\r";
        return;
    case '"':
        out += "\\\"";
        return;
    case '\\':
        out += "\\\\";
        return;
    default:
        break;
    }
    if (byte < 0x20) {
        static constexpr char kHex[] = "0123456789ABCDEF";
        out += "\\u00";
        out += kHex[byte >> 4];
        out += kHex[byte & 0x0F];
        return;
    }
    out += static_cast<char>(byte);
}

std::string EscapeJsonString(std::string_view text)
{
    std::string out;
    // Only a lower bound, since one byte can grow to six; the string still grows as needed.
    out.reserve(text.size());
    for (char c : text)
        appendJsonEscapedByte(out, static_cast<uint8_t>(c));
    return out;
}

std::string messageArgumentsJson(Bytes value, std::optional<size_t> capacity)
{
    const std::string_view all = asChars(value);
    std::string out = "[";
    bool first = true;
    // For the four bytes a NUL b NUL, pos goes 0, 2, 4 and the result is ["a","b"].
    for (size_t pos = 0; pos < all.size();) {
        const std::string_view argument = upToNul(all.substr(pos));
        if (argument.empty())
            break;
        if (!first)
            out += ',';
        out += '"';
        for (char c : argument) {
            // out already counts the bracket, quotes and commas. With a capacity of 20, characters
            // stop once out holds 13 bytes. Adding the reserve instead of subtracting it from the
            // capacity avoids a wrap for capacities below 7.
            if (capacity && out.size() + kArgumentJsonReserve >= *capacity)
                break;
            appendJsonEscapedByte(out, static_cast<uint8_t>(c));
        }
        out += '"';
        first = false;
        // Advances by the full argument even when it was cut, so its rest is not taken for a new
        // argument. A last argument without a NUL puts pos one past the size, which ends the loop
        // before substr could throw.
        pos += argument.size() + 1;
    }
    out += ']';
    return out;
}

std::optional<CommentParts> splitCommentValue(Bytes value)
{
    // Exactly 8 bytes pass: the rest is then empty, no NUL is found, and both texts come back
    // empty.
    if (value.size() < kCommentUserInfoOffset)
        return std::nullopt;
    CommentParts parts{};
    parts.timestamp = load<int64_t>(value.data(), 0);
    const std::string_view rest = asChars(value).substr(kCommentUserInfoOffset);
    const size_t nul = rest.find('\0');
    if (nul == std::string_view::npos) {
        parts.comment = rest;
        parts.userInfoTerminated = false;
        return parts;
    }
    parts.userInfo = rest.substr(0, nul);
    // If the NUL is the last byte, nul + 1 equals the size of rest, which substr accepts, and the
    // comment is empty. For root NUL disk NUL the parts are root and disk.
    parts.comment = upToNul(rest.substr(nul + 1));
    parts.userInfoTerminated = true;
    return parts;
}

std::string commentTimeText(int64_t timestamp)
{
    const auto t = static_cast<time_t>(timestamp);
    // The round trip catches a time_t too narrow for the value, which would otherwise yield a
    // wrong date.
    if (static_cast<int64_t>(t) != timestamp)
        return {};
    // The controller's zone can be changed while a caller runs; pick up the current one.
    tzset();
    struct tm local {
    };
    // Fails when the year does not fit into tm_year. The _r form fills the local struct, so
    // threads do not share a result buffer.
    if (localtime_r(&t, &local) == nullptr)
        return {};
    char buffer[kCommentTimeBufferSize];
    // strftime returns 0 when the text does not fit and leaves the buffer unspecified, so only the
    // returned length decides what is copied.
    const size_t length = std::strftime(buffer, sizeof buffer, kCommentTimeFormat, &local);
    return std::string(buffer, length);
}

ByteConversion convertRawBytes(Bytes value, uint32_t bufferSize)
{
    std::string buffer(bufferSize, '\0');
    // Passed in as the buffer's capacity. The value left in it afterwards is not used; the text
    // length comes from the first NUL in the zero-filled buffer.
    uint32_t outSize = bufferSize;
    const int32_t status = SMXLTTypeValueToUTF8(value.data(), static_cast<uint32_t>(value.size()),
                                                buffer.data(), &outSize, SMXLT_TYPE_RAW_BYTES);
    buffer.resize(upToNul(buffer).size());
    return {status, std::move(buffer)};
}

bool SerializeTLVsToPropertyMap(const JRLogEventHeader *pRecord, PropertyMap &props)
{
    if (pRecord == nullptr) {
        ZT_LOGJ(2, "TLV start out of bounds\n");
        return false;
    }
    // Entries are added during the walk, which is why props can be partly filled when the result
    // is false.
    const WalkResult result = walkRecordTLVs(
        pRecord, [&](const TLVView &tlv) { AddTLVToPropertyMap(props, tlv.index, tlv.head); });
    switch (result) {
    case WalkResult::Complete:
        return true;
    case WalkResult::RecordTooSmall:
        ZT_LOGJ(2, "TLV start out of bounds\n");
        return false;
    case WalkResult::TooManyTLVs:
        ZT_LOGJ(2, "Invalid TLV count: %u\n", load<uint32_t>(pRecord, record::kOffTLVCount));
        return false;
    // No line is logged for this case; the level 4 TLV lines show how many TLVs were converted
    // before it.
    case WalkResult::TLVOutOfBounds:
        return false;
    }
    return false;
}

void AddTLVToPropertyMap(PropertyMap &props, uint32_t index, const TLV *pTLV)
{
    const auto tag = load<uint16_t>(pTLV, kTLVTagOffset);
    const Bytes value = tlvValue(pTLV);
    ZT_LOGJ(4, "TLV[%u]: tag=%u len=%u\n", index + 1, unsigned{tag},
            static_cast<unsigned>(value.size()));

    const ForwardedTag *forwarded = findForwardedTag(tag);
    // An unknown tag is only logged and skipped, so it does not make the whole record fail.
    if (forwarded == nullptr) {
        ZT_LOGJ(1, "Unhandled TLV tag=%u\n", unsigned{tag});
        return;
    }
    switch (forwarded->form) {
    case ValueForm::Text:
        props.insert_or_assign(forwarded->key, tlvText(value));
        return;
    case ValueForm::Comment:
        ParseAndSerializeCommentTLV(pTLV, props);
        return;
    case ValueForm::ConvertedBytes: {
        ByteConversion converted = convertRawBytes(value, kRawEventDataBufferSize);
        // A failed conversion stores nothing, but a value that an earlier TLV put under the same
        // key stays.
        if (converted.status != 0) {
            ZT_LOGJ(2, "SMXLTTypeValueToUTF8 failed rc=%d (len=%u)\n", converted.status,
                    static_cast<unsigned>(value.size()));
            return;
        }
        props.insert_or_assign(forwarded->key, std::move(converted.text));
        return;
    }
    case ValueForm::ArgumentJson: {
        // No capacity is passed, so arguments are not cut here.
        const auto stored = props.insert_or_assign(forwarded->key, messageArgumentsJson(value));
        ZT_LOGJ(4, "  MessageArgs(serialized JSON) size=%zu\n", stored.first->second.size());
        return;
    }
    case ValueForm::RawBytes:
        // The string is built from pointer and length, so embedded NULs survive.
        props.insert_or_assign(forwarded->key, std::string(asChars(value)));
        ZT_LOGJ(4, "  PreviousSequence len=%u\n", static_cast<unsigned>(value.size()));
        return;
    }
}

void ParseAndSerializeCommentTLV(const TLV *pTLV, PropertyMap &props)
{
    const Bytes value = tlvValue(pTLV);
    // This minimum is stricter than the one in splitCommentValue: a value of 8 or 9 bytes could be
    // split, yet is rejected here.
    const std::optional<CommentParts> parts =
        value.size() < record::kMinCommentValueSize ? std::nullopt : splitCommentValue(value);
    if (!parts) {
        ZT_LOGJ(2, "Comment TLV parsing failed\n");
        return;
    }
    std::string json = "[";
    appendJsonString(json, commentTimeText(parts->timestamp));
    json += ',';
    // Empty when no NUL ends the user information; the text behind the time stamp then appears as
    // the third element.
    appendJsonString(json, parts->userInfo);
    json += ',';
    appendJsonString(json, parts->comment);
    json += ']';
    ZT_LOGJ(9, "ParseAndSerializeCommentTLV: Comment(serialized) %s", json.c_str());

    // The lookup cannot return NULL, because kForwardedTags lists the Comment tag. json is moved
    // from here, so the line below logs the stored string instead.
    const auto stored =
        props.insert_or_assign(findForwardedTag(TLV_TAG_JRL_Comment)->key, std::move(json));
    const std::string &content = stored.first->second;
    ZT_LOGJ(4, "Comment TLV parsed: size=%zu, content='%s'\n", content.size(), content.c_str());
}

} // namespace ztjrl::submit
