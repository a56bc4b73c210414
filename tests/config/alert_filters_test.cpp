// Alert-filter wrappers: validation before the store, the base-key test, what reaches the
// configuration-access functions, the once-resolved addresses and the statuses returned.
#include "config/config_internal.hpp"

#include "common/dlog_capture.hpp"
#include "ztjrlwrap.h"
#include "ztsim.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{

// Drives four wrappers against the simulator and checks each call from three sides: the status
// returned, the arguments the simulated configuration function recorded, and the captured log
// lines. An accepted call passes its argument checks, then asks the store for keys under the base
// key, then calls a function found by name through the resolver. Counters kept by the simulator
// show how far a refused call got. The wrappers keep resolved addresses for the whole process, so
// the fixture drops them around each test; otherwise the lookup counts would depend on test order.
constexpr const char kSymGetByMsgID[] = "CfgDAGetEventFilterByMsgID";
constexpr const char kSymGetByCatSev[] = "CfgDAGetEventFilterByCatSev";
constexpr const char kSymSetByMsgID[] = "CfgDASetEventFilterByMsgID";
constexpr const char kSymSetByArray[] = "CfgDASetEventFilterByArray";

// Starts from a zeroed structure, so a test sets just the two fields the wrappers look at and
// everything else in the structure is zero.
evtFilterPassThruOpts opts(uint16_t category, uint16_t severity)
{
    evtFilterPassThruOpts o{};
    o.category = category;
    o.severity = severity;
    return o;
}

// Adds up the calls of the configuration functions over every index below ZTSIM_CFGDA_FUNCTIONS. A
// sum of zero therefore proves that a refused call reached none of them, not merely that it missed
// the expected one.
unsigned long storeCalls()
{
    unsigned long n = 0;
    for (int fn = 0; fn < ZTSIM_CFGDA_FUNCTIONS; ++fn)
        n += ztsim_cfgda_calls(fn);
    return n;
}

// The capture member is constructed before SetUp runs and resets the simulator at that point, so
// the key added in SetUp survives into the test. Adding keys any earlier would lose them.
class AlertFilters : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // Addresses resolved by an earlier test would bypass the resolver, and the tests that make
        // lookups fail or count them would then see no lookup at all.
        ztjrl::config::forgetResolvedFunctionsForTests();
        // One key under Varon.Embedded.1# is enough for the base-key test to pass, so by default
        // the wrappers go on to the configuration function.
        ztsim_config_add_key("Varon.Embedded.1#EventFilters.1#Alert");
        // Gives each byte a value that depends on its position (A0, A1, A2 and so on, wrapping
        // after FF), so a shifted or truncated copy of the record does not compare equal.
        for (size_t i = 0; i < sizeof record.data; ++i)
            record.data[i] = static_cast<uint8_t>(0xA0 + i);
    }
    void TearDown() override { ztjrl::config::forgetResolvedFunctionsForTests(); }

    zttest::DlogCapture cap;
    EVTFltrCfgObjs record{};
    // The queries take a pointer to a record pointer, so tests pass the address of this member. It
    // must keep pointing at the record, because a null here makes a query return
    // SM_STATUS_NO_MEMORY.
    EVTFltrCfgObjs *pRecord = &record;
};

// ---- Validation --------------------------------------------------------------------------

