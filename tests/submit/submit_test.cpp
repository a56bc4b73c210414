// Binary event and comment submission through the exported calls, against the simulated log
// service and data cache; failed submissions end in the spool file, which is parsed from its
// layout alone. Runs in a private mount namespace with TZ pinned to Central European rules.
#include "ztjrlwrap.h"

#include "common/dlog_capture.hpp"
#include "common/tlv_list.hpp"
#include "common/wall_clock.hpp"
#include "record_fixture.hpp"
#include "service_spy.hpp"
#include "spool_reader.hpp"
#include "ztsim.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <memory>

namespace
{

using zttest::Bytes;
using zttest::bytesOf;

// The directory part of zttest::kSpoolPath, so the two strings must change together. It has its
// own name because the fixture creates it around each test and SpoolFailureStillFails removes it
// to make the spool write fail.
constexpr const char kSpoolDir[] = "/var/run/jrlpop";
// 2024-03-05T13:07:09Z, 14:07:09 in Central European winter time.
constexpr int64_t kWinterNoon = 1709644029;

using List = zttest::TLVListPtr;
using zttest::newTLVList;

// Returns void because the fatal gtest assertions need it. A failed ASSERT here leaves this helper
// and not the calling test, which then goes on with a shorter list. The length is narrowed to 16
// bits, so values have to stay below 65536 bytes.
void addToList(TLVList *l, uint16_t tag, const Bytes &v)
{
    ASSERT_EQ(JRLOGSUPTAddTLVToList(tag, static_cast<uint16_t>(v.size()), v.data(), l),
              SM_STATUS_SUCCESS);
}

// Replaces a null answer by "<absent>", since building a std::string from a null pointer is
// undefined. A test can then compare a missing attribute like any other text.
std::string attr(uint32_t seq, const char *name)
{
    const char *v = ztsim_jrl_attr(seq, name);
    return v ? v : "<absent>";
}

// The local-time text of any second in [from, to], for checking a time stamp taken during a
// call.
std::vector<std::string> localTimesBetween(time_t from, time_t to)
{
    // Both ends are included: when the clock ticks over between two readings one second apart, the
    // result holds two texts and either one is acceptable.
    std::vector<std::string> out;
    for (time_t t = from; t <= to; ++t) {
        struct tm tm {
        };
        localtime_r(&t, &tm);
        char buf[32];
        // strftime returns the number of characters without the NUL, which is the length the
        // string needs. A text such as 2024-03-05T14:07:09+0100 has 24 characters and fits the 32
        // bytes.
        out.emplace_back(buf, strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S%z", &tm));
    }
    return out;
}

class Submit : public ::testing::Test
{
  protected:
    // The result of mkdir is ignored because the directory normally exists already. The spool file
    // is removed so that spoolExists() and the entry counts speak of the running test alone.
    void SetUp() override
    {
        ::mkdir(kSpoolDir, 0755);
        std::remove(zttest::kSpoolPath);
        zttest::resetSpy();
    }
    void TearDown() override
    {
        // The file goes first, then the directory is made again for a test that removed it;
        // otherwise later tests would find no place to spool to.
        std::remove(zttest::kSpoolPath);
        ::mkdir(kSpoolDir, 0755);
    }
    // Asks whether the file can be opened, not whether it holds entries: an empty spool file
    // counts as existing too.
    static bool spoolExists() { return zttest::readFileBytes(zttest::kSpoolPath).has_value(); }
    static ztsim_jrl_submit_call lastCall()
    {
        // Zeroed first, so the fields have defined values even if the simulator fills in nothing.
        ztsim_jrl_submit_call c{};
        ztsim_jrl_last_submit(&c);
        return c;
    }
    // gtest builds a new fixture object for each test, so the capture covers SetUp, the body and
    // TearDown of one test. Tests that loop over cases clear it per case, or a line from an
    // earlier case could satisfy a later check.
    zttest::DlogCapture cap;
};

// ---- Round trip -------------------------------------------------------------------------

TEST_F(Submit, EventArrivesInTheCacheWithHeaderAndProperties)
{
    // One TLV for each kind of conversion, so that a single submission shows how list values
    // become properties. The text lengths count the closing NUL: "Test-User" is 9 characters and
    // is added with 10 bytes.
    List list = newTLVList();
    addToList(list.get(), TLV_TAG_JRL_UserName, bytesOf(std::string("Test-User\0", 10)));
    addToList(list.get(), TLV_TAG_JRL_Ipaddress, bytesOf(std::string("198.51.100.12\0", 14)));
    addToList(list.get(), TLV_TAG_JRL_Component, bytesOf(std::string("cli\0", 4)));
    addToList(list.get(), TLV_TAG_JRL_JobID, bytesOf(std::string("JID_001\0", 8)));
    addToList(list.get(), TLV_TAG_JRL_ConfigResults, bytesOf(std::string("Applied\0", 8)));
    // The backslash and the quotes are there for the escaping: the expected property shows the
    // backslash doubled and each quote turned into &quot;.
    const char *args[] = {"Fan 1", "C:\\dir \"x\""};
    char argBuf[128];
    // Goes in as the capacity of argBuf and comes back as the number of bytes used, which then
    // bounds the copy into the TLV.
    uint32_t argSize = sizeof argBuf;
    ASSERT_EQ(JRLOGSUPTBuildMsgArgsBuffer(args, 2, argBuf, &argSize), SM_STATUS_SUCCESS);
    addToList(list.get(), TLV_TAG_JRL_MessageArguments, Bytes(argBuf, argBuf + argSize));
    addToList(list.get(), TLV_TAG_JRL_Comment,
              zttest::commentValue(kWinterNoon, std::string("root\0a \"b\"\x01\0", 12)));
    addToList(list.get(), TLV_TAG_JRL_RawEventData, {0x00, 0x1F, 0xAB});
    // The literal is split because "\02" in one piece would be read as a single octal escape. The
    // value is the four bytes '1', NUL, '2', NUL.
    const Bytes previous = bytesOf(std::string("1\0"
                                               "2\0",
                                               4));
    addToList(list.get(), TLV_TAG_JRL_PreviousSequenceOfLogs, previous);
    // This TLV and the one with tag 12 below travel in the record but yield no property; each
    // gives an "Unhandled TLV" line instead.
    addToList(list.get(), TLV_TAG_JRL_EvtSeqNum, bytesOf(std::string("77\0", 3)));
    addToList(list.get(), 12, bytesOf(std::string("x\0", 2)));

    // The event is stamped during the call, so its time can be checked only against clock readings
    // taken just before and just after it.
    const time_t before = zttest::wallClockSeconds();
    ASSERT_EQ(
        ZTJRLWRAPSubmitEvent(4, 5, 3, "LOG006", "Fan <1> failed", "chassis/fan/rear-1", list.get()),
        SM_STATUS_SUCCESS)
        << cap.dump();
    const time_t after = zttest::wallClockSeconds();

    ASSERT_EQ(ztsim_jrl_count(), 1u);
    uint16_t category = 0, severity = 0, agent = 0;
    int64_t ts = 0;
    char msgId[64] = {};
    // The first entry of the log is number 1. Agent 4, category 5 and severity 3 are all
    // different, so two swapped fields would show; note that this getter lists them in another
    // order than the submit call takes them.
    ASSERT_EQ(ztsim_jrl_header(1, &category, &severity, &agent, &ts, msgId), 0);
    EXPECT_EQ(category, 5);
    EXPECT_EQ(severity, 3);
    EXPECT_EQ(agent, 4);
    EXPECT_GE(ts, before);
    EXPECT_LE(ts, after);
    EXPECT_STREQ(msgId, "LOG006");

    // The properties as the cache shows them. Message has its angle brackets escaped, RawEventData
    // is upper-case hex, and PreviousSequenceOfLogs reads "1" because attr() stops at the first
    // NUL.
    const std::vector<std::pair<const char *, std::string>> expected{
        {"Comment", R"(["2024-03-05T14:07:09+0100","root","a \"b\"\u0001"])"},
        {"ConfigResults", "Applied"},
        {"Component", "cli"},
        {"FQDD", "chassis/fan/rear-1"},
        {"IPAddress", "198.51.100.12"},
        {"JobID", "JID_001"},
        {"Message", "Fan &lt;1&gt; failed"},
        {"MessageArguments", R"(["Fan 1","C:\\dir &quot;x&quot;"])"},
        {"PreviousSequenceOfLogs", "1"},
        {"RawEventData", "001FAB"},
        {"Username", "Test-User"},
    };
    // The count catches extra attributes, which the loop over the expected names would miss.
    EXPECT_EQ(ztsim_jrl_attr_count(1), expected.size());
    for (const auto &[name, value] : expected) {
        SCOPED_TRACE(name);
        EXPECT_EQ(attr(1, name), value);
    }
    EXPECT_EQ(ztsim_jrl_attr(1, "EvtSeqNum"), nullptr);

    // What the service was handed, byte for byte: the raw sequence bytes keep their NULs.
    const zttest::SpiedSubmit &spied = zttest::spiedSubmit();
    EXPECT_EQ(spied.calls, 1u);
    EXPECT_EQ(spied.service, "com.kest.varon.jrlmanager");
    EXPECT_EQ(spied.path, "/com/kest/varon/jrlmanager/JRL");
    EXPECT_FALSE(spied.timeoutGiven);
    EXPECT_EQ(spied.properties.size(), expected.size());
    // Compared as a std::string of explicit length 4, so the second number behind the first NUL
    // counts as well.
    EXPECT_EQ(spied.properties.at("PreviousSequenceOfLogs"), std::string("1\0"
                                                                         "2\0",
                                                                         4));

    const ztsim_jrl_submit_call call = lastCall();
    EXPECT_EQ(call.kind, 0);
    // An event is handed over with sequence 0, while the stored entry is found under 1.
    EXPECT_EQ(call.seq, 0u);
    // The count covers the TLVs of the record, handled or not: 13 here against 11 properties, the
    // difference being the two unhandled tags.
    EXPECT_EQ(call.attribute_count, 13); // eleven list TLVs, Message and FQDD
    // The fixed header takes 36 bytes and each TLV adds 4 before its value. "Fan <1> failed" grows
    // from 14 to 20 characters by escaping, 21 with its NUL; the FQDD has 18 characters, 19 with
    // its NUL.
    EXPECT_EQ(call.size, 36 + list->used + (4 + 21) + (4 + 19));
    EXPECT_TRUE(cap.has("JRLWRAP: ZTJRLWRAPIntfSubmitDBus: entry\n", 9));
    EXPECT_TRUE(cap.has("JRLWRAP: ZTJRLWRAPIntfSubmitDBus JRLogEventHeader:\n", 4));
    EXPECT_TRUE(cap.has("JRLWRAP: Unhandled TLV tag=16\n", 1));
    EXPECT_TRUE(cap.has("JRLWRAP: Unhandled TLV tag=12\n", 1));
    EXPECT_FALSE(spoolExists());
}

TEST_F(Submit, HeaderTraceLine)
{
    ASSERT_EQ(ZTJRLWRAPSubmitEvent(2, 1, 0, "AB12", nullptr, nullptr, nullptr), 0);
    const ztsim_jrl_submit_call call = lastCall();
    // The time differs in each run, so it is taken from the recorded call. The trace line
    // therefore has to show the same stamp that the service received.
    const std::string line = "JRLWRAP:   Size: 36, Cat: 1, Seq: 0, Agent: 2, Sev: 0, Ts: " +
                             std::to_string(call.timestamp) + ", TLVs: 0, MsgID: AB12\n";
    EXPECT_TRUE(cap.has(line, 9)) << cap.dump();
}

TEST_F(Submit, BareEventHasNoAttributes)
{
    // Message, FQDD and list may all be null. Each adds nothing then, which leaves the 36 bytes of
    // the fixed header.
    ASSERT_EQ(ZTJRLWRAPSubmitEvent(1, 0, 0, "A", nullptr, nullptr, nullptr), SM_STATUS_SUCCESS);
    const ztsim_jrl_submit_call call = lastCall();
    EXPECT_EQ(call.size, 36);
    EXPECT_EQ(call.attribute_count, 0);
    EXPECT_EQ(call.property_count, 0u);
    EXPECT_STREQ(call.message_id, "A");
    EXPECT_EQ(ztsim_jrl_attr_count(1), 0u);
    EXPECT_EQ(ztsim_jrl_count(), 1u);
}

TEST_F(Submit, ListSizesAgainstTheBuildBuffer)
{
    // A list that does not fit is dropped whole while the call still succeeds and the message
    // still goes out. The first case gives 36 + 30000 + 260 = 30296 bytes, the second 36 + 260 =
    // 296.
    struct Case {
        const char *name;
        uint32_t listUsed;
        bool listKept;
    } const cases[] = {
        {"30000 list bytes and a long message fit", 30000, true},
        {"list that cannot fit is left out", 32725, false},
    };
    const std::string message(255, 'm');
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        List list = newTLVList();
        // One JobID TLV of listUsed bytes in all.
        Bytes value(c.listUsed - 4, 'J');
        // The last byte closes the text, so the property is 5 shorter than the list size: 30000
        // less the 4-byte TLV header and the NUL gives 29995 letters.
        value.back() = 0;
        addToList(list.get(), TLV_TAG_JRL_JobID, value);
        // Checks the test's own premise: used includes the TLV header, so a value of listUsed - 4
        // bytes fills the list to the size in the table.
        ASSERT_EQ(list->used, c.listUsed);
        ASSERT_EQ(ZTJRLWRAPSubmitEvent(3, 2, 1, "LOG1", message.c_str(), nullptr, list.get()),
                  SM_STATUS_SUCCESS)
            << cap.dump();
        const ztsim_jrl_submit_call call = lastCall();
        // 4 bytes of TLV header, then 255 characters and their NUL.
        const uint32_t messageTLV = 4 + 256;
        EXPECT_EQ(call.size, 36 + (c.listKept ? c.listUsed : 0) + messageTLV);
        EXPECT_EQ(call.attribute_count, c.listKept ? 2 : 1);
        EXPECT_EQ(ztsim_jrl_last_submit_prop("Message"), message);
        if (c.listKept) {
            EXPECT_EQ(std::string(ztsim_jrl_last_submit_prop("JobID")),
                      std::string(c.listUsed - 5, 'J'));
        } else {
            EXPECT_EQ(ztsim_jrl_last_submit_prop("JobID"), nullptr);
        }
    }
}

