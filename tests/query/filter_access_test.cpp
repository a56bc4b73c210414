// FilterAccess keeps its lists per thread and never reads past a record's arrays; the
// compiled sets and the predicate on hand-made entries.
#include "query/filter.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "ztjrlwrap.h"
#include "ztsim.h"

namespace
{

using DataAbstraction::JRLEntry_gen;
using ztjrl::filter::buildFilterSets;
using ztjrl::filter::FilterSets;
using ztjrl::filter::matchesFilter;
using ztjrl::filter::validateFilter;

TEST(FilterAccess, ListsArePerThreadAndBounded)
{
    _JRLogEventMutipleFilter f{};
    f.numCategories = 2;
    f.categories[0] = 4;
    f.categories[1] = 0;
    // The severity array has room for 3, so the list below must come back with 3 elements instead
    // of 9.
    f.numSeverities = 9; // more than the array holds
    // In the multi-value record the count decides what is listed. The 0 in the second slot is
    // therefore a real category and is kept.
    const auto cats = FilterAccess<_JRLogEventMutipleFilter>::categories(f);
    ASSERT_EQ(cats.size(), 2u);
    EXPECT_EQ(cats[0], 4);
    EXPECT_EQ(cats[1], 0);
    EXPECT_EQ(FilterAccess<_JRLogEventMutipleFilter>::severities(f).size(), 3u);

    // The other thread builds a list of its own through the same accessor, with 6 where this
    // thread has 4. Storage shared between threads would turn cats[0] into 6. The join comes
    // before the next check, so the result does not depend on timing.
    std::thread other([] {
        _JRLogEventMutipleFilter g{};
        g.numCategories = 1;
        g.categories[0] = 6;
        EXPECT_EQ(FilterAccess<_JRLogEventMutipleFilter>::categories(g)[0], 6);
    });
    other.join();
    EXPECT_EQ(cats[0], 4); // this thread's list is untouched by the other thread

    // The single-value record has no counts, so 0 in a field means no condition and gives an empty
    // list, while any other value gives a list of one.
    _JRLogEventFilter single{};
    EXPECT_TRUE(FilterAccess<_JRLogEventFilter>::categories(single).empty());
    single.severity = 2;
    const auto sev = FilterAccess<_JRLogEventFilter>::severities(single);
    ASSERT_EQ(sev.size(), 1u);
    EXPECT_EQ(sev[0], 2);

    // This record type contributes a category but no severity condition, so its severity list is
    // expected to be empty.
    _JRLogPassThruOpts plain{};
    plain.category = 5;
    const auto plainCats = FilterAccess<_JRLogPassThruOpts>::categories(plain);
    ASSERT_EQ(plainCats.size(), 1u);
    EXPECT_EQ(plainCats[0], 5);
    EXPECT_TRUE(FilterAccess<_JRLogPassThruOpts>::severities(plain).empty());
}

TEST(FilterAccess, ValidateNullRecord)
{
    // A bare nullptr has no record type to pick the overload or template by, hence the cast.
    EXPECT_EQ(validateFilter(static_cast<const _JRLogEventMutipleFilter *>(nullptr)),
              SM_STATUS_FAILURE);
    EXPECT_EQ(validateFilter(static_cast<const _JRLogEventFilter *>(nullptr)), SM_STATUS_FAILURE);
}

TEST(FilterSets, SingleValueRecordKeepsOneEmptyPrefix)
{
    _JRLogEventFilter single{};
    const FilterSets sets = buildFilterSets(single);
    EXPECT_TRUE(sets.categories.empty());
    EXPECT_TRUE(sets.severities.empty());
    // The single-value record holds one prefix field, so the set has one element even when that
    // field is empty. An empty prefix begins every message ID, so it excludes nothing.
    ASSERT_EQ(sets.prefixes.size(), 1u);
    EXPECT_TRUE(sets.prefixes[0].empty());
    EXPECT_FALSE(sets.hasKeyword);

    JRLEntry_gen entry;
    // The time stamp of -7 passes because both bounds of the record are 0 and so set no limit.
    entry.setHeader(1, 4, 2, 9, -7, "");
    EXPECT_TRUE(matchesFilter(entry, single, sets)); // empty prefix, empty message ID
}

TEST(FilterSets, NegativeTimeStampFailsEveryPositiveStart)
{
    _JRLogEventMutipleFilter f{};
    // The smallest start that counts as a bound. Compared as signed numbers -1 lies below 1 and
    // fails, while an unsigned comparison would make -1 huge and let it pass.
    f.startTime = 1;
    const FilterSets sets = buildFilterSets(f);
    JRLEntry_gen entry;
    entry.setHeader(1, 0, 0, 1, -1, "A");
    EXPECT_FALSE(matchesFilter(entry, f, sets));
    // The sets are not rebuilt here, yet the answer changes. The predicate reads the time bounds
    // from the record, so the record must stay alive and in step with its sets.
    f.startTime = 0;
    EXPECT_TRUE(matchesFilter(entry, f, sets));
}

} // namespace

