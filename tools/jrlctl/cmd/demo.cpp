// demo.cpp - "jrlctl demo": fills the store with a realistic log through the library's own
// submission path, then runs a few example queries.
#include "cmd/command.hpp"
#include "cmd/commands.hpp"
#include "cmd/sel_cli.hpp"
#include "core/catalog.hpp"
#include "core/library.hpp"
#include "core/status.hpp"

#include "ztsim.h"

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>
#include <string_view>

namespace jrlctl
{
namespace
{

constexpr int64_t kDay = 24 * 3600;
// The demo log covers this many days up to now.
constexpr int64_t kDemoDays = 28;
// One event in this many gets a comment.
constexpr uint32_t kCommentEvery = 250;

// A small deterministic generator (xorshift), so that a seed always gives the same log.
class Rng
{
  public:
    explicit Rng(uint32_t seed) : s_(seed ? seed : 1) {}
    uint32_t next()
    {
        s_ ^= s_ << 13;
        s_ ^= s_ >> 17;
        s_ ^= s_ << 5;
        return s_;
    }
    uint32_t below(uint32_t n) { return n ? next() % n : 0; }

  private:
    uint32_t s_;
};

// The job messages: a job is queued, and later completes.
constexpr const char kJobQueued[] = "ZTJ0601";
constexpr const char kJobCompleted[] = "ZTJ0602";

const MessageDef &pickMessage(Rng &rng)
{
    auto all = messageCatalog();
    unsigned total = 0;
    for (const MessageDef &m : all)
        total += m.weight;
    unsigned r = rng.below(total);
    for (const MessageDef &m : all) {
        if (r < m.weight)
            return m;
        r -= m.weight;
    }
    return all.front();
}

// The jobs of the demo log: how many were created, and whether the last one is still open.
struct Jobs {
    uint32_t created = 0;
    bool open = false;
    // The first job that was queued and then completed: the one the examples show.
    std::string firstCompleted;
};

// Builds the next event of the demo log.
SubmitArgs demoEvent(Rng &rng, Jobs &jobs)
{
    const MessageDef *m = &pickMessage(rng);
    SubmitArgs a;
    a.quiet = true;
    for (const auto &options : argumentChoices(*m))
        a.args.push_back(options[rng.below(static_cast<uint32_t>(options.size()))]);
    const std::string_view id = m->id;
    if (id == kJobQueued || id == kJobCompleted) {
        // A completion with no job open becomes the queueing of a new one.
        const bool completes = id == kJobCompleted && jobs.open;
        if (!completes) {
            ++jobs.created;
            const std::vector<std::string> drawn = a.args;
            m = findMessage(kJobQueued);
            a.args = {"", drawn.size() > 1 ? drawn[1] : argumentChoices(*m)[1].front()};
        }
        jobs.open = !completes;
        const std::string job = fmt::format("JID_5{:05}", jobs.created);
        a.args[0] = job;
        a.job = job;
        if (completes && jobs.firstCompleted.empty())
            jobs.firstCompleted = job;
        a.configResults = fmt::format("<ConfigResults><JobID>{}</JobID><Status>{}</Status>"
                                      "</ConfigResults>",
                                      job, completes ? "Completed" : "Scheduled");
    }
    a.agent = m->agent;
    a.category = m->category;
    a.severity = m->severity;
    a.messageId = m->id;
    if (std::string_view(m->id).starts_with("ZTA")) {
        a.user = a.args[0];
        a.ip = a.args[1];
        a.component = a.args[2];
    }
    if (*m->device)
        a.fqdd = expandMessage(m->device, a.args);
    a.message = expandMessage(m->text, a.args);
    return a;
}

void addSelRecords()
{
    struct SelSeed {
        uint8_t sensorType, sensorNumber, dirType;
        uint8_t data[3];
        int32_t severity;
        const char *message;
    };
    static const SelSeed kSel[] = {
        {0x10, 0x72, 0x6F, {0x02, 0xFF, 0xFF}, 0, "SEL emptied on request."},
        {0x04,
         0x30,
         0x01,
         {0x52, 0x0A, 0x09},
         1,
         "Cooling fan rear-2 turns below its warning speed."},
        {0x04,
         0x30,
         0x81,
         {0x52, 0x0A, 0x09},
         0,
         "Cooling fan rear-2 is back in its normal speed range."},
        {0x08, 0x62, 0x6F, {0x03, 0xFF, 0xFF}, 2, "Power unit 1 has lost its input feed."},
        {0x08, 0x62, 0xEF, {0x03, 0xFF, 0xFF}, 0, "Power unit 1 has its input feed back."},
        {0x0C,
         0x0A,
         0x6F,
         {0x01, 0x00, 0xA1},
         1,
         "Memory module mod-a1 corrects more errors than its limit allows."},
    };
    const auto now = static_cast<uint32_t>(time(nullptr));
    uint16_t id = 1;
    for (const SelSeed &s : kSel) {
        const uint32_t when = now - static_cast<uint32_t>(kSel + std::size(kSel) - &s) * 3 * kDay;
        ztsim_sel_add(id, 0x02, when, 0x0020, 0x04, s.sensorType, s.sensorNumber, s.dirType, s.data,
                      sizeof s.data, static_cast<uint32_t>(id + 1), s.severity, s.message, "");
        ++id;
    }
}

void example(const char *command, const std::function<int()> &run)
{
    fmt::print("\n$ jrlctl {}\n", command);
    std::fflush(stdout);
    run();
    std::fflush(stdout);
    std::fflush(stderr);
}

} // namespace

int cmdDemo(uint32_t events, uint32_t seed)
{
    const auto started = std::chrono::steady_clock::now();
    if (int32_t st = ZTJRLWRAPClearLog(); st != SM_STATUS_SUCCESS)
        return fail("cannot clear the log", st);
    if (int32_t st = ZTJRLWRAPClearSEL(); st != SM_STATUS_SUCCESS)
        return fail("cannot clear the SEL", st);

    Rng rng(seed);
    Jobs jobs;
    for (uint32_t i = 0; i < events; ++i) {
        if (int rc = cmdSubmit(demoEvent(rng, jobs)); rc != kExitOk)
            return rc;
        if (i % 256 == 0)
            storeProblem(); // drops the debug-log lines kept so far
    }
    uint32_t first = 0, last = 0;
    if (!logRange(first, last))
        return fail("the demo log has no range", SM_STATUS_FAILURE);

    // Spread the events over the last weeks, oldest first, a little irregularly.
    const int64_t now = time(nullptr);
    const int64_t begin = now - kDemoDays * kDay;
    const uint32_t count = last - first + 1;
    std::vector<int64_t> times(count);
    const int64_t step = count ? kDemoDays * kDay / count : 0;
    for (uint32_t i = 0; i < count; ++i)
        times[i] = begin + static_cast<int64_t>(i) * step + rng.below(static_cast<uint32_t>(step));
    if (ztsim_jrl_set_timestamps(first, count, times.data()) < 0)
        return failText("cannot move the demo events back in time");

    uint32_t comments = 0;
    for (uint32_t seq = first + 17; seq <= last; seq += kCommentEvery) {
        const std::string text =
            fmt::format("Checked by the on-call engineer, ticket OPS-{}", 4100 + seq);
        if (ZTJRLWRAPInsertCommentToEvent(seq, text.c_str(), "oncall") == SM_STATUS_SUCCESS)
            ++comments;
    }
    addSelRecords();
    loadTestArguments();
    char testId[] = "ztp0301";
    const int32_t testStatus = ZTJRLWRAPGenerateTestEvent(testId);

    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - started)
                        .count();
    logRange(first, last);
    uint32_t selRecords = 0;
    ZTJRLWRAPGetSELCount(&selRecords);
    auto counted = [](size_t n, const char *what) {
        return fmt::format("{} {}{}", n, what, n == 1 ? "" : "s");
    };
    fmt::print("demo: {} over {} days (sequence numbers {}..{}), {}, {}, {}, test event {}; {} "
               "ms\n",
               counted(events, "event"), kDemoDays, first, last, counted(jobs.created, "job"),
               counted(comments, "comment"), counted(selRecords, "SEL record"),
               testStatus == SM_STATUS_SUCCESS ? "ZTP0301 + LOG006" : statusText(testStatus), ms);
    storeProblem();