// ---- Refusals before the service --------------------------------------------------------

TEST_F(Submit, InvalidFieldsReachNeitherServiceNorSpool)
{
    // Each case spoils one field and keeps the others acceptable, so the status can come from that
    // field alone. A second bad value in a row would make the result depend on the order of the
    // checks.
    struct Case {
        const char *name;
        uint16_t agent, category, severity;
        const char *msgId;
        const char *fqdd;
        int32_t status;
    } const cases[] = {
        {"severity 4", 1, 0, 4, "LOG1", nullptr, JRL_STATUS_INVALID_SEVERITY},
        {"category 7", 1, 7, 0, "LOG1", nullptr, JRL_STATUS_INVALID_CATEGORY},
        {"agent 0", 0, 0, 0, "LOG1", nullptr, SM_STATUS_DATA_OUT_OF_RANGE},
        {"agent 78", 78, 0, 0, "LOG1", nullptr, SM_STATUS_DATA_OUT_OF_RANGE},
        {"NULL message ID", 1, 0, 0, nullptr, nullptr, SM_STATUS_INVALID_PARAMETER},
        {"message ID form", 1, 0, 0, "ABCDE", nullptr, JRL_STATUS_INVALID_MESSAGE_ID},
        {"message ID length", 1, 0, 0, "ABCD12345", nullptr, JRL_STATUS_INVALID_MESSAGE_ID_LENGTH},
        {"FQDD not printable", 1, 0, 0, "LOG1", "Fan\t1", SM_STATUS_INVALID_PARAMETER},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        cap.clear();
        ztsim_reset();
        // Capture is switched on after the reset, not before, so that the lines of this case are
        // recorded whatever the reset does to the setting.
        ztsim_dlog_capture(1);
        EXPECT_EQ(
            ZTJRLWRAPSubmitEvent(c.agent, c.category, c.severity, c.msgId, "text", c.fqdd, nullptr),
            c.status);
        // The same line is logged for all of these refusals; the returned status is what tells
        // them apart.
        EXPECT_TRUE(cap.has("JRLWRAP: ZTJRLWRAPIntfSubmitDBus: failed to create log event\n", 8))
            << cap.dump();
        EXPECT_EQ(ztsim_calls("JRL::SubmitJRLog"), 0u);
        EXPECT_FALSE(spoolExists());
    }
}

