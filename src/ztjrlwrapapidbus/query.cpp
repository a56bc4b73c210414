// query.cpp - the data-cache entries of the plain listings: they run the
// listing engine and turn a standard exception that leaves it into -1 with no list.
#include "ztjrlwrap/query.h"
#include "common/dlog.hpp"
#include "common/guard.hpp"
#include "query/cache.hpp"
#include "query/listing_engine.hpp"

#include <exception>

namespace
{

// Runs the plain engine for the entry named func. *ppList is NULL unless the engine succeeds,
// so a list found there after an exception is one the engine handed out and is released.
int32_t runPlainEngine(const char *func, const _JRLogPassThruOpts *pOpts, _JRLogList **ppList)
{
    using ztjrl::kDbusFile;
    ZT_LOG2_AT(4, kDbusFile, func, "Entry");
    if (ppList != nullptr)
        *ppList = nullptr;
    int32_t status = SM_STATUS_FAILURE;
    try {
        status = JRLWrapers::GetEvents(pOpts, ppList);
    } catch (const std::exception &e) {
        ZT_LOG2_AT(1, kDbusFile, func, "std::exception: %s", e.what());
        if (ppList != nullptr) {
            SMFreeMem(*ppList);
            *ppList = nullptr;
        }
        return SM_STATUS_FAILURE;
    }
    ZT_LOG2_AT(4, kDbusFile, func, "Exit");
    return status;
}

} // namespace

extern "C" {

ZTJRL_API int32_t ZTJRLWRAPGetEventsDatacache(const _JRLogPassThruOpts *pOpts, _JRLogList **ppList)
{
    return ZT_GUARD(SM_STATUS_FAILURE,
                    { return runPlainEngine("ZTJRLWRAPGetEventsDatacache", pOpts, ppList); });
}

ZTJRL_API int32_t ZTJRWRAPGetEventsFromCurrentStartSequenceDatacache(_JRLogPassThruOpts *pOpts,
                                                                     _JRLogList **ppList)
{
    return ZT_GUARD(SM_STATUS_FAILURE, {
        // Through this entry the start must be named: 0 becomes a number no log reaches.
        if (pOpts != nullptr && pOpts->startSeq == 0)
            pOpts->startSeq = ztjrl::query::kInvalidSequence;
        return runPlainEngine("ZTJRWRAPGetEventsFromCurrentStartSequenceDatacache", pOpts, ppList);
    });
}

} // extern "C"
