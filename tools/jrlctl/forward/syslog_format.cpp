#include "forward/syslog_format.hpp"

#include "core/event_text.hpp"
#include "core/text.hpp"

#include "ztjrlwrap.h"

#include <cstdio>
#include <cstring>
#include <ctime>

namespace jrlctl
{
namespace
{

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

void appendRawParam(std::string &out, const std::string &name, const std::string &value)
{
    out += ' ';
    out += name;
    out += "=\"";
    out += escapeParamValue(value);
    out += '"';
}

// A PARAM-VALUE is UTF-8: bytes that are not are sent as U+FFFD, and the value's bytes as
// they are go base64-encoded in "<name>-b64" beside it.
void appendParam(std::string &out, const std::string &name, const std::string &value)
{
    if (validUtf8(value)) {
        appendRawParam(out, name, value);
        return;
    }
    appendRawParam(out, name, utf8Replaced(value));
    appendRawParam(out, name + "-b64", base64(value));
}

// The year, month, ... of t + offset seconds in UTC, when t + offset has a four-digit year.
bool fourDigitYearFields(int64_t t, int64_t offset, struct tm &tm)
{
    constexpr int64_t kMin = -62167219200; // 0000-01-01T00:00:00Z
    constexpr int64_t kMax = 253402300799; // 9999-12-31T23:59:59Z
    if (t < kMin || t > kMax || t + offset < kMin || t + offset > kMax)
        return false;
    const time_t shifted = static_cast<time_t>(t + offset);
    return gmtime_r(&shifted, &tm) != nullptr;
}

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
    if (static_cast<int64_t>(tt) == t && localtime_r(&tt, &local)) {
        const int64_t off = local.tm_gmtoff;
        offset = (off >= 0 ? off + 30 : off - 30) / 60 * 60;
    }
    struct tm tm {
    };
    if (fourDigitYearFields(t, offset, tm))
        return stamp(tm, offset);
    if (fourDigitYearFields(t, 0, tm))
        return stamp(tm, 0);
    return "-";
}

int syslogSeverity(uint16_t severity)
{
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
    m += '<';
    m += std::to_string(o.facility * 8 + syslogSeverity(e.severity));
    m += ">1 ";
    // rsyslog takes a frame whose TIMESTAMP has a year from 2100 on for one that is not RFC 5424
    // and misreads its header; such a time goes as the NILVALUE, and in full in "time".
    const std::string stamp = rfc3339(e.time);
    const bool headerStamp = stamp != "-" && stamp.compare(0, 4, "2100") < 0;
    m += headerStamp ? stamp : "-";
    m += ' ';
    m += o.hostname.empty() ? "-" : o.hostname;
    m += ' ';
    m += o.appName.empty() ? "-" : o.appName;
    m += " - ";
    // MSGID: 1 to 32 printable characters; message IDs are letters and digits.
    std::string msgid;
    for (char c : e.messageId)
        if (msgid.size() < 32)
            msgid += (c > 32 && c < 127) ? c : '_';
    m += msgid.empty() ? "-" : msgid;
    m += " [jrl@";
    m += o.enterprise;
    appendParam(m, "seq", std::to_string(e.seq));
    if (!headerStamp)
        appendParam(m, "time", stamp != "-" ? stamp : std::to_string(e.time));
    const bool msgUtf8 = !e.message || validUtf8(*e.message);
    if (!msgUtf8)
        appendRawParam(m, "msg-b64", base64(*e.message));
    appendParam(m, "agent", std::to_string(e.agent));
    appendParam(m, "category", std::to_string(e.category));
    appendParam(m, "severity", std::to_string(e.severity));
    if (e.fqdd)
        appendParam(m, "fqdd", *e.fqdd);
    for (size_t i = 0; i < e.args.size(); ++i)
        appendParam(m, "arg" + std::to_string(i), e.args[i]);
    if (e.user)
        appendParam(m, "user", *e.user);
    if (e.address)
        appendParam(m, "address", *e.address);
    if (e.job)
        appendParam(m, "job", *e.job);
    if (e.component)
        appendParam(m, "component", *e.component);
    if (e.comment) {
        appendParam(m, "comment", e.comment->text);
        appendParam(m, "commentUser", e.comment->user);
        appendParam(m, "commentTime", rfc3339(e.comment->time));
    }
    m += ']';
    if (e.message) {
        // MSG as UTF-8 too, so that a collector that checks it takes the frame; the bytes as
        // they are travel in msg-b64.
        m += ' ';
        m += msgUtf8 ? *e.message : utf8Replaced(*e.message);
    }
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
        const std::string usec = std::to_string(e.time) + "000000";
        appendJournalField(out, "__REALTIME_TIMESTAMP", usec);
        appendJournalField(out, "_SOURCE_REALTIME_TIMESTAMP", usec);
    } else {
        appendJournalField(out, "JRL_TIME", std::to_string(e.time));
    }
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
    out += '\n';
}

} // namespace jrlctl