TEST_F(Submit, NoBuildBuffer)
{
    ztsim_fail_alloc(1);
    EXPECT_EQ(ZTJRLWRAPSubmitEvent(1, 0, 0, "LOG1", nullptr, nullptr, nullptr),
              SM_STATUS_NO_MEMORY);
    EXPECT_TRUE(
        cap.has("JRLWRAP: ZTJRLWRAPIntfSubmitDBus: failed to allocate log event buffer\n", 8));
    // Armed again for the second call, because the event path and the comment path each allocate a
    // build buffer of their own.
    ztsim_fail_alloc(1);
    EXPECT_EQ(ZTJRLWRAPInsertCommentToEvent(1, "c", "u"), SM_STATUS_NO_MEMORY);
    EXPECT_TRUE(cap.has(
        "JRLWRAP: ZTJRLWRAPIntfInsertCommentToEventDBus: failed to allocate log event buffer\n",
        8));
    EXPECT_EQ(ztsim_calls("JRL::SubmitJRLog"), 0u);
}

TEST_F(Submit, CorruptListIsNotSubmitted)
{
    // The walk covers the whole record, not the caller's list alone: 33 list TLVs plus Message and
    // FQDD make the 35 in the logged line. In the second case the record claims 3 + 2 = 5 TLVs but
    // holds 3, so the walk runs out of data.
    struct Case {
        const char *name;
        uint32_t tlvs;         // TLVs really in the list
        // A signed 64-bit type, so that -1 lies outside the values a 32-bit count can take.
        int64_t countOverride; // what the caller's list claims, -1 for the truth
        const char *walkLine;  // the walk's own line, if any
    } const cases[] = {
        {"33 TLVs", 33, -1, "JRLWRAP: Invalid TLV count: 35\n"},
        {"count larger than the TLVs", 1, 3, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        cap.clear();
        List list = newTLVList();
        for (uint32_t i = 0; i < c.tlvs; ++i)
            addToList(list.get(), TLV_TAG_JRL_JobID, bytesOf(std::string("J\0", 2)));
        // Changes the count but not the bytes used, so the list contradicts itself.
        if (c.countOverride >= 0)
            list->count = static_cast<uint32_t>(c.countOverride);
        EXPECT_EQ(ZTJRLWRAPSubmitEvent(1, 0, 0, "LOG1", "m", "f", list.get()), SM_STATUS_FAILURE);
        EXPECT_TRUE(cap.has("JRLWRAP: TLV walk failed (bounds/corruption)\n", 2)) << cap.dump();
        if (c.walkLine) {
            EXPECT_TRUE(cap.has(c.walkLine, 2)) << cap.dump();
        }
        EXPECT_EQ(ztsim_calls("JRL::SubmitJRLog"), 0u);
        EXPECT_FALSE(spoolExists());
    }
}

// ---- Service answers --------------------------------------------------------------------

TEST_F(Submit, RejectedEventIsNotSpooled)
{
    // The service answers here, but with a non-zero code. That is a decision about the event and
    // not a lost connection, so nothing is spooled; the caller sees SM_STATUS_FAILURE and not the
    // 5.
    ztsim_fault("JRL::SubmitJRLog", ZTSIM_FAULT_RETURN, 5, nullptr, 0);
    EXPECT_EQ(ZTJRLWRAPSubmitEvent(1, 0, 0, "LOG1", "m", nullptr, nullptr), SM_STATUS_FAILURE);
    EXPECT_EQ(ztsim_calls("JRL::SubmitJRLog"), 1u);
    EXPECT_FALSE(spoolExists());
}

TEST_F(Submit, UnreachableServiceSpoolsTheRecord)
{
    struct Case {
        const char *name;
        int how;
        const char *failedLine;
    } const cases[] = {
        {"standard exception", ZTSIM_FAULT_THROW, "JRLWRAP: SubmitJRLog failed: bus down\n"},
        {"foreign exception", ZTSIM_FAULT_THROW_OTHER,
         "JRLWRAP: SubmitJRLog failed: unknown exception\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The writer appends, so without this the second case would find two entries.
        std::remove(zttest::kSpoolPath);
        cap.clear();
        // The text reaches the log for the standard exception; for the foreign one the line says
        // "unknown exception" instead.
        ztsim_fault("JRL::SubmitJRLog", c.how, 0, "bus down", 0);
        List list = newTLVList();
        addToList(list.get(), TLV_TAG_JRL_UserName, bytesOf(std::string("root\0", 5)));
        EXPECT_EQ(ZTJRLWRAPSubmitEvent(7, 3, 2, "ZTM0401", "msg", "nic-1", list.get()),
                  SM_STATUS_FAILURE);
        EXPECT_TRUE(cap.has(c.failedLine, 1)) << cap.dump();
        EXPECT_TRUE(cap.has(
            "JRLWRAP: SubmitJRLogCommon: D-Bus submission failed, serializing to file\n", 8));
        EXPECT_TRUE(
            cap.has("JRLWRAP: SubmitJRLogCommon: Successfully serialized event to file\n", 9));
        EXPECT_EQ(ztsim_jrl_count(), 0u);

        // The simulator records the call even though it throws, which gives the size and time that
        // the spooled record must repeat.
        const ztsim_jrl_submit_call call = lastCall();
        const auto entries = zttest::readSpool();
        ASSERT_TRUE(entries.has_value());
        ASSERT_EQ(entries->size(), 1u);
        const zttest::SpoolEntry &e = entries->front();
        // The entry holds the 4-byte kind in front of the record, hence the 4 extra bytes. Kind 0
        // marks an event.
        EXPECT_EQ(e.length, call.size + 4u);
        EXPECT_EQ(e.kind(), 0u);
        const Bytes record = e.body();
        ASSERT_EQ(record.size(), call.size);
        // The header is read by offset: size at 0, category at 2, sequence at 4, agent at 8,
        // severity at 10, all little-endian, then 8 bytes of time at 12.
        EXPECT_EQ(zttest::getLE(&record[0], 2), call.size);
        EXPECT_EQ(zttest::getLE(&record[2], 2), 3u);
        EXPECT_EQ(zttest::getLE(&record[4], 4), 0u);
        EXPECT_EQ(zttest::getLE(&record[8], 2), 7u);
        EXPECT_EQ(zttest::getLE(&record[10], 2), 2u);
        EXPECT_EQ(zttest::getLE(&record[12], 8), call.timestamp);
        // The message ID field runs from 20 to 32. Reading it as a C string relies on a NUL within
        // it, which the 7 characters used here leave room for.
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(&record[20])), "ZTM0401");
        // One TLV from the list plus Message and FQDD. The first TLV starts at 36 with a 2-byte
        // tag and a 2-byte length, so its value begins at 40.
        EXPECT_EQ(zttest::getLE(&record[32], 4), 3u);
        // The list's TLV first, then Message and FQDD.
        EXPECT_EQ(zttest::getLE(&record[36], 2), unsigned{TLV_TAG_JRL_UserName});
        EXPECT_EQ(zttest::getLE(&record[38], 2), 5u);
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(&record[40])), "root");
        // Taken off so that the fault does not outlast its case.
        ztsim_fault("JRL::SubmitJRLog", ZTSIM_FAULT_NONE, 0, nullptr, 0);
    }
}

