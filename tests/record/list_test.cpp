// Stand-alone TLVs and TLV lists, and the exported twins that reach them.
#include "common/dlog_capture.hpp"
#include "common/tlv_list.hpp"
#include "record_bytes.hpp"
#include "ztjrlwrap.h"
#include "ztsim.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{

using namespace zttest;

using ListPtr = TLVListPtr;

// ---- JRLOGSUPTCreateTLV ---------------------------------------------------------------------

TEST(CreateTLV, CopiesTagLengthAndValue)
{
    struct Case {
        const char *name;
        uint16_t tag;
        uint16_t length;
        const char *value;
    };
    // Lengths are taken as given: 10 is the 9 characters of "Test-User" plus the NUL, and 0 stores
    // a bare head. Tag 21 is the highest accepted; the next test shows 22 refused.
    constexpr Case kCases[] = {
        {"text with its NUL", TLV_TAG_JRL_UserName, 10, "Test-User"},
        {"length 0", TLV_TAG_JRL_Component, 0, ""},
        {"unnamed tag 21", 21, 2, "z"},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        TLV *tlv = nullptr;
        ASSERT_EQ(JRLOGSUPTCreateTLV(c.tag, c.length, c.value, &tlv), SM_STATUS_SUCCESS);
        ASSERT_NE(tlv, nullptr);
        Bytes want;
        // The expected bytes are built from the same pointer and length, so the first case
        // compares 4 + 10 = 14 bytes and the empty one just the 4-byte head.
        put_tlv(want, c.tag, Bytes(c.value, c.value + c.length));
        EXPECT_EQ(bytesOf(tlv, 4 + c.length), want);
        JRLOGSUPTFreeTLV(tlv);
    }
}

TEST(CreateTLV, RefusesBadArgumentsWithoutTouchingTheOutput)
{
    // A non-null value that is compared but never dereferenced. Starting from nullptr could not
    // tell an untouched output from one that was cleared.
    TLV *const marker = reinterpret_cast<TLV *>(0x1);
    struct Case {
        const char *name;
        uint16_t tag;
        const void *value;
        int32_t want;
        const char *line;
    };
    // Each row breaks one argument and leaves the others valid, so the status and the log line
    // belong to that argument. The two tags lie just outside the range 1 to 21.
    constexpr Case kCases[] = {
        {"NULL value", 2, nullptr, SM_STATUS_INVALID_PARAMETER,
         "JRLOGSUPTCreateTLV: ERROR: pValue is NULL\n"},
        {"tag 0", 0, "x", SM_STATUS_DATA_OUT_OF_RANGE,
         "JRLOGSUPTCreateTLV: ERROR: tag = 0 is invalid\n"},
        {"tag 22", 22, "x", SM_STATUS_DATA_OUT_OF_RANGE,
         "JRLOGSUPTCreateTLV: ERROR: tag = 22 is invalid\n"},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        DlogCapture cap;
        TLV *tlv = marker;
        EXPECT_EQ(JRLOGSUPTCreateTLV(c.tag, 1, c.value, &tlv), c.want);
        EXPECT_EQ(tlv, marker);
        EXPECT_TRUE(cap.has(c.line, 8)) << cap.dump();
    }
    // Without an output pointer there is nothing to compare afterwards, so this case stands
    // outside the table.
    EXPECT_EQ(JRLOGSUPTCreateTLV(2, 1, "x", nullptr), SM_STATUS_INVALID_PARAMETER);
}

// Unlike a refused argument, a failed allocation does write the output: the marker must be
// replaced by null, so a caller cannot mistake its old pointer for a new TLV.
TEST(CreateTLV, AllocationFailureGivesNull)
{
    DlogCapture cap;
    ztsim_fail_alloc(1);
    TLV *tlv = reinterpret_cast<TLV *>(0x1);
    EXPECT_EQ(JRLOGSUPTCreateTLV(2, 1, "x", &tlv), SM_STATUS_NO_MEMORY);
    EXPECT_EQ(tlv, nullptr);
    EXPECT_TRUE(cap.has("JRLOGSUPTCreateTLV: ERROR: cannot allocate TLV buffer\n", 8));
}

