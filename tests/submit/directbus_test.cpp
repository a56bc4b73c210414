// The direct bus path against a real message bus: what the stand-in log manager receives for
// each kind of attribute, how its replies and the bus's failures come back, the variadic
// message-argument entry and the log object lookup.
#include "bus_test.hpp"

#include "common/dlog_capture.hpp"
#include "common/tlv_list.hpp"
#include "common/wall_clock.hpp"
#include "ztjrlwrap.h"
#include "ztsim.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace
{

using namespace std::string_view_literals;
using zttest::PrivateBus;
using zttest::ReceivedCall;
using Entries = std::vector<std::pair<std::string, std::string>>;

constexpr int kBusLevel = 4;
constexpr int kFailureLevel = 5;
// Also the level expected for the entry and exit lines of JRLOGCMNGetJRLObjOID, not just for the
// variadic entry.
constexpr int kVaLevel = 8;
constexpr uint16_t kPopulatorType = 0x240;

using ListPtr = zttest::TLVListPtr;
using zttest::newTLVList;

// The value is a view and owns nothing, so its bytes must outlive the call to listOf. Its size is
// the TLV length, with any NUL bytes counted.
struct Tlv {
    uint16_t tag;
    std::string_view value;
};

// Uses EXPECT because a gtest ASSERT cannot be used in a function that returns a value; a failed
// add therefore marks the test as failed but still returns the list. Sizes are cast to 16 bits, so
// a value must stay below 65536 bytes.
ListPtr listOf(const std::vector<Tlv> &tlvs)
{
    ListPtr list = newTLVList();
    for (const Tlv &t : tlvs)
        EXPECT_EQ(JRLOGSUPTAddTLVToList(t.tag, static_cast<uint16_t>(t.value.size()),
                                        t.value.data(), list.get()),
                  SM_STATUS_SUCCESS);
    return list;
}

class DirectBus : public zttest::PrivateBusTest
{
  protected:
    // Fixes the header at agent 2, category 1, severity 2, so that a test varies just the list,
    // message and FQDD. Note that the list comes first here but last in the call itself.
    int32_t submitList(const TLVList *list, const char *message = nullptr,
                       const char *fqdd = nullptr)
    {
        return JRLOGCMNSubmitEvent(2, 1, 2, "TST1", message, fqdd, list);
    }
};

TEST_F(DirectBus, SendsHeaderFieldsInSignatureOrder)
{
    // The time is read on both sides of the call, since the exact second of the time stamp cannot
    // be known; the event's time must fall between the two, ends included.
    const int64_t before = zttest::wallClockSeconds();
    ASSERT_EQ(JRLOGCMNSubmitEvent(10, 2, 1, "LOG006", "hello", "disk/bay-1", nullptr),
              SM_STATUS_SUCCESS)
        << cap_.dump();
    const int64_t after = zttest::wallClockSeconds();

    ReceivedCall c = onlyCall();
    // In D-Bus type codes q is a 16-bit, u a 32-bit and t a 64-bit unsigned number, s a string and
    // a{ss} a dictionary of strings. The checks from kind to entries follow this order one by one.
    EXPECT_EQ(c.signature, "qqquqqtsqa{ss}");
    EXPECT_EQ(c.interface, "com.kest.varon.jrlmanager.JRL");
    EXPECT_EQ(c.kind, 0u);
    // The fixed part is 36 bytes, and each text adds a 4-byte TLV head and its bytes with the NUL:
    // "hello" gives 4 + 6 and "disk/bay-1" gives 4 + 11, 61 in all.
    EXPECT_EQ(c.size, 36u + (4 + 6) + (4 + 11));
    EXPECT_EQ(c.category, 2u);
    EXPECT_EQ(c.seq, 0u);
    EXPECT_EQ(c.agent, 10u);
    EXPECT_EQ(c.severity, 1u);
    EXPECT_GE(static_cast<int64_t>(c.timestamp), before);
    EXPECT_LE(static_cast<int64_t>(c.timestamp), after);
    EXPECT_EQ(c.messageID, "LOG006");
    EXPECT_EQ(c.tlvCount, 2u);
    EXPECT_EQ(c.entries, (Entries{{"Message", "hello"}, {"FQDD", "disk/bay-1"}}));
    EXPECT_TRUE(cap_.has("JRLOGCMNSubmitEvent: entry\n", kBusLevel));
    EXPECT_TRUE(cap_.has("JRLOGCMNSubmitEvent JRLogEventHeader:\n", kBusLevel));
    EXPECT_TRUE(cap_.has(" MessageID: LOG006\n", 9));
    EXPECT_TRUE(cap_.has(" TLVCount: 2\n", 9));
    // The logged position counts from 0, so the FQDD, sent second, is number 1. The logged length
    // of 11 includes the NUL.
    EXPECT_TRUE(cap_.has("JRLOGCMNSubmitEvent: tag no = 1, tag = 3, tagvalue-len = 11, "
                         "value = disk/bay-1\n",
                         kBusLevel))
        << cap_.dump();
    EXPECT_TRUE(cap_.has("JRLOGCMNSubmitEvent: exit, returning 0\n", kBusLevel));
}

// One list and the entries it must produce. The entries are compared as a whole and in order, so
// an extra, missing or swapped entry fails the case.
struct EntryCase {
    const char *name;
    std::vector<Tlv> tlvs;
    Entries expected;
    std::vector<std::string> logLines; // each must appear, at any level
};

// The sv suffix keeps NUL bytes inside a literal, which a plain C string would cut off. "1\0" and
// "2\0" are written as two literals because "\02" would be read as one octal escape. A Comment
// value is 8 bytes of time stamp, then the user name with its NUL, then the text: in the first
// such case "u" is skipped and "c" is sent. The case with the unhandled tags must stay last, as
// the test checks its log again after the loop.
const EntryCase kEntryCases[] = {
    {"two Username TLVs give two entries in order",
     {{TLV_TAG_JRL_UserName, "alice\0"sv}, {TLV_TAG_JRL_UserName, "bob\0"sv}},
     {{"Username", "alice"}, {"Username", "bob"}},
     {}},
    {"text tags stop at the first NUL or the value's end",
     {{TLV_TAG_JRL_ConfigResults, "ok\0tail"sv},
      {TLV_TAG_JRL_Ipaddress, "192.0.2.1"sv},
      {TLV_TAG_JRL_Component, "QORADM\0"sv},
      {TLV_TAG_JRL_JobID, "JID_1\0"sv},
      {TLV_TAG_JRL_Message, "abc\0def"sv},
      {TLV_TAG_JRL_FQDD, "nic-1\0"sv}},
     {{"ConfigResults", "ok"},
      {"IPAddress", "192.0.2.1"},
      {"Component", "QORADM"},
      {"JobID", "JID_1"},
      {"Message", "abc"},
      {"FQDD", "nic-1"}},
     {}},
    {"an empty text value is sent empty", {{TLV_TAG_JRL_UserName, ""sv}}, {{"Username", ""}}, {}},
    {"a Comment sends the comment text alone",
     {{TLV_TAG_JRL_Comment, "\x10\x32\x54\x76\0\0\0\0u\0c\0"sv}},
     {{"Comment", "c"}},
     {}},
    {"a Comment whose comment runs to the value's end",
     {{TLV_TAG_JRL_Comment, "\1\0\0\0\0\0\0\0user\0note"sv}},
     {{"Comment", "note"}},
     {}},
    {"a Comment with an empty comment",
     {{TLV_TAG_JRL_Comment, "\1\0\0\0\0\0\0\0u\0"sv}},
     {{"Comment", ""}},
     {}},
    {"a Comment of only its time stamp gives no entry",
     {{TLV_TAG_JRL_Comment, "\1\0\0\0\0\0\0\0"sv}},
     {},
     {}},
    {"a Comment without a NUL behind the time stamp gives no entry",
     {{TLV_TAG_JRL_Comment, "\1\0\0\0\0\0\0\0uc"sv}},
     {},
     {}},
    {"PreviousSequenceOfLogs turns every NUL into a semicolon",
     {{TLV_TAG_JRL_PreviousSequenceOfLogs, "1\0"
                                           "2\0"sv}},
     {{"PreviousSequenceOfLogs", "1;2;"}},
     {"JRLOGCMNSubmitEvent: rawPreviousSequence length = 4\n"}},
    {"RawEventData goes through the byte converter",
     {{TLV_TAG_JRL_RawEventData, "\x01\xAB\0"sv}},
     {{"RawEventData", "01AB00"}},
     {"JRLOGCMNSubmitEvent: SMXLTTypeValueToUTF8 status = 0\n"}},
    {"MessageArguments become a JSON array",
     {{TLV_TAG_JRL_MessageArguments, "a\0b\0\0"sv}},
     {{"MessageArguments", R"(["a","b"])"}},
     {"JRLOGCMNSubmitEvent: tag no=0, tag = 6, tag-name = MessageArgs, value (JSON) added\n"}},
    {"MessageArguments are JSON-escaped",
     {{TLV_TAG_JRL_MessageArguments, "x\"\x01\\\0y\0\0"sv}},
     {{"MessageArguments", R"(["x\"\u0001\\","y"])"}},
     {}},
    {"MessageArguments starting with a NUL give an empty array",
     {{TLV_TAG_JRL_MessageArguments, "\0a\0\0"sv}},
     {{"MessageArguments", "[]"}},
     {}},
    {"unhandled tags are logged and not sent",
     {{TLV_TAG_JRL_MessageID, "x\0"sv},
      {TLV_TAG_JRL_AgentID, "4\0"sv},
      {12, "x\0"sv},
      {TLV_TAG_JRL_Severity, "1\0"sv},
      {TLV_TAG_JRL_Category, "2\0"sv},
      {TLV_TAG_JRL_EvtSeqNum, "9\0"sv},
      {18, "x\0"sv},
      {21, "x\0"sv}},
     {},
     {"JRLOGCMNSubmitEvent: Invalid Tag: 1\n", "JRLOGCMNSubmitEvent: Invalid Tag: 11\n",
      "JRLOGCMNSubmitEvent: Invalid Tag: 12\n", "JRLOGCMNSubmitEvent: Invalid Tag: 13\n",
      "JRLOGCMNSubmitEvent: Invalid Tag: 14\n", "JRLOGCMNSubmitEvent: Invalid Tag: 16\n",
      "JRLOGCMNSubmitEvent: Invalid Tag: 18\n", "JRLOGCMNSubmitEvent: Invalid Tag: 21\n"}},
};

TEST_F(DirectBus, SendsEachTagByItsRule)
{
    for (const EntryCase &c : kEntryCases) {
        SCOPED_TRACE(c.name);
        // Without this, a line logged for an earlier case could satisfy a later one.
        cap_.clear();
        ListPtr list = listOf(c.tlvs);
        ASSERT_EQ(submitList(list.get()), SM_STATUS_SUCCESS) << cap_.dump();
        ReceivedCall call = onlyCall();
        // The count covers the TLVs of the record, not the entries sent: the unhandled tags give a
        // count of 8 with an empty dictionary.
        EXPECT_EQ(call.tlvCount, c.tlvs.size());
        EXPECT_EQ(call.entries, c.expected);
        for (const std::string &line : c.logLines)
            EXPECT_TRUE(cap_.has(line)) << line << cap_.dump();
    }
    // The capture still holds the last case here, so the level of its final line can be checked
    // too.
    EXPECT_TRUE(cap_.has("JRLOGCMNSubmitEvent: Invalid Tag: 21\n", 1));
}

TEST_F(DirectBus, ListTLVsComeBeforeMessageAndFQDD)
{
    ListPtr list = listOf({{TLV_TAG_JRL_UserName, "root\0"sv}});
    // Message and FQDD are passed as arguments and land behind the list's own TLV, whatever their
    // tag numbers are.
    ASSERT_EQ(submitList(list.get(), "m", "f"), SM_STATUS_SUCCESS) << cap_.dump();
    EXPECT_EQ(onlyCall().entries, (Entries{{"Username", "root"}, {"Message", "m"}, {"FQDD", "f"}}));
    // The list is read, not consumed.
    EXPECT_EQ(list->count, 1u);
}

TEST_F(DirectBus, RawEventDataTheConverterRefusesIsSentEmpty)
{
    // 600 bytes need 1201 bytes of text, more than the 1024-byte buffer.
    const std::string big(600, '\x5A');
    ListPtr list = listOf({{TLV_TAG_JRL_RawEventData, big}});
    ASSERT_EQ(submitList(list.get()), SM_STATUS_SUCCESS) << cap_.dump();
    // A refused conversion does not fail the submission: the key is kept with an empty value, and
    // the log line is the sign that data was lost.
    EXPECT_EQ(onlyCall().entries, (Entries{{"RawEventData", ""}}));
    EXPECT_TRUE(cap_.has("JRLOGCMNSubmitEvent: SMXLTTypeValueToUTF8 status = -1\n", kBusLevel));

    // 511 bytes are the most that fit.
    cap_.clear();
    // Two digits per byte and one NUL make 511 * 2 + 1 = 1023 bytes; 512 bytes would need 1025.
    const std::string fits(511, '\x5A');
    list = listOf({{TLV_TAG_JRL_RawEventData, fits}});
    ASSERT_EQ(submitList(list.get()), SM_STATUS_SUCCESS) << cap_.dump();
    std::string hex;
    for (int i = 0; i < 511; ++i)
        hex += "5A";
    EXPECT_EQ(onlyCall().values("RawEventData"), std::vector<std::string>{hex});
}

TEST_F(DirectBus, ArgumentJsonOfWorstCaseGrowthIsSentWhole)
{
    // Every control byte becomes six characters: the JSON buffer of 16 + 6 bytes per value
    // byte must still hold the whole array.
    const std::string controls(200, '\x01');
    // The NULs are added as single characters, since appending the literal "\0" would add nothing.
    // The value has 200 + 1 + 200 + 1 + 1 = 403 bytes, which gives a buffer of 16 + 6 * 403 =
    // 2434. The array needs two quoted strings of 1202, a comma, two brackets and a NUL, 2408 in
    // all.
    std::string value = controls + '\0' + controls + '\0' + '\0';
    ListPtr list = listOf({{TLV_TAG_JRL_MessageArguments, value}});
    ASSERT_EQ(submitList(list.get()), SM_STATUS_SUCCESS) << cap_.dump();
    std::string escaped;
    for (int i = 0; i < 200; ++i)
        escaped += "\\u0001";
    EXPECT_EQ(onlyCall().values("MessageArguments"),
              std::vector<std::string>{"[\"" + escaped + "\",\"" + escaped + "\"]"});
}

TEST_F(DirectBus, DropsEntriesBeyondSixtyFour)
{
    ListPtr list = newTLVList();
    std::vector<std::string> names;
    // User names 0 to 63 fill the table. The 65th name and the message that follows find it full,
    // which explains the two log lines, one for each tag.
    for (int i = 0; i < 65; ++i) {
        names.push_back("user" + std::to_string(i));
        ASSERT_EQ(JRLOGSUPTAddTLVToList(TLV_TAG_JRL_UserName,
                                        static_cast<uint16_t>(names.back().size() + 1),
                                        names.back().c_str(), list.get()),
                  SM_STATUS_SUCCESS);
    }
    ASSERT_EQ(submitList(list.get(), "dropped too"), SM_STATUS_SUCCESS) << cap_.dump();
    ReceivedCall c = onlyCall();
    // Dropped entries still count: 65 names and the message make 66, although 64 entries are sent.
    EXPECT_EQ(c.tlvCount, 66u);
    std::vector<std::string> sent = c.values("Username");
    // Removes "user64", the name that did not fit, so the rest is what must arrive in order.
    names.pop_back();
    EXPECT_EQ(sent, names);
    EXPECT_TRUE(c.values("Message").empty());
    EXPECT_TRUE(cap_.has("JRLOGCMNSubmitEvent: entry table full, tag 8 dropped\n"));
    EXPECT_TRUE(cap_.has("JRLOGCMNSubmitEvent: entry table full, tag 2 dropped\n"));
}

TEST_F(DirectBus, ReplyValueDecidesTheResult)
{
    struct ReplyCase {
        const char *name;
        int32_t reply;
        int32_t expected;
    };
    // The service's own number is not passed on: 5 and -1 both come back as the same general
    // failure.
    constexpr ReplyCase kCases[] = {
        {"accepted", 0, SM_STATUS_SUCCESS},
        {"refused with 5", 5, SM_STATUS_FAILURE},
        {"refused with -1", -1, SM_STATUS_FAILURE},
    };
    for (const ReplyCase &c : kCases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(bus_->setReply("value", c.reply));
        EXPECT_EQ(JRLOGCMNSubmitEvent(2, 1, 2, "TST1", "m", nullptr, nullptr), c.expected);
        // A refused event was still delivered once. Taking the calls here also empties the record,
        // so the next case can expect exactly one again.
        EXPECT_EQ(takeCalls().size(), 1u);
    }
}

TEST_F(DirectBus, ErrorReplyFailsTheCall)
{
    ASSERT_TRUE(bus_->setReply("error"));
    EXPECT_EQ(JRLOGCMNSubmitEvent(2, 1, 2, "TST1", "m", nullptr, nullptr), SM_STATUS_FAILURE);
    // The service's error reply reaches the log as the system's text for an error number, in this
    // case EACCES.
    EXPECT_TRUE(cap_.has("Failed to call method: Permission denied\n", kBusLevel)) << cap_.dump();
    EXPECT_TRUE(cap_.has("JRLOGCMNSubmitEvent: exit, returning -1\n"));
}

TEST_F(DirectBus, ReplyOfTheWrongTypeFailsToParse)
{
    ASSERT_TRUE(bus_->setReply("wrongtype"));
    EXPECT_EQ(JRLOGCMNSubmitEvent(2, 1, 2, "TST1", "m", nullptr, nullptr), SM_STATUS_FAILURE);
    // This is the text of ENXIO, which sd-bus returns when a message does not hold the type asked
    // for. The reply did arrive, so the failure comes from reading it and not from the call.
    EXPECT_TRUE(cap_.has("Failed to parse response: No such device or address\n", kBusLevel))
        << cap_.dump();
}

TEST_F(DirectBus, TextThatIsNotUtf8CannotBeAppended)
{
    // The message text is not validated by the builder, but a D-Bus string must be UTF-8.
    EXPECT_EQ(JRLOGCMNSubmitEvent(2, 1, 2, "TST1", "caf\xE9", nullptr, nullptr), SM_STATUS_FAILURE);
    EXPECT_TRUE(cap_.has("Failed to append dict value: Invalid argument\n", kBusLevel))
        << cap_.dump();
    EXPECT_TRUE(takeCalls().empty());
}

TEST_F(DirectBus, BuilderFailuresAreReturnedWithoutACall)
{
    struct BuildCase {
        const char *name;
        uint16_t agent, category, severity;
        const char *messageID;
        int32_t expected;
    };
    // Each row has one bad argument and leaves the others valid, so the status can be traced to
    // that argument.
    constexpr BuildCase kCases[] = {
        {"agent 0", 0, 1, 1, "TST1", SM_STATUS_DATA_OUT_OF_RANGE},
        {"category 7", 2, 7, 1, "TST1", JRL_STATUS_INVALID_CATEGORY},
        {"severity 4", 2, 1, 4, "TST1", JRL_STATUS_INVALID_SEVERITY},
        {"no message ID", 2, 1, 1, nullptr, SM_STATUS_INVALID_PARAMETER},
        {"malformed message ID", 2, 1, 1, "12AB", JRL_STATUS_INVALID_MESSAGE_ID},
    };
    for (const BuildCase &c : kCases) {
        SCOPED_TRACE(c.name);
        cap_.clear();
        EXPECT_EQ(JRLOGCMNSubmitEvent(c.agent, c.category, c.severity, c.messageID, "m", nullptr,
                                      nullptr),
                  c.expected);
        EXPECT_TRUE(cap_.has("JRLOGCMNSubmitEvent:JRLOGSUPTCreateEvent event failed with " +
                                 std::to_string(c.expected) + "\n",
                             kFailureLevel))
            << cap_.dump();
    }
    // Checked after the loop, so it covers all the cases at once.
    EXPECT_TRUE(takeCalls().empty());
}

TEST_F(DirectBus, EventBufferAllocationFailure)
{
    // The event buffer is the first allocation of the call, so failing number 1 stops it before
    // there is a record to send.
    ztsim_fail_alloc(1);
    EXPECT_EQ(JRLOGCMNSubmitEvent(2, 1, 2, "TST1", "m", nullptr, nullptr), SM_STATUS_NO_MEMORY);
    EXPECT_TRUE(cap_.has("JRLOGCMNSubmitEvent: cannot allocate event buffer\n", kFailureLevel));
    EXPECT_TRUE(takeCalls().empty());
}

TEST_F(DirectBus, ValueCopyFailureDropsOnlyThatEntry)
{
    ListPtr list =
        listOf({{TLV_TAG_JRL_UserName, "u\0"sv}, {TLV_TAG_JRL_MessageArguments, "a\0\0"sv}});
    // The expected entries and the tags below run in parallel, in the order the values are copied.
    // Both are indexed with nth - 2, so a new entry needs its tag at the same place.
    const Entries all{{"Username", "u"}, {"MessageArguments", R"(["a"])"}, {"Message", "m"}};
    const int tags[] = {TLV_TAG_JRL_UserName, TLV_TAG_JRL_MessageArguments, TLV_TAG_JRL_Message};
    // Allocation 1 is the event buffer; each later one is a value copy.
    for (unsigned long nth = 2; nth < 2 + all.size(); ++nth) {
        SCOPED_TRACE("allocation " + std::to_string(nth));
        cap_.clear();
        ztsim_fail_alloc(nth);
        ASSERT_EQ(submitList(list.get(), "m"), SM_STATUS_SUCCESS) << cap_.dump();
        // Passing 0 ends the fault before the received call is fetched.
        ztsim_fail_alloc(0);
        Entries expected = all;
        // For example, when allocation 3 fails, index 1 is taken out: MessageArguments is lost
        // while Username and Message still arrive.
        expected.erase(expected.begin() + static_cast<long>(nth - 2));
        EXPECT_EQ(onlyCall().entries, expected);
        EXPECT_TRUE(cap_.has("JRLOGCMNSubmitEvent: cannot copy the value of tag " +
                                 std::to_string(tags[nth - 2]) + "\n",
                             kFailureLevel))
            << cap_.dump();
    }
}

TEST_F(DirectBus, TLVsRunningPastTheRecordAreNotSent)
{
    // A hand-made list that announces three TLVs but holds the bytes of one.
    ListPtr list = listOf({{TLV_TAG_JRL_UserName, "u\0"sv}});
    // The record ends at 36 + 4 + 2 = 42 bytes. TLV 0 fills the last six of them, so TLV 1 would
    // start right at the end, and the whole event is refused rather than sent in part.
    list->count = 3;
    EXPECT_EQ(submitList(list.get()), SM_STATUS_FAILURE);
    EXPECT_TRUE(
        cap_.has("JRLOGCMNSubmitEvent: TLV 1 lies outside the record of size 42\n", kFailureLevel))
        << cap_.dump();
    EXPECT_TRUE(takeCalls().empty());
}

// ---- AddEventsToJRLVAWithMsgArg --------------------------------------------------------------

TEST_F(DirectBus, VariadicArgumentsBecomeOneTLVInTheCallersList)
{
    ListPtr list = newTLVList();
    // The null pointer ends the variable arguments. The cast fixes its type, because the compiler
    // does not convert variadic arguments to the type the callee reads; a plain 0 would be passed
    // as an int.
    ASSERT_EQ(AddEventsToJRLVAWithMsgArg("ZTR0901", "disk %1 in %2", list.get(), "a", "b",
                                         static_cast<const char *>(nullptr)),
              SM_STATUS_SUCCESS)
        << cap_.dump();

    ASSERT_EQ(list->count, 1u);
    // A 4-byte head and 5 bytes of value: each argument with its NUL, then one more NUL that
    // closes the sequence.
    ASSERT_EQ(list->used, 9u);
    TLV head;
    // Copied out instead of read through a cast pointer, so the alignment of the byte buffer does
    // not matter.
    std::memcpy(&head, list->data, sizeof head);
    EXPECT_EQ(head.tag, TLV_TAG_JRL_MessageArguments);
    EXPECT_EQ(head.length, 5u);
    EXPECT_EQ(std::string_view(reinterpret_cast<const char *>(list->data) + 4, 5), "a\0b\0\0"sv);

    ReceivedCall c = onlyCall();
    // The caller gives no agent, category, severity or FQDD; these values and the "N/A" below are
    // supplied by the variadic call itself.
    EXPECT_EQ(c.agent, 4u);
    EXPECT_EQ(c.category, 5u);
    EXPECT_EQ(c.severity, 3u);
    EXPECT_EQ(c.messageID, "ZTR0901");
    EXPECT_EQ(c.entries, (Entries{{"MessageArguments", R"(["a","b"])"},
                                  {"Message", "disk %1 in %2"},
                                  {"FQDD", "N/A"}}));
    EXPECT_TRUE(cap_.has("sMsgID=[ZTR0901]\n", kVaLevel));
    EXPECT_TRUE(cap_.has("sArg=[a]\n", kVaLevel));
    EXPECT_TRUE(cap_.has("sArg=[b]\n", kVaLevel));
}

TEST_F(DirectBus, VariadicWithoutArgumentsNeedsNoList)
{
    // With no arguments there is no TLV to store, so a null list is accepted. A null message
    // leaves out its entry, and the FQDD is all that remains.
    ASSERT_EQ(
        AddEventsToJRLVAWithMsgArg("ZTR0901", nullptr, nullptr, static_cast<const char *>(nullptr)),
        SM_STATUS_SUCCESS)
        << cap_.dump();
    EXPECT_EQ(onlyCall().entries, (Entries{{"FQDD", "N/A"}}));
}

TEST_F(DirectBus, VariadicFailures)
{
    ListPtr list = newTLVList();
    // "&&" escapes to "&amp;&amp;": 11 bytes with its NUL, more than twice the 3 bytes given.
    EXPECT_EQ(AddEventsToJRLVAWithMsgArg("ZTR0901", "m", list.get(), "&&",
                                         static_cast<const char *>(nullptr)),
              SM_STATUS_FAILURE);
    EXPECT_TRUE(cap_.has("ZTJRLWRAPBuildMsgArgsBuffer returned " +
                             std::to_string(JRL_STATUS_MSGARGS_TOO_LARGE) + "\n",
                         kVaLevel))
        << cap_.dump();
    // The arguments are checked before the list is touched, so a failure here leaves it empty.
    EXPECT_EQ(list->count, 0u);

    cap_.clear();
    // The same null list that was fine without arguments is an error now, as there is a TLV to
    // add. The call returns the general failure, and the precise status appears just in the log.
    EXPECT_EQ(AddEventsToJRLVAWithMsgArg("ZTR0901", "m", nullptr, "a",
                                         static_cast<const char *>(nullptr)),
              SM_STATUS_FAILURE);
    EXPECT_TRUE(cap_.has("ZTJRLWRAPAddTLVToList returned " +
                             std::to_string(SM_STATUS_INVALID_PARAMETER) + "\n",
                         kVaLevel))
        << cap_.dump();

    cap_.clear();
    // The first allocation here is for the argument buffer; its failure must leave the caller's
    // list as it was.
    ztsim_fail_alloc(1);
    EXPECT_EQ(AddEventsToJRLVAWithMsgArg("ZTR0901", "m", list.get(), "a",
                                         static_cast<const char *>(nullptr)),
              SM_STATUS_FAILURE);
    ztsim_fail_alloc(0);
    EXPECT_TRUE(cap_.has("malloc() returned NULL\n", kVaLevel)) << cap_.dump();
    EXPECT_EQ(list->count, 0u);
    EXPECT_TRUE(takeCalls().empty());

    // A refused event is reported with the submission's result.
    cap_.clear();
    ASSERT_TRUE(bus_->setReply("value", 5));
    EXPECT_EQ(AddEventsToJRLVAWithMsgArg("ZTR0901", "m", list.get(), "a",
                                         static_cast<const char *>(nullptr)),
              SM_STATUS_FAILURE);
    EXPECT_TRUE(cap_.has("ZTJRLWRAPSubmitEvent returned -1\n", kVaLevel)) << cap_.dump();
    // The TLV was added before the submission and is not taken back when the service refuses the
    // event, so the caller's list has changed despite the failure.
    EXPECT_EQ(list->count, 1u);
    EXPECT_EQ(takeCalls().size(), 1u);
}

// ---- Without the service or without a bus -----------------------------------------------------

class DirectBusNoService : public DirectBus
{
  protected:
    // SetUp asks this virtual function before it starts the bus, so the override is enough to get
    // a bus on which the name has no owner.
    PrivateBus::With withService() const override { return PrivateBus::With::NoService; }
};

TEST_F(DirectBusNoService, CallFailsWhenNobodyOwnsTheName)
{
    // Connecting and building succeed here, and the call itself fails. There is no service to ask
    // for received calls, so just the status and the log are checked.
    EXPECT_EQ(JRLOGCMNSubmitEvent(2, 1, 2, "TST1", "m", nullptr, nullptr), SM_STATUS_FAILURE);
    EXPECT_TRUE(cap_.has("Failed to call method: No route to host\n", kBusLevel)) << cap_.dump();
}

TEST(DirectBusNoBus, ConnectFailsWithTheSystemsText)
{
    zttest::DlogCapture cap;
    const char *old = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    // Copied because setenv may invalidate the pointer that getenv returned. The null test on the
    // old pointer is kept for later, to tell an unset variable from an empty one.
    std::string saved = old ? old : "";
    setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/jrl-test-bus", 1);
    // The result is held until the address has been put back, so the environment is restored
    // before any check runs.
    int32_t status = JRLOGCMNSubmitEvent(2, 1, 2, "TST1", "m", nullptr, nullptr);
    if (old)
        setenv("DBUS_SYSTEM_BUS_ADDRESS", saved.c_str(), 1);
    else
        unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    EXPECT_EQ(status, SM_STATUS_FAILURE);
    EXPECT_TRUE(cap.has("Failed to connect to system bus: No such file or directory\n", kBusLevel))
        << cap.dump();
    EXPECT_TRUE(zttest::noDefaultSystemBus());
}

// ---- JRLOGCMNGetJRLObjOID -------------------------------------------------------------------

TEST(DirectBusObjectLookup, FirstPopulatorChildOfObjectTwo)
{
    // An empty list and no list at all are different failures with different log lines, which is
    // why the vector alone cannot describe a case and listExists is needed.
    struct LookupCase {
        const char *name;
        std::vector<uint32_t> children; // empty: an empty list
        bool listExists;
        int32_t expected;
        uint32_t oid;
        const char *failureLine;
    };
    const LookupCase kCases[] = {
        {"first of two", {77, 78}, true, SM_STATUS_SUCCESS, 77, nullptr},
        {"empty list",
         {},
         true,
         SM_STATUS_FAILURE,
         12345,
         "JRLOGCMNGetJRLObjOID: objList has no objects\n"},
        {"no list",
         {},
         false,
         SM_STATUS_FAILURE,
         12345,
         "JRLOGCMNGetJRLObjOID: cannot get JR_LOG_POPULATOR_OBJ_TYPE\n"},
    };
    for (const LookupCase &c : kCases) {
        SCOPED_TRACE(c.name);
        zttest::DlogCapture cap;
        // The number of live lists is compared with this starting value, so the test does not
        // depend on what was alive before. An empty list must be released as well as a full one.
        const unsigned long liveBefore = ztsim_objects_live(ZTSIM_OBJ_POPDPDMD);
        if (c.listExists)
            ztsim_objects_set_children(2, kPopulatorType, c.children.data(),
                                       static_cast<uint32_t>(c.children.size()));
        // A marker value: the failing cases expect it back, which shows that the output is not
        // written on failure.
        uint32_t oid = 12345;
        EXPECT_EQ(JRLOGCMNGetJRLObjOID(&oid), c.expected);
        EXPECT_EQ(oid, c.oid);
        uint32_t parent = 0;
        uint16_t type = 0;
        // An ASSERT, because without a recorded query the parent and type below would just be the
        // zeros set here.
        ASSERT_TRUE(ztsim_objects_last_query(ZTSIM_OBJ_POPDPDMD, &parent, &type));
        EXPECT_EQ(parent, 2u);
        EXPECT_EQ(type, kPopulatorType);
        EXPECT_EQ(ztsim_objects_live(ZTSIM_OBJ_POPDPDMD), liveBefore) << "list not released";
        EXPECT_EQ(ztsim_objects_bad_frees(), 0u);
        if (c.failureLine) {
            EXPECT_TRUE(cap.has(c.failureLine, kFailureLevel)) << cap.dump();
        }
        EXPECT_TRUE(cap.has("JRLOGCMNGetJRLObjOID: entry\n", kVaLevel));
        EXPECT_TRUE(
            cap.has("JRLOGCMNGetJRLObjOID: exit, returning " + std::to_string(c.expected) + "\n",
                    kVaLevel));
    }
}

TEST(DirectBusObjectLookup, NullOutputLooksNothingUp)
{
    zttest::DlogCapture cap;
    EXPECT_EQ(JRLOGCMNGetJRLObjOID(nullptr), SM_STATUS_FAILURE);
    // The null pointer must be refused before the lookup, so that no list is fetched that would
    // then have to be released.
    EXPECT_EQ(ztsim_objects_list_calls(ZTSIM_OBJ_POPDPDMD), 0u);
}

} // namespace
