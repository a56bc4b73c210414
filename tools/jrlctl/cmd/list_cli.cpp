// list_cli.cpp - the commands that read the event log: list (and list --follow), pages, show,
// range, config-results, job and job-log.
#include "cmd/cli_options.hpp"
#include "cmd/command.hpp"
#include "cmd/commands.hpp"
#include "output/terminal.hpp"

#include <CLI/CLI.hpp>

#include <cstdint>
#include <string>

namespace jrlctl
{

namespace list_cmd
{
static ListArgs list;
static FilterOptions filter;
// Kept apart from list.skip so that the callback can copy it only when --skip was typed.
static uint32_t skip = 0;
static bool follow = false;
static AttrFilter attrs;
} // namespace list_cmd

void listOptions(CLI::App &c, Invocation &inv)
{
    using namespace list_cmd;
    // The pointer is kept for --skip below, which cannot be combined with --start.
    auto *startOpt =
        c.add_option("--start", list.start, "Start at this sequence number (0 = the newest)");
    c.add_option("-n,--count", list.count, "At most this many events (0 = all)");
    c.add_option("--skip", skip, "Pass over this many matching events; prints the total")
        ->excludes(startOpt);
    filter.addTo(&c);
    // excludes() looks the name up among the options already added and throws if it is missing, so
    // --skip must be registered before this.
    c.add_flag("-f,--follow", follow, "Then print new events as they are stored (Ctrl-C ends)")
        ->excludes("--skip");
    // This flag and --explain write into the shared display settings, so listRun has nothing to
    // pass on for them.
    c.add_flag("-r,--reverse", display().reverse, "Oldest first");
    c.add_flag("-x,--explain", display().explain,
               "Add the registry's explanation and recommended action");
    c.add_option("--user", attrs.user, "Only events whose user name is this");
    c.add_option("--address", attrs.address, "Only events whose network address is this");
    // A followed listing never pages.
    c.callback([&inv, &c] {
        inv.noPager = follow;
        // Goes by the count, so an explicit --skip 0 is copied as well; without the option
        // list.skip keeps its initial value.
        if (c.count("--skip"))
            list.skip = skip;
    });
}

int listRun(const Invocation &i)
{
    using namespace list_cmd;
    // Resolved here, after parsing has filled the filter's options, and before the branches, since
    // all three commands receive it through list.
    list.filter = filter.resolved();
    // Follow is tested first: with --follow and --user together, cmdFollow applies attrs itself
    // and cmdListAttributes is not called. It alone needs the store's path, to watch the files for
    // writes.
    if (follow)
        return cmdFollow(list, attrs, family(), i.store);
    if (attrs.any())
        return cmdListAttributes(list, attrs, family());
    return cmdList(list, family());
}

namespace pages_cmd
{
// A filter of its own, so the options of pages and list never write into the same object.
static FilterOptions filter;
static uint32_t perPage = 0, start = 0;
} // namespace pages_cmd

void pagesOptions(CLI::App &c, Invocation &)
{
    using namespace pages_cmd;
    // Required, but 0 is not refused here and reaches cmdPages as typed.
    c.add_option("--per-page", perPage, "Events per page")->required();
    c.add_option("--start", start, "Start at this sequence number (0 = the newest)");
    filter.addTo(&c);
}

int pagesRun(const Invocation &)
{
    using namespace pages_cmd;
    return cmdPages(filter.resolved(), start, perPage, family());
}

namespace show_cmd
{
static uint32_t seq = 0;
static bool hex = false;
} // namespace show_cmd

void showOptions(CLI::App &c, Invocation &)
{
    using namespace show_cmd;
    c.add_option("seq", seq, "Sequence number (0 = the newest event)")->required();
    c.add_flag("--hex", hex, "Add the record's bytes");
    // Set in the callback, which runs only once show has been parsed; set during registration, it
    // would apply whichever command was typed.
    c.callback([] { display().single = true; });
}

int showRun(const Invocation &)
{
    using namespace show_cmd;
    return cmdShow(seq, hex, family());
}

void rangeOptions(CLI::App &, Invocation &)
{
}

int rangeRun(const Invocation &)
{
    return cmdRange(family());
}

namespace configResults_cmd
{
static uint32_t seq = 0;
} // namespace configResults_cmd

void configResultsOptions(CLI::App &c, Invocation &)
{
    using namespace configResults_cmd;
    c.add_option("seq", seq, "Sequence number")->required();
}

int configResultsRun(const Invocation &)
{
    using namespace configResults_cmd;
    // Takes no output format, unlike the other commands here.
    return cmdConfigResults(seq);
}

namespace job_cmd
{
// Held as text and passed on as typed, with no check of its form at this level.
static std::string id;
} // namespace job_cmd

void jobOptions(CLI::App &c, Invocation &)
{
    using namespace job_cmd;
    c.add_option("jid", id, "Job ID")->required();
}

int jobRun(const Invocation &)
{
    using namespace job_cmd;
    return cmdJob(id, family());
}

namespace jobLog_cmd
{
static std::string id;
} // namespace jobLog_cmd

void jobLogOptions(CLI::App &c, Invocation &)
{
    using namespace jobLog_cmd;
    c.add_option("jid", id, "Job ID")->required();
}

int jobLogRun(const Invocation &)
{
    using namespace jobLog_cmd;
    return cmdJobLog(id, family());
}

} // namespace jrlctl
