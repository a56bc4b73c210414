// filter.cpp - data-cache entries of the filtered, skip-counted and paged
// queries and of the configuration results: each runs its engine between an Entry and an Exit
// line and turns a standard exception that leaves the engine into -1.
#include "ztjrlwrap/filter.h"
#include "common/dlog.hpp"
#include "common/guard.hpp"
#include "query/configresults.hpp"
#include "query/filter_listing.hpp"
#include "query/page.hpp"
#include "query/skip.hpp"

#include "zt_support.h"

#include <exception>
#include <string>

namespace
{

// Runs engine() for the entry named name. A standard exception is logged and gives -1 after
// release() has dropped whatever the engine already handed out.
template <typename Engine, typename Release>
int32_t runEngineEntry(const char *name, Engine &&engine, Release &&release)
{
    // name is passed in because all entries share this function, and the log lines should show the
    // entry the caller used.
    ZT_LOG2_AT(4, ztjrl::kDbusFile, name, "Entry");
    int32_t rc = -1;
    try {
        // A failure code returned by the engine is passed on unchanged and does not run release();
        // only an exception does.
        rc = engine();
    } catch (const std::exception &e) {
        // Only exceptions derived from std::exception stop here; anything else passes on to the
        // ZT_GUARD around the entry. This path returns without an Exit line, so an Entry followed
        // by the exception text marks a call that was cut short.
        ZT_LOG2_AT(1, ztjrl::kDbusFile, name, "std::exception: %s", e.what());
        release();
        return -1;
    }
    ZT_LOG2_AT(4, ztjrl::kDbusFile, name, "Exit");
    return rc;
}

// Frees a list the engine handed out and clears the caller's pointer.
template <typename T> void releaseOut(T **pp)
{
    // The entries pass ppList on without looking at it, so pp itself can be null here. *pp is null
    // when the engine threw before it handed out a list. Otherwise it has to be a block that
    // SMFreeMem can take.
    if (pp != nullptr && *pp != nullptr) {
        SMFreeMem(*pp);
        *pp = nullptr;
    }
}

} // namespace

extern "C" {

// Differs from the multiple-filter entry below only in the type of pFilter and the logged name;
// both run GetEventsWithMultipleFilter and produce a _JRLogList.
int32_t ZTJRLWRAPGetEventsWithFilterDatacache(const _JRLogEventFilter *pFilter, _JRLogList **ppList)
{
    return ZT_GUARD(SM_STATUS_FAILURE, {
        return runEngineEntry(
            "ZTJRLWRAPGetEventsWithFilterDatacache",
            [&] { return JRLWrapers::GetEventsWithMultipleFilter<_JRLogList>(pFilter, ppList); },
            [&] { releaseOut(ppList); });
    });
}

int32_t ZTJRLWRAPGetEventsWithMultipleFilterDatacache(const _JRLogEventMutipleFilter *pFilter,
                                                      _JRLogList **ppList)
{
    return ZT_GUARD(SM_STATUS_FAILURE, {
        return runEngineEntry(
            "ZTJRLWRAPGetEventsWithMultipleFilterDatacache",
            [&] { return JRLWrapers::GetEventsWithMultipleFilter<_JRLogList>(pFilter, ppList); },
            [&] { releaseOut(ppList); });
    });
}

// Runs the same engine with the same argument types as
// ZTJRLWRAPGetMultipleFilterAndMultipleSkipDatacache, so the two differ only in the name they log.
// A change to one normally belongs in the other as well.
int32_t ZTJRLWRAPGetMultipleFilterAndSkipDatacache(const _JRLogEventMutipleFilterSkip *pFilter,
                                                   _JRLogFilteredCountList **ppList)
{
    return ZT_GUARD(SM_STATUS_FAILURE, {
        return runEngineEntry(
            "ZTJRLWRAPGetMultipleFilterAndSkipDatacache",
            [&] {
                return JRLWrapers::GetMultipleFilterAndMultipleSkip<_JRLogFilteredCountList>(
                    pFilter, ppList);
            },
            [&] { releaseOut(ppList); });
    });
}

int32_t
ZTJRLWRAPGetMultipleFilterAndMultipleSkipDatacache(const _JRLogEventMutipleFilterSkip *pFilter,
                                                   _JRLogFilteredCountList **ppList)
{
    // The guard encloses runEngineEntry as a whole, so it also covers what is thrown outside the
    // try block there, such as by the Entry line or by release().
    return ZT_GUARD(SM_STATUS_FAILURE, {
        return runEngineEntry(
            "ZTJRLWRAPGetMultipleFilterAndMultipleSkipDatacache",
            [&] {
                return JRLWrapers::GetMultipleFilterAndMultipleSkip<_JRLogFilteredCountList>(
                    pFilter, ppList);
            },
            [&] { releaseOut(ppList); });
    });
}

int32_t ZTJRLWRAPGetPageDataDataCache(const _JRLogEventMutipleFilter *pFilter,
                                      _JRLogPageData *pPageData)
{
    // The block belongs to the interface function, which frees it on failure.
    return ZT_GUARD(SM_STATUS_FAILURE, {
        return runEngineEntry(
            "ZTJRLWRAPGetPageDataDataCache",
            [&] { return JRLWrapers::GetPageData(pFilter, pPageData); }, [] {});
    });
}

// The caller supplies the text buffer: *ppText must already point to it. The engine receives the
// pointer itself and not its address, so it can fill the block but not exchange it, and there is
// nothing to release after an exception.
int32_t ZTJRLWRAPGetConfigResultsFromSeqNumberDataCache(uint32_t seqNum, char **ppText,
                                                        uint32_t *pSize)
{
    return ZT_GUARD(SM_STATUS_FAILURE, {
        return runEngineEntry(
            "ZTJRLWRAPGetConfigResultsFromSeqNumberDataCache",
            [&]() -> int32_t {
                // The order matters: ppText is tested before it is dereferenced. The check sits
                // inside the engine lambda, so a refused call still logs both its Entry and its
                // Exit line.
                if (ppText == nullptr || *ppText == nullptr || pSize == nullptr) {
                    ZT_LOG2_AT(1, ztjrl::kDbusFile,
                               "ZTJRLWRAPGetConfigResultsFromSeqNumberDataCache",
                               "Invalid input pointers");
                    return -1;
                }
                return JRLWrapers::GetConfigResultsFromSeqNumber(seqNum, *ppText, pSize);
            },
            [] {});
    });
}

// pList is the caller's own structure, filled in place, so the release step is empty here too.
int32_t ZTJRLWRAPGetConfigResultsFromJobIdDataCache(const char *pJID,
                                                    _JRLogConfigResultsList *pList)
{
    return ZT_GUARD(SM_STATUS_FAILURE, {
        return runEngineEntry(
            "ZTJRLWRAPGetConfigResultsFromJobIdDataCache",
            [&]() -> int32_t {
                // pJID must be checked before the std::string below is built from it, since
                // constructing a string from a null pointer is undefined. An empty job id passes
                // this check and reaches the engine.
                if (pJID == nullptr || pList == nullptr) {
                    ZT_LOG2_AT(1, ztjrl::kDbusFile, "ZTJRLWRAPGetConfigResultsFromJobIdDataCache",
                               "Invalid input pointers");
                    return -1;
                }
                // The string is built inside the lambda, so a failed allocation is caught by
                // runEngineEntry and becomes -1.
                return JRLWrapers::GetConfigResultsFromJobId(std::string(pJID), pList);
            },
            [] {});
    });
}

} // extern "C"
