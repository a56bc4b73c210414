// The walker over the log (core/walk): every event once, newest first, across the library's
// blocks; where it starts and stops; a log that is empty or cleared while it is walked.
#include "core/walk.hpp"

#include "ztjrlwrap.h"
#include "ztsim.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using namespace jrlctl;

namespace
{

// Events large enough that one listing block (at most 1 MiB of records) holds about a thousand.
constexpr uint32_t kCount = 3000;
const std::string kLongText(900, 'x');

class LogWalkTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        unsetenv("ZTJRL_STORE");
        ztsim_reset();
    }
    void TearDown() override { ztsim_reset(); }

    static void seed(uint32_t first, uint32_t count)
    {
        const char *const attrs[] = {"Message", kLongText.c_str(), nullptr};
        ASSERT_EQ(ztsim_jrl_seed(first, count, 1, 2, 3, 1000, "WLK1", attrs), 0);
    }

    // The sequence numbers of a whole walk, block after block; blocks counts the blocks.
    static std::vector<uint32_t> walk(uint32_t start, uint32_t stopAt, size_t *blocks = nullptr,
                                      int32_t *status = nullptr)
    {
        LogWalk w({}, start, stopAt);
        std::vector<uint32_t> seqs;
        std::vector<EventView> events;
        size_t n = 0;
        while (w.next(events)) {
            ++n;
            for (const EventView &e : events)
                seqs.push_back(e.seq);
        }
        if (blocks)
            *blocks = n;
        if (status)
            *status = w.status();
        return seqs;
    }

    // The seq of the oldest event of the first block from start.
    static uint32_t firstBlockOldest(uint32_t start)
    {
        LogWalk w({}, start, 0);
        std::vector<EventView> events;
        EXPECT_TRUE(w.next(events));
        return events.empty() ? 0 : events.back().seq;
    }
};

std::vector<uint32_t> down(uint32_t from, uint32_t to)
{
    std::vector<uint32_t> v;
    for (uint32_t s = from; s >= to && s > 0; --s)
        v.push_back(s);
    return v;
}

TEST_F(LogWalkTest, EveryEventOnceNewestFirstAcrossBlocks)
{
    seed(1, kCount);
    size_t blocks = 0;
    int32_t status = -1;
    EXPECT_EQ(walk(0, 0, &blocks, &status), down(kCount, 1));
    EXPECT_GE(blocks, 3u) << "the fixture should span several listing blocks";
    EXPECT_EQ(status, SM_STATUS_SUCCESS);
}

TEST_F(LogWalkTest, StartAndStopAt)
{
    seed(1, kCount);
    const uint32_t edge = firstBlockOldest(0); // the first block ends here
    ASSERT_GT(edge, 1u);
    ASSERT_LT(edge, kCount);
    const struct {
        const char *name;
        uint32_t start, stopAt;
        std::vector<uint32_t> seqs;
    } cases[] = {
        {"from the middle", 1500, 0, down(1500, 1)},
        {"start past the newest", kCount + 500, 0, down(kCount, 1)},
        {"stop inside a block", 0, 1000, down(kCount, 1001)},
        {"stop at a block's last event", 0, edge, down(kCount, edge + 1)},
        {"stop just below a block's last event", 0, edge - 1, down(kCount, edge)},
        {"start at a block edge", edge, 0, down(edge, 1)},
        {"start and stop together", 1200, 1100, down(1200, 1101)},
        {"stop at the start", 1200, 1200, {}},
        {"stop above the start", 1200, 2000, {}},
        {"stop at the newest", 0, kCount, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        int32_t status = -1;
        EXPECT_EQ(walk(c.start, c.stopAt, nullptr, &status), c.seqs);
        EXPECT_EQ(status, SM_STATUS_SUCCESS);
    }
}

TEST_F(LogWalkTest, LogThatDoesNotStartAtOneOrHasHoles)
{
    seed(500, 1000); // 500..1499
    for (uint32_t gone : {1499u, 1000u, 501u})
        ztsim_jrl_erase(gone);
    std::vector<uint32_t> expected;
    for (uint32_t s = 1498; s >= 500; --s)
        if (s != 1000 && s != 501)
            expected.push_back(s);
    EXPECT_EQ(walk(0, 0), expected);
}

TEST_F(LogWalkTest, EmptyLogEndsWithoutAFailure)
{
    int32_t status = -1;
    EXPECT_TRUE(walk(0, 0, nullptr, &status).empty());
    EXPECT_EQ(status, SM_STATUS_SUCCESS);
}

TEST_F(LogWalkTest, WantBoundsABlock)
{
    seed(1, kCount);
    LogWalk w({}, 0, 0);
    std::vector<EventView> events;
    ASSERT_TRUE(w.next(events, 10));
    ASSERT_EQ(events.size(), 10u);
    EXPECT_EQ(events.front().seq, kCount);
    ASSERT_TRUE(w.next(events, 5));
    ASSERT_EQ(events.size(), 5u);
    EXPECT_EQ(events.front().seq, kCount - 10); // goes on below the last one handed over
}

TEST_F(LogWalkTest, VisitEndsTheWalkWhenItSaysSo)
{
    seed(1, kCount);
    std::vector<uint32_t> seen;
    EXPECT_EQ(walkLog({}, 0, 0,
                      [&](const EventView &e) {
                          seen.push_back(e.seq);
                          return seen.size() < 1500; // past the first block
                      }),
              SM_STATUS_SUCCESS);
    EXPECT_EQ(seen, down(kCount, kCount - 1499));
}

// A log cleared by someone else while it is walked: the walk hands over what it had read and
// ends without a failure.
TEST_F(LogWalkTest, LogClearedMidWalkEndsTheWalk)
{
    seed(1, kCount);
    size_t seen = 0;
    uint32_t firstBlock = 0, oldest = 0;
    const int32_t st = walkLog({}, 0, 0, [&](const EventView &e) {
        if (seen++ == 0) {
            firstBlock = kCount - firstBlockOldest(0) + 1;
            EXPECT_EQ(ZTJRLWRAPClearLog(), SM_STATUS_SUCCESS);
        }
        oldest = e.seq;
        return true;
    });
    EXPECT_EQ(st, SM_STATUS_SUCCESS);
    // The block in hand is finished; nothing after it is asked for.
    EXPECT_EQ(seen, firstBlock);
    EXPECT_EQ(oldest, kCount - firstBlock + 1);
}

// Oldest first over a window that spans a block edge: every readable number once, in order.
TEST_F(LogWalkTest, WindowOldestFirstAcrossABlockEdge)
{
    seed(1, kCount);
    const uint32_t edge = firstBlockOldest(0);
    ztsim_jrl_erase(edge);
    std::vector<uint32_t> seqs;
    EXPECT_EQ(
        readWindow(edge - 300, edge + 300, [&](const EventView &e) { seqs.push_back(e.seq); }),
        SM_STATUS_SUCCESS);
    std::vector<uint32_t> expected;
    for (uint32_t s = edge - 300; s <= edge + 300; ++s)
        if (s != edge)
            expected.push_back(s);
    EXPECT_EQ(seqs, expected);
}

} // namespace
