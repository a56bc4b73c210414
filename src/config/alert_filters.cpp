// alert_filters.cpp - the alert-filter wrappers: validate what can be validated, check that
// the configuration store holds the controller's objects, resolve the configuration-access
// function once and call it.
#include "config/config_internal.hpp"
#include "config/resolved_function.hpp"

#include "common/bytes.hpp"
#include "common/dlog.hpp"
#include "common/guard.hpp"
#include "common/heap.hpp"

#include "ztjrlwrap/alert.h"
#include "ztjrlwrap/toolkit.h"

#include <cstring>

namespace ztjrl::config
{
namespace
{

// copyOfRecord fills the store's record type with a memcpy of sizeof copy bytes from the caller's
// record, so unequal sizes would read past the caller's record or drop its tail. The assertion
// compares the two types with each other, not with the number in its message.
static_assert(sizeof(CfgDAEvtFltrObjs) == sizeof(EVTFltrCfgObjs),
              "the configuration-access record is the caller's 44 bytes");

// Shared by all calls into these wrappers. Each is fetched with get() only after the base key has
// been checked, and a null result ends the call with SM_STATUS_FAILURE.
ResolvedFunction<CfgDAGetEventFilterByMsgID_fn> gGetByMsgID{"CfgDAGetEventFilterByMsgID"};
ResolvedFunction<CfgDAGetEventFilterByCatSev_fn> gGetByCatSev{"CfgDAGetEventFilterByCatSev"};
ResolvedFunction<CfgDASetEventFilterByMsgID_fn> gSetByMsgID{"CfgDASetEventFilterByMsgID"};
ResolvedFunction<CfgDASetEventFilterByArray_fn> gSetByArray{"CfgDASetEventFilterByArray"};

// The configuration store's answer for the base key. The key list comes from the C heap and
// is released with free when the answer goes out of scope.
struct BaseKeyAnswer {
    // The holder makes the answer move-only, so the list has one owner and is freed once; the
    // query and update helpers borrow it by const reference.
    CHolder<void> list;
    int32_t result = 0;

