/*
 * Turns an event view into a ForwardEvent and writes that as a syslog message or a Journal Export
 * Format entry. forwardEvent does the attribute lookups and entity decoding up front, so both
 * writers work from the same plain struct. The syslog side hands over to appendRfc5424, which in
 * turn uses rfc3339 and syslogSeverity from here, so a change to either alters the messages sent.
 * The journal side needs no escaping: it marks values with control characters as binary and gives
 * their length.
 */
#include "forward/syslog_format.hpp"

#include "forward/syslog_append.hpp"

#include "core/event_text.hpp"
#include "core/text.hpp"

#include "ztjrlwrap.h"

#include <cstdio>
#include <ctime>

namespace jrlctl
{
namespace
{

// Nothing when the event lacks the attribute, which the writers take as leaving the field out; an
// attribute that is present but empty still yields a field.
std::optional<std::string> decodedText(const EventView &e, uint16_t tag)
{
    if (const Attribute *a = findAttribute(e, tag))
        return decodeEntities(valueText(*a));
    return std::nullopt;
}

std::optional<std::string> plainText(const EventView &e, uint16_t tag)
{
    if (const Attribute *a = findAttribute(e, tag))
        return valueText(*a);
    return std::nullopt;
}

// The year, month, ... of t + offset seconds in UTC, when t + offset has a four-digit year.
bool fourDigitYearFields(int64_t t, int64_t offset, struct tm &tm)
{
    constexpr int64_t kMin = -62167219200; // 0000-01-01T00:00:00Z
    constexpr int64_t kMax = 253402300799; // 9999-12-31T23:59:59Z
    // t is tested alone first, so the sum is formed only for a t within range and cannot overflow
    // on an extreme time.
    if (t < kMin || t > kMax || t + offset < kMin || t + offset > kMax)
        return false;
    const time_t shifted = static_cast<time_t>(t + offset);
    return gmtime_r(&shifted, &tm) != nullptr;
}

// tm must already be shifted by offset, which is only printed here: -12600 gives a = 12600 and the
// ending -03:30.
std::string stamp(const struct tm &tm, int64_t offset)
{
    const int64_t a = offset < 0 ? -offset : offset;
    char buf[48];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d%c%02d:%02d", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                  offset < 0 ? '-' : '+', static_cast<int>(a / 3600),
                  static_cast<int>(a / 60 % 60));
    return buf;
}

} // namespace

// Entities are decoded in the FQDD, the arguments and the comment; user, address, job and
// component are passed on as stored.
ForwardEvent forwardEvent(const EventView &e)
{
    ForwardEvent f;
    f.seq = e.seq;
    f.time = e.timestamp;
    f.agent = e.agent;
    f.category = e.category;
    f.severity = e.severity;
    f.messageId = e.messageId;
    f.message = eventMessage(e);
    f.fqdd = decodedText(e, TLV_TAG_JRL_FQDD);
    f.user = plainText(e, TLV_TAG_JRL_UserName);
    f.address = plainText(e, TLV_TAG_JRL_Ipaddress);
    f.job = plainText(e, TLV_TAG_JRL_JobID);
    f.component = plainText(e, TLV_TAG_JRL_Component);
    if (const Attribute *a = findAttribute(e, TLV_TAG_JRL_MessageArguments))
        for (const std::string &arg : messageArguments(*a))
            f.args.push_back(decodeEntities(arg));
    if (const Attribute *a = findAttribute(e, TLV_TAG_JRL_Comment)) {
        if (auto c = comment(*a)) {
            c->user = decodeEntities(c->user);
            c->text = decodeEntities(c->text);
            f.comment = std::move(*c);
        }
    }
    return f;
}

std::string rfc3339(int64_t t)
{
    // The local zone's offset, rounded to whole minutes (an offset with seconds, as local mean
    // times have, has no RFC 3339 form); the time shown is t in that offset, so the instant is
    // exact. When the local year has no four digits but the UTC one has, UTC; otherwise none.
    int64_t offset = 0;
    const time_t tt = static_cast<time_t>(t);
    struct tm local {
    };
    // The cast back catches a time that time_t cannot hold. If it or localtime_r fails, offset
    // stays 0 and the stamp is in UTC.
    if (static_cast<int64_t>(tt) == t && localtime_r(&tt, &local)) {
        const int64_t off = local.tm_gmtoff;
        // Adding 30 away from zero before the truncating division rounds to the nearest minute on
        // both sides: 1172 becomes 1202 / 60 * 60 = 1200, and -1172 becomes -1200.
        offset = (off >= 0 ? off + 30 : off - 30) / 60 * 60;
    }
    struct tm tm {
    };
    // At the last second of 9999 an offset of +3600 leaves the four-digit range, so the UTC
    // attempt below supplies the stamp.
    if (fourDigitYearFields(t, offset, tm))
        return stamp(tm, offset);
    if (fourDigitYearFields(t, 0, tm))
        return stamp(tm, 0);
    return "-";
}

