// Value readers: a tag's value from a record, and the parts of a Comment TLV. Records are byte
// literals, several of them malformed on purpose.
#include "common/dlog_capture.hpp"
#include "record_bytes.hpp"
#include "ztjrlwrap.h"
#include "ztsim.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

using namespace zttest;

// A record from TLV bytes: fixed part with the given count and size (default: the true size).
Bytes record_with(const Bytes &tlvs, uint32_t count, int sizeOverride = -1)
{
    // A negative override means the true size. Any other value goes into the size field as it is
    // while all TLV bytes are still appended, so a record can claim less than it holds. The count
    // is written unchecked too.
    const uint16_t size =
        static_cast<uint16_t>(sizeOverride >= 0 ? sizeOverride : 36 + tlvs.size());
    Bytes rec = fixed_part(size, 1, 42, 3, 2, 1700000000, "ZTM0401", count);
    rec.insert(rec.end(), tlvs.begin(), tlvs.end());
    return rec;
}

const JRLogEventHeader *as_record(const Bytes &b)
{
    // This is a view and not a copy: the pointer is good only while the byte vector lives and is
    // not resized.
    return reinterpret_cast<const JRLogEventHeader *>(b.data());
}

struct Lookup {
    int32_t status;
    Bytes value; // empty when the call failed
};

// Runs the reader and frees what it returned; leaks show under ASan.
Lookup lookup(const Bytes &rec, uint16_t tag)
{
    // Both outputs start with known values so that the failure branch can check them: the value
    // pointer must be null, and the size must still be 0xDEAD, which means a failing call does not
    // write it.
    void *value = nullptr;
    uint32_t size = 0xDEAD;
    Lookup r{JRLOGSUPTGetValueFromTag(as_record(rec), tag, &value, &size), {}};
    if (r.status == SM_STATUS_SUCCESS) {
        // The bytes are copied out before the buffer is released, so callers of this helper never
        // own toolkit memory.
        r.value = bytesOf(value, size);
        JRLOGSUPTFreeValue(value);
    } else {
        EXPECT_EQ(value, nullptr);
        EXPECT_EQ(size, 0xDEADu);
    }
    return r;
}

Bytes text_bytes(const char *s)
{
    // The NUL is included because put_tlv_text stores it as part of the value, and the reader
    // returns a value at its full stored length.
    Bytes b;
    put_text(b, s);
    return b;
}

TEST(GetValueFromTag, FindsTheFirstTLVWithTheTag)
{
    // The order matters: the tag-0 TLV sits before the user name, so finding the name proves the
    // walk steps over it, and two messages prove that the first match wins. The count of 5 passed
    // below includes the tag-0 entry.
    Bytes tlvs;
    put_tlv_text(tlvs, TLV_TAG_JRL_Message, "first");
    put_tlv(tlvs, 0, {'z', 'z'}); // tag 0 with a length is stepped over
    put_tlv_text(tlvs, TLV_TAG_JRL_UserName, "Test-User");
    put_tlv_text(tlvs, TLV_TAG_JRL_Message, "second");
    put_tlv(tlvs, TLV_TAG_JRL_RawEventData, {0x00, 0xFF, 0x00});
    const Bytes rec = record_with(tlvs, 5);

    struct Case {
        const char *name;
        uint16_t tag;
        int32_t want;
        Bytes value;
    };
    // Tags 0 and 22 lie just outside the valid range and are refused as such, while a valid tag
    // without a TLV is reported as not found. No TLV carries the message ID, so that value can
    // come only from the fixed part. The raw value holds zero bytes, so its length has to come
    // from the TLV and not from a search for a NUL.
    const Case kCases[] = {
        {"first of two with the same tag", TLV_TAG_JRL_Message, 0, text_bytes("first")},
        {"behind a tag-0 TLV", TLV_TAG_JRL_UserName, 0, text_bytes("Test-User")},
        {"binary value, whole length", TLV_TAG_JRL_RawEventData, 0, {0x00, 0xFF, 0x00}},
        {"message ID from the header", TLV_TAG_JRL_MessageID, 0, text_bytes("ZTM0401")},
        {"absent tag", TLV_TAG_JRL_JobID, JRL_STATUS_TAG_NOT_FOUND, {}},
        {"tag 0", 0, SM_STATUS_DATA_OUT_OF_RANGE, {}},
        {"tag 22", 22, SM_STATUS_DATA_OUT_OF_RANGE, {}},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        DlogCapture cap;
        Lookup r = lookup(rec, c.tag);
        EXPECT_EQ(r.status, c.want);
        EXPECT_EQ(r.value, c.value);
        // The exit line is expected on success and failure alike, with the status as a decimal
        // number.
        EXPECT_TRUE(
            cap.has("JRLOGSUPTGetValueFromTag: Exit status=" + std::to_string(c.want) + "\n", 8))
            << cap.dump();
    }
}

