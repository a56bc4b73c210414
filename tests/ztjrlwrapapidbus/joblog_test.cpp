// The job-scoped log through the exported entry, against the simulated service.
#include "ztjrlwrap.h"

#include "common/dlog_capture.hpp"
#include "ztsim.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{

// Drives the exported call with events, forced counts, forced statuses and faults planted in the
// simulator, then checks the return code, the bytes of the buffer and the captured log lines.
// Buffers are read by byte offset through u32At and entryAt. hasTrace and hasFailure look for the
// lines that carry the worker's name below. The simulator has to be set up before the call, and a
// buffer that was returned is freed once its contents have been compared.
constexpr char kWorker[] = "ZTJRLWRAPIntfGetQMJRLFromJobIDDbus";

// Reads the decimal number at s[i..] into *n and moves i behind it; false when there is none.
bool readNumber(const std::string &s, size_t &i, std::string *n)
{
    const size_t from = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9')
        ++i;
    *n = s.substr(from, i - from);
    // With no digit at i, *n is empty and i has not moved.
    return i > from;
}

// True when s[i..] starts with lit; moves i behind it.
bool readLiteral(const std::string &s, size_t &i, const std::string &lit)
{
    // i may equal s.size(), where compare sees an empty rest; beyond that it would throw. The
    // callers here move i only over characters already matched, so it stays in range.
    if (s.compare(i, lit.size(), lit) != 0)
        return false;
    i += lit.size();
    return true;
}

// True when some line of the given level is the trace form
// "JRLWRAP: ztjrlwrapapidbus.<n>.<worker>: [<worker>],[<n>]: <text>" with both numbers equal.
bool hasTrace(const zttest::DlogCapture &cap, const std::string &text, int level)
{
    for (const zttest::LogLine &l : cap.lines()) {
        size_t i = 0;
        std::string line1, line2;
        // The order matters: each reader starts where the one before it stopped, and && ends the
        // chain at the first mismatch. The two numbers are compared with each other and not with a
        // fixed value, so the tests hold when the number changes. The last compare takes the whole
        // rest of the line, so a text must be given with its newline if the line has one.
        if (l.level == level && readLiteral(l.text, i, "JRLWRAP: ztjrlwrapapidbus.") &&
            readNumber(l.text, i, &line1) &&
            readLiteral(l.text, i, std::string(".") + kWorker + ": [" + kWorker + "],[") &&
            readNumber(l.text, i, &line2) && readLiteral(l.text, i, "]: ") && line1 == line2 &&
            l.text.compare(i, std::string::npos, text) == 0)
            return true;
    }
    return false;
}

// "[<worker>]: <text>" lines.
bool hasFailure(const zttest::DlogCapture &cap, const std::string &text)
{
    return cap.hasForm2("ztjrlwrapapidbus", kWorker, std::string("[") + kWorker + "]" + text, 4);
}

// Copies the bytes out, so the offset needs no alignment and the type behind p does not matter.
uint32_t u32At(const void *p, size_t off)
{
    uint32_t v = 0;
    std::memcpy(&v, static_cast<const uint8_t *>(p) + off, sizeof v);
    return v;
}

// Entries follow a 4-byte count at a stride of 300, so entry 0 is at byte 4 and entry 1 at byte
// 304. There is no bound check: i must be below the number of slots in the block.
const _JRLogQMJRLEvent *entryAt(const _JRLogQMJRLResponse *buf, uint32_t i)
{
    return reinterpret_cast<const _JRLogQMJRLEvent *>(reinterpret_cast<const uint8_t *>(buf) + 4 +
                                                      300 * i);
}

class JobLogTest : public ::testing::Test
{
  protected:
    zttest::DlogCapture cap;
};

