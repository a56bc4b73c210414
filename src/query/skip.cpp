// skip.cpp - the skip-counted listing: one pass newest to oldest counts the matches, sizes the
// block and notes the matches after the skipped ones; the wanted ones are then converted into
// the block without reading or filtering the log a second time.
//
// The pass walks the data cache's entry collection itself, newest first by key: every entry the
// cache holds, whatever the log object's range says (another process fills the cache, so the
// range may lag behind its entries or be unreadable for a moment). Nothing of the log is copied
// but the matches that can reach the block (at most its 1 MiB of records and a few spares). A
// cache with no entry fails as an empty collection does ("loadCache failed"). A data cache that
// keeps an index (entry_index.hpp) answers the counting pass instead: the counts, and the
// entries of the page only. walkSnapshot runs the same steps over a map already loaded.
#include "query/skip.hpp"

#include "common/bytes.hpp"
#include "common/dlog.hpp"
#include "common/heap.hpp"
#include "query/cache.hpp"
#include "query/convert.hpp"
#include "query/entry_index.hpp"
#include "query/filter.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <map>
#include <vector>

using DataAbstraction::JRLEntry_gen;
using ztjrl::filter::buildFilterSets;
using ztjrl::filter::FilterSets;
using ztjrl::filter::matchesFilter;
using ztjrl::filter::validateFilter;