TEST(GetValueFromTag, TagZeroIsLoggedAndSkipped)
{
    // One walk produces both lines checked below: the first for the tag-0 TLV, the second for the
    // job ID behind it.
    Bytes tlvs;
    put_tlv(tlvs, 0, {'z'});
    put_tlv_text(tlvs, TLV_TAG_JRL_JobID, "J");
    DlogCapture cap;
    EXPECT_EQ(lookup(record_with(tlvs, 2), TLV_TAG_JRL_JobID).value, text_bytes("J"));
    EXPECT_TRUE(cap.has("JRLOGSUPTGetValueFromTag: Either pTLV or pTLV->tag or pTLV->length is "
                        "NULL!!!\n",
                        8));
    EXPECT_TRUE(cap.has("JRLOGSUPTGetValueFromTag:  pTLV and pTLV->length are NOT NULL!!!\n", 8))
        << cap.dump();
}

TEST(GetValueFromTag, MessageIDIgnoresTheTLVCount)
{
    // Count 0 and count 33 both leave the header's message ID readable.
    for (uint32_t count : {0u, 33u}) {
        SCOPED_TRACE(count);
        // With a count of 33 any other valid tag would be refused, as the "count 33" case of the
        // next test shows. The message ID is answered without looking at the TLVs.
        EXPECT_EQ(lookup(record_with({}, count), TLV_TAG_JRL_MessageID).value,
                  text_bytes("ZTM0401"));
    }
    // A 12-character ID without NUL (as a foreign record may hold) is cut at the field's end.
    Bytes rec = record_with({}, 0);
    // Offset 20 is where the ID field starts, after 2 + 2 + 4 + 2 + 2 + 8 bytes, and its 12 bytes
    // reach right up to the TLV count. The expected value has 13 bytes, so the reader must stop at
    // the field's end and add the NUL itself.
    std::memcpy(rec.data() + 20, "ABCDEFGHIJKL", 12);
    EXPECT_EQ(lookup(rec, TLV_TAG_JRL_MessageID).value, text_bytes("ABCDEFGHIJKL"));
}

TEST(GetValueFromTag, RefusesBadCountsAndStopsAtEmptyTLVs)
{
    // The first TLV has a valid tag but length 0. Unlike a tag-0 TLV with a length, which is
    // stepped over, this one ends the walk, so the user name behind it cannot be found.
    Bytes hidden;
    put_tlv(hidden, TLV_TAG_JRL_Message, {});
    put_tlv_text(hidden, TLV_TAG_JRL_UserName, "u");

    Bytes one;
    put_tlv_text(one, TLV_TAG_JRL_UserName, "u");

    struct Case {
        const char *name;
        Bytes rec;
        int32_t want;
        const char *line;
    };
    // The statuses differ on purpose: a count above the limit is an error of its own, while a
    // count of 0 simply leaves nothing to search, even though a matching TLV follows the fixed
    // part.
    const Case kCases[] = {
        {"count 33", record_with(one, 33), JRL_STATUS_INVALID_TLV_COUNT,
         "JRLOGSUPTGetValueFromTag: INVALID TLV COUNT!!! TlvCount = 33 \n"},
        {"count 0", record_with(one, 0), JRL_STATUS_TAG_NOT_FOUND, nullptr},
        {"length 0 hides what follows", record_with(hidden, 2), JRL_STATUS_TAG_NOT_FOUND,
         "JRLOGSUPTGetValueFromTag: ERROR: TLV record is NULL!!!\n"},
        {"count below the TLVs present", record_with(one, 0), JRL_STATUS_TAG_NOT_FOUND, nullptr},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        DlogCapture cap;
        EXPECT_EQ(lookup(c.rec, TLV_TAG_JRL_UserName).status, c.want);
        if (c.line) {
            EXPECT_TRUE(cap.has(c.line, 8)) << cap.dump();
        }
    }
}

