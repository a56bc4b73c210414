// result_list.hpp - the growing result list of the listing engines (_JRLogList layout: u32
// event count, then records back to back).
//
// The list starts at 32812 bytes and grows by half, or to the room needed when that is more,
// with a size estimate taken before each copy, so that every record is converted straight into
// its final place exactly once. A step above 1 MiB ends the walk instead; at the end the slack
// is trimmed off. Blocks come from the C heap and go to callers, who release them with
// SMFreeMem. Every byte of a record is written when it is converted, so the block is not
// cleared while it fills: the bytes past the records are cleared once, when it is handed out,
// and the caller sees a zero-filled block behind its records.
#pragma once

#include "common/heap.hpp"
#include "dataabstraction.hpp"
#include "query/convert.hpp"

#include <algorithm>
#include <cstdint>

namespace ztjrl::query
{

// Growth constants of a result list.
inline constexpr uint32_t kListInitialSize = 32812;   // zero-filled first block
inline constexpr uint32_t kListFirstRecordOffset = 4; // behind the event count
inline constexpr uint32_t kListMarginDivisor = 10;    // room: estimate + estimate / 10 ...
inline constexpr uint32_t kListMarginBytes = 64;      // ... + 64 bytes
inline constexpr uint32_t kListGrowthDivisor = 2;     // step: allocated + allocated / 2
inline constexpr uint32_t kListSizeCap = 1048576;     // a step above this ends the walk
inline constexpr uint32_t kListTrimAboveUsed = 43;    // trim only lists using more than this

// Bytes the list must have before a record estimated at estimate bytes is converted at used.
constexpr uint64_t roomNeeded(uint32_t used, uint32_t estimate)
{
    return uint64_t{used} + estimate + estimate / kListMarginDivisor + kListMarginBytes;
}

// The size a list of allocated bytes grows to when it needs need bytes.
constexpr uint64_t grownSize(uint32_t allocated, uint64_t need)
{
    return std::max<uint64_t>(uint64_t{allocated} + allocated / kListGrowthDivisor, need);
}

class ResultList
{
  public:
    enum class Room {
        Ready,      // the list holds the room needed
        CapReached, // the next step would pass kListSizeCap; nothing changed
        GrowFailed, // the bigger block was not obtained; nothing changed
    };

    // Obtains the first block of kListInitialSize bytes (event count 0). False when the heap
    // cannot provide it.
    bool allocate();

    // Makes sure the list holds roomNeeded(used(), estimate) bytes, growing by the rule above.
    // On CapReached and GrowFailed *attemptedSize is the size that was refused.
    Room makeRoomFor(uint32_t estimate, uint32_t *attemptedSize);

    // Converts entry into the list at its current end (CopyeventExcludingLargeTLV_DC) and, when
    // that succeeds, counts the record. Returns the conversion's result (0, -1 or -2).
    int convert(const DataAbstraction::JRLEntry_gen &entry, uint8_t tlvSkip);
    // The same with the entry's tags looked up already.
    int convert(const DataAbstraction::JRLEntry_gen &entry, uint8_t tlvSkip, const EntryTags &tags);

    // Moves the list into a block of exactly used() bytes when more than kListTrimAboveUsed and
    // fewer than allocated() bytes are used; keeps the larger block when that allocation fails.
    void trim();

    // Hands the block to the caller (free with SMFreeMem), the bytes past the records cleared,
    // and leaves this object empty.
    template <typename List> List *release()
    {
        clearTail();
        allocated_ = used_ = count_ = 0;
        return reinterpret_cast<List *>(block_.release());
    }

    uint32_t eventCount() const { return count_; }
    uint32_t used() const { return used_; }
    uint32_t allocated() const { return allocated_; }
    const uint8_t *data() const { return block_.get(); }

  private:
    void clearTail();

    ztjrl::CHolder<uint8_t> block_;
    uint32_t allocated_ = 0;
    uint32_t used_ = 0;
    uint32_t count_ = 0;
};

} // namespace ztjrl::query
