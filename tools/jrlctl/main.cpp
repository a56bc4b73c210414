// jrlctl - command-line access to the controller's event log and SEL through libztjrlwrap.
//
// The simulated controller keeps its state in an SQLite store (ZTJRL_STORE); jrlctl points it at
// $XDG_STATE_HOME/jrlctl/jrl.db (or ~/.local/state/jrlctl/jrl.db) unless --store names a file.
#include "commands.hpp"

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <sys/stat.h>

namespace {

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
            return jrlctl::parseTime(s) ? std::string() : "not a time: " + s;
        };
    }
};

void addFilterOptions(CLI::App *cmd, jrlctl::FilterArgs &f, std::string &since,
                      std::string &until)
{
    static const TimeValidator kTime;
    cmd->add_option("--category", f.categories, "Wanted category (repeatable, at most 6)");
    cmd->add_option("--severity", f.severities, "Wanted severity (repeatable, at most 3)");
    cmd->add_option("--prefix", f.prefixes, "Message-ID prefix (repeatable)");
    cmd->add_option("--agent", f.agent, "Wanted agent ID (0 = any)");
    cmd->add_option("--since", since, "Oldest time: 'YYYY-MM-DD[ HH:MM[:SS]]' local, or seconds")
        ->check(kTime);
    cmd->add_option("--until", until, "Newest time, same forms as --since")->check(kTime);
    cmd->add_option("-g,--grep", f.keyword, "Keyword in message ID or message (case-insensitive)");
}

void resolveTimes(jrlctl::FilterArgs &f, const std::string &since, const std::string &until)
{
    if (!since.empty())
        f.since = *jrlctl::parseTime(since);
    if (!until.empty())
        f.until = *jrlctl::parseTime(until);
}

} // namespace

