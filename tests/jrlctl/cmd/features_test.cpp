// End-to-end runs of what people expect of jrlctl from journalctl and ipmitool: severities and
// categories by name, times as typed, text as typed, attribute filters, the output formats,
// follow, the pager and colour on a terminal, the SEL commands and completion. A small log is
// written through jrlctl with times relative to now, so that relative bounds can be checked.
#include "pty_run.hpp"
#include "run_tool.hpp"

#include "ztsim.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <regex>
#include <set>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using jrltest::Output;
using jrltest::Running;
using jrltest::runTool;
using jrltest::TempDir;

namespace
{

// Holds a run to all three results at once: exit code 0, nothing on stderr and exactly this
// stdout. A run that adds a warning on stderr therefore fails even when its listing is right, so
// cases that expect one check the Output fields themselves.
void expectOutput(const Output &o, const std::string &expected)
{
    EXPECT_EQ(o.exitCode, 0) << o.err;
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(o.out, expected);
}

// Reads one JSON object per line and keeps the order printed, so callers check order as well as
// content. Empty output gives an empty vector; a line that is not JSON or has no numeric seq
// throws and fails the test.
std::vector<int> seqsOf(const Output &o)
{
    std::vector<int> seqs;
    for (const std::string &line : jrltest::lines(o.out))
        seqs.push_back(nlohmann::json::parse(line)["seq"].get<int>());
    return seqs;
}

// The offset moves the clock reading and the zone is just text put after it, so the two must be
// passed as a matching pair. With "+02:00" and 7200 the result still names the instant t. With an
// empty zone it is a bare UTC clock reading, which means t only to a reader whose local zone is
// UTC.
std::string isoUtc(int64_t t, const char *zone = "+00:00", int64_t offset = 0)
{
    time_t tt = static_cast<time_t>(t + offset);
    struct tm tm {
    };
    gmtime_r(&tt, &tm);
    char buf[32];
    strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
    return std::string(buf) + zone;
}

// Takes the front list by value, so the temporary or the caller's list can be extended and
// returned without changing the original.
std::vector<std::string> prepend(std::vector<std::string> front,
                                 const std::vector<std::string> &back)
{
    front.insert(front.end(), back.begin(), back.end());
    return front;
}

// Midnight that begins the local day lying the given number of days from now: 0 for today, -1 for
// yesterday.
int64_t localMidnight(int64_t now, int days)
{
    time_t t = static_cast<time_t>(now);
    struct tm tm {
    };
    localtime_r(&t, &tm);
    tm.tm_hour = tm.tm_min = tm.tm_sec = 0;
    // The day may leave the month's range here; mktime normalises it, so day 1 with -1 becomes day
    // 0, the last day of the month before.
    tm.tm_mday += days;
    // A negative value makes mktime work out whether summer time holds at that midnight. The flag
    // taken over from now could be wrong by an hour on a day when the clocks change.
    tm.tm_isdst = -1;
    return mktime(&tm);
}

// One store with five events and four SEL records, built once and shared by the whole suite
// through static members. The tests quote its sequence numbers, texts and totals literally, so a
// test here must not submit to it, and a change to the set-up data has to be carried through their
// expectations.
class FeaturesTest : public ::testing::Test
{
  protected:
    static void SetUpTestSuite()
    {
        dir_ = new TempDir;
        store_ = dir_->file("features.db");
        // Names for the simulator the same file that jrlctl is given with --store, so the
        // timestamps and SEL records set from this process show up in the jrlctl runs. It has to
        // be set before the ztsim calls below.
        setenv("ZTJRL_STORE", store_.c_str(), 1);
        ztsim_reset();
        // Position in this list is the sequence number, starting at 1. By severity, event 1 is
        // critical (1), 2 and 3 are warnings (2), 4 and 5 informational (3). By category, 1 and 3
        // are health, 2 storage, 4 audit and 5 config, whether the name or the number was typed.
        const std::vector<std::vector<std::string>> submissions = {
            {"submit", "--severity", "critical", "--category", "health", "ZTX0001",
             "Temp > 90 & rising", "--user", "alice", "--ip", "192.0.2.7", "--fqdd",
             "Sensor.Inlet.1"},
            {"submit", "--severity", "warning", "--category", "storage", "ZTX0002",
             "Quota <90%> for 'ops'", "--user", "bob", "--ip", "192.0.2.8"},
            // Arguments only: the text comes from the registry.
            {"submit", "--severity", "2", "--category", "1", "ZTC0101", "--arg", "3"},
            {"submit", "--severity", "info", "--category", "audit", "ZTX0003", "Session opened",
             "--user", "alice", "--ip", "198.51.100.4"},
            {"submit", "--severity", "informational", "--category", "config", "ZTX0004",
             "Setting changed", "--user", "carol", "--ip", "192.0.2.7"},
        };
        for (const auto &args : submissions) {
            std::vector<std::string> full{"--store", store_};
            full.insert(full.end(), args.begin(), args.end());
            Output o = runTool(full, dir_->path());
            ASSERT_EQ(o.exitCode, 0) << o.err;
        }
        // Taken after the submissions, because these can take a moment and the bounds in the tests
        // are measured back from the time of the listing.
        now_ = static_cast<int64_t>(time(nullptr));
        // Three days and a minute ago, 90, 50 and 10 minutes ago, a minute ago.
        times_ = {now_ - 3 * 86400 - 60, now_ - 90 * 60, now_ - 50 * 60, now_ - 10 * 60, now_ - 60};
        // Events 1 to 5 were all stamped at submission; this spreads them over the past, oldest
        // first, so that order by time and order by sequence number agree.
        ASSERT_EQ(ztsim_jrl_set_timestamps(1, 5, times_.data()), 5);
        static const uint8_t kData[] = {0x01, 0x02, 0x03};
        const char *kSel[] = {"Chassis intrusion detected.", "Fan 2 below its lower limit.",
                              "Power supply 1 lost input.", "Power supply 1 input restored."};
        // Record i gets ID 10 + i and index i, so an ID can never be mistaken for an index in the
        // tests. The records lie an hour apart, from 08:00 to 11:00 UTC. The severity scale is not
        // that of the log: 0 is normal, 1 warning and 2 critical, so the second record is a
        // warning and the third critical. The call returns the index of the new record.
        for (uint16_t i = 0; i < 4; ++i)
            ASSERT_EQ(ztsim_sel_add(static_cast<uint16_t>(10 + i), 0x02,
                                    static_cast<uint32_t>(1793606400 + 3600 * i), 0x0020, 0x04,
                                    0x05, i, 0x6F, kData, 3, static_cast<uint32_t>(11 + i),
                                    i == 2   ? 2
                                    : i == 1 ? 1
                                             : 0,
                                    kSel[i], ""),
                      i);
    }
    // Clears what the set-up left in this process, so that suites run later do not inherit the
    // store through the environment.
    static void TearDownTestSuite()
    {
        unsetenv("ZTJRL_STORE");
        ztsim_reset();
        delete dir_;
        dir_ = nullptr;
    }
    // The store goes in front because it is an option of jrlctl itself, ahead of the subcommand:
    // {"list", "-r"} becomes --store PATH list -r. The call returns when the process has ended.
    static Output run(std::vector<std::string> args)
    {
        args.insert(args.begin(), {"--store", store_});
        return runTool(args, dir_->path());
    }
    static TempDir *dir_;
    static std::string store_;
    static int64_t now_;
    // times_[k] belongs to the event with sequence number k + 1, so times_[2] is the time of event
    // 3.
    static std::vector<int64_t> times_;
};

TempDir *FeaturesTest::dir_ = nullptr;
std::string FeaturesTest::store_;
int64_t FeaturesTest::now_ = 0;
std::vector<int64_t> FeaturesTest::times_;

// The args are those of list alone, since expectSeqs puts the output format and the subcommand in
// front. The seqs are in the order printed, newest first unless an option turns it round.
struct SeqCase {
    const char *name;
    std::vector<std::string> args;
    std::vector<int> seqs;
};

// Takes the runner as a parameter because a free function has no access to the fixture's protected
// run. Its checks are non-fatal, so one failing case does not hide those after it, and the trace
// gives the name of the case.
void expectSeqs(const std::vector<SeqCase> &cases,
                const std::function<Output(std::vector<std::string>)> &run)
{
    for (const SeqCase &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args{"-o", "json", "list"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Output o = run(args);
        EXPECT_EQ(o.exitCode, 0) << o.err;
        EXPECT_EQ(seqsOf(o), c.seqs);
    }
}

// A lower number is more severe, so -p 2 takes severities 2 and 1, which are events 3, 2 and 1.
// The range 2..3 leaves out the critical event 1 and gives 5, 4, 3, 2. The order of the two ends
// of a range makes no difference.
TEST_F(FeaturesTest, SeveritiesAndCategoriesByNameNumberAndRange)
{
    // -p as journalctl's: that severity and the more severe ones, a range exactly; --severity
    // the exact set.
    expectSeqs({{"critical", {"-p", "critical"}, {1}},
                {"warning and worse", {"-p", "Warning"}, {3, 2, 1}},
                {"warning by number", {"-p", "2"}, {3, 2, 1}},
                {"info and worse", {"-p", "info"}, {5, 4, 3, 2, 1}},
                {"range as journalctl writes one", {"-p", "warning..critical"}, {3, 2, 1}},
                {"range backwards, short names", {"-p", "crit..warn"}, {3, 2, 1}},
                {"numeric range", {"-p", "2..3"}, {5, 4, 3, 2}},
                {"unspecified only when named", {"-p", "unspecified"}, {}},
                {"exactly warning", {"--severity", "warning"}, {3, 2}},
                {"exact numbers", {"--severity", "1", "--severity", "3"}, {5, 4, 1}},
                {"category by name", {"--category", "health"}, {3, 1}},
                {"category short name", {"--category", "config"}, {5}},
                {"both", {"--category", "health", "-p", "warning"}, {3, 1}}},
               run);
    // Here err is the first line alone; the hint about --help that follows each of these usage
    // errors is added when comparing.
    struct Bad {
        std::vector<std::string> args;
        std::string err;
    };
    // All of these must be refused with exit code 2 before anything is done. For the submit case
    // that matters to the other tests too: an accepted submission would add a sixth event to the
    // shared log.
    const Bad kBad[] = {
        {{"list", "-p", "severe"},
         "jrlctl: --priority: unknown name 'severe' (names: unspecified, critical, warning, "
         "informational; or 0..3)\n"},
        {{"list", "-p", "1..9"}, "jrlctl: --priority: value 9 is outside 0..3\n"},
        {{"list", "-p", "critical", "--severity", "warning"},
         "jrlctl: --priority excludes --severity\n"},
        {{"list", "-p", "critical", "-p", "warning"},
         "jrlctl: --priority: At Most 1 required but received 2\n"},
        {{"submit", "--severity", "warning..critical", "ZTX0009"},
         "jrlctl: --severity: a single value is wanted here, not a range: warning..critical\n"},
    };
    for (const Bad &b : kBad) {
        SCOPED_TRACE(b.args[1]);
        Output o = run(b.args);
        EXPECT_EQ(o.exitCode, 2);
        EXPECT_EQ(o.err, b.err + "Run with --help for more information.\n");
    }
}

TEST_F(FeaturesTest, NamesInTheOutput)
{
    // The listing runs from the start number down to older events, so --start 2 with -n 1 picks
    // event 2 and nothing else.
    Output o = run({"-o", "json", "list", "-n", "1", "--start", "2"});
    ASSERT_EQ(o.exitCode, 0) << o.err;
    const nlohmann::json e = nlohmann::json::parse(o.out);
    EXPECT_EQ(e["severity"], 2);
    EXPECT_EQ(e["severity_name"], "warning");
    EXPECT_EQ(e["category_name"], "storage");
    EXPECT_EQ(e["time_iso"], isoUtc(times_[1]));
    // The columns come in the order asked for, not in the usual one. The table shortens severity
    // to "info", while the JSON field severity_name has the full word.
    expectOutput(run({"--output-fields", "seq,category,severity,msgid", "list"}),
                 "SEQ  CATEGORY  SEVERITY  MSGID\n"
                 "  5  config    info      ZTX0004\n"
                 "  4  audit     info      ZTX0003\n"
                 "  3  health    warning   ZTC0101\n"
                 "  2  storage   warning   ZTX0002\n"
                 "  1  health    critical  ZTX0001\n");
}

TEST_F(FeaturesTest, TimesAsPeopleTypeThem)
{
    // Each event lies at least a minute from every bound, so the seconds between this
    // process's clock and jrlctl's do not matter.
    std::vector<int> today, yesterday;
    // Counts down so that both lists come out newest first, as list prints them. They are worked
    // out from the clock because the answer depends on the hour: at 00:30 the events 50 and 90
    // minutes old belong to yesterday, at noon to today.
    for (int i = 5; i >= 1; --i) {
        const int64_t t = times_[static_cast<size_t>(i - 1)];
        if (t >= localMidnight(now_, 0))
            today.push_back(i);
        if (t >= localMidnight(now_, -1) && t <= localMidnight(now_, 0))
            yesterday.push_back(i);
    }
    // The ages are chosen to fall on either side of the bounds. Event 1 is a minute older than
    // three days, so "3 days ago" leaves it out and "4 days ago" takes it in; "-90s" as upper
    // bound drops event 5, which is 60 seconds old. A bound equal to an event's time includes that
    // event, as the @seconds case shows. The case without an offset expects the local zone to be
    // UTC.
    expectSeqs({{"-1h", {"--since", "-1h"}, {5, 4, 3}},
                {"-90s and -70min", {"--since", "-70min", "--until", "-90s"}, {4, 3}},
                {"1 hour ago", {"--since", "1 hour ago"}, {5, 4, 3}},
                {"2 hours ago", {"--since", "2 hours ago"}, {5, 4, 3, 2}},
                {"3 days ago", {"--since", "3 days ago"}, {5, 4, 3, 2}},
                {"4 days ago", {"--since", "4 days ago"}, {5, 4, 3, 2, 1}},
                {"until -30min", {"--until", "-30min"}, {3, 2, 1}},
                {"until now", {"--until", "now"}, {5, 4, 3, 2, 1}},
                {"today", {"--since", "today"}, today},
                {"yesterday", {"--since", "yesterday", "--until", "today"}, yesterday},
                {"@seconds", {"--since", "@" + std::to_string(times_[2])}, {5, 4, 3}},
                {"ISO 8601 with Z", {"--since", isoUtc(times_[2], "Z")}, {5, 4, 3}},
                {"ISO 8601 with an offset",
                 {"--since", isoUtc(times_[2] - 1, "+02:00", 7200), "--until",
                  isoUtc(times_[3] + 1, "-0130", -5400)},
                 {4, 3}},
                {"ISO 8601 without offset is local", {"--since", isoUtc(times_[3], "")}, {5, 4}}},
               run);
}

// The library takes an hour off the bounds of filtered listings in summer time; relative
// bounds are made up for like absolute ones.
TEST_F(FeaturesTest, RelativeTimesKeepTheirMeaningInSummerTime)
{
    // A made-up zone an hour east of UTC whose summer time runs from the first day of the year to
    // the end of day 365, so the test meets summer time in practically any season. jrlctl gets the
    // zone through the environment.
    setenv("TZ", "XST-1XDT,J1/0,J365/25", 1);
    tzset();
    time_t t = time(nullptr);
    struct tm tm {
    };
    // Asks the C library whether it really puts this moment in summer time; if not, the listings
    // below would say nothing about the case meant here.
    const bool summer = localtime_r(&t, &tm) && tm.tm_isdst > 0;
    Output o = run({"-o", "json", "list", "--since", "-1h"});
    // The same window written with an upper bound and a --skip of 0, which must neither shift the
    // bounds nor drop an event.
    Output skip = run({"-o", "json", "list", "--skip", "0", "--since", "-1h", "--until", "now"});
    // Put back before the skip and the checks, as GTEST_SKIP leaves the function and the odd zone
    // would otherwise stay for the tests that follow.
    setenv("TZ", "UTC0", 1);
    tzset();
    if (!summer)
        GTEST_SKIP() << "the test zone is on standard time in this hour of the year";
    EXPECT_EQ(seqsOf(o), (std::vector<int>{5, 4, 3}));
    EXPECT_EQ(seqsOf(skip), (std::vector<int>{5, 4, 3}));
}

TEST_F(FeaturesTest, TextAsTyped)
{
    // Event 3 was submitted with an argument and no text, so its line also shows the registry's
    // text with the argument 3 filled in.
    Output o = run({"--output-fields", "seq,message", "list", "-p", "critical..warning"});
    expectOutput(o, "SEQ  MESSAGE\n"
                    "  3  Cooling fan 3 turns below its warning speed.\n"
                    "  2  Quota <90%> for 'ops'\n"
                    "  1  Temp > 90 & rising\n");
    Output json = run({"-o", "json", "list", "--start", "1"});
    const nlohmann::json e = nlohmann::json::parse(json.out);
    EXPECT_EQ(e["message"], "Temp > 90 & rising");
    EXPECT_EQ(e["attributes"]["Message"], "Temp > 90 & rising");
    // The newline at the front of each wanted string ties the match to the start of a line, so the
    // same words in the middle of another field do not count.
    Output show = run({"show", "2"});
    EXPECT_NE(show.out.find("\nMessage: Quota <90%> for 'ops'\n"), std::string::npos) << show.out;
    EXPECT_NE(show.out.find("\nSeverity:    2 (warning)\n"), std::string::npos) << show.out;
    // Patterns match the text as submitted, though the store keeps it escaped.
    expectSeqs({{"ampersand", {"-g", "90 & r"}, {1}},
                {"angle brackets", {"-g", "<90%>"}, {2}},
                {"quotes", {"-g", "'ops'"}, {2}},
                {"greater-than, any case", {"-g", "temp >"}, {1}},
                {"entity as typed is no match", {"-g", "&amp;"}, {}}},
               run);
}

TEST_F(FeaturesTest, UserAndAddressFiltersKeepTotalsRight)
{
    // The count and the start apply to the events that pass the filter. With -n 1 the address
    // filter gives 5, the newest match, and --start 3 for alice leaves out her event 4 and gives
    // 1.
    expectSeqs({{"user", {"--user", "alice"}, {4, 1}},
                {"address", {"--address", "192.0.2.7"}, {5, 1}},
                {"both", {"--user", "alice", "--address", "192.0.2.7"}, {1}},
                {"with a library filter", {"--user", "alice", "--severity", "info"}, {4}},
                {"count", {"--address", "192.0.2.7", "-n", "1"}, {5}},
                {"start", {"--user", "alice", "--start", "3"}, {1}},
                {"nobody", {"--user", "mallory"}, {}}},
               run);
    // alice has events 4 and 1. Skipping one drops the newer, and the closing line still counts
    // both as matching.
    expectOutput(
        run({"--output-fields", "seq,user,address", "list", "--user", "alice", "--skip", "1"}),
        "SEQ  USER   ADDRESS\n"
        "  1  alice  192.0.2.7\n"
        "2 matching events, 1 skipped, 1 shown\n");
    // Skipping past the last match is no error: the totals are still right and the exit code is 0.
    expectOutput(run({"list", "--address", "192.0.2.7", "--skip", "5"}),
                 "-- No entries --\n2 matching events, 5 skipped, 0 shown\n");
}

TEST_F(FeaturesTest, RegistryFillsTextAndExplains)
{
    expectOutput(run({"-o", "cat", "list", "--prefix", "ZTC"}),
                 "Cooling fan 3 turns below its warning speed.\n");
    // Event 2 has a message ID that the registry does not know, so -x adds no lines below it and
    // prints it as usual.
    expectOutput(run({"--output-fields", "seq,msgid", "list", "-x", "--severity", "warning"}),
                 "SEQ  MSGID\n"
                 "  3  ZTC0101\n"
                 "    Explanation: The fan's measured speed fell under the warning limit of its "
                 "speed sensor.\n"
                 "    Action: Check the fan for dust or a blocked air path; replace it if it "
                 "stays slow.\n"
                 "  2  ZTX0002\n");
    Output j = run({"-o", "json", "list", "-x", "--prefix", "ZTC"});
    const nlohmann::json e = nlohmann::json::parse(j.out);
    EXPECT_EQ(e["message"], "Cooling fan 3 turns below its warning speed.");
    EXPECT_NE(e["recommended_action"].get<std::string>().find("replace it"), std::string::npos);
}

// Everything one syslog client sends over TCP until it closes, from a listener on a free port
// of the loopback address.
class TcpCollector
{
  public:
    // Binds to port 0 so that the kernel picks a free one, and reads it back with getsockname. If
    // a step fails, port_ stays 0 and no thread is started, which the user of the class has to
    // check. Once listen has succeeded a client can connect even before the thread reaches accept.
    TcpCollector()
    {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (bind(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || listen(fd_, 1) != 0 ||
            getsockname(fd_, reinterpret_cast<sockaddr *>(&a), &len) != 0)
            return;
        port_ = ntohs(a.sin_port);
        reader_ = std::thread([this] {
            // Serves a single connection. The loop below ends when read gives 0, the client having
            // closed, or an error; a failed accept skips it.
            const int c = accept(fd_, nullptr, nullptr);
            char buf[4096];
            for (ssize_t n; c >= 0 && (n = read(c, buf, sizeof buf)) > 0;)
                got_.append(buf, static_cast<size_t>(n));
            if (c >= 0)
                close(c);
        });
    }
    ~TcpCollector()
    {
        // Wakes a reader still blocked in accept when no client ever came; without this the join
        // would wait for ever. The descriptor is closed after the join, so the thread never works
        // on a number that has been closed or given out again.
        shutdown(fd_, SHUT_RDWR);
        if (reader_.joinable())
            reader_.join();
        close(fd_);
    }
    int port() const { return port_; }
    // What arrived; waits for the client to close.
    const std::string &received()
    {
        // The join is what makes got_ complete and fit to read from this thread. It blocks until a
        // client has connected and closed, so call it once the sender is known to have run. A
        // second call finds nothing to join and returns the same text.
        if (reader_.joinable())
            reader_.join();
        return got_;
    }

  private:
    int fd_ = -1, port_ = 0;
    std::thread reader_;
    // Belongs to the reader thread until that is joined; there is no lock.
    std::string got_;
};

// The event with arguments only (3, ZTC0101) and the unknown one with an empty text read the
// same in every output: the registry's text, else the message ID.
TEST_F(FeaturesTest, OneTextInEveryOutput)
{
    const std::string kText = "Cooling fan 3 turns below its warning speed.";
    // The wanted text is a part of the output, with as much around it as is needed to show that it
    // stands in the right field.
    struct Case {
        const char *name;
        std::vector<std::string> args;
        std::string wanted;
    };
    // All cases are about event 3. The export writes the whole log, so the leading newline and the
    // field name pick out its MESSAGE line; the JSON case checks the start of the value without
    // its closing quote.
    const Case kCases[] = {
        {"table",
         {"--output-fields", "seq,message", "list", "--start", "3", "-n", "1"},
         "SEQ  MESSAGE\n  3  " + kText + "\n"},
        {"cat", {"-o", "cat", "list", "--start", "3", "-n", "1"}, kText + "\n"},
        {"show", {"show", "3"}, "\nText:        " + kText + "\n"},
        {"json", {"-o", "json", "list", "--start", "3", "-n", "1"}, "\"message\":\"" + kText},
        {"redfish", {"-o", "redfish", "show", "3"}, "\"Message\": \"" + kText + "\""},
        {"journal export", {"export", "--format", "journal", "-"}, "\nMESSAGE=" + kText + "\n"},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        Output o = run(c.args);
        ASSERT_EQ(o.exitCode, 0) << o.err;
        EXPECT_NE(o.out.find(c.wanted), std::string::npos) << o.out;
    }
    TcpCollector collector;
    ASSERT_NE(collector.port(), 0);
    Output o = run({"forward", "--once", "--state", dir_->file("forward.state"), "--to",
                    "syslog+tcp://127.0.0.1:" + std::to_string(collector.port())});
    // Must be fatal: if forward had failed without connecting, received() below would wait for a
    // client that never comes.
    ASSERT_EQ(o.exitCode, 0) << o.err;
    const std::string &sent = collector.received();
    // Octet-counting framing: "LENGTH <PRI>1 ... MSGID [SD] MSG".
    const size_t at = sent.find(" ZTC0101 [jrl@");
    ASSERT_NE(at, std::string::npos) << sent;
    // Walks back from the message ID to the "<" that opens its frame. Before that stand a space at
    // frame - 1 and the length, whose last digit is at frame - 2.
    const size_t frame = sent.rfind('<', at);
    // Finds the first digit of the length. For the very first frame there is nothing before the
    // digits, so the search gives npos, and npos + 1 wraps round to 0, the right place. With "120
    // <", frame is 4, digits is 0 and the number is 3 characters long.
    const size_t digits = sent.find_last_not_of("0123456789", frame - 2) + 1;
    const std::string message =
        sent.substr(frame, std::stoul(sent.substr(digits, frame - 1 - digits)));
    // The structured data ends with "] " and the rest of the frame is the text. As the frame was
    // cut by its declared length, equality also proves that the length is right.
    EXPECT_EQ(message.substr(message.find("] ") + 2), kText) << message;
}

TEST_F(FeaturesTest, OutputFormats)
{
    expectOutput(run({"-o", "short-iso", "list", "-n", "2"}),
                 isoUtc(times_[4]) + " 5 info ZTX0004: Setting changed\n" + isoUtc(times_[3]) +
                     " 4 info ZTX0003: Session opened\n");
    expectOutput(run({"-o", "cat", "list", "--user", "alice"}),
                 "Session opened\nTemp > 90 & rising\n");
    expectOutput(run({"-o", "cat", "list", "-r", "--user", "alice"}),
                 "Temp > 90 & rising\nSession opened\n");
    // The count is applied before the order is turned: -n 2 picks the newest two, events 5 and 4,
    // and -r then prints 4 before 5. Turning first would give events 1 and 2.
    expectOutput(run({"-o", "cat", "list", "-r", "-n", "2"}), "Session opened\nSetting changed\n");

    // Pretty output is checked as raw text for its indentation and line breaks, then parsed to
    // show that it is still one valid document.
    Output pretty = run({"-o", "json-pretty", "list", "-n", "1"});
    ASSERT_EQ(pretty.exitCode, 0);
    EXPECT_NE(pretty.out.find("\n    \"seq\": 5,\n"), std::string::npos) << pretty.out;
    EXPECT_EQ(nlohmann::json::parse(pretty.out)["message"], "Setting changed");

    // RFC 7464: each text starts with RS and ends with LF.
    Output seq = run({"-o", "json-seq", "list", "-n", "2"});
    const auto records = jrltest::lines(seq.out);
    ASSERT_EQ(records.size(), 2u);
    for (const std::string &r : records) {
        // Fatal, because the parse below drops the first character on the understanding that it is
        // the record separator.
        ASSERT_EQ(r.substr(0, 1), "\x1e");
        EXPECT_NO_THROW(nlohmann::json::parse(r.substr(1)));
    }

    // Compared as text, since a parsed object would not tell the order of the keys. They follow
    // the order asked for, and an attribute name such as Username may stand beside the built-in
    // fields.
    expectOutput(
        run({"-o", "json", "--output-fields", "seq,severity_name,Username", "list", "-n", "1"}),
        "{\"seq\":5,\"severity_name\":\"informational\",\"Username\":\"carol\"}\n");
    // An unknown field stops the run instead of being left out. This message comes without the
    // hint about --help.
    Output bad = run({"--output-fields", "seq,colour", "list"});
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_EQ(bad.err, "jrlctl: --output-fields: unknown field colour\n");
}

TEST_F(FeaturesTest, RedfishLogEntries)
{
    Output o = run({"-o", "redfish", "list"});
    ASSERT_EQ(o.exitCode, 0) << o.err;
    const nlohmann::json c = nlohmann::json::parse(o.out);
    EXPECT_EQ(c["@odata.type"], "#LogEntryCollection.LogEntryCollection");
    ASSERT_EQ(c["Members@odata.count"], 5);
    // Fatal because the loop indexes five members, and reading past the end of a constant JSON
    // array is undefined.
    ASSERT_EQ(c["Members"].size(), 5u);
    const std::regex kIso(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d)");
    // Newest first like the members, so index 0 is event 5 and index i is event 5 - i.
    // Informational events become "OK".
    const char *kSeverities[] = {"OK", "OK", "Warning", "Warning", "Critical"};
    for (size_t i = 0; i < 5; ++i) {
        const nlohmann::json &m = c["Members"][i];
        SCOPED_TRACE(m.dump());
        for (const char *p : {"@odata.id", "@odata.type", "Id", "Name", "EntryType", "Created",
                              "Severity", "Message", "MessageId", "MessageArgs"})
            EXPECT_TRUE(m.contains(p)) << p;
        EXPECT_EQ(m["Id"], std::to_string(5 - i));
        EXPECT_EQ(m["@odata.id"],
                  c["@odata.id"].get<std::string>() + "/" + m["Id"].get<std::string>());
        EXPECT_EQ(m["EntryType"], "Event");
        EXPECT_TRUE(std::regex_match(m["Created"].get<std::string>(), kIso));
        EXPECT_EQ(m["Severity"], kSeverities[i]);
    }
    // The same LogEntry as jrlctl serve gives: the message ID in registry form, the bare one
    // with the event's own fields under Oem.
    const nlohmann::json &fan = c["Members"][2];
    EXPECT_EQ(fan["@odata.type"], "#LogEntry.v1_9_0.LogEntry");
    EXPECT_EQ(fan["MessageId"], "JrlEvents.1.0.ZTC0101");
    EXPECT_EQ(fan["Oem"]["Jrlctl"]["MessageId"], "ZTC0101");
    EXPECT_EQ(fan["Oem"]["Jrlctl"]["SequenceNumber"], 3);
    EXPECT_EQ(fan["Oem"]["Jrlctl"]["EventSeverity"], 2);
    EXPECT_EQ(c["Members"][2]["MessageArgs"], nlohmann::json({"3"}));
    EXPECT_EQ(c["Members"][2]["Message"], "Cooling fan 3 turns below its warning speed.");
    EXPECT_EQ(c["Members"][4]["Message"], "Temp > 90 & rising");
    EXPECT_EQ(c["Members"][4]["Created"], isoUtc(times_[0]));

    // A single entry must equal the member of the collection in every property, so the two
    // commands cannot drift apart.
    Output one = run({"-o", "redfish", "show", "3"});
    ASSERT_EQ(one.exitCode, 0) << one.err;
    EXPECT_EQ(nlohmann::json::parse(one.out), c["Members"][2]);
    // No match still gives a valid collection with a count of 0.
    Output none = run({"-o", "redfish", "list", "--user", "mallory"});
    EXPECT_EQ(nlohmann::json::parse(none.out)["Members@odata.count"], 0);
}

TEST_F(FeaturesTest, SelAsIpmitoolUsersReadIt)
{
    const std::string head = "   ID  TIME                     SEVERITY  MESSAGE\n";
    const std::string rows[] = {
        "   10  2026-11-02 08:00:00 UTC  normal    Chassis intrusion detected.\n",
        "   11  2026-11-02 09:00:00 UTC  warning   Fan 2 below its lower limit.\n",
        "   12  2026-11-02 10:00:00 UTC  critical  Power supply 1 lost input.\n",
        "   13  2026-11-02 11:00:00 UTC  normal    Power supply 1 input restored.\n"};
    expectOutput(run({"sel", "list"}), head + rows[0] + rows[1] + rows[2] + rows[3]);
    expectOutput(run({"sel", "list", "--last", "2"}), head + rows[2] + rows[3]);
    expectOutput(run({"sel", "list", "--last", "9"}), head + rows[0] + rows[1] + rows[2] + rows[3]);
    // A single number is the first index and the listing runs on to the end, so 1 leaves out just
    // the record with ID 10.
    expectOutput(run({"sel", "list", "1"}), head + rows[1] + rows[2] + rows[3]);
    // A range that begins inside the SEL but ends past it is cut to what exists: the records are
    // shown with exit code 0 and a note goes to stderr. One that begins past the end, as below,
    // shows nothing and exits with 1.
    Output clamped = run({"sel", "list", "2", "9"});
    EXPECT_EQ(clamped.exitCode, 0);
    EXPECT_EQ(clamped.err, "jrlctl: the SEL holds 4 records (0..3); showing 2..3\n");
    EXPECT_EQ(clamped.out, head + rows[2] + rows[3]);
    Output past = run({"sel", "list", "7", "9"});
    EXPECT_EQ(past.exitCode, 1);
    EXPECT_EQ(past.err, "jrlctl: no SEL records 7..9: the SEL holds 4 records (0..3)\n");
    EXPECT_EQ(past.out, "");
    expectOutput(run({"sel", "elist", "--last", "2"}), head + rows[2] + rows[3]);
    expectOutput(run({"sel", "info"}),
                 "SEL Information\n"
                 "Version          : 1.5 (the records' format)\n"
                 "Entries          : 4\n"
                 "Free Space       : not reported by this controller\n"
                 "Percent Used     : not reported by this controller\n"
                 "Last Add Time    : 2026-11-02 11:00:00 UTC (record ID 13)\n"
                 "Last Del Time    : none in the SEL\n"
                 "Overflow         : false\n"
                 "First Entry      : 2026-11-02 08:00:00 UTC (record ID 10)\n"
                 "Last Entry       : 2026-11-02 11:00:00 UTC (record ID 13)\n");
    // sel show and sel get take a record ID, as in ipmitool; an index only with --index.
    Output byId = run({"sel", "show", "12"});
    // This output is then the yardstick: get, --id and --index must print the same record byte for
    // byte, with index 2 standing for ID 12.
    EXPECT_NE(byId.out.find("Record ID:    12"), std::string::npos) << byId.out;
    expectOutput(run({"sel", "get", "12"}), byId.out);
    expectOutput(run({"sel", "show", "--id", "12"}), byId.out);
    expectOutput(run({"sel", "show", "--index", "2"}), byId.out);
    // A bare 2 is a valid index but no record's ID, as these run from 10 to 13. It must fail
    // rather than fall back to the index.
    for (const auto &args : {std::vector<std::string>{"sel", "show", "2"},
                             std::vector<std::string>{"sel", "get", "99"}}) {
        Output missing = run(args);
        EXPECT_EQ(missing.exitCode, 1);
        EXPECT_EQ(missing.err,
                  "jrlctl: no SEL record with ID " + args[2] + " (4 records in the SEL)\n");
    }
    // Naming no record, or one both by ID and by index, is a usage error with exit code 2, unlike
    // the 1 for a record that is not there.
    for (const auto &args : {std::vector<std::string>{"sel", "show"},
                             std::vector<std::string>{"sel", "show", "12", "--index", "2"}}) {
        Output bad = run(args);
        EXPECT_EQ(bad.exitCode, 2) << bad.err;
    }
    // The controller's SEL clock is out of reach: said plainly, for both directions.
    for (const char *dir : {"get", "set"}) {
        SCOPED_TRACE(dir);
        std::vector<std::string> args{"sel", "time", dir};
        // With a time given, set is a complete command, so its failure comes from the controller's
        // lack of support and not from a missing argument.
        if (std::string(dir) == "set")
            args.push_back("2026-11-02 08:00:00");
        Output t = run(args);
        EXPECT_EQ(t.exitCode, 1);
        EXPECT_EQ(t.out, "");
        EXPECT_NE(t.err.find(std::string("sel time ") + dir + ": not supported by this controller"),
                  std::string::npos)
            << t.err;
    }
}

// sel info reads the SEL's own events (sensor type 10h): the newest "log cleared" record gives
// the last erase time, a "log full" record after it means overflow, one before it does not.
TEST(SelInfo, LastEraseAndOverflowFromTheSelsOwnEvents)
{
    TempDir dir;
    const std::string store = dir.file("sel.db");
    // This does not disturb the shared log of FeaturesTest, though tests of that suite follow
    // below: googletest runs all tests of a suite together, not in the order of the source.
    setenv("ZTJRL_STORE", store.c_str(), 1);
    struct Rec {
        uint8_t sensorType, offset;
    };
    // kCleared and kFull differ in the offset alone. kFan has another sensor type and stands for
    // ordinary records that must not affect either result.
    constexpr Rec kCleared{0x10, 0x02}, kFull{0x10, 0x04}, kFan{0x04, 0x01};
    struct Case {
        const char *name;
        std::vector<Rec> records;
        nlohmann::json lastErase; // record index, or null
        bool overflow;
    };
    // In "full, then cleared again" the newest clearing is record 2, after the full one at 1, so
    // the overflow is over. In "cleared, then full" the full record comes later and the overflow
    // stands.
    const Case kCases[] = {
        {"empty", {}, nullptr, false},
        {"cleared, then events", {kCleared, kFan, kFan}, 0, false},
        {"cleared, then full", {kCleared, kFan, kFull}, 0, true},
        {"full, then cleared again", {kCleared, kFull, kCleared, kFan}, 2, false},
        {"full, never cleared", {kFan, kFull}, nullptr, true},
    };
    // Record i is stamped t0 + 60 * i, so a record index translates directly to a time: an erase
    // at index 2 is expected at t0 + 120.
    const uint32_t t0 = 1793606400;
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty SEL; records left from the case before would shift the
        // indexes.
        ztsim_reset();
        for (size_t i = 0; i < c.records.size(); ++i) {
            // The service's first data element carries the offset.
            const uint8_t data[3] = {c.records[i].offset, 0xFF, 0xFF};
            ASSERT_EQ(ztsim_sel_add(static_cast<uint16_t>(40 + i), 0x02,
                                    t0 + 60 * static_cast<uint32_t>(i), 0x0020, 0x04,
                                    c.records[i].sensorType, 0x72, 0x6F, data, 3,
                                    static_cast<uint32_t>(41 + i), 0, "event", ""),
                      static_cast<long>(i));
        }
        Output o = runTool({"--store", store, "-o", "json", "sel", "info"}, dir.path());
        ASSERT_EQ(o.exitCode, 0) << o.err;
        const auto j = nlohmann::json::parse(o.out);
        EXPECT_EQ(j["entries"], c.records.size());
        EXPECT_EQ(j["overflow"], c.overflow);
        EXPECT_TRUE(j["free_bytes"].is_null());
        if (c.lastErase.is_null())
            EXPECT_TRUE(j["last_erase_time"].is_null()) << o.out;
        else
            EXPECT_EQ(j["last_erase_time"], t0 + 60 * c.lastErase.get<uint32_t>()) << o.out;
        // With no records there is nothing to take a time or a format version from, so both are
        // null rather than 0 or a default.
        if (c.records.empty()) {
            EXPECT_TRUE(j["last_add_time"].is_null());
            EXPECT_TRUE(j["version"].is_null());
        } else {
            EXPECT_EQ(j["last_add_time"], t0 + 60 * (c.records.size() - 1));
            EXPECT_EQ(j["version"], "1.5");
        }
    }
    ztsim_reset();
    unsetenv("ZTJRL_STORE");
}

TEST_F(FeaturesTest, VersionAndCompletion)
{
    expectOutput(run({"--version"}), std::string("jrlctl ") + JRLCTL_VERSION + "\n");
    // cword counts from 0 with jrlctl itself as word 0, as bash does, and names the word being
    // completed: in "jrlctl --store x.db se" it is 3. The expected candidates are joined by
    // spaces.
    struct Case {
        const char *words;
        int cword;
        const char *expected;
    };
    const Case kCases[] = {
        {"jrlctl li", 1, "list"},
        {"jrlctl --store x.db se", 3, "sel serve"},
        {"jrlctl sel l", 2, "list"},
        {"jrlctl sel list --l", 3, "--last"},
        {"jrlctl list -p w", 3, "warning warning..critical"},
        {"jrlctl -o re", 2, "redfish"},
        {"jrlctl list --fo", 2, "--follow"},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.words);
        // Plays the part of bash at a Tab press: sets the words and the cursor's word, calls the
        // completion function and prints what it left in COMPREPLY. The script is wrapped in
        // single quotes below, so the words must not contain one.
        const std::string script = std::string("source ") + JRLCTL_COMPLETION + "; COMP_WORDS=(" +
                                   c.words + "); COMP_CWORD=" + std::to_string(c.cword) +
                                   "; _jrlctl; echo \"${COMPREPLY[*]}\"";
        const std::string out = dir_->file("completion.out");
        // Errors go to the same file as the candidates, so a message from the completion script
        // makes the comparison fail instead of passing unseen.
        const std::string cmd = "bash -c '" + script + "' > " + out + " 2>&1";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        EXPECT_EQ(jrltest::readFile(out), std::string(c.expected) + "\n");
    }
}

// Under a pseudo-terminal: colour by severity, columns fitted to the width, the pager.
TEST_F(FeaturesTest, OnATerminal)
{
    if (!jrltest::ptyAvailable())
        GTEST_SKIP() << "no pseudo-terminal can be opened here (no /dev/pts)";
    // An empty JRLCTL_PAGER switches the pager off, so these runs show what jrlctl itself writes
    // to the terminal.
    const std::vector<std::pair<std::string, std::string>> noPager = {{"JRLCTL_PAGER", ""},
                                                                      {"TERM", "xterm"}};
    Output o = jrltest::runInPty({"--store", store_, "list"}, 80, noPager);
    ASSERT_EQ(o.exitCode, 0) << o.out;
    const auto lines = jrltest::lines(o.out);
    ASSERT_EQ(lines.size(), 6u) << o.out;
    EXPECT_EQ(lines[0], "TIME                     SEQ  SEVERITY  MSGID     MESSAGE");
    // Critical red, warning yellow, the rest plain; the message cut to the 80 columns.
    const std::string kCut = "Cooling fan 3 turns below i...\033[0m";
    EXPECT_EQ(lines[3].substr(0, 7), "\033[1;33m");
    ASSERT_GE(lines[3].size(), kCut.size());
    EXPECT_EQ(lines[3].substr(lines[3].size() - kCut.size()), kCut);
    EXPECT_EQ(lines[3].size(), 80u + 7 + 4); // the whole width, plus the escape codes
    EXPECT_EQ(lines[5].substr(0, 7), "\033[1;31m");
    EXPECT_EQ(lines[5].substr(lines[5].size() - 4), "\033[0m");
    EXPECT_EQ(lines[1].find('\033'), std::string::npos);
    for (const std::string &l : lines) {
        // Escape codes occupy no columns, so they are removed before the width is measured.
        const std::string plain = std::regex_replace(l, std::regex("\033\\[[0-9;]*m"), "");
        EXPECT_LE(plain.size(), 80u) << plain;
    }
    // Wide terminals get agent and category too.
    Output wide = jrltest::runInPty({"--store", store_, "list", "-n", "1"}, 160, noPager);
    EXPECT_EQ(jrltest::lines(wide.out)[0],
              "TIME                     SEQ  AGENT  CATEGORY  SEVERITY  MSGID     MESSAGE");

    struct Case {
        const char *name;
        std::vector<std::string> args;
        std::vector<std::pair<std::string, std::string>> env;
        bool colour, paged;
    };
    // The sed command marks what went through a pager. PAGER serves when JRLCTL_PAGER is not set,
    // and --no-pager overrules the variable without switching colour off. A dumb or empty TERM
    // stops both pager and colour, while show is paged but has no colours.
    const std::vector<Case> kCases = {
        {"NO_COLOR", {"list"}, {{"JRLCTL_PAGER", ""}, {"NO_COLOR", "1"}}, false, false},
        {"--color=never", {"--color", "never", "list"}, noPager, false, false},
        {"JRLCTL_PAGER", {"list"}, {{"JRLCTL_PAGER", "sed -e s/^/paged:/"}}, true, true},
        {"PAGER", {"list"}, {{"PAGER", "sed -e s/^/paged:/"}}, true, true},
        {"--no-pager",
         {"--no-pager", "list"},
         {{"JRLCTL_PAGER", "sed -e s/^/paged:/"}},
         true,
         false},
        {"show is paged", {"show", "1"}, {{"JRLCTL_PAGER", "sed -e s/^/paged:/"}}, false, true},
        {"TERM=dumb: no pager",
         {"list"},
         {{"JRLCTL_PAGER", "sed -e s/^/paged:/"}, {"TERM", "dumb"}},
         false,
         false},
        {"no TERM: no pager",
         {"list"},
         {{"JRLCTL_PAGER", "sed -e s/^/paged:/"}, {"TERM", ""}},
         false,
         false},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args{"--store", store_};
        args.insert(args.end(), c.args.begin(), c.args.end());
        auto env = c.env;
        // Supplies a usable terminal type to the cases that do not set one; the two cases about
        // TERM keep their own value.
        if (std::none_of(env.begin(), env.end(), [](const auto &kv) { return kv.first == "TERM"; }))
            env.emplace_back("TERM", "xterm");
        Output r = jrltest::runInPty(args, 80, env);
        EXPECT_EQ(r.exitCode, 0) << r.out;
        EXPECT_EQ(r.out.find('\033') != std::string::npos, c.colour) << r.out;
        // Searching backwards from position 0 can match at the very start alone, so this asks
        // whether the output begins with the mark.
        EXPECT_EQ(r.out.rfind("paged:", 0) == 0, c.paged) << r.out;
    }
}

// Lines reach a pager whole, and less (LESS=FRSXMK) scrolls them sideways; they are fitted to
// the terminal only without a pager, unless --full or --no-full says otherwise.
TEST(Pager, WholeLinesScrolledSideways)
{
    if (!jrltest::ptyAvailable())
        GTEST_SKIP() << "no pseudo-terminal can be opened here (no /dev/pts)";
    TempDir dir;
    const std::string store = dir.file("pager.db");
    const std::string tail = "and that is where the long message ends";
    // 204 characters in all, with the tail starting 165 characters in, so on an 80-column terminal
    // the end cannot be seen without scrolling.
    const std::string longText =
        "Board sensor inlet-4 reports a reading that " + std::string(120, '=') + " " + tail;
    // The long event is submitted last so that it heads the listing and lies on the pager's first
    // screen. The thirty short ones add length, because less with F leaves by itself when
    // everything fits on one screen.
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"submit", "-q", "--repeat", "30", "ZTX0010", "short one"},
          std::vector<std::string>{"submit", "-q", "ZTX0011", longText}})
        ASSERT_EQ(runTool(prepend({"--store", store}, args), dir.path()).exitCode, 0);
    const std::pair<std::string, std::string> term{"TERM", "xterm"};
    const std::pair<std::string, std::string> sed{"JRLCTL_PAGER", "sed -e s/^/paged:/"};
    const std::pair<std::string, std::string> none{"JRLCTL_PAGER", ""};
    // Runs from the gap before the message ID to the line break, so a match means that nothing was
    // cut from the end.
    const std::string whole = "  ZTX0011   " + longText + "\n";
    struct Case {
        const char *name;
        std::vector<std::string> args;
        std::vector<std::pair<std::string, std::string>> env;
        bool wholeLine;
    };
    // The pager setting must be the second entry of env: the checks below look at env[1] to learn
    // whether the sed mark is in front of the lines.
    const Case kCases[] = {
        {"into a pager: whole, every column", {"list"}, {term, sed}, true},
        {"--no-full: fitted in the pager too", {"--no-full", "list"}, {term, sed}, false},
        {"no pager: fitted", {"list"}, {term, none}, false},
        {"no pager, --full: whole", {"--full", "list"}, {term, none}, true},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        Output o =
            jrltest::runInPty(prepend({"--store", store, "--color", "never"}, c.args), 80, c.env);
        ASSERT_EQ(o.exitCode, 0) << o.out;
        EXPECT_EQ(o.out.find(whole) != std::string::npos, c.wholeLine) << o.out;
        if (!c.wholeLine) {
            // The mark "paged:" adds 6 characters after jrlctl has fitted the line, so the limit
            // is 86 through sed and 80 without.
            for (const std::string &l : jrltest::lines(o.out))
                EXPECT_LE(l.size(), 80u + (c.env[1] == sed ? 6 : 0)) << l;
        } else if (c.env[1] == sed) {
            // In a pager the width no longer limits the choice of columns either: agent and
            // category appear although the terminal has 80 columns.
            EXPECT_NE(o.out.find("AGENT  CATEGORY"), std::string::npos) << o.out;
        }
    }
    // less itself: the first screen chops the line; arrows to the right bring its end in.
    // less put the keypad in application mode (ESC [ ? 1 h): the arrow sends ESC O C.
    const std::vector<std::string> right(7, "\033OC");
    // One arrow moves less by half the screen's width, 40 columns here, so seven reach well past
    // the start of the tail. The screens drawn on the way stay in the captured output. The q at
    // the end is needed for less, and with it the run, to finish.
    std::vector<std::string> keys = right;
    keys.push_back("q");
    Output paged = jrltest::runInPty({"--store", store, "list"}, 80, {term}, keys);
    ASSERT_EQ(paged.exitCode, 0) << paged.out;
    EXPECT_NE(paged.out.find(tail), std::string::npos) << paged.out;
    EXPECT_EQ(paged.out.find("..."), std::string::npos) << paged.out;
    // The counterpart without arrows: the tail must be missing, which shows that the scrolling
    // above brought it in and that the line was not wrapped.
    Output unscrolled = jrltest::runInPty({"--store", store, "list"}, 80, {term}, {"q"});
    EXPECT_EQ(unscrolled.out.find(tail), std::string::npos) << unscrolled.out;
}

