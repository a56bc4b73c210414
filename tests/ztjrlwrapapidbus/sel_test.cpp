// SEL count, single records, ranges and clearing through the exported entries, against the
// simulated service.
#include "ztjrlwrap.h"

#include "common/dlog_capture.hpp"
#include "ztsim.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{

// Each log check names this file, a function, the text of the line and its level, so a line from
// another file or at another level does not satisfy it.
constexpr char kFile[] = "ztjrlwrapapidbus";

// Copies the four bytes out, so the offset may have any alignment and the block is not read
// through a pointer of another type.
uint32_t u32At(const void *block, size_t off)
{
    uint32_t v = 0;
    std::memcpy(&v, static_cast<const uint8_t *>(block) + off, sizeof v);
    return v;
}

// The three texts of a record block, read through its offsets.
struct Texts {
    std::string message, hex, secondary;
};

// The offsets count from the start of the block and each text must end in a NUL. The strings are
// copies, so they stay usable after the block is released.
Texts textsOf(const ESMEventLogRecord *r)
{
    const char *b = reinterpret_cast<const char *>(r);
    return {b + u32At(r, offsetof(ESMEventLogRecord, messageOffset)),
            b + u32At(r, offsetof(ESMEventLogRecord, rawHexOffset)),
            b + u32At(r, offsetof(ESMEventLogRecord, secondaryTextOffset))};
}

// Adds a record with a 9-character message, a 1-character secondary text and event data
// 1, 2, 3 (a 193-byte block); the message carries n so that records can be told apart.
long addRecord(int n, int32_t severity = 2)
{
    const uint8_t data[] = {0x01, 0x02, 0x03};
    // The modulo keeps the number to one digit and the message at 9 characters, on which the
    // expected offsets depend. Numbers ten apart therefore get the same message.
    const std::string message = "Record #" + std::to_string(n % 10);
    return ztsim_sel_add(static_cast<uint16_t>(0x1230 + n), 0x02, 0x80000000u, 0x0020, 0x04, 0x1FF,
                         0x322, 0x6F, data, sizeof data, 0x12345678u + n, severity, message.c_str(),
                         "S");
}

// The hex text expected for addRecord(n): multi-byte values appear low byte first and the event
// data in reverse, as 030201. For n = 2 the ID 0x1232 gives 3212, so the text starts 0x321202. It
// is 35 characters long as long as 0x30 + n fits two hex digits, which holds up to n = 207.
std::string hexOf(int n)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "0x%02X120200000080200004FF226F030201h", 0x30 + n);
    return buf;
}

// The capture is a member, so each test gets its own. Tests that loop over cases clear it or reset
// the simulator per case, so that a line logged by an earlier case cannot satisfy a later check.
class SelTest : public ::testing::Test
{
  protected:
    zttest::DlogCapture cap;
};

// ---- Count ------------------------------------------------------------------------------