TEST_F(Submit, SpoolFailureStillFails)
{
    ztsim_fault("JRL::SubmitJRLog", ZTSIM_FAULT_THROW, 0, "bus down", 0);
    // rmdir works on an empty directory only, which holds because SetUp removed the spool file.
    // TearDown makes the directory again.
    ASSERT_EQ(::rmdir(kSpoolDir), 0);
    EXPECT_EQ(ZTJRLWRAPSubmitEvent(1, 0, 0, "LOG1", nullptr, nullptr, nullptr), SM_STATUS_FAILURE);
    EXPECT_TRUE(cap.has("JRLWRAP: SubmitJRLogCommon: Failed to serialize event to file\n", 8))
        << cap.dump();
    EXPECT_FALSE(cap.has("JRLWRAP: SubmitJRLogCommon: Successfully serialized event to file\n"));
}

// ---- Comments ---------------------------------------------------------------------------

class Comment : public Submit
{
  protected:
    // The base set-up runs first, so the two entries go into a prepared environment. Entry 1234
    // has no comment and is the target; 1235 already has one and serves to show that other entries
    // stay as they were.
    void SetUp() override
    {
        Submit::SetUp();
        // Names and values alternate, and a null pointer ends the array.
        const char *attrs1234[] = {"Message", "Fan failed", "FQDD", "Fan.1", nullptr};
        const char *attrs1235[] = {"Message", "Other", "Comment", R"(["t","u","old"])", nullptr};
        ASSERT_EQ(ztsim_jrl_put(1234, 2, 1, 3, 1700000000, "ZTC1", attrs1234), 0);
        ASSERT_EQ(ztsim_jrl_put(1235, 4, 2, 5, 1700000100, "ZTC2", attrs1235), 0);
    }
};