TEST_F(JobLogTest, BufferHoldsTheJobsEventsInOrder)
{
    struct Case {
        const char *name;
        int events;
        size_t blockSize;
    };
    // An empty answer still gets a block with one slot, hence 304 bytes for both none and one.
    constexpr Case kCases[] = {{"none", 0, 304}, {"one", 1, 304}, {"two", 2, 604}};
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a reset simulator, so events of the case before cannot add to its
        // count.
        ztsim_reset();
        ztsim_dlog_capture(1);
        const std::string job = std::string("JID_") + c.name;
        for (int i = 0; i < c.events; ++i)
            ztsim_jobs_add(job.c_str(), 100 + i, 1700000000 + i,
                           ("ZTX10" + std::to_string(i)).c_str(),
                           ("step " + std::to_string(i)).c_str());
        // An event of another job, which must appear neither in the count nor in the entries.
        ztsim_jobs_add("JID_other", 1, 1, "OTHER1", "not this job");
        _JRLogQMJRLResponse *buf = nullptr;
        ASSERT_EQ(ZTJRLWRAPGetQMJRLFromJobID(job.c_str(), &buf), 0) << cap.dump();
        ASSERT_NE(buf, nullptr);
        EXPECT_EQ(u32At(buf, 0), static_cast<uint32_t>(c.events));
        const auto *bytes = reinterpret_cast<const uint8_t *>(buf);
        for (int i = 0; i < c.events; ++i) {
            const _JRLogQMJRLEvent *e = entryAt(buf, i);
            EXPECT_EQ(u32At(e, 0), 1700000000u + i);
            EXPECT_EQ(u32At(e, 4), 100u + i);
            EXPECT_STREQ(e->JobId, job.c_str());
            EXPECT_EQ(std::string(e->messageID), "ZTX10" + std::to_string(i));
            EXPECT_EQ(std::string(e->Description), "step " + std::to_string(i));
        }
        // The whole block is there (the sanitizer build checks the bound) and an unused slot
        // is zero.
        unsigned tail = 0;
        // For no events this covers bytes 4 to 303, the unused slot. For one or two events the
        // start equals blockSize and the loop does not run. Or-ing the bytes lets one check cover
        // them all.
        for (size_t i = 4 + 300 * c.events; i < c.blockSize; ++i)
            tail |= bytes[i];
        EXPECT_EQ(tail, 0u);
        EXPECT_TRUE(cap.has("JRLWRAP: ZTJRLWRAPIntfGetQMJRLFromJobID: entry\n", 9));
        EXPECT_TRUE(cap.has("JRLWRAP: Calling DataAbstraction::JRL::GetQMJRLFromJobId\n", 8));
        EXPECT_TRUE(hasTrace(cap, "Status =0\n", 4)) << cap.dump();
        EXPECT_TRUE(hasTrace(cap, "NoOfQMJRLogEvent =" + std::to_string(c.events) + "\n", 4));
        EXPECT_TRUE(hasTrace(cap, "Response is ready", 4));
        EXPECT_TRUE(cap.has("JRLWRAP: ZTJRLWRAPIntfGetQMJRLFromJobID: Allocating buffer\n", 9));
        EXPECT_TRUE(cap.has("JRLWRAP: ZTJRLGetQMJRLFromJobID passed Job ID = " + job + "\n", 9));
        EXPECT_TRUE(cap.has("JRLWRAP: ZTJRLWRAPIntfGetQMJRLFromJobID: exit, returning 0\n", 9));
        ZTJRLWRAPFreeGeneric(buf);
    }
}

TEST_F(JobLogTest, LongValuesAreCutAndTheLogShowsThemAsStored)
{
    // Thirty characters pass the cut made on the way to the service, so the job is found, but the
    // entry's field keeps only 25 of them.
    const std::string job(30, 'J');
    // The sequence number goes in before the timestamp, the reverse of their order in the entry.
    // Their low halves are 7 and 5, which is what the 32-bit fields must hold.
    ztsim_jobs_add(job.c_str(), (int64_t{2} << 32) + 7, (int64_t{1} << 32) + 5, "ABCD12345678",
                   std::string(300, 'd').c_str());
    _JRLogQMJRLResponse *buf = nullptr;
    ASSERT_EQ(ZTJRLWRAPGetQMJRLFromJobID(job.c_str(), &buf), 0);
    const _JRLogQMJRLEvent *e = entryAt(buf, 0);
    EXPECT_EQ(u32At(e, 0), 5u);
    EXPECT_EQ(u32At(e, 4), 7u);
    EXPECT_EQ(std::string(e->JobId), std::string(25, 'J'));
    EXPECT_EQ(std::string(e->messageID), "ABCD1234");
    EXPECT_EQ(std::string(e->Description), std::string(256, 'd'));
    // The trace must show the values after the cut, as the caller will read them, not as the
    // service sent them.
    EXPECT_TRUE(hasTrace(cap, "timestamp =5\n", 4)) << cap.dump();
    EXPECT_TRUE(hasTrace(cap, "sequencenumber =7\n", 4));
    EXPECT_TRUE(hasTrace(cap, "JobId =" + std::string(25, 'J') + "\n", 4));
    EXPECT_TRUE(hasTrace(cap, "messageID =ABCD1234\n", 4));
    EXPECT_TRUE(hasTrace(cap, "Description =" + std::string(256, 'd') + "\n", 4));
    ZTJRLWRAPFreeGeneric(buf);
}

