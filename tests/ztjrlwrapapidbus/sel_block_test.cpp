// The ESMEventLogRecord block built from one service SEL record: layout, texts and bounds.
#include "ztjrlwrapapidbus/mgmt.hpp"

#include "common/dlog_capture.hpp"
#include "ztsim.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{

using DataAbstraction::SELRecord;
using ztjrl::mgmt::buildSelBlock;

// Reads four bytes, lowest first, at any alignment. The top byte is widened before the shift
// because a plain uint8_t becomes a signed int, and 0x80 << 24 does not fit in that.
uint32_t u32At(const uint8_t *p, size_t off)
{
    return p[off] | p[off + 1] << 8 | p[off + 2] << 16 | uint32_t{p[off + 3]} << 24;
}

// The low half comes first, so bytes 0 to 3 hold the value of a time stamp and bytes 4 to 7 its
// zero extension.
uint64_t u64At(const uint8_t *p, size_t off)
{
    return u32At(p, off) | uint64_t{u32At(p, off + 4)} << 32;
}

// A record with a 9-character message, a 1-character secondary text and three event data
// bytes: a 193-byte block.
SELRecord sampleRecord()
{
    // Several values are wider than their place in the block, to show the cut: sensor type 0x1FF
    // is stored as 0xFF, sensor number 0x322 as 0x22, and next id 0x12345678 as 0x5678.
    SELRecord r;
    r.recordId = 0x1234;
    r.recordType = 0x02;
    r.timestamp = 0x80000000u;
    r.generatorId = 0x0020;
    r.evmRev = 0x04;
    r.sensorType = 0x1FF;
    r.sensorNumber = 0x322;
    r.eventDirType = 0x6F;
    r.eventData = {0x01, 0x02, 0x03};
    r.nextRecordId = 0x12345678u;
    r.severity = 2;
    r.message = "Fan fault";
    r.secondaryText = "S";
    return r;
}

// The raw form of sampleRecord(): 0x1234 becomes 34 12, the time stamp starts at byte 3 as 00 00
// 00 80, and the event data ends the record in reverse order.
constexpr uint8_t kSampleIpmi[16] = {0x34, 0x12, 0x02, 0x00, 0x00, 0x00, 0x80, 0x20,
                                     0x00, 0x04, 0xFF, 0x22, 0x6F, 0x03, 0x02, 0x01};
// The same 16 bytes as 32 hex digits between "0x" and "h": 35 characters, or 36 bytes with the
// terminator.
constexpr char kSampleHex[] = "0x34120200000080200004FF226F030201h";

class SelBlockTest : public ::testing::Test
{
  protected:
    zttest::DlogCapture cap;
};

TEST_F(SelBlockTest, SampleRecordGivesTheFullLayout)
{
    ztjrl::mgmt::SelBlock built = buildSelBlock(sampleRecord(), 77);
    ASSERT_TRUE(built.block);
    ASSERT_TRUE(built.converted);
    ASSERT_EQ(built.size, 193u);
    const auto *b = reinterpret_cast<const uint8_t *>(built.block.get());

    // The top bit of the sample time is set, so a sign extension would show up as
    // 0xFFFFFFFF80000000.
    EXPECT_EQ(u64At(b, 0), 0x0000000080000000ull) << "time stamp must be zero-extended";
    EXPECT_EQ(u32At(b, 8), 77u);
    EXPECT_EQ(b[12], 4u);
    EXPECT_EQ(b[13] | b[14] | b[15], 0);
    EXPECT_EQ(u32At(b, 16), 48u);
    // The message starts right after the 48-byte head, and 48 + 9 characters + 1 terminator gives
    // 58.
    EXPECT_EQ(u32At(b, 20), 58u);
    EXPECT_EQ(b[24] | b[25] << 8, 0x1234);
    EXPECT_EQ(b[26] | b[27] << 8, 0x5678);
    EXPECT_EQ(0, std::memcmp(b + 28, kSampleIpmi, sizeof kSampleIpmi));

    const uint32_t secondary = u32At(b, 44);
    // 58 + 35 + 1 puts the secondary text at 94.
    EXPECT_EQ(secondary, 58u + std::strlen(kSampleHex) + 1);
    EXPECT_STREQ(reinterpret_cast<const char *>(b + 48), "Fan fault");
    EXPECT_STREQ(reinterpret_cast<const char *>(b + 58), kSampleHex);
    EXPECT_STREQ(reinterpret_cast<const char *>(b + secondary), "S");
    // "S" and its terminator end at byte 95, so the check covers bytes 96 to 192.
    for (size_t i = secondary + 2; i < built.size; ++i)
        ASSERT_EQ(b[i], 0) << "byte " << i << " past the texts must be zero";
}

