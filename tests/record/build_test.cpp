// Event builders: appending a TLV, new events and comment-insertion records, checked against
// byte literals, with their failures and the escaper failing.
#include "common/dlog_capture.hpp"
#include "record_bytes.hpp"
#include "ztjrlwrap.h"
#include "ztsim.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

using namespace zttest;

// Calls the three event builders on caller-owned buffers and compares the resulting bytes with
// expected records. A buffer starts out full of the marker below, so a test can tell that a
// refused build wrote nothing or that a successful one stopped at the end of its record. Expected
// records come from fixed_part, with the final size and TLV count given up front, followed by the
// put_tlv helpers in storage order. Time stamps vary from run to run, so they are zeroed in a copy
// before the comparison. Two tests spell out the bytes instead, which catches an error that
// helpers and library might share.
constexpr uint8_t kFill = 0xAB;

// A caller's record buffer pre-filled with a marker byte, so stray writes show.
struct RecordBuffer {
    explicit RecordBuffer(size_t capacity) : bytes(capacity, kFill) {}
    // Points into the vector, so it holds only while bytes is not resized.
    JRLogEventHeader *rec() { return reinterpret_cast<JRLogEventHeader *>(bytes.data()); }
    uint32_t capacity() const { return static_cast<uint32_t>(bytes.size()); }
    // Proves that nothing was written, except where a stray write happened to store the marker
    // value itself.
    bool untouched() const
    {
        for (uint8_t b : bytes)
            if (b != kFill)
                return false;
        return true;
    }
    // The length comes from the 16-bit size at the front of the buffer, so a record must have been
    // written first. In an untouched buffer the marker would read as size 0xABAB = 43947, far
    // beyond the buffers used here. Tests of refused builds call untouched() instead.
    Bytes record() const { return Bytes(bytes.begin(), bytes.begin() + record_size(bytes.data())); }
    std::vector<uint8_t> bytes;
};

// A record of size 36 with sequence number seq and no TLVs, in a buffer of capacity bytes.
RecordBuffer empty_record(size_t capacity, uint32_t seq = 7)
{
    RecordBuffer buf(capacity);
    // The arguments are size, category, sequence number, agent, severity, time stamp, message ID
    // and TLV count, which is the order of the fields in the record.
    Bytes fixed = fixed_part(36, 1, seq, 2, 1, 0, "AB1", 0);
    // Needs a capacity of at least 36. Bytes past the fixed part keep the marker.
    std::copy(fixed.begin(), fixed.end(), buf.bytes.begin());
    return buf;
}

// ---- JRLOGSUPTAddEventTLV -------------------------------------------------------------------

TEST(AddEventTLV, AppendsWhenTheCapacityAllows)
{
    DlogCapture cap;
    // The TLV needs 4 bytes of header and 1 of value, so the record would grow from 36 to 41, one
    // more than the capacity.
    RecordBuffer tight = empty_record(40);
    EXPECT_EQ(JRLOGSUPTAddEventTLV(tight.rec(), 40, TLV_TAG_JRL_UserName, 1, "x"),
              SM_STATUS_BUFFER_TOO_SMALL);
    EXPECT_TRUE(cap.has("JRLOGSUPTAddEventStringTLV: eventSeq 7 not big enough to hold another "
                        "TLV.\n",
                        8))
        << cap.dump();
    // A refused append leaves both the size and the TLV count as they were.
    EXPECT_EQ(tight.record(), fixed_part(36, 1, 7, 2, 1, 0, "AB1", 0));

    RecordBuffer fits = empty_record(41);
    EXPECT_EQ(JRLOGSUPTAddEventTLV(fits.rec(), 41, TLV_TAG_JRL_UserName, 1, "x"),
              SM_STATUS_SUCCESS);
    Bytes want = fixed_part(41, 1, 7, 2, 1, 0, "AB1", 1);
    put_tlv(want, TLV_TAG_JRL_UserName, {'x'});
    EXPECT_EQ(fits.record(), want) << hex(fits.record());
    EXPECT_TRUE(cap.has("JRLOGSUPTAddEventStringTLV: exit, returning 0\n", 8));
}