TEST_F(SelTest, CountFromTheCache)
{
    // how and value describe the fault put on the cache read, and line is the log text expected
    // after the entry line. In the third case the read answers 4, which must turn up in the log
    // but not as the status.
    struct Case {
        const char *name;
        int records;
        int how;
        long value;
        int32_t status;
        uint32_t count;
        const char *line;
    };
    constexpr Case kCases[] = {
        {"empty", 0, ZTSIM_FAULT_NONE, 0, 0, 0, "Exit with value : 0"},
        {"three", 3, ZTSIM_FAULT_NONE, 0, 0, 3, "Exit with value : 3"},
        {"cache read fails", 3, ZTSIM_FAULT_RETURN, 4, SM_STATUS_REQUEST_FAILED, 0,
         "failed fetching from DC 4"},
        {"exception", 3, ZTSIM_FAULT_THROW, 0, SM_STATUS_REQUEST_FAILED, 0,
         "failed fetching from DC, exception=cache gone"},
        {"foreign exception", 3, ZTSIM_FAULT_THROW_OTHER, 0, SM_STATUS_REQUEST_FAILED, 0,
         "failed fetching from DC, exception=unknown exception"},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        ztsim_sel_clear();
        for (int i = 0; i < c.records; ++i)
            addRecord(i);
        // The fault is set only after the records are added, and the capture is cleared after
        // that, so only the call under test is observed. The text is what the thrown exception
        // carries.
        ztsim_fault("SEL::get_object", c.how, c.value, "cache gone", 0);
        cap.clear();
        // No case expects 99, so the check below proves that the call stores a count even when it
        // fails, namely 0.
        uint32_t count = 99;
        EXPECT_EQ(ZTJRLWRAPGetSELCount(&count), c.status);
        EXPECT_EQ(count, c.count);
        EXPECT_TRUE(cap.hasForm2(kFile, "ZTJRLDbusGetSELCount", "Entry", 9)) << cap.dump();
        // A successful call logs its exit line at level 9, a failed one its reason at level 1.
        EXPECT_TRUE(cap.hasForm2(kFile, "ZTJRLDbusGetSELCount", c.line, c.status ? 1 : 9))
            << cap.dump();
        ztsim_fault("SEL::get_object", ZTSIM_FAULT_NONE, 0, nullptr, 0);
    }
    EXPECT_EQ(ZTJRLWRAPGetSELCount(nullptr), SM_STATUS_BAD_ARGUMENT);
    EXPECT_TRUE(cap.hasForm2(kFile, "ZTJRLDbusGetSELCount", "invalid argument", 1));
}

// ---- One record -------------------------------------------------------------------------

TEST_F(SelTest, GetSelDeliversTheRecordBlock)
{
    for (int i = 0; i < 4; ++i)
        addRecord(i, i == 2 ? 1 : 2);
    ESMEventLogRecord *rec = nullptr;
    ASSERT_EQ(ZTJRLWRAPGetSEL(2, &rec), 0) << cap.dump();
    ASSERT_NE(rec, nullptr);
    // The simulator returns how many single-record requests it got and stores the index of the
    // last one: one request, with the caller's index passed on unchanged.
    uint32_t index = 0;
    ASSERT_EQ(ztsim_sel_last_index(&index), 1u);
    EXPECT_EQ(index, 2u);

    // This is the size of the whole log, 4, and not the number of records delivered.
    EXPECT_EQ(u32At(rec, offsetof(ESMEventLogRecord, selEntryCount)), 4u);
    // The first eight bytes hold the 0x80000000 given to addRecord. The top bit of the 32-bit
    // value is set, so a sign extension on the way to 64 bits would show here as
    // 0xFFFFFFFF80000000.
    uint64_t ts = 0;
    std::memcpy(&ts, rec, sizeof ts);
    EXPECT_EQ(ts, 0x80000000ull);
    // Record 2 is the only one added with severity 1, and its block must hold 3 in this byte, so
    // the number is not taken over as it was given.
    EXPECT_EQ(reinterpret_cast<const uint8_t *>(rec)[12], 3u);
    EXPECT_EQ(u32At(rec, offsetof(ESMEventLogRecord, rawHexOffset)), 58u);
    const Texts t = textsOf(rec);
    EXPECT_EQ(t.message, "Record #2");
    EXPECT_EQ(t.hex, hexOf(2));
    EXPECT_EQ(t.secondary, "S");
    // The texts follow each other with their NULs: the hex text starts at 58 and has 35
    // characters, so the secondary text starts at 58 + 35 + 1 = 94.
    EXPECT_EQ(u32At(rec, offsetof(ESMEventLogRecord, secondaryTextOffset)), 58u + 35 + 1);
    EXPECT_TRUE(cap.hasForm2(kFile, "ZTJRLDbusGetSEL", "Entry recordNum:2", 9)) << cap.dump();
    EXPECT_TRUE(cap.hasForm2(kFile, "ZTJRLDbusGetSEL", "SEL::GetSELRecordWithMessage  done 0", 1));
    // A delivered block belongs to the caller, who releases it through the library's own function.
    ZTJRLWRAPFreeGeneric(rec);
}