TEST_F(AlertFilters, ValidationFailsBeforeTheStoreIsAsked)
{
    // Each row runs through both the single query and the single update, which share the same
    // validators and statuses but log under different names and with different exit texts.
    struct Case {
        const char *name;
        uint16_t category;
        uint16_t severity;
        const char *msgID;
        int32_t status;
        const char *validator;
    };
    // The rows also pin the order and the wildcard. Category 9 with severity 4 reports the
    // severity, so severity is checked first; category 9 with severity 0xFFFF reports the
    // category, because 0xFFFF skips the severity check. An empty message ID counts as malformed,
    // while nine characters give the separate length status.
    constexpr Case kCases[] = {
        {"category 9, any severity", 9, 0xFFFF, nullptr, JRL_STATUS_INVALID_CATEGORY,
         "JRLOGSUPTValidateCategory"},
        {"category 7", 7, 0, "LOG006", JRL_STATUS_INVALID_CATEGORY, "JRLOGSUPTValidateCategory"},
        {"severity 4", 2, 4, nullptr, JRL_STATUS_INVALID_SEVERITY, "JRLOGSUPTValidateSeverity"},
        {"severity before category", 9, 4, nullptr, JRL_STATUS_INVALID_SEVERITY,
         "JRLOGSUPTValidateSeverity"},
        {"five letters", 0xFFFF, 0xFFFF, "ABCDE", JRL_STATUS_INVALID_MESSAGE_ID,
         "JRLOGSUPTValidateMessageID"},
        {"empty message ID", 1, 1, "", JRL_STATUS_INVALID_MESSAGE_ID, "JRLOGSUPTValidateMessageID"},
        {"nine characters", 1, 1, "ABCD12345", JRL_STATUS_INVALID_MESSAGE_ID_LENGTH,
         "JRLOGSUPTValidateMessageID"},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        cap.clear();
        // The log match is on the full text, so the expected line carries the decimal status and
        // the trailing newline.
        const std::string failed =
            std::string(c.validator) + " validation returned: " + std::to_string(c.status) + "\n";

        EXPECT_EQ(ZTEVTFltrGetCfgObjs(opts(c.category, c.severity), c.msgID, &pRecord), c.status);
        EXPECT_TRUE(cap.has("JRLWRAP: EVTFltrGetCfgObjs: " + failed, 8)) << cap.dump();
        EXPECT_TRUE(cap.has(
            "JRLWRAP: EVTFltrGetCfgObjs: exit, returning " + std::to_string(c.status) + "\n", 9));

        EXPECT_EQ(ZTEFWSetAlertActions(c.category, c.severity, c.msgID, 0x5), c.status);
        EXPECT_TRUE(cap.has("JRLWRAP: EVTFltrSetAlertActions: " + failed, 8)) << cap.dump();
        EXPECT_TRUE(cap.has(
            "JRLWRAP: EVTFltrSetAlertActions: Exit status=" + std::to_string(c.status) + "\n", 9));
    }
    // Checked after the loop, so the zero covers all rows and both wrappers: validation comes
    // before even the base-key query.
    EXPECT_EQ(ztsim_config_keys_calls(), 0u);
    EXPECT_EQ(storeCalls(), 0u);
}

TEST_F(AlertFilters, AnyValuesAndNullMessageIDAreNotValidatedAndHandedOn)
{
    // 0xFFFF stands for any category or severity and a null message ID for none. These values skip
    // validation but are not translated: the configuration function receives 65535 itself, and the
    // log prints it that way.
    EXPECT_EQ(ZTEVTFltrGetCfgObjs(opts(0xFFFF, 0xFFFF), nullptr, &pRecord), 0);
    ztsim_cfgda_args a{};
    ASSERT_EQ(ztsim_cfgda_last(ZTSIM_CFGDA_GET_BY_MSGID, &a), 1);
    EXPECT_EQ(a.hasMsgID, 0);
    EXPECT_EQ(a.category, 0xFFFF);
    EXPECT_EQ(a.severity, 0xFFFF);
    EXPECT_TRUE(cap.has("JRLWRAP: EVTFltrGetCfgObjs: evtFilterPassThruOpts.severity = 65535\n", 9));
    EXPECT_TRUE(cap.has("JRLWRAP: EVTFltrGetCfgObjs: category = 65535\n", 9));
    EXPECT_TRUE(cap.has("JRLWRAP: EVTFltrGetCfgObjs: exit, returning 0\n", 9));

    EXPECT_EQ(ZTEFWSetAlertActions(0xFFFF, 0xFFFF, nullptr, 0x11), 0);
    ASSERT_EQ(ztsim_cfgda_last(ZTSIM_CFGDA_SET_BY_MSGID, &a), 1);
    EXPECT_EQ(a.category, 0xFFFF);
    EXPECT_EQ(a.severity, 0xFFFF);
    EXPECT_EQ(a.actions, 0x11u);
}

