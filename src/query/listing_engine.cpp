// listing_engine.cpp - the non-template steps of the walk and the plain engine's filter.
#include "query/listing_engine.hpp"

#include "ztjrlwrap/toolkit.h"

namespace ztjrl::query
{

// Turns the requested start and count into a window over the sequence numbers that readRange
// reports. The window is written only on success; on false it keeps its former contents.
bool planWalk(uint32_t startSeq, uint32_t reqCount, WalkWindow &window, const char *step,
              RangeReader readRange)
{
    uint32_t first = 0;
    uint32_t last = 0;
    if (readRange(&first, &last) != 0) {
        ZT_LOG2_AT(1, kDbusFile, step, "Error in Get_Start_End_Seq_Number_DC");
        return false;
    }
    // A start of 0 skips the range check because it stands for the newest entry. With a log of 10
    // to 50, start 5 or 51 is refused.
    if (startSeq != 0 && (startSeq < first || startSeq > last)) {
        ZT_LOG2_AT(1, kDbusFile, step, "Invalid sequence number %d", static_cast<int>(startSeq));
        return false;
    }
    window.first = first;
    window.start = startSeq != 0 ? startSeq : last;
    // A count of 0 asks for everything from first up to the start, both included: for 10 to 50 and
    // start 0 that is 50 - 10 + 1 = 41, for start 30 it is 21.
    window.wanted = reqCount != 0 ? reqCount : window.start - first + 1;
    return true;
}

// Has to succeed before copyEntry is used on the list, as it provides the initial buffer.
bool startList(ResultList &list, const WalkWindow &window, uint8_t tlvSkip)
{
    reloadZoneBeforeNextComment();
    if (!list.allocate()) {
        ZT_LOG2_AT(1, kDbusFile, kWalkFunc, "Initial calloc(%u) failed", kListInitialSize);
        return false;
    }
    ZT_LOG2_AT(4, kDbusFile, kWalkFunc, "reqcount=%u, tlvSkip=%u", window.wanted,
               static_cast<unsigned>(tlvSkip));
    return true;
}

CopyOutcome copyEntry(ResultList &list, const DataAbstraction::JRLEntry_gen &entry, uint32_t seq,
                      uint8_t tlvSkip, TagMemo &memo)
{
    // The tags are worked out once and used for both the size estimate and the conversion, so the
    // two agree on them. The memo belongs to the caller and can carry over between entries.
    const EntryTags tags(entry.additionalDataRef(), &memo);
    uint32_t attempted = 0;
    // Room is made before converting. If that fails, Stop tells the caller to end, with the events
    // copied so far still in the list.
    switch (list.makeRoomFor(estimateEventSize(entry, tlvSkip, tags), &attempted)) {
    case ResultList::Room::Ready:
        break;
    case ResultList::Room::CapReached:
        ZT_LOG2_AT(1, kDbusFile, kWalkFunc, "Allocation cap reached (%u > %u), returning %u events",
                   attempted, kListSizeCap, list.eventCount());
        return CopyOutcome::Stop;
    case ResultList::Room::GrowFailed:
        ZT_LOG2_AT(1, kDbusFile, kWalkFunc, "calloc(%u) failed during grow, returning %u events",
                   attempted, list.eventCount());
        return CopyOutcome::Stop;
    }
    const int result = list.convert(entry, tlvSkip, tags);
    // A conversion error concerns this entry alone, so it gives Skipped and not Stop.
    if (result < 0) {
        ZT_LOG2_AT(1, kDbusFile, kWalkFunc,
                   "CopyeventExcludingLargeTLV_DC failed for seq %d: %d, skipping event",
                   static_cast<int>(seq), result);
        return CopyOutcome::Skipped;
    }
    return CopyOutcome::Copied;
}

void finishList(ResultList &list)
{
    // The figures are read before trim so that the log shows the sizes the walk reached.
    const uint32_t allocated = list.allocated();
    const uint32_t used = list.used();
    const uint32_t events = list.eventCount();
    list.trim();
    ZT_LOG2_AT(4, kDbusFile, kWalkFunc, "Exit: allocated=%u, used=%u, events=%u", allocated, used,
               events);
}

} // namespace ztjrl::query

namespace JRLWrapers
{

// A field of 0 is unset and passes unchecked. If both fields are bad, the category's status is
// returned.
int validateFilter(const _JRLogPassThruOpts &request)
{
    if (request.category != 0) {
        if (const int status = JRLOGSUPTValidateCategory(request.category); status != 0)
            return status;
    }
    if (request.severity != 0) {
        if (const int status = JRLOGSUPTValidateSeverity(request.severity); status != 0)
            return status;
    }
    return 0;
}

// Both fields must agree with the entry, and a field of 0 accepts any value.
bool matchesFilter(const _JRLogPassThruOpts &request, const DataAbstraction::JRLEntry_gen &entry)
{
    return (request.category == 0 || request.category == entry.category()) &&
           (request.severity == 0 || request.severity == entry.severity());
}

// Generates the code of GetEvents for this pair of types in this translation unit.
template int GetEvents<_JRLogList, _JRLogPassThruOpts>(const _JRLogPassThruOpts *, _JRLogList **);

} // namespace JRLWrapers
