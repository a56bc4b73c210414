// End-to-end runs of jrlctl: a small fixed log is written by separate jrlctl processes, then
// read back by others, and every output is compared byte for byte (TZ=UTC0, COLUMNS=100).
#include "run_tool.hpp"

#include "ztsim.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <cstdlib>
#include <ctime>
#include <set>
#include <string>
#include <vector>

using jrltest::Output;
using jrltest::runTool;
using jrltest::TempDir;

namespace
{

// Time stamps of the fixed log's six events (UTC).
constexpr int64_t kTimes[] = {
    1793606400, // 2026-11-02 08:00:00
    1793610900, // 2026-11-02 09:15:00
    1793707200, // 2026-11-03 12:00:00
    1793775600, // 2026-11-04 07:00:00
    1793775900, // 2026-11-04 07:05:00
    1793903400, // 2026-11-05 18:30:00
};
// The comment on event 3 is pinned to this time.
constexpr const char kCommentTime[] = "2026-11-03T12:30:00";

// The attribute names the log service stores.
constexpr const char *kAttributeNames[] = {
    "Message",       "FQDD",     "Comment",   "RawEventData", "MessageArguments",
    "ConfigResults", "Username", "IPAddress", "Component",    "JobID"};

// Sets the time of the comment on entry seq, which the service stamped with the current time,
// by storing the entry again with every attribute it had.
void pinCommentTime(uint32_t seq, const char *time)
{
    // These five fields are everything ztsim_jrl_put needs besides the attributes. They are read
    // first because the entry is stored again as a whole, so the time stamp and message ID must go
    // back as they were.
    uint16_t category = 0, severity = 0, agent = 0;
    int64_t timestamp = 0;
    char messageId[64] = {};
    // A failed ASSERT leaves this helper but not its caller: SetUpTestSuite carries on with the
    // comment time unchanged, and the failure is still recorded.
    ASSERT_EQ(ztsim_jrl_header(seq, &category, &severity, &agent, &timestamp, messageId), 0);
    // Holds names and values alternately, as in "FQDD", "chassis/psu/2". Each value follows its
    // name directly, which is the order the put call below expects.
    std::vector<std::string> texts;
    for (const char *name : kAttributeNames) {
        // An attribute the entry does not carry comes back as null and is left out. One that is
        // missing from kAttributeNames would be lost when the entry is stored again, so the list
        // has to cover what the fixed log uses.
        const char *value = ztsim_jrl_attr(seq, name);
        if (!value)
            continue;
        texts.push_back(name);
        if (std::string(name) == "Comment") {
            // The stored comment is a JSON array with its time at index 0. Replacing that element
            // alone keeps the commenter and the text as the service wrote them.
            nlohmann::json c = nlohmann::json::parse(value);
            c[0] = time;
            texts.push_back(c.dump());
        } else {
            texts.push_back(value);
        }
    }
    // The pointers are taken in a second pass, once texts has stopped growing. Another push_back
    // could move the strings, and with short strings their characters too, leaving the earlier
    // c_str() pointers dangling.
    std::vector<const char *> attrs;
    for (const std::string &t : texts)
        attrs.push_back(t.c_str());
    // No count is passed with the array, so the null pointer marks its end.
    attrs.push_back(nullptr);
    // Storing under the same sequence number replaces the entry, so the log keeps its six events
    // and their order.
    ASSERT_EQ(ztsim_jrl_put(seq, category, severity, agent, timestamp, messageId, attrs.data()), 0);
}

// Fixture for the tests that read one shared log. The store is built once for the suite and its
// contents are compared byte for byte, so a test in this group must not add, comment on or clear
// anything in it. Tests that write belong to JrlctlStoreTest, which takes a new directory for each
// test.
class JrlctlTest : public ::testing::Test
{
  protected:
    // The fixed log: written once through jrlctl, then its times set to kTimes.
    static void SetUpTestSuite()
    {
        // Held by pointer because its life is that of the suite, not of one fixture object: it is
        // made here and deleted in TearDownTestSuite.
        dir_ = new TempDir;
        store_ = dir_->file("fixed.db");
        // This process reads and changes the same store through the simulator's controls. The
        // reset makes them let go of any store an earlier test pointed them at.
        setenv("ZTJRL_STORE", store_.c_str(), 1);
        ztsim_reset();
        // The position in this list decides the sequence number: the first submission becomes
        // event 1, the sixth event 6. The comment names event 3 and so has to come after the third
        // submission. Reordering or inserting entries changes kTimes, the kLine constants and
        // nearly every expected number below.
        const std::vector<std::vector<std::string>> submissions = {
            {"submit",
             "--agent",
             "69",
             "--category",
             "4",
             "--severity",
             "3",
             "ZTA0101",
             "User root signed in from 198.51.100.12 over Redfish.",
             "--arg",
             "root",
             "--arg",
             "198.51.100.12",
             "--arg",
             "Redfish",
             "--user",
             "root",
             "--ip",
             "198.51.100.12",
             "--component",
             "Redfish"},
            {"submit", "--agent", "14", "--category", "1", "--severity", "2", "ZTC0101",
             "Cooling fan rear-1 turns below its warning speed.", "--fqdd", "chassis/fan/rear-1",
             "--arg", "rear-1"},
            {"submit", "--agent", "16", "--category", "1", "--severity", "1", "ZTP0301",
             "Power unit 2 has lost its input feed.", "--fqdd", "chassis/psu/2", "--arg", "2"},
            {"submit", "--agent", "40", "--category", "3", "--severity", "3", "ZTJ0601",
             "Job JID_100 was queued for controller.", "--job", "JID_100", "--config-results",
             "<JobID>JID_100</JobID><Status>Scheduled</Status>"},
            {"submit", "--agent", "40", "--category", "3", "--severity", "3", "ZTJ0602",
             "Job JID_100 has completed.", "--job", "JID_100", "--config-results",
             "<JobID>JID_100</JobID><Status>Completed</Status>"},
            {"submit", "--agent", "69", "--category", "4", "--severity", "3", "ZTA0102",
             "Session of root from 198.51.100.12 over Redfish has ended after 45 minutes "
             "without input."},
            {"comment", "3", "--user", "oncall", "Replaced the power cable"},
        };
        // The calls run one after another, each in its own process. The first failure ends the
        // setup, since a missing event would shift the numbers of those after it.
        for (const auto &args : submissions) {
            std::vector<std::string> full{"--store", store_};
            full.insert(full.end(), args.begin(), args.end());
            Output o = runTool(full, dir_->path());
            ASSERT_EQ(o.exitCode, 0) << o.err;
        }
        // Entry i of kTimes goes to sequence number i + 1, and the call answers with the number of
        // events it changed, here 6. Without this the events would carry the time of the test run
        // and no output with a date could be compared.
        ASSERT_EQ(ztsim_jrl_set_timestamps(1, 6, kTimes), 6);
        pinCommentTime(3, kCommentTime);
        // The bytes are given in the order 52 0A 09 and show up reversed in the outputs below: "09
        // 0A 52" in the sel show text, [9, 10, 82] in JSON and 090A52 at the end of the raw text.
        static const uint8_t kData[] = {0x52, 0x0A, 0x09};
        // The expected results, 0 here and 1 for the next record, are the zero-based indices that
        // sel list takes. They differ from the record IDs 1 and 2, which sel show takes unless
        // --index is given.
        ASSERT_EQ(ztsim_sel_add(1, 0x02, 1793610900, 0x0020, 0x04, 0x04, 0x30, 0x01, kData, 3, 2, 1,
                                "Cooling fan rear-1 turns below its warning speed.", ""),
                  0);
        ASSERT_EQ(ztsim_sel_add(2, 0x02, 1793707200, 0x0020, 0x04, 0x08, 0x62, 0x6F, kData, 3, 3, 2,
                                "Power unit 2 has lost its input feed.", "psu-2"),
                  1);
    }
    // The variable is cleared before the reset, so the simulator controls of this process have let
    // go of fixed.db by the time the directory object is deleted. Suites that run later then start
    // without a store chosen here.
    static void TearDownTestSuite()
    {
        unsetenv("ZTJRL_STORE");
        ztsim_reset();
        delete dir_;
        dir_ = nullptr;
    }

    // Runs jrlctl on the fixed log.
    static Output run(std::vector<std::string> args)
    {
        // The option goes in front of the subcommand. The arguments are taken by value, so the
        // insertion does not touch the case tables the tests pass in.
        args.insert(args.begin(), {"--store", store_});
        return runTool(args, dir_->path());
    }