// list -f keeps the columns its header shows and fits each new line to the width of its moment.
TEST(Pager, FollowFitsEachLineToTheTerminalOfItsMoment)
{
    if (!jrltest::ptyAvailable())
        GTEST_SKIP() << "no pseudo-terminal can be opened here (no /dev/pts)";
    TempDir dir;
    const std::string store = dir.file("follow.db");
    // Submits from a separate process, as another user of the store would, while the follower may
    // be running.
    auto submit = [&](const std::string &text) {
        Output o = runTool({"--store", store, "submit", "-q", "ZTX0012", text}, dir.path());
        EXPECT_EQ(o.exitCode, 0) << o.err;
    };
    submit("before the window narrows");
    const std::string later = "after the window narrowed to sixty columns, this line is cut";
    // The steps act on the running follower. The window is narrowed before the event is submitted,
    // so the new line has to be fitted to 60 columns, not to the 160 of the start. The byte 03h is
    // Ctrl-C, which the terminal turns into SIGINT to end the follow.
    Output o = jrltest::runInPtySteps({"--store", store, "--color", "never", "list", "-f"}, 160,
                                      {{"TERM", "xterm"}},
                                      {[&](int master) {
                                           jrltest::resizePty(master, 60);
                                           submit(later);
                                       },
                                       [](int master) { ASSERT_EQ(write(master, "\x03", 1), 1); }});
    const auto lines = jrltest::lines(o.out);
    ASSERT_GE(lines.size(), 3u) << o.out;
    EXPECT_EQ(lines[0],
              "TIME                     SEQ  AGENT  CATEGORY  SEVERITY  MSGID     MESSAGE");
    EXPECT_NE(lines[1].find("before the window narrows"), std::string::npos) << lines[1];
    // The same columns, cut to the new width.
    EXPECT_EQ(lines[2].size(), 60u) << lines[2];
    // The time takes 23 columns; after it come the gap with the right-aligned number 2 and then
    // the agent, 65. The agent is still there although 60 columns would not be enough to choose it
    // afresh.
    EXPECT_EQ(lines[2].substr(23, 14), "    2     65  ") << lines[2];
    // The message ID starts at offset 57 in this header and the message at 67, so at 60 columns
    // the cut falls before the message and the dots stand where the ID would.
    EXPECT_EQ(lines[2].substr(57), "...") << lines[2];
}