TEST_F(Comment, ChangesOnlyTheTargetEntry)
{
    const time_t before = zttest::wallClockSeconds();
    ASSERT_EQ(ZTJRLWRAPInsertCommentToEvent(1234, "fan \"replaced\"", "root"), SM_STATUS_SUCCESS)
        << cap.dump();
    const time_t after = zttest::wallClockSeconds();

    // A comment record carries the sequence number of its target and one TLV; category, agent,
    // severity, time and message ID stay zero or empty.
    const ztsim_jrl_submit_call call = lastCall();
    EXPECT_EQ(call.kind, 8);
    EXPECT_EQ(call.seq, 1234u);
    EXPECT_EQ(call.attribute_count, 1);
    EXPECT_EQ(call.property_count, 1u);
    EXPECT_EQ(call.category, 0);
    EXPECT_EQ(call.agent_id, 0);
    EXPECT_EQ(call.severity, 0);
    EXPECT_EQ(call.timestamp, 0u);
    EXPECT_STREQ(call.message_id, "");
    // "fan &quot;replaced&quot;" is 24 characters, "root" 4: 40 + 8 + 5 + 25.
    EXPECT_EQ(call.size, 78);

    // The stamp inside the comment is taken during the call, so the text is compared with one
    // candidate for each second between the two clock readings.
    const std::string comment = attr(1234, "Comment");
    bool matched = false;
    for (const std::string &t : localTimesBetween(before, after))
        matched |= comment == "[\"" + t + R"(","root","fan &quot;replaced&quot;"])";
    EXPECT_TRUE(matched) << comment;

    // The two attributes from the set-up plus the new Comment.
    EXPECT_EQ(ztsim_jrl_attr_count(1234), 3u);
    EXPECT_EQ(attr(1234, "Message"), "Fan failed");
    EXPECT_EQ(attr(1234, "FQDD"), "Fan.1");
    uint16_t category = 0, severity = 0, agent = 0;
    int64_t ts = 0;
    char msgId[64] = {};
    // The record came with a zeroed header, so these checks show that it did not overwrite the
    // header of the stored entry.
    ASSERT_EQ(ztsim_jrl_header(1234, &category, &severity, &agent, &ts, msgId), 0);
    EXPECT_EQ(category, 2);
    EXPECT_EQ(severity, 1);
    EXPECT_EQ(agent, 3);
    EXPECT_EQ(ts, 1700000000);
    EXPECT_STREQ(msgId, "ZTC1");

    EXPECT_EQ(ztsim_jrl_attr_count(1235), 2u);
    EXPECT_EQ(attr(1235, "Comment"), R"(["t","u","old"])");
    EXPECT_EQ(ztsim_jrl_count(), 2u);
    EXPECT_TRUE(cap.has("JRLWRAP: ZTJRLWRAPIntfInsertCommentToEventDBus: entry\n", 9));
    EXPECT_TRUE(cap.has("JRLWRAP: ZTJRLWRAPIntfInsertCommentToEventDBus JRLogEventHeader:\n", 4));
}

