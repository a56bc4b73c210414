// The result list's growth rule, cap and trim, and the local-time conversion of comment times,
// checked where the listing cannot reach them directly.
#include "query/convert.hpp"
#include "query/result_list.hpp"

#include <gtest/gtest.h>

#include <malloc.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace
{

using ztjrl::query::ResultList;

DataAbstraction::JRLEntry_gen entryOfSize(uint32_t recordSize)
{
    DataAbstraction::JRLEntry_gen e;
    e.setHeader(1, 1, 1, 1, 0, "ZTX1");
    // 36 + 4 + text + NUL
    e.mutableAttributes()["Message"] = std::string(recordSize - 41, 'm');
    return e;
}

TEST(ResultList, GrowthStepsUpToTheCap)
{
    ResultList list;
    ASSERT_TRUE(list.allocate());
    EXPECT_EQ(list.allocated(), 32812u);
    EXPECT_EQ(list.used(), 4u);
    const uint32_t kSteps[] = {49218, 73827, 110740, 166110, 249165, 373747, 560620, 840930};
    for (uint32_t step : kSteps) {
        SCOPED_TRACE(step);
        uint32_t attempted = 0;
        // An estimate whose room just passes the current size takes one growth step.
        const uint32_t estimate = (list.allocated() - list.used() - 64) * 10 / 11 + 11;
        ASSERT_EQ(list.makeRoomFor(estimate, &attempted), ResultList::Room::Ready);
        EXPECT_EQ(list.allocated(), step);
    }
    uint32_t attempted = 0;
    EXPECT_EQ(list.makeRoomFor(840930, &attempted), ResultList::Room::CapReached);
    EXPECT_EQ(attempted, 1261395u);
    EXPECT_EQ(list.allocated(), 840930u);
}

TEST(ResultList, GrowsToTheNeedWhenThatIsMore)
{
    ResultList list;
    ASSERT_TRUE(list.allocate());
    uint32_t attempted = 0;
    // need = 4 + 100000 + 10000 + 64
    ASSERT_EQ(list.makeRoomFor(100000, &attempted), ResultList::Room::Ready);
    EXPECT_EQ(list.allocated(), 110068u);
    // A single need above the cap ends the walk even from the first block.
    ResultList fresh;
    ASSERT_TRUE(fresh.allocate());
    EXPECT_EQ(fresh.makeRoomFor(1000000, &attempted), ResultList::Room::CapReached);
    EXPECT_EQ(attempted, 4u + 1000000u + 100000u + 64u);
}

TEST(ResultList, ExactlyFullListIsNotTrimmed)
{
    ResultList list;
    ASSERT_TRUE(list.allocate());
    // 8 records of 4101 bytes fill 32812 bytes exactly.
    const auto e = entryOfSize(4101);
    for (int i = 0; i < 8; ++i)
        ASSERT_EQ(list.convert(e, 0), 0) << i;
    ASSERT_EQ(list.used(), 32812u);
    list.trim();
    EXPECT_EQ(list.allocated(), 32812u);
    EXPECT_EQ(list.eventCount(), 8u);
}

TEST(ResultList, TrimKeepsTheRecordsAndTheCount)
{
    ResultList list;
    ASSERT_TRUE(list.allocate());
    const auto e = entryOfSize(100);
    ASSERT_EQ(list.convert(e, 0), 0);
    ASSERT_EQ(list.convert(e, 0), 0);
    list.trim();
    EXPECT_EQ(list.allocated(), 204u);
    uint8_t *block = list.release<uint8_t>();
    EXPECT_LT(malloc_usable_size(block), 32812u);
    uint32_t count = 0;
    std::memcpy(&count, block, 4);
    EXPECT_EQ(count, 2u);
    uint16_t size = 0;
    std::memcpy(&size, block + 104, 2);
    EXPECT_EQ(size, 100);
    std::free(block);
}

// Comment times become what mktime makes of them with daylight-saving time left to the zone.
TEST(CommentTime, AgreesWithMktime)
{
    ASSERT_STREQ(std::getenv("TZ"), "CET-1CEST,M3.5.0,M10.5.0/3");
    auto reference = [](const char *text) -> int64_t {
        std::tm tm{};
        if (*text == '\0' || strptime(text, "%Y-%m-%dT%H:%M:%S", &tm) == nullptr)
            return 0;
        tm.tm_isdst = -1;
        return static_cast<int64_t>(std::mktime(&tm));
    };
    std::vector<std::string> texts = {
        "2024-03-31T01:59:59", "2024-03-31T02:00:00", "2024-03-31T02:30:00", // spring gap
        "2024-03-31T03:00:00", "2024-10-27T01:59:59", "2024-10-27T02:00:00", // autumn overlap
        "2024-10-27T02:30:00", "2024-10-27T03:00:00", "2024-02-30T12:00:00", // out of range
        "1970-01-01T00:00:00", "2038-01-19T03:14:08", "2024-12-31T23:59:60", "", "garbage",
        "2024-07-01T12:00"};
    // Every 7 hours and 13 minutes over two years.
    for (std::time_t t = 1704067200; t < 1767225600; t += 7 * 3600 + 13 * 60) {
        std::tm local{};
        localtime_r(&t, &local);
        char buf[32];
        std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &local);
        texts.emplace_back(buf);
    }
    for (const std::string &text : texts) {
        SCOPED_TRACE(text);
        ztjrl::query::reloadZoneBeforeNextComment();
        EXPECT_EQ(ztjrl::query::commentTime(text.c_str()), reference(text.c_str()));
    }
}

} // namespace
