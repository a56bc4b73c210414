/*
 * Splits packed event records into fields and attributes, and turns attribute values into text.
 * decodeList walks a result block and has decodeRecord check and split each record. The message ID
 * is copied, but the record and attribute pointers refer to the input bytes, so that block must
 * outlive the views. The value readers take their bounds from the attribute lengths that
 * decodeRecord has checked.
 */
#include "core/record_view.hpp"

#include "ztjrlwrap.h"

#include <cstring>
#include <ctime>

namespace jrlctl
{
namespace
{

// TLV values can have odd lengths, so a field may sit at any address; memcpy reads it without an
// aligned pointer. Bytes are taken in the host's order.
uint16_t rd16(const uint8_t *p)
{
    uint16_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
uint32_t rd32(const uint8_t *p)
{
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
int64_t rd64(const uint8_t *p)
{
    int64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Display names of the attribute tags, indexed by tag value.
constexpr const char *kTagNames[JRL_TAG_MAX + 1] = {nullptr,
                                                    "MessageID",
                                                    "Message",
                                                    "FQDD",
                                                    "Comment",
                                                    "RawEventData",
                                                    "MessageArguments",
                                                    "ConfigResults",
                                                    "Username",
                                                    "IPAddress",
                                                    "Component",
                                                    "AgentID",
                                                    nullptr,
                                                    "Severity",
                                                    "Category",
                                                    "JobID",
                                                    "EvtSeqNum",
                                                    "PreviousSequenceOfLogs",
                                                    nullptr,
                                                    nullptr,
                                                    nullptr,
                                                    nullptr};

} // namespace

std::optional<EventView> decodeRecord(const uint8_t *p, size_t avail)
{
    // The fixed part must be readable before even the size field is looked at.
    if (avail < JRL_RECORD_FIXED_SIZE)
        return std::nullopt;
    EventView e;
    e.bytes = p;
    e.size = rd16(p + offsetof(JRLogEventHeader, size));
    // A size of at least the fixed part also guarantees that decodeList moves forward with each
    // record.
    if (e.size < JRL_RECORD_FIXED_SIZE || e.size > avail)
        return std::nullopt;
    e.category = rd16(p + offsetof(JRLogEventHeader, category));
    e.seq = rd32(p + offsetof(JRLogEventHeader, seqNum));
    e.agent = rd16(p + offsetof(JRLogEventHeader, agentID));
    e.severity = rd16(p + offsetof(JRLogEventHeader, severity));
    e.timestamp = rd64(p + offsetof(JRLogEventHeader, timestamp));
    const char *id = reinterpret_cast<const char *>(p + offsetof(JRLogEventHeader, messageID));
    // An ID that fills its field has no terminating NUL, so the field size bounds the scan.
    e.messageId.assign(id, strnlen(id, JRL_MESSAGE_ID_FIELD_SIZE));
    e.tlvCount = rd32(p + offsetof(JRLogEventHeader, tlvCount));
    if (e.tlvCount > TLVLIST_MAX_COUNT)
        return std::nullopt;
    size_t off = JRL_RECORD_FIXED_SIZE;
    for (uint32_t i = 0; i < e.tlvCount; ++i) {
        // The head must fit before its length is read, and the value is checked once that length
        // is known. A zero-length value at the very end of the record passes.
        if (off + sizeof(TLV) > e.size)
            return std::nullopt;
        Attribute a;
        a.tlv = p + off;
        a.tag = rd16(p + off);
        a.length = rd16(p + off + 2);
        if (off + sizeof(TLV) + a.length > e.size)
            return std::nullopt;
        a.value = p + off + sizeof(TLV);
        e.attributes.push_back(a);
        off += sizeof(TLV) + a.length;
    }
    // Bytes left after the last TLV are accepted; decodeList skips them because it advances by the
    // record's size.
    return e;
}

std::vector<EventView> decodeList(const uint8_t *list, size_t avail)
{
    std::vector<EventView> out;
    if (!list || avail < 4)
        return out;
    uint32_t count = rd32(list);
    size_t off = 4;
    for (uint32_t i = 0; i < count; ++i) {
        // avail - off cannot underflow, since a decoded record is never larger than the bytes that
        // were left.
        auto e = decodeRecord(list + off, avail - off);
        // Without a valid size the start of the next record is unknown, so the walk ends and keeps
        // what it has.
        if (!e)
            break;
        off += e->size;
        out.push_back(std::move(*e));
    }
    return out;
}

std::string tagName(uint16_t tag)
{
    // Gaps in the table are null and take the numbered form too: 12 gives "Tag12".
    if (tag <= JRL_TAG_MAX && kTagNames[tag])
        return kTagNames[tag];
    return "Tag" + std::to_string(tag);
}

std::string valueText(const Attribute &a)
{
    const char *s = reinterpret_cast<const char *>(a.value);
    return std::string(s, strnlen(s, a.length));
}

std::vector<std::string> messageArguments(const Attribute &a)
{
    std::vector<std::string> args;
    size_t off = 0;
    while (off < a.length) {
        const char *s = reinterpret_cast<const char *>(a.value + off);
        // The last string may lack its NUL: "ab", NUL, "c" is 4 bytes and gives "ab" and "c",
        // after which off is 5 and the loop ends.
        size_t n = strnlen(s, a.length - off);
        if (n == 0)
            break;
        args.emplace_back(s, n);
        off += n + 1;
    }
    return args;
}

std::optional<Comment> comment(const Attribute &a)
{
    // Time stamp, then two NUL-terminated strings; check they end inside the value before
    // handing the TLV to the library's reader, which trusts its input.
    if (a.length < 10)
        return std::nullopt;
    const char *user = reinterpret_cast<const char *>(a.value + 8);
    size_t userLen = strnlen(user, a.length - 8u);
    // Refuses a user without a NUL, and one whose NUL is the last byte, leaving no room for the
    // text. For "root" and "ok" the length is 16, and 8 + 4 + 1 = 13 leaves 3 bytes.
    if (8u + userLen + 1 >= a.length)
        return std::nullopt;
    const char *text = user + userLen + 1;
    // strnlen returning the whole remainder means no NUL was found. In that example it returns 2
    // of 3, so the text is terminated.
    if (strnlen(text, a.length - 8u - userLen - 1) == a.length - 8u - userLen - 1)
        return std::nullopt;
    int64_t t = 0;
    const char *pUser = nullptr;
    const char *pText = nullptr;
    if (ZTJRLWRAPGetValuesFromCommentTLV(reinterpret_cast<const TLV *>(a.tlv), &t, &pUser,
                                         &pText) != SM_STATUS_SUCCESS)
        return std::nullopt;
    return Comment{t, pUser ? pUser : "", pText ? pText : ""};
}

std::string hexBytes(const uint8_t *p, size_t n)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string s;
    s.reserve(2 * n);
    for (size_t i = 0; i < n; ++i) {
        // High digit first: 0x3A becomes "3A".
        s += kHex[p[i] >> 4];
        s += kHex[p[i] & 0xF];
    }
    return s;
}

const Attribute *findAttribute(const EventView &e, uint16_t tag)
{
    // The pointer refers into e.attributes and lasts only as long as that vector is unchanged.
    // Null lets a caller tell a missing attribute from an empty one.
    for (const Attribute &a : e.attributes)
        if (a.tag == tag)
            return &a;
    return nullptr;
}

std::string localTime(int64_t t)
{
    time_t tt = static_cast<time_t>(t);
    struct tm tm {
    };
    // A time the C library cannot convert, or whose text does not fit buf, is shown as its raw
    // number.
    if (!localtime_r(&tt, &tm))
        return std::to_string(t);
    char buf[32];
    size_t n = strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    return n ? std::string(buf, n) : std::to_string(t);
}

} // namespace jrlctl
