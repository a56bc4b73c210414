#include "output/output.hpp"

#include "core/event_text.hpp"
#include "core/names.hpp"
#include "core/text.hpp"
#include "output/formats.hpp"
#include "output/sink.hpp"
#include "output/terminal.hpp"

#include "ztjrlwrap.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <sys/ioctl.h>
#include <unistd.h>

namespace jrlctl
{
namespace
{

nlohmann::ordered_json attributeJson(const Attribute &a)
{
    switch (a.tag) {
    case TLV_TAG_JRL_MessageArguments:
        return messageArguments(a);
    case TLV_TAG_JRL_Comment: {
        auto c = comment(a);
        if (!c)
            return {{"hex", hexBytes(a.value, a.length)}};
        return {{"time", c->time},
                {"time_local", localTime(c->time)},
                {"user", c->user},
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

std::string cutToWidth(const std::string &s, size_t width)
{
    if (width == 0 || s.size() <= width)
        return s;
    if (width <= 3)
        return s.substr(0, width);
    return s.substr(0, width - 3) + "...";
}

size_t terminalWidth()
{
    if (const char *c = std::getenv("COLUMNS")) {
        long v = std::strtol(c, nullptr, 10);
        if (v > 0)
            return static_cast<size_t>(v);
    }
    struct winsize ws {
    };
    if (isatty(STDOUT_FILENO) && ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0)
        return ws.ws_col;
    return 0;
}

ListingOutput::ListingOutput(std::FILE *out, Format f) : out_(out), format_(f)
{
    const DisplayOptions &d = display();
    // Oldest first, and a Redfish collection with its count, need the whole listing first.
    collect_ = f != Format::Raw && (d.reverse || d.mode == OutputMode::Redfish);
}

ListingOutput::~ListingOutput() = default;

void ListingOutput::add(const std::vector<EventView> &events)
{
    count_ += events.size();
    if (format_ == Format::Raw) {
        for (const EventView &e : events)
            writeBytes(out_, e.bytes, e.size);
        return;
    }
    if (collect_) {
        for (const EventView &e : events)
            kept_.emplace_back(e.bytes, e.bytes + e.size);
        return;
    }
    if (events.empty())
        return;
    if (!stream_) {
        // Newest first: the first block holds the longest sequence number.
        stream_ = std::make_unique<EventStream>(out_, events, events.front().seq);
        stream_->header();
    }
    for (const EventView &e : events)
        stream_->event(e);
}

void ListingOutput::end()
{
    if (format_ == Format::Raw || stream_)
        return;
    std::vector<EventView> events;
    for (const std::vector<uint8_t> &bytes : kept_)
        if (auto e = decodeRecord(bytes.data(), bytes.size()))
            events.push_back(std::move(*e));
    printFormatted(out_, std::move(events));
}

nlohmann::ordered_json toJson(const EventView &e)
{
    nlohmann::ordered_json attrs = nlohmann::ordered_json::object();
    std::set<std::string> repeated;
    for (const Attribute &a : e.attributes) {
        const std::string name = tagName(a.tag);
        nlohmann::ordered_json v = attributeJson(a);
        if (!attrs.contains(name)) {
            attrs[name] = std::move(v);
            continue;
        }
        // A tag that occurs more than once becomes a list of its values.
        if (repeated.insert(name).second)
            attrs[name] = nlohmann::ordered_json::array({attrs[name]});
        attrs[name].push_back(std::move(v));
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
    fmt::print(out, "Time:        {} ({})\n", zonedTime(e.timestamp, display().utc), e.timestamp);
    fmt::print(out, "Agent:       {}\n", e.agent);
    fmt::print(out, "Category:    {} ({})\n", e.category, categoryName(e.category));
    fmt::print(out, "Severity:    {} ({})\n", e.severity, severityName(e.severity));
    fmt::print(out, "Message ID:  {}\n", e.messageId);
    fmt::print(out, "Size:        {} bytes, {} attribute{}\n", e.size, e.tlvCount,
               e.tlvCount == 1 ? "" : "s");
    for (const Attribute &a : e.attributes) {
        const std::string name = tagName(a.tag);
        switch (a.tag) {
        case TLV_TAG_JRL_MessageArguments: {
            auto args = messageArguments(a);
            fmt::print(out, "{}:\n", name);
            for (size_t i = 0; i < args.size(); ++i)
                fmt::print(out, "  [{}] {}\n", i, decodeEntities(args[i]));
            break;
        }
        case TLV_TAG_JRL_Comment: {
            auto c = comment(a);
            if (c)
                fmt::print(out, "{}: {} by {}: {}\n", name, zonedTime(c->time, display().utc),
                           decodeEntities(c->user), decodeEntities(c->text));
            else
                fmt::print(out, "{}: (unreadable) {}\n", name, hexBytes(a.value, a.length));
            break;
        }
        case TLV_TAG_JRL_RawEventData:
        case TLV_TAG_JRL_PreviousSequenceOfLogs:
            fmt::print(out, "{}: {}\n", name, hexBytes(a.value, a.length));
            break;
        default:
            fmt::print(out, "{}: {}\n", name, asSubmitted(a.tag, valueText(a)));
        }
    }
    if (hex) {
        fmt::print(out, "Record bytes:\n");
        hexDump(out, e.bytes, e.size);
    }
}

void printEvents(std::FILE *out, const std::vector<EventView> &events, Format f)
{
    if (f != Format::Raw) {
        printFormatted(out, events);
        return;
    }
    for (const EventView &e : events)
        writeBytes(out, e.bytes, e.size);
}

void hexDump(std::FILE *out, const uint8_t *p, size_t n)
{
    for (size_t off = 0; off < n; off += 16) {
        std::string hexs, ascii;
        for (size_t i = off; i < off + 16; ++i) {
            if (i < n) {
                hexs += fmt::format("{:02x} ", p[i]);
                ascii += (p[i] >= 0x20 && p[i] < 0x7f) ? static_cast<char>(p[i]) : '.';
            } else {
                hexs += "   ";
            }
            if (i == off + 7)
                hexs += ' ';
        }
        fmt::print(out, "  {:08x}  {} |{}|\n", off, hexs, ascii);
    }
}

} // namespace jrlctl
