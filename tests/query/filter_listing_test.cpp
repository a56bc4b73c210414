// Filtered listing through the exported functions, against a seeded simulated cache.
#include "common/dlog_capture.hpp"
#include "filter_fixture.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace filtertest;

namespace
{

using Seqs = std::vector<uint32_t>;
// In MultiCase this value stands for a count taken from the vector, so a row of that table cannot
// pass 0xFFFFFFFF itself as a count. The direct record tests cover that number.
constexpr uint32_t kAll = 0xFFFFFFFFu; // marker: "every entry, 10 down to 1"
// The order is part of the expectation: the vectors are compared element by element, and a listing
// runs from the newest entry to the oldest.
const Seqs kEvery{10, 9, 8, 7, 6, 5, 4, 3, 2, 1};

// Each test gets its own fixture, so entries erased or replaced in one test are seeded again for
// the next, and the captured log starts fresh.
class FilterListing : public ::testing::Test
{
  protected:
    void SetUp() override { seed(smallLog()); }
    zttest::DlogCapture cap;
};

// One row of the table below. The defaults describe a call without any condition, so a row names
// only what it changes. Designated initializers must follow the order of declaration, so moving a
// member here breaks the rows that use it.
struct MultiCase {
    const char *name;
    uint16_t agent = 0;
    std::vector<uint16_t> categories = {};
    // Set apart from an empty vector so that a row can pass a null pointer together with a count
    // above 0.
    bool nullCategories = false;
    uint32_t numCategories = kAll; // kAll: categories.size()
    std::vector<const char *> prefixes = {};
    std::vector<uint16_t> severities = {};
    bool nullSeverities = false;
    uint32_t numSeverities = kAll;
    const char *keyword = nullptr;
    int64_t start = 0;
    int64_t end = 0;
    uint32_t startSeq = 0;
    uint32_t count = 0;
    int32_t status = 0;
    Seqs expected = {};
};

// Turns a row into the exported call. The list comes back through a void pointer, which the caller
// must free after a status of 0.
int32_t runMulti(const MultiCase &c, void **out)
{
    // An explicit count wins over the vector's size, which lets a row announce 2 categories behind
    // a null pointer.
    const uint32_t nc = c.numCategories == kAll ? c.categories.size() : c.numCategories;
    const uint32_t ns = c.numSeverities == kAll ? c.severities.size() : c.numSeverities;
    // An empty prefix list is passed as null with count 0. A null element inside a list is
    // different: it reaches the call as it stands and acts as an empty prefix.
    return ZTJRLWRAPGetEventsWithMultipleFilter(
        c.agent, c.nullCategories ? nullptr : c.categories.data(), nc,
        c.prefixes.empty() ? nullptr : c.prefixes.data(), c.prefixes.size(),
        c.nullSeverities ? nullptr : c.severities.data(), ns, c.keyword, c.start, c.end, c.startSeq,
        c.count, reinterpret_cast<_JRLogList **>(out));
}

TEST_F(FilterListing, MultiValueFilterSelectsTheRightEntries)
{
    // The rows keep raw pointers into these two strings, so they must outlive the table.
    const std::string kw80(80, 'q');
    const std::string kw81(81, 'q');
    // The expected lists follow from smallLog. For "disk", entries 10, 6 and 2 match by message
    // text, while 7 has no message and matches by its ID XDISK9. In the combined row agent 5 and
    // categories 3 or 6 leave 8, 7 and 2, and the severities then drop 2. A count behind a null
    // pointer is filled with zeros, so it selects category 0 or severity 0 rather than everything.
    // The refused rows sit just past a limit: 7 categories, 4 severities, 81 characters,
    // 5-character prefix.
    const MultiCase kCases[] = {
        {.name = "no condition matches every entry", .expected = kEvery},
        {.name = "categories [0] match only category 0", .categories = {0}, .expected = {5, 1}},
        {.name = "one category", .categories = {3}, .expected = {7, 3, 2}},
        {.name = "two categories", .categories = {3, 0}, .expected = {7, 5, 3, 2, 1}},
        {.name = "NULL categories with a count store zeros",
         .nullCategories = true,
         .numCategories = 2,
         .expected = {5, 1}},
        {.name = "NULL severities with a count store zeros",
         .nullSeverities = true,
         .numSeverities = 3,
         .expected = {5}},
        {.name = "two severities", .severities = {2, 3}, .expected = {10, 8, 6, 3, 2}},
        {.name = "agent", .agent = 7, .expected = {4, 3}},
        {.name = "prefix folds both sides; short IDs never match",
         .prefixes = {"abc"},
         .expected = {10, 3}},
        {.name = "prefix as long as the message ID", .prefixes = {"AB"}, .expected = {10, 5, 3}},
        {.name = "NULL prefix entry is the empty prefix",
         .prefixes = {nullptr, "zz"},
         .expected = kEvery},
        {.name = "any of several prefixes", .prefixes = {"zta", "zts"}, .expected = {6, 4}},
        {.name = "keyword in message text or message ID",
         .keyword = "disk",
         .expected = {10, 7, 6, 2}},
        {.name = "keyword folded", .keyword = "SYSTEM BOOT", .expected = {1}},
        {.name = "keyword found in the message ID only", .keyword = "xdisk", .expected = {7}},
        {.name = "empty keyword is no test", .keyword = "", .expected = kEvery},
        {.name = "keyword of 80 characters accepted", .keyword = kw80.c_str(), .expected = {}},
        {.name = "start bound", .start = 1004, .expected = {10, 9, 8, 7, 5}},
        {.name = "end bound keeps negative time stamps", .end = 1001, .expected = {6, 2, 1}},
        {.name = "equal bounds select one second", .start = 1007, .end = 1007, .expected = {9, 8}},
        {.name = "start with end 0 is a lower bound",
         .start = 1006,
         .end = 0,
         .expected = {10, 9, 8, 7}},
        {.name = "negative bounds never exclude", .start = -100, .end = -1, .expected = kEvery},
        {.name = "start sequence and count", .startSeq = 5, .count = 2, .expected = {5, 4}},
        {.name = "count above the matches", .categories = {3}, .count = 5, .expected = {7, 3, 2}},
        {.name = "conditions combine",
         .agent = 5,
         .categories = {3, 6},
         .severities = {1, 3},
         .expected = {8, 7}},
        {.name = "7 categories",
         .categories = {1, 2, 3, 4, 5, 6, 1},
         .status = JRL_STATUS_TOO_MANY_FILTER_VALUES},
        {.name = "4 severities",
         .severities = {1, 2, 3, 1},
         .status = JRL_STATUS_TOO_MANY_FILTER_VALUES},
        {.name = "keyword of 81 characters",
         .keyword = kw81.c_str(),
         .status = JRL_STATUS_KEYWORD_TOO_LONG},
        {.name = "5-character prefix",
         .prefixes = {"ABCDE"},
         .status = SM_STATUS_DATA_OUT_OF_RANGE},
        {.name = "non-printable prefix",
         .prefixes = {"A\x01"},
         .status = SM_STATUS_INVALID_PARAMETER},
        {.name = "category 7", .categories = {7}, .status = JRL_STATUS_INVALID_CATEGORY},
        {.name = "severity 4", .severities = {4}, .status = JRL_STATUS_INVALID_SEVERITY},
        {.name = "agent 78", .agent = 78, .status = SM_STATUS_DATA_OUT_OF_RANGE},
        {.name = "inverted bounds",
         .start = 1005,
         .end = 1004,
         .status = JRL_STATUS_INVALID_TIME_RANGE},
        {.name = "start sequence above the log", .startSeq = 11, .status = SM_STATUS_FAILURE},
    };
    // The interface moves time bounds by an hour while summer time is in effect. Pinning the zone
    // keeps the rows with bounds independent of the machine and the season.
    ScopedTZ tz(kNeverDst);
    for (const MultiCase &c : kCases) {
        SCOPED_TRACE(c.name);
        // A non-null junk value, so the check for null after a refusal proves that the call wrote
        // to it. It is never followed: success replaces it with a real list.
        void *list = reinterpret_cast<void *>(0x1);
        const int32_t rc = runMulti(c, &list);
        // This must be a fatal check. With the wrong status the code below could read or free a
        // pointer that is no list.
        ASSERT_EQ(rc, c.status);
        if (rc != 0) {
            EXPECT_EQ(list, nullptr);
            continue;
        }
        EXPECT_EQ(listSeqs(list), c.expected);
        ZTJRLWRAPFreeGeneric(list);
    }
}

TEST_F(FilterListing, PrefixAreaLimitIsFiveHundredTwelveBytes)
{
    ScopedTZ tz(kNeverDst);
    // 128 prefixes of 3 characters and a NUL fill exactly 512 bytes.
    std::vector<const char *> prefixes(128, "abc");
    _JRLogList *list = nullptr;
    // An entry that matches 128 equal prefixes is still listed once.
    ASSERT_EQ(ZTJRLWRAPGetEventsWithMultipleFilter(0, nullptr, 0, prefixes.data(), 128, nullptr, 0,
                                                   nullptr, 0, 0, 0, 0, &list),
              0);
    EXPECT_EQ(listSeqs(list), (Seqs{10, 3}));
    ZTJRLWRAPFreeGeneric(list);

    prefixes.push_back(nullptr); // one more byte: the NUL of an empty prefix
    // The record's field has 513 bytes, but the interface stops at 512, so one more NUL is refused
    // here already. The junk pointer again shows that the refusal writes null.
    list = reinterpret_cast<_JRLogList *>(0x1);
    cap.clear();
    EXPECT_EQ(ZTJRLWRAPGetEventsWithMultipleFilter(0, nullptr, 0, prefixes.data(), 129, nullptr, 0,
                                                   nullptr, 0, 0, 0, 0, &list),
              JRL_STATUS_TOO_MANY_FILTER_VALUES);
    EXPECT_EQ(list, nullptr);
    EXPECT_TRUE(cap.has("JRLWRAP: ZTJRLWRAPIntfGetEventsWithMultipleFilter: Too many values for "
                        "Mesg ID Prefix\n",
                        8))
        << cap.dump();
}

TEST_F(FilterListing, SingleValueFilter)
{
    struct Case {
        const char *name;
        uint16_t agent;
        uint16_t category;
        const char *prefix;
        uint16_t severity;
        int64_t start;
        int64_t end;
        uint32_t startSeq;
        uint32_t count;
        int32_t status;
        Seqs expected;
    };
    // Longer than the 513-byte field of the record, so it has to be refused rather than cut off or
    // copied past the end.
    const std::string longPrefix(600, 'A');
    // Here 0 in category or severity means any, unlike the list {0} of the multi-value call, which
    // selects category 0 only. In the row with window and count, the times 1001 to 1007 fit seven
    // entries, from 9 down to 2 without 6, and the count of 3 keeps the newest: 9, 8 and 7. In the
    // row with start sequence 6, entry 7 has the right category but lies above the start, so 3 and
    // 2 remain.
    const Case kCases[] = {
        {"category 0 matches every category", 0, 0, nullptr, 0, 0, 0, 0, 0, 0, kEvery},
        {"one category", 0, 3, nullptr, 0, 0, 0, 0, 0, 0, {7, 3, 2}},
        {"one severity and agent", 5, 0, nullptr, 1, 0, 0, 0, 0, 0, {9, 7, 1}},
        {"prefix", 0, 0, "ab", 0, 0, 0, 0, 0, 0, {10, 5, 3}},
        {"empty prefix", 0, 0, "", 0, 0, 0, 0, 0, 0, kEvery},
        {"time window and count", 0, 0, nullptr, 0, 1001, 1007, 0, 3, 0, {9, 8, 7}},
        {"start sequence", 0, 3, nullptr, 0, 0, 0, 6, 0, 0, {3, 2}},
        {"prefix of 5 characters", 0, 0, "ABCDE", 0, 0, 0, 0, 0, SM_STATUS_DATA_OUT_OF_RANGE, {}},
        {"prefix longer than the field",
         0,
         0,
         longPrefix.c_str(),
         0,
         0,
         0,
         0,
         0,
         SM_STATUS_DATA_OUT_OF_RANGE,
         {}},
        {"category 7", 0, 7, nullptr, 0, 0, 0, 0, 0, JRL_STATUS_INVALID_CATEGORY, {}},
        {"inverted bounds", 0, 0, nullptr, 0, 9, 8, 0, 0, JRL_STATUS_INVALID_TIME_RANGE, {}},
        {"start sequence above the log", 0, 0, nullptr, 0, 0, 0, 99, 0, SM_STATUS_FAILURE, {}},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        _JRLogList *list = reinterpret_cast<_JRLogList *>(0x1);
        const int32_t rc = ZTJRLWRAPGetEventsWithFilter(c.agent, c.category, c.prefix, c.severity,
                                                        c.start, c.end, c.startSeq, c.count, &list);
        ASSERT_EQ(rc, c.status);
        if (rc != 0) {
            EXPECT_EQ(list, nullptr);
            continue;
        }
        EXPECT_EQ(listSeqs(list), c.expected);
        ZTJRLWRAPFreeGeneric(list);
    }
}

TEST_F(FilterListing, ByCategoryAndBySeverity)
{
    _JRLogList *list = nullptr;
    // The second argument is the number of entries wanted, and 0 sets no limit.
    ASSERT_EQ(ZTJRLWRAPGetEventsByCategory(3, 0, &list), 0);
    EXPECT_EQ(listSeqs(list), (Seqs{7, 3, 2}));
    ZTJRLWRAPFreeGeneric(list);

    // The parameter is wider than the 16-bit category in the record, so 65539 is stored as 3 and
    // gives the same list. It is not refused as out of range.
    ASSERT_EQ(ZTJRLWRAPGetEventsByCategory(65536 + 3, 0, &list), 0); // modulo 65536
    EXPECT_EQ(listSeqs(list), (Seqs{7, 3, 2}));
    ZTJRLWRAPFreeGeneric(list);

    // The count still applies when the severity sets no condition, so the three newest entries
    // come back.
    ASSERT_EQ(ZTJRLWRAPGetEventsBySeverity(0, 3, &list), 0); // severity 0 = any
    EXPECT_EQ(listSeqs(list), (Seqs{10, 9, 8}));
    ZTJRLWRAPFreeGeneric(list);

    ASSERT_EQ(ZTJRLWRAPGetEventsBySeverity(3, 0, &list), 0);
    EXPECT_EQ(listSeqs(list), (Seqs{8, 3}));
    ZTJRLWRAPFreeGeneric(list);
}

TEST_F(FilterListing, RecordsKeepEveryAttribute)
{
    _JRLogList *list = nullptr;
    // Only entry 8 has category 6, and it carries three attributes, one of which is the long-form
    // job result.
    ASSERT_EQ(ZTJRLWRAPGetEventsWithFilter(0, 6, nullptr, 0, 0, 0, 0, 0, &list), 0);
    const auto records = listRecords(list);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].seq, 8u);
    EXPECT_EQ(records[0].messageId, "ZTJ0601");
    // The order counts in this comparison. The entry was seeded with Message first, but the tags
    // are expected with ConfigResults ahead of it.
    EXPECT_EQ(records[0].tags,
              (std::vector<uint16_t>{TLV_TAG_JRL_ConfigResults, TLV_TAG_JRL_Message,
                                     TLV_TAG_JRL_PreviousSequenceOfLogs}));
    ZTJRLWRAPFreeGeneric(list);
}

