// Skip-counted listing through the exported functions.
#include "common/dlog_capture.hpp"
#include "filter_test_util.hpp"

#include <gtest/gtest.h>

#include <malloc.h>

using namespace filtertest;

namespace
{

using Seqs = std::vector<uint32_t>;

// Seeds a simulated log with known sequence numbers, asks both skip-counted listing functions for
// pages of it, and compares the sequence numbers, totals and log lines with expected ones. The
// fixture's SetUp lays out the log that most cases share, and tests needing another log reset or
// overwrite it first. Calls for category 3 go through skipCategory3, which fills in the unused
// filters. Every list that comes back is freed by its test, an empty one included.
Seqs descending(uint32_t from, uint32_t to)
{
    Seqs out;
    // The test against 0 ends the loop when to is 0. Without it the unsigned counter would wrap
    // and the loop would not end.
    for (uint32_t s = from; s >= to && s != 0; --s)
        out.push_back(s);
    return out;
}

// 1..25 in category 3, 26..30 in category 1: 25 matches for categories [3] in a log of 30.
class SkipListing : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // Name and value alternate, and the NULL ends the array. Two of the three attributes are
        // there to be left out by the listing functions.
        const char *attrs[] = {
            "Message", "m",    "ConfigResults", "<JobID>J</JobID>", "PreviousSequenceOfLogs",
            "0A0B",    nullptr};
        ASSERT_EQ(ztsim_jrl_seed(1, 25, 3, 1, 5, 2000, "SKP1", attrs), 0);
        // These five are the newest entries but do not match category 3, so a listing that skipped
        // entries instead of matches would return the wrong page.
        for (uint32_t s = 26; s <= 30; ++s)
            put({s, 1, 1, 5, 2000 + s, "OTH1", {{"Message", "other"}}});
        ztsim_jrl_set_range(1, 30);
    }
    // As a member it exists before SetUp runs, and each test gets its own.
    zttest::DlogCapture cap;
};

using SkipFn = decltype(&ZTJRLWRAPGetEventsWithMultipleFilterAndSkip);

int32_t skipCategory3(SkipFn fn, uint32_t skip, uint32_t count, uint32_t *total,
                      _JRLogFilteredCountList **out, int64_t start = 0, int64_t end = 0)
{
    // Category is the one filter in use. The other filter arrays are NULL with length 0, and start
    // and end default to 0, which sets no time bound.
    const uint16_t cats[] = {3};
    return fn(0, cats, 1, nullptr, 0, nullptr, 0, nullptr, start, end, skip, count, total, out);
}

TEST_F(SkipListing, SkipAndCountSelectTheMatchesAfterTheSkippedOnes)
{
    struct Case {
        const char *name;
        uint32_t skip;
        uint32_t count;
        uint32_t total;
        Seqs expected;
    };
    // Skip counts matches from the newest down: skip 3 passes over 25, 24 and 23, so count 2 gives
    // 22 and 21. The last two cases mark the limit: a skip of 30, the size of the log, still
    // reports 25 matches, while 31 reports 0 and yet succeeds.
    const Case kCases[] = {
        {"skip 0, count 0: every match", 0, 0, 25, descending(25, 1)},
        {"skip 20, count 10: the last five", 20, 10, 25, descending(5, 1)},
        {"skip 3, count 2", 3, 2, 25, {22, 21}},
        {"skip equal to the matches", 25, 0, 25, {}},
        {"skip equal to the entries of the log", 30, 0, 25, {}},
        {"skip above the entries of the log: no total", 31, 5, 0, {}},
    };
    for (SkipFn fn : {&ZTJRLWRAPGetEventsWithMultipleFilterAndSkip,
                      &ZTJRLWRAPGetEventsWithMultipleFilterAndMultipleSkip}) {
        for (const Case &c : kCases) {
            SCOPED_TRACE(c.name);
            // A starting value that no case expects shows that the total is written even when it
            // is 0.
            uint32_t total = 12345;
            _JRLogFilteredCountList *list = nullptr;
            ASSERT_EQ(skipCategory3(fn, c.skip, c.count, &total, &list), 0);
            ASSERT_NE(list, nullptr);
            EXPECT_EQ(total, c.total);
            EXPECT_EQ(list->totalFiltered, c.total);
            EXPECT_EQ(list->numEvents, c.expected.size());
            EXPECT_EQ(seqs(countListRecords(list)), c.expected);
            // Holds for the empty lists too, so a caller can read the header without looking at
            // the count first. The allocator may round a block up, hence a lower bound instead of
            // an exact size.
            EXPECT_GE(malloc_usable_size(list), size_t{JRL_FILTERED_COUNT_LIST_MIN_SIZE});
            ZTJRLWRAPFreeGeneric(list);
        }
    }
}

