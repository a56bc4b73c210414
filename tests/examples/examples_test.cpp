// The example programs of examples/ against a log of ten events seeded into a store file, their
// output compared line for line: what the README shows is what they print.
#include "run_tool.hpp"
#include "ztjrlwrap.h"
#include "ztsim.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{

// Gives each test its own store file in a fresh temporary directory. The test process seeds that
// store through the simulator, and the example programs, started as separate processes, find it
// through the ZTJRL_STORE variable.
class ExamplesTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // mkdtemp overwrites the X characters in place, so this must be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/ztjrl-examples-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        // Set before the reset, so that the simulator is reset with this test's store path already
        // in the environment.
        setenv("ZTJRL_STORE", (dir_ + "/jrl.db").c_str(), 1);
        ztsim_reset();
    }

    // Undoes SetUp, and also covers a test that pointed ZTJRL_STORE elsewhere. The directory goes
    // last, once the simulator has been reset.
    void TearDown() override
    {
        unsetenv("ZTJRL_STORE");
        ztsim_reset();
        std::filesystem::remove_all(dir_);
    }

    // Ten events, one every ten minutes from 2026-12-01 08:00:00 UTC.
    static void seedLog()
    {
        struct Event {
            uint16_t category, severity, agent;
            const char *id, *message;
        };
        const Event events[] = {
            {JRL_CATEGORY_SYSTEM_HEALTH, JRL_SEVERITY_INFORMATIONAL, 2, "EXA0001",
             "Controller started."},
            {JRL_CATEGORY_SYSTEM_HEALTH, JRL_SEVERITY_WARNING, 21, "EXA0102",
             "The coolant flow of pump 1 is below 4.5 l/min."},
            {JRL_CATEGORY_SYSTEM_HEALTH, JRL_SEVERITY_CRITICAL, 21, "EXA0103",
             "The coolant flow of pump 1 stopped."},
            {JRL_CATEGORY_SYSTEM_HEALTH, JRL_SEVERITY_INFORMATIONAL, 21, "EXA0101",
             "The coolant flow of pump 1 is normal."},
            {JRL_CATEGORY_SYSTEM_HEALTH, JRL_SEVERITY_CRITICAL, 30, "EXA0201",
             "The door of rack A is open."},
            {JRL_CATEGORY_SYSTEM_HEALTH, JRL_SEVERITY_INFORMATIONAL, 30, "EXA0202",
             "The door of rack A is closed."},
            {JRL_CATEGORY_SYSTEM_HEALTH, JRL_SEVERITY_WARNING, 15, "EXA0301",
             "The supply voltage of board 3 is above 12.6 V."},
            {JRL_CATEGORY_SYSTEM_HEALTH, JRL_SEVERITY_CRITICAL, 15, "EXA0302",
             "The supply voltage of board 3 is above 13.2 V."},
            {JRL_CATEGORY_SYSTEM_HEALTH, JRL_SEVERITY_INFORMATIONAL, 15, "EXA0300",
             "The supply voltage of board 3 is within range."},
            {JRL_CATEGORY_AUDIT, JRL_SEVERITY_INFORMATIONAL, 69, "EXA0002",
             "Operator alice logged in from 192.0.2.10."},
        };
        // Event n is stamped start + (n - 1) * 600. Event 8 gets 4200 seconds, which is 70
        // minutes, and so appears as 09:10:00 in the expected listings.
        const int64_t start = 1796112000; // 2026-12-01 08:00:00 UTC
        uint32_t seq = 0;
        for (const Event &e : events) {
            // Incremented before use, so sequence numbers run from 1 to 10 in the order of the
            // table.
            ++seq;
            // Attributes are passed as name and value pairs ended by a null pointer.
            const char *attrs[] = {"Message", e.message, nullptr};
            ASSERT_EQ(ztsim_jrl_put(seq, e.category, e.severity, e.agent, start + (seq - 1) * 600,
                                    e.id, attrs),
                      0);
        }
        // Storing the events is not enough for the listings, which work from the sequence range;
        // it is set to 1 to 10 after the last event is in place.
        ztsim_jrl_set_range(1, seq);
    }

    // The program path becomes the first element of the argument vector, and the arguments of the
    // test follow it.
    jrltest::Output run(const char *bin, const std::vector<std::string> &args = {})
    {
        std::vector<std::string> argv{bin};
        argv.insert(argv.end(), args.begin(), args.end());
        return jrltest::runProgram(argv, dir_);
    }

    // Path of the temporary directory, without a trailing slash; the store file is jrl.db inside
    // it.
    std::string dir_;
};

TEST_F(ExamplesTest, LastCriticalWalksTheFilteredList)
{
    seedLog();
    // The critical events are 3, 5 and 8. A limit of 2 keeps the newest two, 8 and 5, and drops 3.
    jrltest::Output r = run(LAST_CRITICAL_BIN, {"2"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "2 critical events, newest first\n"
                     "2026-12-01 09:10:00       8  EXA0302   The supply voltage of board 3 is "
                     "above 13.2 V.\n"
                     "2026-12-01 08:40:00       5  EXA0201   The door of rack A is open.\n");
    // Without an argument: up to five, here all three.
    r = run(LAST_CRITICAL_BIN);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "3 critical events, newest first\n"
                     "2026-12-01 09:10:00       8  EXA0302   The supply voltage of board 3 is "
                     "above 13.2 V.\n"
                     "2026-12-01 08:40:00       5  EXA0201   The door of rack A is open.\n"
                     "2026-12-01 08:20:00       3  EXA0103   The coolant flow of pump 1 "
                     "stopped.\n");
}