TEST_F(FilterListing, StartSequenceBelowTheLogIsRefused)
{
    // Narrows the log to 3 through 10, which makes 2 the nearest number below its oldest entry.
    // The table above covers the other side with 11.
    ztsim_jrl_set_range(3, 10);
    _JRLogList *list = reinterpret_cast<_JRLogList *>(0x1);
    EXPECT_EQ(ZTJRLWRAPGetEventsWithMultipleFilter(0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr,
                                                   0, 0, 2, 0, &list),
              SM_STATUS_FAILURE);
    EXPECT_EQ(list, nullptr);
    EXPECT_TRUE(
        cap.hasForm2("ztjrlwrapapidbus", "enumerateAndCopy", "Invalid sequence number 2", 1))
        << cap.dump();
}

TEST_F(FilterListing, UnconvertibleAndMissingEntriesDoNotCount)
{
    // Entry 9 has 33 attributes and cannot be converted; entry 8 is gone.
    Entry wide{9, 4, 1, 5, 1007, "LOG7", {}};
    // Builds the attributes X0 to X32, 33 in all, which is more than the conversion takes.
    for (int i = 0; i < 33; ++i)
        wide.attrs.emplace_back("X" + std::to_string(i), "v");
    // Uses sequence number 9 again, so it replaces the seeded entry instead of adding one.
    put(wide);
    ztsim_jrl_erase(8);
    _JRLogList *list = nullptr;
    // Asks for 3 entries. The walk meets 10, passes over 9 and 8, and goes on to 7 and 6. If
    // skipped entries used up the count, the result would be entry 10 alone.
    ASSERT_EQ(ZTJRLWRAPGetEventsWithMultipleFilter(0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr,
                                                   0, 0, 0, 3, &list),
              0);
    EXPECT_EQ(listSeqs(list), (Seqs{10, 7, 6}));
    ZTJRLWRAPFreeGeneric(list);
}

