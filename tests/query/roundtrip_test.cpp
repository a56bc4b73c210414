// Events submitted through the library come back from the listing with the same header fields
// and attributes, and a comment attached later comes back in its packed form.
#include "common/dlog_capture.hpp"
#include "common/record_view.hpp"
#include "common/wall_clock.hpp"
#include "ztjrlwrap.h"
#include "ztsim.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>

namespace
{

// Drives the exported submit, range, listing and comment calls against one log and compares the
// decoded records field by field. A test submits events, asks for the range to learn their
// sequence numbers, then reads them back. The returned block is freed right after decoding, so the
// decoded records must own what the later checks read. Text values are stored with their
// terminating NUL, which the helper below adds to the expected string: "Test-User" is compared as
// 10 bytes.
std::string text(const char *s)
{
    return std::string(s) + std::string(1, '\0');
}

TEST(RoundTrip, SubmittedEventsComeBackFromTheListing)
{
    zttest::DlogCapture cap;
    TLVList *tlvs = nullptr;
    ASSERT_EQ(JRLOGSUPTCreateTLVList(&tlvs), SM_STATUS_SUCCESS);
    const char *args[] = {"A", "BC"};
    char argBuf[64];
    uint32_t argSize = sizeof argBuf;
    // argSize goes in as the capacity of argBuf and comes back as the packed length, which serves
    // below as the TLV length and as the length of the expected value.
    ASSERT_EQ(JRLOGSUPTBuildMsgArgsBuffer(args, 2, argBuf, &argSize), SM_STATUS_SUCCESS);
    ASSERT_EQ(JRLOGSUPTAddTLVToList(TLV_TAG_JRL_MessageArguments, static_cast<uint16_t>(argSize),
                                    argBuf, tlvs),
              SM_STATUS_SUCCESS);
    // The length counts the NUL: 9 characters and 1 here, 11 and 1 for the job ID.
    ASSERT_EQ(JRLOGSUPTAddTLVToList(TLV_TAG_JRL_UserName, 10, "Test-User", tlvs),
              SM_STATUS_SUCCESS);
    ASSERT_EQ(JRLOGSUPTAddTLVToList(TLV_TAG_JRL_JobID, 12, "JID_0000042", tlvs), SM_STATUS_SUCCESS);

    const int64_t before = zttest::wallClockSeconds();
    ASSERT_EQ(ZTJRLWRAPSubmitEvent(7, 2, 1, "ZTC0101", "Fan 4 failed", "chassis/fan/rear-2", tlvs),
              SM_STATUS_SUCCESS)
        << cap.dump();
    ASSERT_EQ(ZTJRLWRAPSubmitEvent(33, 4, 3, "ZTP12", "Power restored", nullptr, nullptr),
              SM_STATUS_SUCCESS)
        << cap.dump();
    const int64_t after = zttest::wallClockSeconds();
    // The records are read back after this, so the stored event cannot depend on the caller's
    // list.
    JRLOGSUPTFreeTLVList(tlvs);

    uint32_t first = 0, last = 0;
    ASSERT_EQ(ZTJRLWRAPGetEventRange(&first, &last), SM_STATUS_SUCCESS);
    // Holds only if the log was empty before the test: two submits then span exactly two
    // consecutive numbers.
    ASSERT_EQ(last, first + 1);

    _JRLogList *list = nullptr;
    ASSERT_EQ(ZTJRLWRAPGetEvents(0, 0, &list), SM_STATUS_SUCCESS);
    const auto records = zttest::decodeList(list);
    ZTJRLWRAPFreeGeneric(list);
    ASSERT_EQ(records.size(), 2u);

    const zttest::RecordView &newest = records[0];
    EXPECT_EQ(newest.seq, last);
    EXPECT_EQ(newest.agent, 33);
    EXPECT_EQ(newest.category, 4);
    EXPECT_EQ(newest.severity, 3);
    EXPECT_EQ(newest.messageId(), "ZTP12");
    // The NULL path and the NULL list add no TLV, which leaves the message alone.
    ASSERT_EQ(newest.tlvCount, 1u);
    EXPECT_EQ(newest.find(TLV_TAG_JRL_Message)->value, text("Power restored"));

    const zttest::RecordView &older = records[1];
    EXPECT_EQ(older.seq, first);
    EXPECT_EQ(older.agent, 7);
    EXPECT_EQ(older.category, 2);
    EXPECT_EQ(older.severity, 1);
    EXPECT_EQ(older.messageId(), "ZTC0101");
    EXPECT_GE(older.timestamp, before);
    EXPECT_LE(older.timestamp, after);
    // Three TLVs from the list plus the message and the FQDD.
    ASSERT_EQ(older.tlvCount, 5u);
    EXPECT_EQ(older.find(TLV_TAG_JRL_Message)->value, text("Fan 4 failed"));
    EXPECT_EQ(older.find(TLV_TAG_JRL_FQDD)->value, text("chassis/fan/rear-2"));
    // Compared over argSize bytes, so a NUL inside the packed arguments does not end the
    // comparison early.
    EXPECT_EQ(older.find(TLV_TAG_JRL_MessageArguments)->value, std::string(argBuf, argSize));
    EXPECT_EQ(older.find(TLV_TAG_JRL_UserName)->value, text("Test-User"));
    EXPECT_EQ(older.find(TLV_TAG_JRL_JobID)->value, text("JID_0000042"));
}

TEST(RoundTrip, InsertedCommentComesBackPacked)
{
    zttest::DlogCapture cap;
    ASSERT_EQ(ZTJRLWRAPSubmitEvent(7, 2, 1, "ZTC0101", "Fan 4 failed", nullptr, nullptr),
              SM_STATUS_SUCCESS);
    uint32_t first = 0, last = 0;
    ASSERT_EQ(ZTJRLWRAPGetEventRange(&first, &last), SM_STATUS_SUCCESS);

    const int64_t before = zttest::wallClockSeconds();
    ASSERT_EQ(ZTJRLWRAPInsertCommentToEvent(last, "replaced the fan", "admin"), SM_STATUS_SUCCESS)
        << cap.dump();
    const int64_t after = zttest::wallClockSeconds();

    JRLogEventHeader *rec = nullptr;
    ASSERT_EQ(ZTJRLWRAPGetEventBySeqNumber(last, &rec), SM_STATUS_SUCCESS);
    const zttest::RecordView r = zttest::decodeRecord(reinterpret_cast<uint8_t *>(rec));
    ZTJRLWRAPFreeGeneric(rec);
    const zttest::TlvView *comment = r.find(TLV_TAG_JRL_Comment);
    ASSERT_NE(comment, nullptr) << cap.dump();
    // Guards the 8-byte copy below, which takes the stamp from the front of the value.
    ASSERT_GE(comment->value.size(), 8u);
    int64_t stamp = 0;
    std::memcpy(&stamp, comment->value.data(), 8);
    EXPECT_GE(stamp, before);
    EXPECT_LE(stamp, after);
    // The user comes before the comment, the reverse of the argument order. The value is 8 + 6 +
    // 17 = 31 bytes long.
    EXPECT_EQ(comment->value.substr(8), text("admin") + text("replaced the fan"));
}

} // namespace
