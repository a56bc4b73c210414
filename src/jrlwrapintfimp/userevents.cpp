// userevents.cpp - ready-made events: the enhanced user event, SEL clearing with a
// log entry, test events filled from the message registry, and message validation.
#include "common/dlog.hpp"
#include "common/guard.hpp"
#include "ztjrlwrap.h"
#include "record/toolkit_internal.hpp"

#include "zt_msgreg.h"
#include "zt_support.h"
#include "ztjrlwrap/mgmt.h"
#include "ztjrlwrap/submit.h"
#include "ztjrlwrap/toolkit.h"
#include "ztjrlwrap/userevents.h"

#include <cstring>
#include <memory>
#include <string>

namespace
{

// ---- Fixed values of the events ------------------------------------------------------------

constexpr uint16_t kUserEventCategory = 4;
constexpr uint16_t kUserEventSeverity = 3;
// Doubles as the size handed to the argument builder. The size that comes back is cast to uint16_t
// for the attribute length, so this and the other buffer sizes below must stay under 65536.
constexpr uint32_t kUserArgsBufSize = 512;

constexpr const char kSelClearedMsgID[] = "SEL0014";

constexpr uint16_t kTestAgentWithArgs = 60;
constexpr uint16_t kTestAgentWithoutArgs = 66;
constexpr uint16_t kTestCategory = 0;
constexpr uint16_t kTestSeverity = 0;
constexpr const char kFollowUpMsgID[] = "LOG006";
constexpr uint16_t kFollowUpAgent = 66;
constexpr uint16_t kFollowUpCategory = 4;
constexpr uint16_t kFollowUpSeverity = 3;
constexpr uint32_t kTestArgsBufSize = 1024;
constexpr uint32_t kTestMsgArgsBufSize = 1024;
// Limit given to the builder for the follow-up event. That event writes into the 1024-byte buffer
// of the test instance, so this value must not grow past kTestMsgArgsBufSize.
constexpr uint32_t kFollowUpArgsCapacity = 255;
constexpr const char kRegistryLanguage[] = "en";
constexpr char kTestArgsSeparator = ';';

// The extra attributes of the enhanced test instance, stored with their NULs.
constexpr const char kTestUser[] = "Test-User";
constexpr const char kTestAddress[] = "192.168.0.123";
constexpr const char kTestComponent[] = "TEST-TOOL";

constexpr const char kQorMsgPrefix[] = "QOR1195";
constexpr const char kJcpMsgPrefix[] = "JCP040";

// One row per calling interface. The code is the lookup key; the other columns supply what the
// submitted event and its progress line say about that caller.
struct InterfaceInfo {
    int32_t code;
    const char *component; // the last message argument
    uint16_t agentID;
    const char *logName; // as the progress line names it
};

// Three rows share agent 65 and differ only in their component text, so the agent ID alone does
// not tell these callers apart. The codes must be unique, because the search stops at the first
// match.
constexpr InterfaceInfo kInterfaces[] = {
    {QORADM_INTERFACE, "QORADM", 65, "QORADM_INTERFACE"},
    {GUI_INTERFACE, "GUI", 69, "GUI_INTERFACE"},
    {REDFISH_INTERFACE, "Redfish", 75, "REDFISH_INTERFACE"},
    {FIRMWARE_QORADM_INTERFACE, "Firmware QORADM", 65, "Firmware QORADM_INTERFACE"},
    {VCONSOLE_INTERFACE, "VConsole", 76, "VCONSOLE_INTERFACE"},
    {LOCAL_QORADM_INTERFACE, "Local QORADM", 65, "LOCAL_QORADM_INTERFACE"},
};

// The result points into the static table, so it stays valid and must not be freed. An unknown
// code gives nullptr, which the caller has to test.
const InterfaceInfo *findInterface(int32_t code) noexcept
{
    for (const InterfaceInfo &i : kInterfaces)
        if (i.code == code)
            return &i;
    return nullptr;
}

// ---- Helpers ------------------------------------------------------------------------------

// A text field of a request, up to its NUL and never past the field.
std::string fieldText(const char *field, size_t width)
{
    // A field filled to its last byte has no NUL; strnlen then returns width and the whole field
    // is taken. The copy is always terminated, so its c_str() can go to the C-style calls below.
    return std::string(field, strnlen(field, width));
}

// Lets every early return below release the list without a cleanup path of its own. unique_ptr
// does not call the deleter for a null pointer.
struct TLVListDeleter {
    void operator()(TLVList *p) const noexcept { ZTJRLWRAPIntfFreeTLVList(p); }
};
using ListHolder = std::unique_ptr<TLVList, TLVListDeleter>;

// ---- Enhanced user event ------------------------------------------------------------------

#define USER_LOG(level, fmt, ...)                                                                  \
    ZT_LOG1(level, "EnhancedLOGSubmitEvent", fmt __VA_OPT__(, ) __VA_ARGS__)

// Owned copies of the request fields. The argument array in submitUserEvent holds pointers into
// these strings, so this object must outlive the building of the argument buffer.
struct UserEventRequest {
    int32_t interfaceCode;
    std::string userName;
    std::string ipAddress;
    std::string msgID;
    std::string jcpArg;
    std::string jobName;
};

UserEventRequest readUserEventRequest(const JRLogEnhancedLOG &r)
{
    // The values are positional and must follow the member order of UserEventRequest; five of them
    // are strings, so a swap would still compile. Each sizeof gives the field width, which works
    // only while the request fields are arrays.
    return UserEventRequest{r.Interface,
                            fieldText(r.UserName, sizeof r.UserName),
                            fieldText(r.IPAddress, sizeof r.IPAddress),
                            fieldText(r.MesgID, sizeof r.MesgID),
                            fieldText(r.JCP040Arg, sizeof r.JCP040Arg),
                            fieldText(r.Config_JobName, sizeof r.Config_JobName)};
}

// compare() clips the range to the string's length, so a text shorter than the prefix is simply
// unequal: "QOR11" fails against "QOR1195", while "QOR1195A" passes. Case matters here, and the ID
// is not upper-cased first.
bool hasPrefix(const std::string &s, const char *prefix)
{
    return s.compare(0, std::strlen(prefix), prefix) == 0;
}

// The attribute list of the enhanced user event: the message arguments as tag 6, or no list when
// they cannot be built or attached (the event then goes without them).
ListHolder buildUserEventList(const char *const *args, int32_t count)
{
    char buf[kUserArgsBufSize] = {};
    uint32_t size = kUserArgsBufSize;
    if (ZTJRLWRAPBuildMsgArgsBuffer(args, count, buf, &size) != 0) {
        USER_LOG(9, "ZTJRLWRAPBuildMsgArgsBuffer Failed!!\n");
        return nullptr;
    }
    TLVList *raw = nullptr;
    int32_t rc = ZTJRLWRAPCreateTLVList(&raw);
    // The holder takes the pointer before rc is looked at, so anything the call stored is released
    // on the failure path as well.
    ListHolder list(raw);
    if (rc != 0) {
        USER_LOG(9, "ZTJRLWRAPCreateTLVList() returned %d\n", rc);
        return nullptr;
    }
    if (ZTJRLWRAPAddTLVToList(TLV_TAG_JRL_MessageArguments, static_cast<uint16_t>(size), buf,
                              list.get()) != 0)
        return nullptr;
    return list;
}

// Chooses the argument layout from the message ID prefix, completes it from the interface table
// and submits the event. Failing to build the argument list does not stop the submission; an ID
// with neither prefix does, with SM_STATUS_FAILURE and no event.
int32_t submitUserEvent(const JRLogEnhancedLOG &request)
{
    const UserEventRequest r = readUserEventRequest(request);
    USER_LOG(9,
             "pEnhancedLOG details Interface =%d MesgID = %s UserName = %s "
             "IPAddress = %s  "
             "Config_JobName = %s  \n",
             r.interfaceCode, r.msgID.c_str(), r.userName.c_str(), r.ipAddress.c_str(),
             r.jobName.c_str());

    // Five slots are exactly what the longer layout needs: user, address, JCP argument, job name
    // and component. A further argument in that branch needs a larger array.
    const char *args[5];
    int32_t count = 0;
    const char *which;
    // The position of each argument is part of the message, so the order of these assignments
    // matters. This layout has three entries before the component, the JCP040 one has four because
    // jcpArg sits ahead of the job name.
    if (hasPrefix(r.msgID, kQorMsgPrefix)) {
        which = kQorMsgPrefix;
        args[count++] = r.userName.c_str();
        args[count++] = r.ipAddress.c_str();
        args[count++] = r.jobName.c_str();
    } else if (hasPrefix(r.msgID, kJcpMsgPrefix)) {
        which = kJcpMsgPrefix;
        args[count++] = r.userName.c_str();
        args[count++] = r.ipAddress.c_str();
        args[count++] = r.jcpArg.c_str();
        args[count++] = r.jobName.c_str();
    } else {
        // This line has no space after the function name.
        dlog_printf(9, ztjrl::kDlogModule,
                    "JRLWRAP: EnhancedLOGSubmitEvent:not from any interface \n");
        USER_LOG(9, "Exit \n");
        return SM_STATUS_FAILURE;
    }
    // With an interface code that is not in the table the event is still submitted, under agent 0
    // and without the component argument: a QOR1195 event then carries three arguments instead of
    // four.
    uint16_t agentID = 0;
    if (const InterfaceInfo *itf = findInterface(r.interfaceCode)) {
        USER_LOG(9, "%s from %s \n", which, itf->logName);
        args[count++] = itf->component;
        agentID = itf->agentID;
    }

    ListHolder list = buildUserEventList(args, count);
    int32_t status = ZTJRLWRAPSubmitEvent(agentID, kUserEventCategory, kUserEventSeverity,
                                          r.msgID.c_str(), nullptr, nullptr, list.get());
    USER_LOG(9, "ZTJRLWRAPSubmitEvent status %d\n", status);
    list.reset();
    USER_LOG(9, "Exit \n");
    return status;
}

// ---- SEL clear with a log entry -----------------------------------------------------------

#define SEL_LOG(level, fmt, ...)                                                                   \
    ZT_LOG1(level, "ZTJRLWRAPClearSEL_WithJRL", fmt __VA_OPT__(, ) __VA_ARGS__)

// Submits SEL0014 for the user and address of the request; the status of the first failing step or
// of the submission.
int32_t submitSelCleared(const JRLogClearSELRequest &request)
{
    const std::string user = fieldText(request.UserName, sizeof request.UserName);
    const std::string address = fieldText(request.IPAddress, sizeof request.IPAddress);
    // The agent comes from the request itself here, not from the interface table as it does for
    // the enhanced user event.
    const uint16_t agentID = request.AgentID;
    SEL_LOG(9, "pClearSelRequest details UserName =%s IPAddress = %s\n", user.c_str(),
            address.c_str());

    char buf[kUserArgsBufSize] = {};
    uint32_t size = kUserArgsBufSize;
    const char *args[] = {user.c_str(), address.c_str()};
    int32_t rc = ZTJRLWRAPBuildMsgArgsBuffer(args, 2, buf, &size);
    // Unlike the enhanced user event, this one is not sent without its arguments: a failure in any
    // of the three preparing steps ends the function with that step's status.
    if (rc != 0) {
        SEL_LOG(9, "ZTJRLWRAPBuildMsgArgsBuffer Failed!!\n");
        return rc;
    }
    TLVList *raw = nullptr;
    rc = ZTJRLWRAPCreateTLVList(&raw);
    ListHolder list(raw);
    if (rc != 0) {
        SEL_LOG(9, "ZTJRLWRAPCreateTLVList() returned %d\n", rc);
        return rc;
    }
    rc = ZTJRLWRAPAddTLVToList(TLV_TAG_JRL_MessageArguments, static_cast<uint16_t>(size), buf,
                               list.get());
    if (rc != 0) {
        SEL_LOG(9, "ZTJRLWRAPAddTLVToList() returned %d\n", rc);
        return rc;
    }
    int32_t status = ZTJRLWRAPSubmitEvent(agentID, kUserEventCategory, kUserEventSeverity,
                                          kSelClearedMsgID, nullptr, nullptr, list.get());
    SEL_LOG(9, "ZTJRLWRAPSubmitEvent status %d\n", status);
    return status;
}

// ---- Test events ------------------------------------------------------------------------------

// The plain and the enhanced test event share one procedure; they differ in their name in the log
// lines and in the extra attributes of the test instance.
struct TestEventKind {
    const char *name;
    bool enhanced;
};

constexpr TestEventKind kPlainTest{"ZTJRLWRAPIntfGenerateTestEvent", false};
constexpr TestEventKind kEnhancedTest{"ZTJRLWRAPIntfGenerateEnhancedEvent", true};

// The function name is only known at run time, so it is passed as the first argument for the %s.
// The fmt parameter is joined to the prefix by literal concatenation and therefore has to be a
// string literal.
#define TEST_LOG(level, kind, fmt, ...)                                                            \
    dlog_printf((level), ::ztjrl::kDlogModule, "JRLWRAP: %s: " fmt,                                \
                (kind).name __VA_OPT__(, ) __VA_ARGS__)

// Splits the registry's test-argument text in place at every ';' and returns the number of
// arguments: one more than the separators, so an empty text is one empty argument.
int32_t splitTestArgs(char *text, size_t capacity) noexcept
{
    int32_t count = 1;
    // The character is tested before it is overwritten, so the NULs written here do not end the
    // loop; only one already in the text does. "a;b;;c" becomes "a", "b", "" and "c" with a count
    // of 4, and "a;" gives 2, the second one empty.
    for (size_t i = 0; i < capacity && text[i] != '\0'; ++i)
        if (text[i] == kTestArgsSeparator) {
            text[i] = '\0';
            ++count;
        }
    return count;
}

// The message-argument list of packed argument strings, as tag 6; NULL with *status set and the
// line logged when a step fails.
ListHolder buildArgsList(const TestEventKind &kind, const char *packedArgs, int32_t count,
                         char *msgArgs, uint32_t capacity, int32_t *status)
{
    // Goes in as the capacity of msgArgs and is used afterwards as the length of the attribute, so
    // it must not be replaced by the capacity constant in the call below.
    uint32_t size = capacity;
    *status = ::BuildMsgArgsBuffer(packedArgs, count, msgArgs, &size);
    if (*status != 0) {
        TEST_LOG(8, kind, "ZTJRLWRAPBuildMsgArgsBuffer returned %d\n", *status);
        return nullptr;
    }
    TLVList *raw = nullptr;
    *status = ZTJRLWRAPIntfCreateTLVList(&raw);
    ListHolder list(raw);
    if (*status != 0) {
        TEST_LOG(8, kind, "ZTJRLWRAPIntfCreateTLVList returned %d\n", *status);
        return nullptr;
    }
    *status = ZTJRLWRAPIntfAddTLVToList(TLV_TAG_JRL_MessageArguments, static_cast<uint16_t>(size),
                                        msgArgs, list.get());
    if (*status != 0) {
        TEST_LOG(8, kind, "ZTJRLWRAPIntfAddTLVToList returned %d\n", *status);
        return nullptr;
    }
    return list;
}

// Adds the fixed user, address and component of the enhanced test instance.
int32_t addEnhancedAttributes(TLVList *list)
{
    struct Extra {
        _tlv_tag_jrl_e tag;
        const char *tagName; // as the failure line names it
        const char *value;
        uint16_t length;
    };
    // The lengths come from sizeof on the character arrays and include the NUL: "Test-User" is 9
    // characters and gives 10. Turning those constants into pointers would silently yield the size
    // of a pointer.
    const Extra kExtras[] = {
        {TLV_TAG_JRL_UserName, "TLV_TAG_JRL_UserName", kTestUser, sizeof kTestUser},
        {TLV_TAG_JRL_Ipaddress, "TLV_TAG_JRL_Ipaddress", kTestAddress, sizeof kTestAddress},
        {TLV_TAG_JRL_Component, "TLV_TAG_JRL_Component", kTestComponent, sizeof kTestComponent},
    };
    // Stops at the first failure. Attributes added before it stay in the list, which the caller
    // then drops without submitting it.
    for (const Extra &e : kExtras) {
        int32_t rc =
            ZTJRLWRAPIntfAddTLVToList(static_cast<uint16_t>(e.tag), e.length, e.value, list);
        if (rc != 0) {
            TEST_LOG(8, kEnhancedTest, "ZTJRLWRAPIntfAddTLVToList-%s returned %d\n", e.tagName, rc);
            return rc;
        }
    }
    return SM_STATUS_SUCCESS;
}

// What became of the test instance: whether it reached the submission, and the status.
struct InstanceOutcome {
    bool submitted;
    int32_t status;
};

// Turns the registry text into an argument list and submits the instance under agent 60. The
// outcome separates a failure while preparing the list, where nothing was sent, from the status of
// the submission itself. testArgs is modified in place.
InstanceOutcome submitInstanceWithArgs(const TestEventKind &kind, const char *msgID, char *testArgs,
                                       char *msgArgs)
{
    // The registry's text is NUL-terminated; the last byte makes sure of it.
    testArgs[kTestArgsBufSize - 1] = '\0';
    // Has to be logged before the split, since afterwards the text ends at its first separator.
    TEST_LOG(9, kind, "testArgs = %s\n", testArgs);
    int32_t count = splitTestArgs(testArgs, kTestArgsBufSize);
    TEST_LOG(9, kind, "count = %d\n", count);

    std::memset(msgArgs, 0, kTestMsgArgsBufSize);
    int32_t status = 0;
    ListHolder list = buildArgsList(kind, testArgs, count, msgArgs, kTestMsgArgsBufSize, &status);
    if (!list)
        return {false, status};
    if (kind.enhanced) {
        status = addEnhancedAttributes(list.get());
        if (status != 0)
            return {false, status};
    }
    status = ZTJRLWRAPIntfSubmitDBus(kTestAgentWithArgs, kTestCategory, kTestSeverity, msgID,
                                     nullptr, nullptr, list.get());
    return {true, status};
}

// No list is passed at all, so an enhanced test taking this path carries none of the extra
// attributes either. The different agent ID, 66, distinguishes it from an instance with arguments.
InstanceOutcome submitInstanceWithoutArgs(const char *msgID)
{
    return {true, ZTJRLWRAPIntfSubmitDBus(kTestAgentWithoutArgs, kTestCategory, kTestSeverity,
                                          msgID, nullptr, nullptr, nullptr)};
}

// The "LOG006" event naming the tested message. It reuses the message-argument buffer.
int32_t submitFollowUp(const TestEventKind &kind, const char *msgID, char *msgArgs)
{
    TEST_LOG(9, kind, "Sending Test Event\n");
    int32_t status = 0;
    // The message ID is already a single packed string, so the count is 1 and nothing is split.
    // Reusing msgArgs is possible because the list of the first instance was released when
    // submitInstanceWithArgs returned.
    ListHolder list = buildArgsList(kind, msgID, 1, msgArgs, kFollowUpArgsCapacity, &status);
    if (!list)
        return status;
    return ZTJRLWRAPIntfSubmitDBus(kFollowUpAgent, kFollowUpCategory, kFollowUpSeverity,
                                   kFollowUpMsgID, nullptr, nullptr, list.get());
}

// Sends up to two events: the tested message and then, only if that submission returned 0, the
// LOG006 follow-up, whose status becomes the result. A failure of the follow-up therefore does not
// mean that the test instance was not sent.
int32_t generateTestEvent(const TestEventKind &kind, char *pMsgID)
{
    TEST_LOG(9, kind, "Entry\n");
    if (!pMsgID) {
        TEST_LOG(8, kind, "pMsgID is NULL\n");
        TEST_LOG(9, kind, "exit, returning %d\n", SM_STATUS_INVALID_PARAMETER);
        return SM_STATUS_INVALID_PARAMETER;
    }
    TEST_LOG(9, kind, "pMsgID %s\n", pMsgID);
    char testArgs[kTestArgsBufSize] = {};
    char msgArgs[kTestMsgArgsBufSize] = {};

    // Converts the caller's own buffer, so pMsgID must be writable and the caller sees the
    // upper-case form afterwards. It comes before the lookup so that lookup and both events use
    // the same spelling.
    SMUTF8StrUpperCase(pMsgID);
    int32_t r = MsgRegGetTestArgsByMsgID(pMsgID, kRegistryLanguage, testArgs, kTestArgsBufSize);
    TEST_LOG(9, kind, "MsgRegGetTestArgsByMsgID return status = %d\n", r);

    int32_t result;
    if (r == SM_STATUS_KEY_NOT_FOUND) {
        TEST_LOG(8, kind,
                 "MsgRegGetTestArgsByMsgID returned SM_STATUS_KEY_NOT_FOUND, no "
                 "test event sent\n");
        result = r;
    } else {
        // Only the key-not-found status suppresses the event. Any other non-zero status sends the
        // message without arguments, and 0 sends it with the registry's test arguments.
        InstanceOutcome o = r != 0 ? submitInstanceWithoutArgs(pMsgID)
                                   : submitInstanceWithArgs(kind, pMsgID, testArgs, msgArgs);
        // Not submitted means that a preparing step failed and has logged its own line, so the
        // submission line is skipped and no follow-up is sent.
        if (!o.submitted) {
            result = o.status;
        } else {
            TEST_LOG(8, kind, "ZTJRLWRAPIntfSubmitDBus returned %d\n", o.status);
            result = o.status != 0 ? o.status : submitFollowUp(kind, pMsgID, msgArgs);
        }
    }
    TEST_LOG(9, kind, "exit, returning %d\n", result);
    return result;
}

} // namespace