TEST_F(FilterListing, ExceptionInTheWalkKeepsWhatWasGathered)
{
    // The last argument is the number of calls that still succeed. Each entry is fetched with one
    // call, so 10, 9, 8 and 7 are read and the fetch of 6 throws. The call still reports success,
    // and a caller cannot tell from the status that the list is short.
    ztsim_fault("JRLEntry::get_object", ZTSIM_FAULT_THROW, 0, "cache gone", 4);
    _JRLogList *list = nullptr;
    ASSERT_EQ(ZTJRLWRAPGetEventsWithMultipleFilter(0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr,
                                                   0, 0, 0, 0, &list),
              0);
    EXPECT_EQ(listSeqs(list), (Seqs{10, 9, 8, 7}));
    ZTJRLWRAPFreeGeneric(list);

    // Now the very first fetch throws. With nothing gathered, the same exception becomes a failure
    // and no list is returned.
    ztsim_fault("JRLEntry::get_object", ZTSIM_FAULT_THROW, 0, "cache gone", 0);
    list = reinterpret_cast<_JRLogList *>(0x1);
    EXPECT_EQ(ZTJRLWRAPGetEventsWithMultipleFilter(0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr,
                                                   0, 0, 0, 0, &list),
              SM_STATUS_FAILURE);
    EXPECT_EQ(list, nullptr);
}