namespace
{

constexpr const char kEngineStep[] = "GetMultipleFilterAndMultipleSkip";
constexpr const char kWalkStep[] = "enumerateAndCopy";
constexpr uint32_t kEmptyResultSize = JRL_FILTERED_COUNT_LIST_MIN_SIZE;
constexpr uint32_t kRecordsOffset = sizeof(_JRLogFilteredCountList);
constexpr uint64_t kAllocationCap = 1048576;
// Copies kept beyond the wanted number, for matches that fail to convert.
constexpr uint32_t kSpareCopies = 64;
// More records than a block of kAllocationCap bytes can take (none is shorter than its fixed
// header): their estimates alone reach the cap.
constexpr uint32_t kMostRecords = kAllocationCap / JRL_RECORD_FIXED_SIZE + 1;

#define SKIP_LOG(level, step, ...) ZT_LOG2_AT(level, ::ztjrl::kDbusFile, step, __VA_ARGS__)

using ztjrl::skip::Snapshot;
using ResultHolder = ztjrl::CHolder<_JRLogFilteredCountList>;

ResultHolder allocResult(uint32_t size)
{
    return ResultHolder(static_cast<_JRLogFilteredCountList *>(std::calloc(1, size)));
}

struct FirstPass {
    uint32_t entries = 0;   // entries walked
    uint32_t total = 0;     // every match
    uint64_t estimate = 0;  // estimated bytes of the wanted matches
    uint32_t estimated = 0; // how many matches the estimate covers
    // The matches after the skipped ones, newest first: the copying step takes them in turn
    // until wanted records are in the block (a match that fails to convert makes room for the
    // next), so the filter runs once per entry. In a walk over the log they are copies, held
    // while they stay within what the block could take.
    std::vector<const JRLEntry_gen *> candidates;
    std::deque<JRLEntry_gen> held;
    uint64_t heldBytes = 0;
    // More matches followed than were held: should the copying step need them (only when held
    // ones failed to convert), it walks the cache again from resumeFrom, the first one not held.
    bool truncated = false;
    uint32_t resumeFrom = 0;
};

// Counts one entry of the newest-to-oldest walk. keep: the entry does not outlive this call,
// so a candidate is held as a copy.
void countEntry(FirstPass &pass, const JRLEntry_gen &entry,
                const _JRLogEventMutipleFilterSkip &filter, const FilterSets &sets, uint32_t skip,
                uint32_t wanted, bool keep)
{
    ++pass.entries;
    if (!matchesFilter(entry, filter, sets))
        return;
    const uint32_t index = pass.total++;
    if (index < skip)
        return;
    uint64_t size = 0;
    if (pass.estimated < wanted || keep)
        size = estimateEventSize(entry, filter.tlvSkip);
    if (pass.estimated < wanted) {
        pass.estimate += size;
        ++pass.estimated;
    }
    if (!keep) {
        pass.candidates.push_back(&entry);
        return;
    }
    if (pass.truncated)
        return;
    if (pass.heldBytes <= kAllocationCap && pass.held.size() <= uint64_t{wanted} + kSpareCopies) {
        pass.held.push_back(entry);
        pass.heldBytes += size;
        pass.candidates.push_back(&pass.held.back());
    } else {
        pass.truncated = true;
        pass.resumeFrom = entry.seqNumber();
    }
}

uint32_t allocationSize(uint64_t estimate)
{
    return static_cast<uint32_t>(
        std::min<uint64_t>(estimate + estimate / 10 + kEmptyResultSize, kAllocationCap));
}

// Second step: converts the matches after the skipped ones into the block until wanted are
// there. Returns false when an exception ended it before any record was copied.
bool copyMatches(const FirstPass &pass, const _JRLogEventMutipleFilterSkip &filter,
                 const FilterSets &sets, uint32_t wanted, _JRLogFilteredCountList &list,
                 uint32_t allocSize, uint32_t &used)
{
    auto *base = reinterpret_cast<uint8_t *>(&list);
    const uint8_t tlvSkip = filter.tlvSkip;
    auto convert = [&](const JRLEntry_gen &entry) {
        const int rc = CopyeventExcludingLargeTLV_DC(base + used, entry, used, allocSize, tlvSkip);
        if (rc < 0) {
            SKIP_LOG(1, kWalkStep,
                     "CopyeventExcludingLargeTLV_DC failed for key %s: %d, skipping event",
                     generic_helper::makeKey(entry.seqNumber()).c_str(), rc);
            return;
        }
        const uint16_t recordSize = ztjrl::load<uint16_t>(base, used);
        list.numEvents = list.numEvents + 1;
        used += recordSize;
    };
    try {
        for (const JRLEntry_gen *entry : pass.candidates) {
            if (list.numEvents >= wanted)
                break;
            convert(*entry);
        }
        if (pass.truncated && list.numEvents < wanted) {
            walkCacheNewestFirst(
                [&](const JRLEntry_gen &entry) {
                    if (matchesFilter(entry, filter, sets))
                        convert(entry);
                    return list.numEvents < wanted;
                },
                pass.resumeFrom);
        }
    } catch (const std::exception &e) {
        SKIP_LOG(1, kWalkStep, "Exception: %s", e.what());
        return list.numEvents != 0;
    }
    return true;
}

// The walk-and-copy step after the first pass. False on failure, with *ppList NULL.
bool copyStep(const FirstPass &pass, const _JRLogEventMutipleFilterSkip &filter,
              const FilterSets &sets, _JRLogFilteredCountList **ppList)
{
    SKIP_LOG(4, kWalkStep, "Entry");
    *ppList = nullptr;
    const uint32_t n = pass.entries;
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

    const uint32_t allocSize = allocationSize(pass.estimate);
    ResultHolder list = allocResult(allocSize);
    if (!list) {
        SKIP_LOG(1, kWalkStep, "calloc(%u) failed for %u events", allocSize, pass.estimated);
        return false;
    }
    SKIP_LOG(4, kWalkStep, "reqcount=%u, skip=%u, tlvSkip=%u, allocSize=%u", wanted, skip,
             static_cast<unsigned>(tlvSkip), allocSize);

    uint32_t used = kRecordsOffset;
    if (!copyMatches(pass, filter, sets, wanted, *list, allocSize, used))
        return false;
    list->totalFiltered = pass.total;
    const uint32_t events = list->numEvents;
    *ppList = list.release();
    SKIP_LOG(4, kWalkStep, "Exit: alloc=%u, used=%u, events=%u, totalFiltered=%u", allocSize, used,
             events, pass.total);
    return true;
}

// The first pass over the cache's entry collection, newest first, one entry at a time: only the
// candidates that can reach the block are kept. False, with loadCache's line, when the
// collection cannot be read or holds no entry.
bool countLog(const _JRLogEventMutipleFilterSkip &filter, const FilterSets &sets, FirstPass &pass)
{
    // With no count every match is wanted: the number of entries is not known before the walk.
    const uint32_t wanted = filter.reqCount != 0 ? filter.reqCount : UINT32_MAX;
    return walkCacheNewestFirst([&](const JRLEntry_gen &entry) {
               countEntry(pass, entry, filter, sets, filter.skipCount, wanted, true);
               return true;
           }) == 0;
}

// The first pass answered by the data cache's index: the number of entries and of matches, and
// the entries of the matches after the skipped ones that can reach the block. False when the
// cache keeps no index or cannot answer (and when it holds no entry, which the walk reports).
bool countFromIndex(const _JRLogEventMutipleFilterSkip &filter, const FilterSets &sets,
                    FirstPass &pass, DataAbstraction::EntryIndexAnswer &answer)
{
    DataAbstraction::EntryIndexQuery query = ztjrl::query::indexQueryOf(filter, sets);
    query.skip = filter.skipCount;
    query.take = std::min<uint32_t>(filter.reqCount != 0 ? filter.reqCount : UINT32_MAX,
                                    kMostRecords + kSpareCopies);
    if (!ztjrl::query::askIndex(query, sets, answer) || answer.entries == 0)
        return false;
    pass.entries = static_cast<uint32_t>(std::min<uint64_t>(answer.entries, UINT32_MAX));
    pass.total = static_cast<uint32_t>(answer.matches);
    const uint32_t wanted = filter.reqCount != 0 ? filter.reqCount : pass.entries;
    for (const JRLEntry_gen &entry : answer.page) {
        if (pass.estimated < wanted) {
            pass.estimate += estimateEventSize(entry, filter.tlvSkip);
            ++pass.estimated;
        }
        pass.candidates.push_back(&entry);
    }
    // Matches after the page that were not handed over: the copying step walks to them should
    // it need them.
    const uint64_t after = answer.matches > query.skip ? answer.matches - query.skip : 0;
    if (!answer.page.empty() && answer.page.size() < after && answer.page.back().seqNumber() != 0) {
        pass.truncated = true;
        pass.resumeFrom = answer.page.back().seqNumber() - 1;
    }
    return true;
}

} // namespace

