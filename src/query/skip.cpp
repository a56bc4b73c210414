// skip.cpp - the skip-counted listing: one pass over the snapshot counts the matches, sizes the
// block and notes the matches after the skipped ones; the wanted ones are then converted into
// the block without filtering the log a second time.
#include "query/skip.hpp"

#include "common/dlog.hpp"
#include "common/heap.hpp"
#include "query/cache.hpp"
#include "query/convert.hpp"
#include "query/filter.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <map>
#include <vector>

using DataAbstraction::JRLEntry_gen;

namespace
{

constexpr const char kEngineStep[] = "GetMultipleFilterAndMultipleSkip";
constexpr const char kWalkStep[] = "enumerateAndCopy";
constexpr uint32_t kEmptyResultSize = JRL_FILTERED_COUNT_LIST_MIN_SIZE;
constexpr uint32_t kRecordsOffset = sizeof(_JRLogFilteredCountList);
constexpr uint64_t kAllocationCap = 1048576;

#define SKIP_LOG(level, step, ...) ZT_LOG2_AT(level, ::ztjrl::kDbusFile, step, __VA_ARGS__)

using ztjrl::skip::Snapshot;
using ResultHolder = ztjrl::CHolder<_JRLogFilteredCountList>;

ResultHolder allocResult(uint32_t size)
{
    return ResultHolder(static_cast<_JRLogFilteredCountList *>(std::calloc(1, size)));
}

struct FirstPass {
    uint32_t total = 0;     // every match
    uint64_t estimate = 0;  // estimated bytes of the wanted matches
    uint32_t estimated = 0; // how many matches the estimate covers
    // Every match after the skipped ones, newest first: the copying step takes them in turn
    // until wanted records are in the block (a match that fails to convert makes room for the
    // next), so the filter runs once per entry.
    std::vector<Snapshot::const_reverse_iterator> candidates;
};

// Newest to oldest: count every match, estimate the ones after the skipped ones.
FirstPass countMatches(const Snapshot &snapshot, const _JRLogEventMutipleFilterSkip &filter,
                       const FilterSets &sets, uint32_t skip, uint32_t wanted)
{
    FirstPass pass;
    const uint8_t tlvSkip = filter.tlvSkip;
    for (auto it = snapshot.rbegin(); it != snapshot.rend(); ++it) {
        if (!matchesFilter(it->second, filter, sets))
            continue;
        const uint32_t index = pass.total++;
        if (index < skip)
            continue;
        pass.candidates.push_back(it);
        if (pass.estimated < wanted) {
            pass.estimate += estimateEventSize(it->second, tlvSkip);
            ++pass.estimated;
        }
    }
    return pass;
}

uint32_t allocationSize(uint64_t estimate)
{
    return static_cast<uint32_t>(
        std::min<uint64_t>(estimate + estimate / 10 + kEmptyResultSize, kAllocationCap));
}

// Second step: converts the matches after the skipped ones into the block until wanted are
// there. Returns false when an exception ended it before any record was copied.
bool copyMatches(const FirstPass &pass, uint32_t wanted, uint8_t tlvSkip,
                 _JRLogFilteredCountList &list, uint32_t allocSize, uint32_t &used)
{
    auto *base = reinterpret_cast<uint8_t *>(&list);
    try {
        for (const Snapshot::const_reverse_iterator &it : pass.candidates) {
            if (list.numEvents >= wanted)
                break;
            const int rc =
                CopyeventExcludingLargeTLV_DC(base + used, it->second, used, allocSize, tlvSkip);
            if (rc < 0) {
                SKIP_LOG(1, kWalkStep,
                         "CopyeventExcludingLargeTLV_DC failed for key %s: %d, skipping event",
                         it->first.c_str(), rc);
                continue;
            }
            uint16_t recordSize = 0;
            std::memcpy(&recordSize, base + used, sizeof recordSize);
            list.numEvents = list.numEvents + 1;
            used += recordSize;
        }
    } catch (const std::exception &e) {
        SKIP_LOG(1, kWalkStep, "Exception: %s", e.what());
        return list.numEvents != 0;
    }
    return true;
}

} // namespace

// The walk-and-copy step of the skip listing. False on failure, with *ppList NULL.
bool ztjrl::skip::walkSnapshot(const Snapshot &snapshot, const _JRLogEventMutipleFilterSkip &filter,
                               const FilterSets &sets, _JRLogFilteredCountList **ppList)
{
    SKIP_LOG(4, kWalkStep, "Entry");
    *ppList = nullptr;
    const uint32_t n = static_cast<uint32_t>(snapshot.size());
    const uint32_t reqCount = filter.reqCount;
    const uint32_t wanted = reqCount != 0 ? reqCount : n;
    const uint32_t skip = filter.skipCount;
    const uint8_t tlvSkip = filter.tlvSkip;

    if (n < skip) {
        SKIP_LOG(4, kWalkStep, "skipCount (%u) > entries size (%u), returning empty result", skip,
                 n);
        ResultHolder empty = allocResult(kEmptyResultSize);
        if (!empty) {
            SKIP_LOG(1, kWalkStep, "calloc(%u) failed", kEmptyResultSize);
            return false;
        }
        *ppList = empty.release();
        return true;
    }

    const FirstPass pass = countMatches(snapshot, filter, sets, skip, wanted);
    const uint32_t allocSize = allocationSize(pass.estimate);
    ResultHolder list = allocResult(allocSize);
    if (!list) {
        SKIP_LOG(1, kWalkStep, "calloc(%u) failed for %u events", allocSize, pass.estimated);
        return false;
    }
    SKIP_LOG(4, kWalkStep, "reqcount=%u, skip=%u, tlvSkip=%u, allocSize=%u", wanted, skip,
             static_cast<unsigned>(tlvSkip), allocSize);

    uint32_t used = kRecordsOffset;
    if (!copyMatches(pass, wanted, tlvSkip, *list, allocSize, used))
        return false;
    list->totalFiltered = pass.total;
    const uint32_t events = list->numEvents;
    *ppList = list.release();
    SKIP_LOG(4, kWalkStep, "Exit: alloc=%u, used=%u, events=%u, totalFiltered=%u", allocSize, used,
             events, pass.total);
    return true;
}

namespace JRLWrapers
{

template <>
int GetMultipleFilterAndMultipleSkip<_JRLogFilteredCountList, _JRLogEventMutipleFilterSkip>(
    const _JRLogEventMutipleFilterSkip *filter, _JRLogFilteredCountList **ppList)
{
    SKIP_LOG(4, kEngineStep, "Entry");
    if (filter == nullptr || ppList == nullptr) {
        SKIP_LOG(1, kEngineStep, "Invalid input pointers");
        return -1;
    }
    if (const int32_t st = validateFilter(filter); st != 0) {
        SKIP_LOG(1, kEngineStep, "Invalid filter");
        return st;
    }
    const FilterSets sets = buildFilterSets(*filter);
    Snapshot snapshot;
    if (loadCache(snapshot) != 0) {
        SKIP_LOG(1, kEngineStep, "loadCache failed");
        return -1;
    }
    if (!ztjrl::skip::walkSnapshot(snapshot, *filter, sets, ppList)) {
        SKIP_LOG(1, kEngineStep, "enumerateAndCopy failed");
        return -1;
    }
    SKIP_LOG(4, kEngineStep, "Exit");
    return 0;
}

} // namespace JRLWrapers