TEST_F(FilterListing, ExceptionOutsideTheWalkBecomesFailure)
{
    // This fault hits the log object rather than an entry, so it is raised before the walk has
    // begun and there is no partial result to keep.
    ztsim_fault("JRL::get_object", ZTSIM_FAULT_THROW, 0, "bus down", 0);
    _JRLogList *list = reinterpret_cast<_JRLogList *>(0x1);
    EXPECT_EQ(ZTJRLWRAPGetEventsWithFilter(0, 0, nullptr, 0, 0, 0, 0, 0, &list), SM_STATUS_FAILURE);
    EXPECT_EQ(list, nullptr);
    // The single-value call was made, but the exception is logged under the multi-value engine
    // function. The line carries both the exception's type and its text.
    EXPECT_TRUE(cap.hasForm2("ztjrlwrapapidbus", "GetEventsWithMultipleFilter",
                             "std::standard_error: bus down", 1))
        << cap.dump();
}

TEST_F(FilterListing, LogLinesOfTheInterfaceAndTheEngine)
{
    ScopedTZ tz(kNeverDst);
    // Category 7 passes the interface, which checks only sizes, and is refused by the engine. That
    // way one call produces lines from both layers.
    const uint16_t cats[] = {7};
    _JRLogList *list = nullptr;
    EXPECT_EQ(ZTJRLWRAPGetEventsWithMultipleFilter(0, cats, 1, nullptr, 0, nullptr, 0, "x", 0, 0, 0,
                                                   0, &list),
              JRL_STATUS_INVALID_CATEGORY);
    EXPECT_TRUE(cap.has("JRLWRAP: ZTJRLWRAPIntfGetEventsWithMultipleFilter: entry\n", 9));
    EXPECT_TRUE(
        cap.hasForm2("ztjrlwrapapidbus", "GetEventsWithMultipleFilter", "Invalid filter", 1));
    // The status appears in decimal: 11281 is the value of JRL_STATUS_INVALID_CATEGORY, so this
    // text changes if the constant does.
    EXPECT_TRUE(cap.has("JRLWRAP: ZTJRLWRAPIntfGetEventsWithMultipleFilter: call to "
                        "ZTJRLWRAPGetEventsWithMultipleFilterDatacache() failed with 11281\n",
                        8));
    EXPECT_TRUE(cap.has("JRLWRAP: ZTJRLWRAPIntfGetEventsWithMultipleFilter: exit, returning "
                        "11281\n",
                        9));
    // The measured time differs from run to run, so the line is recognised by its beginning and
    // its last two characters. Calling rfind with position 0 tests the start only. The line is
    // expected although the filter was refused.
    bool timing = false;
    for (const auto &l : cap.lines())
        timing |= l.level == 9 &&
                  l.text.rfind("JRLWRAP: ZTJRLWRAPGetEventsWithMultipleFilter: Time taken for the "
                               "filter = ",
                               0) == 0 &&
                  l.text.size() > 3 && l.text.substr(l.text.size() - 2) == " \n";
    EXPECT_TRUE(timing) << cap.dump();

    cap.clear();
    // One character over the limit, which the interface catches itself, so this time the engine is
    // not reached.
    const std::string kw81(81, 'k');
    EXPECT_EQ(ZTJRLWRAPGetEventsWithMultipleFilter(0, nullptr, 0, nullptr, 0, nullptr, 0,
                                                   kw81.c_str(), 0, 0, 0, 0, &list),
              JRL_STATUS_KEYWORD_TOO_LONG);
    EXPECT_TRUE(cap.has("JRLWRAP: ZTJRLWRAPIntfGetEventsWithMultipleFilter: "
                        "strlen(pKeywordStr) > DEF_MAXLEN_KEYWORD_STR\n",
                        8));
    // The counter has not been reset since the first call of this test, so 0 covers the invalid
    // category as well.
    EXPECT_EQ(ztsim_calls("JRL::get_object"), 0u); // refused before the cache is read

    cap.clear();
    // Makes the next allocation fail, which is the one for the filter record.
    ztsim_fail_alloc(1);
    EXPECT_EQ(ZTJRLWRAPGetEventsWithMultipleFilter(0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr,
                                                   0, 0, 0, 0, &list),
              SM_STATUS_NO_MEMORY);
    EXPECT_TRUE(cap.has("JRLWRAP: ZTJRLWRAPIntfGetEventsWithMultipleFilter: calloc failed\n", 8));

    cap.clear();
    // The failure is armed again because the call before has used it up.
    ztsim_fail_alloc(1);
    EXPECT_EQ(ZTJRLWRAPGetEventsWithFilter(0, 0, nullptr, 0, 0, 0, 0, 0, &list),
              SM_STATUS_NO_MEMORY);
    // The wording differs from the multi-value function: no space after the colon and no line
    // break at the end. The exit line gives 272, the decimal value of SM_STATUS_NO_MEMORY.
    EXPECT_TRUE(cap.has("JRLWRAP: ZTJRLWRAPIntfGetEventsWithFilter:Memory Allocation failed", 8));
    EXPECT_TRUE(cap.has("JRLWRAP: ZTJRLWRAPIntfGetEventsWithFilter: exit, return code = 272\n", 9));
}