TEST(AddEventTLV, SecondTLVGoesBehindTheFirst)
{
    RecordBuffer buf = empty_record(64);
    ASSERT_EQ(JRLOGSUPTAddEventTLV(buf.rec(), 64, TLV_TAG_JRL_JobID, 3, "J1"), 0);
    ASSERT_EQ(JRLOGSUPTAddEventTLV(buf.rec(), 64, TLV_TAG_JRL_Component, 2, "C"), 0);
    // The second TLV starts at the size left by the first: 36 + (4 + 3) = 43, and then 43 + (4 +
    // 2) = 49. Size and count must grow together.
    Bytes want = fixed_part(49, 1, 7, 2, 1, 0, "AB1", 2);
    put_tlv_text(want, TLV_TAG_JRL_JobID, "J1");
    put_tlv_text(want, TLV_TAG_JRL_Component, "C");
    EXPECT_EQ(buf.record(), want) << hex(buf.record());
}

TEST(AddEventTLV, RefusesMissingRecordValueOrLength)
{
    RecordBuffer buf = empty_record(64);
    struct Case {
        const char *name;
        JRLogEventHeader *rec;
        uint16_t length;
        const void *value;
    };
    // Each row spoils one argument and keeps the other two valid, so each part of the check is
    // reached by itself.
    const Case kCases[] = {
        {"NULL record", nullptr, 1, "x"},
        {"length 0", buf.rec(), 0, "x"},
        {"NULL value", buf.rec(), 1, nullptr},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        DlogCapture cap;
        // The status is SM_STATUS_NO_MEMORY for missing arguments too, although no allocation has
        // failed, so a caller cannot tell the two apart by it.
        EXPECT_EQ(JRLOGSUPTAddEventTLV(c.rec, 64, TLV_TAG_JRL_Message, c.length, c.value),
                  SM_STATUS_NO_MEMORY);
        EXPECT_TRUE(cap.has("JRLOGSUPTAddEventStringTLV: (NULL == pLEH) || (size <= 0) || "
                            "(pValue == NULL).\n",
                            8))
            << cap.dump();
        EXPECT_EQ(buf.record(), fixed_part(36, 1, 7, 2, 1, 0, "AB1", 0));
    }
}

TEST(AddEventTLV, NeverGrowsPastTheSizeField)
{
    // 65530 + 4 + 2 = 65536 would wrap the 16-bit size to 0 if it were truncated first.
    RecordBuffer buf = empty_record(70000);
    uint16_t size = 65530;
    // Only the size field is changed. The capacity of 70000 lies above what 16 bits can hold, so
    // the refusal has to come from the limit of the size field and not from the capacity.
    std::memcpy(buf.bytes.data(), &size, 2);
    EXPECT_EQ(JRLOGSUPTAddEventTLV(buf.rec(), buf.capacity(), TLV_TAG_JRL_Message, 2, "a"),
              SM_STATUS_BUFFER_TOO_SMALL);
    EXPECT_EQ(record_size(buf.bytes.data()), 65530);
    // One byte less fits exactly: 65530 + 4 + 1 = 65535, the largest size the field can hold.
    EXPECT_EQ(JRLOGSUPTAddEventTLV(buf.rec(), buf.capacity(), TLV_TAG_JRL_Message, 1, "a"), 0);
    EXPECT_EQ(record_size(buf.bytes.data()), 65535);
}

TEST(AddEventTLV, RefusesARecordSmallerThanItsFixedPart)
{
    // Appending at offset 10 would overwrite the header.
    RecordBuffer buf = empty_record(64);
    uint16_t size = 10;
    std::memcpy(buf.bytes.data(), &size, 2);
    const Bytes before = buf.bytes;
    // By capacity alone this append would pass, since 10 + 4 + 1 = 15 is below 64. The lower limit
    // is a check of its own, with its own status.
    EXPECT_EQ(JRLOGSUPTAddEventTLV(buf.rec(), 64, TLV_TAG_JRL_Message, 1, "a"),
              SM_STATUS_INVALID_PARAMETER);
    // The whole buffer is compared, because record() would copy just the 10 bytes that the size
    // field claims.
    EXPECT_EQ(buf.bytes, before);
}