TEST(GetValueFromTag, NeverReadsPastTheRecordSize)
{
    // Each record sits at the very end of its own heap block so that ASan catches a read past
    // the size field.
    Bytes two;
    // The message takes 4 + 2 = 6 bytes and the user name 4 + 5 = 9, so the whole record is 51
    // bytes long. The cut points below are built from these numbers.
    put_tlv_text(two, TLV_TAG_JRL_Message, "m");
    put_tlv_text(two, TLV_TAG_JRL_UserName, "user");

    struct Case {
        const char *name;
        Bytes rec;   // what the buffer holds
        // Must not be larger than rec, because that many bytes are copied out of it.
        size_t keep; // bytes of it that exist
        uint16_t tag;
    };
    // A size of 48 leaves the second head whole but only 2 of its 5 value bytes; a size of 44
    // leaves 2 of the 4 head bytes. Either way the TLV does not count as present, and the result
    // is "not found" instead of a shortened value.
    const Case kCases[] = {
        // Count says 3, only two TLVs within the size: the third head would lie outside.
        {"count beyond the TLVs", record_with(two, 3), 36 + two.size(), TLV_TAG_JRL_JobID},
        // The size field ends inside the second TLV's value.
        {"value runs past the size", record_with(two, 2, 36 + 6 + 4 + 2), 36 + 6 + 4 + 2,
         TLV_TAG_JRL_UserName},
        // The size field ends inside the second TLV's head.
        {"head runs past the size", record_with(two, 2, 36 + 6 + 2), 36 + 6 + 2,
         TLV_TAG_JRL_UserName},
        {"size 36 with a count", record_with({}, 4), 36, TLV_TAG_JRL_UserName},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        // The block is exactly as long as the size field claims. Handing over the vector itself
        // would hide an overrun, since the vector still holds the bytes that were cut off.
        std::unique_ptr<uint8_t[]> block(new uint8_t[c.keep]);
        std::memcpy(block.get(), c.rec.data(), c.keep);
        void *value = nullptr;
        uint32_t size = 0;
        EXPECT_EQ(JRLOGSUPTGetValueFromTag(reinterpret_cast<const JRLogEventHeader *>(block.get()),
                                           c.tag, &value, &size),
                  JRL_STATUS_TAG_NOT_FOUND);
        EXPECT_EQ(value, nullptr);
    }
}

TEST(GetValueFromTag, RefusesNullArgumentsAndTinyRecords)
{
    const Bytes rec = record_with({}, 0);
    void *value = nullptr;
    uint32_t size = 0;
    struct Case {
        const char *name;
        const JRLogEventHeader *rec;
        void **ppValue;
        uint32_t *pSize;
        const char *line;
    };
    // Each case has exactly one null pointer, so the expected line shows which check refused it.
    // 271 in the exit line is SM_STATUS_INVALID_PARAMETER.
    const Case kCases[] = {
        {"NULL record", nullptr, &value, &size,
         "JRLOGSUPTGetValueFromTag: ERROR: pLEH or size is NULL\n"},
        {"NULL size", as_record(rec), &value, nullptr,
         "JRLOGSUPTGetValueFromTag: ERROR: pLEH or size is NULL\n"},
        {"NULL value pointer", as_record(rec), nullptr, &size,
         "JRLOGSUPTGetValueFromTag: ERROR: pValue is NULL\n"},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        DlogCapture cap;
        EXPECT_EQ(JRLOGSUPTGetValueFromTag(c.rec, TLV_TAG_JRL_Message, c.ppValue, c.pSize),
                  SM_STATUS_INVALID_PARAMETER);
        EXPECT_TRUE(cap.has(c.line, 8)) << cap.dump();
        EXPECT_TRUE(cap.has("JRLOGSUPTGetValueFromTag: Exit status=271\n", 8));
    }
    // The buffer does have 36 bytes, but its size field says 35, one less than the fixed part.
    // Even the message ID is refused, although its field ends at offset 32 and would fit.
    Bytes tiny = record_with({}, 0, 35);
    for (uint16_t tag : {uint16_t{TLV_TAG_JRL_MessageID}, uint16_t{TLV_TAG_JRL_Message}})
        EXPECT_EQ(lookup(tiny, tag).status, SM_STATUS_INVALID_PARAMETER);
}