TEST_F(FilterListing, DaylightSavingMovesEachNonZeroBound)
{
    struct Case {
        const char *name;
        const char *tz;
        int64_t start;
        int64_t end;
        Seqs expected;
    };
    // In summer time an hour is taken off each bound that is set. A start of 1007 + 3600 becomes
    // 1007 and matches 10, 9 and 8. Without the shift it stays 4607, later than every seeded time
    // stamp, and the list is empty. A list that is empty in this way is still a success.
    const Case kCases[] = {
        {"lone start bound shifted in DST", kAlwaysDst, 1007 + 3600, 0, {10, 9, 8}},
        {"lone start bound kept outside DST", kNeverDst, 1007 + 3600, 0, {}},
        {"lone end bound shifted in DST", kAlwaysDst, 0, 1001 + 3600, {6, 2, 1}},
        {"both bounds shifted in DST", kAlwaysDst, 1007 + 3600, 1007 + 3600, {9, 8}},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        ScopedTZ tz(c.tz);
        // Needed because the last check below also expects the summer time line to be absent in
        // one row, and an earlier row may have logged it.
        cap.clear();
        _JRLogList *list = nullptr;
        ASSERT_EQ(ZTJRLWRAPGetEventsWithMultipleFilter(0, nullptr, 0, nullptr, 0, nullptr, 0,
                                                       nullptr, c.start, c.end, 0, 0, &list),
                  0);
        EXPECT_EQ(listSeqs(list), c.expected);
        ZTJRLWRAPFreeGeneric(list);
        EXPECT_TRUE(cap.has("JRLWRAP: ZTJRLWRAPIntfGetEventsWithMultipleFilter: pTime is not "
                            "NULL\n",
                            9));
        // This compares pointers, not text. It works because the rows store the constant itself,
        // so a row with an equal string written out would not count as summer time.
        EXPECT_EQ(cap.has("JRLWRAP: ZTJRLWRAPIntfGetEventsWithMultipleFilter: pTime->tm_isdst > "
                          "0\n",
                          9),
                  c.tz == kAlwaysDst);
    }
}

