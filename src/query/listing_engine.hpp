// listing_engine.hpp - the walk-and-copy step shared by every listing engine, and the plain
// listing engine JRLWrapers::GetEvents built on it.
//
// enumerateAndCopy reads the log's sequence range, then walks from the start sequence number
// towards the oldest event, one cache read per number. Each entry that is read and that the
// engine's predicate accepts is estimated, makes the result list grow when needed
// (result_list.hpp) and is converted straight into it (convert.hpp). Missing, refused and
// unconvertible entries do not count against the wanted number. Records come out newest first.
//
// Using it from another engine (a filtered listing, say):
//
//     template <typename List, typename Filter>
//     int JRLWrapers::GetEventsWithMultipleFilter(const Filter *f, List **ppList)
//     {
//         ... check pointers, validate, compile the filter into `sets` ...
//         auto accept = [&](const DataAbstraction::JRLEntry_gen &entry) {
//             return ztjrl::filter::matchesFilter(entry, *f, sets);
//         };
//         if (ztjrl::query::enumerateAndCopy(f->startSeq, f->reqCount,
//                                            ztjrl::query::kTlvSkipNone, accept, ppList) != 0) {
//             ZT_LOG2_AT(1, kDbusFile, kFunc, "enumerateAndCopy failed");
//             return -1;
//         }
//         ...
//     }
//
// The predicate takes the entry (const JRLEntry_gen &) and returns true to copy it; it may
// throw a standard exception, which the walk treats like one from the data-access library.
// ppList must not be NULL (check it first, as GetEvents does). The walk's lines carry the
// function name "enumerateAndCopy" and the file field "ztjrlwrapapidbus"; the caller logs its
// own "enumerateAndCopy failed" line under its own name. Growth, cap, grow failure, exceptions
// after the first record and the final trim behave as for the plain listing, whatever the
// predicate. Engines that fill a block of their own (the skip-counted listing) use
// estimateEventSize and CopyeventExcludingLargeTLV_DC directly; to share the tag lookups of an
// entry between its estimate and its conversion, build an EntryTags (with a TagMemo that lives
// for the walk) and use the overloads in convert.hpp that take it.
#pragma once

#include "common/dlog.hpp"
#include "dataabstraction.hpp"
#include "query/cache.hpp"
#include "query/convert.hpp"
#include "query/result_list.hpp"
#include "ztjrlwrap/query.h"

#include <cstdint>
#include <exception>

