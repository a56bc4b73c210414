// filter.cpp - flat entries and interface functions of the filtered,
// skip-counted and paged queries and of the configuration results.
//
// The flat entries time their interface twin; the interface functions fill the filter record
// from their arguments, run the data-cache entry and free the record again.
#include "ztjrlwrap/filter.h"
#include "common/dlog.hpp"
#include "common/guard.hpp"
#include "common/heap.hpp"
#include "jrlwrapintfimp/filter_fill.hpp"

#include "zt_support.h"

#include <cstring>
#include <sys/time.h>

using ztjrl::filter::DstShift;
using ztjrl::filter::FillLog;
using ztjrl::filter::MultiFilterArgs;

namespace
{

// Runs call() between two clock readings and logs the difference of the seconds and of the
// microseconds, each on its own, with the line format given.
template <typename Call> int32_t timed(const char *format, Call &&call)
{
    // The empty braces zero both readings. The result of gettimeofday is not checked, so the
    // subtraction below has defined values in any case.
    struct timeval before {
    };
    struct timeval after {
    };
    // The two readings enclose nothing but call(). The log lines that the interface function
    // writes are therefore part of the measured time, while the timing line itself is not.
    gettimeofday(&before, nullptr);
    const int32_t rc = call();
    gettimeofday(&after, nullptr);
    // The format must hold exactly two unsigned conversions, seconds first. The second number is a
    // plain count of microseconds without leading zeros: from 10 s 200 us to 12 s 700 us the line
    // ends in 2.500, which means 2 s and 500 us, not two and a half seconds.
    dlog_printf(9, ztjrl::kDlogModule, format, static_cast<unsigned>(after.tv_sec - before.tv_sec),
                static_cast<unsigned>(after.tv_usec - before.tv_usec));
    return rc;
}

// The caller gives the size in bytes instead of relying on sizeof(T), because T may be just the
// element type, as with char for the configuration text. T must be a plain C type for which
// all-zero bytes are a valid start. An empty holder means the allocation failed, and each caller
// turns that into SM_STATUS_NO_MEMORY.
template <typename T> ztjrl::SMHolder<T> allocZeroed(uint32_t size)
{
    ztjrl::SMHolder<T> block(static_cast<T *>(SMAllocMem(size)));
    // memset must not run on a null pointer, so a failed allocation skips it and the empty holder
    // goes back as it is.
    if (block)
        std::memset(block.get(), 0, size);
    return block;
}

// The filter arguments of the multi-value calls as one group.
MultiFilterArgs multiArgs(uint16_t agentID, const uint16_t *pCategories, uint32_t numCategories,
                          const char *const *ppMsgIdPrefixes, uint32_t numMsgIdPrefixes,
                          const uint16_t *pSeverities, uint32_t numSeverities,
                          const char *pKeywordStr, int64_t startTime, int64_t endTime,
                          uint32_t first, uint32_t second)
{
    // The initialisers are matched by position. Several neighbours share a type, such as first and
    // second, so swapping them would still compile. The listings pass startSeq or skipCount as
    // first and reqCount as second; the page query passes startSeq and 0.
    return MultiFilterArgs{agentID,          pCategories, numCategories, ppMsgIdPrefixes,
                           numMsgIdPrefixes, pSeverities, numSeverities, pKeywordStr,
                           startTime,        endTime,     first,         second};
}

// Which of the two skip calls runs, with the names its lines carry.
struct SkipCall {
    // Used for the entry and exit lines and, through FillLog, for the lines about filling the
    // record.
    const char *func;
    // A complete format string, handed to dlog_printf with the status as its single argument, so
    // it must contain exactly one %d.
    const char *datacacheFailed;
    // Passed unchanged to fillSkipFilter; together with the function pointer it is what makes the
    // two calls behave differently.
    uint8_t tlvSkip;
    // Takes the filled record as read-only input and returns its list through the second
    // parameter. The list then belongs to runSkipListing.
    int32_t (*datacache)(const _JRLogEventMutipleFilterSkip *, _JRLogFilteredCountList **);
};

// Common body of both skip-counted listings. It fills a record from args, runs the data-cache
// function chosen by call, and hands the list to the caller on success. *pTotal is written only
// when the call succeeds and a list came back; in every other case it keeps the caller's value, so
// the caller should initialise it.
int32_t runSkipListing(const SkipCall &call, const MultiFilterArgs &args, uint32_t *pTotal,
                       _JRLogFilteredCountList **ppList)
{
    dlog_printf(9, ztjrl::kDlogModule, "JRLWRAP: %s: entry\n", call.func);
    int32_t status = SM_STATUS_FAILURE;
    // A null ppList is refused before any allocation, and the initial SM_STATUS_FAILURE is what
    // gets returned.
    if (ppList != nullptr) {
        *ppList = nullptr;
        const FillLog log{call.func, "Memory Allocation failed", false};
        // A failed fill reports its reason through status. The code below therefore has no else
        // branch: with an empty rec, the status left here is the result. The record is released
        // when this block ends, after the data-cache call has used it.
        auto rec = ztjrl::filter::fillSkipFilter(args, call.tlvSkip, log, &status);
        if (rec) {
            _JRLogFilteredCountList *list = nullptr;
            status = call.datacache(rec.get(), &list);
            // The holder takes the list before the status is looked at, so a list returned
            // together with an error is released here and does not reach the caller.
            ztjrl::CHolder<_JRLogFilteredCountList> result(list);
            if (status != 0) {
                dlog_printf(8, ztjrl::kDlogModule, call.datacacheFailed, status);
            } else {
                // pTotal is optional. A status of 0 with a null list is also accepted: the total
                // is then left alone and *ppList stays null. The total has to be read before
                // release() empties the holder.
                if (pTotal != nullptr && result)
                    *pTotal = result->totalFiltered;
                *ppList = result.release();
            }
        }
    }
    dlog_printf(9, ztjrl::kDlogModule, "JRLWRAP: %s: exit, returning %d\n", call.func, status);
    // Reached from every branch, so each entry line in the log has a matching exit line with the
    // final status, unless an exception leaves the function.
    return status;
}

// The initialisers follow the field order of SkipCall. The name inside the failure text is
// separate from func, so a rename has to change both.
const SkipCall kSkipCall{"ZTJRLWRAPIntfGetEventsWithMultipleFilterAndSkip",
                         "JRLWRAP: ZTJRLWRAPIntfGetEventsWithMultipleFilterAndSkip: call to "
                         "ZTJRLWRAPGetMultipleFilterAndSkipDatacache() failed with %d\n",
                         1, ZTJRLWRAPGetMultipleFilterAndSkipDatacache};
// Must differ from the entry above in the tlvSkip value as well as in the function pointer, since
// the record is filled for the one function that will read it.
const SkipCall kMultipleSkipCall{
    "ZTJRLWRAPIntfGetEventsWithMultipleFilterAndMultipleSkip",
    "JRLWRAP: ZTJRLWRAPIntfGetEventsWithMultipleFilterAndMultipleSkip: call to "
    "ZTJRLWRAPGetMultipleFilterAndMultipleSkipDatacache() failed with %d\n",
    3, ZTJRLWRAPGetMultipleFilterAndMultipleSkipDatacache};

} // namespace