// A failed single read does not touch the caller's pointer, unlike a failed range read, which
// stores null and zero. Callers may therefore not take a non-null pointer as a sign of success.
TEST_F(SelTest, GetSelFailuresLeaveTheOutPointerAlone)
{
    struct Case {
        const char *name;
        uint32_t index;
        const char *faultOp;
        int how;
        long value;
        unsigned long failAlloc;
        int32_t status;
        const char *line;
    };
    // The 8 in the count line is not the injected answer: 3 is injected here and 6 in the range
    // test, and both expect the same text. In the allocation case failAlloc is 1, so the first
    // allocation of the call fails; 0 lets them all succeed.
    constexpr Case kCases[] = {
        {"no such record", 9, nullptr, 0, 0, 0, SM_STATUS_REQUEST_FAILED,
         "SEL::GetSELRecordWithMessage failed:1 for recId:9"},
        {"count read fails", 0, "SEL::get_object", ZTSIM_FAULT_RETURN, 3, 0,
         SM_STATUS_REQUEST_FAILED, "Error in fetching SELCount 8"},
        {"block not allocated", 0, nullptr, 0, 0, 1, SM_STATUS_ALLOCATION_FAILED,
         "Error in buffer allocation size 193"},
        {"exception", 1, "SEL::GetSELRecordUsingIndexNumber", ZTSIM_FAULT_THROW, 0, 0,
         SM_STATUS_REQUEST_FAILED,
         "SEL::GetSELRecordWithMessage failed for recId:1, exception=bus down"},
        {"foreign exception", 1, "SEL::GetSELRecordUsingIndexNumber", ZTSIM_FAULT_THROW_OTHER, 0, 0,
         SM_STATUS_REQUEST_FAILED,
         "SEL::GetSELRecordWithMessage failed for recId:1, exception=unknown exception"},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        // Every case starts from a reset simulator, so faults and allocation failures need no
        // undoing at the end of the loop. Capturing is switched on again after the reset, as the
        // log line is checked below.
        ztsim_reset();
        ztsim_dlog_capture(1);
        addRecord(0);
        addRecord(1);
        if (c.faultOp)
            ztsim_fault(c.faultOp, c.how, c.value, "bus down", 0);
        ztsim_fail_alloc(c.failAlloc);
        // The pointer starts at a local block, so an unchanged address proves that nothing was
        // stored. That block is on the stack and must not be released.
        ESMEventLogRecord sentinel{};
        ESMEventLogRecord *rec = &sentinel;
        EXPECT_EQ(ZTJRLWRAPGetSEL(c.index, &rec), c.status);
        EXPECT_EQ(rec, &sentinel);
        EXPECT_TRUE(cap.hasForm2(kFile, "ZTJRLDbusGetSEL", c.line, 1)) << cap.dump();
    }
    EXPECT_EQ(ZTJRLWRAPGetSEL(0, nullptr), SM_STATUS_BAD_ARGUMENT);
    EXPECT_TRUE(cap.hasForm2(kFile, "ZTJRLDbusGetSEL", "invalid argument", 1));
}

// A record whose raw data cannot be turned into hex text is still worth delivering: the call
// succeeds, the hex text is empty and the error is only logged.
TEST_F(SelTest, FailedConversionStillDeliversTheRecord)
{
    addRecord(0);
    ztsim_fail_convert(1);
    ESMEventLogRecord *rec = nullptr;
    ASSERT_EQ(ZTJRLWRAPGetSEL(0, &rec), 0);
    EXPECT_EQ(u32At(rec, offsetof(ESMEventLogRecord, rawHexOffset)), 58u);
    // The empty hex text still takes its NUL at 58, so the secondary text moves up from 94 to 59.
    EXPECT_EQ(u32At(rec, offsetof(ESMEventLogRecord, secondaryTextOffset)), 59u);
    const Texts t = textsOf(rec);
    EXPECT_EQ(t.hex, "");
    EXPECT_EQ(t.secondary, "S");
    EXPECT_TRUE(cap.hasForm2(kFile, "ZTJRLDbusGetSEL", "Error in SMXLTTypeValue convert -1", 1))
        << cap.dump();
    ZTJRLWRAPFreeGeneric(rec);
}

// ---- Ranges -----------------------------------------------------------------------------