TEST(AddEventTLV, DoesNotCheckTheTag)
{
    RecordBuffer buf = empty_record(64);
    // Any range check on tags is left to the caller: 0 and 99 are stored like known ones.
    EXPECT_EQ(JRLOGSUPTAddEventTLV(buf.rec(), 64, 0, 1, "a"), SM_STATUS_SUCCESS);
    EXPECT_EQ(JRLOGSUPTAddEventTLV(buf.rec(), 64, 99, 1, "a"), SM_STATUS_SUCCESS);
}

// ---- JRLOGSUPTCreateEvent -------------------------------------------------------------------

// Builds an event and checks its time stamp lies within the call; returns the record with the
// time stamp bytes zeroed, for comparison with a fixture written with time stamp 0.
Bytes built_without_timestamp(RecordBuffer &buf, int64_t before)
{
    // Callers that pass 0 for before give up the lower bound and check just that the stamp is not
    // in the future.
    const int64_t ts = timestamp_of(buf.bytes.data());
    EXPECT_GE(ts, before);
    EXPECT_LE(ts, now_seconds());
    Bytes rec = buf.record();
    // The stamp sits at offset 12, behind size (2), category (2), sequence number (4), agent (2)
    // and severity (2). Zeroing the copy leaves the caller's buffer as built.
    set_timestamp(rec, 12, 0);
    return rec;
}

TEST(CreateEvent, WritesListMessageAndFQDDInOrder)
{
    DlogCapture cap;
    TLVList *list = nullptr;
    ASSERT_EQ(JRLOGSUPTCreateTLVList(&list), 0);
    ASSERT_EQ(JRLOGSUPTAddTLVToList(TLV_TAG_JRL_UserName, 10, "Test-User", list), 0);

    RecordBuffer buf(512);
    const int64_t before = now_seconds();
    ASSERT_EQ(JRLOGSUPTCreateEvent(2, 3, 1, "LOG006", "a<b", "CPU.1", list, buf.rec(), 512),
              SM_STATUS_SUCCESS)
        << cap.dump();
    // The list is freed before the comparison, so the record must hold its own copy of the TLVs.
    JRLOGSUPTFreeTLVList(list);

    // The list's TLV takes 4 + 10 bytes. The message grows from 3 to 6 characters by escaping and
    // takes 4 + 7 with its NUL. The FQDD takes 4 + 6. The size is therefore 71.
    Bytes want = fixed_part(36 + 14 + 11 + 10, 3, 0, 2, 1, 0, "LOG006", 3);
    put_tlv_text(want, TLV_TAG_JRL_UserName, "Test-User");
    put_tlv_text(want, TLV_TAG_JRL_Message, "a&lt;b");
    put_tlv_text(want, TLV_TAG_JRL_FQDD, "CPU.1");
    const Bytes got = built_without_timestamp(buf, before);
    EXPECT_EQ(got, want) << hex(got);
    // The first byte after the record still has the marker, although the capacity would have
    // allowed writing there.
    EXPECT_EQ(buf.bytes[want.size()], kFill) << "wrote past the record";
    EXPECT_TRUE(cap.has("JRLOGSUPTCreateEvent: exit, returning 0\n", 8));
    EXPECT_FALSE(cap.has("JRLOGSUPTCreateEvent: Failed to add pTLVList\n"));
}