    // Owned by the suite. It is also the second argument of every runTool call in this fixture,
    // and export.json is written there.
    static TempDir *dir_;
    static std::string store_;
};

// Null outside the suite's life; SetUpTestSuite has to run before run() may use it.
TempDir *JrlctlTest::dir_ = nullptr;
std::string JrlctlTest::store_;

// Expects a successful run with exactly this output and nothing on stderr.
void expectOutput(const Output &o, const std::string &expected)
{
    // The three checks are EXPECTs, so a failing run reports its exit code, its error text and its
    // output together rather than just the first difference.
    EXPECT_EQ(o.exitCode, 0) << o.err;
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(o.out, expected);
}

// Heading of the narrow layout. The fixed part before the message takes 50 columns: 23 for the
// time, 5 for the sequence number, 2 spaces, 10 for the severity and 10 for the message ID. At
// COLUMNS=100 that leaves 50 for the message, so the message of kLine1 is cut to 47 characters and
// "...".
const char kHead[] = "TIME                     SEQ  SEVERITY  MSGID     MESSAGE\n";
// Long messages are cut to the 100 columns of COLUMNS; below 120 columns agent and category
// make room for the message.
const char kLine1[] = "2026-11-02 08:00:00 UTC    1  info      ZTA0101   User root signed in from "
                      "198.51.100.12 over Red...\n";
// This message has 49 characters and ends at column 99, so it just fits uncut.
const char kLine2[] = "2026-11-02 09:15:00 UTC    2  warning   ZTC0101   Cooling fan rear-1 turns "
                      "below its warning speed.\n";
const char kLine3[] = "2026-11-03 12:00:00 UTC    3  critical  ZTP0301   Power unit 2 has lost its "
                      "input feed.\n";
const char kLine4[] =
    "2026-11-04 07:00:00 UTC    4  info      ZTJ0601   Job JID_100 was queued for "
    "controller.\n";
const char kLine5[] =
    "2026-11-04 07:05:00 UTC    5  info      ZTJ0602   Job JID_100 has completed.\n";
// The full text is longer than 50 characters. Its first 47 end with "Redfish", and the three dots
// fill the line to exactly 100 columns.
const char kLine6[] = "2026-11-05 18:30:00 UTC    6  info      ZTA0102   Session of root from "
                      "198.51.100.12 over Redfish...\n";
// What a listing without matches prints.
const char kNoEntries[] = "-- No entries --\n";

TEST_F(JrlctlTest, ListsTheWholeLogNewestFirstCutToTheTerminalWidth)
{
    // The pieces carry their own line ends, so an expected listing is plain concatenation, newest
    // event first.
    expectOutput(run({"list"}),
                 std::string(kHead) + kLine6 + kLine5 + kLine4 + kLine3 + kLine2 + kLine1);
}

TEST_F(JrlctlTest, WiderTerminalShowsWholeMessages)
{
    // The tool takes its width from the environment it inherits from this process. The old value
    // is put back before anything is checked, so the tests that run afterwards in this process
    // still see 100 columns.
    setenv("COLUMNS", "200", 1);
    Output o = run({"list", "--start", "2"});
    setenv("COLUMNS", "100", 1);
    expectOutput(o, "TIME                     SEQ  AGENT  CATEGORY  SEVERITY  MSGID     MESSAGE\n"
                    "2026-11-02 09:15:00 UTC    2     14  health    warning   ZTC0101   Cooling "
                    "fan rear-1 turns below its warning speed.\n"
                    "2026-11-02 08:00:00 UTC    1     69  audit     info      ZTA0101   User root "
                    "signed in from 198.51.100.12 over Redfish.\n");
}

TEST_F(JrlctlTest, ListFilters)
{
    // One filter and the listing it must give. An empty lines member stands for a listing without
    // matches, which prints kNoEntries and no heading.
    struct Case {
        const char *name;
        std::vector<std::string> args;
        // Expected lines in output order, newest first.
        std::vector<const char *> lines;
    };
    // Several cases sit on an edge. The time window is closed at both ends: --since and --until
    // both set to 1793707200, the stamp of event 3, still list it. --start 4 counts event 4 itself
    // and goes back from there, while --after 4 leaves it out and gives 6 and 5. With --after 2 -n
    // 1 the count keeps the newest match, event 6, not event 3. "power" finds "Power", but "POWER"
    // finds nothing.
    const Case kCases[] = {
        {"count", {"list", "-n", "2"}, {kLine6, kLine5}},
        {"start and count", {"list", "--start", "4", "-n", "2"}, {kLine4, kLine3}},
        {"severity", {"list", "--severity", "1"}, {kLine3}},
        {"two severities", {"list", "--severity", "1", "--severity", "2"}, {kLine3, kLine2}},
        {"category and count", {"list", "--category", "4", "-n", "1"}, {kLine6}},
        {"prefix", {"list", "--prefix", "ZTJ"}, {kLine5, kLine4}},
        {"prefix ignores case", {"list", "--prefix", "ztc"}, {kLine2}},
        {"two prefixes", {"list", "--prefix", "ZTC", "--prefix", "ZTP"}, {kLine3, kLine2}},
        {"agent", {"list", "--agent", "40"}, {kLine5, kLine4}},
        {"pattern in lower case: any case", {"list", "-g", "power"}, {kLine3}},
        {"pattern with upper case: exact case", {"list", "-g", "POWER"}, {}},
        {"pattern in message ID", {"list", "--grep", "zta010"}, {kLine6, kLine1}},
        {"regular expression", {"list", "-g", "unit [0-9] has"}, {kLine3}},
        {"alternation", {"list", "-g", "input feed|signed in"}, {kLine3, kLine1}},
        {"several patterns: all must match", {"list", "-g", "root", "-g", "signed"}, {kLine1}},
        {"after a sequence number", {"list", "--after", "4"}, {kLine6, kLine5}},
        {"after, with a count", {"list", "--after", "2", "-n", "1"}, {kLine6}},
        {"after the newest", {"list", "--after", "6"}, {}},
        {"window of local date-times",
         {"list", "--since", "2026-11-02 09:00", "--until", "2026-11-04 07:00:00"},
         {kLine4, kLine3, kLine2}},
        {"window in seconds", {"list", "--since", "1793707200", "--until", "1793707200"}, {kLine3}},
        {"day only", {"list", "--since", "2026-11-05"}, {kLine6}},
        {"nothing matches", {"list", "--severity", "0"}, {}},
    };
    for (const Case &c : kCases) {
        // Names the case in the failure message, since all cases share the same check.
        SCOPED_TRACE(c.name);
        // The heading is expected only if there is at least one line; both arrays decay to
        // pointers here, which lets the two lengths meet in one expression.
        std::string expected = c.lines.empty() ? kNoEntries : kHead;
        for (const char *l : c.lines)
            expected += l;
        expectOutput(run(c.args), expected);
    }
}

// Sequence numbers of a JSON listing.
std::vector<int> seqsOf(const Output &o)
{
    // Works on the json format, which prints one object per line. Text that is not JSON, or an
    // event without a numeric seq, throws, and googletest reports that as a failure of the calling
    // test.
    std::vector<int> seqs;
    for (const std::string &line : jrltest::lines(o.out))
        seqs.push_back(nlohmann::json::parse(line)["seq"].get<int>());
    return seqs;
}

// The library moves the bounds of filtered listings an hour back while summer time is in
// effect; jrlctl makes up for it, so a bound keeps the meaning the user gave it.
TEST_F(JrlctlTest, TimeBoundsKeepTheirMeaningInSummerTime)
{
    // Summer time (UTC+2) nearly all year; the hour around the new year is standard time.
    const char kZone[] = "XST-1XDT,J1/0,J365/25";
    // The child processes inherit this zone, so the bounds on their command lines are read as
    // local times two hours ahead of UTC.
    setenv("TZ", kZone, 1);
    // localtime_r is not required to look at TZ again by itself, so the change has to be announced
    // before the call below.
    tzset();
    time_t now = time(nullptr);
    struct tm tm {
    };
    // The shift depends on whether summer time is in effect now, not at the time of the events, so
    // the current time is tested. A tm_isdst of zero or below, or a failed conversion, counts as
    // not summer.
    const bool summer = localtime_r(&now, &tm) && tm.tm_isdst > 0;
    struct Case {
        const char *name;
        std::vector<std::string> args;
        // The bounds are picked so that a shift of one hour changes the result. --since at 12:30
        // UTC gives 6, 5, 4; moved to 11:30 it would let in event 3 of 12:00. --until at 12:30
        // includes event 3; moved back it would lose it. --since at 07:02 gives 6 and 5; moved to
        // 06:02 it would add event 4 of 07:00.
        std::vector<int> seqs;
    };
    // 14:30 local is 12:30 UTC, half an hour after event 3; 09:02 local is 07:02 UTC.
    const Case kCases[] = {
        {"since", {"-o", "json", "list", "--since", "2026-11-03 14:30"}, {6, 5, 4}},
        {"until", {"-o", "json", "list", "--until", "2026-11-03 14:30"}, {3, 2, 1}},
        {"skip listing, both bounds",
         {"-o", "json", "list", "--skip", "0", "--since", "2026-11-03 14:30", "--until",
          "2026-11-04 09:02"},
         {4}},
        {"skip listing, one bound",
         {"-o", "json", "list", "--skip", "0", "--since", "2026-11-04 09:02"},
         {6, 5}},
    };
    // All runs are made while the zone is set, and their results are kept and checked later. A
    // check that returns early, or the skip below, then cannot leave the changed zone behind for
    // other tests.
    std::vector<Output> outputs;
    for (const Case &c : kCases)
        outputs.push_back(run(c.args));
    Output pages = run({"pages", "--per-page", "10", "--since", "2026-11-03 14:30"});
    // Back to the zone all other expected outputs assume; tzset applies it to this process as
    // well.
    setenv("TZ", "UTC0", 1);
    tzset();
    // On standard time the library shifts nothing, so passing would prove nothing about the
    // correction.
    if (!summer)
        GTEST_SKIP() << "the test zone is on standard time in this hour of the year";
    // outputs was filled in the order of kCases, so one index serves both.
    for (size_t i = 0; i < std::size(kCases); ++i) {
        SCOPED_TRACE(kCases[i].name);
        EXPECT_EQ(outputs[i].exitCode, 0) << outputs[i].err;
        EXPECT_EQ(seqsOf(outputs[i]), kCases[i].seqs);
    }
    // Events 6, 5 and 4 lie after 12:30 UTC. A bound one hour early would count four events here.
    expectOutput(pages, "3 matching events, 1 page of 10\n"
                        " PAGE   FIRST SEQ\n"
                        "    1           6\n");
}

TEST_F(JrlctlTest, SkipListingPrintsTheTotal)
{
    // Skipping drops the newest matches first: event 6 is passed over, then 5 and 4 are shown. The
    // total counts the matches before skipping and before -n.
    expectOutput(run({"list", "--skip", "1", "-n", "2"}),
                 std::string(kHead) + kLine5 + kLine4 + "6 matching events, 1 skipped, 2 shown\n");
    // The skip applies to the filtered list. Category 4 holds events 6 and 1, so skipping one
    // leaves event 1.
    expectOutput(run({"list", "--skip", "1", "--category", "4"}),
                 std::string(kHead) + kLine1 + "2 matching events, 1 skipped, 1 shown\n");
    // A skip beyond the end is not an error. The summary reports the events really passed over, 6
    // and not the 9 asked for.
    expectOutput(run({"list", "--skip", "9"}),
                 std::string(kNoEntries) + "6 matching events, 6 skipped, 0 shown\n");
    // In JSON the total goes to stderr, so that stdout stays one object per event.
    Output o = run({"-o", "json", "list", "--skip", "5"});
    EXPECT_EQ(o.exitCode, 0);
    EXPECT_EQ(o.err, "6 matching events, 5 skipped, 1 shown\n");
    // Skipping 5 of 6 leaves one object on stdout, which is why the whole output can be parsed as
    // a single document.
    EXPECT_EQ(nlohmann::json::parse(o.out)["seq"], 1);
}

TEST_F(JrlctlTest, PagesOfTheMatchingEvents)
{
    // FIRST SEQ is the newest event of a page, the value to hand to list --start. Page 1 holds 6,
    // 5, 4 and 3, so page 2 starts at 2.
    expectOutput(run({"pages", "--per-page", "4"}), "6 matching events, 2 pages of 4\n"
                                                    " PAGE   FIRST SEQ\n"
                                                    "    1           6\n"
                                                    "    2           2\n");
    // Repeated filters of one kind widen the choice: categories 1 and 3 together cover events 2 to
    // 5. The page starts are those of matching events, so the page list steps over events 6 and 1.
    expectOutput(run({"pages", "--per-page", "1", "--category", "1", "--category", "3"}),
                 "4 matching events, 4 pages of 1\n"
                 " PAGE   FIRST SEQ\n"
                 "    1           5\n"
                 "    2           4\n"
                 "    3           3\n"
                 "    4           2\n");
    // With --start 3 the events 3, 2 and 1 remain. Two to a page, the second page is part full and
    // starts at 1.
    expectOutput(run({"pages", "--per-page", "2", "--start", "3"}),
                 "3 matching events, 2 pages of 2\n"
                 " PAGE   FIRST SEQ\n"
                 "    1           3\n"
                 "    2           1\n");
    // Without matches there are no pages, and the table heading is left out too.
    expectOutput(run({"pages", "--per-page", "10", "--grep", "nowhere"}),
                 "0 matching events, 0 pages of 10\n");
    // A pattern the library cannot apply: the pages of its matches, counted by jrlctl.
    expectOutput(run({"pages", "--per-page", "2", "-g", "^ZT[AJ]"}),
                 "4 matching events, 2 pages of 2\n"
                 " PAGE   FIRST SEQ\n"
                 "    1           6\n"
                 "    2           4\n");
    // The page starts are listed in page order: 6 to 2 fill the first page and 1 is alone on the
    // second.
    expectOutput(run({"-o", "json", "pages", "--per-page", "5"}),
                 "{\"total_events\":6,\"per_page\":5,\"page_count\":2,"
                 "\"page_start_seq\":[6,1]}\n");
}

TEST_F(JrlctlTest, FieldValuesOfTheMatchingEvents)
{
    // out is the complete standard output, since -F prints neither a heading nor a line for an
    // empty result.
    struct Case {
        const char *name;
        std::vector<std::string> args;
        const char *out;
    };
    // Values are sorted and listed once: agents 69 and 40 each wrote two events but appear one
    // time. The user list holds "root" from the attribute of event 1 and not "oncall", who is only
    // the author of a comment. In the last case -p warning takes in the more severe level as well,
    // hence agents 14 and 16, whereas --severity selects single levels.
    const Case kCases[] = {
        {"agents in numeric order", {"list", "-F", "agent"}, "14\n16\n40\n69\n"},
        {"message IDs",
         {"list", "-F", "msgid"},
         "ZTA0101\nZTA0102\nZTC0101\nZTJ0601\nZTJ0602\nZTP0301\n"},
        {"severities by name", {"list", "-F", "severity"}, "critical\ninformational\nwarning\n"},
        {"categories by name, filtered",
         {"list", "-F", "category", "--agent", "40"},
         "configuration\n"},
        {"users: only events that carry one", {"list", "-F", "user"}, "root\n"},
        {"with a pattern and --after",
         {"list", "-F", "msgid", "-g", "ZTJ", "--after", "4"},
         "ZTJ0602\n"},
        {"none", {"list", "-F", "address", "--severity", "0"}, ""},
        {"JSON", {"-o", "json", "list", "-F", "agent", "-p", "warning"}, "[14,16]\n"},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        expectOutput(run(c.args), c.out);
    }
}

TEST_F(JrlctlTest, ShowDecodesEveryAttribute)
{
    // The 147 bytes are the 36-byte header and four TLVs, each with a 4-byte head: FQDD 4+14,
    // Message 4+38, MessageArguments 4+3 and Comment 4+40. The comment value is an 8-byte time,
    // "oncall" with its NUL (7) and the text with its NUL (25).
    expectOutput(run({"show", "3"}),
                 "Sequence:    3\n"
                 "Time:        2026-11-03 12:00:00 UTC (1793707200)\n"
                 "Agent:       16\n"
                 "Category:    1 (health)\n"
                 "Severity:    1 (critical)\n"
                 "Message ID:  ZTP0301\n"
                 "Text:        Power unit 2 has lost its input feed.\n"
                 "Size:        147 bytes, 4 attributes\n"
                 "Comment: 2026-11-03 12:30:00 UTC by oncall: Replaced the power "
                 "cable\n"
                 "FQDD: chassis/psu/2\n"
                 "Message: Power unit 2 has lost its input feed.\n"
                 "MessageArguments:\n"
                 "  [0] 2\n");
    // Here 36 bytes of header are followed by Component 4+8, IPAddress 4+14, Message 4+53,
    // MessageArguments 4+28 and Username 4+5, in all 164. The arguments are stored one after
    // another, each with a NUL, and one more NUL ends the list: 5 + 14 + 8 + 1 = 28.
    expectOutput(run({"show", "1"}),
                 "Sequence:    1\n"
                 "Time:        2026-11-02 08:00:00 UTC (1793606400)\n"
                 "Agent:       69\n"
                 "Category:    4 (audit)\n"
                 "Severity:    3 (informational)\n"
                 "Message ID:  ZTA0101\n"
                 "Text:        User root signed in from 198.51.100.12 over Redfish.\n"
                 "Size:        164 bytes, 5 attributes\n"
                 "Component: Redfish\n"
                 "IPAddress: 198.51.100.12\n"
                 "Message: User root signed in from 198.51.100.12 over "
                 "Redfish.\n"
                 "MessageArguments:\n"
                 "  [0] root\n"
                 "  [1] 198.51.100.12\n"
                 "  [2] Redfish\n"
                 "Username: root\n");
}

TEST_F(JrlctlTest, ShowHexAddsTheRecordBytes)
{
    Output o = run({"show", "--hex", "2"});
    ASSERT_EQ(o.exitCode, 0) << o.err;
    // Everything from the heading on is the dump. If the heading were missing, find would give
    // npos and substr would throw, which fails the test. In the dump the time stamp 94 54 e8 6a is
    // little-endian 0x6AE85494, or 1793610900, the time of event 2.
    const std::string bytes = o.out.substr(o.out.find("Record bytes:\n"));
    // Size 125, category 1, sequence 2, agent 14, severity 2, the time stamp, the message ID
    // NUL-padded, 3 TLVs in name order: FQDD (3), Message (2), MessageArguments (6).
    EXPECT_EQ(bytes,
              "Record bytes:\n"
              "  00000000  7d 00 01 00 02 00 00 00  0e 00 02 00 94 54 e8 6a  |}............T.j|\n"
              "  00000010  00 00 00 00 5a 54 43 30  31 30 31 00 00 00 00 00  |....ZTC0101.....|\n"
              "  00000020  03 00 00 00 03 00 13 00  63 68 61 73 73 69 73 2f  |........chassis/|\n"
              "  00000030  66 61 6e 2f 72 65 61 72  2d 31 00 02 00 32 00 43  |fan/rear-1...2.C|\n"
              "  00000040  6f 6f 6c 69 6e 67 20 66  61 6e 20 72 65 61 72 2d  |ooling fan rear-|\n"
              "  00000050  31 20 74 75 72 6e 73 20  62 65 6c 6f 77 20 69 74  |1 turns below it|\n"
              "  00000060  73 20 77 61 72 6e 69 6e  67 20 73 70 65 65 64 2e  |s warning speed.|\n"
              "  00000070  00 06 00 08 00 72 65 61  72 2d 31 00 00           |.....rear-1..|\n");
    // The part before the dump must equal what show prints without --hex. Its 125 bytes agree with
    // the dump: 36 for the header, 4+19 for FQDD, 4+50 for Message and 4+8 for MessageArguments,
    // where 0x7d, the first byte, is 125.
    EXPECT_EQ(o.out.substr(0, o.out.find("Record bytes:\n")),
              "Sequence:    2\n"
              "Time:        2026-11-02 09:15:00 UTC (1793610900)\n"
              "Agent:       14\n"
              "Category:    1 (health)\n"
              "Severity:    2 (warning)\n"
              "Message ID:  ZTC0101\n"
              "Text:        Cooling fan rear-1 turns below its warning speed.\n"
              "Size:        125 bytes, 3 attributes\n"
              "FQDD: chassis/fan/rear-1\n"
              "Message: Cooling fan rear-1 turns below its warning speed.\n"
              "MessageArguments:\n"
              "  [0] rear-1\n");
}

TEST_F(JrlctlTest, JsonOutputParsesBackToEveryAttribute)
{
    Output o = run({"-o", "json", "list"});
    ASSERT_EQ(o.exitCode, 0) << o.err;
    std::vector<nlohmann::json> events;
    for (const std::string &line : jrltest::lines(o.out))
        events.push_back(nlohmann::json::parse(line));
    // An ASSERT, because the checks below index up to events[5].
    ASSERT_EQ(events.size(), 6u);
    // The listing is newest first, so index i holds sequence number 6 - i: events[5] is event 1,
    // events[3] is event 3 and events[1] is event 5.
    for (size_t i = 0; i < events.size(); ++i)
        EXPECT_EQ(events[i]["seq"], 6 - i);
    // Whole objects are compared, so an added or missing key fails as well as a wrong value. The
    // order of the keys does not matter.
    EXPECT_EQ(events[5], nlohmann::json::parse(R"({
        "seq": 1, "time": 1793606400, "time_iso": "2026-11-02T08:00:00+00:00",
        "time_local": "2026-11-02 08:00:00", "agent": 69, "category": 4,
        "category_name": "audit", "severity": 3, "severity_name": "informational",
        "message_id": "ZTA0101",
        "message": "User root signed in from 198.51.100.12 over Redfish.", "size": 164,
        "attributes": {"Component": "Redfish", "IPAddress": "198.51.100.12",
                       "Message": "User root signed in from 198.51.100.12 over Redfish.",
                       "MessageArguments": ["root", "198.51.100.12", "Redfish"], "Username": "root"}})"));
    // The comment time 1793709000 is the pinned 12:30:00, 1800 seconds after the event itself.
    EXPECT_EQ(events[3]["attributes"], nlohmann::json::parse(R"({
        "Comment": {"time": 1793709000, "time_local": "2026-11-03 12:30:00", "user": "oncall",
                    "text": "Replaced the power cable"},
        "FQDD": "chassis/psu/2", "Message": "Power unit 2 has lost its input feed.",
        "MessageArguments": ["2"]})"));
    // The XML comes back with its angle brackets intact, not in escaped form.
    EXPECT_EQ(events[1]["attributes"]["ConfigResults"],
              "<JobID>JID_100</JobID><Status>Completed</Status>");
    EXPECT_EQ(events[1]["attributes"]["JobID"], "JID_100");

    Output one = run({"-o", "json", "show", "3"});
    ASSERT_EQ(one.exitCode, 0) << one.err;
    // list and show must describe an event in the same way, down to the last attribute.
    EXPECT_EQ(nlohmann::json::parse(one.out), events[3]);
}

TEST_F(JrlctlTest, RawOutputIsThePackedRecords)
{
    // --start 2 -n 2 selects events 2 and 1, so the output should be two records back to back with
    // nothing between them.
    Output o = run({"-o", "raw", "list", "--start", "2", "-n", "2"});
    ASSERT_EQ(o.exitCode, 0) << o.err;
    // Record 2 then record 1, each as long as its size field.
    ASSERT_GE(o.out.size(), 36u);
    // The size is a little-endian 16-bit number in the first two bytes. The casts to uint8_t
    // matter because char may be signed, and a byte above 0x7F would otherwise turn negative
    // before the shift.
    const auto size2 = static_cast<uint8_t>(o.out[0]) | static_cast<uint8_t>(o.out[1]) << 8;
    // There must be bytes left behind the first record, or the substr below would give an empty
    // string or throw.
    ASSERT_LT(static_cast<size_t>(size2), o.out.size());
    EXPECT_EQ(o.out[4], 2);
    // The message ID starts at offset 20. The explicit length of 8 includes the padding NUL, which
    // a plain C string would lose.
    EXPECT_EQ(o.out.substr(20, 8), std::string("ZTC0101\0", 8));
    // The size field is the only way to find the next record, as the records have no separator.
    const std::string second = o.out.substr(static_cast<size_t>(size2));
    // The rest of the output is exactly the size that show prints for event 1, so nothing follows
    // the last record.
    EXPECT_EQ(second.size(), 164u);
    EXPECT_EQ(second[4], 1);
}

TEST_F(JrlctlTest, RangeJobsAndConfigurationResults)
{
    // The sequence numbers at both ends of the log, in text and then in JSON.
    expectOutput(run({"range"}), "first 1 last 6\n");
    expectOutput(run({"-o", "json", "range"}), "{\"first\":1,\"last\":6}\n");
    expectOutput(run({"config-results", "5"}),
                 "<JobID>JID_100</JobID><Status>Completed</Status>\n");
    // Both events that name the job are found, oldest first, unlike the order of list.
    expectOutput(run({"job", "JID_100"}), "job JID_100: 2 configuration results: 4 5\n");
    // Job IDs are compared whole: JID_10 is not JID_100.
    expectOutput(run({"job", "JID_10"}), "job JID_10: 0 configuration results\n");
    expectOutput(run({"-o", "json", "job", "JID_100"}), "{\"job\":\"JID_100\",\"seq\":[4,5]}\n");
    // Event 3 exists but carries no such attribute. That is a failed request with exit code 1, not
    // a usage error with 2.
    Output none = run({"config-results", "3"});
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_EQ(none.err, "jrlctl: event 3 has no configuration results\n");
    // The fixed columns take 63 of the 100 here, so the description has 37 left: "Job JID_100 was
    // queued for control" and three dots.
    expectOutput(run({"job-log", "JID_100"}),
                 "TIME                          SEQ  JOB               MSGID     DESCRIPTION\n"
                 "2026-11-04 07:00:00 UTC         4  JID_100           ZTJ0601   Job JID_100 was "
                 "queued for control...\n"
                 "2026-11-04 07:05:00 UTC         5  JID_100           ZTJ0602   Job JID_100 has "
                 "completed.\n");
}

TEST_F(JrlctlTest, SelRecords)
{
    expectOutput(run({"sel", "count"}), "2\n");
    // The raw text is the 16-byte IPMI record; its event data bytes are stored last to first.
    // The raw bytes come last, and only when asked for.
    setenv("COLUMNS", "200", 1);
    // The raw column makes the lines longer than 100, so the width is raised for this one run and
    // put back before the comparison.
    Output withRaw = run({"sel", "list", "0", "1", "--raw"});
    setenv("COLUMNS", "100", 1);
    expectOutput(withRaw,
                 "   ID  TIME                     SEVERITY  MESSAGE                            "
                 "                RAW\n"
                 "    1  2026-11-02 09:15:00 UTC  warning   Cooling fan rear-1 turns below its "
                 "warning speed.  0x0100029454E86A200004043001090A52h\n"
                 "    2  2026-11-03 12:00:00 UTC  critical  Power unit 2 has lost its input feed. "
                 "             0x020002C0CCE96A20000408626F090A52h\n");
    // Without --raw the messages fit into 100 columns uncut, so this run needs no wider terminal.
    expectOutput(run({"sel", "list", "0", "1"}),
                 "   ID  TIME                     SEVERITY  MESSAGE\n"
                 "    1  2026-11-02 09:15:00 UTC  warning   Cooling fan rear-1 turns below its "
                 "warning speed.\n"
                 "    2  2026-11-03 12:00:00 UTC  critical  Power unit 2 has lost its input "
                 "feed.\n");
    // The argument is a record ID here: 2 is the second record, which sel list reaches as index 1.
    expectOutput(run({"sel", "show", "2"}),
                 "Record ID:    2 (next 3)\n"
                 "Time:         2026-11-03 12:00:00 UTC (1793707200)\n"
                 "Severity:     critical (4)\n"
                 "SEL entries:  2\n"
                 "Record type:  0x02  generator 0x0020  EvM rev 0x04\n"
                 "Sensor:       type 0x08  number 0x62  event/dir type 0x6F\n"
                 "Event data:   09 0A 52\n"
                 "Raw:          0x020002C0CCE96A20000408626F090A52h\n"
                 "Message:      Power unit 2 has lost its input feed.\n"
                 "Secondary:    psu-2\n");
    // Range 1 to 1 is a single record by index, so the output is one JSON object, the one with
    // record ID 2.
    Output json = run({"-o", "json", "sel", "list", "1", "1"});
    ASSERT_EQ(json.exitCode, 0) << json.err;
    const nlohmann::json r = nlohmann::json::parse(json.out);
    EXPECT_EQ(r["record_id"], 2);
    EXPECT_EQ(r["severity_name"], "critical");
    EXPECT_EQ(r["event_data"], nlohmann::json({9, 10, 82}));
    // Raw output is the 16 bytes themselves with no line end. The expected string needs its
    // explicit length because it contains NUL bytes.
    Output raw = run({"-o", "raw", "sel", "show", "1"});
    EXPECT_EQ(raw.out,
              std::string("\x01\x00\x02\x94\x54\xe8\x6a\x20\x00\x04\x04\x30\x01\x09\x0a\x52", 16));
    // With --index the number counts from 0, so 2 is the first index past two records.
    Output past = run({"sel", "show", "--index", "2"});
    EXPECT_EQ(past.exitCode, 1);
    EXPECT_EQ(past.err, "jrlctl: no SEL record 2: the SEL holds 2 records (0..1)\n");
}

TEST_F(JrlctlTest, ExportWritesTheWholeLog)
{
    // The file lies in the suite's directory and does not change the log.
    const std::string file = dir_->file("export.json");
    expectOutput(run({"export", file}), "exported the log to " + file + "\n");
    const std::string text = jrltest::readFile(file);
    // One JSON object per line, oldest event first, unlike list: exported[0] is event 1. The keys
    // are also those of the library's export, "MessageID" here and "message_id" in jrlctl's own
    // JSON.
    const auto exported = jrltest::lines(text);
    ASSERT_EQ(exported.size(), 6u);
    EXPECT_EQ(nlohmann::json::parse(exported[0])["MessageID"], "ZTA0101");
    // size reports how many bytes an export would take, so it has to agree with the file just
    // written.
    expectOutput(run({"size"}), std::to_string(text.size()) + "\n");
}

// pages with n prefixes of 4 characters (5 bytes each with its end).
std::vector<std::string> prefixArgs(int n)
{
    // A command line that goes wrong by its length alone, as each single prefix in it is
    // acceptable.
    std::vector<std::string> args{"pages", "--per-page", "5"};
    // 10 + i % 90 stays within 10 and 99, so each prefix has four characters, ZT10 to ZT99, and
    // from i = 90 on they repeat. The caller's 103 prefixes take 103 * 5 = 515 bytes; 102 would
    // take 510 and still fit into 512.
    for (int i = 0; i < n; ++i)
        args.insert(args.end(), {"--prefix", "ZT" + std::to_string(10 + i % 90)});
    return args;
}

TEST_F(JrlctlTest, BadInputIsReportedWithItsStatus)
{
    // One refused call with its complete error text. Standard output has no field because it must
    // stay empty in all cases.
    struct Case {
        const char *name;
        std::vector<std::string> args;
        // 2 means the command line itself is wrong, and the text then ends with the pointer to
        // --help. 1 means a well-formed request that could not be carried out, such as an event
        // past the end of the log.
        int exitCode;
        const char *err;
    };
    // The limits are tried one step outside: 256 characters for 255, 129 for 128, 81 for 80, agent
    // 78 for 77. The sixty ampersands are short as typed, but each is stored as the five
    // characters of &amp;, which makes 300. In the non-ASCII argument the first byte outside the
    // range is the fourth. The agent range starts at 0 for the list filter and at 1 for submit.
    const Case kCases[] = {
        {"unknown subcommand",
         {"frobnicate"},
         2,
         "jrlctl: unknown command: frobnicate\nRun with --help for more information.\n"},
        {"non-numeric sequence number",
         {"show", "abc"},
         2,
         "jrlctl: Could not convert: seq = abc\nRun with --help for more information.\n"},
        {"missing argument",
         {"comment", "3", "text"},
         2,
         "jrlctl: --user is required\nRun with --help for more information.\n"},
        {"bad output format",
         {"-o", "xml", "list"},
         2,
         "jrlctl: --output: xml not in "
         "{table,short-iso,cat,json,json-pretty,json-seq,redfish,raw}\nRun with --help for more "
         "information.\n"},
        {"bad time",
         {"list", "--since", "last tuesday"},
         2,
         "jrlctl: --since: not a time (try 'today', '-2h', '1 hour ago', '2026-11-02 08:00', "
         "'2026-11-02T08:00:00+01:00' or seconds): last tuesday\nRun with --help for more "
         "information.\n"},
        {"skip with start",
         {"list", "--skip", "1", "--start", "2"},
         2,
         "jrlctl: --start excludes --skip\nRun with --help for more information.\n"},
        // Values the library would refuse are usage errors, with the valid range.
        {"invalid severity",
         {"submit", "--severity", "9", "ZTA0101", "x"},
         2,
         "jrlctl: --severity: value 9 is outside 0..3\nRun with --help for more information.\n"},
        {"invalid category",
         {"submit", "--category", "7", "ZTA0101"},
         2,
         "jrlctl: --category: value 7 is outside 0..6\nRun with --help for more information.\n"},
        {"severity filter past the range",
         {"list", "-p", "4"},
         2,
         "jrlctl: --priority: value 4 is outside 0..3\nRun with --help for more information.\n"},
        {"agent filter past the range",
         {"list", "--agent", "99"},
         2,
         "jrlctl: --agent: Value 99 not in range 0 to 77\nRun with --help for more information.\n"},
        {"prefix too long",
         {"list", "--prefix", "ZTAXX"},
         2,
         "jrlctl: --prefix: a message-ID prefix has at most 4 characters: ZTAXX\nRun with --help "
         "for more information.\n"},
        {"invalid agent",
         {"submit", "--agent", "78", "ZTA0101"},
         2,
         "jrlctl: --agent: Value 78 not in range 1 to 77\nRun with --help for more information.\n"},
        {"message ID too long",
         {"submit", "ZTAX00300"},
         2,
         "jrlctl: msgid: a message ID is 1 to 4 letters followed by 0 to 4 digits (ZTA0101, "
         "LOG006): ZTAX00300\nRun with --help for more information.\n"},
        {"message ID of the wrong form",
         {"submit", "12AB"},
         2,
         "jrlctl: msgid: a message ID is 1 to 4 letters followed by 0 to 4 digits (ZTA0101, "
         "LOG006): 12AB\nRun with --help for more information.\n"},
        {"device descriptor too long",
         {"submit", "ZTA0101", "--fqdd", std::string(256, 'f')},
         2,
         "jrlctl: --fqdd: at most 255 characters, not 256\nRun with --help for more "
         "information.\n"},
        {"message argument too long once escaped",
         {"submit", "ZTA0101", "--arg", std::string(60, '&')},
         2,
         "jrlctl: --arg: at most 255 characters as stored, where & < > \" ' take 4 to 6 each: "
         "this one takes 300\nRun with --help for more information.\n"},
        {"message argument not ASCII",
         {"submit", "ZTA0101", "--arg", "caf\xc3\xa9"},
         2,
         "jrlctl: --arg: only printable ASCII is stored here; character 4 is not\nRun with "
         "--help for more information.\n"},
        {"comment too long",
         {"comment", "3", "--replace", "--user", "u", std::string(129, 'c')},
         2,
         "jrlctl: text: at most 128 characters, not 129\nRun with --help for more "
         "information.\n"},
        {"commenter too long",
         {"comment", "3", "--replace", "--user", std::string(81, 'u'), "c"},
         2,
         "jrlctl: --user: at most 80 characters, not 81\nRun with --help for more "
         "information.\n"},
        {"zero events per page",
         {"pages", "--per-page", "0"},
         2,
         "jrlctl: --per-page: Value 0 not in range 1 to 4294967295\nRun with --help for more "
         "information.\n"},
        {"inverted time window",
         {"list", "--since", "2026-11-05", "--until", "2026-11-01"},
         2,
         "jrlctl: --since: the window ends before it starts: --since 2026-11-05 is after "
         "--until 2026-11-01\nRun with --help for more information.\n"},
        {"prefixes past the filter's 512 bytes", prefixArgs(103), 2,
         "jrlctl: --prefix: the prefixes take 515 bytes with their ends; at most 512 fit\nRun "
         "with --help for more information.\n"},
        {"prefix not printable",
         {"list", "--prefix", "Z\tA"},
         2,
         "jrlctl: --prefix: a message-ID prefix is printable ASCII: Z\tA\nRun with --help for "
         "more information.\n"},
        {"sequence number past the log",
         {"show", "99"},
         1,
         "jrlctl: no event 99: the log holds 1..6\n"},
        {"start past the log",
         {"list", "--start", "7"},
         1,
         "jrlctl: no event 7: the log holds 1..6\n"},
        {"configuration results of event 0",
         {"config-results", "0"},
         1,
         "jrlctl: cannot read the configuration results of event 0: JRL_STATUS_INVALID_SEQUENCE "
         "(0x2C18): sequence number 0 is not valid\n"},
        {"SEL range inverted",
         {"sel", "list", "1", "0"},
         1,
         "jrlctl: no SEL records 1..0: the first index is after the last\n"},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        Output o = run(c.args);
        EXPECT_EQ(o.exitCode, c.exitCode);
        EXPECT_EQ(o.err, c.err);
        // A refused call prints nothing on stdout, so a script reading it never takes an error for
        // data.
        EXPECT_EQ(o.out, "");
    }
    // None of the refused calls changed the log.
    expectOutput(run({"range"}), "first 1 last 6\n");
    // Every category, or every severity, is no filter (the library takes at most 6 and 3).
    const std::string all = run({"list"}).out;
    // Seven categories and four severities are one more than the filter can hold, so passing them
    // on would be refused. The output must equal that of a plain list. The three cases also cover
    // ranges in numbers and in names.
    for (const auto &args :
         {std::vector<std::string>{"list", "--category", "0", "--category", "1..6"},
          std::vector<std::string>{"list", "--severity", "0..3"},
          std::vector<std::string>{"list", "-p", "unspecified..info"}})
        expectOutput(run(args), all);
}

TEST_F(JrlctlTest, EverySubcommandHasHelp)
{
    // The empty first entry is jrlctl itself with --help. A new subcommand has to be added here by
    // hand to be covered.
    const std::vector<std::vector<std::string>> kCommands = {{},
                                                             {"submit"},
                                                             {"comment"},
                                                             {"list"},
                                                             {"pages"},
                                                             {"show"},
                                                             {"range"},
                                                             {"config-results"},
                                                             {"job"},
                                                             {"job-log"},
                                                             {"export"},
                                                             {"size"},
                                                             {"clear"},
                                                             {"sel"},
                                                             {"sel", "count"},
                                                             {"sel", "show"},
                                                             {"sel", "list"},
                                                             {"sel", "clear"},
                                                             {"test-event"},
                                                             {"validate"},
                                                             {"demo"}};
    // Taken by value, since --help is appended to the list in the loop.
    for (auto args : kCommands) {
        std::string name;
        for (const std::string &a : args)
            name += a + " ";
        SCOPED_TRACE(name);
        args.push_back("--help");
        Output o = run(args);
        EXPECT_EQ(o.exitCode, 0);
        // The usage heading is what is checked, not the full help text, so wording can change
        // freely.
        EXPECT_NE(o.out.find("Usage:"), std::string::npos) << o.out;
        EXPECT_EQ(o.err, "");
    }
}

// Runs on stores of their own.
class JrlctlStoreTest : public ::testing::Test
{
  protected:
    // A test may point this process's simulator controls at its store; leave none behind.
    void TearDown() override
    {
        // Same order as in the other fixture: the variable is cleared first, so that the reset
        // lets go of the store and does not pick it up again.
        unsetenv("ZTJRL_STORE");
        ztsim_reset();
    }
    // Unlike JrlctlTest::run this takes the store from the caller, because these tests use new,
    // foreign or default locations.
    Output run(std::vector<std::string> args, const std::string &store)
    {
        args.insert(args.begin(), {"--store", store});
        return runTool(args, dir_.path());
    }
    // googletest makes a new fixture object for each test, so each gets a directory of its own and
    // may use any file name in it.
    TempDir dir_;
};

TEST_F(JrlctlStoreTest, StoreTheLibraryRefusesSpoolsTheSubmission)
{
    // A store of a format version this build does not know: jrlctl's own checks let it through
    // (it is one of ours), the store refuses it and says why.
    const std::string store = dir_.file("future.db");
    // Clearing creates the file as a valid store, which the block below then changes.
    ASSERT_EQ(run({"clear"}, store).exitCode, 0);
    {
        // The connection is closed again before jrlctl runs, so the tool meets a finished file and
        // no open handle.
        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open(store.c_str(), &db), SQLITE_OK);
        // user_version is a number SQLite keeps in the file header for the application's use and
        // does not interpret itself. Changing it leaves the tables as they are.
        ASSERT_EQ(sqlite3_exec(db, "PRAGMA user_version = 7", nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    }
    // The same line is expected after the status message of both calls below.
    const std::string problem =
        "jrlctl: log store " + store + " unusable: unknown format version 7\n";
    Output listed = run({"list"}, store);
    EXPECT_EQ(listed.exitCode, 1);
    EXPECT_EQ(listed.err, "jrlctl: cannot list the log: SM_STATUS_FAILURE (0xFFFFFFFF): the log "
                          "service failed, refused the request or could not be reached\n" +
                              problem);
    // A submission that cannot reach the service is kept in the spool file.
    Output o = run({"submit", "ZTA0101", "hello"}, store);
    EXPECT_EQ(o.exitCode, 1);
    EXPECT_EQ(o.err, "jrlctl: cannot submit ZTA0101: SM_STATUS_FAILURE (0xFFFFFFFF): the log "
                     "service failed, refused the request or could not be reached\n" +
                         problem +
                         "jrlctl: the library kept it in the spool file "
                         "/var/run/jrlpop/DMDownJRLog\n");
    // The spool file has one fixed path, whatever store is chosen, so entries of other runs may be
    // in it too. That is why the test searches it for the message ID instead of comparing the
    // whole content.
    const std::string spool = jrltest::readFile("/var/run/jrlpop/DMDownJRLog");
    EXPECT_NE(spool.find("ZTA0101"), std::string::npos);
}

TEST_F(JrlctlStoreTest, EmptyLogListsNothing)
{
    const std::string store = dir_.file("empty.db");
    // The store does not exist yet; clear makes an empty one, and the calls below read it.
    expectOutput(run({"clear"}, store), "log cleared\n");
    expectOutput(run({"list"}, store), kNoEntries);
    expectOutput(run({"list", "--severity", "1"}, store), kNoEntries);
    expectOutput(run({"range"}, store), "the log is empty\n");
    expectOutput(run({"pages", "--per-page", "5"}, store), "0 matching events, 0 pages of 5\n");
    // On an empty log the message has no range to name and says so, with exit code 1. Listing the
    // same log is a success.
    Output o = run({"show", "1"}, store);
    EXPECT_EQ(o.exitCode, 1);
    EXPECT_EQ(o.err, "jrlctl: no event 1: the log is empty\n");
}

TEST_F(JrlctlStoreTest, DefaultStoreUnderXdgStateHome)
{
    const std::string state = dir_.file("state");
    const char *saved = std::getenv("XDG_STATE_HOME");
    // The value is copied before setenv, which may invalidate the pointer getenv returned.
    // Afterwards the pointer serves only to tell an unset variable from one that was set.
    const std::string savedValue = saved ? saved : "";
    setenv("XDG_STATE_HOME", state.c_str(), 1);
    // Called without the fixture's run(), which would add --store and hide the default.
    Output o = runTool({"submit", "-q", "ZTA0101", "hello"}, dir_.path());
    if (saved)
        setenv("XDG_STATE_HOME", savedValue.c_str(), 1);
    else
        unsetenv("XDG_STATE_HOME");
    EXPECT_EQ(o.exitCode, 0) << o.err;
    // With -q a successful submit prints nothing.
    EXPECT_EQ(o.out, "");
    // Reading through the explicit path proves where the event was written, and that missing
    // directories on the way were made.
    Output listed = run({"-o", "json", "list"}, state + "/jrlctl/jrl.db");
    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    EXPECT_EQ(nlohmann::json::parse(listed.out)["attributes"]["Message"], "hello");
}

// ZTJRL_STORE, which the library and the examples read, chooses the store below --store and
// above the default location; an empty one counts as unset.
TEST_F(JrlctlStoreTest, StoreFromTheEnvironmentBelowTheOption)
{
    // The three places an event could land. fallback is the path below XDG_STATE_HOME that is used
    // when nothing else is chosen.
    const std::string state = dir_.file("env-state"), option = dir_.file("option.db"),
                      env = dir_.file("env.db"), fallback = state + "/jrlctl/jrl.db";
    struct Case {
        const char *name;
        const char *env;   // nullptr: unset
        bool withOption;   // --store option.db
        std::string lands; // the store the event went to
    };
    const Case kCases[] = {
        {"environment alone", env.c_str(), false, env},
        {"option over environment", env.c_str(), true, option},
        {"empty environment", "", false, fallback},
        {"neither", nullptr, false, fallback},
    };
    const char *saved = std::getenv("XDG_STATE_HOME");
    const std::string savedValue = saved ? saved : "";
    setenv("XDG_STATE_HOME", state.c_str(), 1);
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        // All three stores are removed before a case, so a file left by the case before it cannot
        // pass for one written now. Removing a file that is not there fails harmlessly, and the
        // result is not looked at.
        for (const std::string &f : {option, env, fallback})
            std::remove(f.c_str());
        if (c.env)
            setenv("ZTJRL_STORE", c.env, 1);
        else
            unsetenv("ZTJRL_STORE");
        // The case name is the message text, which ties the event found later to this very case.
        std::vector<std::string> args{"submit", "-q", "ZTA0101", c.name};
        if (c.withOption)
            args.insert(args.begin(), {"--store", option});
        Output o = runTool(args, dir_.path());
        // Cleared before the ASSERT, which could otherwise leave the variable set when it returns.
        unsetenv("ZTJRL_STORE");
        ASSERT_EQ(o.exitCode, 0) << o.err;
        for (const std::string &f : {option, env, fallback}) {
            Output listed = run({"-o", "json", "list"}, f);
            // The other two stores must not exist. Listing a store that is not there fails and
            // does not create it, so a zero exit code here would mean the event went to the wrong
            // place.
            if (f != c.lands) {
                EXPECT_NE(listed.exitCode, 0) << f << " was written: " << listed.out;
                continue;
            }
            ASSERT_EQ(listed.exitCode, 0) << listed.err;
            EXPECT_EQ(nlohmann::json::parse(listed.out)["attributes"]["Message"], c.name);
        }
    }
    if (saved)
        setenv("XDG_STATE_HOME", savedValue.c_str(), 1);
    else
        unsetenv("XDG_STATE_HOME");
}

TEST_F(JrlctlStoreTest, CommentShowsUpOnTheEvent)
{
    const std::string store = dir_.file("comment.db");
    // The first event of a new store gets sequence number 1, which the comment below refers to.
    expectOutput(run({"submit", "--agent", "14", "ZTC0101", "Fan rear-1 is slow"}, store),
                 "submitted ZTC0101; the log now ends at sequence number 1\n");
    expectOutput(run({"comment", "1", "--user", "jdoe", "Fan replaced"}, store),
                 "comment added to event 1\n");
    Output o = run({"-o", "json", "show", "1"}, store);
    ASSERT_EQ(o.exitCode, 0) << o.err;
    const nlohmann::json c = nlohmann::json::parse(o.out)["attributes"]["Comment"];
    EXPECT_EQ(c["user"], "jdoe");
    EXPECT_EQ(c["text"], "Fan replaced");
    // Taken before the refused call because the file may already hold entries from other tests;
    // what counts is that it stays the same.
    const std::string spoolBefore = jrltest::readFile("/var/run/jrlpop/DMDownJRLog");
    // The log ends at 1, so event 2 is just past it.
    Output missing = run({"comment", "2", "--user", "jdoe", "nothing there"}, store);
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(missing.err, "jrlctl: no event 2: the log holds 1..1\n");
    // The comment was refused before it reached the service, so nothing was spooled.
    EXPECT_EQ(jrltest::readFile("/var/run/jrlpop/DMDownJRLog"), spoolBefore);
}

TEST_F(JrlctlStoreTest, EventWithoutAttributes)
{
    // A 36-byte record, which the library's single-event reader refuses.
    const std::string store = dir_.file("bare.db");
    // A message ID with no text, user or other option gives a record that is all header.
    ASSERT_EQ(run({"submit", "-q", "ZTA0101"}, store).exitCode, 0);
    Output o = run({"-o", "json", "show", "1"}, store);
    ASSERT_EQ(o.exitCode, 0) << o.err;
    const nlohmann::json e = nlohmann::json::parse(o.out);
    // 36 bytes is the header alone, the same amount that comes before the first TLV in the hex
    // dump of event 2 above.
    EXPECT_EQ(e["size"], 36);
    EXPECT_EQ(e["attributes"], nlohmann::json::object());
    // Commenting has to work on such an event too, though it has no attribute to start from.
    expectOutput(run({"comment", "1", "--user", "a", "noted"}, store),
                 "comment added to event 1\n");
}

TEST_F(JrlctlStoreTest, ShowOfAMissingEntryInsideTheRange)
{
    // This process points the simulator's controls at a new store (resetting it empties it,
    // and it is still empty), then takes entry 2 out of the log jrlctl writes.
    const std::string store = dir_.file("gap.db");
    // Has to be set before the reset, since that is when the controls of this process take up the
    // store. The submission follows the reset, which would otherwise empty the log again.
    setenv("ZTJRL_STORE", store.c_str(), 1);
    ztsim_reset();
    ASSERT_EQ(run({"submit", "-q", "--repeat", "3", "ZTA0101", "x"}, store).exitCode, 0);
    // The log still runs from 1 to 3, so the range check alone would let event 2 pass; the gap
    // shows only when the entry itself is looked up.
    ztsim_jrl_erase(2);
    for (const auto &args : std::vector<std::vector<std::string>>{
             {"show", "2"}, {"comment", "2", "--user", "a", "noted"}}) {
        SCOPED_TRACE(args[0]);
        Output o = run(args, store);
        EXPECT_EQ(o.exitCode, 1);
        // The error names event 1, the nearest older one, and does not show it in place of the
        // event asked for. The comment call must stop in the same way rather than land on event 1.
        EXPECT_EQ(o.err, "jrlctl: no event 2: the nearest older event is 1\n");
        EXPECT_EQ(o.out, "");
    }
    Output listed = run({"-o", "json", "list"}, store);
    // The extra parentheses keep the comma in the braces from splitting the macro argument.
    EXPECT_EQ(seqsOf(listed), (std::vector<int>{3, 1}));
}

TEST_F(JrlctlStoreTest, ClearingTheSelWithAUserLogsIt)
{
    const std::string store = dir_.file("sel.db");
    // Without a user nothing is written to the log, which the empty range below confirms.
    expectOutput(run({"sel", "clear"}, store), "SEL cleared\n");
    expectOutput(run({"range"}, store), "the log is empty\n");
    expectOutput(run({"sel", "clear", "--user", "root", "--ip", "192.0.2.9"}, store),
                 "SEL cleared by root from 192.0.2.9; logged as SEL0014\n");
    expectOutput(run({"sel", "count"}, store), "0\n");
    // The log holds a single event at this point, and sequence number 0 shows it.
    Output o = run({"-o", "json", "show", "0"}, store);
    ASSERT_EQ(o.exitCode, 0) << o.err;
    const nlohmann::json e = nlohmann::json::parse(o.out);
    EXPECT_EQ(e["message_id"], "SEL0014");
    EXPECT_EQ(e["agent"], 65);
    EXPECT_EQ(e["attributes"]["MessageArguments"], nlohmann::json({"root", "192.0.2.9"}));
    // A user without an address is refused as a usage error, before the SEL is touched.
    Output half = run({"sel", "clear", "--user", "root"}, store);
    EXPECT_EQ(half.exitCode, 2);
    EXPECT_EQ(half.err, "jrlctl: --user requires --ip\nRun with --help for more information.\n");
}

TEST_F(JrlctlStoreTest, TestEventsFromTheMessageCatalogue)
{
    const std::string store = dir_.file("test-event.db");
    // The ID is given in lower case and stored in upper case. One call adds two events, the test
    // event as number 1 and LOG006 as number 2.
    expectOutput(run({"test-event", "zta0101"}, store),
                 "test event ZTA0101 submitted, followed by LOG006; the log now ends at sequence "
                 "number 2\n");
    Output o = run({"-o", "json", "list"}, store);
    ASSERT_EQ(o.exitCode, 0) << o.err;
    const auto events = jrltest::lines(o.out);
    ASSERT_EQ(events.size(), 2u);
    // Newest first, so the follow-up is at index 0 and the test event at index 1. LOG006 names the
    // tested ID as its argument.
    const nlohmann::json follow = nlohmann::json::parse(events[0]);
    const nlohmann::json test = nlohmann::json::parse(events[1]);
    EXPECT_EQ(follow["message_id"], "LOG006");
    EXPECT_EQ(follow["attributes"]["MessageArguments"], nlohmann::json({"ZTA0101"}));
    EXPECT_EQ(test["message_id"], "ZTA0101");
    EXPECT_EQ(test["agent"], 60);
    // No argument was given on the command line; these come with the test event.
    EXPECT_EQ(test["attributes"]["MessageArguments"],
              nlohmann::json({"admin", "198.51.100.12", "GUI"}));

    expectOutput(run({"test-event", "--enhanced", "ZTC0101"}, store),
                 "test event ZTC0101 submitted, followed by LOG006; the log now ends at sequence "
                 "number 4\n");
    // The two events of the first call took numbers 1 and 2, so the enhanced event is 3 and its
    // LOG006 is 4.
    Output enhanced = run({"-o", "json", "show", "3"}, store);
    ASSERT_EQ(enhanced.exitCode, 0) << enhanced.err;
    const nlohmann::json attrs = nlohmann::json::parse(enhanced.out)["attributes"];
    EXPECT_EQ(attrs["Username"], "Test-User");
    EXPECT_EQ(attrs["Component"], "TEST-TOOL");

    // An ID the registry does not know is a failed request, exit code 1, though it is well formed
    // enough to be passed on.
    Output unknown = run({"test-event", "NOPE1"}, store);
    EXPECT_EQ(unknown.exitCode, 1);
    EXPECT_EQ(unknown.err, "jrlctl: cannot generate a test event for NOPE1: "
                           "SM_STATUS_KEY_NOT_FOUND (0x127): the message registry does not know "
                           "the message ID\n");
    expectOutput(run({"validate", "ztc0101"}, store), "ZTC0101: valid\n");
}

TEST_F(JrlctlStoreTest, ClearEmptiesTheLog)
{
    const std::string store = dir_.file("clear.db");
    // --repeat 3 stores three separate events, numbers 1 to 3, as the range shows.
    ASSERT_EQ(run({"submit", "-q", "--repeat", "3", "ZTA0101"}, store).exitCode, 0);
    expectOutput(run({"range"}, store), "first 1 last 3\n");
    expectOutput(run({"clear"}, store), "log cleared\n");
    expectOutput(run({"range"}, store), "the log is empty\n");
}

TEST_F(JrlctlStoreTest, DemoFillsTheStoreAndCanRunTwice)
{
    const std::string store = dir_.file("demo.db");
    // The first round meets no store. The second meets the one just filled and passes --force to
    // replace it.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // The second round replaces what the first one wrote.
        Output o = run(round == 0 ? std::vector<std::string>{"demo", "--events", "400"}
                                  : std::vector<std::string>{"demo", "--events", "400", "--force"},
                       store);
        ASSERT_EQ(o.exitCode, 0) << o.err;
        // rfind with position 0 can match only at the start, so this compares the beginning of the
        // output and leaves the rest open. The numbers start at 1 in both rounds; had the second
        // round added to the first, they would go on past 402.
        EXPECT_EQ(o.out.rfind("demo: 400 events over 28 days (sequence numbers 1..402)", 0), 0u)
            << o.out;
        // The demo ends with a call the library refuses, shown as the user would see it.
        EXPECT_EQ(o.err, "jrlctl: cannot generate a test event for ZZZ9999: "
                         "SM_STATUS_KEY_NOT_FOUND (0x127): the message registry does not know the "
                         "message ID\n");
    }
    expectOutput(run({"range"}, store), "first 1 last 402\n");
    expectOutput(run({"sel", "count"}, store), "6\n");
    // --start 400 leaves out events 401 and 402 and lists the 400 from there back to 1, so the
    // time span and the agents below are those of the first 400.
    Output o = run({"-o", "json", "list", "--start", "400"}, store);
    ASSERT_EQ(o.exitCode, 0);
    const auto events = jrltest::lines(o.out);
    ASSERT_EQ(events.size(), 400u);
    // Spread over weeks, oldest first.
    const int64_t newest = nlohmann::json::parse(events.front())["time"];
    // front() is the newest event and back() the oldest, as in any listing.
    const int64_t oldest = nlohmann::json::parse(events.back())["time"];
    // 27 days are 2332800 seconds, a little under the 28 days the demo reports, as first and last
    // event need not lie on the very ends of the period.
    EXPECT_GT(newest - oldest, 27 * 24 * 3600);
    // A set keeps each agent once, so its size is the number of different agents. At least five
    // must appear for the demo log to count as varied.
    std::set<std::string> agents;
    for (const std::string &line : events)
        agents.insert(std::to_string(nlohmann::json::parse(line)["agent"].get<int>()));
    EXPECT_GE(agents.size(), 5u);
}

} // namespace