int syslogSeverity(uint16_t severity)
{
    // The result is added to facility * 8 in the PRI, so it must stay within 0 to 7 or it would
    // change the facility.
    switch (severity) {
    case 1:
        return 2; // critical
    case 2:
        return 4; // warning
    case 3:
        return 6; // informational
    default:
        return 5; // not given: notice
    }
}

std::string escapeParamValue(const std::string &s)
{
    std::string out;
    out.reserve(s.size() + 8);
    for (char c : s) {
        if (c == '"' || c == '\\' || c == ']')
            out += '\\';
        out += c;
    }
    return out;
}

std::string rfc5424Message(const ForwardEvent &e, const SyslogOptions &o)
{
    std::string m;
    m.reserve(256);
    // This cache lives for one message; callers that write many keep their own and use
    // appendRfc5424.
    StampCache stamps;
    appendRfc5424(m, e, o, stamps);
    return m;
}

void appendOctetCounted(std::string &out, const std::string &msg)
{
    out += std::to_string(msg.size());
    out += ' ';
    out += msg;
}

void appendJournalField(std::string &out, const std::string &name, const std::string &value)
{
    // A line break inside a value would end a NAME=value line early and let the rest be read as
    // another field, so such values take the binary form. Bytes from 0x80 up do not count as
    // control characters here.
    bool binary = false;
    for (unsigned char c : value)
        if (c < 32 || c == 127) {
            binary = true;
            break;
        }
    out += name;
    if (!binary) {
        out += '=';
        out += value;
        out += '\n';
        return;
    }
    out += '\n';
    // The binary form is the name alone on its line, the size as 64 bits with the lowest byte
    // first, the bytes and a newline. A size of 300 goes as 2C 01 and six zero bytes.
    uint64_t n = value.size();
    for (int i = 0; i < 8; ++i)
        out += static_cast<char>((n >> (8 * i)) & 0xFF);
    out += value;
    out += '\n';
}

void appendJournalEntry(std::string &out, const ForwardEvent &e, const JournalOptions &o)
{
    // journald takes realtime stamps from 1 µs up to below 2^55 µs (about the year 3111); an
    // entry with another one ends systemd-journal-remote's import of the whole stream. Such a
    // time is left to JRL_TIME, and the entry gets the time it is received.
    constexpr int64_t kJournalMaxSeconds = ((int64_t{1} << 55) - 1) / 1000000;
    if (e.time >= 1 && e.time <= kJournalMaxSeconds) {
        // Appending six zeros as text turns seconds into microseconds without a multiplication.
        const std::string usec = std::to_string(e.time) + "000000";
        appendJournalField(out, "__REALTIME_TIMESTAMP", usec);
        appendJournalField(out, "_SOURCE_REALTIME_TIMESTAMP", usec);
    } else {
        appendJournalField(out, "JRL_TIME", std::to_string(e.time));
    }
    // An event without a message text still gets a MESSAGE, its message ID.
    appendJournalField(out, "MESSAGE", e.message ? *e.message : e.messageId);
    appendJournalField(out, "PRIORITY", std::to_string(journalPriority(e.severity)));
    appendJournalField(out, "SYSLOG_IDENTIFIER", o.identifier);
    if (!o.hostname.empty())
        appendJournalField(out, "_HOSTNAME", o.hostname);
    appendJournalField(out, "JRL_SEQ", std::to_string(e.seq));
    appendJournalField(out, "JRL_MESSAGE_ID", e.messageId);
    appendJournalField(out, "JRL_AGENT", std::to_string(e.agent));
    appendJournalField(out, "JRL_CATEGORY", std::to_string(e.category));
    appendJournalField(out, "JRL_SEVERITY", std::to_string(e.severity));
    if (e.fqdd)
        appendJournalField(out, "JRL_FQDD", *e.fqdd);
    for (size_t i = 0; i < e.args.size(); ++i)
        appendJournalField(out, "JRL_ARG" + std::to_string(i), e.args[i]);
    if (e.user)
        appendJournalField(out, "JRL_USER", *e.user);
    if (e.address)
        appendJournalField(out, "JRL_ADDRESS", *e.address);
    if (e.job)
        appendJournalField(out, "JRL_JOB_ID", *e.job);
    if (e.component)
        appendJournalField(out, "JRL_COMPONENT", *e.component);
    if (e.comment) {
        appendJournalField(out, "JRL_COMMENT", e.comment->text);
        appendJournalField(out, "JRL_COMMENT_USER", e.comment->user);
        appendJournalField(out, "JRL_COMMENT_TIME", rfc3339(e.comment->time));
    }
    // The empty line ends the entry, so any further field must be appended before it; one added
    // later would belong to the next entry.
    out += '\n';
}

} // namespace jrlctl
