// jrlctl - command-line access to the controller's event log (JRL) and SEL through libztjrlwrap.
//
// The simulated controller keeps its state in an SQLite store (ZTJRL_STORE); jrlctl points it at
// $XDG_STATE_HOME/jrlctl/jrl.db (or ~/.local/state/jrlctl/jrl.db) unless --store names a file.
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

// The words of the command that was given ("list", "sel clear").
std::string commandOf(const CLI::App &app)
{
    std::string words;
    for (const CLI::App *cmd = &app; !cmd->get_subcommands().empty();) {
        cmd = cmd->get_subcommands().front();
        words += (words.empty() ? "" : " ") + cmd->get_name();
    }
    return words;
}

int jrlctlMain(int argc, char **argv)
{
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
        ->check(CLI::IsMember(
            {"table", "short-iso", "cat", "json", "json-pretty", "json-seq", "redfish", "raw"}));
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
    auto fmtOf = [&] {
        if (format == "raw")
            return Format::Raw;
        if (format == "table" || format == "short-iso" || format == "cat")
            return Format::Table;
        return Format::Json;
    };

    // Subcommand callbacks only choose what to run: the store must be set before the first
    // library call, and it is known only once the whole line is parsed.
    std::function<int()> run;

    SubmitArgs sub;
    auto *cSubmit = app.add_subcommand("submit", "Submit an event");
    cSubmit->add_option("msgid", sub.messageId, "Message ID: 1-4 letters and 0-4 digits")
        ->required();
    cSubmit->add_option("message", sub.message, "Message text");
    cSubmit->add_option("--agent", sub.agent, "Agent ID 1..77")->capture_default_str();
    static const LevelValidator kOneCategory(categoryNames(), 6, false);
    static const LevelValidator kOneSeverity(severityNames(), 3, false);
    cSubmit->add_option("--category", sub.category, "Category: a name (audit, health, ...) or 0..6")
        ->transform(kOneCategory)
        ->capture_default_str();
    cSubmit->add_option("--severity", sub.severity, "Severity: critical, warning, info or 0..3")
        ->transform(kOneSeverity)
        ->capture_default_str();
    cSubmit->add_option("--fqdd", sub.fqdd, "Device descriptor");
    cSubmit->add_option("--arg", sub.args, "Message argument (repeatable, in order)");
    cSubmit->add_option("--user", sub.user, "User name attribute");
    cSubmit->add_option("--ip", sub.ip, "Network address attribute");
    cSubmit->add_option("--job", sub.job, "Job ID attribute");
    cSubmit->add_option("--component", sub.component, "Component attribute");
    cSubmit->add_option("--config-results", sub.configResults, "Configuration results text");
    cSubmit->add_option("--repeat", sub.repeat, "Submit the event this many times")
        ->check(CLI::Range(1u, UINT32_MAX));
    cSubmit->add_flag("-q,--quiet", sub.quiet, "Print nothing on success");
    cSubmit->callback([&] { run = [&] { return cmdSubmit(sub); }; });

    uint32_t commentSeq = 0;
    std::string commentUser, commentText;
    bool commentReplace = false;
    auto *cComment = app.add_subcommand("comment", "Attach a comment to an event");
    cComment->add_option("seq", commentSeq, "Sequence number")->required();
    cComment->add_option("text", commentText, "Comment text (at most 128 characters)")->required();
    cComment->add_option("--user", commentUser, "Who comments (at most 80 characters)")->required();
    cComment->add_flag("--replace", commentReplace, "Replace the comment the event already has");
    cComment->callback([&] {
        run = [&] { return cmdComment(commentSeq, commentUser, commentText, commentReplace); };
    });

    ListArgs list;
    FilterOptions listFilter;
    uint32_t skip = 0;
    auto *cList = app.add_subcommand("list", "List events, newest first");
    auto *startOpt =
        cList->add_option("--start", list.start, "Start at this sequence number (0 = the newest)");
    cList->add_option("-n,--count", list.count, "At most this many events (0 = all)");
    cList->add_option("--skip", skip, "Pass over this many matching events; prints the total")
        ->excludes(startOpt);
    listFilter.addTo(cList);
    bool follow = false;
    AttrFilter attrs;
    cList->add_flag("-f,--follow", follow, "Then print new events as they are stored (Ctrl-C ends)")
        ->excludes("--skip");
    cList->add_flag("-r,--reverse", shown.reverse, "Oldest first");
    cList->add_flag("-x,--explain", shown.explain,
                    "Add the registry's explanation and recommended action");
    cList->add_option("--user", attrs.user, "Only events whose user name is this");
    cList->add_option("--address", attrs.address, "Only events whose network address is this");
    cList->callback([&] {
        run = [&] {
            list.filter = listFilter.resolved();
            if (cList->count("--skip"))
                list.skip = skip;
            if (follow)
                return cmdFollow(list, attrs, fmtOf());
            if (attrs.any())
                return cmdListAttributes(list, attrs, fmtOf());
            return cmdList(list, fmtOf());
        };
    });

    FilterOptions pagesFilter;
    uint32_t perPage = 0, pagesStart = 0;
    auto *cPages = app.add_subcommand("pages", "How the matching events divide into pages");
    cPages->add_option("--per-page", perPage, "Events per page")->required();
    cPages->add_option("--start", pagesStart, "Start at this sequence number (0 = the newest)");
    pagesFilter.addTo(cPages);
    cPages->callback([&] {
        run = [&] { return cmdPages(pagesFilter.resolved(), pagesStart, perPage, fmtOf()); };
    });

    uint32_t showSeq = 0;
    bool showHex = false;
    auto *cShow = app.add_subcommand("show", "Show one event with every attribute decoded");
    cShow->add_option("seq", showSeq, "Sequence number (0 = the newest event)")->required();
    cShow->add_flag("--hex", showHex, "Add the record's bytes");
    cShow->callback([&] {
        shown.single = true;
        run = [&] { return cmdShow(showSeq, showHex, fmtOf()); };
    });

    app.add_subcommand("range", "First and last sequence numbers of the log")->callback([&] {
        run = [&] { return cmdRange(fmtOf()); };
    });

    uint32_t crSeq = 0;
    auto *cCr = app.add_subcommand("config-results", "Configuration results text of an event");
    cCr->add_option("seq", crSeq, "Sequence number")->required();
    cCr->callback([&] { run = [&] { return cmdConfigResults(crSeq); }; });

    std::string jobId;
    auto *cJob = app.add_subcommand(
        "job", "Sequence numbers of the events whose configuration results name a job");
    cJob->add_option("jid", jobId, "Job ID")->required();
    cJob->callback([&] { run = [&] { return cmdJob(jobId, fmtOf()); }; });

    std::string jobLogId;
    auto *cJobLog = app.add_subcommand("job-log", "The log entries of a job");
    cJobLog->add_option("jid", jobLogId, "Job ID")->required();
    cJobLog->callback([&] { run = [&] { return cmdJobLog(jobLogId, fmtOf()); }; });

    std::optional<std::string> exportFile;
    int16_t exportOption = 1;
    bool exportLegacy = false;
    auto *cExport = app.add_subcommand(
        "export",
        "Export the log to FILE (- = stdout), or print the path of the service's export file");
    cExport->add_option("file", exportFile, "Destination file, or - for stdout");
    cExport->add_option("--option", exportOption, "Export option")->capture_default_str();
    cExport->add_flag("--legacy-xml", exportLegacy, "Export in the legacy XML form");
    std::string exportFormat = "service", journalId = "jrl";
    auto *formatOpt = cExport->add_option(
        "--format", exportFormat,
        "service (the service's export) or journal (Journal Export Format, to FILE or stdout)");
    formatOpt->check(CLI::IsMember({"service", "journal"}))->capture_default_str();
    cExport->add_option("--identifier", journalId, "SYSLOG_IDENTIFIER of journal entries")
        ->capture_default_str();
    cExport->callback([&] {
        run = [&] {
            if (exportFormat != "journal")
                return cmdExport(exportFile, exportOption, exportLegacy);
            if (exportLegacy || cExport->count("--option")) {
                fmt::print(stderr, "jrlctl: --option and --legacy-xml are for --format service\n");
                return kExitUsage;
            }
            return cmdExportJournal(exportFile, journalId);
        };
    });
    addForwardCommand(app, run);
    app.add_subcommand("size", "Size in bytes of the last export")->callback([&] {
        run = [&] { return cmdSize(); };
    });
    app.add_subcommand("clear", "Clear the event log")->callback([&] {
        run = [&] { return cmdClear(); };
    });

    auto *cSel = app.add_subcommand("sel", "The IPMI system event log");
    cSel->require_subcommand(1);
    cSel->add_subcommand("count", "Number of SEL entries")->callback([&] {
        run = [&] { return cmdSelCount(); };
    });
    cSel->add_subcommand("info", "Number of SEL entries, first and last time stamps")
        ->callback([&] { run = [&] { return cmdSelInfo(fmtOf()); }; });
    uint32_t selIndex = 0;
    uint16_t selRecordId = 0;
    auto *cSelShow = cSel->add_subcommand("show", "One SEL record, by index or by record ID");
    auto *selIndexOpt = cSelShow->add_option("index", selIndex, "Record index (0 = the oldest)");
    auto *selIdOpt = cSelShow->add_option("--id", selRecordId, "Record ID, as sel list shows it");
    selIndexOpt->excludes(selIdOpt);
    cSelShow->callback([&] {
        if (!cSelShow->count("index") && !cSelShow->count("--id"))
            throw CLI::RequiredError("index or --id");
        run = [&] {
            return cSelShow->count("--id") ? cmdSelShowId(selRecordId, fmtOf())
                                           : cmdSelShow(selIndex, fmtOf());
        };
    });
    SelListArgs selList;
    auto *cSelList = cSel->add_subcommand("list", "SEL records: all, an index range or the last N");
    auto *selFirstOpt =
        cSelList->add_option("first", selList.first, "First index (0 = the oldest)");
    cSelList->add_option("last", selList.lastIndex, "Last index (default: the newest)");
    cSelList->add_option("--last", selList.last, "The newest N records")->excludes(selFirstOpt);
    cSelList->add_flag("--raw", selList.raw, "Add the raw record bytes as the last column");
    cSelList->callback([&] { run = [&] { return cmdSelList(selList, fmtOf()); }; });
    std::optional<std::string> selUser, selIp;
    uint16_t selAgent = kCliAgent;
    auto *cSelClear = cSel->add_subcommand(
        "clear", "Clear the SEL; with --user and --ip also log who did it (SEL0014)");
    auto *userOpt = cSelClear->add_option("--user", selUser, "User who clears the SEL");
    auto *ipOpt = cSelClear->add_option("--ip", selIp, "Address the user came from");
    userOpt->needs(ipOpt);
    ipOpt->needs(userOpt);
    cSelClear->add_option("--agent", selAgent, "Agent ID of the logged event")
        ->capture_default_str();
    cSelClear->callback([&] { run = [&] { return cmdSelClear(selUser, selIp, selAgent); }; });

    std::string testMsgId;
    bool enhanced = false;
    auto *cTest = app.add_subcommand("test-event",
                                     "Submit a test instance of a message with its test arguments");
    cTest->add_option("msgid", testMsgId, "Message ID")->required();
    cTest->add_flag("--enhanced", enhanced, "Add the test user, address and component");
    cTest->callback([&] { run = [&] { return cmdTestEvent(testMsgId, enhanced); }; });

    std::string valMsgId;
    uint16_t valValue = 0;
    auto *cVal = app.add_subcommand("validate", "Ask the message registry to validate a message");
    cVal->add_option("msgid", valMsgId, "Message ID")->required();
    cVal->add_option("--value", valValue, "Value handed to the registry");
    cVal->callback([&] { run = [&] { return cmdValidate(valMsgId, valValue); }; });

    uint32_t demoEvents = 5000, demoSeed = 7;
    bool demoForce = false;
    auto *cDemo = app.add_subcommand(
        "demo", "Clear the store, fill it with a realistic log and run example queries");
    cDemo->add_option("--events", demoEvents, "Events to submit")
        ->capture_default_str()
        ->check(CLI::Range(1u, UINT32_MAX));
    cDemo->add_option("--seed", demoSeed, "Seed of the generator")->capture_default_str();
    cDemo->add_flag("--force", demoForce, "Replace a store that already holds events");
    cDemo->callback([&] {
        run = [&] {
            if (!demoForce)
                if (int rc = checkDemoTarget(store); rc != kExitOk)
                    return rc;
            return cmdDemo(demoEvents, demoSeed);
        };
    });

    ServeArgs serveArgs;
    auto *cServe = app.add_subcommand(
        "serve", "Serve the event log and the SEL over Redfish, with a web page at /");
    cServe->add_option("--listen", serveArgs.listen, "Address to listen on")->capture_default_str();
    cServe->add_option("--port", serveArgs.port, "Port (0 = any free port)")->capture_default_str();
    cServe->add_option("--cert", serveArgs.cert, "TLS certificate file (PEM): serve HTTPS");
    cServe->add_option("--key", serveArgs.key, "TLS private key file (PEM)");
    cServe->add_flag("--insecure", serveArgs.insecure,
                     "Allow plain HTTP on an address other than loopback");
    cServe->add_option("--accounts", serveArgs.accounts,
                       "Accounts file (default: the store's path with .accounts)");
    cServe->add_option("--port-file", serveArgs.portFile,
                       "Write the port to this file once listening");
    cServe->add_option("--add-user", serveArgs.addUser,
                       "Create or change an account, then exit (password from --password-file, "
                       "the terminal or standard input)");
    cServe->add_option("--role", serveArgs.role, "Role of --add-user: ReadOnly or Administrator")
        ->capture_default_str();
    cServe->add_option("--password-file", serveArgs.passwordFile,
                       "File whose first line is the password of --add-user");
    cServe->callback([&] { run = [&] { return cmdServe(serveArgs); }; });

    addImportCommand(app, run);

    addSpoolCommands(app, run);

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
    if (!run)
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
    shown.format = format;
    shown.color = format != "raw" && colorWanted(colorMode);
    const bool isDefault = store.empty();
    // Making an account of the Redfish service leaves the store alone.
    const StoreUse use = serveArgs.addUser ? StoreUse::None : storeUseOf(commandOf(app));
    if (isDefault)
        store = defaultStore();
    if (store.empty() && use != StoreUse::None) {
        fmt::print(stderr, "jrlctl: no default log store: none of HOME, XDG_STATE_HOME and "
                           "XDG_RUNTIME_DIR is set; name one with --store FILE\n");
        return kExitUsage;
    }
    if (int rc = prepareStore(store, isDefault, use, storeWait); rc != kExitOk)
        return rc;
    setenv("ZTJRL_STORE", store.c_str(), 1);
    watchStore();
    // Listings go through a pager on a terminal; a followed listing never does.
    Pager pager;
    const bool pages = cList->parsed() && !follow;
    const bool paged = pages || cShow->parsed() || cSelList->parsed() || cJobLog->parsed();
    if (paged && !noPager && format != "raw")
        pager.start();
    const int rc = run();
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