TEST_F(JobLogTest, JobIdentifierReachesTheServiceCutToThirty)
{
    const std::string forty(40, 'k');
    _JRLogQMJRLResponse *buf = nullptr;
    ASSERT_EQ(ZTJRLWRAPGetQMJRLFromJobID(forty.c_str(), &buf), 0);
    // Asks the simulator which identifier it was given, since no event is stored here and the
    // buffer could not show the cut.
    ASSERT_NE(ztsim_jobs_last_id(), nullptr);
    EXPECT_EQ(std::string(ztsim_jobs_last_id()), std::string(30, 'k'));
    EXPECT_TRUE(cap.has(
        "JRLWRAP: ZTJRLGetQMJRLFromJobID passed Job ID = " + std::string(30, 'k') + "\n", 9));
    ZTJRLWRAPFreeGeneric(buf);
}

TEST_F(JobLogTest, ReportedCountAndListDisagree)
{
    struct Case {
        const char *name;
        uint32_t reported;
        uint32_t stored;
        bool mismatchLine;
    };
    // Two events are sent in each case, and the smaller of that and the reported count is stored:
    // 5 gives 2, 1 gives 1, 0 gives 0. Only a list shorter than the count is logged as a mismatch.
    constexpr Case kCases[] = {
        {"list shorter: only what was sent", 5, 2, true},
        {"list longer: cut to the count", 1, 1, false},
        {"count 0 with events", 0, 0, false},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        ztsim_reset();
        ztsim_dlog_capture(1);
        ztsim_jobs_add("JID_9", 1, 10, "A1", "first");
        ztsim_jobs_add("JID_9", 2, 20, "A2", "second");
        ztsim_jobs_force_count(1, c.reported);
        _JRLogQMJRLResponse *buf = nullptr;
        ASSERT_EQ(ZTJRLWRAPGetQMJRLFromJobID("JID_9", &buf), 0);
        EXPECT_EQ(u32At(buf, 0), c.stored);
        // Sequence numbers 1 and 2 show that a cut list keeps its first events.
        for (uint32_t i = 0; i < c.stored; ++i)
            EXPECT_EQ(u32At(entryAt(buf, i), 4), i + 1);
        // Compared with the flag, so the line must also be absent where no mismatch is expected.
        EXPECT_EQ(cap.has("JRLWRAP: ZTJRLWRAPIntfGetQMJRLFromJobID: service reported " +
                              std::to_string(c.reported) + " events but sent 2\n",
                          8),
                  c.mismatchLine)
            << cap.dump();
        ZTJRLWRAPFreeGeneric(buf);
    }
}