    // The count is the first four bytes of the list, little-endian: 03 00 00 00 reads as 3. A
    // missing list counts as 0, so callers that must tell it from an empty list test the list
    // itself.
    uint32_t objectCount() const noexcept { return list ? load<uint32_t>(list.get(), 0) : 0; }
    // The queries and the single update need a list, objects in it and a non-zero answer.
    bool holdsObjects() const noexcept { return list && objectCount() != 0 && result != 0; }
};

// raw starts as null so that the holder stays empty if the call stores no list. Ownership is taken
// right after the call, before any other step can return.
BaseKeyAnswer askBaseKey() noexcept
{
    void *raw = nullptr;
    int32_t result = get_keys_by_partial_key_inC(kVaronBaseKey, &raw);
    return BaseKeyAnswer{CHolder<void>(raw), result};
}

bool isAny(uint16_t v) noexcept
{
    return v == EVTFLTR_ANY_VALUE;
}

// The copy of the caller's record that the query functions take by value.
// How one wrapper words the lines of the shared field checks: its name, the prefix of its
// severity trace and the start of its exit line.
struct FieldCheckLog {
    // Passed as a %s argument, because ZT_LOG1 pastes the function name into the format and so
    // accepts only a literal.
    const char *func;
    // With "evtFilterPassThruOpts." the trace reads "evtFilterPassThruOpts.severity = 3"; with an
    // empty prefix it reads "severity = 3".
    const char *severityTracePrefix;
    const char *exitLead;
};

// Severity, category and message ID in that order, each skipped when it asks for "any": 0, or
// the first failing validator's code after its level-8 line and the wrapper's exit line.
int32_t checkAlertFields(const FieldCheckLog &log, uint16_t category, uint16_t severity,
                         const char *pMsgID) noexcept
{
    // Logs the exit line as well, because the wrappers return a refused code at once and never
    // reach their own exit line.
    auto refuse = [&](const char *validator, int32_t rc) {
        dlog_printf(8, kDlogModule, "JRLWRAP: %s: %s validation returned: %d\n", log.func,
                    validator, rc);
        dlog_printf(9, kDlogModule, "JRLWRAP: %s: %s%d\n", log.func, log.exitLead, rc);
        return rc;
    };
    if (!isAny(severity))
        if (int32_t rc = JRLOGSUPTValidateSeverity(severity); rc != 0)
            return refuse("JRLOGSUPTValidateSeverity", rc);
    // Reached for "any" as well as for a valid severity, so the trace is absent only when the
    // severity was refused.
    dlog_printf(9, kDlogModule, "JRLWRAP: %s: %sseverity = %d\n", log.func, log.severityTracePrefix,
                severity);
    if (!isAny(category))
        if (int32_t rc = JRLOGSUPTValidateCategory(category); rc != 0)
            return refuse("JRLOGSUPTValidateCategory", rc);
    dlog_printf(9, kDlogModule, "JRLWRAP: %s: category = %d\n", log.func, category);
    // For the message ID "any" is a null pointer, not a reserved value; every non-null string goes
    // to the validator.
    if (pMsgID)
        if (int32_t rc = JRLOGSUPTValidateMessageID(pMsgID); rc != 0)
            return refuse("JRLOGSUPTValidateMessageID", rc);
    return 0;
}

// pObjs must not be null; the queries call hasRecord first. The callee receives this copy, so
// changes it makes to the argument do not reach the caller's record.
CfgDAEvtFltrObjs copyOfRecord(const EVTFltrCfgObjs *pObjs) noexcept
{
    CfgDAEvtFltrObjs copy;
    std::memcpy(&copy, pObjs, sizeof copy);
    return copy;
}

bool hasRecord(EVTFltrCfgObjs **ppCfgObjs) noexcept
{
    return ppCfgObjs && *ppCfgObjs;
}

// The order of the checks decides the status: with no objects in the store and no record from the
// caller, the result is SM_STATUS_FAILURE, not SM_STATUS_NO_MEMORY.
int32_t queryByMsgID(const BaseKeyAnswer &keys, evtFilterPassThruOpts opts, const char *pMsgID,
                     EVTFltrCfgObjs **ppCfgObjs) noexcept
{
    if (!keys.holdsObjects()) {
        ZT_LOG1(8, "EVTFltrGetCfgObjs", "cannot get QORCFG_VARON_BASE_KEY\n");
        return SM_STATUS_FAILURE;
    }
    CfgDAGetEventFilterByMsgID_fn fn = gGetByMsgID.get();
    if (!fn) {
        ZT_LOG1(8, "EVTFltrGetCfgObjs", "call to CfgDAGetEventFilterByMsgID() failed with %d\n",
                SM_STATUS_FAILURE);
        return SM_STATUS_FAILURE;
    }
    // SM_STATUS_NO_MEMORY here reports a missing record from the caller; nothing is allocated on
    // this path.
    if (!hasRecord(ppCfgObjs)) {
        ZT_LOG1(8, "EVTFltrGetCfgObjs", "no configuration-object record\n");
        return SM_STATUS_NO_MEMORY;
    }
    int32_t result = fn(pMsgID, opts.category, opts.severity, copyOfRecord(*ppCfgObjs));
    if (result != 0)
        ZT_LOG1(8, "EVTFltrGetCfgObjs", "call to CfgDAGetEventFilterByMsgID() failed with %d\n",
                result);
    return result;
}

int32_t queryByCatSev(const BaseKeyAnswer &keys, const EvtFilterCatSevRequest &request,
                      EVTFltrCfgObjs **ppCfgObjs) noexcept
{
    if (!keys.holdsObjects()) {
        ZT_LOG1(8, "EVTFltrMulitpleFilterGetCfgObjs", "cannot get QORCFG_VARON_BASE_KEY\n");
        return SM_STATUS_FAILURE;
    }
    CfgDAGetEventFilterByCatSev_fn fn = gGetByCatSev.get();
    if (!fn) {
        ZT_LOG1(8, "EVTFltrMulitpleFilterGetCfgObjs",
                "cannot resolve CfgDAGetEventFilterByCatSev()\n");
        return SM_STATUS_FAILURE;
    }
    if (!hasRecord(ppCfgObjs)) {
        ZT_LOG1(8, "EVTFltrMulitpleFilterGetCfgObjs", "no configuration-object record\n");
        return SM_STATUS_NO_MEMORY;
    }
    // The request is packed; its lists are copied into aligned arrays before their addresses
    // are handed on.
    uint16_t categories[6];
    // Both arrays are locals of this call, so the pointers passed to fn are good only until it
    // returns.
    uint16_t severities[3];
    const auto *raw = reinterpret_cast<const unsigned char *>(&request);
    std::memcpy(categories, raw + offsetof(EvtFilterCatSevRequest, categories), sizeof categories);
    std::memcpy(severities, raw + offsetof(EvtFilterCatSevRequest, severities), sizeof severities);
    // All six category and three severity slots are copied whatever the counts say; the counts
    // travel unchanged beside the arrays. A failure code gets no line of its own here and shows
    // only in the wrapper's exit line.
    return fn(categories, request.numCategories, severities, request.numSeverities,
              copyOfRecord(*ppCfgObjs));
}

int32_t updateByMsgID(const BaseKeyAnswer &keys, uint16_t category, uint16_t severity,
                      uint32_t actions) noexcept
{
    if (!keys.holdsObjects()) {
        ZT_LOG1(8, "EVTFltrSetAlertActions", "cannot get QORCFG_VARON_BASE_KEY\n");
        return SM_STATUS_FAILURE;
    }
    CfgDASetEventFilterByMsgID_fn fn = gSetByMsgID.get();
    if (!fn) {
        ZT_LOG1(8, "EVTFltrSetAlertActions", "cannot resolve CfgDASetEventFilterByMsgID()\n");
        return SM_STATUS_FAILURE;
    }
    return fn(category, severity, actions);
}

// Separates two cases that holdsObjects merges: no list gives SM_STATUS_FAILURE, an empty list
// SM_STATUS_NOT_AVAILABLE. A list of 2 objects with a returned number of 0 goes ahead here, while
// the other three operations refuse it.
int32_t updateByArray(const BaseKeyAnswer &keys, const void *pActions, int32_t count) noexcept
{
    // The array update looks only at the list, not at the store's returned number.
    if (!keys.list) {
        ZT_LOG1(8, "EVTFltrSetMultipleAlertActions", "cannot get QORCFG_VARON_BASE_KEY\n");
        return SM_STATUS_FAILURE;
    }
    if (keys.objectCount() == 0) {
        ZT_LOG1(8, "EVTFltrSetMultipleAlertActions", "objList has no objects\n");
        return SM_STATUS_NOT_AVAILABLE;
    }
    CfgDASetEventFilterByArray_fn fn = gSetByArray.get();
    if (!fn) {
        ZT_LOG1(8, "EVTFltrSetMultipleAlertActions",
                "cannot resolve CfgDASetEventFilterByArray()\n");
        return SM_STATUS_FAILURE;
    }
    return fn(pActions, count);
}

} // namespace

// A further ResolvedFunction added above needs its line here too, or this reset would pass it by.
void forgetResolvedFunctionsForTests() noexcept
{
    gGetByMsgID.forget();
    gGetByCatSev.forget();
    gSetByMsgID.forget();
    gSetByArray.forget();
}

} // namespace ztjrl::config