int main(int argc, char **argv)
{
    using namespace jrlctl;
    CLI::App app{"jrlctl - read and write the controller's event log (JRL) and SEL"};
    app.require_subcommand(1);
    std::string store;
    std::string format = "table";
    app.add_option("--store", store, "Store file (default: $XDG_STATE_HOME/jrlctl/jrl.db)");
    app.add_option("-o,--output", format, "Output: table, json or raw")
        ->check(CLI::IsMember({"table", "json", "raw"}));

    int rc = kExitOk;
    auto fmtOf = [&] {
        return format == "json" ? Format::Json : format == "raw" ? Format::Raw : Format::Table;
    };

    // submit
    SubmitArgs sub;
    auto *cSubmit = app.add_subcommand("submit", "Submit an event");
    cSubmit->add_option("--agent", sub.agent, "Agent ID (1-77)")->capture_default_str();
    cSubmit->add_option("--category", sub.category, "Category (0-6)")->capture_default_str();
    cSubmit->add_option("--severity", sub.severity, "Severity (0-3)")->capture_default_str();
    cSubmit->add_option("msgid", sub.messageId, "Message ID, e.g. USR0030")->required();
    cSubmit->add_option("message", sub.message, "Message text");
    cSubmit->add_option("--fqdd", sub.fqdd, "Device descriptor");
    cSubmit->add_option("--arg", sub.args, "Message argument (repeatable, in order)");
    cSubmit->add_option("--user", sub.user, "User name attribute");
    cSubmit->add_option("--ip", sub.ip, "IP address attribute");
    cSubmit->add_option("--job", sub.job, "Job ID attribute");
    cSubmit->add_option("--component", sub.component, "Component attribute");
    cSubmit->add_option("--config-results", sub.configResults, "Configuration results text");
    cSubmit->callback([&] { rc = cmdSubmit(sub); });

    // comment
    uint32_t commentSeq = 0;
    std::string commentUser, commentText;
    auto *cComment = app.add_subcommand("comment", "Attach a comment to an event");
    cComment->add_option("seq", commentSeq, "Sequence number")->required();
    cComment->add_option("--user", commentUser, "Who comments")->required();
    cComment->add_option("text", commentText, "Comment text (at most 128 characters)")->required();
    cComment->callback([&] { rc = cmdComment(commentSeq, commentUser, commentText); });

    // list
    ListArgs list;
    std::string listSince, listUntil;
    uint32_t skip = 0;
    auto *cList = app.add_subcommand("list", "List events, newest first");
    cList->add_option("--start", list.start, "Start at this sequence number (0 = newest)");
    cList->add_option("-n,--count", list.count, "At most this many events (0 = all)");
    auto *skipOpt = cList->add_option("--skip", skip, "Pass over this many matches; prints the total");
    addFilterOptions(cList, list.filter, listSince, listUntil);
    cList->callback([&] {
        resolveTimes(list.filter, listSince, listUntil);
        if (skipOpt->count())
            list.skip = skip;
        rc = cmdList(list, fmtOf());
    });

    // pages
    FilterArgs pages;
    std::string pagesSince, pagesUntil;
    uint32_t perPage = 0, pagesStart = 0;
    auto *cPages = app.add_subcommand("pages", "Page table of the matching events");
    cPages->add_option("--per-page", perPage, "Events per page")->required();
    cPages->add_option("--start", pagesStart, "Start at this sequence number (0 = newest)");
    addFilterOptions(cPages, pages, pagesSince, pagesUntil);
    cPages->callback([&] {
        resolveTimes(pages, pagesSince, pagesUntil);
        rc = cmdPages(pages, pagesStart, perPage, fmtOf());
    });

    // show, range
    uint32_t showSeq = 0;
    bool showHex = false;
    auto *cShow = app.add_subcommand("show", "Show one event with every attribute decoded");
    cShow->add_option("seq", showSeq, "Sequence number")->required();
    cShow->add_flag("--hex", showHex, "Add the record's bytes");
    cShow->callback([&] { rc = cmdShow(showSeq, showHex, fmtOf()); });
    app.add_subcommand("range", "First and last sequence numbers of the log")
        ->callback([&] { rc = cmdRange(fmtOf()); });

    // configuration results and jobs
    uint32_t crSeq = 0;
    auto *cCr = app.add_subcommand("config-results", "Configuration results text of an event");
    cCr->add_option("seq", crSeq, "Sequence number")->required();
    cCr->callback([&] { rc = cmdConfigResults(crSeq); });
    std::string jobId;
    auto *cJob = app.add_subcommand("job", "Sequence numbers of a job's configuration results");
    cJob->add_option("jid", jobId, "Job ID")->required();
    cJob->callback([&] { rc = cmdJob(jobId, fmtOf()); });
    std::string jobLogId;
    auto *cJobLog = app.add_subcommand("job-log", "The log entries of a job");
    cJobLog->add_option("jid", jobLogId, "Job ID")->required();
    cJobLog->callback([&] { rc = cmdJobLog(jobLogId, fmtOf()); });

    // export, size, clear
    std::optional<std::string> exportFile;
    int16_t exportOption = 1;
    bool exportLegacy = false;
    auto *cExport = app.add_subcommand("export", "Export the log (to FILE, or print the export's path)");
    cExport->add_option("file", exportFile, "Destination file");
    cExport->add_option("--option", exportOption, "Export option")->capture_default_str();
    cExport->add_flag("--legacy-xml", exportLegacy, "Legacy XML export");
    cExport->callback([&] { rc = cmdExport(exportFile, exportOption, exportLegacy); });
    app.add_subcommand("size", "Size of the last export")->callback([&] { rc = cmdSize(); });
    app.add_subcommand("clear", "Clear the log")->callback([&] { rc = cmdClear(); });

    // sel
    auto *cSel = app.add_subcommand("sel", "The IPMI system event log");
    cSel->require_subcommand(1);
    cSel->add_subcommand("count", "Number of SEL entries")->callback([&] { rc = cmdSelCount(); });
    uint32_t selIndex = 0;
    auto *cSelShow = cSel->add_subcommand("show", "One SEL record");
    cSelShow->add_option("index", selIndex, "Record index")->required();
    cSelShow->callback([&] { rc = cmdSelShow(selIndex, fmtOf()); });
    uint32_t selFirst = 0, selLast = 0;
    auto *cSelList = cSel->add_subcommand("list", "SEL records of an index range");
    cSelList->add_option("first", selFirst, "First index")->required();
    cSelList->add_option("last", selLast, "Last index")->required();
    cSelList->callback([&] { rc = cmdSelList(selFirst, selLast, fmtOf()); });
    std::optional<std::string> selUser, selIp;
    auto *cSelClear = cSel->add_subcommand("clear", "Clear the SEL (with --user/--ip: and log it)");
    cSelClear->add_option("--user", selUser, "User who clears");
    cSelClear->add_option("--ip", selIp, "Address the user came from");
    cSelClear->callback([&] { rc = cmdSelClear(selUser, selIp); });

    // test events, validation
    std::string testMsgId;
    bool enhanced = false;
    auto *cTest = app.add_subcommand("test-event", "Emit a test event for a message ID");
    cTest->add_option("msgid", testMsgId, "Message ID")->required();
    cTest->add_flag("--enhanced", enhanced, "Add test user, address and component");
    cTest->callback([&] { rc = cmdTestEvent(testMsgId, enhanced); });
    std::string valMsgId;
    uint16_t valValue = 0;
    auto *cVal = app.add_subcommand("validate", "Ask the message registry to validate a message");
    cVal->add_option("msgid", valMsgId, "Message ID")->required();
    cVal->add_option("--value", valValue, "Value handed to the registry");
    cVal->callback([&] { rc = cmdValidate(valMsgId, valValue); });

    // demo
    uint32_t demoEvents = 3000, demoSeed = 7;
    auto *cDemo = app.add_subcommand("demo", "Fill the store with a realistic log and run example queries");
    cDemo->add_option("--events", demoEvents, "Events to submit")->capture_default_str();
    cDemo->add_option("--seed", demoSeed, "Random seed")->capture_default_str();
    cDemo->callback([&] { rc = cmdDemo(demoEvents, demoSeed); });

    // The store must be chosen before the first library call; parse_complete_callback runs
    // after parsing and before the subcommand callbacks.
    app.parse_complete_callback([&] {
        if (store.empty())
            store = defaultStore();
        makeParentDirs(store);
        setenv("ZTJRL_STORE", store.c_str(), 1);
    });

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp &e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp &e) {
        return app.exit(e);
    } catch (const CLI::ParseError &e) {
        app.exit(e);
        return kExitUsage;
    }
    return rc;
}