// The same layout written out byte for byte, independent of the fixture helpers.
TEST(CreateEvent, MatchesTheByteLiteral)
{
    // clang-format off
    constexpr uint8_t kWant[] = {
        0x3C, 0x00,                                     // size 60
        0x03, 0x00,                                     // category 3
        0x00, 0x00, 0x00, 0x00,                         // sequence number 0
        0x02, 0x00,                                     // agent 2
        0x01, 0x00,                                     // severity 1
        0, 0, 0, 0, 0, 0, 0, 0,                         // time stamp (zeroed before comparing)
        'L', 'O', 'G', '0', '0', '6', 0, 0, 0, 0, 0, 0, // message ID
        0x02, 0x00, 0x00, 0x00,                         // TLV count 2
        0x08, 0x00, 0x0A, 0x00,                         // Username, 10 bytes
        'T', 'e', 's', 't', '-', 'U', 's', 'e', 'r', 0,
        0x03, 0x00, 0x06, 0x00,                         // FQDD, 6 bytes
        'C', 'P', 'U', '.', '1', 0,
    };
    // clang-format on
    TLVList *list = nullptr;
    ASSERT_EQ(JRLOGSUPTCreateTLVList(&list), 0);
    ASSERT_EQ(JRLOGSUPTAddTLVToList(TLV_TAG_JRL_UserName, 10, "Test-User", list), 0);
    RecordBuffer buf(128);
    const int64_t before = now_seconds();
    // A NULL message adds no TLV, so the FQDD follows the list directly: 36 + 14 + 10 = 60, the
    // 0x3C at the start of the literal.
    ASSERT_EQ(JRLOGSUPTCreateEvent(2, 3, 1, "LOG006", nullptr, "CPU.1", list, buf.rec(), 128), 0);
    JRLOGSUPTFreeTLVList(list);
    const Bytes got = built_without_timestamp(buf, before);
    EXPECT_EQ(got, Bytes(std::begin(kWant), std::end(kWant))) << hex(got);
}

TEST(CreateEvent, BareEventHasOnlyTheFixedPart)
{
    DlogCapture cap;
    RecordBuffer buf(64);
    const int64_t before = now_seconds();
    ASSERT_EQ(JRLOGSUPTCreateEvent(1, 0, 0, "ABCD1234", nullptr, nullptr, nullptr, buf.rec(), 64),
              SM_STATUS_SUCCESS);
    // An 8-character ID fills bytes 20..27; 28..31 are NUL even over a dirty buffer.
    EXPECT_EQ(built_without_timestamp(buf, before), fixed_part(36, 0, 0, 1, 0, 0, "ABCD1234", 0));
    EXPECT_EQ(buf.bytes[36], kFill);
    // A NULL list writes this line as well, although the call succeeds, so the line by itself does
    // not mean that the event failed.
    EXPECT_TRUE(cap.has("JRLOGSUPTCreateEvent: Failed to add pTLVList\n", 8)) << cap.dump();
}

TEST(CreateEvent, ValidatesInOrderAndWritesNothingOnFailure)
{
    const std::string long256(256, 'f');
    struct Case {
        const char *name;
        uint16_t agent, category, severity;
        const char *id;
        const char *fqdd;
        int32_t want;
    };
    // Most rows break several arguments at once, and the expected status belongs to the one
    // checked first. The first row has a bad ID, agent, category and severity and must report the
    // ID. Reordering the checks in the builder changes which status callers see.
    const Case kCases[] = {
        {"NULL message ID before the agent", 0, 9, 9, nullptr, nullptr,
         SM_STATUS_INVALID_PARAMETER},
        {"agent before severity", 0, 9, 9, "AB", nullptr, SM_STATUS_DATA_OUT_OF_RANGE},
        {"severity before category", 1, 9, 9, "AB", nullptr, JRL_STATUS_INVALID_SEVERITY},
        {"category before message ID", 1, 9, 0, "1", nullptr, JRL_STATUS_INVALID_CATEGORY},
        {"message ID before FQDD", 1, 0, 0, "1", "\t", JRL_STATUS_INVALID_MESSAGE_ID},
        {"message ID too long", 1, 0, 0, "ABCD12345", nullptr,
         JRL_STATUS_INVALID_MESSAGE_ID_LENGTH},
        {"FQDD not printable", 1, 0, 0, "AB", "CPU\t1", SM_STATUS_INVALID_PARAMETER},
        {"FQDD too long", 1, 0, 0, "AB", long256.c_str(), SM_STATUS_DATA_OUT_OF_RANGE},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        DlogCapture cap;
        RecordBuffer buf(256);
        EXPECT_EQ(JRLOGSUPTCreateEvent(c.agent, c.category, c.severity, c.id, "msg", c.fqdd,
                                       nullptr, buf.rec(), 256),
                  c.want);
        // The checks run before anything is written, so a refused event leaves no partial header
        // behind.
        EXPECT_TRUE(buf.untouched());
        EXPECT_TRUE(
            cap.has("JRLOGSUPTCreateEvent: exit, returning " + std::to_string(c.want) + "\n", 8))
            << cap.dump();
    }
}