// A longer log with gaps (numbers the service never filled): the matches are those of the whole
// range, newest first, counted over every entry, whichever page is asked for.
TEST_F(SkipListing, PagesOfALogWithGapsCountTheWholeRange)
{
    // Drops the entries of SetUp, which would otherwise mix with the new ones.
    ztsim_reset();
    Seqs matches; // newest first
    for (uint32_t s = 1; s <= 400; ++s) {
        // Multiples of 7 are left out but stay inside the range set below. Of the 133 multiples of
        // 3 up to 400, 19 are also multiples of 7, so 114 matches remain.
        if (s % 7 == 0)
            continue;
        const uint16_t category = s % 3 == 0 ? 3 : 1;
        put({s, category, 1, 5, 3000 + s, "GAP1", {{"Message", "m" + std::to_string(s)}}});
        if (category == 3)
            matches.insert(matches.begin(), s);
    }
    ztsim_jrl_set_range(1, 400);
    const uint32_t all = static_cast<uint32_t>(matches.size());
    // The last two skips reach the end: with 114 matches, skip 111 leaves three, fewer than a
    // count of 50 asks for, and skip 114 leaves none.
    for (uint32_t skip : {0u, 1u, 50u, all - 3, all}) {
        for (uint32_t count : {0u, 1u, 50u}) {
            SCOPED_TRACE("skip " + std::to_string(skip) + ", count " + std::to_string(count));
            uint32_t total = 0;
            _JRLogFilteredCountList *list = nullptr;
            ASSERT_EQ(skipCategory3(&ZTJRLWRAPGetEventsWithMultipleFilterAndSkip, skip, count,
                                    &total, &list),
                      0);
            ASSERT_NE(list, nullptr);
            EXPECT_EQ(total, all);
            // Count 0 means up to the last match. Otherwise the end is clamped: skip 111 and count
            // 50 give min(114, 161) = 114.
            const size_t end = count == 0 ? all : std::min<size_t>(all, skip + count);
            EXPECT_EQ(seqs(countListRecords(list)),
                      Seqs(matches.begin() + std::min<size_t>(skip, all), matches.begin() + end));
            ZTJRLWRAPFreeGeneric(list);
        }
    }
}

TEST_F(SkipListing, TheTwoCallsDifferInTheAttributesLeftOut)
{
    _JRLogFilteredCountList *one = nullptr;
    _JRLogFilteredCountList *three = nullptr;
    // The total may be NULL. The count is then read from the list header, as the comparison of
    // totalFiltered below does.
    ASSERT_EQ(skipCategory3(&ZTJRLWRAPGetEventsWithMultipleFilterAndSkip, 0, 2, nullptr, &one), 0);
    ASSERT_EQ(
        skipCategory3(&ZTJRLWRAPGetEventsWithMultipleFilterAndMultipleSkip, 0, 2, nullptr, &three),
        0);
    const auto r1 = countListRecords(one);
    const auto r3 = countListRecords(three);
    ASSERT_EQ(r1.size(), 2u);
    ASSERT_EQ(r3.size(), 2u);
    EXPECT_EQ(seqs(r1), seqs(r3));
    EXPECT_EQ(one->totalFiltered, three->totalFiltered);
    // This call drops ConfigResults and keeps PreviousSequenceOfLogs. The other one drops both.
    EXPECT_EQ(r1[0].tags,
              (std::vector<uint16_t>{TLV_TAG_JRL_Message, TLV_TAG_JRL_PreviousSequenceOfLogs}));
    EXPECT_EQ(r3[0].tags, (std::vector<uint16_t>{TLV_TAG_JRL_Message}));
    ZTJRLWRAPFreeGeneric(one);
    ZTJRLWRAPFreeGeneric(three);
    // The second call logs tlvSkip=3, while the first logs tlvSkip=1, as the test of the size cap
    // shows. The expected size adds up to 396.
    EXPECT_TRUE(
        cap.hasForm2("ztjrlwrapapidbus", "enumerateAndCopy",
                     "reqcount=2, skip=0, tlvSkip=3, allocSize=" + std::to_string(84 + 8 + 304), 4))
        << cap.dump();
}