// ---- Lists ----------------------------------------------------------------------------------

TEST(CreateTLVList, StartsEmptyAndFailsCleanly)
{
    ListPtr l = newTLVList();
    ASSERT_TRUE(l);
    EXPECT_EQ(l->count, 0u);
    EXPECT_EQ(l->used, 0u);

    // The capture starts after the successful creation above, so the single line expected below
    // comes from the failed one.
    DlogCapture cap;
    ztsim_fail_alloc(1);
    TLVList *failed = reinterpret_cast<TLVList *>(0x1);
    EXPECT_EQ(JRLOGSUPTCreateTLVList(&failed), SM_STATUS_NO_MEMORY);
    EXPECT_EQ(failed, nullptr);
    EXPECT_EQ(cap.lines().size(), 1u) << cap.dump();
    EXPECT_EQ(JRLOGSUPTCreateTLVList(nullptr), SM_STATUS_INVALID_PARAMETER);
}

// Each TLV takes 4 bytes of head plus its length, with no padding between. used goes 14, 18, 25,
// and the empty TLV still raises count.
TEST(AddTLVToList, AppendsBackToBack)
{
    DlogCapture cap;
    ListPtr l = newTLVList();
    ASSERT_EQ(JRLOGSUPTAddTLVToList(TLV_TAG_JRL_UserName, 10, "Test-User", l.get()), 0);
    EXPECT_EQ(l->count, 1u);
    EXPECT_EQ(l->used, 14u);
    ASSERT_EQ(JRLOGSUPTAddTLVToList(TLV_TAG_JRL_Component, 0, "", l.get()), 0);
    ASSERT_EQ(JRLOGSUPTAddTLVToList(TLV_TAG_JRL_Ipaddress, 3, "::", l.get()), 0);
    EXPECT_EQ(l->count, 3u);
    EXPECT_EQ(l->used, 14u + 4 + 7);

    Bytes want;
    put_tlv_text(want, TLV_TAG_JRL_UserName, "Test-User");
    put_tlv(want, TLV_TAG_JRL_Component, {});
    put_tlv_text(want, TLV_TAG_JRL_Ipaddress, "::");
    // Comparing the whole area up to used catches a gap, a wrong order or a damaged earlier TLV,
    // which the counters alone would miss.
    EXPECT_EQ(bytesOf(l->data, l->used), want) << hex(bytesOf(l->data, l->used));
    EXPECT_TRUE(cap.has("JRLOGSUPTAddTLVToList: adding to tlv Username with length 10", 8))
        << cap.dump();
}

TEST(AddTLVToList, RefusesBadArgumentsAndLeavesTheListUnchanged)
{
    ListPtr l = newTLVList();
    // One TLV of 4 + 3 = 7 bytes goes in first, so a refused call that reset or advanced the
    // counters would show.
    ASSERT_EQ(JRLOGSUPTAddTLVToList(TLV_TAG_JRL_JobID, 3, "J1", l.get()), 0);
    struct Case {
        const char *name;
        uint16_t tag;
        const void *value;
        TLVList *list;
        int32_t want;
        const char *line;
    };
    // The rows hold the list's run-time address, so this table is const and not constexpr like the
    // others.
    const Case kCases[] = {
        {"NULL value", 2, nullptr, l.get(), SM_STATUS_INVALID_PARAMETER,
         "JRLOGSUPTAddTLVToList: ERROR: pValue is NULL\n"},
        {"NULL list", 2, "x", nullptr, SM_STATUS_INVALID_PARAMETER,
         "JRLOGSUPTAddTLVToList: ERROR: pTLVList is NULL\n"},
        {"tag 0", 0, "x", l.get(), SM_STATUS_DATA_OUT_OF_RANGE,
         "JRLOGSUPTAddTLVToList: ERROR: tag = 0 is invalid\n"},
        {"tag 22", 22, "x", l.get(), SM_STATUS_DATA_OUT_OF_RANGE,
         "JRLOGSUPTAddTLVToList: ERROR: tag = 22 is invalid\n"},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        DlogCapture cap;
        EXPECT_EQ(JRLOGSUPTAddTLVToList(c.tag, 1, c.value, c.list), c.want);
        EXPECT_TRUE(cap.has(c.line, 8)) << cap.dump();
        EXPECT_EQ(l->count, 1u);
        EXPECT_EQ(l->used, 7u);
    }
}