    const Format table = Format::Table;
    example("range", [&] { return cmdRange(table); });
    example("list -n 5", [&] {
        ListArgs a;
        a.count = 5;
        return cmdList(a, table);
    });
    example("list --severity 1 -n 5", [&] {
        ListArgs a;
        a.count = 5;
        a.filter.severities = {1};
        return cmdList(a, table);
    });
    example("list -g 'rear-[12]' -n 3", [&] {
        ListArgs a;
        a.count = 3;
        std::string why;
        AttrFilter af;
        af.grep.push_back(*GrepPattern::compile("rear-[12]", why));
        return cmdListAttributes(a, af, table);
    });
    example("list --prefix ZTA --skip 100 -n 3", [&] {
        ListArgs a;
        a.count = 3;
        a.skip = 100;
        a.filter.prefixes = {"ZTA"};
        return cmdList(a, table);
    });
    example("pages --per-page 20 --category 1 --severity 1", [&] {
        FilterArgs f;
        f.categories = {1};
        f.severities = {1};
        return cmdPages(f, {}, 0, 20, table);
    });
    const uint32_t commented = first + 17;
    example(fmt::format("show {}", commented).c_str(),
            [&] { return cmdShow(commented, false, table); });
    const std::string job = jobs.firstCompleted.empty() ? "JID_500001" : jobs.firstCompleted;
    example(("job " + job).c_str(), [&] { return cmdJob(job, table); });
    example(("job-log " + job).c_str(), [&] { return cmdJobLog(job, table); });
    example("sel list 0 5", [&] {
        SelListArgs sel;
        sel.first = 0;
        sel.lastIndex = 5;
        return cmdSelList(sel, table);
    });
    example("test-event ZZZ9999", [&] { return cmdTestEvent("ZZZ9999", false); });
    return kExitOk;
}

namespace demo_cmd
{
static uint32_t events = 5000, seed = 7;
static bool force = false;
} // namespace demo_cmd

void demoOptions(CLI::App &c, Invocation &)
{
    using namespace demo_cmd;
    c.add_option("--events", events, "Events to submit")
        ->capture_default_str()
        ->check(CLI::Range(1u, UINT32_MAX));
    c.add_option("--seed", seed, "Seed of the generator")->capture_default_str();
    c.add_flag("--force", force, "Replace a store that already holds events");
}

int demoRun(const Invocation &i)
{
    using namespace demo_cmd;
    if (!force)
        if (int rc = checkDemoTarget(i.store); rc != kExitOk)
            return rc;
    return cmdDemo(events, seed);
}

} // namespace jrlctl
