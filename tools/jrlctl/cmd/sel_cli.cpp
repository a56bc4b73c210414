// sel_cli.cpp - the SEL the way ipmitool users read it: sel list (all, a range, or --last N),
// sel info, sel show --id RECORD_ID. Ranges past the end are clamped and the clamp is said.
#include "cmd/sel_cli.hpp"

#include "cmd/cli_options.hpp"
#include "cmd/command.hpp"

#include "core/library.hpp"
#include "core/text.hpp"
#include "output/sel_record.hpp"
#include "output/sink.hpp"
#include "output/terminal.hpp"

#include <CLI/CLI.hpp>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace jrlctl
{
namespace
{

int32_t selCount(uint32_t &n)
{
    n = 0;
    return ZTJRLWRAPGetSELCount(&n);
}

// Records first..last (indices, both included, inside the SEL) into out.
int32_t readRange(uint32_t first, uint32_t last, std::vector<SelInfo> &out)
{
    ESMEventLogRecord **array = nullptr;
    uint32_t n = 0;
    int32_t st = ZTJRLWRAPGetSELRange(first, last, &array, &n);
    if (st != SM_STATUS_SUCCESS)
        return st;
    for (uint32_t i = 0; i < n; ++i) {
        out.emplace_back(array[i]);
        ZTJRLWRAPFreeGeneric(array[i]);
    }
    ZTJRLWRAPFreeGeneric(array);
    return SM_STATUS_SUCCESS;
}

} // namespace

int cmdSelList(const SelListArgs &a, Format f)
{
    uint32_t count = 0;
    if (int32_t st = selCount(count); st != SM_STATUS_SUCCESS)
        return fail("cannot count the SEL entries", st);
    std::vector<SelInfo> records;
    uint32_t first = 0, last = count ? count - 1 : 0;
    if (a.last) {
        if (*a.last == 0 || count == 0) {
            printSelRecords(records, f, a.raw);
            return kExitOk;
        }
        first = *a.last >= count ? 0 : count - *a.last;
    } else if (a.first) {
        first = *a.first;
        const std::string range = a.lastIndex ? fmt::format("{}..{}", first, *a.lastIndex)
                                              : fmt::format("from {}", first);
        if (a.lastIndex && first > *a.lastIndex)
            return failText(
                fmt::format("no SEL records {}: the first index is after the last", range));
        if (first >= count)
            return failText(fmt::format("no SEL records {}: {}", range, selHolds(count)));
        last = a.lastIndex.value_or(count - 1);
        if (last >= count) {
            fmt::print(stderr, "jrlctl: {}; showing {}..{}\n", selHolds(count), first, count - 1);
            last = count - 1;
        }
    } else if (count == 0) {
        printSelRecords(records, f, a.raw);
        return kExitOk;
    }
    if (int32_t st = readRange(first, last, records); st != SM_STATUS_SUCCESS)
        return fail(fmt::format("cannot read SEL records {}..{}", first, last), st);
    printSelRecords(records, f, a.raw);
    return kExitOk;
}

int cmdSelInfo(Format f)
{
    uint32_t count = 0;
    if (int32_t st = selCount(count); st != SM_STATUS_SUCCESS)
        return fail("cannot count the SEL entries", st);
    std::vector<SelInfo> ends;
    if (count > 0) {
        for (uint32_t i : {0u, count - 1}) {
            if (int32_t st = readRange(i, i, ends); st != SM_STATUS_SUCCESS)
                return fail(fmt::format("cannot read SEL record {}", i), st);
        }
    }
    const bool utc = display().utc;
    auto at = [&](size_t i) { return static_cast<int64_t>(ends[i].timestamp); };
    if (f == Format::Json) {
        nlohmann::ordered_json j = {{"entries", count}};
        if (!ends.empty()) {
            j["first_record_id"] = ends.front().recordId;
            j["last_record_id"] = ends.back().recordId;
            j["first_time"] = at(0);
            j["first_time_iso"] = isoTime(at(0), utc);
            j["last_time"] = at(ends.size() - 1);
            j["last_time_iso"] = isoTime(at(ends.size() - 1), utc);
        }
        fmt::print("{}\n", jsonText(j));
        return kExitOk;
    }
    fmt::print("Entries:          {}\n", count);
    if (ends.empty())
        return kExitOk;
    fmt::print("First entry:      {} (record ID {})\n", zonedTime(at(0), utc),
               ends.front().recordId);
    fmt::print("Last entry:       {} (record ID {})\n", zonedTime(at(ends.size() - 1), utc),
               ends.back().recordId);
    return kExitOk;
}

int cmdSelShowId(uint16_t recordId, Format f)
{
    uint32_t count = 0;
    if (int32_t st = selCount(count); st != SM_STATUS_SUCCESS)
        return fail("cannot count the SEL entries", st);
    std::vector<SelInfo> all;
    if (count > 0)
        if (int32_t st = readRange(0, count - 1, all); st != SM_STATUS_SUCCESS)
            return fail("cannot read the SEL", st);
    for (uint32_t i = 0; i < all.size(); ++i)
        if (all[i].recordId == recordId)
            return cmdSelShow(i, f);
    return failText(fmt::format("no SEL record with ID {} ({} record{} in the SEL)", recordId,
                                count, count == 1 ? "" : "s"));
}

void selCountOptions(CLI::App &, Invocation &)
{
}

int selCountRun(const Invocation &)
{
    return cmdSelCount();
}

void selInfoOptions(CLI::App &, Invocation &)
{
}

int selInfoRun(const Invocation &)
{
    return cmdSelInfo(family());
}

namespace selShow_cmd
{
static uint32_t index = 0;
static uint16_t recordId = 0;
static bool byId = false;
} // namespace selShow_cmd

void selShowOptions(CLI::App &c, Invocation &)
{
    using namespace selShow_cmd;
    auto *indexOpt = c.add_option("index", index, "Record index (0 = the oldest)");
    auto *idOpt = c.add_option("--id", recordId, "Record ID, as sel list shows it");
    indexOpt->excludes(idOpt);
    c.callback([&c] {
        if (!c.count("index") && !c.count("--id"))
            throw CLI::RequiredError("index or --id");
        byId = c.count("--id") > 0;
    });
}

int selShowRun(const Invocation &)
{
    using namespace selShow_cmd;
    return byId ? cmdSelShowId(recordId, family()) : cmdSelShow(index, family());
}

namespace selList_cmd
{
static SelListArgs a;
} // namespace selList_cmd

void selListOptions(CLI::App &c, Invocation &)
{
    using namespace selList_cmd;
    auto *firstOpt = c.add_option("first", a.first, "First index (0 = the oldest)");
    c.add_option("last", a.lastIndex, "Last index (default: the newest)");
    c.add_option("--last", a.last, "The newest N records")->excludes(firstOpt);
    c.add_flag("--raw", a.raw, "Add the raw record bytes as the last column");
}

int selListRun(const Invocation &)
{
    using namespace selList_cmd;
    return cmdSelList(a, family());
}

namespace selClear_cmd
{
static std::optional<std::string> user, ip;
static uint16_t agent = kCliAgent;
} // namespace selClear_cmd

void selClearOptions(CLI::App &c, Invocation &)
{
    using namespace selClear_cmd;
    auto *userOpt = c.add_option("--user", user, "User who clears the SEL");
    auto *ipOpt = c.add_option("--ip", ip, "Address the user came from");
    userOpt->needs(ipOpt);
    ipOpt->needs(userOpt);
    c.add_option("--agent", agent, "Agent ID of the logged event")->capture_default_str();
}

int selClearRun(const Invocation &)
{
    using namespace selClear_cmd;
    return cmdSelClear(user, ip, agent);
}

} // namespace jrlctl
