// jrlctl - command-line access to the controller's event log (JRL) and SEL through libztjrlwrap.
//
// The simulated controller keeps its state in an SQLite store (ZTJRL_STORE); jrlctl points it at
// $XDG_STATE_HOME/jrlctl/jrl.db (or ~/.local/state/jrlctl/jrl.db) unless --store names a file.
#include "cmd/command.hpp"
#include "cmd/commands.hpp"
#include "cmd/sel_cli.hpp"
#include "cmd/spool.hpp"
#include "core/names.hpp"
#include "core/selection.hpp"
#include "core/status.hpp"
#include "core/store_check.hpp"
#include "core/text.hpp"
#include "core/timespec.hpp"
#include "forward/forward.hpp"
#include "output/formats.hpp"
#include "output/sink.hpp"
#include "output/terminal.hpp"
#include "serve/serve.hpp"

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <malloc.h>
#include <span>
#include <string>

namespace
{

using namespace jrlctl;

std::string defaultStore()
{
    std::string base;
    if (const char *x = std::getenv("XDG_STATE_HOME"); x && *x)
        base = x;
    else if (const char *h = std::getenv("HOME"); h && *h)
        base = std::string(h) + "/.local/state";
    else
        base = "/tmp";
    return base + "/jrlctl/jrl.db";
}

// One clock for the whole command line, so that "now" and "-1h" agree.
int64_t commandLineNow()
{
    static const int64_t now = static_cast<int64_t>(std::time(nullptr));
    return now;
}

// CLI11 validator for the times of parseTimeSpec.
struct TimeValidator : CLI::Validator {
    TimeValidator()
    {
        name_ = "TIME";
        func_ = [](std::string &s) -> std::string {
            return parseTimeSpec(s, commandLineNow())
                       ? std::string()
                       : "not a time (try 'today', '-2h', '1 hour ago', '2026-11-02 08:00', "
                         "'2026-11-02T08:00:00+01:00' or seconds): " +
                             s;
        };
    }
};

// CLI11 validator for severity or category words (names, numbers, ranges); ranges only where
// the option takes several values.
struct LevelValidator : CLI::Validator {
    LevelValidator(std::span<const LevelName> names, uint16_t max, bool ranges)
    {
        name_ = "LEVEL";
        func_ = [names, max, ranges](std::string &s) -> std::string {
            std::string why;
            auto v = parseLevels(s, names, max, why);
            if (!v)
                return why;
            if (!ranges && s.find("..") != std::string::npos)
                return "a single value is wanted here, not a range: " + s;
            if (!ranges)
                s = std::to_string(v->front());
            return std::string();
        };
    }
};

// Every value the words name, in the order given, without repeats.
std::vector<uint16_t> levelsOf(const std::vector<std::string> &words,
                               std::span<const LevelName> names, uint16_t max)
{
    std::vector<uint16_t> out;
    std::string why;
    for (const std::string &w : words)
        for (uint16_t v : parseLevels(w, names, max, why).value_or(std::vector<uint16_t>{}))
            if (std::find(out.begin(), out.end(), v) == out.end())
                out.push_back(v);
    return out;
}

// The filter options of list and pages; the times are checked while parsing and converted by
// resolveTimes.
struct FilterOptions {
    FilterArgs filter;
    std::string since, until;
    std::vector<std::string> severities, categories;