// ---- What reaches the configuration functions --------------------------------------------

TEST_F(AlertFilters, SingleQueryHandsOnMessageIDFieldsAndACopyOfTheRecord)
{
    ztsim_cfgda_set_result(ZTSIM_CFGDA_GET_BY_MSGID, 0);
    EXPECT_EQ(ZTEVTFltrGetCfgObjs(opts(6, 3), "LOG006", &pRecord), 0);
    ztsim_cfgda_args a{};
    ASSERT_EQ(ztsim_cfgda_last(ZTSIM_CFGDA_GET_BY_MSGID, &a), 1);
    EXPECT_EQ(a.hasMsgID, 1);
    EXPECT_STREQ(a.msgID, "LOG006");
    EXPECT_EQ(a.category, 6);
    EXPECT_EQ(a.severity, 3);
    EXPECT_EQ(std::memcmp(a.objs, record.data, sizeof record.data), 0);
    // The bytes handed on equal the record's, and the caller's first byte still holds the pattern
    // from SetUp after the call.
    EXPECT_EQ(record.data[0], 0xA0); // the caller's record is not changed
    char key[64];
    // The store is asked with the bare prefix, not with a full key, which is why the longer key
    // from SetUp matches.
    ASSERT_EQ(ztsim_config_last_partial_key(key, sizeof key), 1);
    EXPECT_STREQ(key, "Varon.Embedded.1#");
}

TEST_F(AlertFilters, ConfigurationFunctionFailureIsReturnedAndLogged)
{
    // The log prints the status in decimal: 0x2C02 is 11264 + 2 = 11266. The caller gets the same
    // number unchanged.
    ztsim_cfgda_set_result(ZTSIM_CFGDA_GET_BY_MSGID, 0x2C02);
    EXPECT_EQ(ZTEVTFltrGetCfgObjs(opts(1, 1), "ZTX1001", &pRecord), 0x2C02);
    EXPECT_TRUE(cap.has(
        "JRLWRAP: EVTFltrGetCfgObjs: call to CfgDAGetEventFilterByMsgID() failed with 11266\n", 8))
        << cap.dump();
    EXPECT_TRUE(cap.has("JRLWRAP: EVTFltrGetCfgObjs: exit, returning 11266\n", 9));

    struct Case {
        const char *name;
        int fn;
    };
    constexpr Case kOthers[] = {{"list query", ZTSIM_CFGDA_GET_BY_CATSEV},
                                {"single update", ZTSIM_CFGDA_SET_BY_MSGID},
                                {"array update", ZTSIM_CFGDA_SET_BY_ARRAY}};
    const uint32_t actions[2] = {1, 2};
    for (const Case &c : kOthers) {
        SCOPED_TRACE(c.name);
        ztsim_cfgda_set_result(c.fn, 77);
        // Picks the wrapper that ends in the function made to fail. Calling any other would return
        // that function's own result instead of 77.
        int32_t rc = c.fn == ZTSIM_CFGDA_GET_BY_CATSEV
                         ? ZTEVTFltrMulitpleFilterGetCfgObjs(EvtFilterCatSevRequest{}, &pRecord)
                     : c.fn == ZTSIM_CFGDA_SET_BY_MSGID
                         ? ZTEFWSetAlertActions(0, 0, nullptr, 3)
                         : ZTEVTFltrSetMultipleAlertActions(actions, 2);
        EXPECT_EQ(rc, 77);
    }
}

