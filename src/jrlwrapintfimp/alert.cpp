// alert.cpp - the exported alert-filter entries; each forwards unchanged.
#include "ztjrlwrap/alert.h"

extern "C" {

int32_t ZTEVTFltrGetCfgObjs(evtFilterPassThruOpts opts, const char *pMsgID,
                            EVTFltrCfgObjs **ppCfgObjs)
{
    return EVTFltrGetCfgObjs(opts, pMsgID, ppCfgObjs);
}

int32_t ZTEVTFltrMulitpleFilterGetCfgObjs(EvtFilterCatSevRequest request,
                                          EVTFltrCfgObjs **ppCfgObjs)
{
    // request is this entry's own copy; the wrapper gets another one by value.
    return EVTFltrMultipleFilterGetCfgObjs(request, ppCfgObjs);
}

int32_t ZTEFWSetAlertActions(uint16_t category, uint16_t severity, const char *pMsgID,
                             uint32_t actions)
{
    return EVTFltrSetAlertActions(category, severity, pMsgID, actions);
}

int32_t ZTEVTFltrSetMultipleAlertActions(const void *pActions, int32_t count)
{
    return EVTFltrSetMultipleAlertActions(pActions, count);
}

} // extern "C"