    void addTo(CLI::App *cmd)
    {
        static const TimeValidator kTime;
        static const LevelValidator kCategory(categoryNames(), 6, true);
        static const LevelValidator kSeverity(severityNames(), 3, true);
        cmd->add_option(
               "--category", categories,
               "Wanted category: unspecified, health, storage, configuration, audit, updates "
               "or 0..6, or a range A..B (repeatable, at most 6 values)")
            ->check(kCategory);
        cmd->add_option("-p,--severity", severities,
                        "Wanted severity: critical, warning, info or 0..3, or a range such as "
                        "warning..critical (repeatable, at most 3 values)")
            ->check(kSeverity);
        cmd->add_option("--prefix", filter.prefixes,
                        "Message-ID prefix of at most 4 characters (repeatable)");
        cmd->add_option("--agent", filter.agent, "Wanted agent ID 1..77 (0 = any)");
        cmd->add_option("--since", since,
                        "Oldest time: now, today, yesterday, -2h, '1 hour ago', "
                        "'YYYY-MM-DD[ HH:MM[:SS]]' local time, ISO 8601 with an offset, or "
                        "seconds")
            ->check(kTime);
        cmd->add_option("--until", until, "Newest time, in the same forms as --since")
            ->check(kTime);
        cmd->add_option("-g,--grep", keyword,
                        "Keyword in the message ID or message text (case-insensitive), as typed");
    }
    std::optional<std::string> keyword;
    const FilterArgs &resolved()
    {
        filter.since = since.empty() ? 0 : *parseTimeSpec(since, commandLineNow());
        filter.until = until.empty() ? 0 : *parseTimeSpec(until, commandLineNow());
        filter.severities = levelsOf(severities, severityNames(), 3);
        filter.categories = levelsOf(categories, categoryNames(), 6);
        // The log stores texts XML-escaped; the keyword is escaped the same way, so that
        // "90 & r" finds "90 &amp; rising".
        filter.keyword = keyword ? escapeLikeStore(*keyword).value_or(*keyword) : keyword;
        return filter;
    }
};

// Blocks from this size up come from mmap and go back to the system when freed.
constexpr int kFlatMmapThreshold = 128 * 1024;

// The display's family of output, for the commands that print other things than events.
Format family()
{
    return familyOf(display().mode);
}

// The commands' own options and what runs them, in the order of the table below. Each keeps
// its values in its own namespace: the command line is parsed once.

namespace submit_cmd
{
static SubmitArgs sub;
static const LevelValidator kOneCategory(categoryNames(), 6, false);
static const LevelValidator kOneSeverity(severityNames(), 3, false);
} // namespace submit_cmd

void submitOptions(CLI::App &c, Invocation &)
{
    using namespace submit_cmd;
    c.add_option("msgid", sub.messageId, "Message ID: 1-4 letters and 0-4 digits")->required();
    c.add_option("message", sub.message, "Message text");
    c.add_option("--agent", sub.agent, "Agent ID 1..77")->capture_default_str();
    c.add_option("--category", sub.category, "Category: a name (audit, health, ...) or 0..6")
        ->transform(kOneCategory)
        ->capture_default_str();
    c.add_option("--severity", sub.severity, "Severity: critical, warning, info or 0..3")
        ->transform(kOneSeverity)
        ->capture_default_str();
    c.add_option("--fqdd", sub.fqdd, "Device descriptor");
    c.add_option("--arg", sub.args, "Message argument (repeatable, in order)");
    c.add_option("--user", sub.user, "User name attribute");
    c.add_option("--ip", sub.ip, "Network address attribute");
    c.add_option("--job", sub.job, "Job ID attribute");
    c.add_option("--component", sub.component, "Component attribute");
    c.add_option("--config-results", sub.configResults, "Configuration results text");
    c.add_option("--repeat", sub.repeat, "Submit the event this many times")
        ->check(CLI::Range(1u, UINT32_MAX));
    c.add_flag("-q,--quiet", sub.quiet, "Print nothing on success");
}

int submitRun(const Invocation &)
{
    using namespace submit_cmd;
    return cmdSubmit(sub);
}

namespace comment_cmd
{
static uint32_t seq = 0;
static std::string user, text;
static bool replace = false;
} // namespace comment_cmd

void commentOptions(CLI::App &c, Invocation &)
{
    using namespace comment_cmd;
    c.add_option("seq", seq, "Sequence number")->required();
    c.add_option("text", text, "Comment text (at most 128 characters)")->required();
    c.add_option("--user", user, "Who comments (at most 80 characters)")->required();
    c.add_flag("--replace", replace, "Replace the comment the event already has");
}

int commentRun(const Invocation &)
{
    using namespace comment_cmd;
    return cmdComment(seq, user, text, replace);
}

namespace list_cmd
{
static ListArgs list;
static FilterOptions filter;
static uint32_t skip = 0;
static bool follow = false;
static AttrFilter attrs;
} // namespace list_cmd

void listOptions(CLI::App &c, Invocation &inv)
{
    using namespace list_cmd;
    auto *startOpt =
        c.add_option("--start", list.start, "Start at this sequence number (0 = the newest)");
    c.add_option("-n,--count", list.count, "At most this many events (0 = all)");
    c.add_option("--skip", skip, "Pass over this many matching events; prints the total")
        ->excludes(startOpt);
    filter.addTo(&c);
    c.add_flag("-f,--follow", follow, "Then print new events as they are stored (Ctrl-C ends)")
        ->excludes("--skip");
    c.add_flag("-r,--reverse", display().reverse, "Oldest first");
    c.add_flag("-x,--explain", display().explain,
               "Add the registry's explanation and recommended action");
    c.add_option("--user", attrs.user, "Only events whose user name is this");
    c.add_option("--address", attrs.address, "Only events whose network address is this");
    // A followed listing never pages.
    c.callback([&inv, &c] {
        inv.noPager = follow;
        if (c.count("--skip"))
            list.skip = skip;
    });
}

int listRun(const Invocation &i)
{
    using namespace list_cmd;
    list.filter = filter.resolved();
    if (follow)
        return cmdFollow(list, attrs, family(), i.store);
    if (attrs.any())
        return cmdListAttributes(list, attrs, family());
    return cmdList(list, family());
}

namespace pages_cmd
{
static FilterOptions filter;
static uint32_t perPage = 0, start = 0;
} // namespace pages_cmd

void pagesOptions(CLI::App &c, Invocation &)
{
    using namespace pages_cmd;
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
    return cmdConfigResults(seq);
}

namespace job_cmd
{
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

namespace export_cmd
{
static std::optional<std::string> file;
static int16_t option = 1;
static bool legacy = false, optionGiven = false;
static std::string format = "service", identifier = "jrl";
} // namespace export_cmd

void exportOptions(CLI::App &c, Invocation &)
{
    using namespace export_cmd;
    c.add_option("file", file, "Destination file, or - for stdout");
    c.add_option("--option", option, "Export option")->capture_default_str();
    c.add_flag("--legacy-xml", legacy, "Export in the legacy XML form");
    c.add_option("--format", format,
                 "service (the service's export) or journal (Journal Export Format, to FILE or "
                 "stdout)")
        ->check(CLI::IsMember({"service", "journal"}))
        ->capture_default_str();
    c.add_option("--identifier", identifier, "SYSLOG_IDENTIFIER of journal entries")
        ->capture_default_str();
    c.callback([&c] { optionGiven = c.count("--option") > 0; });
}

int exportRun(const Invocation &)
{
    using namespace export_cmd;
    if (format != "journal")
        return cmdExport(file, option, legacy);
    if (legacy || optionGiven) {
        fmt::print(stderr, "jrlctl: --option and --legacy-xml are for --format service\n");
        return kExitUsage;
    }
    return cmdExportJournal(file, identifier);
}

void forwardOptions(CLI::App &c, Invocation &)
{
    addForwardOptions(c);
}

int forwardRun(const Invocation &i)
{
    return runForward(i.store);
}

void sizeOptions(CLI::App &, Invocation &)
{
}

int sizeRun(const Invocation &)
{
    return cmdSize();
}

void clearOptions(CLI::App &, Invocation &)
{
}

int clearRun(const Invocation &)
{
    return cmdClear();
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

namespace testEvent_cmd
{
static std::string msgId;
static bool enhanced = false;
} // namespace testEvent_cmd

void testEventOptions(CLI::App &c, Invocation &)
{
    using namespace testEvent_cmd;
    c.add_option("msgid", msgId, "Message ID")->required();
    c.add_flag("--enhanced", enhanced, "Add the test user, address and component");
}

int testEventRun(const Invocation &)
{
    using namespace testEvent_cmd;
    return cmdTestEvent(msgId, enhanced);
}

namespace validate_cmd
{
static std::string msgId;
static uint16_t value = 0;
} // namespace validate_cmd

void validateOptions(CLI::App &c, Invocation &)
{
    using namespace validate_cmd;
    c.add_option("msgid", msgId, "Message ID")->required();
    c.add_option("--value", value, "Value handed to the registry");
}

int validateRun(const Invocation &)
{
    using namespace validate_cmd;
    return cmdValidate(msgId, value);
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

namespace serve_cmd
{
static ServeArgs a;
} // namespace serve_cmd

void serveOptions(CLI::App &c, Invocation &inv)
{
    using namespace serve_cmd;
    c.add_option("--listen", a.listen, "Address to listen on")->capture_default_str();
    c.add_option("--port", a.port, "Port (0 = any free port)")->capture_default_str();
    c.add_option("--cert", a.cert, "TLS certificate file (PEM): serve HTTPS");
    c.add_option("--key", a.key, "TLS private key file (PEM)");
    c.add_flag("--insecure", a.insecure, "Allow plain HTTP on an address other than loopback");
    c.add_option("--accounts", a.accounts,
                 "Accounts file (default: the store's path with .accounts)");
    c.add_option("--port-file", a.portFile, "Write the port to this file once listening");
    c.add_option("--add-user", a.addUser,
                 "Create or change an account, then exit (password from --password-file, "
                 "the terminal or standard input)");
    c.add_option("--role", a.role, "Role of --add-user: ReadOnly or Administrator")
        ->capture_default_str();
    c.add_option("--password-file", a.passwordFile,
                 "File whose first line is the password of --add-user");
    // Making an account of the Redfish service leaves the store alone.
    c.callback([&inv] { inv.noStore = a.addUser.has_value(); });
}

int serveRun(const Invocation &)
{
    using namespace serve_cmd;
    return cmdServe(a);
}

void importOptions(CLI::App &c, Invocation &)
{
    addImportOptions(c);
}

int importRun(const Invocation &)
{
    return runImport();
}

void spoolListOptions(CLI::App &, Invocation &)
{
}

int spoolListRun(const Invocation &)
{
    return runSpoolList();
}

namespace spoolReplay_cmd
{
static bool dryRun = false;
} // namespace spoolReplay_cmd

void spoolReplayOptions(CLI::App &c, Invocation &)
{
    using namespace spoolReplay_cmd;
    c.add_flag("--dry-run", dryRun, "Only show what would be replayed");
}

int spoolReplayRun(const Invocation &)
{
    using namespace spoolReplay_cmd;
    return runSpoolReplay(dryRun);
}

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
    {"sel info", "Number of SEL entries, first and last time stamps", selInfoOptions, Read, false,
     selInfoRun},
    {"sel show", "One SEL record, by index or by record ID", selShowOptions, Read, false,
     selShowRun},
    {"sel list", "SEL records: all, an index range or the last N", selListOptions, Read, true,
     selListRun},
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
    auto *storeOpt =
        app.add_option("--store", store, "Store file (default: $XDG_STATE_HOME/jrlctl/jrl.db)");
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
    const bool isDefault = store.empty();
    if (isDefault)
        store = defaultStore();
    const StoreUse use = inv.noStore ? StoreUse::None : chosen->store;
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

int main(int argc, char **argv)
{
    // A long listing takes the library's result blocks (up to 1 MiB each) one after the other.
    // glibc would raise its mmap threshold after the first one is freed and serve the rest from
    // the heap, which then grows with the length of the listing; a fixed threshold hands each
    // block back when it is released, so memory stays flat.
    mallopt(M_MMAP_THRESHOLD, kFlatMmapThreshold);
    jrlctl::installLastResort();
    try {
        return jrlctl::finishOutput(jrlctlMain(argc, argv));
    } catch (const std::exception &e) {
        return jrlctl::uncaught(e);
    } catch (...) {
        std::fputs("jrlctl: internal error: unknown exception\n", stderr);
        return jrlctl::kExitFailed;
    }
}