TEST(AddTLVToList, SpaceLimits)
{
    // Large enough for any 16-bit length, so no case reads past the end of the source.
    std::vector<uint8_t> value(65535, 'v');
    struct Case {
        const char *name;
        uint32_t used;
        uint16_t length;
        int32_t want;
    };
    // The area holds 65528 bytes. 65520 + 4 + 8 = 65532 is too much, while 65520 + 4 + 4 fits
    // exactly, as does 0 + 4 + 65524. For 20 + 4 + 65520 = 65544, a 16-bit sum would wrap to 8 and
    // seem to fit. With used at 70000, an unsigned "space left" would wrap to a huge number, so
    // that case must be refused too.
    constexpr Case kCases[] = {
        {"length 8 behind 65520 does not fit", 65520, 8, JRL_STATUS_TLVLIST_FULL},
        {"length 4 behind 65520 fills the area", 65520, 4, SM_STATUS_SUCCESS},
        {"nothing behind a full area", 65528, 0, JRL_STATUS_TLVLIST_FULL},
        {"largest first TLV", 0, 65524, SM_STATUS_SUCCESS},
        {"used + length over 65535", 20, 65520, JRL_STATUS_TLVLIST_FULL},
        {"corrupt used beyond the area", 70000, 0, JRL_STATUS_TLVLIST_FULL},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        DlogCapture cap;
        ListPtr l = newTLVList();
        // The counters are set by hand instead of filling the list. A count of 5 does not match
        // any contents; it only has to become 6 on success and stay 5 on refusal.
        l->count = 5;
        l->used = c.used;
        EXPECT_EQ(JRLOGSUPTAddTLVToList(TLV_TAG_JRL_RawEventData, c.length, value.data(), l.get()),
                  c.want);
        if (c.want == SM_STATUS_SUCCESS) {
            EXPECT_EQ(l->count, 6u);
            EXPECT_EQ(l->used, c.used + 4 + c.length);
        } else {
            EXPECT_EQ(l->count, 5u);
            EXPECT_EQ(l->used, c.used);
            EXPECT_TRUE(cap.has("JRLOGSUPTAddTLVToList: Not enough space left in pTLVLIst to "
                                "add the new TLV\n",
                                8))
                << cap.dump();
        }
    }
}

// Adding is limited by space, not by the number of TLVs a record may carry. 33 TLVs of 4 + 1 bytes
// use just 165 bytes, so the list takes one more than TLVLIST_MAX_COUNT.
TEST(AddTLVToList, HoldsMoreThanARecordMayCarry)
{
    ListPtr l = newTLVList();
    for (int i = 0; i < TLVLIST_MAX_COUNT + 1; ++i)
        ASSERT_EQ(JRLOGSUPTAddTLVToList(TLV_TAG_JRL_JobID, 1, "", l.get()), 0);
    EXPECT_EQ(l->count, 33u);
}

// ---- The exported twins ---------------------------------------------------------------------

