// FilterAccess keeps its lists per thread and never reads past a record's arrays; the
// compiled sets and the predicate on hand-made entries.
#include "query/filter.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace
{

using DataAbstraction::JRLEntry_gen;

// The checks read one list back after another thread, and after other calls, have used the same
// accessor, so they depend on where the lists are kept as well as on what they hold.
TEST(FilterAccess, ListsArePerThreadAndBounded)
{
    _JRLogEventMutipleFilter f{};
    f.numCategories = 2;
    f.categories[0] = 4;
    // A zero inside the counted part is kept as a value: with a count of 2 the list is {4, 0}.
    f.categories[1] = 0;
    f.numSeverities = 9; // more than the array holds
    const auto cats = FilterAccess<_JRLogEventMutipleFilter>::categories(f);
    ASSERT_EQ(cats.size(), 2u);
    EXPECT_EQ(cats[0], 4);
    EXPECT_EQ(cats[1], 0);
    // The count of 9 is cut to the 3 places of the array.
    EXPECT_EQ(FilterAccess<_JRLogEventMutipleFilter>::severities(f).size(), 3u);

    // The other thread fills its own category list with 6. If the threads shared storage, cats[0]
    // would read 6 after the join instead of 4.
    std::thread other([] {
        _JRLogEventMutipleFilter g{};
        g.numCategories = 1;
        g.categories[0] = 6;
        EXPECT_EQ(FilterAccess<_JRLogEventMutipleFilter>::categories(g)[0], 6);
    });
    other.join();
    EXPECT_EQ(cats[0], 4); // this thread's list is untouched by the other thread

    _JRLogEventFilter single{};
    // In a single-value record zero means no restriction, so the list is empty; severity 2 gives
    // the one-element list {2}.
    EXPECT_TRUE(FilterAccess<_JRLogEventFilter>::categories(single).empty());
    single.severity = 2;
    const auto sev = FilterAccess<_JRLogEventFilter>::severities(single);
    ASSERT_EQ(sev.size(), 1u);
    EXPECT_EQ(sev[0], 2);

    _JRLogPassThruOpts plain{};
    plain.category = 5;
    const auto plainCats = FilterAccess<_JRLogPassThruOpts>::categories(plain);
    ASSERT_EQ(plainCats.size(), 1u);
    EXPECT_EQ(plainCats[0], 5);
    EXPECT_TRUE(FilterAccess<_JRLogPassThruOpts>::severities(plain).empty());
}

TEST(FilterAccess, ValidateNullRecord)
{
    // The cast gives the null pointer a record type, which selects the validator under test.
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
    // An unset prefix still yields one entry, the empty string, and the match below passes with
    // it.
    ASSERT_EQ(sets.prefixes.size(), 1u);
    EXPECT_TRUE(sets.prefixes[0].empty());
    EXPECT_FALSE(sets.hasKeyword);

    JRLEntry_gen entry;
    entry.setHeader(1, 4, 2, 9, -7, "");
    EXPECT_TRUE(matchesFilter(entry, single, sets)); // empty prefix, empty message ID
}

TEST(FilterSets, NegativeTimeStampFailsEveryPositiveStart)
{
    _JRLogEventMutipleFilter f{};
    f.startTime = 1;
    const FilterSets sets = buildFilterSets(f);
    JRLEntry_gen entry;
    entry.setHeader(1, 0, 0, 1, -1, "A");
    EXPECT_FALSE(matchesFilter(entry, f, sets));
    // The sets built for start time 1 are used again, so the predicate must take the start time
    // from the record itself. The comparison must also be signed: as an unsigned number, -1 would
    // pass a start of 1.
    f.startTime = 0;
    EXPECT_TRUE(matchesFilter(entry, f, sets));
}

} // namespace
