// The simulated job-scoped log.
#include "sim_test_util.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace simtest;

namespace
{

// Exercises the lookup of log events by job id. The fixture resets the simulator and stores five
// entries, and the tests query them through ask(), sometimes after adding events or forcing a
// status, a count or a fault. The simulator keeps its state between calls, so it is reset before
// and after a test to stop controls leaking into the next one.
class SimJobs : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ztsim_reset();
        const char *const job1a[] = {"JobID", "JID_1", "Message", "step one", nullptr};
        const char *const job10[] = {"JobID", "JID_10", "Message", "other job", nullptr};
        const char *const job1b[] = {"JobID", "JID_1", nullptr};
        // Differs from JID_1 only in case, as JID_10 differs only by a longer tail, so a
        // case-blind or prefix match would return too many events.
        const char *const near[] = {"JobID", "jid_1", "Message", "case differs", nullptr};
        const char *const none[] = {"Message", "no job", nullptr};
        ztsim_jrl_put(2, 1, 1, 1, 1000, "JOB1", job1a);
        ztsim_jrl_put(3, 1, 1, 1, 1001, "JOB2", job10);
        ztsim_jrl_put(4, 1, 1, 1, 1002, "JOB3", none);
        ztsim_jrl_put(5, 1, 1, 1, 1003, "JOB4", job1b);
        ztsim_jrl_put(6, 1, 1, 1, 1004, "JOB5", near);
    }
    void TearDown() override { ztsim_reset(); }

    static DA::QMJRLResponse ask(const std::string &job)
    {
        return DA::JRL::GetQMJRLFromJobId(kJrlService, kJrlPath, job);
    }
};

TEST_F(SimJobs, ListsEventsWhoseJobMatchesExactly)
{
    DA::QMJRLResponse r = ask("JID_1");
    EXPECT_EQ(r.status, 0);
    ASSERT_EQ(r.events.size(), 2u);
    EXPECT_EQ(r.NoOfQMJRLogEvent, 2u);
    EXPECT_EQ(r.events[0].sequencenumber, 2);
    EXPECT_EQ(r.events[0].timestamp, 1000);
    EXPECT_EQ(r.events[0].messageID, "JOB1");
    EXPECT_EQ(r.events[0].JobId, "JID_1");
    EXPECT_EQ(r.events[0].Description, "step one");
    // Entry 5 has a JobID but no Message, so its description is empty and the event is still
    // listed.
    EXPECT_EQ(r.events[1].sequencenumber, 5);
    EXPECT_EQ(r.events[1].Description, "");
    EXPECT_STREQ(ztsim_jobs_last_id(), "JID_1");
}

TEST_F(SimJobs, UnknownJobGivesEmptyValidList)
{
    // "JID_" is a prefix of stored ids, and the empty string must not pick up entry 4, which has
    // no JobID.
    for (const char *job : {"JID_", "", "JID_2"}) {
        SCOPED_TRACE(job);
        DA::QMJRLResponse r = ask(job);
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(r.events.empty());
        EXPECT_EQ(r.NoOfQMJRLogEvent, 0u);
    }
}

TEST_F(SimJobs, ExtraEventsFollowTheLogsOwn)
{
    // Both numbers exceed 32 bits; cut to 32 bits they would read back as 7 and 5.
    ztsim_jobs_add("JID_1", (int64_t{1} << 32) + 7, (int64_t{1} << 32) + 5, "LONGMSGID123",
                   "extra");
    ztsim_jobs_add("JID_9", 1, 1, nullptr, nullptr);
    // An event with a null job must turn up in neither list queried below.
    ztsim_jobs_add(nullptr, 1, 1, "X", "Y");
    DA::QMJRLResponse r = ask("JID_1");
    ASSERT_EQ(r.events.size(), 3u);
    EXPECT_EQ(r.events[2].sequencenumber, (int64_t{1} << 32) + 7);
    EXPECT_EQ(r.events[2].timestamp, (int64_t{1} << 32) + 5);
    EXPECT_EQ(r.events[2].messageID, "LONGMSGID123");
    EXPECT_EQ(r.NoOfQMJRLogEvent, 3u);
    DA::QMJRLResponse nine = ask("JID_9");
    ASSERT_EQ(nine.events.size(), 1u);
    EXPECT_EQ(nine.events[0].messageID, "");
}

TEST_F(SimJobs, ForcedStatusAndCount)
{
    ztsim_jobs_force_status(1, 7);
    // The forced count replaces only the reported number, so it can disagree with the two events
    // returned.
    ztsim_jobs_force_count(1, 10);
    DA::QMJRLResponse r = ask("JID_1");
    EXPECT_EQ(r.status, 7);
    EXPECT_EQ(r.NoOfQMJRLogEvent, 10u);
    EXPECT_EQ(r.events.size(), 2u);

    // A zero first argument switches the override off, whatever value follows it.
    ztsim_jobs_force_status(0, 7);
    ztsim_jobs_force_count(0, 10);
    r = ask("JID_1");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.NoOfQMJRLogEvent, 2u);
}

TEST_F(SimJobs, FaultsAndWrongEndpoint)
{
    ztsim_fault("JRL::GetQMJRLFromJobId", ZTSIM_FAULT_RETURN, -5, nullptr, 0);
    DA::QMJRLResponse r = ask("JID_1");
    EXPECT_EQ(r.status, -5);
    EXPECT_TRUE(r.events.empty());
    EXPECT_EQ(r.NoOfQMJRLogEvent, 0u);

    ztsim_fault("JRL::GetQMJRLFromJobId", ZTSIM_FAULT_THROW, 0,
                "org.freedesktop.DBus.Error.Timeout: Connection timed out", 0);
    try {
        ask("JID_2");
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error &e) {
        EXPECT_STREQ(e.what(), "org.freedesktop.DBus.Error.Timeout: Connection timed out");
    }
    EXPECT_STREQ(ztsim_jobs_last_id(), "JID_2"); // recorded although it threw

    // The fault has to go first: it also throws std::runtime_error and would satisfy the next
    // check without the endpoint being tested.
    ztsim_fault("JRL::GetQMJRLFromJobId", ZTSIM_FAULT_NONE, 0, nullptr, 0);
    EXPECT_THROW(DA::JRL::GetQMJRLFromJobId(kSelService, kJrlPath, "JID_1"), std::runtime_error);
}

TEST_F(SimJobs, ResetDropsControls)
{
    ztsim_jobs_force_status(1, 3);
    ztsim_jobs_add("JID_1", 1, 1, "A", "B");
    // Makes the last id non-null, so the null check after the reset proves something.
    ask("JID_1");
    ztsim_reset();
    EXPECT_EQ(ztsim_jobs_last_id(), nullptr);
    DA::QMJRLResponse r = ask("JID_1");
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.events.empty()); // the log was emptied too
}

} // namespace