TEST(ExportedTwins, ReachTheToolkit)
{
    // A raw pointer, because the exported create and free calls are themselves under test here.
    TLVList *l = nullptr;
    ASSERT_EQ(ZTJRLWRAPCreateTLVList(&l), 0);
    EXPECT_EQ(ZTJRLWRAPAddTLVToList(TLV_TAG_JRL_UserName, 10, "Test-User", l), 0);
    // The refusal shows that the twin passes the status on; the count of 1 below shows that
    // nothing was added.
    EXPECT_EQ(ZTJRLWRAPIntfAddTLVToList(0, 1, "x", l), SM_STATUS_DATA_OUT_OF_RANGE);
    EXPECT_EQ(l->count, 1u);

    const char *args[] = {"A", "BC"};
    char buf[16];
    uint32_t size = sizeof buf;
    ASSERT_EQ(ZTJRLWRAPBuildMsgArgsBuffer(args, 2, buf, &size), 0);
    // "A" and "BC" with their NULs take 2 + 3 bytes, and the closing NUL makes 6.
    EXPECT_EQ(size, 6u);
    EXPECT_EQ(ZTJRLWRAPIntfBuildMsgArgsBuffer(args, 0, buf, &size), SM_STATUS_INVALID_COUNT);
    // Uses the literal 6 because size has since been handed to the refused call. The bytes read
    // back later also show that this call left buf as it was.
    ASSERT_EQ(ZTJRLWRAPAddTLVToList(TLV_TAG_JRL_MessageArguments, 6, buf, l), 0);

    alignas(8) uint8_t rec[256];
    ASSERT_EQ(JRLOGSUPTCreateEvent(1, 0, 0, "AB", nullptr, nullptr, l,
                                   reinterpret_cast<JRLogEventHeader *>(rec), sizeof rec),
              0);
    // The list goes before the lookup, so the value has to come from the record.
    ZTJRLWRAPFreeTLVList(l);

    void *value = nullptr;
    uint32_t vsize = 0;
    ASSERT_EQ(ZTJRLWRAPGetValueFromTag(reinterpret_cast<JRLogEventHeader *>(rec),
                                       TLV_TAG_JRL_MessageArguments, &value, &vsize),
              0);
    EXPECT_EQ(bytesOf(value, vsize), (Bytes{'A', 0, 'B', 'C', 0, 0}));
    ZTJRLWRAPFreeValue(value);
    EXPECT_EQ(ZTJRLWRAPIntfGetValueFromTag(nullptr, 2, &value, &vsize),
              SM_STATUS_INVALID_PARAMETER);

    // Creation and release are crossed between the two name families: a TLV made through one is
    // freed through the other. Both must therefore keep using the same allocator.
    TLV *tlv = nullptr;
    ASSERT_EQ(ZTJRLWRAPCreateTLV(TLV_TAG_JRL_JobID, 3, "J1", &tlv), 0);
    ZTJRLWRAPIntfFreeTLV(tlv);
    ASSERT_EQ(ZTJRLWRAPIntfCreateTLV(TLV_TAG_JRL_JobID, 3, "J1", &tlv), 0);
    ZTJRLWRAPFreeTLV(tlv);
    EXPECT_EQ(ZTJRLWRAPIntfCreateTLVList(nullptr), SM_STATUS_INVALID_PARAMETER);
}

// There is no result to compare; the test passes if these calls return. It lets callers clean up
// without checking whether a pointer was ever filled.
TEST(FreeFunctions, AcceptNull)
{
    JRLOGSUPTFreeTLV(nullptr);
    JRLOGSUPTFreeTLVList(nullptr);
    JRLOGSUPTFreeValue(nullptr);
    ZTJRLWRAPFreeTLV(nullptr);
    ZTJRLWRAPIntfFreeTLV(nullptr);
    ZTJRLWRAPFreeTLVList(nullptr);
    ZTJRLWRAPIntfFreeTLVList(nullptr);
    ZTJRLWRAPFreeValue(nullptr);
    ZTJRLWRAPIntfFreeValue(nullptr);
}

} // namespace