TEST_F(AlertFilters, ListQueryHandsOnListsCountsAndRecordUnvalidated)
{
    EvtFilterCatSevRequest req{};
    req.numCategories = 3;
    req.numSeverities = 2;
    const uint16_t cats[6] = {0, 4, 9, 0, 0, 0}; // 9 is no category; nothing is validated
    const uint16_t sevs[3] = {3, 1, 0};
    // Copies the lists in as raw bytes at their member offsets, so the test does not depend on how
    // the arrays are aligned inside the request.
    std::memcpy(reinterpret_cast<unsigned char *>(&req) +
                    offsetof(EvtFilterCatSevRequest, categories),
                cats, sizeof cats);
    std::memcpy(reinterpret_cast<unsigned char *>(&req) +
                    offsetof(EvtFilterCatSevRequest, severities),
                sevs, sizeof sevs);
    EXPECT_EQ(ZTEVTFltrMulitpleFilterGetCfgObjs(req, &pRecord), 0);
    ztsim_cfgda_args a{};
    ASSERT_EQ(ztsim_cfgda_last(ZTSIM_CFGDA_GET_BY_CATSEV, &a), 1);
    EXPECT_EQ(a.numCategories, 3u);
    EXPECT_EQ(a.numSeverities, 2u);
    EXPECT_EQ(a.categories[0], 0);
    EXPECT_EQ(a.categories[1], 4);
    EXPECT_EQ(a.categories[2], 9);
    EXPECT_EQ(a.severities[0], 3);
    EXPECT_EQ(a.severities[1], 1);
    EXPECT_EQ(std::memcmp(a.objs, record.data, sizeof record.data), 0);
    EXPECT_TRUE(cap.has("JRLWRAP: EVTFltrMulitpleFilterGetCfgObjs: entry\n", 9));
    EXPECT_TRUE(cap.has("JRLWRAP: EVTFltrMulitpleFilterGetCfgObjs: exit, returning 0\n", 9));

    // Counts beyond the lists' room are handed on as they are.
    req.numCategories = 40;
    // The request still holds six category slots, yet 40 arrives as 40. The wrapper does not clamp
    // the count, so whoever reads the list must bound it.
    EXPECT_EQ(ZTEVTFltrMulitpleFilterGetCfgObjs(req, &pRecord), 0);
    ASSERT_EQ(ztsim_cfgda_last(ZTSIM_CFGDA_GET_BY_CATSEV, &a), 1);
    EXPECT_EQ(a.numCategories, 40u);
}

TEST_F(AlertFilters, SingleUpdateCarriesCategorySeverityAndActionsOnly)
{
    ztsim_cfgda_set_result(ZTSIM_CFGDA_SET_BY_MSGID, 0);
    EXPECT_EQ(ZTEFWSetAlertActions(5, 2, "ZTP0302", 0xDEADBEEF), 0);
    ztsim_cfgda_args a{};
    ASSERT_EQ(ztsim_cfgda_last(ZTSIM_CFGDA_SET_BY_MSGID, &a), 1);
    EXPECT_EQ(a.category, 5);
    EXPECT_EQ(a.severity, 2);
    EXPECT_EQ(a.actions, 0xDEADBEEFu);
    // The message ID is used for validation only: ZTP0302 is accepted, but the update function is
    // told nothing about it. The action mask arrives with all 32 bits intact.
    EXPECT_EQ(a.hasMsgID, 0);
    EXPECT_TRUE(cap.has("JRLWRAP: EVTFltrSetAlertActions: Entry\n", 9));
    EXPECT_TRUE(cap.has("JRLWRAP: EVTFltrSetAlertActions: severity = 2\n", 9));
    EXPECT_TRUE(cap.has("JRLWRAP: EVTFltrSetAlertActions: category = 5\n", 9));
    EXPECT_TRUE(cap.has("JRLWRAP: EVTFltrSetAlertActions: Exit status=0\n", 9));
}

