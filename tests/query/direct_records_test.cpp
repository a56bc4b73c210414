// Records handed to the engine entries directly: counts beyond the arrays, short prefix areas
// and string fields without a NUL are refused or read no further than the record.
#include "common/dlog_capture.hpp"
#include "filter_fixture.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

using namespace filtertest;

// Declared by hand because no header is included for it. The definition lives in filter_layout.c,
// and the C linkage here has to match the unmangled name the C compiler gives it, or the link
// fails.
extern "C" int ztjrl_filter_layout_c_call(void);

namespace
{

using Seqs = std::vector<uint32_t>;

// Googletest builds a new fixture object for each test, so each one starts with the ten seeded
// entries and its own log capture. The capture is a member and is therefore already constructed
// when SetUp seeds the cache.
class DirectRecords : public ::testing::Test
{
  protected:
    void SetUp() override { seed(smallLog()); }
    zttest::DlogCapture cap;
};

// The record at the very end of a heap block, so a read past it is caught by the sanitizer.
template <typename T> struct TailRecord {
    // The trailing parentheses zero the block, so a test sets just the fields it cares about and
    // the rest read as 0. The size must be exactly sizeof(T): with slack behind the record, an
    // overrun would land in owned memory and go unnoticed.
    std::unique_ptr<unsigned char[]> block{new unsigned char[sizeof(T)]()};
    // The pointer borrows the block and is valid only as long as this TailRecord lives.
    T *get() { return reinterpret_cast<T *>(block.get()); }
};

TEST_F(DirectRecords, CountsBeyondTheArraysAreRefused)
{
    struct Case {
        const char *name;
        uint32_t numCategories;
        uint32_t numSeverities;
        uint32_t numPrefixes;
        int32_t status;
    };
    // The limits follow from the record layout: 12 bytes of categories hold 6 values and 6 bytes
    // of severities hold 3. The prefix area has 513 bytes, and an empty prefix is a lone NUL, so
    // 513 of them use it up and number 514 would start past the end of the record. The huge count
    // also shows that the check is made on the count itself, not on a product or sum that could
    // wrap.
    const Case kCases[] = {
        {"6 categories and 3 severities", 6, 3, 0, 0},
        {"7 categories", 7, 0, 0, JRL_STATUS_TOO_MANY_FILTER_VALUES},
        {"a huge category count", 0xFFFFFFFFu, 0, 0, JRL_STATUS_TOO_MANY_FILTER_VALUES},
        {"4 severities", 0, 4, 0, JRL_STATUS_TOO_MANY_FILTER_VALUES},
        {"513 empty prefixes fill the zeroed area", 0, 0, 513, 0},
        {"514 prefixes do not fit", 0, 0, 514, JRL_STATUS_TOO_MANY_FILTER_VALUES},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        // A new zeroed record for each row, so counts from the row before cannot carry over.
        TailRecord<_JRLogEventMutipleFilter> rec;
        rec.get()->numCategories = c.numCategories;
        rec.get()->numSeverities = c.numSeverities;
        rec.get()->numMsgIdPrefixes = c.numPrefixes;
        _JRLogList *list = nullptr;
        EXPECT_EQ(ZTJRLWRAPGetEventsWithMultipleFilterDatacache(rec.get(), &list), c.status);
        ZTJRLWRAPFreeGeneric(list);

        // The skip record goes through its own engine entry but has arrays of the same sizes, so
        // one expected status per row serves both calls.
        TailRecord<_JRLogEventMutipleFilterSkip> skip;
        skip.get()->numCategories = c.numCategories;
        skip.get()->numSeverities = c.numSeverities;
        skip.get()->numMsgIdPrefixes = c.numPrefixes;
        skip.get()->tlvSkip = 1;
        _JRLogFilteredCountList *counted = nullptr;
        EXPECT_EQ(ZTJRLWRAPGetMultipleFilterAndSkipDatacache(skip.get(), &counted), c.status);
        ZTJRLWRAPFreeGeneric(counted);
    }
}

TEST_F(DirectRecords, StringFieldsWithoutANulStayInsideTheRecord)
{
    TailRecord<_JRLogEventMutipleFilter> rec;
    // Fills all 513 bytes, the last one being the last byte of the heap block. One prefix is
    // announced, but no NUL ends it inside the area, so it counts as not fitting and a search that
    // ran on would leave the block.
    std::memset(rec.get()->msgIdPrefixes, 'A', sizeof rec.get()->msgIdPrefixes);
    rec.get()->numMsgIdPrefixes = 1;
    _JRLogList *list = nullptr;
    EXPECT_EQ(ZTJRLWRAPGetEventsWithMultipleFilterDatacache(rec.get(), &list),
              JRL_STATUS_TOO_MANY_FILTER_VALUES);

    TailRecord<_JRLogEventMutipleFilterSkip> skip;
    // The field has 81 bytes, room for 80 characters and the NUL. With all of them set to 'k' the
    // length comes out as 81, one over the limit, and the log line is expected to show exactly
    // those 81 characters.
    std::memset(skip.get()->keywordStr, 'k', sizeof skip.get()->keywordStr);
    _JRLogFilteredCountList *counted = nullptr;
    EXPECT_EQ(ZTJRLWRAPGetMultipleFilterAndMultipleSkipDatacache(skip.get(), &counted),
              JRL_STATUS_KEYWORD_TOO_LONG);
    EXPECT_TRUE(cap.hasForm2("ztjrlwrapapidbus", "validateFilter",
                             "keywordStr exceeds maxLen: " + std::string(81, 'k'), 1))
        << cap.dump();

    TailRecord<_JRLogEventFilter> single;
    // The letters are printable, so it is the length that refuses this prefix. The status is the
    // one a 5-character prefix gets, not the one for too many values.
    std::memset(single.get()->msgIdPrefix, 'a', sizeof single.get()->msgIdPrefix);
    EXPECT_EQ(ZTJRLWRAPGetEventsWithFilterDatacache(single.get(), &list),
              SM_STATUS_DATA_OUT_OF_RANGE);
    EXPECT_EQ(list, nullptr);
}

TEST_F(DirectRecords, NullPointersAtTheEngineEntries)
{
    // A zeroed record carries no condition and is valid by itself, which leaves the null pointer
    // as the reason for each refusal.
    _JRLogEventMutipleFilter multi{};
    _JRLogList *list = nullptr;
    EXPECT_EQ(ZTJRLWRAPGetEventsWithMultipleFilterDatacache(nullptr, &list), SM_STATUS_FAILURE);
    EXPECT_EQ(ZTJRLWRAPGetEventsWithMultipleFilterDatacache(&multi, nullptr), SM_STATUS_FAILURE);
    EXPECT_TRUE(cap.hasForm2("ztjrlwrapapidbus", "GetEventsWithMultipleFilter",
                             "Invalid input pointers", 1))
        << cap.dump();
    _JRLogEventMutipleFilterSkip skip{};
    _JRLogFilteredCountList *counted = nullptr;
    EXPECT_EQ(ZTJRLWRAPGetMultipleFilterAndSkipDatacache(nullptr, &counted), SM_STATUS_FAILURE);
    EXPECT_EQ(ZTJRLWRAPGetMultipleFilterAndSkipDatacache(&skip, nullptr), SM_STATUS_FAILURE);
    // The entry called is the AndSkip one, yet the line is expected under the name
    // GetMultipleFilterAndMultipleSkip. A search of the log for the called name would miss it.
    EXPECT_TRUE(cap.hasForm2("ztjrlwrapapidbus", "GetMultipleFilterAndMultipleSkip",
                             "Invalid input pointers", 1));
    EXPECT_EQ(ZTJRLWRAPGetConfigResultsFromJobIdDataCache(nullptr, nullptr), SM_STATUS_FAILURE);
    uint32_t size = 0;
    EXPECT_EQ(ZTJRLWRAPGetConfigResultsFromSeqNumberDataCache(1, nullptr, &size),
              SM_STATUS_FAILURE);
}

TEST_F(DirectRecords, NullOutParametersAtTheInterfaceAreRefused)
{
    EXPECT_EQ(ZTJRLWRAPGetEventsWithFilter(0, 0, nullptr, 0, 0, 0, 0, 0, nullptr),
              SM_STATUS_FAILURE);
    EXPECT_EQ(ZTJRLWRAPGetEventsWithMultipleFilter(0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr,
                                                   0, 0, 0, 0, nullptr),
              SM_STATUS_FAILURE);
    // A value other than 0, so that a refused call which clears or fills the total shows up. The
    // count must still be 3 after the call.
    uint32_t total = 3;
    EXPECT_EQ(ZTJRLWRAPGetEventsWithMultipleFilterAndSkip(0, nullptr, 0, nullptr, 0, nullptr, 0,
                                                          nullptr, 0, 0, 0, 0, &total, nullptr),
              SM_STATUS_FAILURE);
    EXPECT_EQ(total, 3u);
    EXPECT_EQ(
        ZTJRLWRAPGetPageData(0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, 0, 0, 10, nullptr),
        SM_STATUS_FAILURE);
    char *text = nullptr;
    // One valid out-parameter is not enough: text alone, without the second pointer, is refused
    // just like passing neither.
    EXPECT_EQ(ZTJRLWRAPGetConfigResultsFromSeqNumber(1, &text, nullptr), SM_STATUS_FAILURE);
    EXPECT_EQ(ZTJRLWRAPGetConfigResultsFromSeqNumber(1, nullptr, nullptr), SM_STATUS_FAILURE);
    EXPECT_EQ(ZTJRLWRAPGetConfigResultsInstancesFromJobID("J", nullptr), SM_STATUS_FAILURE);
}

TEST_F(DirectRecords, CallerFromC)
{
    // The C function returns the engine's status unchanged, so 0 means that a record filled in by
    // C code was accepted.
    EXPECT_EQ(ztjrl_filter_layout_c_call(), 0);
}

TEST_F(DirectRecords, ValidationLogsTheKeywordAndTheTimeCheck)
{
    _JRLogEventMutipleFilter f{};
    // The capital letter matters: the log shows the keyword as the caller wrote it, before any
    // case folding. Its line is expected even though the time check then refuses the record, since
    // 5 is greater than 4.
    std::strcpy(f.keywordStr, "Disk");
    f.startTime = 5;
    f.endTime = 4;
    _JRLogList *list = nullptr;
    EXPECT_EQ(ZTJRLWRAPGetEventsWithMultipleFilterDatacache(&f, &list),
              JRL_STATUS_INVALID_TIME_RANGE);
    EXPECT_TRUE(cap.hasForm2("ztjrlwrapapidbus", "validateFilter", "keywordStr = Disk", 4));
    EXPECT_TRUE(cap.hasForm2("ztjrlwrapapidbus", "validateFilter", "startTime > endTime", 1));

    // Drops the lines of the first call, so the checks below can be met only by the second one.
    cap.clear();
    _JRLogEventFilter single{};
    ASSERT_EQ(ZTJRLWRAPGetEventsWithFilterDatacache(&single, &list), 0);
    EXPECT_EQ(listSeqs(list).size(), 10u);
    ZTJRLWRAPFreeGeneric(list);
    // The single-value record has no keyword field, but the validation still logs the line, with
    // nothing after the equals sign.
    EXPECT_TRUE(cap.hasForm2("ztjrlwrapapidbus", "validateFilter", "keywordStr = ", 4));
    // The record asks for 0 entries, which means no limit. The walk reports 10, the number of
    // entries in the seeded log.
    EXPECT_TRUE(cap.hasForm2("ztjrlwrapapidbus", "enumerateAndCopy", "reqcount=10, tlvSkip=0", 4))
        << cap.dump();
}

} // namespace