TEST(GetValueFromTag, AllocationFailureGivesNull)
{
    Bytes tlvs;
    put_tlv_text(tlvs, TLV_TAG_JRL_Message, "m");
    const Bytes rec = record_with(tlvs, 1);
    // Both tags are tried because one value is taken from the header and the other from a TLV, and
    // each has to handle a failed allocation.
    for (uint16_t tag : {uint16_t{TLV_TAG_JRL_MessageID}, uint16_t{TLV_TAG_JRL_Message}}) {
        SCOPED_TRACE(tag);
        DlogCapture cap;
        // Armed again in each round, just before the call whose first allocation is to fail.
        ztsim_fail_alloc(1);
        // A non-null start value, so the check below passes only if the reader itself stores NULL
        // on this path. The address is never read or freed.
        void *value = reinterpret_cast<void *>(0x1);
        uint32_t size = 0;
        EXPECT_EQ(JRLOGSUPTGetValueFromTag(as_record(rec), tag, &value, &size),
                  SM_STATUS_NO_MEMORY);
        EXPECT_EQ(value, nullptr);
        EXPECT_TRUE(cap.has("JRLOGSUPTGetValueFromTag: ERROR: cannot allocate pValue buffer\n", 8))
            << cap.dump();
        EXPECT_TRUE(cap.has("JRLOGSUPTGetValueFromTag: Exit status=272\n", 8));
    }
}

// ---- JRLOGSUPTGetValuesFromCommentTLV -------------------------------------------------------

TEST(GetValuesFromCommentTLV, SplitsABuiltCommentRecord)
{
    // The buffer is used as a record header, which a plain byte array would not be aligned for.
    alignas(8) uint8_t rec[128];
    auto *leh = reinterpret_cast<JRLogEventHeader *>(rec);
    ASSERT_EQ(JRLOGSUPTCreateEventWithComment(3, "c", "u", leh, sizeof rec), 0);
    // Opened after the record is built, so only the reader's own lines are captured.
    DlogCapture cap;
    int64_t ts = 0;
    const char *user = nullptr;
    const char *comment = nullptr;
    // The TLV starts right behind the 36-byte fixed part. Its 4-byte head puts the time stamp at
    // offset 40 and the user name at 48. In the value the user comes before the comment, the
    // reverse of the order in which the builder took them.
    ASSERT_EQ(JRLOGSUPTGetValuesFromCommentTLV(reinterpret_cast<const TLV *>(rec + 36), &ts, &user,
                                               &comment),
              SM_STATUS_SUCCESS);
    int64_t stored;
    std::memcpy(&stored, rec + 40, 8);
    EXPECT_EQ(ts, stored);
    EXPECT_STREQ(user, "u");
    EXPECT_STREQ(comment, "c");
    // The returned pointer lies inside the record. Nothing is copied, so the strings must not be
    // freed and are valid only as long as the record.
    EXPECT_EQ(reinterpret_cast<const uint8_t *>(user), rec + 48);
    EXPECT_TRUE(cap.has("JRLOGSUPTGetCommentFromCommentTLV: Entry\n", 8));
    EXPECT_TRUE(cap.has("JRLOGSUPTGetCommentFromCommentTLV: *pComment = c\n", 8)) << cap.dump();
    EXPECT_TRUE(cap.has("JRLOGSUPTGetCommentFromCommentTLV: Exit\n", 8));
}