// A failed hex conversion does not lose the record: the block is still built and the failure is
// reported beside it. The hex text shrinks to its terminator at 58, which moves the secondary text
// up to 59.
TEST_F(SelBlockTest, FailedConversionLeavesAnEmptyHexText)
{
    ztsim_fail_convert(1);
    ztjrl::mgmt::SelBlock built = buildSelBlock(sampleRecord(), 1);
    ASSERT_TRUE(built.block);
    EXPECT_FALSE(built.converted);
    EXPECT_NE(built.convertResult, 0);
    const auto *b = reinterpret_cast<const uint8_t *>(built.block.get());
    EXPECT_EQ(u32At(b, 20), 58u);
    EXPECT_EQ(b[58], 0);
    EXPECT_EQ(u32At(b, 44), 59u);
    EXPECT_STREQ(reinterpret_cast<const char *>(b + 59), "S");
}

// Only 2 and 1 have their own result; every other service value tried, including a negative one,
// falls back to 2.
TEST_F(SelBlockTest, SeverityMapping)
{
    struct Case {
        const char *name;
        int32_t service;
        uint8_t expected;
    };
    constexpr Case kCases[] = {
        {"2 is critical", 2, 4}, {"1 is warning", 1, 3},        {"0 is normal", 0, 2},
        {"7 is normal", 7, 2},   {"negative is normal", -1, 2},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        SELRecord r = sampleRecord();
        r.severity = c.service;
        ztjrl::mgmt::SelBlock built = buildSelBlock(r, 0);
        ASSERT_TRUE(built.block);
        EXPECT_EQ(reinterpret_cast<const uint8_t *>(built.block.get())[12], c.expected);
    }
}

// Byte 0 of the data goes to offset 15 of the raw record, byte 1 to 14 and byte 2 to 13, so {0xAA}
// alone gives 00 00 AA. The block size grows with the data length, from 190 for none to 194 for
// four, even though the fourth byte is not stored.
TEST_F(SelBlockTest, EventDataIsStoredLastByteFirstAndMissingBytesAreZero)
{
    struct Case {
        const char *name;
        std::vector<uint8_t> data;
        uint8_t b13, b14, b15;
        uint64_t size;
    };
    const Case kCases[] = {
        {"three", {0x01, 0x02, 0x03}, 0x03, 0x02, 0x01, 193},
        {"one", {0xAA}, 0x00, 0x00, 0xAA, 191},
        {"none", {}, 0x00, 0x00, 0x00, 190},
        {"four: the fourth is not read", {0x01, 0x02, 0x03, 0x04}, 0x03, 0x02, 0x01, 194},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        SELRecord r = sampleRecord();
        r.eventData = c.data;
        ztjrl::mgmt::SelBlock built = buildSelBlock(r, 0);
        ASSERT_TRUE(built.block);
        EXPECT_EQ(built.size, c.size);
        const auto *b = reinterpret_cast<const uint8_t *>(built.block.get());
        EXPECT_EQ(b[28 + 13], c.b13);
        EXPECT_EQ(b[28 + 14], c.b14);
        EXPECT_EQ(b[28 + 15], c.b15);
        // The texts still fit: the secondary text ends inside the block.
        const uint32_t secondary = u32At(b, 44);
        // Fatal, so that the string comparison cannot read beyond the block.
        ASSERT_LT(secondary + 1, built.size);
        EXPECT_STREQ(reinterpret_cast<const char *>(b + secondary), "S");
    }
}

TEST_F(SelBlockTest, EmptyTextsAndLongTextsStayInsideTheBlock)
{
    struct Case {
        const char *name;
        std::string message, secondary;
    };
    const Case kCases[] = {
        {"both empty", "", ""},
        {"long message", std::string(5000, 'm'), "x"},
        {"long secondary", "m", std::string(5000, 's')},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        SELRecord r = sampleRecord();
        r.message = c.message;
        r.secondaryText = c.secondary;
        ztjrl::mgmt::SelBlock built = buildSelBlock(r, 0);
        ASSERT_TRUE(built.block);
        const auto *b = reinterpret_cast<const uint8_t *>(built.block.get());
        const uint32_t hex = u32At(b, 20);
        const uint32_t secondary = u32At(b, 44);
        // 48 for the head plus 1 for the terminator, so an empty message puts the hex text at 49
        // and one of 5000 characters at 5049.
        EXPECT_EQ(hex, 49 + c.message.size());
        EXPECT_EQ(reinterpret_cast<const char *>(b + 48), c.message);
        EXPECT_STREQ(reinterpret_cast<const char *>(b + hex), kSampleHex);
        ASSERT_LE(secondary + c.secondary.size() + 1, built.size);
        EXPECT_EQ(reinterpret_cast<const char *>(b + secondary), c.secondary);
    }
}

// Callers have to test the block pointer: the size is filled in even when the allocation fails.
TEST_F(SelBlockTest, AllocationFailureGivesNoBlock)
{
    ztsim_fail_alloc(1);
    ztjrl::mgmt::SelBlock built = buildSelBlock(sampleRecord(), 0);
    EXPECT_FALSE(built.block);
    EXPECT_EQ(built.size, 193u);
}

} // namespace
