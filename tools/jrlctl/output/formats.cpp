#include "output/formats.hpp"

#include "output/sink.hpp"

#include "core/event_text.hpp"
#include "core/names.hpp"
#include "core/registry.hpp"
#include "core/text.hpp"
#include "output/output.hpp"
#include "output/redfish_entry.hpp"
#include "output/terminal.hpp"

#include "ztjrlwrap.h"

#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <set>

namespace jrlctl
{

// A table column: its --output-fields name, header, alignment and value.
struct Column {
    const char *name;
    const char *header;
    bool right;
    std::function<std::string(const EventView &)> value;
};

namespace
{

const std::vector<Column> &columns()
{
    static const std::vector<Column> kColumns = {
        {"time", "TIME", false,
         [](const EventView &e) { return zonedTime(e.timestamp, display().utc); }},
        {"seq", "SEQ", true, [](const EventView &e) { return std::to_string(e.seq); }},
        {"agent", "AGENT", true, [](const EventView &e) { return std::to_string(e.agent); }},
        {"category", "CATEGORY", false,
         [](const EventView &e) { return categoryLabel(e.category); }},
        {"severity", "SEVERITY", false,
         [](const EventView &e) { return severityLabel(e.severity); }},
        {"msgid", "MSGID", false, [](const EventView &e) { return e.messageId; }},
        {"fqdd", "FQDD", false, [](const EventView &e) { return eventText(e, TLV_TAG_JRL_FQDD); }},
        {"user", "USER", false,
         [](const EventView &e) { return eventText(e, TLV_TAG_JRL_UserName); }},
        {"address", "ADDRESS", false,
         [](const EventView &e) { return eventText(e, TLV_TAG_JRL_Ipaddress); }},
        {"job", "JOB", false, [](const EventView &e) { return eventText(e, TLV_TAG_JRL_JobID); }},
        {"message", "MESSAGE", false, [](const EventView &e) { return eventMessage(e); }},
    };
    return kColumns;
}

// The JSON keys --output-fields may also name, for the JSON formats.
constexpr const char *kJsonKeys[] = {
    "seq",      "time",          "time_iso",   "time_local",    "agent",
    "category", "category_name", "severity",   "severity_name", "message_id",
    "message",  "size",          "attributes", "explanation",   "recommended_action"};

std::vector<const Column *> columnsNamed(const std::vector<std::string> &names)
{
    std::vector<const Column *> out;
    for (const std::string &n : names) {
        const std::string key = n == "message_id" ? "msgid" : n;
        for (const Column &c : columns())
            if (key == c.name)
                out.push_back(&c);
    }
    return out;
}

std::vector<size_t> widthsOf(const std::vector<const Column *> &cols,
                             const std::vector<EventView> &events, uint32_t maxSeq)
{
    std::vector<size_t> widths;
    for (const Column *c : cols) {
        size_t w = std::string_view(c->header).size();
        if (std::string_view(c->name) == "seq")
            w = std::max(w, std::to_string(maxSeq).size());
        if (std::string_view(c->name) == "msgid")
            w = std::max<size_t>(w, 8); // the longest ID a submission can carry
        for (const EventView &e : events)
            w = std::max(w, c->value(e).size());
        widths.push_back(w);
    }
    return widths;
}

size_t lineWidth(const std::vector<size_t> &widths)
{
    size_t sum = 0;
    for (size_t w : widths)
        sum += w;
    return widths.empty() ? 0 : sum + 2 * (widths.size() - 1);
}

// The table's columns and their widths. Without --output-fields: every column, unless the
// line would then be cut (fitWidth) where it would not be without agent and category: the
// message gets the room before those.
TableLayout layout(const std::vector<EventView> &sample, uint32_t maxSeq)
{
    TableLayout t;
    if (!display().fields.empty()) {
        t.columns = columnsNamed(display().fields);
        t.widths = widthsOf(t.columns, sample, maxSeq);
        return t;
    }
    t.columns = columnsNamed({"time", "seq", "agent", "category", "severity", "msgid", "message"});
    t.widths = widthsOf(t.columns, sample, maxSeq);
    const size_t w = fitWidth();
    if (w != 0 && lineWidth(t.widths) > w) {
        t.columns = columnsNamed({"time", "seq", "severity", "msgid", "message"});
        t.widths = widthsOf(t.columns, sample, maxSeq);
    }
    return t;
}

// One line of the table, fitted to the width of this moment (a terminal may be resized while
// a listing follows the log).
std::string tableLine(const TableLayout &t, const std::vector<std::string> &values)
{
    std::string line;
    for (size_t i = 0; i < t.columns.size(); ++i) {
        if (i)
            line += "  ";
        const bool last = i + 1 == t.columns.size();
        if (last && !t.columns[i]->right)
            line += values[i];
        else if (t.columns[i]->right)
            line += fmt::format("{:>{}}", values[i], t.widths[i]);
        else
            line += fmt::format("{:<{}}", values[i], t.widths[i]);
    }
    return cutToWidth(line, fitWidth());
}

void printColored(std::FILE *out, const std::string &line, uint16_t severity)
{
    const char *c = display().color ? severityColor(severity) : "";
    if (*c)
        fmt::print(out, "{}{}{}\n", c, line, kColorReset);
    else
        fmt::print(out, "{}\n", line);
}

void printExplanation(std::FILE *out, const EventView &e)
{
    if (!display().explain)
        return;
    auto help = lookupMessage(e.messageId);
    if (!help)
        return;
    if (!help->explanation.empty())
        fmt::print(out, "    Explanation: {}\n", help->explanation);
    if (!help->action.empty())
        fmt::print(out, "    Action: {}\n", help->action);
}

nlohmann::ordered_json decodedJson(nlohmann::ordered_json j)
{
    if (j.is_string())
        return decodeEntities(j.get<std::string>());
    if (!j.is_structured())
        return j; // iterating a number would visit the number itself
    for (auto &v : j)
        v = decodedJson(std::move(v));
    return j;
}

// The attributes object with the texts the store escaped decoded.
nlohmann::ordered_json submittedAttributes(const EventView &e, nlohmann::ordered_json attrs)
{
    std::set<std::string> escaped;
    for (const Attribute &a : e.attributes)
        if (storedEscaped(a.tag))
            escaped.insert(tagName(a.tag));
    for (auto it = attrs.begin(); it != attrs.end(); ++it)
        if (escaped.count(it.key()))
            it.value() = decodedJson(std::move(it.value()));
    return attrs;
}

nlohmann::ordered_json selectFields(nlohmann::ordered_json j)
{
    const std::vector<std::string> &fields = display().fields;
    if (fields.empty() || !j.is_object())
        return j;
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    for (const std::string &f : fields) {
        const std::string key = f == "msgid" ? "message_id" : f;
        if (j.contains(key))
            out[key] = j[key];
        else if (j.contains("attributes") && j["attributes"].contains(f))
            out[f] = j["attributes"][f];
    }
    return out;
}

// The printers of one event, one per mode; widths are the table's columns.
using EventPrinter = void (*)(std::FILE *out, const TableLayout &table, const EventView &e);

void printJson(std::FILE *out, const EventView &e, int indent, const char *prefix)
{
    const DisplayOptions &d = display();
    nlohmann::ordered_json j = selectFields(eventJson(e, d.utc, d.explain));
    fmt::print(out, "{}{}\n", prefix, jsonText(j, indent));
}

void printTableRow(std::FILE *out, const TableLayout &table, const EventView &e)
{
    std::vector<std::string> values;
    for (const Column *c : table.columns)
        values.push_back(c->value(e));
    printColored(out, tableLine(table, values), e.severity);
    printExplanation(out, e);
}

void printShortIso(std::FILE *out, const TableLayout &, const EventView &e)
{
    printColored(out,
                 fmt::format("{} {} {} {}: {}", isoTime(e.timestamp, display().utc), e.seq,
                             severityLabel(e.severity), e.messageId, eventMessage(e)),
                 e.severity);
    printExplanation(out, e);
}

void printCat(std::FILE *out, const TableLayout &, const EventView &e)
{
    printColored(out, eventMessage(e), e.severity);
    printExplanation(out, e);
}

void printJsonLine(std::FILE *out, const TableLayout &, const EventView &e)
{
    printJson(out, e, -1, "");
}

void printJsonPretty(std::FILE *out, const TableLayout &, const EventView &e)
{
    printJson(out, e, 4, "");
}

void printJsonSeq(std::FILE *out, const TableLayout &, const EventView &e)
{
    printJson(out, e, -1, "\x1e");
}

void printRedfishEntry(std::FILE *out, const TableLayout &, const EventView &e)
{
    fmt::print(out, "{}\n", jsonText(redfishLogEntry(e, display().utc)));
}

void printRaw(std::FILE *out, const TableLayout &, const EventView &e)
{
    writeBytes(out, e.bytes, e.size);
}

struct Printer {
    OutputMode mode;
    EventPrinter event;
};

constexpr Printer kPrinters[] = {
    {OutputMode::Table, printTableRow},
    {OutputMode::ShortIso, printShortIso},
    {OutputMode::Cat, printCat},
    {OutputMode::Json, printJsonLine},
    {OutputMode::JsonPretty, printJsonPretty},
    {OutputMode::JsonSeq, printJsonSeq},
    {OutputMode::Redfish, printRedfishEntry},
    {OutputMode::Raw, printRaw},
};

EventPrinter printerOf(OutputMode m)
{
    for (const Printer &p : kPrinters)
        if (p.mode == m)
            return p.event;
    return printTableRow;
}

// The strings of j that are not UTF-8 as base64, in j's shape: objects keep only the keys that
// hold one, arrays keep their length with null for what is UTF-8; null when j holds none.
nlohmann::ordered_json base64Twin(const nlohmann::ordered_json &j)
{
    if (j.is_string()) {
        const std::string &s = j.get_ref<const std::string &>();
        return validUtf8(s) ? nlohmann::ordered_json() : nlohmann::ordered_json(base64(s));
    }
    if (j.is_object()) {
        nlohmann::ordered_json out;
        for (auto it = j.begin(); it != j.end(); ++it)
            if (nlohmann::ordered_json t = base64Twin(it.value()); !t.is_null())
                out[it.key()] = std::move(t);
        return out;
    }
    if (j.is_array()) {
        nlohmann::ordered_json out = nlohmann::ordered_json::array();
        bool any = false;
        for (const auto &v : j) {
            out.push_back(base64Twin(v));
            any = any || !out.back().is_null();
        }
        return any ? out : nlohmann::ordered_json();
    }
    return nlohmann::ordered_json();
}

} // namespace

nlohmann::ordered_json eventJson(const EventView &e, bool utc, bool explain)
{
    nlohmann::ordered_json base = toJson(e);
    nlohmann::ordered_json j = {{"seq", e.seq},
                                {"time", e.timestamp},
                                {"time_iso", isoTime(e.timestamp, utc)},
                                {"time_local", localTime(e.timestamp)},
                                {"agent", e.agent},
                                {"category", e.category},
                                {"category_name", categoryName(e.category)},
                                {"severity", e.severity},
                                {"severity_name", severityName(e.severity)},
                                {"message_id", e.messageId},
                                {"message", eventMessage(e)},
                                {"size", e.size},
                                {"attributes", submittedAttributes(e, base["attributes"])}};
    if (explain) {
        auto help = lookupMessage(e.messageId);
        j["explanation"] = help ? help->explanation : "";
        j["recommended_action"] = help ? help->action : "";
    }
    // JSON texts are UTF-8: other bytes print as U+FFFD, and the texts as they are go beside, so
    // that import gives them back byte for byte.
    if (nlohmann::ordered_json twin = base64Twin(j); !twin.is_null())
        j["base64"] = std::move(twin);
    return j;
}

bool checkFields(const std::vector<std::string> &fields, std::string &bad)
{
    for (const std::string &f : fields) {
        bool known = f == "message_id";
        for (const Column &c : columns())
            known = known || f == c.name;
        for (const char *k : kJsonKeys)
            known = known || f == k;
        for (uint16_t tag = 1; tag <= JRL_TAG_MAX; ++tag)
            known = known || f == tagName(tag);
        if (!known) {
            bad = f;
            return false;
        }
    }
    return true;
}

bool printFormatted(std::FILE *out, std::vector<EventView> events)
{
    const DisplayOptions &d = display();
    if (d.mode == OutputMode::Raw)
        return false;
    if (d.reverse)
        std::reverse(events.begin(), events.end());
    if (d.mode == OutputMode::Redfish) {
        // A collection, or the one entry asked for.
        if (d.single && events.size() == 1)
            fmt::print(out, "{}\n", jsonText(redfishLogEntry(events.front(), d.utc), 2));
        else
            fmt::print(out, "{}\n", jsonText(redfishCollection(events, d.utc), 2));
        return true;
    }
    if (familyOf(d.mode) == Format::Table && events.empty()) {
        fmt::print(out, "-- No entries --\n");
        return true;
    }
    EventStream stream(out, events, 0);
    stream.header();
    for (const EventView &e : events)
        stream.event(e);
    return true;
}

EventStream::EventStream(std::FILE *out, const std::vector<EventView> &sample, uint32_t maxSeq)
    : out_(out)
{
    if (display().mode == OutputMode::Table)
        table_ = layout(sample, maxSeq);
}

void EventStream::header()
{
    if (display().mode != OutputMode::Table)
        return;
    std::vector<std::string> heads;
    for (const Column *c : table_.columns)
        heads.push_back(c->header);
    fmt::print(out_, "{}\n", tableLine(table_, heads));
}

void EventStream::event(const EventView &e)
{
    printerOf(display().mode)(out_, table_, e);
}

} // namespace jrlctl