TEST_F(SkipListing, FailuresLeaveTheOutputsAlone)
{
    const uint16_t cats[] = {1, 2, 3, 4, 5, 6, 1};
    uint32_t total = 77;
    // A non-null marker that must not be dereferenced or freed. It shows that a failing call sets
    // the list pointer to NULL, while total keeps its value.
    _JRLogFilteredCountList *list = reinterpret_cast<_JRLogFilteredCountList *>(0x1);
    EXPECT_EQ(ZTJRLWRAPGetEventsWithMultipleFilterAndSkip(0, cats, 7, nullptr, 0, nullptr, 0,
                                                          nullptr, 0, 0, 0, 0, &total, &list),
              JRL_STATUS_TOO_MANY_FILTER_VALUES);
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(total, 77u);
    EXPECT_TRUE(cap.has("JRLWRAP: ZTJRLWRAPIntfGetEventsWithMultipleFilterAndSkip:  Too many "
                        "values for categories\n",
                        8));

    cap.clear();
    // One value passes the check on the number of values, so the refusal comes from the category
    // itself, and the log line carries the status as a number.
    const uint16_t bad[] = {9};
    EXPECT_EQ(ZTJRLWRAPGetEventsWithMultipleFilterAndMultipleSkip(
                  0, bad, 1, nullptr, 0, nullptr, 0, nullptr, 0, 0, 0, 0, &total, &list),
              JRL_STATUS_INVALID_CATEGORY);
    EXPECT_EQ(total, 77u);
    EXPECT_TRUE(cap.has("JRLWRAP: ZTJRLWRAPIntfGetEventsWithMultipleFilterAndMultipleSkip: call "
                        "to ZTJRLWRAPGetMultipleFilterAndMultipleSkipDatacache() failed with "
                        "11281\n",
                        8))
        << cap.dump();

    cap.clear();
    // Makes the next allocation fail. It is armed directly before the call so that nothing else
    // uses it up.
    ztsim_fail_alloc(1);
    EXPECT_EQ(skipCategory3(&ZTJRLWRAPGetEventsWithMultipleFilterAndSkip, 0, 0, &total, &list),
              SM_STATUS_NO_MEMORY);
    EXPECT_TRUE(cap.has(
        "JRLWRAP: ZTJRLWRAPIntfGetEventsWithMultipleFilterAndSkip:Memory Allocation failed", 8));
}

TEST_F(SkipListing, EmptyLogFails)
{
    ztsim_reset();
    cap.clear();
    // Switches capture on after the reset, because the loadCache line is checked below. The test
    // with gaps reads no log lines and does without this.
    ztsim_dlog_capture(1);
    uint32_t total = 5;
    _JRLogFilteredCountList *list = reinterpret_cast<_JRLogFilteredCountList *>(0x1);
    // An empty log is a failure that leaves total at 5, unlike a skip beyond the entries, which
    // succeeds with a total of 0.
    EXPECT_EQ(skipCategory3(&ZTJRLWRAPGetEventsWithMultipleFilterAndSkip, 0, 0, &total, &list),
              SM_STATUS_FAILURE);
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(total, 5u);
    EXPECT_TRUE(
        cap.hasForm2("ztjrlwrapapidbus", "GetMultipleFilterAndMultipleSkip", "loadCache failed", 1))
        << cap.dump();
}

TEST_F(SkipListing, AllocationIsCappedAtOneMebibyte)
{
    // 40 matches of about 30 KB each need more than the cap: the block stays at 1 MiB and the
    // events that do not fit are skipped, each with its line, without ending the pass.
    const std::string big(30000, 'x');
    // Replaces the 30 entries of SetUp under the same numbers and adds ten, so that all 40 are in
    // category 3.
    for (uint32_t s = 1; s <= 40; ++s)
        put({s, 3, 1, 5, 2000, "BIG1", {{"Message", big}}});
    ztsim_jrl_set_range(1, 40);
    uint32_t total = 0;
    _JRLogFilteredCountList *list = nullptr;
    ASSERT_EQ(skipCategory3(&ZTJRLWRAPGetEventsWithMultipleFilterAndSkip, 0, 0, &total, &list), 0);
    ASSERT_NE(list, nullptr);
    // The total counts matches, including those that were not copied.
    EXPECT_EQ(total, 40u);
    // 8 bytes of list header, then per record 36 fixed bytes, 4 of TLV header and 30001 of text
    // with its NUL. 1048568 / 30041 rounds down to 34.
    EXPECT_EQ(list->numEvents, (1048576u - 8u) / (36u + 4u + 30001u));
    EXPECT_EQ(seqs(countListRecords(list)).front(), 40u);
    ZTJRLWRAPFreeGeneric(list);
    EXPECT_TRUE(cap.hasForm2("ztjrlwrapapidbus", "enumerateAndCopy",
                             "reqcount=40, skip=0, tlvSkip=1, allocSize=1048576", 4))
        << cap.dump();
    // Copying runs from 40 downwards, so the 34 records that fit are 40 to 7, and number 6 is the
    // first to be skipped.
    EXPECT_TRUE(cap.hasForm2("ztjrlwrapapidbus", "enumerateAndCopy",
                             "CopyeventExcludingLargeTLV_DC failed for key "
                             "/com/kest/varon/jrlmanager/jrlentry/0000000006: -1, skipping event",
                             1))
        << cap.dump();
}