namespace ztjrl::query
{

// Function name the walk's log lines carry, whichever engine runs it.
inline constexpr const char kWalkFunc[] = "enumerateAndCopy";

// Where a walk starts and how much it wants.
struct WalkWindow {
    uint32_t first = 0;  // the log's first sequence number: the walk stops below it
    uint32_t start = 0;  // sequence number the walk begins at
    uint32_t wanted = 0; // records still wanted
};

// How a walk reads the log's range: readSequenceRange, or an entry that guards it.
using RangeReader = int (*)(uint32_t *pFirst, uint32_t *pLast);

// Reads the range with readRange and places the walk: startSeq 0 means the newest event,
// reqCount 0 means every event down to the oldest. False, with its line logged under step,
// when the range is unreadable or a non-zero startSeq lies outside it. Exceptions of the
// data-access library pass through.
bool planWalk(uint32_t startSeq, uint32_t reqCount, WalkWindow &window,
              const char *step = kWalkFunc, RangeReader readRange = readSequenceRange);

// Obtains the first list block and logs the walk's start. False, logged, when calloc fails.
bool startList(ResultList &list, const WalkWindow &window, uint8_t tlvSkip);

enum class CopyOutcome {
    Copied,  // the record is in the list and counted
    Skipped, // not converted; the walk goes on with the next number
    Stop,    // the list cannot grow any further; the walk ends here
};

// Grows the list for entry (read at sequence number seq) and converts it into it. memo holds
// the walk's tag lookups.
CopyOutcome copyEntry(ResultList &list, const DataAbstraction::JRLEntry_gen &entry, uint32_t seq,
                      uint8_t tlvSkip, TagMemo &memo);

// Trims the list before it is handed out and logs the exit line (sizes as before the trim).
void finishList(ResultList &list);

// The walk-and-copy step. Sets *ppList to NULL first (ppList must not be NULL), then walks as
// described above. Returns 0 with the list in *ppList (the caller's, released with SMFreeMem),
// or -1 with *ppList NULL when the range is unreadable, the start is refused, the first block
// is not obtained or a standard exception arrives before any record was copied; an exception
// after that ends the walk with the records so far. The caller logs its own failure line.
template <typename List, typename Accept>
int enumerateAndCopy(uint32_t startSeq, uint32_t reqCount, uint8_t tlvSkip, Accept &&accept,
                     List **ppList)
{
    static_assert(sizeof(List) >= sizeof(uint32_t), "a list begins with its u32 event count");
    *ppList = nullptr;
    WalkWindow window;
    if (!planWalk(startSeq, reqCount, window))
        return -1;
    ResultList list;
    if (!startList(list, window, tlvSkip))
        return -1;

    DataAbstraction::JRLEntry_gen entry; // one entry object, reset and refilled per number
    TagMemo memo;
    try {
        for (uint32_t seq = window.start; window.wanted > 0 && seq >= window.first; --seq) {
            if (getJRLEntry(generic_helper::makeKey(seq), entry) == 0 && accept(entry)) {
                const CopyOutcome outcome = copyEntry(list, entry, seq, tlvSkip, memo);
                if (outcome == CopyOutcome::Stop)
                    break;
                if (outcome == CopyOutcome::Copied)
                    --window.wanted;
            }
            if (seq == 0)
                break; // never wraps, whatever the first sequence number is
        }
    } catch (const std::exception &e) {
        ZT_LOG2_AT(1, kDbusFile, kWalkFunc, "Exception: %s", e.what());
        if (list.eventCount() == 0)
            return -1;
    }
    finishList(list);
    *ppList = list.release<List>();
    return 0;
}

} // namespace ztjrl::query

namespace JRLWrapers
{

// Category and severity of a plain request: each non-zero one must be valid. Returns 0 or the
// first failing validator's status.
int validateFilter(const _JRLogPassThruOpts &request);

// An entry is wanted when each of category and severity is 0 in the request or equals the
// entry's.
bool matchesFilter(const _JRLogPassThruOpts &request, const DataAbstraction::JRLEntry_gen &entry);

// The plain listing engine. Returns 0 with the list in *ppList (the caller's, released with
// SMFreeMem); -1 for a NULL argument or a failed walk (*ppList NULL); the validator's status
// for an invalid category or severity (*ppList untouched). Standard exceptions raised outside
// the walk pass to the caller.
template <typename List, typename Request> int GetEvents(const Request *request, List **ppList)
{
    using ztjrl::kDbusFile;
    static constexpr const char kFunc[] = "GetEvents";
    ZT_LOG2_AT(4, kDbusFile, kFunc, "Entry");
    if (request == nullptr || ppList == nullptr) {
        ZT_LOG2_AT(1, kDbusFile, kFunc, "Invalid input pointers");
        return -1;
    }
    if (const int status = validateFilter(*request); status != 0) {
        ZT_LOG2_AT(1, kDbusFile, kFunc, "Invalid filter");
        return status;
    }
    ZT_LOG2_AT(4, kDbusFile, kFunc, "keywordStr = %s", ""); // plain requests carry no keyword
    auto accept = [request](const DataAbstraction::JRLEntry_gen &entry) {
        return matchesFilter(*request, entry);
    };
    if (ztjrl::query::enumerateAndCopy(request->startSeq, request->reqCount,
                                       ztjrl::query::kTlvSkipNone, accept, ppList) != 0) {
        ZT_LOG2_AT(1, kDbusFile, kFunc, "enumerateAndCopy failed");
        return -1;
    }
    ZT_LOG2_AT(4, kDbusFile, kFunc, "Exit");
    return 0;
}

extern template int GetEvents<_JRLogList, _JRLogPassThruOpts>(const _JRLogPassThruOpts *,
                                                              _JRLogList **);

} // namespace JRLWrapers
