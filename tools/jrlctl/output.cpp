/*
 * Turns decoded event records into output: a table, one JSON object per line, raw record bytes, or
 * a detailed view of one event. printEvents chooses among the first three, while printDetail
 * stands apart and can add a hex dump. The table shows just the message attribute, whereas the
 * JSON and detail forms walk the whole attribute list and choose a decoding by tag. The functions
 * keep no state between calls and write to the stream they are given.
 */
#include "output.hpp"

#include "ztjrlwrap.h"

#include <fmt/format.h>

#include <cstdlib>
#include <sys/ioctl.h>
#include <unistd.h>

namespace jrlctl {
namespace {

// Room includes the dots: 10 characters in a room of 8 become the first 5 plus "...". Room 0 means
// unlimited.
std::string cut(const std::string &s, size_t room)
{
    if (room == 0 || s.size() <= room)
        return s;
    // Too narrow for text and dots; for a room of 1 or 2 the unsigned subtraction below would wrap
    // around to a huge length.
    if (room <= 3)
        return s.substr(0, room);
    return s.substr(0, room - 3) + "...";
}

nlohmann::json attributeJson(const Attribute &a)
{
    switch (a.tag) {
    case TLV_TAG_JRL_MessageArguments:
        return messageArguments(a);
    case TLV_TAG_JRL_Comment: {
        auto c = comment(a);
        // A comment that does not decode is kept as hex, under a key that readable comments lack,
        // so readers can tell the two apart.
        if (!c)
            return {{"hex", hexBytes(a.value, a.length)}};
        return {{"time", c->time}, {"time_local", localTime(c->time)}, {"user", c->user},
                {"text", c->text}};
    }
    case TLV_TAG_JRL_RawEventData:
    case TLV_TAG_JRL_PreviousSequenceOfLogs:
        return hexBytes(a.value, a.length);
    default:
        return valueText(a);
    }
}

} // namespace

size_t terminalWidth()
{
    // A COLUMNS value that is zero, negative or not a number falls through to the terminal query.
    if (const char *c = std::getenv("COLUMNS")) {
        long v = std::strtol(c, nullptr, 10);
        if (v > 0)
            return static_cast<size_t>(v);
    }
    struct winsize ws {};
    if (isatty(STDOUT_FILENO) && ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0)
        return ws.ws_col;
    // The table code passes this 0 on to cut, which then leaves lines whole.
    return 0;
}

void printTable(std::FILE *out, const std::vector<EventView> &events, size_t width)
{
    const std::string head =
        fmt::format("{:<19} {:>8} {:>5} {:>3} {:>3} {:<8} {}", "TIME", "SEQ", "AGENT", "CAT",
                    "SEV", "MSGID", "MESSAGE");
    fmt::print(out, "{}\n", cut(head, width));
    for (const EventView &e : events) {
        const Attribute *msg = findAttribute(e, TLV_TAG_JRL_Message);
        // The fixed columns and their spaces take 52 characters if no value exceeds its column, so
        // a width of 80 leaves 28 for the message. The widths are minimums: a longer value shifts
        // the rest of its row. An event without a message ends after its ID.
        std::string line = fmt::format("{:<19} {:>8} {:>5} {:>3} {:>3} {:<8} {}",
                                       localTime(e.timestamp), e.seq, e.agent, e.category,
                                       e.severity, e.messageId, msg ? valueText(*msg) : "");
        fmt::print(out, "{}\n", cut(line, width));
    }
}

nlohmann::json toJson(const EventView &e)
{
    nlohmann::json attrs = nlohmann::json::object();
    for (const Attribute &a : e.attributes) {
        const std::string name = tagName(a.tag);
        nlohmann::json v = attributeJson(a);
        // For a text attribute, a single value "a" stays a string, a second value "b" makes it
        // ["a","b"], and a third is appended to that list. Readers must therefore accept both a
        // string and a list.
        if (attrs.contains(name)) {
            // Repeated tags (two user names, say) become a list.
            if (!attrs[name].is_array() || a.tag == TLV_TAG_JRL_MessageArguments)
                attrs[name] = nlohmann::json::array({attrs[name]});
            attrs[name].push_back(std::move(v));
        } else {
            attrs[name] = std::move(v);
        }
    }
    return {{"seq", e.seq},
            {"time", e.timestamp},
            {"time_local", localTime(e.timestamp)},
            {"agent", e.agent},
            {"category", e.category},
            {"severity", e.severity},
            {"message_id", e.messageId},
            {"size", e.size},
            {"attributes", std::move(attrs)}};
}

void printDetail(std::FILE *out, const EventView &e, bool hex)
{
    fmt::print(out, "Sequence:    {}\n", e.seq);
    fmt::print(out, "Time:        {} ({})\n", localTime(e.timestamp), e.timestamp);
    fmt::print(out, "Agent:       {}\n", e.agent);
    fmt::print(out, "Category:    {}\n", e.category);
    fmt::print(out, "Severity:    {}\n", e.severity);
    fmt::print(out, "Message ID:  {}\n", e.messageId);
    fmt::print(out, "Size:        {} bytes, {} attributes\n", e.size, e.tlvCount);
    // Attributes print in stored order, and a repeated tag gets a line of its own each time
    // instead of being merged as in toJson.
    for (const Attribute &a : e.attributes) {
        const std::string name = tagName(a.tag);
        switch (a.tag) {
        case TLV_TAG_JRL_MessageArguments: {
            auto args = messageArguments(a);
            fmt::print(out, "{}:\n", name);
            for (size_t i = 0; i < args.size(); ++i)
                fmt::print(out, "  [{}] {}\n", i, args[i]);
            break;
        }
        case TLV_TAG_JRL_Comment: {
            auto c = comment(a);
            if (c)
                fmt::print(out, "{}: {} by {}: {}\n", name, localTime(c->time), c->user, c->text);
            else
                fmt::print(out, "{}: (unreadable) {}\n", name, hexBytes(a.value, a.length));
            break;
        }
        case TLV_TAG_JRL_RawEventData:
        case TLV_TAG_JRL_PreviousSequenceOfLogs:
            fmt::print(out, "{}: {}\n", name, hexBytes(a.value, a.length));
            break;
        default:
            fmt::print(out, "{}: {}\n", name, valueText(a));
        }
    }
    if (hex) {
        fmt::print(out, "Record bytes:\n");
        hexDump(out, e.bytes, e.size);
    }
}

void printEvents(std::FILE *out, const std::vector<EventView> &events, Format f)
{
    switch (f) {
    case Format::Table:
        printTable(out, events, terminalWidth());
        break;
    case Format::Json:
        // dump() without an indent puts no line breaks in the object and escapes those inside
        // strings, so one line is one event.
        for (const EventView &e : events)
            fmt::print(out, "{}\n", toJson(e).dump());
        break;
    case Format::Raw:
        // Records follow each other with no separator or newline, since an added byte would
        // corrupt the packed data.
        for (const EventView &e : events)
            std::fwrite(e.bytes, 1, e.size, out);
        break;
    }
}

void hexDump(std::FILE *out, const uint8_t *p, size_t n)
{
    for (size_t off = 0; off < n; off += 16) {
        std::string hexs, ascii;
        // Runs over 16 columns even past the end of the data: with 20 bytes the second row has 4
        // values and 12 blanks, which keeps the ASCII part aligned.
        for (size_t i = off; i < off + 16; ++i) {
            if (i < n) {
                hexs += fmt::format("{:02x} ", p[i]);
                // Bytes outside printable ASCII become dots, so control characters in a record
                // cannot disturb the terminal.
                ascii += (p[i] >= 0x20 && p[i] < 0x7f) ? static_cast<char>(p[i]) : '.';
            } else {
                hexs += "   ";
            }
            // Widens the gap after the eighth column, in padded rows as well, so that the halves
            // line up.
            if (i == off + 7)
                hexs += ' ';
        }
        fmt::print(out, "  {:08x}  {} |{}|\n", off, hexs, ascii);
    }
}

} // namespace jrlctl