TEST_F(SkipListing, DaylightSavingShiftsOnlyWhenBothBoundsAreSet)
{
    struct Case {
        const char *name;
        const char *tz;
        int64_t start;
        int64_t end;
        uint32_t total;
    };
    // Entries 1..25 have time stamps 2000..2024.
    const Case kCases[] = {
        {"both bounds shifted in DST", kAlwaysDst, 2000 + 3600, 2004 + 3600, 5},
        {"both bounds kept outside DST", kNeverDst, 2000 + 3600, 2004 + 3600, 0},
        {"lone start bound not shifted", kAlwaysDst, 2020 + 3600, 0, 0},
        {"lone start bound outside DST", kNeverDst, 2020, 0, 5},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        ScopedTZ tz(c.tz);
        cap.clear();
        uint32_t total = 0;
        _JRLogFilteredCountList *list = nullptr;
        ASSERT_EQ(skipCategory3(&ZTJRLWRAPGetEventsWithMultipleFilterAndMultipleSkip, 0, 0, &total,
                                &list, c.start, c.end),
                  0);
        EXPECT_EQ(total, c.total);
        ZTJRLWRAPFreeGeneric(list);
        // The log line depends on both bounds being set, not on the zone: the second case writes
        // it although nothing is shifted.
        const bool both = c.start != 0 && c.end != 0;
        EXPECT_EQ(cap.has("JRLWRAP: ZTJRLWRAPIntfGetEventsWithMultipleFilterAndMultipleSkip: "
                          "pTime is not NULL\n",
                          9),
                  both);
    }
}

// "No start bound" (any value of 0 or below) stays so while summer time is in effect: with a set
// end bound the listing counts what it counts outside summer time with the end moved back,
// rather than refusing the range.
TEST_F(SkipListing, DaylightSavingLeavesNoBoundAsNoBound)
{
    auto totalOf = [&](const char *zone, int64_t start, int64_t end) {
        ScopedTZ tz(zone);
        uint32_t total = 0;
        _JRLogFilteredCountList *list = nullptr;
        // EXPECT is needed because the lambda returns a value, and a failing ASSERT would return
        // without one.
        EXPECT_EQ(skipCategory3(&ZTJRLWRAPGetEventsWithMultipleFilterAndMultipleSkip, 0, 0, &total,
                                &list, start, end),
                  0);
        ZTJRLWRAPFreeGeneric(list);
        return total;
    };
    const uint32_t expected = totalOf(kNeverDst, -1, 2004);
    // Without this the comparisons below could pass with 0 on both sides.
    EXPECT_GT(expected, 0u);
    // Subtracting an hour from INT64_MIN would overflow, so a missing bound has to be recognised
    // before any shift.
    EXPECT_EQ(totalOf(kAlwaysDst, INT64_MIN, 2004 + 3600), expected);
    EXPECT_EQ(totalOf(kAlwaysDst, -1, 2004 + 3600), expected);
}