TEST(CreateEvent, RefusesMissingOrTooSmallRecordBuffer)
{
    EXPECT_EQ(JRLOGSUPTCreateEvent(1, 0, 0, "AB", nullptr, nullptr, nullptr, nullptr, 64),
              SM_STATUS_NO_MEMORY);
    // One byte less than the fixed part needs, even for an event without TLVs.
    RecordBuffer buf(35);
    EXPECT_EQ(JRLOGSUPTCreateEvent(1, 0, 0, "AB", nullptr, nullptr, nullptr, buf.rec(), 35),
              SM_STATUS_BUFFER_TOO_SMALL);
    EXPECT_TRUE(buf.untouched());
}

TEST(CreateEvent, MessageTextIsNotValidated)
{
    RecordBuffer buf(128);
    ASSERT_EQ(
        JRLOGSUPTCreateEvent(1, 0, 0, "AB", "caf\xc3\xa9\t", nullptr, nullptr, buf.rec(), 128),
        SM_STATUS_SUCCESS);
    // The text has 6 bytes, as the accented letter takes two, and the NUL makes 7. The same tab is
    // refused in an FQDD.
    Bytes want = fixed_part(36 + 4 + 7, 0, 0, 1, 0, 0, "AB", 1);
    put_tlv_text(want, TLV_TAG_JRL_Message, "caf\xc3\xa9\t");
    EXPECT_EQ(built_without_timestamp(buf, 0), want);
}

TEST(CreateEvent, CutsLongMessagesTo255Characters)
{
    struct Case {
        const char *name;
        std::string message;
        std::string stored; // without the NUL
        bool cut;
    };
    // The limit applies to the escaped text, not to what the caller passed: 60 characters can be
    // cut when they escape to 300. 255 characters pass whole, and 256 lose one.
    const Case kCases[] = {
        {"255 after escaping", std::string(255, 'm'), std::string(255, 'm'), false},
        {"256 after escaping", std::string(256, 'm'), std::string(255, 'm'), true},
        // 100 "<" escape to 400 characters; the cut splits the 64th "&lt;".
        {"escape split", std::string(100, '<'),
         [] {
             std::string s;
             for (int i = 0; i < 64; ++i)
                 s += "&lt;";
             // 64 escapes are 256 characters, so cutting at 255 removes the last semicolon and
             // leaves an incomplete escape at the end of the stored text.
             return s.substr(0, 255);
         }(),
         true},
        {"escaped to 300", std::string(60, '&'),
         [] {
             std::string s;
             // 51 escapes of 5 characters make 255 exactly, so here the cut falls between two
             // escapes.
             for (int i = 0; i < 51; ++i)
                 s += "&amp;";
             return s;
         }(),
         true},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        DlogCapture cap;
        RecordBuffer buf(1024);
        ASSERT_EQ(JRLOGSUPTCreateEvent(1, 0, 0, "AB", c.message.c_str(), nullptr, nullptr,
                                       buf.rec(), 1024),
                  SM_STATUS_SUCCESS);
        Bytes want =
            fixed_part(static_cast<uint16_t>(40 + c.stored.size() + 1), 0, 0, 1, 0, 0, "AB", 1);
        // The NUL is added after the cut, so a full message has a value of 256 bytes and the
        // record a size of 296.
        put_tlv_text(want, TLV_TAG_JRL_Message, c.stored.c_str());
        EXPECT_EQ(built_without_timestamp(buf, 0), want);
        // Cutting does not change the status, so this line is how a caller's log shows that text
        // was lost.
        EXPECT_EQ(cap.has("JRLOGSUPTCreateEvent: message length is greater than the MAX LEN\n", 8),
                  c.cut);
    }
}