TEST_F(JobLogTest, FailuresStoreNull)
{
    struct Case {
        const char *name;
        void (*arrange)();
        int32_t status;
        const char *line; // form 1 line, level 8
    };
    // The sizes in the log lines are 4 + 300 * count: 4294967295 events give 1288490188504 bytes,
    // and 14316558, the smallest count that no longer fits 32 bits, gives 4294967404. The service
    // status case has no line here because its lines have the worker's form, checked after the
    // loop.
    static const Case kCases[] = {
        {"service status", [] { ztsim_jobs_force_status(1, 5); }, -1, nullptr},
        {"buffer beyond 32 bits", [] { ztsim_jobs_force_count(1, 0xFFFFFFFFu); },
         SM_STATUS_NO_MEMORY,
         "JRLWRAP: ZTJRLWRAPIntfGetQMJRLFromJobID: requested buffer too large (1288490188504 "
         "bytes)\n"},
        {"first count past 32 bits", [] { ztsim_jobs_force_count(1, 14316558u); },
         SM_STATUS_NO_MEMORY,
         "JRLWRAP: ZTJRLWRAPIntfGetQMJRLFromJobID: requested buffer too large (4294967404 "
         "bytes)\n"},
        {"no memory", [] { ztsim_fail_alloc(1); }, SM_STATUS_NO_MEMORY,
         "JRLWRAP: ZTJRLWRAPIntfGetQMJRLFromJobID: cannot allocate response buffer\n"},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        ztsim_reset();
        ztsim_dlog_capture(1);
        ztsim_jobs_add("JID_1", 1, 1, "A1", "x");
        // Runs after the reset and the stored event, directly before the call, so that the fault
        // meets the call and not the setup.
        c.arrange();
        // buf starts out non-null, so finding null afterwards proves that the call stored it.
        _JRLogQMJRLResponse sentinel{};
        _JRLogQMJRLResponse *buf = &sentinel;
        EXPECT_EQ(ZTJRLWRAPGetQMJRLFromJobID("JID_1", &buf), c.status);
        EXPECT_EQ(buf, nullptr);
        if (c.line) {
            EXPECT_TRUE(cap.has(c.line, 8)) << cap.dump();
        }
    }
    // A buffer that cannot be made is a failure after a good answer, so status 0 has still been
    // traced.
    EXPECT_TRUE(hasTrace(cap, "Status =0\n", 4));

    ztsim_reset();
    ztsim_dlog_capture(1);
    // The caller sees only -1; the service's own status, 5, is found in the log alone.
    ztsim_jobs_force_status(1, 5);
    _JRLogQMJRLResponse *buf = nullptr;
    EXPECT_EQ(ZTJRLWRAPGetQMJRLFromJobID("JID_1", &buf), -1);
    EXPECT_TRUE(hasTrace(cap, "Status =5\n", 4)) << cap.dump();
    EXPECT_TRUE(hasFailure(cap, ": failed error=5")) << cap.dump();
}

TEST_F(JobLogTest, ExceptionsEndInMinusOneAndTimeOutsSaySo)
{
    struct Case {
        const char *name;
        int how;
        const char *text;
        const char *line;
        bool timeout;
    };
    // A time-out is told by the error's name, with or without text behind it, and adds a second
    // line to the usual failure line. NoReply and an exception of a foreign type get the failure
    // line alone.
    constexpr Case kCases[] = {
        {"time-out", ZTSIM_FAULT_THROW, "org.freedesktop.DBus.Error.Timeout: no reply",
         ":failed error=org.freedesktop.DBus.Error.Timeout: no reply", true},
        {"bare time-out name", ZTSIM_FAULT_THROW, "org.freedesktop.DBus.Error.Timeout",
         ":failed error=org.freedesktop.DBus.Error.Timeout", true},
        {"other error", ZTSIM_FAULT_THROW, "org.freedesktop.DBus.Error.NoReply",
         ":failed error=org.freedesktop.DBus.Error.NoReply", false},
        {"foreign exception", ZTSIM_FAULT_THROW_OTHER, nullptr, ":failed error=unknown exception",
         false},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        // Without this, the time-out line of an earlier case would still be there and break the
        // cases that expect none.
        cap.clear();
        ztsim_fault("JRL::GetQMJRLFromJobId", c.how, 0, c.text, 0);
        _JRLogQMJRLResponse sentinel{};
        _JRLogQMJRLResponse *buf = &sentinel;
        EXPECT_EQ(ZTJRLWRAPGetQMJRLFromJobID("JID_1", &buf), -1);
        EXPECT_EQ(buf, nullptr);
        EXPECT_TRUE(hasFailure(cap, c.line)) << cap.dump();
        EXPECT_EQ(hasFailure(cap, ": Method call timed out"), c.timeout) << cap.dump();
    }
}

TEST_F(JobLogTest, NullArguments)
{
    _JRLogQMJRLResponse sentinel{};
    _JRLogQMJRLResponse *buf = &sentinel;
    // Even with no job identifier the output pointer is set to null, so a caller never keeps a
    // stale one.
    EXPECT_EQ(ZTJRLWRAPGetQMJRLFromJobID(nullptr, &buf), -1);
    EXPECT_EQ(buf, nullptr);
    EXPECT_TRUE(cap.has("JRLWRAP: ZTJRLWRAPIntfGetQMJRLFromJobID: pJID is NULL\n", 8));
    EXPECT_EQ(ZTJRLWRAPGetQMJRLFromJobID("JID_1", nullptr), -1);
    // Both calls are turned away before the service is asked.
    EXPECT_EQ(ztsim_calls("JRL::GetQMJRLFromJobId"), 0u);
}

} // namespace