TEST_F(Comment, InvalidTextsAreRefused)
{
    // One character above the accepted lengths of 128 and 80. Both strings must outlive the table,
    // which keeps pointers into them.
    const std::string longComment(129, 'c');
    const std::string longUser(81, 'u');
    struct Case {
        const char *name;
        const char *comment;
        const char *user;
        int32_t status;
    } const cases[] = {
        {"comment of 129", longComment.c_str(), "u", JRL_STATUS_INVALID_STRING},
        {"user of 81", "c", longUser.c_str(), JRL_STATUS_INVALID_STRING},
        {"NULL comment", nullptr, "u", SM_STATUS_INVALID_PARAMETER},
        {"NULL user", "c", nullptr, SM_STATUS_INVALID_PARAMETER},
        {"control character", "a\nb", "u", SM_STATUS_INVALID_PARAMETER},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ZTJRLWRAPInsertCommentToEvent(1234, c.comment, c.user), c.status);
    }
    EXPECT_EQ(ztsim_calls("JRL::SubmitJRLog"), 0u);
    EXPECT_EQ(attr(1234, "Comment"), "<absent>");
    EXPECT_FALSE(spoolExists());
}

TEST_F(Comment, LimitsAreInclusive)
{
    const std::string comment(128, 'c');
    const std::string user(80, 'u');
    EXPECT_EQ(ZTJRLWRAPInsertCommentToEvent(1234, comment.c_str(), user.c_str()),
              SM_STATUS_SUCCESS);
    // Compares the tail of the property, from the user name on, and so leaves out the time stamp,
    // which changes from run to run.
    EXPECT_NE(attr(1234, "Comment").find("\"" + user + "\",\"" + comment + "\"]"),
              std::string::npos);
}