TEST(CreateEvent, ListIsLeftOutWhenEmptyOrTooLarge)
{
    TLVList *list = nullptr;
    ASSERT_EQ(JRLOGSUPTCreateTLVList(&list), 0);
    struct Case {
        const char *name;
        uint16_t valueLength; // 0: the list stays empty
        uint32_t capacity;
        bool copied;
    };
    // A value of 20 bytes takes 24 in the list, and 36 + 24 = 60 equals the capacity. One byte
    // more gives 61, and the list is left out as a whole, not in part.
    constexpr Case kCases[] = {
        {"empty list", 0, 256, false},
        {"36 + used equals capacity", 20, 36 + 24, true},
        {"36 + used exceeds capacity", 21, 36 + 24, false},
    };
    std::vector<uint8_t> value(64, 'v');
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        DlogCapture cap;
        // One list serves the three cases. Clearing both fields empties it, and without that the
        // third case would still hold the TLV of the second.
        list->count = 0;
        list->used = 0;
        if (c.valueLength) {
            ASSERT_EQ(
                JRLOGSUPTAddTLVToList(TLV_TAG_JRL_RawEventData, c.valueLength, value.data(), list),
                0);
        }
        RecordBuffer buf(c.capacity);
        // Leaving the list out does not fail the call: the event is built without it, and just the
        // log line tells.
        ASSERT_EQ(
            JRLOGSUPTCreateEvent(1, 0, 0, "AB", nullptr, nullptr, list, buf.rec(), c.capacity),
            SM_STATUS_SUCCESS);
        const Bytes rec = buf.record();
        EXPECT_EQ(rec.size(), c.copied ? 36u + 4 + c.valueLength : 36u);
        EXPECT_EQ(cap.has("JRLOGSUPTCreateEvent: Failed to add pTLVList\n", 8), !c.copied);
    }
    JRLOGSUPTFreeTLVList(list);
}

TEST(CreateEvent, ReportsTextsThatDoNotFit)
{
    DlogCapture cap;
    // The message needs 4 + 9 bytes, so the record would reach 49 with 44 available. The 16 in the
    // log line is the status of the failed append.
    RecordBuffer buf(44);
    EXPECT_EQ(JRLOGSUPTCreateEvent(1, 0, 0, "AB", "too long", nullptr, nullptr, buf.rec(), 44),
              SM_STATUS_BUFFER_TOO_SMALL);
    EXPECT_TRUE(
        cap.has("JRLOGSUPTCreateEvent: JRLOGSUPTAddEventTLV() to add Message returned 16\n", 8))
        << cap.dump();

    // The message fits, 36 + 4 + 2 = 42, but the FQDD would take the record to 52 with 48
    // available.
    RecordBuffer buf2(48);
    EXPECT_EQ(JRLOGSUPTCreateEvent(1, 0, 0, "AB", "m", "CPU.1", nullptr, buf2.rec(), 48),
              SM_STATUS_BUFFER_TOO_SMALL);
    // The Message TLV stays in: the caller must not use the buffer.
    EXPECT_EQ(record_size(buf2.bytes.data()), 42);
}

TEST(CreateEvent, EscaperFailureFailsTheBuild)
{
    struct Case {
        const char *name;
        unsigned long nth;
        const char *line;
    };
    // The message is escaped first and the FQDD second, which nth relies on. Both go through the
    // escaper although neither has a character to escape.
    constexpr Case kCases[] = {
        {"message", 1,
         "JRLOGSUPTCreateEvent: SMXGEscapeXMLUTF8Str() returned NULL for "
         "pMessage=hello\n"},
        {"FQDD", 2,
         "JRLOGSUPTCreateEvent: SMXGEscapeXMLUTF8Str() returned NULL for "
         "pFQDD=CPU.1\n"},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        DlogCapture cap;
        // Armed right before the call, since the count starts here and an earlier escape would
        // shift it.
        ztsim_fail_escape(c.nth);
        RecordBuffer buf(256);
        EXPECT_EQ(JRLOGSUPTCreateEvent(1, 0, 0, "AB", "hello", "CPU.1", nullptr, buf.rec(), 256),
                  SM_STATUS_FAILURE);
        EXPECT_TRUE(cap.has(c.line, 8)) << cap.dump();
        EXPECT_TRUE(cap.has("JRLOGSUPTCreateEvent: exit, returning -1\n", 8));
    }
}