// The walk-and-copy step of the skip listing over a loaded snapshot.
bool ztjrl::skip::walkSnapshot(const Snapshot &snapshot, const _JRLogEventMutipleFilterSkip &filter,
                               const FilterSets &sets, _JRLogFilteredCountList **ppList)
{
    FirstPass pass;
    const uint32_t n = static_cast<uint32_t>(snapshot.size());
    if (n >= filter.skipCount) {
        const uint32_t wanted = filter.reqCount != 0 ? filter.reqCount : n;
        for (auto it = snapshot.rbegin(); it != snapshot.rend(); ++it)
            countEntry(pass, it->second, filter, sets, filter.skipCount, wanted, false);
    }
    pass.entries = n;
    return copyStep(pass, filter, sets, ppList);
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
    FirstPass pass;
    DataAbstraction::EntryIndexAnswer indexed; // the entries pass.candidates point to
    if (!countFromIndex(*filter, sets, pass, indexed)) {
        pass = FirstPass{};
        if (!countLog(*filter, sets, pass)) {
            SKIP_LOG(1, kEngineStep, "loadCache failed");
            return -1;
        }
    }
    if (!copyStep(pass, *filter, sets, ppList)) {
        SKIP_LOG(1, kEngineStep, "enumerateAndCopy failed");
        return -1;
    }
    SKIP_LOG(4, kEngineStep, "Exit");
    return 0;
}

} // namespace JRLWrapers