TEST_F(Comment, UnknownEventIsAFailureWithoutSpool)
{
    // The set-up stores 1234 and 1235, so there is no entry 99. The failure is treated like a
    // rejected event: reported, but not kept for later.
    EXPECT_EQ(ZTJRLWRAPInsertCommentToEvent(99, "c", "u"), SM_STATUS_FAILURE);
    EXPECT_FALSE(spoolExists());
}

TEST_F(Comment, UnreachableServiceSpoolsKindEight)
{
    ztsim_fault("JRL::SubmitJRLog", ZTSIM_FAULT_THROW, 0, "no bus", 0);
    EXPECT_EQ(ZTJRLWRAPInsertCommentToEvent(1234, "c", "u"), SM_STATUS_FAILURE);
    const auto entries = zttest::readSpool();
    ASSERT_TRUE(entries.has_value());
    ASSERT_EQ(entries->size(), 1u);
    const zttest::SpoolEntry &e = entries->front();
    // 40 + 8 + "u" + NUL + "c" + NUL = 52 bytes of record.
    EXPECT_EQ(e.length, 56u);
    EXPECT_EQ(e.kind(), 8u);
    const Bytes record = e.body();
    ASSERT_EQ(record.size(), 52u);
    EXPECT_EQ(zttest::getLE(&record[0], 2), 52u);
    EXPECT_EQ(zttest::getLE(&record[4], 4), 1234u);
    EXPECT_EQ(zttest::getLE(&record[32], 4), 1u);
    EXPECT_EQ(zttest::getLE(&record[36], 2), unsigned{TLV_TAG_JRL_Comment});
    // 8 bytes of time, then "u" and "c" with a NUL each: 8 + 2 + 2 = 12.
    EXPECT_EQ(zttest::getLE(&record[38], 2), 12u);
    // The texts start at 36 + 4 + 8 = 48. The 8 bytes of time before them are left unchecked
    // because they depend on the clock.
    EXPECT_EQ(Bytes(record.begin() + 48, record.end()), bytesOf(std::string("u\0c\0", 4)));
    EXPECT_EQ(attr(1234, "Comment"), "<absent>");
}

} // namespace
