// sel_cli.cpp - the SEL the way ipmitool users read it: sel list (all, a range, or --last N),
// sel info, sel show/get RECORD_ID (an index with --index), sel time. Ranges past the end are
// clamped and the clamp is said.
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

namespace
{

// What the records themselves tell of the SEL's state. IPMI logs a SEL's own events under
// sensor type 10h (event logging), the offset in the low nibble of its first event data byte:
// 02h the log was cleared, 04h it is full. The library places the service's data elements 2, 1
// and 0 in bytes 13..15, so the service's first element, which carries the offset, is the last.
constexpr uint8_t kSensorEventLogging = 0x10;
constexpr uint8_t kOffsetCleared = 0x02;
constexpr uint8_t kOffsetFull = 0x04;
// Event message revision 04h: the records are in the IPMI 1.5 (and 2.0) format.
constexpr uint8_t kEvmRevIpmi15 = 0x04;

uint8_t eventLoggingOffset(const SelInfo &s)
{
    return s.sensorType == kSensorEventLogging ? static_cast<uint8_t>(s.eventData[2] & 0x0F)
                                               : uint8_t{0xFF};
}

struct SelState {
    const SelInfo *newest = nullptr;  // the last record added
    const SelInfo *cleared = nullptr; // the newest "log cleared" record
    const SelInfo *full = nullptr;    // a "log full" record after it, if any
    bool ipmi15 = false;              // every record in the IPMI 1.5 format
};

SelState selState(const std::vector<SelInfo> &all)
{
    SelState st;
    st.ipmi15 = !all.empty();
    for (const SelInfo &s : all) {
        st.newest = &s;
        st.ipmi15 = st.ipmi15 && s.evmRev == kEvmRevIpmi15;
        if (eventLoggingOffset(s) == kOffsetCleared) {
            st.cleared = &s;
            st.full = nullptr;
        } else if (eventLoggingOffset(s) == kOffsetFull) {
            st.full = &s;
        }
    }
    return st;
}

} // namespace

int cmdSelInfo(Format f)
{
    uint32_t count = 0;
    if (int32_t st = selCount(count); st != SM_STATUS_SUCCESS)
        return fail("cannot count the SEL entries", st);
    std::vector<SelInfo> all;
    if (count > 0)
        if (int32_t st = readRange(0, count - 1, all); st != SM_STATUS_SUCCESS)
            return fail("cannot read the SEL", st);
    const SelState st = selState(all);
    const bool utc = display().utc;
    auto at = [](const SelInfo *s) { return static_cast<int64_t>(s->timestamp); };
    // The library reports no SEL capacity, so free space and use cannot be known here.
    if (f == Format::Json) {
        nlohmann::ordered_json j = {
            {"version", st.ipmi15 ? nlohmann::ordered_json("1.5") : nlohmann::ordered_json()},
            {"entries", count},
            {"free_bytes", nullptr},
            {"percent_used", nullptr}};
        auto time = [&](const char *name, const SelInfo *s) {
            j[fmt::format("{}_time", name)] = s ? nlohmann::ordered_json(at(s)) : nullptr;
            j[fmt::format("{}_time_iso", name)] =
                s ? nlohmann::ordered_json(isoTime(at(s), utc)) : nullptr;
        };
        time("last_add", st.newest);
        time("last_erase", st.cleared);
        j["overflow"] = st.full != nullptr;
        if (!all.empty()) {
            j["first_record_id"] = all.front().recordId;
            j["last_record_id"] = all.back().recordId;
            time("first", &all.front());
            time("last", &all.back());
        }
        fmt::print("{}\n", jsonText(j));
        return kExitOk;
    }
    constexpr const char *kUnknown = "not reported by this controller";
    auto when = [&](const SelInfo *s, const char *what) {
        return s ? fmt::format("{} ({}record ID {})", zonedTime(at(s), utc), what, s->recordId)
                 : std::string("none in the SEL");
    };
    fmt::print("SEL Information\n");
    fmt::print("Version          : {}\n", st.ipmi15 ? "1.5 (the records' format)" : kUnknown);
    fmt::print("Entries          : {}\n", count);
    fmt::print("Free Space       : {}\n", kUnknown);
    fmt::print("Percent Used     : {}\n", kUnknown);
    fmt::print("Last Add Time    : {}\n", when(st.newest, ""));
    fmt::print("Last Del Time    : {}\n", when(st.cleared, "\"log cleared\" "));
    fmt::print("Overflow         : {}\n",
               st.full ? fmt::format("true (\"log full\" record ID {})", st.full->recordId)
                       : std::string("false"));
    if (!all.empty()) {
        fmt::print("First Entry      : {}\n", when(&all.front(), ""));
        fmt::print("Last Entry       : {}\n", when(&all.back(), ""));
    }
    return kExitOk;
}

int cmdSelTime(bool set)
{
    // The library offers no call to read or set the SEL's clock.
    return failText(fmt::format("sel time {}: not supported by this controller (the SEL clock "
                                "can be neither read nor set through the library)",
                                set ? "set" : "get"));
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

// As ipmitool: sel show and sel get take a record ID; an index only with --index.
namespace selShow_cmd
{
static uint32_t index = 0;
static uint16_t recordId = 0;
static bool byIndex = false;
} // namespace selShow_cmd

void selShowOptions(CLI::App &c, Invocation &)
{
    using namespace selShow_cmd;
    auto *idArg = c.add_option("id", recordId, "Record ID, as sel list shows it");
    auto *idOpt = c.add_option("--id", recordId, "The same record ID");
    auto *indexOpt = c.add_option("--index", index, "Record index instead (0 = the oldest)");
    idArg->excludes(idOpt)->excludes(indexOpt);
    idOpt->excludes(indexOpt);
    c.callback([&c] {
        if (!c.count("id") && !c.count("--id") && !c.count("--index"))
            throw CLI::RequiredError("a record ID or --index");
        byIndex = c.count("--index") > 0;
    });
}

int selShowRun(const Invocation &)
{
    using namespace selShow_cmd;
    return byIndex ? cmdSelShow(index, family()) : cmdSelShowId(recordId, family());
}

namespace selTime_cmd
{
static bool set = false;
static std::string when;
} // namespace selTime_cmd

void selTimeOptions(CLI::App &c, Invocation &)
{
    using namespace selTime_cmd;
    c.require_subcommand(1);
    c.add_subcommand("get", "Read the SEL clock");
    auto *setCmd = c.add_subcommand("set", "Set the SEL clock");
    setCmd->add_option("time", when, "The new time")->required();
    setCmd->callback([] { set = true; });
}

int selTimeRun(const Invocation &)
{
    return cmdSelTime(selTime_cmd::set);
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