TEST_F(AlertFilters, ArrayUpdateHandsOnPointerAndCount)
{
    const uint32_t actions[3] = {7, 8, 9};
    ztsim_cfgda_set_result(ZTSIM_CFGDA_SET_BY_ARRAY, 0);
    EXPECT_EQ(ZTEVTFltrSetMultipleAlertActions(actions, 3), 0);
    ztsim_cfgda_args a{};
    ASSERT_EQ(ztsim_cfgda_last(ZTSIM_CFGDA_SET_BY_ARRAY, &a), 1);
    // Compares addresses, not contents: the configuration function gets the caller's own array, so
    // that array must stay valid during the call.
    EXPECT_EQ(a.actionArray, static_cast<const void *>(actions));
    EXPECT_EQ(a.count, 3);
    EXPECT_TRUE(cap.has("JRLWRAP: EVTFltrSetMultipleAlertActions: exit, returning 0\n", 9));
}

TEST_F(AlertFilters, ArrayUpdateRefusesCountsBelowOneWithoutTheStore)
{
    const uint32_t actions[1] = {1};
    // Zero and a negative count take the same path. The refusal comes before the base-key query
    // and the symbol lookup, as the zero counters after the loop show.
    for (int32_t count : {0, -3}) {
        SCOPED_TRACE(count);
        EXPECT_EQ(ZTEVTFltrSetMultipleAlertActions(actions, count), SM_STATUS_INVALID_PARAMETER);
        EXPECT_TRUE(cap.has(
            "JRLWRAP: EVTFltrSetMultipleAlertActions: count = " + std::to_string(count) + "\n", 8));
    }
    EXPECT_EQ(ztsim_config_keys_calls(), 0u);
    EXPECT_EQ(ztsim_resolve_calls(kSymSetByArray), 0u);
    EXPECT_EQ(storeCalls(), 0u);
}

TEST_F(AlertFilters, QueriesWithoutARecordReturnNoMemoryWithoutACall)
{
    EVTFltrCfgObjs *none = nullptr;
    // A null outer pointer and a pointer to a null record are treated alike by both queries. The
    // log line checked at the end shows the status in decimal, 272.
    EXPECT_EQ(ZTEVTFltrGetCfgObjs(opts(1, 1), nullptr, nullptr), SM_STATUS_NO_MEMORY);
    EXPECT_EQ(ZTEVTFltrGetCfgObjs(opts(1, 1), nullptr, &none), SM_STATUS_NO_MEMORY);
    EXPECT_EQ(ZTEVTFltrMulitpleFilterGetCfgObjs(EvtFilterCatSevRequest{}, nullptr),
              SM_STATUS_NO_MEMORY);
    EXPECT_EQ(ZTEVTFltrMulitpleFilterGetCfgObjs(EvtFilterCatSevRequest{}, &none),
              SM_STATUS_NO_MEMORY);
    EXPECT_EQ(storeCalls(), 0u);
    EXPECT_TRUE(cap.has("JRLWRAP: EVTFltrGetCfgObjs: exit, returning 272\n", 9));
}

// ---- Base-key test -----------------------------------------------------------------------

enum Wrapper { kGet, kGetMultiple, kSet, kSetMultiple };

// Calls the chosen wrapper with arguments that pass validation, so a failure seen through it comes
// from the store, the resolver or the configuration function. The record pointer matters to the
// two queries only; the updates ignore it.
int32_t callWrapper(Wrapper w, EVTFltrCfgObjs **pp)
{
    // Static, so the address handed to the array update stays valid after this helper returns.
    static const uint32_t actions[2] = {1, 2};
    switch (w) {
    case kGet:
        return ZTEVTFltrGetCfgObjs(opts(1, 2), "LOG006", pp);
    case kGetMultiple:
        return ZTEVTFltrMulitpleFilterGetCfgObjs(EvtFilterCatSevRequest{}, pp);
    case kSet:
        return ZTEFWSetAlertActions(1, 2, "LOG006", 4);
    case kSetMultiple:
        return ZTEVTFltrSetMultipleAlertActions(actions, 2);
    }
    return 0;
}