// ---- JRLOGSUPTCreateEventWithComment --------------------------------------------------------

TEST(CreateEventWithComment, WritesTheCommentRecord)
{
    DlogCapture cap;
    RecordBuffer buf(64);
    const int64_t before = now_seconds();
    ASSERT_EQ(JRLOGSUPTCreateEventWithComment(0x01020304, "c", "u", buf.rec(), 64),
              SM_STATUS_SUCCESS);
    // Apart from the size, the sequence number and the TLV count, the fixed part is zero: the
    // record names the event to comment on and carries no event data of its own. The size is 36 +
    // 4 + 8 + 2 + 2 = 52.
    Bytes want = fixed_part(52, 0, 0x01020304, 0, 0, 0, "", 1);
    Bytes value;
    appendLE(value, 0, 8);
    // The user is stored before the comment, although the call takes the comment first.
    put_text(value, "u");
    put_text(value, "c");
    put_tlv(want, TLV_TAG_JRL_Comment, value);
    Bytes got = buf.record();
    const int64_t ts = [&] {
        int64_t t;
        // The comment time is the first thing in the TLV value, at offset 36 + 4 = 40. The
        // header's own stamp stays 0.
        std::memcpy(&t, got.data() + 40, 8);
        return t;
    }();
    EXPECT_GE(ts, before);
    EXPECT_LE(ts, now_seconds());
    set_timestamp(got, 40, 0);
    EXPECT_EQ(got, want) << hex(got);
    EXPECT_EQ(buf.bytes[52], kFill);
    EXPECT_TRUE(cap.has("JRLOGSUPTCreateEventWithComment: exit, returning 0\n", 8));
}

TEST(CreateEventWithComment, MatchesTheByteLiteral)
{
    // clang-format off
    constexpr uint8_t kWant[] = {
        0x34, 0x00,                                     // size 52
        0x00, 0x00,                                     // category 0
        0x04, 0x03, 0x02, 0x01,                         // sequence number 0x01020304
        0x00, 0x00, 0x00, 0x00,                         // agent, severity 0
        0, 0, 0, 0, 0, 0, 0, 0,                         // header time stamp 0
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,             // message ID all zero
        0x01, 0x00, 0x00, 0x00,                         // TLV count 1
        0x04, 0x00, 0x0C, 0x00,                         // Comment, 12 bytes
        0, 0, 0, 0, 0, 0, 0, 0,                         // comment time (zeroed before comparing)
        'u', 0, 'c', 0,
    };
    // clang-format on
    RecordBuffer buf(64);
    ASSERT_EQ(JRLOGSUPTCreateEventWithComment(0x01020304, "c", "u", buf.rec(), 64), 0);
    Bytes got = buf.record();
    // The time is the one part of this record that varies, so it is zeroed on the copy before the
    // bytes are compared.
    set_timestamp(got, 40, 0);
    EXPECT_EQ(got, Bytes(std::begin(kWant), std::end(kWant))) << hex(got);
}

TEST(CreateEventWithComment, StoresEscapedTexts)
{
    RecordBuffer buf(128);
    ASSERT_EQ(JRLOGSUPTCreateEventWithComment(5, "a&b", "<u>", buf.rec(), 128), 0);
    Bytes got = buf.record();
    set_timestamp(got, 40, 0);
    // 48 bytes come before the texts: 36 fixed, 4 of TLV header and 8 of time. Escaping makes the
    // user 9 characters and the comment 7, which with their NULs gives 10 and 8.
    Bytes want = fixed_part(48 + 10 + 8, 0, 5, 0, 0, 0, "", 1);
    Bytes value;
    appendLE(value, 0, 8);
    put_text(value, "&lt;u&gt;");
    put_text(value, "a&amp;b");
    put_tlv(want, TLV_TAG_JRL_Comment, value);
    EXPECT_EQ(got, want) << hex(got);
}

