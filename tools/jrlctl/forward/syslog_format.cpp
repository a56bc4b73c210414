#include "forward/syslog_format.hpp"

#include "core/event_text.hpp"
#include "core/text.hpp"

#include "ztjrlwrap.h"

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

void appendParam(std::string &out, const char *name, const std::string &value)
{
    out += ' ';
    out += name;
    out += "=\"";
    out += escapeParamValue(value);
    out += '"';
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
    return isoTimeIfKnown(t, false).value_or("-");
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
    m += rfc3339(e.time);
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
    appendParam(m, "agent", std::to_string(e.agent));
    appendParam(m, "category", std::to_string(e.category));
    appendParam(m, "severity", std::to_string(e.severity));
    if (e.fqdd)
        appendParam(m, "fqdd", *e.fqdd);
    for (size_t i = 0; i < e.args.size(); ++i)
        appendParam(m, ("arg" + std::to_string(i)).c_str(), e.args[i]);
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
        m += ' ';
        m += *e.message;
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
    const std::string usec = std::to_string(e.time) + "000000";
    appendJournalField(out, "__REALTIME_TIMESTAMP", usec);
    appendJournalField(out, "_SOURCE_REALTIME_TIMESTAMP", usec);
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