TEST_F(ExamplesTest, PageLogVisitsEveryEventOnce)
{
    seedLog();
    // Ten events at four per page make pages of 4, 4 and 2, numbered from the newest event down.
    jrltest::Output r = run(PAGE_LOG_BIN, {"4"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "page 1 of 3 (10 events in the log)\n"
                     "      10  EXA0002   informational\n"
                     "       9  EXA0300   informational\n"
                     "       8  EXA0302   critical\n"
                     "       7  EXA0301   warning\n"
                     "page 2 of 3 (10 events in the log)\n"
                     "       6  EXA0202   informational\n"
                     "       5  EXA0201   critical\n"
                     "       4  EXA0101   informational\n"
                     "       3  EXA0103   critical\n"
                     "page 3 of 3 (10 events in the log)\n"
                     "       2  EXA0102   warning\n"
                     "       1  EXA0001   informational\n");
    // The second argument stops after that many pages.
    r = run(PAGE_LOG_BIN, {"3", "2"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // The heading still counts all pages: ten events at three per page need four, although the run
    // ends after two.
    EXPECT_EQ(r.out, "page 1 of 4 (10 events in the log)\n"
                     "      10  EXA0002   informational\n"
                     "       9  EXA0300   informational\n"
                     "       8  EXA0302   critical\n"
                     "page 2 of 4 (10 events in the log)\n"
                     "       7  EXA0301   warning\n"
                     "       6  EXA0202   informational\n"
                     "       5  EXA0201   critical\n");
    // A page size that divides the log exactly ends without an empty page.
    r = run(PAGE_LOG_BIN, {"5"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // Ten events at five per page fill two pages exactly. Both checks are needed, since output
    // without any page heading would pass the first one.
    EXPECT_EQ(r.out.find("page 3"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("page 2 of 2"), std::string::npos) << r.out;
}

TEST_F(ExamplesTest, SubmitEventStoresArgumentsAndComment)
{
    seedLog();
    jrltest::Output r = run(SUBMIT_EVENT_BIN);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // The seeded log ends at 10, so the submitted event becomes number 11.
    EXPECT_EQ(r.out, "event 11, EXA0102, warning\n"
                     "  message:     The coolant flow of pump 2 is below 4.5 l/min.\n"
                     "  device:      cooling/pump-2\n"
                     "  argument 0:  2\n"
                     "  argument 1:  4.5\n"
                     "  comment:     \"Filter replaced, flow back to normal\" by oncall\n");
    // What the service stored, seen from the store itself.
    uint16_t category = 0, severity = 0, agent = 0;
    char id[64] = {};
    // Reads the header back through the simulator in this process, which checks the stored event
    // independently of what the example printed.
    ASSERT_EQ(ztsim_jrl_header(11, &category, &severity, &agent, nullptr, id), 0);
    EXPECT_EQ(category, JRL_CATEGORY_SYSTEM_HEALTH);
    EXPECT_EQ(severity, JRL_SEVERITY_WARNING);
    EXPECT_EQ(agent, 21);
    EXPECT_STREQ(id, "EXA0102");
    // The user name does not appear in the program's output, so only the store can confirm it.
    EXPECT_STREQ(ztsim_jrl_attr(11, "Username"), "coolantd");
    // The new warning is on the first page and is not critical.
    r = run(PAGE_LOG_BIN, {"4"});
    // The inner find gives the end of the first line and the outer one the end of the second, so
    // the substring is exactly the heading and the newest entry. Eleven events at four per page
    // still make three pages.
    EXPECT_EQ(r.out.substr(0, r.out.find('\n', r.out.find('\n') + 1) + 1),
              "page 1 of 3 (11 events in the log)\n"
              "      11  EXA0102   warning\n");
    // The new event is only a warning, so the newest critical one is still number 8. A count of
    // one also checks the singular wording of the heading.
    EXPECT_EQ(run(LAST_CRITICAL_BIN, {"1"}).out,
              "1 critical event, newest first\n"
              "2026-12-01 09:10:00       8  EXA0302   The supply voltage of board 3 is above 13.2 "
              "V.\n");
}

// Leaves out seedLog on purpose of the first two runs, which need an empty log. The status is -1,
// printed as an unsigned 32-bit value, hence 0xFFFFFFFF.
TEST_F(ExamplesTest, FailuresAreReportedByStatusName)
{
    // An empty log has no sequence range: the listings fail and say why.
    jrltest::Output r = run(PAGE_LOG_BIN);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "page_log: page 1: SM_STATUS_FAILURE (0xFFFFFFFF)\n");
    r = run(LAST_CRITICAL_BIN);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "last_critical: SM_STATUS_FAILURE (0xFFFFFFFF)\n");
    // A store that cannot be used: the submission is refused and spooled, and the example
    // says so instead of printing an event.
    setenv("ZTJRL_STORE", dir_.c_str(), 1); // a directory
    r = run(SUBMIT_EVENT_BIN);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "submit_event: ZTJRLWRAPSubmitEvent: SM_STATUS_FAILURE (0xFFFFFFFF)\n");
    // Nothing may reach standard output, or a caller reading it could take the refused event for a
    // stored one.
    EXPECT_EQ(r.out, "");
}

} // namespace