extern "C" {

// ---- Filtered listing -------------------------------------------------------------------

int32_t ZTJRLWRAPIntfGetEventsWithFilter(uint16_t agentID, uint16_t category,
                                         const char *pMsgIdPrefix, uint16_t severity,
                                         int64_t startTime, int64_t endTime, uint32_t startSeq,
                                         uint32_t reqCount, _JRLogList **ppList)
{
    // Builds a record with one value per criterion, queries the data cache and gives the caller
    // the resulting list. The caller owns that list and releases it with ZTJRLWRAPFreeGeneric.
    // With a null ppList nothing is queried and SM_STATUS_FAILURE is returned.
    return ZT_GUARD(SM_STATUS_FAILURE, {
        ZT_LOG1(9, "ZTJRLWRAPIntfGetEventsWithFilter", "entry\n");
        int32_t status = SM_STATUS_FAILURE;
        if (ppList != nullptr) {
            *ppList = nullptr;
            // Unlike the multi-value fill functions, this one has no status parameter, so an empty
            // result is always reported as SM_STATUS_NO_MEMORY.
            auto rec = ztjrl::filter::fillSingleFilter(agentID, category, pMsgIdPrefix, severity,
                                                       startTime, endTime, startSeq, reqCount);
            if (!rec) {
                // This line has no blank after the colon.
                dlog_printf(8, ztjrl::kDlogModule,
                            "JRLWRAP: ZTJRLWRAPIntfGetEventsWithFilter:Memory Allocation failed");
                status = SM_STATUS_NO_MEMORY;
            } else {
                // Starts as null so that the holder below has a defined value even if the call
                // fails without writing it.
                _JRLogList *list = nullptr;
                status = ZTJRLWRAPGetEventsWithFilterDatacache(rec.get(), &list);
                ztjrl::CHolder<_JRLogList> result(list);
                // Only a status of 0 releases the list to the caller. On failure *ppList keeps the
                // null set above and the holder disposes of whatever the call returned.
                if (status != 0)
                    ZT_LOG1(8, "ZTJRLWRAPIntfGetEventsWithFilter",
                            "call to ZTJRLWRAPGetEventsWithFilterDatacache() failed with %d\n",
                            status);
                else
                    *ppList = result.release();
            }
        }
        ZT_LOG1(9, "ZTJRLWRAPIntfGetEventsWithFilter", "exit, return code = %d\n", status);
        return status;
    });
}

// Flat entry for the single-value query, and also the base of the category and severity shortcuts
// below, so their calls appear in the log under this function's name.
int32_t ZTJRLWRAPGetEventsWithFilter(uint16_t agentID, uint16_t category, const char *pMsgIdPrefix,
                                     uint16_t severity, int64_t startTime, int64_t endTime,
                                     uint32_t startSeq, uint32_t reqCount, _JRLogList **ppList)
{
    // The interface function clears the pointer too; doing it here gives the caller a null list
    // from the very start of the flat entry.
    if (ppList != nullptr)
        *ppList = nullptr;
    return timed("JRLWRAP: ZTJRLWRAPGetEventsWithFilter: Time taken for the filter = %u.%u\n", [&] {
        return ZTJRLWRAPIntfGetEventsWithFilter(agentID, category, pMsgIdPrefix, severity,
                                                startTime, endTime, startSeq, reqCount, ppList);
    });
}

// Filters by category alone, with zero or null for every other criterion. The record holds a
// 16-bit category, so only the low 16 bits of the argument count: 65541 (0x10005) is searched as
// 5.
int32_t ZTJRLWRAPGetEventsByCategory(uint32_t category, uint32_t reqCount, _JRLogList **ppList)
{
    return ZTJRLWRAPGetEventsWithFilter(0, static_cast<uint16_t>(category), nullptr, 0, 0, 0, 0,
                                        reqCount, ppList);
}

// The counterpart for severity: category and the remaining criteria are zero or null, and severity
// is likewise reduced to its low 16 bits.
int32_t ZTJRLWRAPGetEventsBySeverity(uint32_t severity, uint32_t reqCount, _JRLogList **ppList)
{
    return ZTJRLWRAPGetEventsWithFilter(0, 0, nullptr, static_cast<uint16_t>(severity), 0, 0, 0,
                                        reqCount, ppList);
}

// Several categories, message ID prefixes and severities, each given as a pointer with its own
// count, plus a keyword. The flow is that of the single-value query, but the fill step chooses the
// error status itself.
int32_t ZTJRLWRAPIntfGetEventsWithMultipleFilter(
    uint16_t agentID, const uint16_t *pCategories, uint32_t numCategories,
    const char *const *ppMsgIdPrefixes, uint32_t numMsgIdPrefixes, const uint16_t *pSeverities,
    uint32_t numSeverities, const char *pKeywordStr, int64_t startTime, int64_t endTime,
    uint32_t startSeq, uint32_t reqCount, _JRLogList **ppList)
{
    return ZT_GUARD(SM_STATUS_FAILURE, {
        ZT_LOG1(9, "ZTJRLWRAPIntfGetEventsWithMultipleFilter", "entry\n");
        int32_t status = SM_STATUS_FAILURE;
        if (ppList != nullptr) {
            *ppList = nullptr;
            const FillLog log{"ZTJRLWRAPIntfGetEventsWithMultipleFilter", " calloc failed\n",
                              false};
            // startSeq and reqCount take the two generic places at the end of the group, which the
            // skip calls use for skipCount and reqCount.
            const MultiFilterArgs args = multiArgs(
                agentID, pCategories, numCategories, ppMsgIdPrefixes, numMsgIdPrefixes, pSeverities,
                numSeverities, pKeywordStr, startTime, endTime, startSeq, reqCount);
            // This listing asks for DstShift::EachNonZeroBound, whereas the page query passes
            // DstShift::None. The same time bounds can therefore be treated differently by the
            // two, and the choice must not be unified without checking both.
            auto rec =
                ztjrl::filter::fillMultiFilter(args, DstShift::EachNonZeroBound, log, &status);
            if (rec) {
                _JRLogList *list = nullptr;
                status = ZTJRLWRAPGetEventsWithMultipleFilterDatacache(rec.get(), &list);
                // Takes ownership at once, so no path between here and release() has to free the
                // list by hand.
                ztjrl::CHolder<_JRLogList> result(list);
                if (status != 0)
                    ZT_LOG1(8, "ZTJRLWRAPIntfGetEventsWithMultipleFilter",
                            "call to ZTJRLWRAPGetEventsWithMultipleFilterDatacache() failed "
                            "with %d\n",
                            status);
                else
                    *ppList = result.release();
            }
        }
        ZT_LOG1(9, "ZTJRLWRAPIntfGetEventsWithMultipleFilter", "exit, returning %d\n", status);
        return status;
    });
}

// Clears the result, then times the interface function; the status is that function's own.
int32_t ZTJRLWRAPGetEventsWithMultipleFilter(uint16_t agentID, const uint16_t *pCategories,
                                             uint32_t numCategories,
                                             const char *const *ppMsgIdPrefixes,
                                             uint32_t numMsgIdPrefixes, const uint16_t *pSeverities,
                                             uint32_t numSeverities, const char *pKeywordStr,
                                             int64_t startTime, int64_t endTime, uint32_t startSeq,
                                             uint32_t reqCount, _JRLogList **ppList)
{
    if (ppList != nullptr)
        *ppList = nullptr;
    return timed(
        "JRLWRAP: ZTJRLWRAPGetEventsWithMultipleFilter: Time taken for the filter = %u.%u \n", [&] {
            return ZTJRLWRAPIntfGetEventsWithMultipleFilter(
                agentID, pCategories, numCategories, ppMsgIdPrefixes, numMsgIdPrefixes, pSeverities,
                numSeverities, pKeywordStr, startTime, endTime, startSeq, reqCount, ppList);
        });
}

// ---- Skip-counted listing ---------------------------------------------------------------

int32_t ZTJRLWRAPIntfGetEventsWithMultipleFilterAndSkip(
    uint16_t agentID, const uint16_t *pCategories, uint32_t numCategories,
    const char *const *ppMsgIdPrefixes, uint32_t numMsgIdPrefixes, const uint16_t *pSeverities,
    uint32_t numSeverities, const char *pKeywordStr, int64_t startTime, int64_t endTime,
    uint32_t skipCount, uint32_t reqCount, uint32_t *pTotal, _JRLogFilteredCountList **ppList)
{
    // Everything specific to this call sits in kSkipCall; the arguments are only grouped and
    // passed on. skipCount goes before reqCount, and multiArgs cannot detect an exchange of the
    // two.
    return ZT_GUARD(SM_STATUS_FAILURE, {
        return runSkipListing(kSkipCall,
                              multiArgs(agentID, pCategories, numCategories, ppMsgIdPrefixes,
                                        numMsgIdPrefixes, pSeverities, numSeverities, pKeywordStr,
                                        startTime, endTime, skipCount, reqCount),
                              pTotal, ppList);
    });
}

// Same arguments and ownership rules as the function above; only the descriptor differs, so a
// change to shared behaviour belongs in runSkipListing.
int32_t ZTJRLWRAPIntfGetEventsWithMultipleFilterAndMultipleSkip(
    uint16_t agentID, const uint16_t *pCategories, uint32_t numCategories,
    const char *const *ppMsgIdPrefixes, uint32_t numMsgIdPrefixes, const uint16_t *pSeverities,
    uint32_t numSeverities, const char *pKeywordStr, int64_t startTime, int64_t endTime,
    uint32_t skipCount, uint32_t reqCount, uint32_t *pTotal, _JRLogFilteredCountList **ppList)
{
    return ZT_GUARD(SM_STATUS_FAILURE, {
        return runSkipListing(kMultipleSkipCall,
                              multiArgs(agentID, pCategories, numCategories, ppMsgIdPrefixes,
                                        numMsgIdPrefixes, pSeverities, numSeverities, pKeywordStr,
                                        startTime, endTime, skipCount, reqCount),
                              pTotal, ppList);
    });
}

// Does not touch pTotal or ppList itself: the clearing of *ppList and the null checks happen in
// runSkipListing.
int32_t ZTJRLWRAPGetEventsWithMultipleFilterAndSkip(
    uint16_t agentID, const uint16_t *pCategories, uint32_t numCategories,
    const char *const *ppMsgIdPrefixes, uint32_t numMsgIdPrefixes, const uint16_t *pSeverities,
    uint32_t numSeverities, const char *pKeywordStr, int64_t startTime, int64_t endTime,
    uint32_t skipCount, uint32_t reqCount, uint32_t *pTotal, _JRLogFilteredCountList **ppList)
{
    return timed("JRLWRAP: ZTJRLWRAPGetEventsWithMultipleFilterAndSkip: Time taken for the "
                 "filter = %u.%u \n",
                 [&] {
                     return ZTJRLWRAPIntfGetEventsWithMultipleFilterAndSkip(
                         agentID, pCategories, numCategories, ppMsgIdPrefixes, numMsgIdPrefixes,
                         pSeverities, numSeverities, pKeywordStr, startTime, endTime, skipCount,
                         reqCount, pTotal, ppList);
                 });
}

// Must call the MultipleSkip twin. The signatures of both interface functions are identical, so
// the compiler would accept the wrong one.
int32_t ZTJRLWRAPGetEventsWithMultipleFilterAndMultipleSkip(
    uint16_t agentID, const uint16_t *pCategories, uint32_t numCategories,
    const char *const *ppMsgIdPrefixes, uint32_t numMsgIdPrefixes, const uint16_t *pSeverities,
    uint32_t numSeverities, const char *pKeywordStr, int64_t startTime, int64_t endTime,
    uint32_t skipCount, uint32_t reqCount, uint32_t *pTotal, _JRLogFilteredCountList **ppList)
{
    return timed("JRLWRAP: ZTJRLWRAPGetEventsWithMultipleFilterAndMultipleSkip: Time taken for "
                 "the filter = %u.%u \n",
                 [&] {
                     return ZTJRLWRAPIntfGetEventsWithMultipleFilterAndMultipleSkip(
                         agentID, pCategories, numCategories, ppMsgIdPrefixes, numMsgIdPrefixes,
                         pSeverities, numSeverities, pKeywordStr, startTime, endTime, skipCount,
                         reqCount, pTotal, ppList);
                 });
}

// ---- Page data --------------------------------------------------------------------------

int32_t ZTJRLWRAPIntfGetPageData(uint16_t agentID, const uint16_t *pCategories,
                                 uint32_t numCategories, const char *const *ppMsgIdPrefixes,
                                 uint32_t numMsgIdPrefixes, const uint16_t *pSeverities,
                                 uint32_t numSeverities, const char *pKeywordStr, int64_t startTime,
                                 int64_t endTime, uint32_t startSeq, uint32_t eventCountPerPage,
                                 _JRLogPageData **ppPageData)
{
    // Allocates the page block here and lets the data cache fill it, whereas the listings receive
    // a list made by the call. *ppPageData is written only on success and is not cleared
    // beforehand, so callers should go by the status or set the pointer to null themselves.
    return ZT_GUARD(SM_STATUS_FAILURE, {
        ZT_LOG1(9, "ZTJRLWRAPIntfGetPageData", "entry\n");
        int32_t status = SM_STATUS_FAILURE;
        if (eventCountPerPage == 0) {
            // The page size is tested before the output pointer, so a count of 0 gives
            // JRL_STATUS_INVALID_PAGE_COUNT even when ppPageData is null. A null pointer with a
            // valid count gives SM_STATUS_FAILURE.
            ZT_LOG1(8, "ZTJRLWRAPIntfGetPageData", " Invalid page count! eventCountPerPage=%u\n",
                    eventCountPerPage);
            status = JRL_STATUS_INVALID_PAGE_COUNT;
        } else if (ppPageData != nullptr) {
            const FillLog log{"ZTJRLWRAPIntfGetPageData",
                              " cannot allocate JRLogEventMutipleFilter\n", true};
            // The last value is 0 because this query has no requested count; the page size is set
            // separately once the record exists.
            const MultiFilterArgs args =
                multiArgs(agentID, pCategories, numCategories, ppMsgIdPrefixes, numMsgIdPrefixes,
                          pSeverities, numSeverities, pKeywordStr, startTime, endTime, startSeq, 0);
            auto rec = ztjrl::filter::fillMultiFilter(args, DstShift::None, log, &status);
            if (rec) {
                // The fill function receives no page size, so this has to be stored after the fill
                // and before the data-cache call reads the record.
                rec->eventCountPerPage = eventCountPerPage;
                // Allocated only after the record was filled, so a rejected filter costs no page
                // block. JRL_PAGE_DATA_SIZE sets the room available to the data cache.
                auto block = allocZeroed<_JRLogPageData>(JRL_PAGE_DATA_SIZE);
                if (!block) {
                    dlog_printf(8, ztjrl::kDlogModule,
                                "JRLWRAP: ZTJRLWRAPIntfGetPageData:Memory Allocation failed");
                    status = SM_STATUS_NO_MEMORY;
                } else {
                    // Both blocks are only lent to the call; the holders still own them and
                    // release them if it fails.
                    status = ZTJRLWRAPGetPageDataDataCache(rec.get(), block.get());
                    // release() is what keeps the page block alive for the caller. The filter
                    // record is not released this way and ends with its scope.
                    if (status != 0)
                        ZT_LOG1(8, "ZTJRLWRAPIntfGetPageData", "ZTJRLWRAPIntfGetPageData failed");
                    else
                        *ppPageData = block.release();
                }
            }
        }
        ZT_LOG1(9, "ZTJRLWRAPIntfGetPageData", "exit, returning %d\n", status);
        return status;
    });
}

// Adds nothing but the timing. A rejected page count is timed and logged like a real query, since
// the check lies inside the interface function.
int32_t ZTJRLWRAPGetPageData(uint16_t agentID, const uint16_t *pCategories, uint32_t numCategories,
                             const char *const *ppMsgIdPrefixes, uint32_t numMsgIdPrefixes,
                             const uint16_t *pSeverities, uint32_t numSeverities,
                             const char *pKeywordStr, int64_t startTime, int64_t endTime,
                             uint32_t startSeq, uint32_t eventCountPerPage,
                             _JRLogPageData **ppPageData)
{
    return timed("JRLWRAP: ZTJRLWRAPGetPageData: Time taken for the filter = %u.%u \n", [&] {
        return ZTJRLWRAPIntfGetPageData(agentID, pCategories, numCategories, ppMsgIdPrefixes,
                                        numMsgIdPrefixes, pSeverities, numSeverities, pKeywordStr,
                                        startTime, endTime, startSeq, eventCountPerPage,
                                        ppPageData);
    });
}

// ---- Configuration results --------------------------------------------------------------

int32_t ZTJRLWRAPIntfGetConfigResultsFromSeqNumber(uint32_t seqNum, char **ppText, uint32_t *pSize)
{
    // Looks up the configuration text for one sequence number. On success the caller owns *ppText
    // and *pSize holds the size reported by the data cache; on the failing paths that have both
    // pointers, the text is null and the size 0.
    return ZT_GUARD(SM_STATUS_FAILURE, {
        if (pSize != nullptr)
            *pSize = 0;
        ZT_LOG1(9, "ZTJRLWRAPIntfGetConfigResultsFromSeqNumber", "entry\n");
        int32_t status = SM_STATUS_FAILURE;
        if (ppText == nullptr || pSize == nullptr) {
            // Nothing can be handed out; refused without touching either pointer.
        } else if (seqNum == 0) {
            // Sequence number 0 is refused before anything is allocated, with a status of its own
            // that callers can tell apart from a failed lookup.
            ZT_LOG1(9, "ZTJRLWRAPIntfGetConfigResultsFromSeqNumber",
                    "Sequence Number =%u is invalid\n", seqNum);
            *ppText = nullptr;
            status = JRL_STATUS_INVALID_SEQUENCE;
        } else {
            // The signed cast affects this log line only; the lookup below receives the unsigned
            // seqNum.
            ZT_LOG1(9, "ZTJRLWRAPIntfGetConfigResultsFromSeqNumber", "Sequence Number = %d\n",
                    static_cast<int>(seqNum));
            // The text goes into a block of fixed size that starts as all zeros, so it reads as an
            // empty string until the data cache writes to it.
            auto text = allocZeroed<char>(JRL_CONFIG_RESULTS_TEXT_SIZE);
            *ppText = nullptr;
            if (!text) {
                ZT_LOG1(9, "ZTJRLWRAPIntfGetConfigResultsFromSeqNumber",
                        "Memory Allocation failed\n");
                *pSize = 0;
                status = SM_STATUS_NO_MEMORY;
            } else {
                // The call wants the address of a pointer, so it gets a separate one. The holder
                // keeps the original address, and that block is the one logged, released and
                // handed out.
                char *buffer = text.get();
                // *pSize is still 0 from the top of the function when this call starts; it serves
                // as an output, not as a statement of the buffer's capacity.
                status = ZTJRLWRAPGetConfigResultsFromSeqNumberDataCache(seqNum, &buffer, pSize);
                if (status != 0) {
                    ZT_LOG1(9, "ZTJRLWRAPIntfGetConfigResultsFromSeqNumber",
                            "call to ZTJRLWRAPGetConfigResultsFromSeqNumberDataCache() failed "
                            "with %d\n",
                            status);
                    *pSize = 0;
                } else {
                    // Printing with %s needs a terminator within the block. The zero fill provides
                    // one as long as the data cache leaves at least one byte after the text
                    // unwritten.
                    ZT_LOG1(9, "ZTJRLWRAPIntfGetConfigResultsFromSeqNumber",
                            "returning Value  %s\n", text.get());
                    ZT_LOG1(9, "ZTJRLWRAPIntfGetConfigResultsFromSeqNumber",
                            "returning pSize = %d\n", static_cast<int>(*pSize));
                    *ppText = text.release();
                }
            }
        }
        ZT_LOG1(9, "ZTJRLWRAPIntfGetConfigResultsFromSeqNumber", "exit, returning %d\n", status);
        return status;
    });
}

// Clearing the outputs is left to the interface function, which also sets *pSize to 0 for refused
// calls.
int32_t ZTJRLWRAPGetConfigResultsFromSeqNumber(uint32_t seqNum, char **ppText, uint32_t *pSize)
{
    return timed("JRLWRAP: ZTJRLWRAPGetConfigResultsFromSeqNumber: Time taken for the filter = "
                 "%u.%u \n",
                 [&] { return ZTJRLWRAPIntfGetConfigResultsFromSeqNumber(seqNum, ppText, pSize); });
}

// Collects the configuration results that belong to one job ID. As with the page query, *ppList is
// written only on success, so it keeps its earlier value after a failure.
int32_t ZTJRLWRAPIntfGetConfigResultsInstancesFromJobID(const char *pJID,
                                                        _JRLogConfigResultsList **ppList)
{
    return ZT_GUARD(SM_STATUS_FAILURE, {
        ZT_LOG1(9, "ZTJRLWRAPIntfGetConfigResultsInstancesFromJobID", "entry\n");
        int32_t status = SM_STATUS_FAILURE;
        if (pJID == nullptr) {
            // pJID is checked first because it is later printed with %s and passed to the data
            // cache. A null job ID is logged, whereas a null ppList leads to SM_STATUS_FAILURE
            // without an error line.
            ZT_LOG1(8, "ZTJRLWRAPIntfGetConfigResultsInstancesFromJobID", "pJID is NULL\n");
        } else if (ppList != nullptr) {
            ZT_LOG1(9, "ZTJRLWRAPIntfGetConfigResultsInstancesFromJobID", "Job ID = %s\n", pJID);
            // One block of fixed size holds the whole result, and the zero fill means that entries
            // the data cache does not write stay zero.
            auto list = allocZeroed<_JRLogConfigResultsList>(JRL_CONFIG_RESULTS_LIST_SIZE);
            if (!list) {
                ZT_LOG1(8, "ZTJRLWRAPIntfGetConfigResultsInstancesFromJobID",
                        "cannot allocate memory\n");
                status = SM_STATUS_NO_MEMORY;
            } else {
                // The call fills the block in place and gets no way to replace it, unlike the list
                // queries, which hand back a pointer.
                status = ZTJRLWRAPGetConfigResultsFromJobIdDataCache(pJID, list.get());
                // On failure the list holder releases the block, including any entries already
                // written, so a partial result is never handed out.
                if (status != 0)
                    ZT_LOG1(8, "ZTJRLWRAPIntfGetConfigResultsInstancesFromJobID",
                            "call to ZTJRLWRAPGetConfigResultsFromJobIdDataCache() failed with "
                            "%d\n",
                            status);
                else
                    *ppList = list.release();
            }
        }
        ZT_LOG1(9, "ZTJRLWRAPIntfGetConfigResultsInstancesFromJobID", "exit, returning %d\n",
                status);
        return status;
    });
}

// Timing wrapper; the argument checks and their log lines run inside the measured call.
int32_t ZTJRLWRAPGetConfigResultsInstancesFromJobID(const char *pJID,
                                                    _JRLogConfigResultsList **ppList)
{
    return timed("JRLWRAP: ZTJRLWRAPGetConfigResultsInstancesFromJobID: Time taken for the "
                 "filter = %u.%u \n",
                 [&] { return ZTJRLWRAPIntfGetConfigResultsInstancesFromJobID(pJID, ppList); });
}

} // extern "C"
