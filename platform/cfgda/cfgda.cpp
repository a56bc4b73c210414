// cfgda.cpp - host stand-in of the configuration-access library: every function records what
// it received in the simulator and returns the result the simulator holds for it.
#include "cfgda.h"
#include "ztsim/config.h"

#include <cstring>

namespace
{

// A null ID leaves hasMsgID at 0 and msgID as the caller's a{} zeroed it, so a null ID and an
// empty one stay distinguishable.
void copy_msgid(ztsim_cfgda_args &a, const char *pMsgID)
{
    a.hasMsgID = pMsgID != nullptr;
    if (!pMsgID)
        return;
    // The scan stops at 31 characters, so a 40-character ID keeps its first 31 and the terminator
    // lands in msgID[31].
    size_t n = strnlen(pMsgID, sizeof a.msgID - 1);
    std::memcpy(a.msgID, pMsgID, n);
    a.msgID[n] = '\0';
}

template <size_t N> void copy_values(uint16_t (&dst)[N], const uint16_t *src, uint32_t count)
{
    // With a null list the destination keeps its zeros, though the caller has still recorded the
    // count.
    if (!src)
        return;
    // The request's lists hold at most N values whatever the count says.
    size_t n = count < N ? count : N;
    std::memcpy(dst, src, n * sizeof(uint16_t));
}

} // namespace

extern "C" {

int32_t CfgDAGetEventFilterByMsgID(const char *pMsgID, uint16_t category, uint16_t severity,
                                   CfgDAEvtFltrObjs objs)
{
    ztsim_cfgda_args a{};
    copy_msgid(a, pMsgID);
    a.category = category;
    a.severity = severity;
    // Source and destination must both stay 44 bytes, because the size comes from the destination
    // alone.
    std::memcpy(a.objs, objs.bytes, sizeof a.objs);
    return ztsim_cfgda_record_call(ZTSIM_CFGDA_GET_BY_MSGID, &a);
}

int32_t CfgDAGetEventFilterByCatSev(const uint16_t *pCategories, uint32_t numCategories,
                                    const uint16_t *pSeverities, uint32_t numSeverities,
                                    CfgDAEvtFltrObjs objs)
{
    ztsim_cfgda_args a{};
    // Counts are stored unclamped: 10 categories are recorded as 10 beside the six values copied.
    a.numCategories = numCategories;
    a.numSeverities = numSeverities;
    copy_values(a.categories, pCategories, numCategories);
    copy_values(a.severities, pSeverities, numSeverities);
    std::memcpy(a.objs, objs.bytes, sizeof a.objs);
    return ztsim_cfgda_record_call(ZTSIM_CFGDA_GET_BY_CATSEV, &a);
}

int32_t CfgDASetEventFilterByMsgID(uint16_t category, uint16_t severity, uint32_t actions)
{
    ztsim_cfgda_args a{};
    a.category = category;
    a.severity = severity;
    a.actions = actions;
    return ztsim_cfgda_record_call(ZTSIM_CFGDA_SET_BY_MSGID, &a);
}

int32_t CfgDASetEventFilterByArray(const void *pActions, int32_t count)
{
    ztsim_cfgda_args a{};
    // Only the address is kept; the elements are not read or copied, so it is meaningful only
    // while the caller's array lives.
    a.actionArray = pActions;
    a.count = count;
    return ztsim_cfgda_record_call(ZTSIM_CFGDA_SET_BY_ARRAY, &a);
}

} // extern "C"
