// Sizing and filling the job-log buffer, apart from the service.
#include "ztjrlwrapapidbus/mgmt.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{

using ztjrl::mgmt::jobBufferSize;

// Checks the arithmetic behind the job-log buffer: its size for a given event count, the copying
// of one event into its fixed-width slot, and the cut of the job identifier. The size is a 64-bit
// sum, so a count too large for a 32-bit size shows as a large number and does not wrap round.
// With no events the size is still 304, the header and one slot.
TEST(JobLogBuffer, SizeIsFourPlusThreeHundredPerEventAndNeverBelowOneSlot)
{
    struct Case {
        const char *name;
        uint64_t count;
        uint64_t size;
    };
    // 14316557 events need 4294967104 bytes, under the 32-bit limit of 4294967295; one more needs
    // 4294967404.
    constexpr Case kCases[] = {
        {"none", 0, 304},
        {"one", 1, 304},
        {"two", 2, 604},
        {"largest that fits 32 bits", 14316557, 4 + 300ull * 14316557},
        {"one more no longer fits", 14316558, 4 + 300ull * 14316558},
        {"largest count", 0xFFFFFFFFull, 4 + 300ull * 0xFFFFFFFFull},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(jobBufferSize(c.count), c.size);
    }
    EXPECT_LE(jobBufferSize(14316557), 0xFFFFFFFFull);
    EXPECT_GT(jobBufferSize(14316558), 0xFFFFFFFFull);
}

// Texts longer than their field lose their end, and the two 64-bit numbers keep only their low 32
// bits.
TEST(JobLogBuffer, FieldsAreCutToTheirSizeAndNulTerminated)
{
    struct Case {
        const char *name;
        std::string text;
        size_t kept;
    };
    const Case kCases[] = {
        {"empty", "", 0},
        {"short", "abc", 3},
        {"exactly the field", std::string(25, 'j'), 25},
        {"longer", std::string(40, 'j'), 25},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        DataAbstraction::QMJRLogEvent ev;
        ev.JobId = c.text;
        ev.messageID = std::string(12, 'M');
        ev.Description = std::string(300, 'D');
        ev.timestamp = (int64_t{1} << 32) + 5;
        ev.sequencenumber = (int64_t{7} << 32) + 42;
        _JRLogQMJRLEvent entry;
        // Zeroed first, so that a non-zero byte found later behind the NUL can only come from
        // fillJobEvent.
        std::memset(&entry, 0, sizeof entry);
        ztjrl::mgmt::fillJobEvent(entry, ev);

        // Read by offset, which pins the layout too: timestamp at byte 0, sequence number at byte
        // 4.
        uint32_t ts = 0, seq = 0;
        std::memcpy(&ts, reinterpret_cast<const uint8_t *>(&entry) + 0, 4);
        std::memcpy(&seq, reinterpret_cast<const uint8_t *>(&entry) + 4, 4);
        EXPECT_EQ(ts, 5u);
        EXPECT_EQ(seq, 42u);
        EXPECT_EQ(std::string(entry.JobId), c.text.substr(0, c.kept));
        EXPECT_EQ(std::string(entry.messageID), std::string(8, 'M'));
        EXPECT_EQ(std::string(entry.Description), std::string(256, 'D'));
        // Nothing behind a text's NUL is touched.
        for (size_t i = c.kept + 1; i < sizeof entry.JobId; ++i)
            ASSERT_EQ(entry.JobId[i], 0);
    }
}

TEST(JobLogBuffer, JobIdentifierIsCutToThirtyCharacters)
{
    // Shorter and empty identifiers pass unchanged.
    EXPECT_EQ(ztjrl::mgmt::cutJobId("JID_1"), "JID_1");
    const std::string forty(40, 'x');
    EXPECT_EQ(ztjrl::mgmt::cutJobId(forty.c_str()), std::string(30, 'x'));
    EXPECT_EQ(ztjrl::mgmt::cutJobId(""), "");
}

} // namespace