class SelRangeTest : public SelTest
{
  protected:
    // Five records, 0 to 4, whose indexes equal the n they were added with. The range tests rely
    // on this when they compare messages with indexes.
    void SetUp() override
    {
        for (int i = 0; i < 5; ++i)
            ASSERT_EQ(addRecord(i), i);
    }
    // Each record is a block of its own and so is the pointer array. The array goes last because
    // it holds the pointers to the others.
    static void freeRange(ESMEventLogRecord **array, uint32_t count)
    {
        for (uint32_t i = 0; i < count; ++i)
            ZTJRLWRAPFreeGeneric(array[i]);
        ZTJRLWRAPFreeGeneric(array);
    }
};

TEST_F(SelRangeTest, RecordsComeInTheServicesOrderWithOneCount)
{
    struct Case {
        const char *name;
        uint32_t first, last;
        std::vector<int> expected;
    };
    const Case kCases[] = {
        {"middle", 1, 3, {1, 2, 3}},
        {"equal ends are passed on", 2, 2, {2}},
        {"whole SEL", 0, 4, {0, 1, 2, 3, 4}},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        cap.clear();
        // The simulator's counter keeps running across the cases, so the test compares the
        // difference. One read per range call is allowed, however many records come back.
        const unsigned long cacheReads = ztsim_calls("SEL::get_object");
        ESMEventLogRecord **array = nullptr;
        uint32_t count = 99;
        ASSERT_EQ(ZTJRLWRAPGetSELRange(c.first, c.last, &array, &count), 0) << cap.dump();
        // No case uses 9 as a bound, so a match below means that the simulator really received the
        // range.
        uint32_t first = 9, last = 9;
        ztsim_sel_last_range(&first, &last);
        EXPECT_EQ(first, c.first);
        EXPECT_EQ(last, c.last);
        // This has to stop the test on a mismatch, as the loop below uses count to index both the
        // array and the expected list.
        ASSERT_EQ(count, c.expected.size());
        EXPECT_EQ(ztsim_calls("SEL::get_object") - cacheReads, 1u) << "count read once";
        for (uint32_t i = 0; i < count; ++i) {
            const Texts t = textsOf(array[i]);
            EXPECT_EQ(t.message, "Record #" + std::to_string(c.expected[i]));
            EXPECT_EQ(t.hex, hexOf(c.expected[i]));
            // Every record carries the size of the whole log, 5, even when the range holds a
            // single one.
            EXPECT_EQ(u32At(array[i], offsetof(ESMEventLogRecord, selEntryCount)), 5u);
        }
        const std::string done =
            "SEL::GetSELRange done, rc=0, got " + std::to_string(c.expected.size()) + " records";
        EXPECT_TRUE(cap.hasForm2(kFile, "ZTJRLDbusGetSELRange", done, 4)) << cap.dump();
        freeRange(array, count);
    }
}

// An empty answer is a success: the count is 0, but the array is allocated all the same and the
// caller has to release it.
TEST_F(SelRangeTest, EmptyAnswerGivesAnArrayToReleaseAndNoRecords)
{
    ztsim_fault("SELExtended::GetSELRange", ZTSIM_FAULT_RETURN, 0, nullptr, 0);
    ESMEventLogRecord **array = nullptr;
    uint32_t count = 99;
    ASSERT_EQ(ZTJRLWRAPGetSELRange(0, 4, &array, &count), 0);
    EXPECT_EQ(count, 0u);
    EXPECT_NE(array, nullptr);
    ZTJRLWRAPFreeGeneric(array);
}

