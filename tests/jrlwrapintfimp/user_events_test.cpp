// Enhanced user events, SEL clearing with a log entry, test events and message validation,
// checked at the simulated log service: what was stored, under which header values, with
// which attributes.
#include "common/dlog_capture.hpp"
#include "ztjrlwrap.h"
#include "ztsim.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>

namespace
{

struct Stored {
    uint16_t category = 0;
    uint16_t severity = 0;
    uint16_t agent = 0;
    std::string msgID;
};

// The header values of stored entry seq (sequence numbers count from 1 after a reset).
std::optional<Stored> stored(uint32_t seq)
{
    Stored s;
    // The zeroed buffer receives the ID. A status other than 0 means there is no entry with this
    // number, and the caller gets nullopt in place of a record of zeros.
    char id[64] = {};
    if (ztsim_jrl_header(seq, &s.category, &s.severity, &s.agent, nullptr, id) != 0)
        return std::nullopt;
    s.msgID = id;
    return s;
}

// nullopt means that the entry has no such attribute, which differs from an attribute with empty
// text. The value is copied into a string of its own, so it can be kept and compared without the
// simulator's pointer.
std::optional<std::string> attr(uint32_t seq, const char *name)
{
    const char *v = ztsim_jrl_attr(seq, name);
    if (!v)
        return std::nullopt;
    return std::string(v);
}

// The ASSERT leaves this helper only, not the test that called it: when the entry is missing, the
// caller's remaining checks still run.
void expectStored(uint32_t seq, uint16_t agent, uint16_t category, uint16_t severity,
                  const char *msgID)
{
    std::optional<Stored> s = stored(seq);
    ASSERT_TRUE(s.has_value()) << "no entry " << seq;
    EXPECT_EQ(s->agent, agent);
    EXPECT_EQ(s->category, category);
    EXPECT_EQ(s->severity, severity);
    EXPECT_EQ(s->msgID, msgID);
}

// Counts submissions that reached the service, including one it refused, so this can be higher
// than the number of stored entries. Zero shows that the library stopped before it called the
// service.
unsigned long submissions()
{
    return ztsim_jrl_last_submit(nullptr);
}

// Fills a fixed-width field as a caller of the library would. Text as long as the field or longer
// is cut to the width and leaves no NUL; shorter text is followed by zeros.
void copyText(char *field, size_t width, const char *text)
{
    std::memset(field, 0, width);
    std::memcpy(field, text, strnlen(text, width));
}

// Both job fields are filled whatever the message ID is, so the QOR1195 cases also prove that the
// job ID is left out of their arguments.
JRLogEnhancedLOG userRequest(int32_t itf, const char *msgID)
{
    JRLogEnhancedLOG r;
    std::memset(&r, 0, sizeof r);
    r.Interface = itf;
    copyText(r.UserName, sizeof r.UserName, "root");
    copyText(r.IPAddress, sizeof r.IPAddress, "192.0.2.3");
    copyText(r.MesgID, sizeof r.MesgID, msgID);
    copyText(r.JCP040Arg, sizeof r.JCP040Arg, "JID_001");
    copyText(r.Config_JobName, sizeof r.Config_JobName, "Export");
    return r;
}

class UserAndTestEvents : public ::testing::Test
{
  protected:
    zttest::DlogCapture cap;
};

// ---- Enhanced user event -------------------------------------------------------------------

TEST_F(UserAndTestEvents, UserEventByInterfaceAndMessage)
{
    struct Case {
        const char *name;
        int32_t itf;
        const char *msgID;
        uint16_t agent;
        const char *args;
        const char *line;
    };
    // The interface selects both the agent and the last argument: 0, 4 and 6 share agent 65 and
    // differ only in the name, while 1, 3 and 5 give 69, 75 and 76. QOR1195 has four arguments;
    // JCP040 puts the job ID before the job name. The last case matches by prefix: it is stored as
    // JCP0401, but its log line says JCP040.
    constexpr Case kCases[] = {
        {"QOR1195 from QORADM", 0, "QOR1195", 65, R"(["root","192.0.2.3","Export","QORADM"])",
         "QOR1195 from QORADM_INTERFACE \n"},
        {"QOR1195 from GUI", 1, "QOR1195", 69, R"(["root","192.0.2.3","Export","GUI"])",
         "QOR1195 from GUI_INTERFACE \n"},
        {"QOR1195 from Redfish", 3, "QOR1195", 75, R"(["root","192.0.2.3","Export","Redfish"])",
         "QOR1195 from REDFISH_INTERFACE \n"},
        {"QOR1195 from firmware QORADM", 4, "QOR1195", 65,
         R"(["root","192.0.2.3","Export","Firmware QORADM"])",
         "QOR1195 from Firmware QORADM_INTERFACE \n"},
        {"QOR1195 from VConsole", 5, "QOR1195", 76, R"(["root","192.0.2.3","Export","VConsole"])",
         "QOR1195 from VCONSOLE_INTERFACE \n"},
        {"JCP040 from local QORADM", 6, "JCP040", 65,
         R"(["root","192.0.2.3","JID_001","Export","Local QORADM"])",
         "JCP040 from LOCAL_QORADM_INTERFACE \n"},
        {"JCP0401 passes the JCP040 prefix", 1, "JCP0401", 69,
         R"(["root","192.0.2.3","JID_001","Export","GUI"])", "JCP040 from GUI_INTERFACE \n"},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        // The reset makes each case's event entry 1 again. Log capture is switched on after it,
        // before the call whose lines are checked.
        ztsim_reset();
        ztsim_dlog_capture(1);
        JRLogEnhancedLOG r = userRequest(c.itf, c.msgID);
        EXPECT_EQ(EnhancedUserLOGSubmitEvent(&r), 0);
        expectStored(1, c.agent, 4, 3, c.msgID);
        EXPECT_EQ(attr(1, "MessageArguments"), std::string(c.args));
        EXPECT_EQ(ztsim_jrl_attr_count(1), 1u);
        EXPECT_TRUE(cap.has(std::string("JRLWRAP: EnhancedLOGSubmitEvent: ") + c.line, 9))
            << cap.dump();
        EXPECT_TRUE(cap.has("JRLWRAP: EnhancedLOGSubmitEvent: ZTJRLWRAPSubmitEvent status 0\n", 9));
        EXPECT_TRUE(cap.has("JRLWRAP: EnhancedLOGSubmitEvent: Exit \n", 9));
    }
}

TEST_F(UserAndTestEvents, UserEventRequestDetailsAreLogged)
{
    JRLogEnhancedLOG r = userRequest(5, "QOR1195");
    EXPECT_EQ(EnhancedUserLOGSubmitEvent(&r), 0);
    EXPECT_TRUE(cap.has("JRLWRAP: EnhancedLOGSubmitEvent: Entry \n", 9));
    EXPECT_TRUE(cap.has("JRLWRAP: EnhancedLOGSubmitEvent: pEnhancedLOG details Interface =5 "
                        "MesgID = QOR1195 UserName = root IPAddress = 192.0.2.3  Config_JobName = "
                        "Export  \n",
                        9))
        << cap.dump();
}

TEST_F(UserAndTestEvents, UserEventFromUnknownInterfaceHasNoComponentAndIsRefused)
{
    // Agent ID 0 is refused by the event builder; the arguments lack the component.
    for (int32_t itf : {2, 7, -1}) {
        SCOPED_TRACE(itf);
        JRLogEnhancedLOG r = userRequest(itf, "QOR1195");
        EXPECT_EQ(EnhancedUserLOGSubmitEvent(&r), SM_STATUS_DATA_OUT_OF_RANGE);
    }
    // The simulator is not reset between the interfaces, so this covers all three calls. The
    // missing " from " shows that no interface was recognised on the way.
    EXPECT_EQ(submissions(), 0u);
    EXPECT_EQ(cap.dump().find(" from "), std::string::npos) << cap.dump();
    EXPECT_TRUE(cap.has("JRLWRAP: EnhancedLOGSubmitEvent: ZTJRLWRAPSubmitEvent status 4297\n", 9));
}

TEST_F(UserAndTestEvents, UserEventWithOtherMessageIDsOrNoRequestSubmitsNothing)
{
    // Two IDs one character short of a known prefix, an empty one, a valid ID of another event,
    // and a known one in lower case: the comparison is case-sensitive, and this function does not
    // change the case as the test events do.
    for (const char *id : {"QOR119", "JCP04", "", "LOG006", "qor1195"}) {
        SCOPED_TRACE(id);
        // Without clearing, the lines of the ID before would satisfy the checks for this one.
        cap.clear();
        JRLogEnhancedLOG r = userRequest(0, id);
        EXPECT_EQ(EnhancedUserLOGSubmitEvent(&r), SM_STATUS_FAILURE);
        EXPECT_TRUE(cap.has("JRLWRAP: EnhancedLOGSubmitEvent:not from any interface \n", 9))
            << cap.dump();
        EXPECT_TRUE(cap.has("JRLWRAP: EnhancedLOGSubmitEvent: Exit \n", 9));
    }
    cap.clear();
    EXPECT_EQ(EnhancedUserLOGSubmitEvent(nullptr), SM_STATUS_FAILURE);
    EXPECT_TRUE(cap.has("JRLWRAP: EnhancedLOGSubmitEvent: pEnhancedLOG =NULL \n", 9));
    EXPECT_EQ(submissions(), 0u);
}

// A user event is worth storing even without its details: when the arguments or their list cannot
// be built, the event still goes out with no attributes and status 0. Clearing the SEL treats the
// same faults as errors, see SelClearFailures.
TEST_F(UserAndTestEvents, UserEventGoesWithoutArgumentsWhenTheyCannotBeBuilt)
{
    enum Fault { kNone, kEscape, kListAlloc };
    struct Case {
        const char *name;
        const char *user;
        Fault fault;
        const char *line;
    };
    constexpr Case kCases[] = {
        {"non-printable user name", "ro\tot", kNone, "ZTJRLWRAPBuildMsgArgsBuffer Failed!!\n"},
        {"escaper fails", "root", kEscape, "ZTJRLWRAPBuildMsgArgsBuffer Failed!!\n"},
        // The list is the first block allocated on this path.
        {"no memory for the list", "root", kListAlloc, "ZTJRLWRAPCreateTLVList() returned 272\n"},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        ztsim_reset();
        ztsim_dlog_capture(1);
        JRLogEnhancedLOG r = userRequest(1, "JCP040");
        copyText(r.UserName, sizeof r.UserName, c.user);
        // Faults are armed after the reset and after the request is built, right before the call
        // they are meant to hit.
        if (c.fault == kEscape)
            ztsim_fail_escape(1);
        else if (c.fault == kListAlloc)
            ztsim_fail_alloc(1);
        EXPECT_EQ(EnhancedUserLOGSubmitEvent(&r), 0);
        expectStored(1, 69, 4, 3, "JCP040");
        EXPECT_EQ(ztsim_jrl_attr_count(1), 0u);
        EXPECT_TRUE(cap.has(std::string("JRLWRAP: EnhancedLOGSubmitEvent: ") + c.line, 9))
            << cap.dump();
    }
}

TEST_F(UserAndTestEvents, UserEventArgumentsAreEscapedAndBoundedByTheirFields)
{
    JRLogEnhancedLOG r = userRequest(0, "QOR1195");
    // The ampersand comes back as &amp; because arguments are stored with XML entities.
    copyText(r.UserName, sizeof r.UserName, "a&b");
    // An address that fills its whole field has no NUL; it is taken as the 50 characters.
    std::memset(r.IPAddress, '9', sizeof r.IPAddress);
    EXPECT_EQ(EnhancedUserLOGSubmitEvent(&r), 0);
    const std::string address(50, '9');
    EXPECT_EQ(attr(1, "MessageArguments"),
              std::string(R"(["a&amp;b",")") + address + R"(","Export","QORADM"])");
}

// ---- SEL clear with a log entry -------------------------------------------------------------

JRLogClearSELRequest selRequest(uint16_t agent)
{
    JRLogClearSELRequest r;
    std::memset(&r, 0, sizeof r);
    copyText(r.UserName, sizeof r.UserName, "admin");
    copyText(r.IPAddress, sizeof r.IPAddress, "192.0.2.7");
    r.AgentID = agent;
    return r;
}

// Two entries, so that the count afterwards tells a cleared SEL (0) from one left alone (2).
void seedSel()
{
    const uint8_t data[3] = {1, 2, 3};
    ztsim_sel_add(1, 2, 1000, 0x20, 4, 1, 2, 0x6F, data, 3, 2, 1, "one", "");
    ztsim_sel_add(2, 2, 1001, 0x20, 4, 1, 2, 0x6F, data, 3, 0xFFFF, 2, "two", "");
}

TEST_F(UserAndTestEvents, SelClearedIsLoggedWithUserAndAddress)
{
    seedSel();
    JRLogClearSELRequest r = selRequest(12);
    EXPECT_EQ(ZTJRLWRAPClearSEL_WithJRL(&r), 0);
    // The clearing comes first and the log entry after it, so status 0 means that both were done.
    EXPECT_EQ(ztsim_sel_count(), 0u);
    expectStored(1, 12, 4, 3, "SEL0014");
    EXPECT_EQ(attr(1, "MessageArguments"), std::string(R"(["admin","192.0.2.7"])"));
    EXPECT_TRUE(cap.has("JRLWRAP: ZTJRLWRAPClearSEL_WithJRL: Entry \n", 9));
    EXPECT_TRUE(cap.has("JRLWRAP: ZTJRLWRAPClearSEL_WithJRL: pClearSelRequest details UserName "
                        "=admin IPAddress = 192.0.2.7\n",
                        9))
        << cap.dump();
    EXPECT_TRUE(cap.has("JRLWRAP: ZTJRLWRAPClearSEL_WithJRL: ZTJRLWRAPSubmitEvent status 0\n", 9));
    EXPECT_TRUE(cap.has("JRLWRAP: ZTJRLWRAPClearSEL_WithJRL: Exit status=0 \n", 9));
}

TEST_F(UserAndTestEvents, SelClearFailures)
{
    enum Fault { kNone, kSelClear, kEscape, kListAlloc, kService };
    struct Case {
        const char *name;
        Fault fault;
        uint16_t agent;
        int32_t status;
        bool selCleared;
        const char *line;
    };
    // The SEL is cleared before the event is built, so only a failed clear leaves it as it was. In
    // the later failures the two entries are gone, nothing was logged, and the status is all that
    // tells the caller. The codes of the two services are not passed on: -5 from the SEL becomes
    // SM_STATUS_REQUEST_FAILED and 3 from the log becomes SM_STATUS_FAILURE.
    constexpr Case kCases[] = {
        {"SEL cannot be cleared", kSelClear, 12, SM_STATUS_REQUEST_FAILED, false,
         "ZTJRLWRAPIntfClearSEL Failed!!\n"},
        {"arguments cannot be built", kEscape, 12, SM_STATUS_FAILURE, true,
         "ZTJRLWRAPBuildMsgArgsBuffer Failed!!\n"},
        {"no memory for the list", kListAlloc, 12, SM_STATUS_NO_MEMORY, true,
         "ZTJRLWRAPCreateTLVList() returned 272\n"},
        {"agent 0 refused by the builder", kNone, 0, SM_STATUS_DATA_OUT_OF_RANGE, true,
         "ZTJRLWRAPSubmitEvent status 4297\n"},
        {"service refuses", kService, 12, SM_STATUS_FAILURE, true,
         "ZTJRLWRAPSubmitEvent status -1\n"},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        ztsim_reset();
        ztsim_dlog_capture(1);
        // The SEL has to be filled again after each reset, otherwise a count of 0 would not show
        // that this call cleared it.
        seedSel();
        if (c.fault == kSelClear)
            ztsim_fault("SEL::ReserveAndClearSel", ZTSIM_FAULT_RETURN, -5, nullptr, 0);
        else if (c.fault == kEscape)
            ztsim_fail_escape(1);
        else if (c.fault == kListAlloc)
            ztsim_fail_alloc(1);
        else if (c.fault == kService)
            ztsim_fault("JRL::SubmitJRLog", ZTSIM_FAULT_RETURN, 3, nullptr, 0);
        JRLogClearSELRequest r = selRequest(c.agent);
        EXPECT_EQ(ZTJRLWRAPClearSEL_WithJRL(&r), c.status);
        EXPECT_EQ(ztsim_sel_count(), c.selCleared ? 0u : 2u);
        EXPECT_EQ(ztsim_jrl_count(), 0u);
        EXPECT_TRUE(cap.has(std::string("JRLWRAP: ZTJRLWRAPClearSEL_WithJRL: ") + c.line, 9))
            << cap.dump();
        EXPECT_TRUE(cap.has(
            "JRLWRAP: ZTJRLWRAPClearSEL_WithJRL: Exit status=" + std::to_string(c.status) + " \n",
            9));
    }
    EXPECT_EQ(submissions(), 1u); // only the service-refusal case reached the service
}

TEST_F(UserAndTestEvents, SelClearWithoutRequestLeavesTheSel)
{
    seedSel();
    // The missing request is noticed before the SEL is touched; the other order would empty it
    // without any record of who asked.
    EXPECT_EQ(ZTJRLWRAPClearSEL_WithJRL(nullptr), SM_STATUS_FAILURE);
    EXPECT_EQ(ztsim_sel_count(), 2u);
    EXPECT_EQ(submissions(), 0u);
    EXPECT_TRUE(cap.has("JRLWRAP: ZTJRLWRAPClearSEL_WithJRL: pClearSelRequest is NULL \n", 9));
}

// ---- Test events ----------------------------------------------------------------------------

struct TestEntry {
    const char *name;
    // The parameter is not const because both functions turn the ID to upper case in the caller's
    // buffer. Tests therefore pass a writable array, never a literal.
    int32_t (*fn)(char *);
    // The name the function uses in its log lines, which is not the name it is called by.
    const char *logName;
};

// Both functions take the same path, so the tests that loop over this table expect the same
// statuses and log texts from them, apart from the name in the prefix.
const TestEntry kTestEntries[] = {
    {"test event", ZTJRLWRAPGenerateTestEvent, "ZTJRLWRAPIntfGenerateTestEvent"},
    {"enhanced event", ZTJRLWRAPGenerateEnhancedEvent, "ZTJRLWRAPIntfGenerateEnhancedEvent"},
};

std::string line(const TestEntry &e, const std::string &text)
{
    return std::string("JRLWRAP: ") + e.logName + ": " + text;
}

TEST_F(UserAndTestEvents, TestEventWithRegistryArgumentsThenFollowUp)
{
    // A test event makes two entries: the event asked for, with agent 60 and the registry's
    // arguments, then LOG006 with agent 66, whose single argument is the ID that was tested.
    for (const TestEntry &e : kTestEntries) {
        SCOPED_TRACE(e.name);
        ztsim_reset();
        ztsim_dlog_capture(1);
        ztsim_registry_set_test_args("ZTX1001", "disk0;<hot>;7");
        char id[] = "ZTX1001";
        EXPECT_EQ(e.fn(id), 0);
        EXPECT_EQ(ztsim_jrl_count(), 2u);

        expectStored(1, 60, 0, 0, "ZTX1001");
        // "disk0;<hot>;7" is split at the semicolons into three arguments and escaped piece by
        // piece. The log line checked below still shows the text as the registry gave it.
        EXPECT_EQ(attr(1, "MessageArguments"), std::string(R"(["disk0","&lt;hot&gt;","7"])"));
        expectStored(2, 66, 4, 3, "LOG006");
        EXPECT_EQ(attr(2, "MessageArguments"), std::string(R"(["ZTX1001"])"));
        EXPECT_EQ(ztsim_jrl_attr_count(2), 1u); // the follow-up has no extra attributes

        // Compares with the name in kTestEntries, so the two texts have to be changed together.
        const bool enhanced = std::strcmp(e.name, "enhanced event") == 0;
        EXPECT_EQ(attr(1, "Username"),
                  enhanced ? std::optional<std::string>("Test-User") : std::nullopt);
        EXPECT_EQ(attr(1, "IPAddress"),
                  enhanced ? std::optional<std::string>("192.168.0.123") : std::nullopt);
        EXPECT_EQ(attr(1, "Component"),
                  enhanced ? std::optional<std::string>("TEST-TOOL") : std::nullopt);
        // The enhanced event adds user name, address and component to the message arguments, which
        // makes four attributes against one.
        EXPECT_EQ(ztsim_jrl_attr_count(1), enhanced ? 4u : 1u);

        EXPECT_TRUE(cap.has(line(e, "Entry\n"), 9)) << cap.dump();
        EXPECT_TRUE(cap.has(line(e, "pMsgID ZTX1001\n"), 9));
        EXPECT_TRUE(cap.has(line(e, "MsgRegGetTestArgsByMsgID return status = 0\n"), 9));
        EXPECT_TRUE(cap.has(line(e, "testArgs = disk0;<hot>;7\n"), 9));
        EXPECT_TRUE(cap.has(line(e, "count = 3\n"), 9));
        EXPECT_TRUE(cap.has(line(e, "ZTJRLWRAPIntfSubmitDBus returned 0\n"), 8));
        EXPECT_TRUE(cap.has(line(e, "Sending Test Event\n"), 9));
        EXPECT_TRUE(cap.has(line(e, "exit, returning 0\n"), 9));
    }
}

TEST_F(UserAndTestEvents, TestArgumentsAreSplitAtEverySeparator)
{
    struct Case {
        const char *name;
        const char *args;
        int32_t count;
        const char *json; // the service's view: an empty argument ends the list
    };
    // The count is the number of separators plus one, so empty text still counts as one argument.
    // For "a;b;;c" four arguments are counted and put into the record, but the service stops
    // reading at the empty third one and shows two.
    constexpr Case kCases[] = {
        {"one argument", "only", 1, R"(["only"])"},
        {"empty text", "", 1, "[]"},
        {"empty third argument", "a;b;;c", 4, R"(["a","b"])"},
        {"trailing separator", "a;", 2, R"(["a"])"},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        ztsim_reset();
        ztsim_dlog_capture(1);
        ztsim_registry_set_test_args("AB12", c.args);
        char id[] = "AB12";
        EXPECT_EQ(ZTJRLWRAPGenerateTestEvent(id), 0);
        EXPECT_TRUE(cap.has(
            "JRLWRAP: ZTJRLWRAPIntfGenerateTestEvent: count = " + std::to_string(c.count) + "\n",
            9))
            << cap.dump();
        expectStored(1, 60, 0, 0, "AB12");
        EXPECT_EQ(attr(1, "MessageArguments"), std::string(c.json));
    }
}

TEST_F(UserAndTestEvents, TestEventUpperCasesTheCallersMessageID)
{
    // LOG006 is also the ID of the follow-up entry. The header values tell them apart: the tested
    // event is entry 1 with agent 60 and severity 0, not agent 66 and severity 3.
    ztsim_registry_set_test_args("LOG006", "x");
    char id[] = "log006";
    EXPECT_EQ(ZTJRLWRAPGenerateTestEvent(id), 0);
    // The change is visible to the caller, whose own buffer now holds the upper-case ID.
    EXPECT_STREQ(id, "LOG006");
    char asked[16] = {}, lang[8] = {};
    uint32_t size = 0;
    ASSERT_EQ(ztsim_registry_last_test_args_query(asked, sizeof asked, lang, sizeof lang, &size),
              1);
    // The registry must be asked after the ID has been changed; asked with "log006" it would not
    // find the arguments set above.
    EXPECT_STREQ(asked, "LOG006");
    EXPECT_STREQ(lang, "en");
    // The room offered to the registry for the argument text, in bytes.
    EXPECT_EQ(size, 1024u);
    expectStored(1, 60, 0, 0, "LOG006");
}

TEST_F(UserAndTestEvents, TestEventForAnUnknownMessageSubmitsNothing)
{
    for (const TestEntry &e : kTestEntries) {
        SCOPED_TRACE(e.name);
        cap.clear();
        // No arguments are registered for this ID, so the lookup ends with SM_STATUS_KEY_NOT_FOUND
        // (295). That status stops the call before the event and before the follow-up.
        char id[] = "NOPE1";
        EXPECT_EQ(e.fn(id), SM_STATUS_KEY_NOT_FOUND);
        EXPECT_TRUE(cap.has(line(e, "MsgRegGetTestArgsByMsgID return status = 295\n"), 9));
        EXPECT_TRUE(cap.has(line(e, "MsgRegGetTestArgsByMsgID returned SM_STATUS_KEY_NOT_FOUND, "
                                    "no test event sent\n"),
                            8))
            << cap.dump();
        EXPECT_TRUE(cap.has(line(e, "exit, returning 295\n"), 9));
    }
    // Nothing is reset in the loop, so this holds for both functions together.
    EXPECT_EQ(submissions(), 0u);
}

TEST_F(UserAndTestEvents, TestEventWithoutRegistryArgumentsStillSendsBoth)
{
    for (const TestEntry &e : kTestEntries) {
        SCOPED_TRACE(e.name);
        ztsim_reset();
        ztsim_dlog_capture(1);
        // A lookup that fails in another way than "not found" does not stop the event. It goes out
        // without arguments, and the follow-up is sent as usual.
        ztsim_registry_set_status("ZTX1001", 0x10); // e.g. the text does not fit
        char id[] = "ZTX1001";
        EXPECT_EQ(e.fn(id), 0);
        // Without arguments the event carries agent 66, not the 60 of an event that has them;
        // category and severity stay 0.
        expectStored(1, 66, 0, 0, "ZTX1001");
        // This holds for the enhanced function too: its user name, address and component are added
        // only together with the arguments.
        EXPECT_EQ(ztsim_jrl_attr_count(1), 0u); // no arguments, no extra attributes
        expectStored(2, 66, 4, 3, "LOG006");
        EXPECT_EQ(attr(2, "MessageArguments"), std::string(R"(["ZTX1001"])"));
        EXPECT_TRUE(cap.has(line(e, "ZTJRLWRAPIntfSubmitDBus returned 0\n"), 8));
    }
}

TEST_F(UserAndTestEvents, TestEventStopsAtTheFirstFailure)
{
    enum Fault { kNone, kEscape, kSecondSubmission, kAlloc1, kAlloc3 };
    struct Case {
        const char *name;
        const char *msgID;
        const char *args;
        Fault fault;
        int32_t status;
        size_t storedCount;
        const char *line;
        int level;
    };
    // storedCount tells how far the call got: 0 when the instance itself failed, 1 when it was
    // stored and the follow-up failed. In the second case the caller gets an error although one
    // entry is in the log, because the first is not taken back.
    constexpr Case kCases[] = {
        {"instance not accepted", "ABCDE", "x", kNone, JRL_STATUS_INVALID_MESSAGE_ID, 0,
         "ZTJRLWRAPIntfSubmitDBus returned 11284\n", 8},
        {"arguments not printable", "AB12", "a\tb", kNone, SM_STATUS_INVALID_PARAMETER, 0,
         "ZTJRLWRAPBuildMsgArgsBuffer returned 271\n", 8},
        {"escaper fails", "AB12", "a", kEscape, SM_STATUS_FAILURE, 0,
         "ZTJRLWRAPBuildMsgArgsBuffer returned -1\n", 8},
        {"follow-up refused", "AB12", "a", kSecondSubmission, SM_STATUS_FAILURE, 1,
         "exit, returning -1\n", 9},
        // Blocks in order: the instance's list, its build buffer, the follow-up's list.
        {"no memory for the instance's list", "AB12", "a", kAlloc1, SM_STATUS_NO_MEMORY, 0,
         "ZTJRLWRAPIntfCreateTLVList returned 272\n", 8},
        {"no memory for the follow-up's list", "AB12", "a", kAlloc3, SM_STATUS_NO_MEMORY, 1,
         "ZTJRLWRAPIntfCreateTLVList returned 272\n", 8},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        ztsim_reset();
        ztsim_dlog_capture(1);
        ztsim_registry_set_test_args(c.msgID, c.args);
        if (c.fault == kEscape)
            ztsim_fail_escape(1);
        else if (c.fault == kSecondSubmission)
            ztsim_fault("JRL::SubmitJRLog", ZTSIM_FAULT_RETURN, 1, nullptr, 1);
        else if (c.fault == kAlloc1)
            ztsim_fail_alloc(1);
        else if (c.fault == kAlloc3)
            ztsim_fail_alloc(3);
        // A writable copy, since the call changes the ID in place and the table is constant. The
        // IDs in the table have at most five characters, well within the 16 bytes.
        char id[16];
        std::strcpy(id, c.msgID);
        EXPECT_EQ(ZTJRLWRAPGenerateTestEvent(id), c.status);
        EXPECT_EQ(ztsim_jrl_count(), c.storedCount);
        EXPECT_TRUE(
            cap.has(std::string("JRLWRAP: ZTJRLWRAPIntfGenerateTestEvent: ") + c.line, c.level))
            << cap.dump();
        // This line announces the follow-up. Its absence shows that a failed instance ends the
        // call before the second event is begun.
        if (c.storedCount == 0) {
            EXPECT_FALSE(cap.has("JRLWRAP: ZTJRLWRAPIntfGenerateTestEvent: Sending Test Event\n"));
        }
    }
}

TEST_F(UserAndTestEvents, TestEventWithoutMessageID)
{
    for (const TestEntry &e : kTestEntries) {
        SCOPED_TRACE(e.name);
        EXPECT_EQ(e.fn(nullptr), SM_STATUS_INVALID_PARAMETER);
    }
    // The null ID is refused before the registry is asked, and so before any attempt to read or
    // change its characters.
    EXPECT_EQ(ztsim_registry_test_args_calls(), 0u);
    EXPECT_EQ(submissions(), 0u);
}

// ---- Validation --------------------------------------------------------------------------------

TEST_F(UserAndTestEvents, ValidateEventAsksTheRegistryWithTheUpperCasedID)
{
    // The registry's answer must come back unchanged as the result of the validation, so it is set
    // to a value other than success.
    ztsim_registry_set_validate_result(0x2C09);
    char id[] = "ztx1001";
    EXPECT_EQ(ZTJRLWRAPValidateEvent(id, 3, 0x1234, 0xFEDC), 0x2C09);
    EXPECT_STREQ(id, "ZTX1001");
    char asked[16] = {};
    uint16_t value = 0;
    uintptr_t a1 = 0, a2 = 0;
    // The three numbers differ from one another, so arguments passed on in the wrong order or cut
    // short would be noticed here.
    ASSERT_EQ(ztsim_registry_last_validate(asked, sizeof asked, &value, &a1, &a2), 1);
    EXPECT_STREQ(asked, "ZTX1001");
    EXPECT_EQ(value, 3);
    EXPECT_EQ(a1, 0x1234u);
    EXPECT_EQ(a2, 0xFEDCu);
    EXPECT_TRUE(cap.has("JRLWRAP: ZTJRLWRAPValidateEvent: Entry \n", 9));

    EXPECT_EQ(ZTJRLWRAPValidateEvent(nullptr, 0, 0, 0), SM_STATUS_INVALID_PARAMETER);
    // Still one call after the null ID: it was refused without asking the registry.
    EXPECT_EQ(ztsim_registry_validate_calls(), 1u);
}

} // namespace