TEST_F(FeaturesTest, NoEscapeCodesIntoAPipeUnlessAsked)
{
    Output o = run({"list", "-p", "critical..warning"});
    ASSERT_EQ(o.exitCode, 0);
    EXPECT_EQ(o.out.find('\033'), std::string::npos) << o.out;
    Output sel = run({"sel", "list"});
    EXPECT_EQ(sel.out.find('\033'), std::string::npos) << sel.out;
    // With "always" the colour goes into a pipe as well, and in cat output the codes enclose the
    // whole text.
    Output forced = run({"--color", "always", "-o", "cat", "list", "-p", "critical"});
    EXPECT_EQ(forced.out, "\033[1;31mTemp > 90 & rising\033[0m\n");
}

// Entities are decoded once, and only in the texts the store escaped: a user name is stored
// as given, so "&amp;" in it is what the user typed.
TEST(TextAsSubmitted, DecodedOnceAndOnlyWhereEscaped)
{
    TempDir dir;
    const std::string store = dir.file("text.db");
    Output sub = runTool({"--store", store, "submit", "ZTX0009", "x &amp; y < z", "--user",
                          "r&amp;d", "--fqdd", "Disk.Bay<1>", "--arg", "a&b"},
                         dir.path());
    ASSERT_EQ(sub.exitCode, 0) << sub.err;
    Output show = runTool({"--store", store, "show", "1"}, dir.path());
    // The typed "&amp;" must survive. Decoding the stored text once gives back what was typed; a
    // second decoding would make it "x & y < z".
    EXPECT_NE(show.out.find("\nMessage: x &amp; y < z\n"), std::string::npos) << show.out;
    EXPECT_NE(show.out.find("\nUsername: r&amp;d\n"), std::string::npos) << show.out;
    EXPECT_NE(show.out.find("\nFQDD: Disk.Bay<1>\n"), std::string::npos) << show.out;
    EXPECT_NE(show.out.find("\n  [0] a&b\n"), std::string::npos) << show.out;
    const nlohmann::json j =
        nlohmann::json::parse(runTool({"--store", store, "-o", "json", "list"}, dir.path()).out);
    EXPECT_EQ(j["message"], "x &amp; y < z");
    EXPECT_EQ(j["attributes"]["Username"], "r&amp;d");
    EXPECT_EQ(j["attributes"]["MessageArguments"], nlohmann::json({"a&b"}));
    // The filter compares with the name as stored, so the user types exactly what was submitted
    // and no entity is decoded on either side.
    Output byUser =
        runTool({"--store", store, "-o", "cat", "list", "--user", "r&amp;d"}, dir.path());
    EXPECT_EQ(byUser.out, "x &amp; y < z\n");
}