using namespace ztjrl::config;

extern "C" {

int32_t EVTFltrGetCfgObjs(evtFilterPassThruOpts opts, const char *pMsgID,
                          EVTFltrCfgObjs **ppCfgObjs)
{
    // A return inside the body leaves only the lambda, and guard passes the value on. The helpers
    // are noexcept, so an exception escaping one of them ends the process instead of becoming
    // SM_STATUS_FAILURE. The fields are checked before the store is asked, and the inner block
    // frees the key list before the exit line is logged.
    return ZT_GUARD(SM_STATUS_FAILURE, {
        static constexpr FieldCheckLog kLog{"EVTFltrGetCfgObjs", "evtFilterPassThruOpts.",
                                            "exit, returning "};
        if (int32_t rc = checkAlertFields(kLog, opts.category, opts.severity, pMsgID); rc != 0)
            return rc;
        int32_t status;
        {
            BaseKeyAnswer keys = askBaseKey();
            status = queryByMsgID(keys, opts, pMsgID, ppCfgObjs);
        }
        ZT_LOG1(9, "EVTFltrGetCfgObjs", "exit, returning %d\n", status);
        return status;
    });
}

// The log lines written here and in queryByCatSev spell the name
// "EVTFltrMulitpleFilterGetCfgObjs", while the guard logs the exported name through __func__; a
// log search needs both.
int32_t EVTFltrMultipleFilterGetCfgObjs(EvtFilterCatSevRequest request, EVTFltrCfgObjs **ppCfgObjs)
{
    return ZT_GUARD(SM_STATUS_FAILURE, {
        ZT_LOG1(9, "EVTFltrMulitpleFilterGetCfgObjs", "entry\n");
        int32_t status;
        {
            BaseKeyAnswer keys = askBaseKey();
            status = queryByCatSev(keys, request, ppCfgObjs);
        }
        ZT_LOG1(9, "EVTFltrMulitpleFilterGetCfgObjs", "exit, returning %d\n", status);
        return status;
    });
}

int32_t EVTFltrSetAlertActions(uint16_t category, uint16_t severity, const char *pMsgID,
                               uint32_t actions)
{
    return ZT_GUARD(SM_STATUS_FAILURE, {
        ZT_LOG1(9, "EVTFltrSetAlertActions", "Entry\n");
        static constexpr FieldCheckLog kLog{"EVTFltrSetAlertActions", "", "Exit status="};
        if (int32_t rc = checkAlertFields(kLog, category, severity, pMsgID); rc != 0)
            return rc;
        int32_t status;
        {
            BaseKeyAnswer keys = askBaseKey();
            status = updateByMsgID(keys, category, severity, actions);
        }
        ZT_LOG1(9, "EVTFltrSetAlertActions", "Exit status=%d\n", status);
        return status;
    });
}

int32_t EVTFltrSetMultipleAlertActions(const void *pActions, int32_t count)
{
    // A count below 1 is refused before the store is asked, so updateByArray sees only counts of 1
    // or more.
    return ZT_GUARD(SM_STATUS_FAILURE, {
        int32_t status;
        if (count < 1) {
            ZT_LOG1(8, "EVTFltrSetMultipleAlertActions", "count = %d\n", count);
            status = SM_STATUS_INVALID_PARAMETER;
        } else {
            // Lives only in this branch, so the key list is freed before the exit line.
            BaseKeyAnswer keys = askBaseKey();
            status = updateByArray(keys, pActions, count);
        }
        ZT_LOG1(9, "EVTFltrSetMultipleAlertActions", "exit, returning %d\n", status);
        return status;
    });
}

} // extern "C"
