// sim_registry.cpp - host message registry: test arguments and content validation.
#include "sim_internal.hpp"
#include "zt_msgreg.h"
#include "ztsim/registry.h"

#include <cstring>
#include <map>
#include <string>

namespace ztsim
{
namespace
{

// The registry's answer for an unknown message.
constexpr int32_t kKeyNotFound = 295;
// Its answer when the text does not fit the caller's buffer.
constexpr int32_t kBufferTooSmall = 16;

// A non-zero status is returned by itself; args matters only when status is 0.
struct Answer {
    int32_t status = 0;
    std::string args;
};

// Holds the prepared answers together with a record of the latest call to each of the two registry
// functions. One mutex guards all of it.
struct Registry {
    std::mutex mu;
    std::map<std::string, Answer> messages;
    unsigned long testArgsCalls = 0;
    bool queried = false;
    std::string lastMsgID;
    std::string lastLang;
    uint32_t lastBufSize = 0;

    int32_t validateResult = 0;
    unsigned long validateCalls = 0;
    bool validated = false;
    std::string lastValidateMsgID;
    uint16_t lastValue = 0;
    // Kept as plain integers for comparison in tests and not dereferenced here.
    uintptr_t lastArg1 = 0;
    uintptr_t lastArg2 = 0;
};

Registry &registry()
{
    static Registry r;
    return r;
}

// Clears field by field because the struct contains a mutex and so cannot be assigned a fresh
// value.
void reset_registry()
{
    Registry &r = registry();
    std::lock_guard<std::mutex> lock(r.mu);
    r.messages.clear();
    r.testArgsCalls = 0;
    r.queried = false;
    r.lastMsgID.clear();
    r.lastLang.clear();
    r.lastBufSize = 0;
    r.validateResult = 0;
    r.validateCalls = 0;
    r.validated = false;
    r.lastValidateMsgID.clear();
    r.lastValue = 0;
    r.lastArg1 = r.lastArg2 = 0;
}

const ResetHook kResetRegistry(&reset_registry);

} // namespace
} // namespace ztsim

extern "C" {

// Checks run in a fixed order: NULL or unknown message, then prepared status, then buffer. A
// prepared status is therefore returned even when pBuf is NULL. On a non-zero result pBuf is left
// unwritten.
int32_t MsgRegGetTestArgsByMsgID(const char *pMsgID, const char *pLang, char *pBuf,
                                 uint32_t bufSize)
{
    ztsim::Registry &r = ztsim::registry();
    std::lock_guard<std::mutex> lock(r.mu);
    // Recorded before the checks, so tests also see calls that fail. NULL strings are recorded as
    // empty ones.
    ++r.testArgsCalls;
    r.queried = true;
    r.lastMsgID = pMsgID ? pMsgID : "";
    r.lastLang = pLang ? pLang : "";
    r.lastBufSize = bufSize;
    if (!pMsgID)
        return ztsim::kKeyNotFound;
    auto it = r.messages.find(pMsgID);
    if (it == r.messages.end())
        return ztsim::kKeyNotFound;
    if (it->second.status != 0)
        return it->second.status;
    const std::string &args = it->second.args;
    // The terminator needs room too: "ab" takes 3 bytes, so bufSize 3 succeeds and 2 is refused.
    // Nothing is truncated.
    if (!pBuf || args.size() + 1 > bufSize)
        return ztsim::kBufferTooSmall;
    std::memcpy(pBuf, args.c_str(), args.size() + 1);
    return 0;
}

// Only records its arguments. The answer is whatever ztsim_registry_set_validate_result last set,
// for every message alike, and 0 after a reset.
int32_t MsgRegValidateContentByMsgID(const char *pMsgID, uint16_t value, uintptr_t arg1,
                                     uintptr_t arg2)
{
    ztsim::Registry &r = ztsim::registry();
    std::lock_guard<std::mutex> lock(r.mu);
    ++r.validateCalls;
    r.validated = true;
    r.lastValidateMsgID = pMsgID ? pMsgID : "";
    r.lastValue = value;
    r.lastArg1 = arg1;
    r.lastArg2 = arg2;
    return r.validateResult;
}

// NULL args makes the message unknown again, while an empty string keeps it known with empty
// arguments.
void ztsim_registry_set_test_args(const char *msgID, const char *args)
{
    if (!msgID)
        return;
    ztsim::Registry &r = ztsim::registry();
    std::lock_guard<std::mutex> lock(r.mu);
    if (!args) {
        r.messages.erase(msgID);
        return;
    }
    // Replaces the whole answer, so a status prepared earlier for this message is dropped.
    r.messages[msgID] = ztsim::Answer{0, args};
}

// Status 0 forgets the message, including any arguments set for it, so the next query gets
// kKeyNotFound and not success. To make a query succeed, use ztsim_registry_set_test_args.
void ztsim_registry_set_status(const char *msgID, int32_t status)
{
    if (!msgID)
        return;
    ztsim::Registry &r = ztsim::registry();
    std::lock_guard<std::mutex> lock(r.mu);
    if (status == 0) {
        r.messages.erase(msgID);
        return;
    }
    // The arguments are discarded with the old answer, so whichever of the two setters ran last
    // decides the result.
    r.messages[msgID] = ztsim::Answer{status, {}};
}

unsigned long ztsim_registry_test_args_calls(void)
{
    ztsim::Registry &r = ztsim::registry();
    std::lock_guard<std::mutex> lock(r.mu);
    return r.testArgsCalls;
}

// Returns 0 and writes nothing when no query was made since the last reset. The lock is held
// across all copies so that the values belong to the same call.
int ztsim_registry_last_test_args_query(char *msgID, size_t msgIDCap, char *lang, size_t langCap,
                                        uint32_t *bufSize)
{
    ztsim::Registry &r = ztsim::registry();
    std::lock_guard<std::mutex> lock(r.mu);
    if (!r.queried)
        return 0;
    ztsim::copy_out(r.lastMsgID, msgID, msgIDCap);
    ztsim::copy_out(r.lastLang, lang, langCap);
    if (bufSize)
        *bufSize = r.lastBufSize;
    return 1;
}

// Stays in force for later validations until it is changed or the registry is reset.
void ztsim_registry_set_validate_result(int32_t result)
{
    ztsim::Registry &r = ztsim::registry();
    std::lock_guard<std::mutex> lock(r.mu);
    r.validateResult = result;
}

unsigned long ztsim_registry_validate_calls(void)
{
    ztsim::Registry &r = ztsim::registry();
    std::lock_guard<std::mutex> lock(r.mu);
    return r.validateCalls;
}

// Reports the latest validation, or returns 0 with the outputs untouched when there was none. A
// NULL message identifier reads back as an empty string.
int ztsim_registry_last_validate(char *msgID, size_t msgIDCap, uint16_t *value, uintptr_t *arg1,
                                 uintptr_t *arg2)
{
    ztsim::Registry &r = ztsim::registry();
    std::lock_guard<std::mutex> lock(r.mu);
    if (!r.validated)
        return 0;
    ztsim::copy_out(r.lastValidateMsgID, msgID, msgIDCap);
    if (value)
        *value = r.lastValue;
    if (arg1)
        *arg1 = r.lastArg1;
    if (arg2)
        *arg2 = r.lastArg2;
    return 1;
}

} // extern "C"