// Gives the name a wrapper uses in its log lines, which is not always its function name:
// ZTEFWSetAlertActions logs as EVTFltrSetAlertActions.
const char *wrapperLogName(Wrapper w)
{
    switch (w) {
    case kGet:
        return "EVTFltrGetCfgObjs";
    case kGetMultiple:
        return "EVTFltrMulitpleFilterGetCfgObjs";
    case kSet:
        return "EVTFltrSetAlertActions";
    case kSetMultiple:
        return "EVTFltrSetMultipleAlertActions";
    }
    return "";
}

TEST_F(AlertFilters, BaseKeyMissingOrEmpty)
{
    // The store answers with a list and a number, and these four states vary them separately.
    // Three wrappers need both a non-empty list and a non-zero number. The array update goes by
    // the list alone, and reports an empty list with a different status and line than a missing
    // one.
    enum Store { kNoList, kEmptyList, kObjectsButZero, kEmptyButNonZero };
    struct Case {
        const char *name;
        Wrapper wrapper;
        Store store;
        int32_t status;
        const char *line; // nullptr: the configuration function is called
    };
    constexpr const char *kNoKey = "cannot get QORCFG_VARON_BASE_KEY\n";
    constexpr const char *kNoObjects = "objList has no objects\n";
    constexpr Case kCases[] = {
        {"query, no list", kGet, kNoList, -1, kNoKey},
        {"query, empty list", kGet, kEmptyList, -1, kNoKey},
        {"query, zero answer", kGet, kObjectsButZero, -1, kNoKey},
        {"query, empty list non-zero answer", kGet, kEmptyButNonZero, -1, kNoKey},
        {"list query, no list", kGetMultiple, kNoList, -1, kNoKey},
        {"list query, empty list", kGetMultiple, kEmptyList, -1, kNoKey},
        {"list query, zero answer", kGetMultiple, kObjectsButZero, -1, kNoKey},
        {"update, no list", kSet, kNoList, -1, kNoKey},
        {"update, empty list", kSet, kEmptyList, -1, kNoKey},
        {"update, zero answer", kSet, kObjectsButZero, -1, kNoKey},
        {"array update, no list", kSetMultiple, kNoList, -1, kNoKey},
        {"array update, empty list", kSetMultiple, kEmptyList, SM_STATUS_NOT_AVAILABLE, kNoObjects},
        {"array update, empty list non-zero answer", kSetMultiple, kEmptyButNonZero,
         SM_STATUS_NOT_AVAILABLE, kNoObjects},
        // The array update does not look at the store's returned number.
        {"array update, zero answer", kSetMultiple, kObjectsButZero, 0, nullptr},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        // Removes the key added in SetUp and clears the counters, so each row sees only its own
        // store and can expect exactly one key query. Capture is turned on again after the reset.
        ztsim_reset();
        ztsim_dlog_capture(1);
        switch (c.store) {
        case kNoList:
            ztsim_config_add_key("Varon.Embedded.1#X");
            ztsim_config_keys_answer(ZTSIM_KEYS_NULL, 1);
            break;
        case kEmptyList:
            ztsim_config_add_key("System.Embedded.1#X"); // does not match the base key
            break;
        case kObjectsButZero:
            ztsim_config_add_key("Varon.Embedded.1#X");
            ztsim_config_keys_answer(ZTSIM_KEYS_FORCE_RET, 0);
            break;
        case kEmptyButNonZero:
            // No key is added here, so the list is empty while the number claims 3.
            ztsim_config_keys_answer(ZTSIM_KEYS_FORCE_RET, 3);
            break;
        }
        EXPECT_EQ(callWrapper(c.wrapper, &pRecord), c.status);
        EXPECT_EQ(ztsim_config_keys_calls(), 1u);
        if (c.line) {
            EXPECT_TRUE(
                cap.has(std::string("JRLWRAP: ") + wrapperLogName(c.wrapper) + ": " + c.line, 8))
                << cap.dump();
            EXPECT_EQ(storeCalls(), 0u);
        } else {
            EXPECT_EQ(storeCalls(), 1u);
        }
    }
}

