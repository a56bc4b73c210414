// jrlctl - command-line access to the controller's event log (JRL) and SEL through libztjrlwrap.
//
// The simulated controller keeps its state in an SQLite store (ZTJRL_STORE); jrlctl points it at
// $XDG_STATE_HOME/jrlctl/jrl.db (or ~/.local/state/jrlctl/jrl.db) unless --store names a file.
#include "commands.hpp"
#include "spool.hpp"
#include "status.hpp"

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <string>
#include <sys/stat.h>

namespace
{

using namespace jrlctl;

// Creates every missing directory of path's parent (like mkdir -p).
void makeParentDirs(const std::string &path)
{
    for (size_t i = 1; i < path.size(); ++i) {
        if (path[i] != '/')
            continue;
        std::string dir = path.substr(0, i);
        if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
            return;
    }
}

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

// CLI11 validator for local date-times or seconds.
struct TimeValidator : CLI::Validator {
    TimeValidator()
    {
        name_ = "TIME";
        func_ = [](std::string &s) -> std::string {
            return parseTime(s) ? std::string() : "not a date-time or seconds: " + s;
        };
    }
};

// The filter options of list and pages; the times are checked while parsing and converted by
// resolveTimes.
struct FilterOptions {
    FilterArgs filter;
    std::string since, until;

    void addTo(CLI::App *cmd)
    {
        static const TimeValidator kTime;
        cmd->add_option("--category", filter.categories,
                        "Wanted category 0..6 (repeatable, at most 6)");
        cmd->add_option("--severity", filter.severities,
                        "Wanted severity 0..3 (repeatable, at most 3)");
        cmd->add_option("--prefix", filter.prefixes,
                        "Message-ID prefix of at most 4 characters (repeatable)");
        cmd->add_option("--agent", filter.agent, "Wanted agent ID 1..77 (0 = any)");
        cmd->add_option("--since", since,
                        "Oldest time: 'YYYY-MM-DD[ HH:MM[:SS]]' local time, or seconds")
            ->check(kTime);
        cmd->add_option("--until", until, "Newest time, in the same forms as --since")
            ->check(kTime);
        cmd->add_option("-g,--grep", filter.keyword,
                        "Keyword in the message ID or message text (case-insensitive)");
    }
    const FilterArgs &resolved()
    {
        filter.since = since.empty() ? 0 : *parseTime(since);
        filter.until = until.empty() ? 0 : *parseTime(until);
        return filter;
    }
};

} // namespace

int main(int argc, char **argv)
{
    CLI::App app{"jrlctl - read and write the controller's event log (JRL) and SEL"};
    app.require_subcommand(1);
    app.fallthrough();
    std::string store;
    std::string format = "table";
    auto *storeOpt =
        app.add_option("--store", store, "Store file (default: $XDG_STATE_HOME/jrlctl/jrl.db)");
    app.add_option("-o,--output", format, "Output: table, json (one object per line) or raw")
        ->check(CLI::IsMember({"table", "json", "raw"}));
    auto fmtOf = [&] {
        return format == "json" ? Format::Json : format == "raw" ? Format::Raw : Format::Table;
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
    cSubmit->add_option("--category", sub.category, "Category 0..6")->capture_default_str();
    cSubmit->add_option("--severity", sub.severity, "Severity 0..3")->capture_default_str();
    cSubmit->add_option("--fqdd", sub.fqdd, "Device descriptor");
    cSubmit->add_option("--arg", sub.args, "Message argument (repeatable, in order)");
    cSubmit->add_option("--user", sub.user, "User name attribute");
    cSubmit->add_option("--ip", sub.ip, "Network address attribute");
    cSubmit->add_option("--job", sub.job, "Job ID attribute");
    cSubmit->add_option("--component", sub.component, "Component attribute");
    cSubmit->add_option("--config-results", sub.configResults, "Configuration results text");
    cSubmit->add_option("--repeat", sub.repeat, "Submit the event this many times")
        ->check(CLI::PositiveNumber);
    cSubmit->add_flag("-q,--quiet", sub.quiet, "Print nothing on success");
    cSubmit->callback([&] { run = [&] { return cmdSubmit(sub); }; });

    uint32_t commentSeq = 0;
    std::string commentUser, commentText;
    auto *cComment = app.add_subcommand("comment", "Attach a comment to an event");
    cComment->add_option("seq", commentSeq, "Sequence number")->required();
    cComment->add_option("text", commentText, "Comment text (at most 128 characters)")->required();
    cComment->add_option("--user", commentUser, "Who comments (at most 80 characters)")->required();
    cComment->callback(
        [&] { run = [&] { return cmdComment(commentSeq, commentUser, commentText); }; });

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
    cList->callback([&] {
        run = [&] {
            list.filter = listFilter.resolved();
            if (cList->count("--skip"))
                list.skip = skip;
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
    cShow->callback([&] { run = [&] { return cmdShow(showSeq, showHex, fmtOf()); }; });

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
        "export", "Export the log to FILE, or print the path of the service's export file");
    cExport->add_option("file", exportFile, "Destination file");
    cExport->add_option("--option", exportOption, "Export option")->capture_default_str();
    cExport->add_flag("--legacy-xml", exportLegacy, "Export in the legacy XML form");
    cExport->callback(
        [&] { run = [&] { return cmdExport(exportFile, exportOption, exportLegacy); }; });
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
    uint32_t selIndex = 0;
    auto *cSelShow = cSel->add_subcommand("show", "One SEL record");
    cSelShow->add_option("index", selIndex, "Record index (0 = the oldest)")->required();
    cSelShow->callback([&] { run = [&] { return cmdSelShow(selIndex, fmtOf()); }; });
    uint32_t selFirst = 0, selLast = 0;
    auto *cSelList = cSel->add_subcommand("list", "SEL records of an index range");
    cSelList->add_option("first", selFirst, "First index")->required();
    cSelList->add_option("last", selLast, "Last index")->required();
    cSelList->callback([&] { run = [&] { return cmdSelList(selFirst, selLast, fmtOf()); }; });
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
    auto *cDemo = app.add_subcommand(
        "demo", "Clear the store, fill it with a realistic log and run example queries");
    cDemo->add_option("--events", demoEvents, "Events to submit")
        ->capture_default_str()
        ->check(CLI::Range(1u, UINT32_MAX));
    cDemo->add_option("--seed", demoSeed, "Seed of the generator")->capture_default_str();
    cDemo->callback([&] { run = [&] { return cmdDemo(demoEvents, demoSeed); }; });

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
    if (store.empty())
        store = defaultStore();
    makeParentDirs(store);
    setenv("ZTJRL_STORE", store.c_str(), 1);
    watchStore();
    return run();
}