// While summer time is in effect every bound that is not 0 moves an hour back, and what it then
// means is the filter's own rule. The shift stops at INT64_MIN (it used to wrap to "after the
// end of time" and empty the listing); a small positive bound that it takes to 0 or below is no
// bound any more, so an end of 1800 with a later start is an open upper end, not a reversed
// range.
TEST_F(FilterListing, DaylightSavingShiftSaturatesAndMayEndABound)
{
    struct Case {
        const char *name;
        int64_t start;
        int64_t end;
        Seqs expected;
    };
    const Case kCases[] = {
        {"start INT64_MIN", INT64_MIN, 0, kEvery},
        {"start INT64_MIN + 1", INT64_MIN + 1, 0, kEvery},
        {"start -1", -1, 0, kEvery},
        {"end INT64_MIN", 0, INT64_MIN, kEvery},
        {"both below 0", INT64_MIN, -5, kEvery},
        {"start INT64_MIN, end set", INT64_MIN, 1001 + 3600, {6, 2, 1}},
        {"end 1 becomes no bound", 0, 1, kEvery},
        {"start 1800 becomes no bound", 1800, 0, kEvery},
        {"end 1800 after a later start", 1003 + 3600, 1800, {10, 9, 8, 7, 5, 4}},
        {"start INT64_MAX", INT64_MAX, 0, {}},
    };
    ScopedTZ tz(kAlwaysDst);
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        _JRLogList *list = nullptr;
        ASSERT_EQ(ZTJRLWRAPGetEventsWithMultipleFilter(0, nullptr, 0, nullptr, 0, nullptr, 0,
                                                       nullptr, c.start, c.end, 0, 0, &list),
                  0);
        EXPECT_EQ(listSeqs(list), c.expected);
        ZTJRLWRAPFreeGeneric(list);
    }
}

} // namespace