TEST(GetValuesFromCommentTLV, ReadsOnlyWithinTheValue)
{
    struct Case {
        const char *name;
        Bytes value;
        int32_t want;
        const char *user;
        const char *comment;
    };
    // Puts an 8-byte time stamp of -5 in front of the given text bytes. A negative number shows
    // that the sign survives the reading.
    auto value_of = [](const Bytes &texts) {
        Bytes v;
        appendLE(v, static_cast<uint64_t>(int64_t{-5}), 8);
        v.insert(v.end(), texts.begin(), texts.end());
        return v;
    };
    // A value needs 8 bytes of time stamp and two NUL-terminated strings, so two empty strings at
    // 10 bytes are the shortest that can pass. In the unterminated cases the missing NUL must be
    // noticed at the end of the value, not found somewhere beyond it.
    const Case kCases[] = {
        {"smallest readable", value_of({'u', 0, 0}), 0, "u", ""},
        {"both empty", value_of({0, 0}), 0, "", ""},
        {"9 bytes", value_of({'u'}), SM_STATUS_INVALID_PARAMETER, nullptr, nullptr},
        {"user information unterminated", value_of({'u', 'u', 'u'}), SM_STATUS_INVALID_PARAMETER,
         nullptr, nullptr},
        {"comment unterminated", value_of({'u', 0, 'c'}), SM_STATUS_INVALID_PARAMETER, nullptr,
         nullptr},
        {"time stamp only", value_of({}), SM_STATUS_INVALID_PARAMETER, nullptr, nullptr},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        Bytes tlv;
        put_tlv(tlv, TLV_TAG_JRL_Comment, c.value);
        // Exactly the TLV's bytes on the heap, so reading past them trips ASan.
        std::unique_ptr<uint8_t[]> block(new uint8_t[tlv.size()]);
        std::memcpy(block.get(), tlv.data(), tlv.size());
        int64_t ts = 0;
        const char *user = nullptr;
        const char *comment = nullptr;
        EXPECT_EQ(JRLOGSUPTGetValuesFromCommentTLV(reinterpret_cast<const TLV *>(block.get()), &ts,
                                                   &user, &comment),
                  c.want);
        if (c.want == SM_STATUS_SUCCESS) {
            EXPECT_EQ(ts, -5);
            EXPECT_STREQ(user, c.user);
            EXPECT_STREQ(comment, c.comment);
        } else {
            // After a refusal neither string pointer may be set, not even when the user name was
            // complete and only the comment lacked its NUL. The time stamp is not checked here.
            EXPECT_EQ(user, nullptr);
            EXPECT_EQ(comment, nullptr);
        }
    }
}

TEST(GetValuesFromCommentTLV, RefusesNullPointers)
{
    Bytes tlv;
    // Eight zero bytes of time stamp and two empty strings form a valid value, so each refusal
    // below comes from the null pointer alone. The call through ZTJRLWRAPGetValuesFromCommentTLV
    // confirms it by accepting the same TLV.
    Bytes v(8, 0);
    v.push_back(0);
    v.push_back(0);
    put_tlv(tlv, TLV_TAG_JRL_Comment, v);
    const TLV *p = reinterpret_cast<const TLV *>(tlv.data());
    int64_t ts;
    const char *u;
    const char *c;
    DlogCapture cap;
    EXPECT_EQ(JRLOGSUPTGetValuesFromCommentTLV(nullptr, &ts, &u, &c), SM_STATUS_INVALID_PARAMETER);
    EXPECT_TRUE(cap.has("JRLOGSUPTGetCommentFromCommentTLV: ERROR: pLEH is NULL\n", 8));
    EXPECT_EQ(JRLOGSUPTGetValuesFromCommentTLV(p, nullptr, &u, &c), SM_STATUS_INVALID_PARAMETER);
    EXPECT_EQ(JRLOGSUPTGetValuesFromCommentTLV(p, &ts, nullptr, &c), SM_STATUS_INVALID_PARAMETER);
    EXPECT_EQ(JRLOGSUPTGetValuesFromCommentTLV(p, &ts, &u, nullptr), SM_STATUS_INVALID_PARAMETER);
    EXPECT_EQ(ZTJRLWRAPGetValuesFromCommentTLV(p, &ts, &u, &c), SM_STATUS_SUCCESS);
    EXPECT_EQ(ZTJRLWRAPIntfGetValuesFromCommentTLV(nullptr, &ts, &u, &c),
              SM_STATUS_INVALID_PARAMETER);
}

} // namespace