// Follow: the tail, then every new event exactly once and in order, from other processes.
class FollowTest : public ::testing::Test
{
  protected:
    // Not static, unlike in FeaturesTest: each test gets a fresh store, so sequence numbers start
    // at 1. It must stay declared before store_, whose initialiser uses it.
    TempDir dir_;
    std::string store_ = dir_.file("follow.db");

    Output run(std::vector<std::string> args)
    {
        args.insert(args.begin(), {"--store", store_});
        return runTool(args, dir_.path());
    }
    // For processes that run in the background: Running takes the complete argument list, whereas
    // run() waits for the process to end.
    std::vector<std::string> withStore(std::vector<std::string> args)
    {
        args.insert(args.begin(), {"--store", store_});
        return args;
    }
    // Waits until the file has at least n lines; false after the time-out.
    static bool waitForLines(const std::string &file, size_t n, int timeoutMs = 10000)
    {
        // Adds up the pauses alone, so reading a large file makes the real wait somewhat longer
        // than the time-out. The file is read afresh each round, as another process is writing to
        // it.
        for (int waited = 0; waited < timeoutMs; waited += 5) {
            if (jrltest::lines(jrltest::readFile(file)).size() >= n)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
};

TEST_F(FollowTest, EveryNewEventExactlyOnceInOrder)
{
    ASSERT_EQ(run({"submit", "-q", "--repeat", "3", "ZTX0100", "before"}).exitCode, 0);
    Running follower(withStore({"-o", "json", "list", "-f", "-n", "2"}), dir_.path());
    // Waits for the tail, events 2 and 3, before the writers start, so that the 80 events after it
    // arrive while the follower is already following.
    ASSERT_TRUE(waitForLines(follower.outFile(), 2));
    // Two writers at once, then a single event whose arrival is timed.
    Running a(withStore({"submit", "-q", "--repeat", "40", "ZTX0101", "from a"}), dir_.path());
    Running b(withStore({"submit", "-q", "--repeat", "40", "ZTX0102", "from b"}), dir_.path());
    ASSERT_EQ(a.wait().exitCode, 0);
    ASSERT_EQ(b.wait().exitCode, 0);
    // 2 from the tail and 40 from each writer. Waiting for them first keeps the backlog out of the
    // latency measured next.
    ASSERT_TRUE(waitForLines(follower.outFile(), 82));
    ASSERT_EQ(run({"submit", "-q", "ZTX0103", "last"}).exitCode, 0);
    // The clock starts once the submitting process has ended, so its own running time does not
    // count towards the second allowed for the event to appear.
    const auto submitted = std::chrono::steady_clock::now();
    ASSERT_TRUE(waitForLines(follower.outFile(), 83));
    const auto latency = std::chrono::steady_clock::now() - submitted;
    EXPECT_LT(latency, std::chrono::milliseconds(1000));
    kill(follower.pid(), SIGINT);
    Output o = follower.wait();
    EXPECT_EQ(o.exitCode, 0) << o.err;
    EXPECT_EQ(o.err, "");
    std::vector<int> expected;
    // Event 1 lies before the tail of two; then 3 + 80 + 1 submissions end at 84. The writers may
    // mix in any order, but the numbers must come out without a gap, a repeat or a step back.
    for (int s = 2; s <= 84; ++s)
        expected.push_back(s);
    EXPECT_EQ(seqsOf(o), expected);
}

TEST_F(FollowTest, FiltersApplyToNewEvents)
{
    ASSERT_EQ(run({"submit", "-q", "--severity", "critical", "ZTX0200", "old"}).exitCode, 0);
    Running follower(withStore({"-o", "cat", "list", "-f", "-p", "critical", "--user", "ops"}),
                     dir_.path());
    ASSERT_TRUE(waitForLines(follower.outFile(), 0));
    // The old event is critical but has no user "ops", so the follower prints nothing to wait for.
    // The pause gives it time to start.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // The second event fails on severity and the third on the user, so each filter has to work by
    // itself for the output to be right.
    const std::vector<std::vector<std::string>> later = {
        {"submit", "-q", "--severity", "critical", "--user", "ops", "ZTX0201", "one"},
        {"submit", "-q", "--severity", "warning", "--user", "ops", "ZTX0202", "not this"},
        {"submit", "-q", "--severity", "critical", "--user", "dev", "ZTX0203", "nor this"},
        {"submit", "-q", "--severity", "critical", "--user", "ops", "ZTX0204", "two"},
    };
    for (const auto &s : later)
        ASSERT_EQ(run(s).exitCode, 0);
    ASSERT_TRUE(waitForLines(follower.outFile(), 2));
    // Leaves time for a wrongly passed event to be printed; stopping right after the second line
    // could miss it.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    kill(follower.pid(), SIGTERM);
    Output o = follower.wait();
    EXPECT_EQ(o.exitCode, 0);
    EXPECT_EQ(o.out, "one\ntwo\n");
}

// A follower whose reader goes away ends by itself, and idles without spinning.
TEST_F(FollowTest, EndsWhenThePipeClosesAndIdlesQuietly)
{
    ASSERT_EQ(run({"submit", "-q", "ZTX0300", "only"}).exitCode, 0);
    // The pipe and the process are made by hand because the test has to close the reading end
    // itself while the follower runs.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        dup2(fds[1], STDOUT_FILENO);
        // The child must give up its copy of the reading end. Otherwise the pipe would still have
        // a reader after the parent closes its own, and the follower would not notice.
        close(fds[0]);
        close(fds[1]);
        execl(JRLCTL_BIN, JRLCTL_BIN, "--store", store_.c_str(), "-o", "cat", "list", "-f",
              static_cast<char *>(nullptr));
        // Reached only if execl fails; leaves without running the test program's exit handlers in
        // the child.
        _exit(127);
    }
    // Without the parent's copy of the writing end, a follower that dies early gives end of file
    // at the read below instead of blocking it.
    close(fds[1]);
    char buf[64] = {};
    ASSERT_EQ(read(fds[0], buf, 5), 5);
    EXPECT_EQ(std::string(buf, 5), "only\n");
    // Idle, the follower wakes about once a second (its fallback timer): count its sleeps.
    auto wakeUps = [pid] {
        // Each time a process goes to sleep of its own accord the kernel adds one to this counter,
        // so the difference between two readings tells how often it woke. If the line is not found
        // the result is -1.
        std::ifstream in("/proc/" + std::to_string(pid) + "/status");
        for (std::string line; std::getline(in, line);)
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
                return std::stol(line.substr(line.find(':') + 1));
        return -1L;
    };
    // Another file beside the store changes all the while; it is none of the follower's business.
    const long before = wakeUps();
    {
        std::ofstream other(dir_.file("neighbour.log"));
        // Forty writes, 50 ms apart, make about two seconds of steady change in the store's
        // directory. std::endl flushes each line, so the file really changes each time.
        for (int i = 0; i < 40; ++i) {
            other << "line " << i << std::endl;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    // The timer accounts for about two wake-ups and the rest is slack. Waking for each change of
    // the neighbour would give around forty.
    EXPECT_LE(wakeUps() - before, 6) << "wake-ups in two idle seconds";
    // Removes the last reader. No new event follows, so the follower has to notice the closed pipe
    // without trying to write a line.
    close(fds[0]);
    int status = -1;
    bool ended = false;
    // Polls for up to about five seconds instead of blocking in waitpid, so a follower that does
    // not end makes the test fail rather than hang.
    for (int waited = 0; waited < 5000 && !ended; waited += 10) {
        ended = waitpid(pid, &status, WNOHANG) == pid;
        if (!ended)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Ends and reaps a follower that is still running before the fatal check, so that no process
    // is left behind.
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    ASSERT_TRUE(ended) << "the follower kept running after its reader left";
    // It has to leave by a normal exit with code 0; death by SIGPIPE would fail here.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

} // namespace