extern "C" {

int32_t EnhancedUserLOGSubmitEvent(const JRLogEnhancedLOG *pEnhancedLOG)
{
    return ZT_GUARD(SM_STATUS_FAILURE, {
        USER_LOG(9, "Entry \n");
        if (!pEnhancedLOG) {
            USER_LOG(9, "pEnhancedLOG =NULL \n");
            return SM_STATUS_FAILURE;
        }
        return submitUserEvent(*pEnhancedLOG);
    });
}

// Clears the SEL first and submits the log entry only when that returned 0, so no entry reports a
// clear that failed. A non-zero result can also come from the entry, with the SEL already cleared
// by then.
int32_t ZTJRLWRAPIntfClearSEL_WithJRL(const JRLogClearSELRequest *pClearSelRequest)
{
    return ZT_GUARD(SM_STATUS_FAILURE, {
        SEL_LOG(9, "Entry \n");
        if (!pClearSelRequest) {
            SEL_LOG(9, "pClearSelRequest is NULL \n");
            return SM_STATUS_FAILURE;
        }
        int32_t status = ZTJRLWRAPIntfClearSEL();
        if (status != 0)
            SEL_LOG(9, "ZTJRLWRAPIntfClearSEL Failed!!\n");
        else
            status = submitSelCleared(*pClearSelRequest);
        SEL_LOG(9, "Exit status=%d \n", status);
        return status;
    });
}

int32_t ZTJRLWRAPClearSEL_WithJRL(const JRLogClearSELRequest *pClearSelRequest)
{
    return ZTJRLWRAPIntfClearSEL_WithJRL(pClearSelRequest);
}

int32_t ZTJRLWRAPIntfGenerateTestEvent(char *pMsgID)
{
    return ZT_GUARD(SM_STATUS_FAILURE, { return generateTestEvent(kPlainTest, pMsgID); });
}

int32_t ZTJRLWRAPGenerateTestEvent(char *pMsgID)
{
    return ZTJRLWRAPIntfGenerateTestEvent(pMsgID);
}

int32_t ZTJRLWRAPIntfGenerateEnhancedEvent(char *pMsgID)
{
    return ZT_GUARD(SM_STATUS_FAILURE, { return generateTestEvent(kEnhancedTest, pMsgID); });
}

int32_t ZTJRLWRAPGenerateEnhancedEvent(char *pMsgID)
{
    return ZTJRLWRAPIntfGenerateEnhancedEvent(pMsgID);
}

// Upper-cases the caller's buffer in place like the test events do, so the ID must be writable.
// The NULL check has to precede that call; the remaining arguments go to the registry unchanged.
int32_t ZTJRLWRAPValidateEvent(char *pMsgID, uint16_t value, uintptr_t arg1, uintptr_t arg2)
{
    ZT_LOG1(9, "ZTJRLWRAPValidateEvent", "Entry \n");
    if (!pMsgID)
        return SM_STATUS_INVALID_PARAMETER;
    SMUTF8StrUpperCase(pMsgID);
    return MsgRegValidateContentByMsgID(pMsgID, value, arg1, arg2);
}

} // extern "C"