TEST_F(SelRangeTest, FailuresStoreNullAndZero)
{
    struct Case {
        const char *name;
        uint32_t first, last;
        const char *faultOp;
        int how;
        long value;
        int32_t status;
        const char *line;
        // Whether the range request reaches the simulator. Inverted bounds are refused before it,
        // while the failing count read comes after it, so that case expects a call.
        bool serviceCalled;
    };
    // The second case pins the unsigned comparison: 0x80000000 is 2147483648 and greater than 1,
    // whereas as a signed number it would be negative and the range would pass.
    constexpr Case kCases[] = {
        {"inverted", 5, 4, nullptr, 0, 0, SM_STATUS_BAD_ARGUMENT,
         "Invalid argument, startIdx (5) > endIdx (4)", false},
        {"inverted, unsigned", 0x80000000u, 1, nullptr, 0, 0, SM_STATUS_BAD_ARGUMENT,
         "Invalid argument, startIdx (2147483648) > endIdx (1)", false},
        {"service refuses", 1, 9, nullptr, 0, 0, SM_STATUS_REQUEST_FAILED,
         "SEL::GetSELRange failed for startIdx=1, endIdx=9, rc=1", true},
        {"count read fails", 0, 2, "SEL::get_object", ZTSIM_FAULT_RETURN, 6,
         SM_STATUS_REQUEST_FAILED, "Error in fetching SELCount 8", true},
        {"exception", 0, 2, "SELExtended::GetSELRange", ZTSIM_FAULT_THROW, 0,
         SM_STATUS_REQUEST_FAILED,
         "SEL::GetSELRange failed for startIdx=0, endIdx=2, exception=no reply", true},
        {"foreign exception", 0, 2, "SELExtended::GetSELRange", ZTSIM_FAULT_THROW_OTHER, 0,
         SM_STATUS_REQUEST_FAILED,
         "SEL::GetSELRange failed for startIdx=0, endIdx=2, exception=unknown exception", true},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        cap.clear();
        if (c.faultOp)
            ztsim_fault(c.faultOp, c.how, c.value, "no reply", 0);
        // With null pointers the function only returns the number of range requests so far, which
        // serves as the baseline for this case.
        const unsigned long calls = ztsim_sel_last_range(nullptr, nullptr);
        // The array pointer starts out non-null and the count at 99, so null and zero afterwards
        // must have been written by the call.
        ESMEventLogRecord *sentinel = nullptr;
        ESMEventLogRecord **array = &sentinel;
        uint32_t count = 99;
        EXPECT_EQ(ZTJRLWRAPGetSELRange(c.first, c.last, &array, &count), c.status);
        EXPECT_EQ(array, nullptr);
        EXPECT_EQ(count, 0u);
        EXPECT_EQ(ztsim_sel_last_range(nullptr, nullptr) - calls, c.serviceCalled ? 1u : 0u);
        EXPECT_TRUE(cap.hasForm2(kFile, "ZTJRLDbusGetSELRange", c.line, 1)) << cap.dump();
        // The simulator is not reset between these cases, since the five records have to stay, so
        // the fault is taken off by hand.
        if (c.faultOp)
            ztsim_fault(c.faultOp, ZTSIM_FAULT_NONE, 0, nullptr, 0);
    }
}

// When one of the two out pointers is missing, the other is still set to null or zero, and the
// service is not asked at all.
TEST_F(SelRangeTest, NullOutPointers)
{
    uint32_t count = 99;
    EXPECT_EQ(ZTJRLWRAPGetSELRange(0, 1, nullptr, &count), SM_STATUS_BAD_ARGUMENT);
    EXPECT_EQ(count, 0u);
    EXPECT_TRUE(cap.hasForm2(kFile, "ZTJRLDbusGetSELRange",
                             "Invalid argument, pESMEventLogRecords is NULL", 1));
    ESMEventLogRecord *sentinel = nullptr;
    ESMEventLogRecord **array = &sentinel;
    EXPECT_EQ(ZTJRLWRAPGetSELRange(0, 1, &array, nullptr), SM_STATUS_BAD_ARGUMENT);
    EXPECT_EQ(array, nullptr);
    EXPECT_EQ(ztsim_sel_last_range(nullptr, nullptr), 0u);
}