namespace
{

// Listings on several threads at once, each with its own categories: the per-thread lists of
// one thread never leak into another's result.
TEST(FilterAccess, ParallelListingsKeepTheirOwnFilters)
{
    // No fixture prepares the cache in this test, so it clears whatever earlier tests left behind.
    ztsim_reset();
    for (uint32_t s = 1; s <= 60; ++s) {
        const char *attrs[] = {"Message", "m", nullptr};
        // The category is s % 6 + 1, so entry 1 gets 2, entry 5 gets 6 and entry 6 gets 1. Over 60
        // entries each of the six categories occurs exactly 10 times.
        ztsim_jrl_put(s, static_cast<uint16_t>(s % 6 + 1), 1, 5, 100, "PAR1", attrs);
    }
    ztsim_jrl_set_range(1, 60);
    std::vector<std::thread> threads;
    // One counter per thread. Each thread touches its own element only, so no lock is needed, and
    // the vector must not be resized while they run.
    std::vector<int> failures(6, 0);
    for (uint16_t cat = 1; cat <= 6; ++cat) {
        // The category is captured by value because the loop variable changes while the threads
        // are running. The counters are captured by reference and outlive the threads through the
        // joins below.
        threads.emplace_back([cat, &failures] {
            for (int round = 0; round < 20; ++round) {
                _JRLogList *list = nullptr;
                if (ZTJRLWRAPGetEventsWithMultipleFilter(0, &cat, 1, nullptr, 0, nullptr, 0,
                                                         nullptr, 0, 0, 0, 0, &list) != 0) {
                    // A failed call counts as one failure and skips the walk, as there is no list
                    // to read.
                    ++failures[cat - 1];
                    continue;
                }
                uint32_t count = 0;
                // The list starts with a 4-byte count, and the records follow back to back. Each
                // begins with its own 2-byte size and then its category. The sizes vary, so a
                // record can start at an odd address, which is why the fields are copied out with
                // memcpy.
                std::memcpy(&count, list, 4);
                const auto *p = reinterpret_cast<const uint8_t *>(list) + 4;
                for (uint32_t i = 0; i < count; ++i) {
                    uint16_t size = 0;
                    uint16_t category = 0;
                    std::memcpy(&size, p, 2);
                    std::memcpy(&category, p + 2, 2);
                    failures[cat - 1] += category != cat;
                    p += size;
                }
                // Checks for missing entries, which the category comparison in the walk cannot
                // notice.
                failures[cat - 1] += count != 10;
                ZTJRLWRAPFreeGeneric(list);
            }
        });
    }
    // All threads must be joined before the counters are read.
    for (auto &t : threads)
        t.join();
    EXPECT_EQ(failures, std::vector<int>(6, 0));
}

} // namespace