// The listing works on the entries the data cache holds, not on the log object's range: the
// service fills the cache from another process, and the range lags behind it. An entry newer
// than the range's last number or older than its first is counted and listed; a range that
// cannot be read at all (no log object, no valid range, first above last) changes nothing.
TEST_F(SkipListing, EveryEntryOfTheCacheCountsWhateverTheRange)
{
    put({31, 3, 1, 5, 3000, "SKP1", {{"Message", "newer than the range"}}});
    put({0, 3, 1, 5, 1000, "SKP1", {{"Message", "older than the range"}}});
    struct Case {
        const char *name;
        void (*range)();
    };
    const Case kCases[] = {
        {"range lags the entries", [] { ztsim_jrl_set_range(1, 30); }},
        {"range narrower on both ends", [] { ztsim_jrl_set_range(5, 20); }},
        {"no log object", [] { ztsim_jrl_clear_range(); }},
        {"no valid range", [] { ztsim_jrl_set_range(0xFFFFFFFFu, 0xFFFFFFFFu); }},
        {"first above last", [] { ztsim_jrl_set_range(30, 2); }},
    };
    for (SkipFn fn : {&ZTJRLWRAPGetEventsWithMultipleFilterAndSkip,
                      &ZTJRLWRAPGetEventsWithMultipleFilterAndMultipleSkip}) {
        for (const Case &c : kCases) {
            SCOPED_TRACE(c.name);
            c.range();
            cap.clear();
            uint32_t total = 0;
            _JRLogFilteredCountList *list = nullptr;
            ASSERT_EQ(skipCategory3(fn, 0, 3, &total, &list), 0) << cap.dump();
            EXPECT_EQ(total, 27u);
            EXPECT_EQ(list->totalFiltered, 27u);
            EXPECT_EQ(seqs(countListRecords(list)), (Seqs{31, 25, 24}));
            ZTJRLWRAPFreeGeneric(list);

            // The oldest entry, below any range, closes the last page.
            ASSERT_EQ(skipCategory3(fn, 25, 0, &total, &list), 0);
            EXPECT_EQ(seqs(countListRecords(list)), (Seqs{1, 0}));
            ZTJRLWRAPFreeGeneric(list);
            EXPECT_FALSE(
                cap.has("JRLWRAP: ZTJRLWRAPIntfGetEventsWithMultipleFilterAndSkip: call to "
                        "ZTJRLWRAPGetMultipleFilterAndSkipDatacache() failed with -1\n",
                        8));
        }
    }
}

// The skip listing reads the entry collection and nothing else; when that read fails, the
// listing fails with loadCache's line, as it does for a cache without entries.
TEST_F(SkipListing, UnreadableEntryCollectionFails)
{
    ztsim_fault("JRLEntry::for_each_newest_first", ZTSIM_FAULT_RETURN, 7, nullptr, 0);
    uint32_t total = 5;
    _JRLogFilteredCountList *list = reinterpret_cast<_JRLogFilteredCountList *>(0x1);
    EXPECT_EQ(skipCategory3(&ZTJRLWRAPGetEventsWithMultipleFilterAndSkip, 0, 0, &total, &list),
              SM_STATUS_FAILURE);
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(total, 5u);
    EXPECT_TRUE(
        cap.hasForm2("ztjrlwrapapidbus", "loadCache", "JRLEntry map retrieval failed, status=7", 1))
        << cap.dump();
    EXPECT_TRUE(cap.hasForm2("ztjrlwrapapidbus", "GetMultipleFilterAndMultipleSkip",
                             "loadCache failed", 1));
}

// With both bounds set and summer time in effect, both move an hour back and then mean what the
// filter says: a start that the shift takes to 0 or below is no lower bound (an entry with a
// negative time stamp passes it), and an end taken there is no upper bound, so a later start is
// no reversed range.
TEST_F(SkipListing, DaylightSavingShiftEndsBoundsItTakesBelowOne)
{
    put({31, 3, 1, 5, -7, "NEG1", {{"Message", "before the epoch"}}});
    struct Case {
        const char *name;
        int64_t start;
        int64_t end;
        uint32_t total;
    };
    const Case kCases[] = {
        {"start 1800 is no lower bound", 1800, 2004 + 3600, 6},
        {"end 1800 after a later start", 2020 + 3600, 1800, 5},
        {"start near INT64_MIN stays the lowest", INT64_MIN + 5, 2004 + 3600, 6},
        {"both at INT64_MIN", INT64_MIN, INT64_MIN, 26},
    };
    ScopedTZ tz(kAlwaysDst);
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        uint32_t total = 0;
        _JRLogFilteredCountList *list = nullptr;
        ASSERT_EQ(skipCategory3(&ZTJRLWRAPGetEventsWithMultipleFilterAndSkip, 0, 0, &total, &list,
                                c.start, c.end),
                  0);
        EXPECT_EQ(total, c.total);
        ZTJRLWRAPFreeGeneric(list);
    }
}

} // namespace