TEST(CreateEventWithComment, ChecksTextsAndCapacity)
{
    // One text at each limit and one just above it: 128 characters for the comment and 80 for the
    // user.
    const std::string c128(128, 'c'), c129(129, 'c'), u80(80, 'u'), u81(81, 'u');
    struct Case {
        const char *name;
        const char *comment;
        const char *user;
        uint32_t capacity;
        int32_t want;
        const char *line;
    };
    // Both texts share one validator, so a user that is too long logs the same line as a long
    // comment. With a long comment and a NULL user, the status is that of the comment. For "c" and
    // "u" the record needs 52 bytes, so 51 is refused and 52 accepted.
    const Case kCases[] = {
        {"128-character comment", c128.c_str(), "u", 512, SM_STATUS_SUCCESS, nullptr},
        {"129-character comment", c129.c_str(), "u", 512, JRL_STATUS_INVALID_STRING,
         "JRLOGSUPTValidateComment: JRLOGSUPTStrlen(pStr) returned -1\n"},
        {"80-character user", "c", u80.c_str(), 512, SM_STATUS_SUCCESS, nullptr},
        {"81-character user", "c", u81.c_str(), 512, JRL_STATUS_INVALID_STRING,
         "JRLOGSUPTValidateComment: JRLOGSUPTStrlen(pStr) returned -1\n"},
        {"comment checked first", c129.c_str(), nullptr, 512, JRL_STATUS_INVALID_STRING, nullptr},
        {"NULL comment", nullptr, "u", 512, SM_STATUS_INVALID_PARAMETER, nullptr},
        {"NULL user", "c", nullptr, 512, SM_STATUS_INVALID_PARAMETER, nullptr},
        {"non-printable user", "c", "u\x7f", 512, SM_STATUS_INVALID_PARAMETER, nullptr},
        {"one byte short", "c", "u", 51, SM_STATUS_BUFFER_TOO_SMALL,
         "JRLOGSUPTCreateEventWithComment: pLEH not big enough for the comment tempInt=52, "
         "size=51\n"},
        {"exact fit", "c", "u", 52, SM_STATUS_SUCCESS, nullptr},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        DlogCapture cap;
        RecordBuffer buf(c.capacity);
        EXPECT_EQ(JRLOGSUPTCreateEventWithComment(9, c.comment, c.user, buf.rec(), c.capacity),
                  c.want);
        // Checked for failures only, because a successful build fills the buffer.
        if (c.want != SM_STATUS_SUCCESS) {
            EXPECT_TRUE(buf.untouched());
        }
        // Rows without a line leave the log unchecked.
        if (c.line) {
            EXPECT_TRUE(cap.has(c.line, 8)) << cap.dump();
        }
    }
}

TEST(CreateEventWithComment, RefusesNullRecordAndEscaperFailures)
{
    {
        DlogCapture cap;
        EXPECT_EQ(JRLOGSUPTCreateEventWithComment(1, "c", "u", nullptr, 64), SM_STATUS_NO_MEMORY);
        EXPECT_TRUE(cap.has("JRLOGSUPTCreateEventWithComment: pLEH cannot be NULL.\n", 8));
    }
    struct Case {
        const char *name;
        unsigned long nth;
        const char *line;
    };
    // Escaping runs comment first and user second, the reverse of the order in which they are
    // stored, so nth 2 hits the user.
    constexpr Case kCases[] = {
        {"comment", 1,
         "JRLOGSUPTCreateEventWithComment: SMXGEscapeXMLUTF8Str() returned NULL "
         "for pComment=note\n"},
        {"user information", 2,
         "JRLOGSUPTCreateEventWithComment: SMXGEscapeXMLUTF8Str() "
         "returned NULL for pUserInfo=root\n"},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        DlogCapture cap;
        ztsim_fail_escape(c.nth);
        // 64 bytes are enough for these texts, 48 + 5 + 5 = 58, so the failure cannot come from
        // the capacity.
        RecordBuffer buf(64);
        EXPECT_EQ(JRLOGSUPTCreateEventWithComment(1, "note", "root", buf.rec(), 64),
                  SM_STATUS_FAILURE);
        // Holds for the second failure too, so both texts must be escaped before the first byte of
        // the record is written.
        EXPECT_TRUE(buf.untouched());
        EXPECT_TRUE(cap.has(c.line, 8)) << cap.dump();
    }
}

} // namespace