// ---- Resolved functions ------------------------------------------------------------------

TEST_F(AlertFilters, ResolvedOnceAndRetriedAfterAFailedLookup)
{
    struct Case {
        const char *name;
        Wrapper wrapper;
        const char *symbol;
        int fn;
    };
    constexpr Case kCases[] = {
        {"query", kGet, kSymGetByMsgID, ZTSIM_CFGDA_GET_BY_MSGID},
        {"list query", kGetMultiple, kSymGetByCatSev, ZTSIM_CFGDA_GET_BY_CATSEV},
        {"update", kSet, kSymSetByMsgID, ZTSIM_CFGDA_SET_BY_MSGID},
        {"array update", kSetMultiple, kSymSetByArray, ZTSIM_CFGDA_SET_BY_ARRAY},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        // Two calls during the failure make two lookups. Once it is lifted, the next call makes
        // the third and the one after it none, so the count stays at 3 while the function itself
        // has run twice.
        ztsim_resolve_fail(c.symbol, 1);
        EXPECT_EQ(callWrapper(c.wrapper, &pRecord), SM_STATUS_FAILURE);
        EXPECT_EQ(ztsim_cfgda_calls(c.fn), 0u);
        EXPECT_EQ(callWrapper(c.wrapper, &pRecord), SM_STATUS_FAILURE);
        EXPECT_EQ(ztsim_resolve_calls(c.symbol), 2u); // a failed lookup is not remembered

        ztsim_resolve_fail(c.symbol, 0);
        EXPECT_EQ(callWrapper(c.wrapper, &pRecord), 0);
        EXPECT_EQ(callWrapper(c.wrapper, &pRecord), 0);
        EXPECT_EQ(ztsim_resolve_calls(c.symbol), 3u); // the success is
        EXPECT_EQ(ztsim_cfgda_calls(c.fn), 2u);

        // Once resolved, the address is used even when the resolver would now refuse.
        ztsim_resolve_fail(c.symbol, 1);
        EXPECT_EQ(callWrapper(c.wrapper, &pRecord), 0);
        EXPECT_EQ(ztsim_resolve_calls(c.symbol), 3u);
        ztsim_resolve_fail(c.symbol, 0);
    }
    // The first row's failed lookup is logged with the same text as a failed call, so this line
    // alone does not tell whether the configuration function ran.
    EXPECT_TRUE(cap.has(
        "JRLWRAP: EVTFltrGetCfgObjs: call to CfgDAGetEventFilterByMsgID() failed with -1\n", 8));
}

TEST_F(AlertFilters, EachWrapperResolvesOnlyItsOwnFunction)
{
    // One successful query leaves the other three symbols untouched, so a library lacking one
    // function would not disturb the wrappers that do not use it.
    EXPECT_EQ(callWrapper(kGet, &pRecord), 0);
    EXPECT_EQ(ztsim_resolve_calls(kSymGetByMsgID), 1u);
    EXPECT_EQ(ztsim_resolve_calls(kSymGetByCatSev), 0u);
    EXPECT_EQ(ztsim_resolve_calls(kSymSetByMsgID), 0u);
    EXPECT_EQ(ztsim_resolve_calls(kSymSetByArray), 0u);
}

TEST_F(AlertFilters, MissingLibraryFailsEveryWrapper)
{
    // Works only because SetUp dropped the resolved addresses: a remembered one would be used
    // without consulting the directory.
    ztsim_resolve_set_dir("/nonexistent");
    for (Wrapper w : {kGet, kGetMultiple, kSet, kSetMultiple}) {
        SCOPED_TRACE(wrapperLogName(w));
        EXPECT_EQ(callWrapper(w, &pRecord), SM_STATUS_FAILURE);
    }
    EXPECT_EQ(storeCalls(), 0u);
}

} // namespace
