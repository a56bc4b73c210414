// Page data through the exported functions.
#include "common/dlog_capture.hpp"
#include "filter_test_util.hpp"

#include <gtest/gtest.h>

using namespace filtertest;

namespace
{

using Seqs = std::vector<uint32_t>;

// Google Test builds a new fixture for each test, so the capture in it starts before the test body
// and no test sees lines logged by another.
class PageData : public ::testing::Test
{
  protected:
    zttest::DlogCapture cap;
};

// The page starts of a block, pageCount of them.
Seqs pageStarts(const _JRLogPageData *block)
{
    // The vector is sized from pageCount, so this needs a block from a call that succeeded.
    Seqs out(block->pageCount);
    // The entries begin at byte 8, behind the two 32-bit counts. With no pages, data() may be
    // null, and memcpy must not get a null pointer even for zero bytes.
    if (!out.empty())
        std::memcpy(out.data(), reinterpret_cast<const uint8_t *>(block) + 8, out.size() * 4);
    return out;
}

// Filters on one category and leaves the other filters empty. With the defaults, startSeq 0 begins
// at the newest entry and the bounds 0 and 0 exclude nothing by time. On success the caller owns
// the block and releases it with ZTJRLWRAPFreeGeneric.
int32_t pagesOfCategory(uint16_t category, uint32_t perPage, _JRLogPageData **out,
                        uint32_t startSeq = 0, int64_t start = 0, int64_t end = 0)
{
    const uint16_t cats[] = {category};
    return ZTJRLWRAPGetPageData(0, cats, 1, nullptr, 0, nullptr, 0, nullptr, start, end, startSeq,
                                perPage, out);
}

TEST_F(PageData, PagesOfTheMatchingEvents)
{
    // 1..25 category 3, 26..30 category 1, 31..50 category 2.
    ASSERT_EQ(ztsim_jrl_seed(1, 25, 3, 1, 5, 100, "PG1", nullptr), 0);
    for (uint32_t s = 26; s <= 30; ++s)
        put({s, 1, 1, 5, 200, "PG2", {}});
    for (uint32_t s = 31; s <= 50; ++s)
        put({s, 2, 1, 5, 300, "PG3", {}});
    ztsim_jrl_set_range(1, 50);

    // total counts matching events, not pages; starts lists the first, highest sequence number of
    // each page, newest page first.
    struct Case {
        const char *name;
        uint16_t category;
        uint32_t perPage;
        uint32_t startSeq;
        uint32_t total;
        Seqs starts;
    };
    // Pages are cut from the newest match downwards: 25 matches at 10 per page start at 25, 15 and
    // 5, and the last page holds only 5..1. Starting at 12 leaves the matches 12..1, so the total
    // drops to 12 and the pages start at 12 and 2.
    const Case kCases[] = {
        {"25 matches, 10 per page: a partial last page", 3, 10, 0, 25, {25, 15, 5}},
        {"20 matches, 10 per page: no partial page", 2, 10, 0, 20, {50, 40}},
        {"one per page", 1, 1, 0, 5, {30, 29, 28, 27, 26}},
        {"page larger than the matches", 1, 50, 0, 5, {30}},
        {"no match", 4, 10, 0, 0, {}},
        {"start sequence inside the log", 3, 10, 12, 12, {12, 2}},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        _JRLogPageData *block = nullptr;
        ASSERT_EQ(pagesOfCategory(c.category, c.perPage, &block, c.startSeq), 0);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(block->totalEvents, c.total);
        EXPECT_EQ(pageStarts(block), c.starts);
        // Preset to 1 so that the zero expected below can only come from the block. The slot read
        // is the one just past the last page start, which is the first slot when nothing matched.
        uint32_t next = 1;
        std::memcpy(&next, reinterpret_cast<const uint8_t *>(block) + 8 + 4 * block->pageCount, 4);
        EXPECT_EQ(next, 0u); // the rest stays 0
        ZTJRLWRAPFreeGeneric(block);
    }
}

// 0 is a real sequence number here: 21 matches at 10 per page leave entry 0 alone on the third
// page. As the startSeq argument, 0 still means the newest entry, so the first page starts at 20.
TEST_F(PageData, SequenceNumberZeroCanStartAPage)
{
    for (uint32_t s = 0; s <= 20; ++s)
        put({s, 3, 1, 5, 100, "PG1", {}});
    ztsim_jrl_set_range(0, 20);
    _JRLogPageData *block = nullptr;
    ASSERT_EQ(pagesOfCategory(3, 10, &block), 0);
    EXPECT_EQ(block->totalEvents, 21u);
    EXPECT_EQ(pageStarts(block), (Seqs{20, 10, 0}));
    ZTJRLWRAPFreeGeneric(block);
}

TEST_F(PageData, MorePagesThanTheTableHoldsStopRecording)
{
    // With one event per page, ten pages do not fit in the table. Slot i holds kEntries - i, so
    // the last slot holds 11; events 10..1 get no page but still count in totalEvents.
    constexpr uint32_t kEntries = JRL_PAGE_DATA_MAX_PAGES + 10;
    ASSERT_EQ(ztsim_jrl_seed(1, kEntries, 3, 1, 5, 100, "PG1", nullptr), 0);
    _JRLogPageData *block = nullptr;
    ASSERT_EQ(pagesOfCategory(3, 1, &block), 0);
    EXPECT_EQ(block->totalEvents, kEntries);
    EXPECT_EQ(block->pageCount, uint32_t{JRL_PAGE_DATA_MAX_PAGES});
    EXPECT_EQ(block->pageStartSeq[0], kEntries);
    EXPECT_EQ(block->pageStartSeq[JRL_PAGE_DATA_MAX_PAGES - 1], 11u);
    ZTJRLWRAPFreeGeneric(block);
    EXPECT_TRUE(cap.hasForm2("ztjrlwrapapidbus", "BuildPageInfo",
                             "page table full at 8190 pages, further pages are not recorded", 1))
        << cap.dump();
}

TEST_F(PageData, FailuresKeepTheOutParameter)
{
    ASSERT_EQ(ztsim_jrl_seed(1, 5, 3, 1, 5, 100, "PG1", nullptr), 0);
    // A non-null marker that is only compared, never dereferenced or freed; a failing call that
    // stored null would be noticed too.
    _JRLogPageData *const kUntouched = reinterpret_cast<_JRLogPageData *>(0x1);
    // The last value repeats the first, so the array is refused for its length although it holds
    // only six distinct values.
    const uint16_t seven[] = {1, 2, 3, 4, 5, 6, 1};
    struct Case {
        const char *name;
        const uint16_t *cats;
        uint32_t numCats;
        uint32_t perPage;
        uint32_t startSeq;
        int64_t start;
        int64_t end;
        int32_t status;
        const char *line;
    };
    // The first case breaks two rules at once, and its status shows which check runs first. Start
    // 6 lies just past the log 1..5, and 9 to 8 is an inverted time window. These last two cases
    // log the same line, so only the status tells them apart.
    const Case kCases[] = {
        {"page size 0 tested before the categories", seven, 7, 0, 0, 0, 0,
         JRL_STATUS_INVALID_PAGE_COUNT,
         "JRLWRAP: ZTJRLWRAPIntfGetPageData:  Invalid page count! eventCountPerPage=0\n"},
        {"7 categories", seven, 7, 10, 0, 0, 0, JRL_STATUS_TOO_MANY_FILTER_VALUES,
         "JRLWRAP: ZTJRLWRAPIntfGetPageData:  Too many values for categories\n"},
        {"start sequence outside the log", nullptr, 0, 10, 6, 0, 0, SM_STATUS_FAILURE,
         "JRLWRAP: ZTJRLWRAPIntfGetPageData: ZTJRLWRAPIntfGetPageData failed"},
        {"inverted bounds", nullptr, 0, 10, 0, 9, 8, JRL_STATUS_INVALID_TIME_RANGE,
         "JRLWRAP: ZTJRLWRAPIntfGetPageData: ZTJRLWRAPIntfGetPageData failed"},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        // Without this, a line left by the previous case could satisfy the check below.
        cap.clear();
        _JRLogPageData *block = kUntouched;
        EXPECT_EQ(ZTJRLWRAPGetPageData(0, c.cats, c.numCats, nullptr, 0, nullptr, 0, nullptr,
                                       c.start, c.end, c.startSeq, c.perPage, &block),
                  c.status);
        EXPECT_EQ(block, kUntouched);
        EXPECT_TRUE(cap.has(c.line, 8)) << cap.dump();
    }

    for (unsigned long nth : {1ul, 2ul}) { // the record, then the block
        SCOPED_TRACE(nth);
        cap.clear();
        // Armed directly before the call, so that the count covers the allocations of the call
        // under test.
        ztsim_fail_alloc(nth);
        _JRLogPageData *block = kUntouched;
        EXPECT_EQ(pagesOfCategory(3, 10, &block), SM_STATUS_NO_MEMORY);
        EXPECT_EQ(block, kUntouched);
        EXPECT_TRUE(cap.has(nth == 1 ? "JRLWRAP: ZTJRLWRAPIntfGetPageData: cannot allocate "
                                       "JRLogEventMutipleFilter\n"
                                     : "JRLWRAP: ZTJRLWRAPIntfGetPageData:Memory Allocation "
                                       "failed",
                            8))
            << cap.dump();
    }
}

TEST_F(PageData, EngineEntryRefusesAPageSizeOfZero)
{
    ASSERT_EQ(ztsim_jrl_seed(1, 5, 3, 1, 5, 100, "PG1", nullptr), 0);
    // Value initialisation leaves eventCountPerPage at 0, which is what the first call must
    // refuse. The block is a local that the engine fills in place, so nothing is freed here.
    _JRLogEventMutipleFilter filter{};
    _JRLogPageData block{};
    EXPECT_EQ(ZTJRLWRAPGetPageDataDataCache(&filter, &block), JRL_STATUS_INVALID_PAGE_COUNT);
    EXPECT_EQ(ZTJRLWRAPGetPageDataDataCache(nullptr, &block), SM_STATUS_FAILURE);
    // A valid page size is needed first, so that the next failure comes from the null block. The
    // filter names no values, so all five events match, and two per page give three pages.
    filter.eventCountPerPage = 2;
    EXPECT_EQ(ZTJRLWRAPGetPageDataDataCache(&filter, nullptr), SM_STATUS_FAILURE);
    ASSERT_EQ(ZTJRLWRAPGetPageDataDataCache(&filter, &block), 0);
    EXPECT_EQ(block.totalEvents, 5u);
    EXPECT_EQ(block.pageCount, 3u);
}

// The zone is set to permanent daylight time, where an hour's correction would show. Shifting
// 3700..3704 back by 3600 would give 100..104 and match all five events; taken as they are, the
// bounds match none. The second window, 101..102, matches two events because both ends are
// inclusive.
TEST_F(PageData, BoundsAreNeverShifted)
{
    ASSERT_EQ(ztsim_jrl_seed(1, 5, 3, 1, 5, 100, "PG1", nullptr), 0); // time stamps 100..104
    ScopedTZ tz(kAlwaysDst);
    _JRLogPageData *block = nullptr;
    ASSERT_EQ(pagesOfCategory(3, 10, &block, 0, 100 + 3600, 104 + 3600), 0);
    EXPECT_EQ(block->totalEvents, 0u);
    ZTJRLWRAPFreeGeneric(block);
    ASSERT_EQ(pagesOfCategory(3, 10, &block, 0, 101, 102), 0);
    EXPECT_EQ(block->totalEvents, 2u);
    ZTJRLWRAPFreeGeneric(block);
    EXPECT_FALSE(cap.has("JRLWRAP: ZTJRLWRAPIntfGetPageData: pTime is not NULL\n"));
}

// The exception must not leave the exported function: BuildPageInfo logs its type and text,
// GetPageData logs the failed step, and the caller gets a plain failure status with its pointer
// unchanged.
TEST_F(PageData, ExceptionInTheWalkFails)
{
    ASSERT_EQ(ztsim_jrl_seed(1, 5, 3, 1, 5, 100, "PG1", nullptr), 0);
    ztsim_fault("JRLEntry::get_object", ZTSIM_FAULT_THROW, 0, "gone", 2);
    _JRLogPageData *block = reinterpret_cast<_JRLogPageData *>(0x1);
    EXPECT_EQ(pagesOfCategory(3, 10, &block), SM_STATUS_FAILURE);
    EXPECT_EQ(block, reinterpret_cast<_JRLogPageData *>(0x1));
    EXPECT_TRUE(cap.hasForm2("ztjrlwrapapidbus", "BuildPageInfo", "std::runtime_error: gone", 1));
    EXPECT_TRUE(cap.hasForm2("ztjrlwrapapidbus", "GetPageData", "BuildPageInfo failed", 1));
}

} // namespace
