// result_list.cpp - growth, conversion into and trimming of a result list.
#include "query/result_list.hpp"

#include "common/bytes.hpp"
#include "query/convert.hpp"

#include <cstdlib>
#include <cstring>

namespace ztjrl::query
{

namespace
{

// Resizes block to size bytes keeping its first bytes; nullptr (block unchanged) when the heap
// cannot provide it. realloc lets the heap move or resize large blocks without copying them.
uint8_t *resizeBlock(uint8_t *block, uint32_t size)
{
    return static_cast<uint8_t *>(std::realloc(block, size));
}

} // namespace

bool ResultList::allocate()
{
    block_.reset(static_cast<uint8_t *>(std::malloc(kListInitialSize)));
    if (!block_)
        return false;
    allocated_ = kListInitialSize;
    used_ = kListFirstRecordOffset;
    count_ = 0;
    store<uint32_t>(block_.get(), 0, count_);
    return true;
}

ResultList::Room ResultList::makeRoomFor(uint32_t estimate, uint32_t *attemptedSize)
{
    const uint64_t need = roomNeeded(used_, estimate);
    if (need <= allocated_)
        return Room::Ready;
    const uint64_t size = grownSize(allocated_, need);
    *attemptedSize = static_cast<uint32_t>(std::min<uint64_t>(size, UINT32_MAX));
    if (size > kListSizeCap)
        return Room::CapReached;
    uint8_t *grown = resizeBlock(block_.get(), static_cast<uint32_t>(size));
    if (grown == nullptr)
        return Room::GrowFailed;
    (void)block_.release(); // realloc has taken over the old block
    block_.reset(grown);
    allocated_ = static_cast<uint32_t>(size);
    return Room::Ready;
}

int ResultList::convert(const DataAbstraction::JRLEntry_gen &entry, uint8_t tlvSkip)
{
    return convert(entry, tlvSkip, EntryTags(entry.additionalDataRef()));
}

int ResultList::convert(const DataAbstraction::JRLEntry_gen &entry, uint8_t tlvSkip,
                        const EntryTags &tags)
{
    const int result = convertEntry(block_.get() + used_, entry, used_, allocated_, tlvSkip, tags);
    if (result < 0)
        return result;
    used_ += load<uint16_t>(block_.get(), used_);
    ++count_;
    store<uint32_t>(block_.get(), 0, count_);
    return result;
}

void ResultList::trim()
{
    if (used_ <= kListTrimAboveUsed || used_ >= allocated_)
        return;
    uint8_t *exact = resizeBlock(block_.get(), used_);
    if (exact == nullptr)
        return;
    (void)block_.release();
    block_.reset(exact);
    allocated_ = used_;
}

void ResultList::clearTail()
{
    if (block_ && used_ < allocated_)
        std::memset(block_.get() + used_, 0, allocated_ - used_);
}

} // namespace ztjrl::query
