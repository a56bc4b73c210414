// jrlctl - command-line access to the controller's event log (JRL) and SEL through libztjrlwrap.
//
// The simulated controller keeps its state in an SQLite store (ZTJRL_STORE); jrlctl points it at
// $XDG_STATE_HOME/jrlctl/jrl.db (or ~/.local/state/jrlctl/jrl.db) unless --store names a file.
#include "cmd/command.hpp"
#include "core/error.hpp"
#include "core/status.hpp"
#include "core/store_check.hpp"
#include "output/formats.hpp"
#include "output/output_mode.hpp"
#include "output/sink.hpp"
#include "output/terminal.hpp"

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <malloc.h>
#include <string>
#include <string_view>
#include <vector>

namespace
{

using namespace jrlctl;

// The default store, in a directory of the user's own; empty when the environment names none.
// Never a shared directory such as /tmp, where anyone may have made the directory first.
std::string defaultStore()
{
    std::string base;
    if (const char *x = std::getenv("XDG_STATE_HOME"); x && *x)
        base = x;
    else if (const char *h = std::getenv("HOME"); h && *h)
        base = std::string(h) + "/.local/state";
    else if (const char *r = std::getenv("XDG_RUNTIME_DIR"); r && *r)
        base = r;
    else
        return {};
    return base + "/jrlctl/jrl.db";
}

// Blocks from this size up come from mmap and go back to the system when freed.
constexpr int kFlatMmapThreshold = 128 * 1024;

// Groups of commands: the first word of two-word commands.
struct Group {
    std::string_view name;
    std::string_view description;
};
constexpr Group kGroups[] = {
    {"sel", "The IPMI system event log"},
    {"spool", "The offline spool file of failed submissions"},
};

using enum StoreUse;

// Every command: name, description, options, store use, pages, run. --help lists them in this
// order; `jrlctl --list-commands` prints the table for the completion script's and the manual's
// tests.
const Command kCommands[] = {
    {"submit", "Submit an event", submitOptions, Write, false, submitRun},
    {"comment", "Attach a comment to an event", commentOptions, Read, false, commentRun},
    {"list", "List events, newest first", listOptions, Read, true, listRun},
    {"pages", "How the matching events divide into pages", pagesOptions, Read, false, pagesRun},
    {"show", "Show one event with every attribute decoded", showOptions, Read, true, showRun},
    {"range", "First and last sequence numbers of the log", rangeOptions, Read, false, rangeRun},
    {"config-results", "Configuration results text of an event", configResultsOptions, Read, false,
     configResultsRun},
    {"job", "Sequence numbers of the events whose configuration results name a job", jobOptions,
     Read, false, jobRun},
    {"job-log", "The log entries of a job", jobLogOptions, Read, true, jobLogRun},
    {"export",
     "Export the log to FILE (- = stdout), or print the path of the service's export file",
     exportOptions, Read, false, exportRun},
    {"forward", "Send the log to a syslog collector, from where the last run stopped",
     forwardOptions, Read, false, forwardRun},
    {"size", "Size in bytes of the last export", sizeOptions, Read, false, sizeRun},
    {"clear", "Clear the event log", clearOptions, Write, false, clearRun},
    {"sel count", "Number of SEL entries", selCountOptions, Read, false, selCountRun},
    {"sel info", "Entries, last add and erase times, overflow (as ipmitool)", selInfoOptions, Read,
     false, selInfoRun},
    {"sel show", "One SEL record, by record ID (or --index)", selShowOptions, Read, false,
     selShowRun},
    {"sel get", "The same as sel show", selShowOptions, Read, false, selShowRun},
    {"sel list", "SEL records: all, an index range or the last N", selListOptions, Read, true,
     selListRun},
    {"sel elist", "The same as sel list", selListOptions, Read, true, selListRun},
    {"sel time", "The SEL clock: get, or set TIME", selTimeOptions, Read, false, selTimeRun},
    {"sel clear", "Clear the SEL; with --user and --ip also log who did it (SEL0014)",
     selClearOptions, Write, false, selClearRun},
    {"test-event", "Submit a test instance of a message with its test arguments", testEventOptions,
     Write, false, testEventRun},
    {"validate", "Ask the message registry to validate a message", validateOptions, None, false,
     validateRun},
    {"demo", "Clear the store, fill it with a realistic log and run example queries", demoOptions,
     Write, false, demoRun},
    {"serve", "Serve the event log and the SEL over Redfish, with a web page at /", serveOptions,
     Read, false, serveRun},
    {"import", "Submit the events of jrlctl -o json lines (a file, or - for standard input)",
     importOptions, Write, false, importRun},
    {"spool list", "Show the entries of the spool file", spoolListOptions, None, false,
     spoolListRun},
    {"spool replay", "Submit the spooled entries in order and remove them", spoolReplayOptions,
     Write, false, spoolReplayRun},
    {"version", "The version of jrlctl", addVersionOptions, None, false, runVersion},
};

// The table as text, one command a line: name, store use (none, read, write), pages (yes, no).
int listCommands()
{
    for (const Command &c : kCommands)
        fmt::print("{}\t{}\t{}\n", c.name,
                   c.store == None   ? "none"
                   : c.store == Read ? "read"
                                     : "write",
                   c.pages ? "yes" : "no");
    return kExitOk;
}

// Adds the subcommand of a row, below its group's for two-word names.
CLI::App *addCommand(CLI::App &app, const Command &c, Invocation &inv)
{
    CLI::App *parent = &app;
    std::string_view name = c.name;
    if (const size_t space = name.find(' '); space != std::string_view::npos) {
        const std::string group(name.substr(0, space));
        parent = nullptr;
        for (CLI::App *sub :
             app.get_subcommands([&](CLI::App *a) { return a->get_name() == group; }))
            parent = sub;
        if (!parent) {
            std::string_view about;
            for (const Group &g : kGroups)
                if (g.name == group)
                    about = g.description;
            parent = app.add_subcommand(group, std::string(about));
            parent->require_subcommand(1);
        }
        name = name.substr(space + 1);
    }
    CLI::App *sub = parent->add_subcommand(std::string(name), std::string(c.description));
    c.options(*sub, inv);
    return sub;
}

int jrlctlMain(int argc, char **argv)
{
    if (argc == 2 && std::string_view(argv[1]) == "--list-commands")
        return listCommands();
    CLI::App app{"jrlctl - read and write the controller's event log (JRL) and SEL"};
    app.require_subcommand(1);
    app.fallthrough();
    std::string store;
    std::string format = "table";
    unsigned storeWait = kDefaultStoreWait;
    auto *storeOpt = app.add_option(
        "--store", store, "Store file (default: $ZTJRL_STORE, else $XDG_STATE_HOME/jrlctl/jrl.db)");
    app.add_option("--wait", storeWait,
                   "Seconds to wait for a store another process holds locked (0 = none)")
        ->capture_default_str()
        ->check(CLI::Range(0u, 86400u));
    app.add_option("-o,--output", format,
                   "Output: table, short-iso, cat, json (one object per line), json-pretty, "
                   "json-seq (RFC 7464), redfish (LogEntry objects) or raw")
        ->check(CLI::IsMember(outputModeNames()));
    DisplayOptions &shown = display();
    std::string colorMode = "auto", outputFields;
    bool noPager = false;
    app.add_flag("--utc", shown.utc, "Show times in UTC");
    app.add_option("--color", colorMode, "Colour by severity: auto (on a terminal), always, never")
        ->check(CLI::IsMember({"auto", "always", "never"}));
    app.add_flag("--no-pager", noPager, "Do not pipe the output into a pager");
    // As journalctl's: whole lines, or lines fitted to the terminal even in the pager.
    auto *fullOpt = app.add_flag_callback(
        "--full", [&shown] { shown.full = true; },
        "Whole lines, also straight onto a terminal (the default into a pager or a pipe)");
    app.add_flag_callback(
           "--no-full", [&shown] { shown.full = false; },
           "Lines fitted to the terminal's width, also in the pager")
        ->excludes(fullOpt);
    app.add_option("--output-fields", outputFields,
                   "Comma-separated fields: table columns (time, seq, agent, category, severity, "
                   "msgid, fqdd, user, address, job, message) or JSON keys");
    app.set_version_flag("--version", std::string("jrlctl ") + JRLCTL_VERSION);

    // A command's options only say what is to run: the store must be set before the first
    // library call, and it is known only once the whole line is parsed.
    Invocation inv;
    const Command *chosen = nullptr;
    for (const Command &c : kCommands) {
        CLI::App *sub = addCommand(app, c, inv);
        sub->parse_complete_callback([&chosen, &c] { chosen = &c; });
    }
    app.failure_message([](const CLI::App *, const CLI::Error &e) {
        return fmt::format("jrlctl: {}\nRun with --help for more information.\n", e.what());
    });
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp &e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp &e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion &e) {
        return app.exit(e);
    } catch (const CLI::RequiredError &e) {
        // A word that names no command is left over; say so rather than "subcommand required".
        if (!app.remaining().empty()) {
            fmt::print(stderr,
                       "jrlctl: unknown command: {}\nRun with --help for more "
                       "information.\n",
                       app.remaining().front());
            return kExitUsage;
        }
        app.exit(e);
        return kExitUsage;
    } catch (const CLI::ParseError &e) {
        app.exit(e);
        return kExitUsage;
    }
    if (!chosen)
        return kExitUsage;
    if (storeOpt->count() > 0 && store.empty()) {
        fmt::print(stderr, "jrlctl: --store: the store file name is empty\nRun with --help for "
                           "more information.\n");
        return kExitUsage;
    }
    std::vector<std::string> fields;
    for (size_t b = 0; !outputFields.empty() && b <= outputFields.size();) {
        size_t e = outputFields.find(',', b);
        if (e == std::string::npos)
            e = outputFields.size();
        if (e > b)
            fields.push_back(outputFields.substr(b, e - b));
        b = e + 1;
    }
    if (std::string bad; !checkFields(fields, bad)) {
        fmt::print(stderr, "jrlctl: --output-fields: unknown field {}\n", bad);
        return kExitUsage;
    }
    shown.fields = fields;
    shown.mode = outputModeNamed(format).value_or(OutputMode::Table);
    shown.color = shown.mode != OutputMode::Raw && colorWanted(colorMode);
    // --store, else ZTJRL_STORE (which the library and the examples read too), else the
    // default location.
    if (const char *env = std::getenv("ZTJRL_STORE"); store.empty() && env && *env)
        store = env;
    const bool isDefault = store.empty();
    if (isDefault)
        store = defaultStore();
    const StoreUse use = inv.noStore ? StoreUse::None : chosen->store;
    if (store.empty() && use != StoreUse::None) {
        fmt::print(stderr, "jrlctl: no default log store: none of HOME, XDG_STATE_HOME and "
                           "XDG_RUNTIME_DIR is set; name one with --store FILE\n");
        return kExitUsage;
    }
    if (int rc = prepareStore(store, isDefault, use, storeWait); rc != kExitOk)
        return rc;
    inv.store = store;
    // The simulated controller finds its store here.
    setenv("ZTJRL_STORE", store.c_str(), 1);
    watchStore();
    // Listings go through a pager on a terminal.
    Pager pager;
    if (chosen->pages && !inv.noPager && !noPager && shown.mode != OutputMode::Raw)
        pager.start();
    const int rc = chosen->run(inv);
    pager.finish();
    return rc;
}

} // namespace

// The order is deliberate: the allocator is set up before any command allocates its blocks, and
// the last-resort handling is installed before the command line is read.
int main(int argc, char **argv)
{
    // A long listing takes the library's result blocks (up to 1 MiB each) one after the other.
    // glibc would raise its mmap threshold after the first one is freed and serve the rest from
    // the heap, which then grows with the length of the listing; a fixed threshold hands each
    // block back when it is released, so memory stays flat.
    mallopt(M_MMAP_THRESHOLD, kFlatMmapThreshold);
    jrlctl::installLastResort();
    try {
        // jrlctlMain() has returned, and its locals are destroyed, before finishOutput() gets the
        // command's code and decides the final one. The call stands inside the try block, so an
        // exception from either function ends in a handler below and not in std::terminate().
        return jrlctl::finishOutput(jrlctlMain(argc, argv));
    } catch (const std::exception &e) {
        return jrlctl::uncaught(e);
    } catch (...) {
        // Something other than a std::exception carries no text to show, so a fixed message is
        // written with plain fputs(), which needs no formatting that could throw again.
        std::fputs("jrlctl: internal error: unknown exception\n", stderr);
        return jrlctl::kExitFailed;
    }
}
