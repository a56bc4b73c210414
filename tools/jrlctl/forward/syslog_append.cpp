/*
 * Writes an event as an RFC 5424 message at the end of a caller's buffer, so one buffer can
 * collect many messages. appendRfc5424 builds the header, the structured data and the text in wire
 * order; the framed form wraps it and puts the length in front afterwards. The caller's StampCache
 * carries the formatted time from one message to the next.
 */
#include "forward/syslog_append.hpp"

#include "core/text.hpp"

#include <charconv>
#include <cstring>

namespace jrlctl
{
namespace
{

void appendNumber(std::string &out, uint64_t n)
{
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, n);
    out.append(buf, r.ptr);
}

// Copies whole runs between the characters that need a backslash. For a]b it appends a, then the
// backslash, and sets from to 1, so the bracket itself goes out with the next run as ]b. Bytes of
// multi-byte UTF-8 characters are 0x80 or higher and never match.
void appendEscaped(std::string &out, const std::string &s)
{
    size_t from = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '"' || c == '\\' || c == ']') {
            out.append(s, from, i - from);
            out += '\\';
            from = i;
        }
    }
    out.append(s, from, std::string::npos);
}

// Only escapes: the value must already be valid UTF-8, and the name is written as it stands.
void appendRawParam(std::string &out, std::string_view name, const std::string &value)
{
    out += ' ';
    out += name;
    out += "=\"";
    appendEscaped(out, value);
    out += '"';
}

// A PARAM-VALUE is UTF-8: a value that is not goes with U+FFFD for its bad bytes, and its
// bytes base64-encoded in "<name>-b64".
void appendParam(std::string &out, std::string_view name, const std::string &value)
{
    if (validUtf8(value)) {
        appendRawParam(out, name, value);
        return;
    }
    appendRawParam(out, name, utf8Replaced(value));
    std::string b64name(name);
    b64name += "-b64";
    appendRawParam(out, b64name, base64(value));
}

void appendNumberParam(std::string &out, std::string_view name, uint64_t value)
{
    out += ' ';
    out += name;
    out += "=\"";
    appendNumber(out, value);
    out += '"';
}

} // namespace

// The reference is to the cache's own text, which the next call with another time overwrites.
const std::string &StampCache::at(int64_t t)
{
    if (t != time) {
        text = rfc3339(t);
        time = t;
    }
    return text;
}

void appendRfc5424(std::string &m, const ForwardEvent &e, const SyslogOptions &o,
                   StampCache &stamps)
{
    m += '<';
    // PRI is facility * 8 + severity: facility 3 with event severity 1, which maps to 2, gives 26.
    appendNumber(m, static_cast<uint64_t>(o.facility * 8 + syslogSeverity(e.severity)));
    m += ">1 ";
    // A year rsyslog cannot read in the header (from 2100 on): the NILVALUE, and "time".
    const std::string &stamp = stamps.at(e.time);
    // Comparing the four year digits as text matches their numeric order because rfc3339 pads
    // years to four digits.
    const bool headerStamp = stamp != "-" && stamp.compare(0, 4, "2100") < 0;
    m += headerStamp ? stamp : std::string("-");
    m += ' ';
    m += o.hostname.empty() ? "-" : o.hostname;
    m += ' ';
    m += o.appName.empty() ? "-" : o.appName;
    m += " - ";
    // MSGID: 1 to 32 printable characters; message IDs are letters and digits.
    size_t n = 0;
    for (char c : e.messageId)
        if (n < 32) {
            // Spaces, control characters and bytes outside ASCII become an underscore, since a
            // space would end the MSGID early and shift the header fields after it.
            m += (c > 32 && c < 127) ? c : '_';
            ++n;
        }
    if (n == 0)
        m += '-';
    m += " [jrl@";
    m += o.enterprise;
    appendNumberParam(m, "seq", e.seq);
    // When rfc3339 has no form for the time either, the parameter carries the plain number of
    // seconds.
    if (!headerStamp)
        appendRawParam(m, "time", stamp != "-" ? stamp : std::to_string(e.time));
    // Decided before the element is closed, because msg-b64 belongs inside it while the message
    // text follows the bracket.
    const bool msgUtf8 = !e.message || validUtf8(*e.message);
    if (!msgUtf8)
        appendRawParam(m, "msg-b64", base64(*e.message));
    appendNumberParam(m, "agent", e.agent);
    appendNumberParam(m, "category", e.category);
    appendNumberParam(m, "severity", e.severity);
    if (e.fqdd)
        appendParam(m, "fqdd", *e.fqdd);
    for (size_t i = 0; i < e.args.size(); ++i) {
        char name[24] = "arg";
        // The buffer holds arg and the 20 digits of the largest 64-bit index; the view's length
        // comes from r.ptr, as to_chars writes no terminating zero.
        auto r = std::to_chars(name + 3, name + sizeof name, i);
        appendParam(m, std::string_view(name, static_cast<size_t>(r.ptr - name)), e.args[i]);
    }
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
        if (msgUtf8)
            m += *e.message;
        else
            m += utf8Replaced(*e.message);
    }
}

void appendRfc5424Framed(std::string &out, const ForwardEvent &e, const SyslogOptions &o,
                         StampCache &stamps)
{
    // The length is known only once the message is written: leave room for the longest
    // prefix that fits and move the message up when its length is shorter.
    constexpr size_t kRoom = 11; // 10 digits and the space
    const size_t head = out.size();
    out.append(kRoom, ' ');
    appendRfc5424(out, e, o, stamps);
    const size_t len = out.size() - head - kRoom;
    char digits[kRoom + 8];
    auto r = std::to_chars(digits, digits + kRoom - 1, len);
    const size_t nd = static_cast<size_t>(r.ptr - digits);
    digits[nd] = ' ';
    const size_t prefix = nd + 1;
    // The prefix is set flush against the message and the unused room before it is erased. For a
    // message of 300 bytes the prefix is "300 ", 4 bytes, copied to head + 7, and the 7 bytes from
    // head on go away.
    std::memcpy(&out[head + kRoom - prefix], digits, prefix);
    out.erase(head, kRoom - prefix);
}

} // namespace jrlctl