TEST_F(SelRangeTest, AllocationFailureOfAnyBlockReleasesEverything)
{
    // Allocation 1 is the pointer array, 2..4 the three record blocks; 5 is never reached.
    for (unsigned long nth = 1; nth <= 4; ++nth) {
        SCOPED_TRACE("allocation " + std::to_string(nth));
        cap.clear();
        ztsim_fail_alloc(nth);
        ESMEventLogRecord *sentinel = nullptr;
        ESMEventLogRecord **array = &sentinel;
        uint32_t count = 99;
        EXPECT_EQ(ZTJRLWRAPGetSELRange(1, 3, &array, &count), SM_STATUS_ALLOCATION_FAILED);
        EXPECT_EQ(array, nullptr);
        EXPECT_EQ(count, 0u);
        // The array for three records takes 3 * 8 = 24 bytes with 64-bit pointers; each record
        // block takes 193 bytes.
        const char *line =
            nth == 1 ? "Error in buffer allocation size 24" : "Error in buffer allocation size 193";
        EXPECT_TRUE(cap.hasForm2(kFile, "ZTJRLDbusGetSELRange", line, 1)) << cap.dump();
        ztsim_fail_alloc(0);
    }
    // A failure set for the fifth allocation does not hit this call, so a range of three records
    // needs no more than four. It must succeed with the failure still pending.
    ztsim_fail_alloc(5);
    ESMEventLogRecord **array = nullptr;
    uint32_t count = 0;
    ASSERT_EQ(ZTJRLWRAPGetSELRange(1, 3, &array, &count), 0);
    EXPECT_EQ(count, 3u);
    freeRange(array, count);
}

TEST_F(SelRangeTest, FailedConversionEmptiesOnlyThatRecordsHexText)
{
    // Only the second conversion fails. Records are converted in the order of the array, so
    // array[1] is hit and its neighbours keep their hex texts.
    ztsim_fail_convert(2);
    ESMEventLogRecord **array = nullptr;
    uint32_t count = 0;
    ASSERT_EQ(ZTJRLWRAPGetSELRange(0, 2, &array, &count), 0);
    ASSERT_EQ(count, 3u);
    EXPECT_EQ(textsOf(array[0]).hex, hexOf(0));
    EXPECT_EQ(textsOf(array[1]).hex, "");
    EXPECT_EQ(textsOf(array[1]).secondary, "S");
    EXPECT_EQ(textsOf(array[2]).hex, hexOf(2));
    EXPECT_TRUE(
        cap.hasForm2(kFile, "ZTJRLDbusGetSELRange", "Error in SMXLTTypeValue convert -1", 1));
    freeRange(array, count);
}

// ---- Clear ------------------------------------------------------------------------------

TEST_F(SelTest, ClearMapsOnlyNegativeAnswersAndExceptionsToFailure)
{
    struct Case {
        const char *name;
        int how;
        long value;
        int32_t status;
        const char *line;
    };
    // Only the sign of the answer counts: 2 is a success, -3 a failure whose number appears in the
    // log. A null line means that nothing beyond the entry line is checked.
    constexpr Case kCases[] = {
        {"cleared", ZTSIM_FAULT_NONE, 0, 0, nullptr},
        {"positive answer", ZTSIM_FAULT_RETURN, 2, 0, nullptr},
        {"negative answer", ZTSIM_FAULT_RETURN, -3, SM_STATUS_REQUEST_FAILED,
         "SEL::ReserveAndClearSel failed:-3"},
        {"exception", ZTSIM_FAULT_THROW, 0, SM_STATUS_REQUEST_FAILED,
         "SEL::ReserveAndClearSel failed, exception=refused"},
        {"foreign exception", ZTSIM_FAULT_THROW_OTHER, 0, SM_STATUS_REQUEST_FAILED,
         "SEL::ReserveAndClearSel failed, exception=unknown exception"},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        cap.clear();
        ztsim_fault("SEL::ReserveAndClearSel", c.how, c.value, "refused", 0);
        EXPECT_EQ(ZTJRLWRAPClearSEL(), c.status);
        EXPECT_TRUE(cap.hasForm2(kFile, "ZTJRLDbusClearSEL", "Entry", 9));
        if (c.line) {
            EXPECT_TRUE(cap.hasForm2(kFile, "ZTJRLDbusClearSEL", c.line, 1)) << cap.dump();
        }
    }
    // The last case left an exception in place. It has to go before the real clearing, which is
    // checked by its effect: one record added, none left.
    ztsim_fault("SEL::ReserveAndClearSel", ZTSIM_FAULT_NONE, 0, nullptr, 0);
    addRecord(0);
    ASSERT_EQ(ZTJRLWRAPClearSEL(), 0);
    EXPECT_EQ(ztsim_sel_count(), 0u);
}

} // namespace
