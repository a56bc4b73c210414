/*
 * Renders decoded SEL records for the command line, as single JSON objects, as a listing in one of
 * three formats, and as a phrase on how many records exist. The listing settles raw and JSON
 * output first, each with its own early return, so what follows handles the table alone. The table
 * takes two passes over the records, one to measure the columns and one to print. The display
 * options decide the time zone and colour.
 */
#include "output/sel_record.hpp"

#include "output/sink.hpp"

#include "core/text.hpp"
#include "output/terminal.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace jrlctl
{

const char *selSeverityName(uint8_t s)
{
    switch (s) {
    case ESM_SEL_SEVERITY_CRITICAL:
        return "critical";
    case ESM_SEL_SEVERITY_WARNING:
        return "warning";
    default:
        return "normal";
    }
}

nlohmann::ordered_json selJson(const SelInfo &s)
{
    // The three event bytes go through a vector so that they come out as a JSON array of numbers.
    return {{"record_id", s.recordId},
            {"next_record_id", s.nextRecordId},
            {"time", s.timestamp},
            {"time_iso", isoTime(static_cast<int64_t>(s.timestamp), display().utc)},
            {"time_local", localTime(static_cast<int64_t>(s.timestamp))},
            {"sel_entries", s.selEntryCount},
            {"severity", s.severity},
            {"severity_name", selSeverityName(s.severity)},
            {"record_type", s.recordType},
            {"generator_id", s.generatorId},
            {"evm_rev", s.evmRev},
            {"sensor_type", s.sensorType},
            {"sensor_number", s.sensorNumber},
            {"event_dir_type", s.eventDirType},
            {"event_data", std::vector<uint8_t>(s.eventData, s.eventData + 3)},
            {"message", s.message},
            {"raw", s.rawHex},
            {"secondary", s.secondary}};
}

void printSelRecords(const std::vector<SelInfo> &records, Format f, bool withRaw)
{
    if (f == Format::Raw) {
        // Records follow each other without separators, so an empty list writes nothing at all; a
        // failed write throws from writeBytes.
        for (const SelInfo &s : records)
            writeBytes(stdout, s.ipmi, sizeof s.ipmi);
        return;
    }
    if (f == Format::Json) {
        for (const SelInfo &s : records)
            fmt::print("{}\n", jsonText(selJson(s)));
        return;
    }
    if (records.empty()) {
        fmt::print("-- No entries --\n");
        return;
    }
    const bool utc = display().utc;
    // The starting widths are the lengths of the headings TIME and MESSAGE, so a column never gets
    // narrower than its title.
    size_t timeWidth = 4, msgWidth = 7;
    for (const SelInfo &s : records) {
        timeWidth = std::max(timeWidth, zonedTime(static_cast<int64_t>(s.timestamp), utc).size());
        msgWidth = std::max(msgWidth, s.message.size());
    }
    const size_t width = fitWidth();
    auto line = [&](const std::string &id, const std::string &time, const std::string &sev,
                    const std::string &msg, const std::string &raw) {
        std::string l = fmt::format("{:>5}  {:<{}}  {:<8}  ", id, time, timeWidth, sev);
        // The message is padded only when the raw column follows it; otherwise short messages
        // would drag trailing blanks along.
        if (withRaw)
            l += fmt::format("{:<{}}  {}", msg, msgWidth, raw);
        else
            l += msg;
        return cutToWidth(l, width);
    };
    fmt::print("{}\n", line("ID", "TIME", "SEVERITY", "MESSAGE", "RAW"));
    for (const SelInfo &s : records) {
        const std::string l =
            line(std::to_string(s.recordId), zonedTime(static_cast<int64_t>(s.timestamp), utc),
                 selSeverityName(s.severity), s.message, s.rawHex);
        // severityColor expects 1 for critical and 2 for warning, so the SEL constants are
        // translated here. Colour is added after the line was cut, which keeps escape codes out of
        // the width count.
        const char *c = !display().color                          ? ""
                        : s.severity == ESM_SEL_SEVERITY_CRITICAL ? severityColor(1)
                        : s.severity == ESM_SEL_SEVERITY_WARNING  ? severityColor(2)
                                                                  : "";
        if (*c)
            fmt::print("{}{}{}\n", c, l, kColorReset);
        else
            fmt::print("{}\n", l);
    }
}

std::string selHolds(uint32_t n)
{
    // Zero must leave early, since n - 1 would wrap around in the unsigned type. One record gives
    // "the SEL holds 1 record (0..0)".
    if (n == 0)
        return "the SEL is empty";
    return fmt::format("the SEL holds {} record{} (0..{})", n, n == 1 ? "" : "s", n - 1);
}

} // namespace jrlctl
