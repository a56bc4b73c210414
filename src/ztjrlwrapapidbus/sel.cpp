// sel.cpp - the SEL: entry count from the data cache, single records and
// ranges from the log-manager service turned into self-contained ESMEventLogRecord blocks, and
// clearing. Exceptions of the data-access library end in SM_STATUS_REQUEST_FAILED on every
// operation, with the out values as for a failed service call.
#include "ztjrlwrapapidbus/mgmt.hpp"

#include "common/bytes.hpp"
#include "common/dlog.hpp"
#include "ztjrlwrapapidbus/service_call.hpp"

#include <cstdio>
#include <cstring>
#include <exception>
#include <limits>
#include <vector>

namespace ztjrl::mgmt
{
namespace
{

// An index past the end of the event data gives 0, so a record with fewer than three elements can
// still be packed.
uint8_t eventDataByte(const DataAbstraction::SELRecord &rec, size_t i)
{
    return i < rec.eventData.size() ? rec.eventData[i] : 0;
}

// Copies text to base[offset..] within size bytes, always NUL-terminated; returns the offset
// right behind the NUL (or size when the text was cut).
uint64_t putText(uint8_t *base, uint64_t size, uint64_t offset, const char *text, size_t len)
{
    // A full block answers with size again, so later texts are dropped one after the other. It
    // also keeps room at 1 or more, without which room - 1 below would wrap.
    if (offset >= size)
        return size;
    const uint64_t room = size - offset;
    // A text exactly as long as the room is cut too, because the NUL needs a byte: with room 5 and
    // len 5, four characters are copied and the function returns size.
    const uint64_t n = len < room ? len : room - 1;
    std::memcpy(base + offset, text, n);
    base[offset + n] = '\0';
    return offset + n + 1;
}

// Writes "0x<T>h" for the converter's text T at base[offset..], bounded by the block. An empty
// hexadecimal text (a lone NUL) when the conversion fails.
void putHexText(SelBlock &out, uint8_t *base, uint64_t offset, uint64_t &next)
{
    // The converter's input is the raw record already inside the block, so packIpmiRecord must
    // have filled it before this runs.
    char hex[kSelHexBufferSize] = {};
    uint32_t hexSize = kSelHexBufferSize;
    out.convertResult = SMXLTTypeValueToUTF8(base + offsetof(ESMEventLogRecord, selRecord),
                                             ESM_IPMI_SEL_RECORD_SIZE, hex, &hexSize, kSelHexType);
    out.converted = out.convertResult == 0;
    if (!out.converted) {
        // The lone NUL still takes its byte, so next becomes offset + 1 and the secondary text
        // does not overlap it.
        next = putText(base, out.size, offset, "", 0);
        return;
    }
    // Forces an end on the converter's text before "%s" reads it, whatever length was written.
    hex[sizeof hex - 1] = '\0';
    // With offset at or behind the end, the subtraction would wrap to a huge room, so that case
    // becomes 0 and nothing is written.
    const uint64_t room = offset < out.size ? out.size - offset : 0;
    if (room == 0) {
        next = out.size;
        return;
    }
    int n = std::snprintf(reinterpret_cast<char *>(base + offset), room, "0x%sh", hex);
    // snprintf returns the length the whole text would have had, not what it stored, so a cut text
    // counts as room - 1. For 16 raw bytes the text is 2 + 32 + 1 = 35 characters and next is
    // offset + 36.
    const uint64_t written = n < 0 ? 0 : (uint64_t(n) < room ? uint64_t(n) : room - 1);
    next = offset + written + 1;
}

} // namespace

uint64_t selBlockSize(const DataAbstraction::SELRecord &rec)
{
    // A 20-byte message, a 10-byte secondary text and 3 event data bytes give 180 + 20 + 10 + 3 =
    // 213. A text added to the block must be counted here as well, or putText cuts what no longer
    // fits.
    return kSelBlockBaseSize + rec.message.size() + rec.secondaryText.size() + rec.eventData.size();
}

uint8_t selSeverity(int32_t serviceSeverity)
{
    switch (serviceSeverity) {
    case 2:
        return ESM_SEL_SEVERITY_CRITICAL;
    case 1:
        return ESM_SEL_SEVERITY_WARNING;
    default:
        return ESM_SEL_SEVERITY_NORMAL;
    }
}

void packIpmiRecord(const DataAbstraction::SELRecord &rec, uint8_t out[ESM_IPMI_SEL_RECORD_SIZE])
{
    // Fields go in by byte offset with an explicit width, since the layout is packed: the four
    // timestamp bytes start at the odd offset 3. The record carries the time in 32 bits, the
    // surrounding block in 64.
    store<uint16_t>(out, offsetof(ESMIPMISELRecord, recordId), rec.recordId);
    out[offsetof(ESMIPMISELRecord, recordType)] = rec.recordType;
    store<uint32_t>(out, offsetof(ESMIPMISELRecord, timestamp), rec.timestamp);
    store<uint16_t>(out, offsetof(ESMIPMISELRecord, generatorId), rec.generatorId);
    out[offsetof(ESMIPMISELRecord, evmRev)] = rec.evmRev;
    // Sensor type and number have one byte each in the raw record; only the low eight bits are
    // kept.
    out[offsetof(ESMIPMISELRecord, sensorType)] = static_cast<uint8_t>(rec.sensorType);
    out[offsetof(ESMIPMISELRecord, sensorNumber)] = static_cast<uint8_t>(rec.sensorNumber);
    out[offsetof(ESMIPMISELRecord, eventDirType)] = rec.eventDirType;
    // Bytes 13..15 carry the service's event data elements in reverse order.
    const size_t data = offsetof(ESMIPMISELRecord, eventData);
    // Elements {0x01, 0x02, 0x03} end up as 03 02 01; a single element {0x01} ends up as 00 00 01,
    // in the last byte.
    out[data + 0] = eventDataByte(rec, 2);
    out[data + 1] = eventDataByte(rec, 1);
    out[data + 2] = eventDataByte(rec, 0);
}

SelBlock buildSelBlock(const DataAbstraction::SELRecord &rec, uint32_t count)
{
    SelBlock out;
    out.size = selBlockSize(rec);
    // The allocator takes a 32-bit size. Without this check the cast below would shorten the
    // request while the memset still cleared the full 64-bit size. The size stays in the result
    // for the caller's log line.
    if (out.size > std::numeric_limits<uint32_t>::max())
        return out;
    // SMAllocMem rather than calloc: the caller frees with SMFreeMem either way, and the
    // support library's allocator is the one the fault tests can fail.
    auto *raw = static_cast<uint8_t *>(SMAllocMem(static_cast<uint32_t>(out.size)));
    if (!raw)
        return out;
    // Fields not stored below and the unused tail behind the texts reach the caller as zeros.
    std::memset(raw, 0, out.size);
    // The holder owns the memory from here on; raw remains a plain alias for the stores that
    // follow.
    out.block.reset(reinterpret_cast<ESMEventLogRecord *>(raw));

    store<uint64_t>(raw, offsetof(ESMEventLogRecord, timestamp), rec.timestamp);
    store<uint32_t>(raw, offsetof(ESMEventLogRecord, selEntryCount), count);
    raw[offsetof(ESMEventLogRecord, severity)] = selSeverity(rec.severity);
    // Texts are located by offsets from the start of the block, not by pointers, so the block
    // stays valid when copied as a whole.
    store<uint32_t>(raw, offsetof(ESMEventLogRecord, messageOffset),
                    ESM_EVENT_LOG_RECORD_TEXT_OFFSET);
    store<uint16_t>(raw, offsetof(ESMEventLogRecord, recordId), rec.recordId);
    // The block's field is 16 bits wide, so higher bits of the service's value are dropped.
    store<uint16_t>(raw, offsetof(ESMEventLogRecord, nextRecordId),
                    static_cast<uint16_t>(rec.nextRecordId));
    // Has to come before putHexText, which renders these bytes.
    packIpmiRecord(rec, raw + offsetof(ESMEventLogRecord, selRecord));

    // The three texts are laid end to end, each start being the previous return value. With text
    // starting at 48, a 20-character message puts the hexadecimal text at 69 and, after its 35
    // characters and NUL, the secondary text at 105.
    const uint64_t hexAt = putText(raw, out.size, ESM_EVENT_LOG_RECORD_TEXT_OFFSET,
                                   rec.message.c_str(), rec.message.size());
    // The cast loses nothing: putText returns at most out.size, which was checked against 32 bits.
    store<uint32_t>(raw, offsetof(ESMEventLogRecord, rawHexOffset), static_cast<uint32_t>(hexAt));
    uint64_t secondaryAt = hexAt;
    putHexText(out, raw, hexAt, secondaryAt);
    // Stored even when the conversion failed; the offset then lies one byte behind the hexadecimal
    // one.
    store<uint32_t>(raw, offsetof(ESMEventLogRecord, secondaryTextOffset),
                    static_cast<uint32_t>(secondaryAt));
    putText(raw, out.size, secondaryAt, rec.secondaryText.c_str(), rec.secondaryText.size());
    return out;
}

} // namespace ztjrl::mgmt

using namespace ztjrl::mgmt;
using ztjrl::kDbusFile;
using ztjrl::SMHolder;

namespace
{

// Bytes of the pointer array for n records. An empty range still gets one slot, so the caller
// always receives a block to release (an allocator may answer a 0-byte request with NULL).
uint64_t arrayBytes(size_t n)
{
    // With 8-byte pointers, 3 records need 24 bytes and 0 records need 8.
    return uint64_t{n ? n : 1} * sizeof(ESMEventLogRecord *);
}

// Releases the blocks of a range and its pointer array unless they were handed to the caller.
class RangeResult
{
  public:
    // Covers early returns and exceptions alike, so a range is handed out whole or not at all. The
    // blocks go first because their addresses are kept in the array.
    ~RangeResult()
    {
        if (!array_)
            return;
        for (uint32_t i = 0; i < built_; ++i)
            SMFreeMem(array_[i]);
        SMFreeMem(array_);
    }
    bool allocate(size_t n)
    {
        // The caller has already limited n to 32 bits, so this product cannot wrap in 64. With
        // 8-byte pointers, 2^29 records make 2^32 bytes and are refused.
        const uint64_t bytes = arrayBytes(n);
        if (bytes > std::numeric_limits<uint32_t>::max())
            return false;
        array_ = static_cast<ESMEventLogRecord **>(SMAllocMem(static_cast<uint32_t>(bytes)));
        if (array_)
            std::memset(array_, 0, bytes);
        return array_ != nullptr;
    }
    // Takes over the block. There is no bounds check: allocate(n) must have succeeded, and at most
    // n blocks may be added.
    void add(SMHolder<ESMEventLogRecord> block) { array_[built_++] = block.release(); }
    // Passes the array and its blocks to the caller; clearing array_ is what keeps the destructor
    // from freeing them.
    ESMEventLogRecord **release()
    {
        ESMEventLogRecord **a = array_;
        array_ = nullptr;
        return a;
    }

  private:
    ESMEventLogRecord **array_ = nullptr;
    // Slots filled so far, which is also how many blocks the destructor frees.
    uint32_t built_ = 0;
};

// Puts the out values into their failure state, NULL and 0. Either pointer may be NULL, since the
// argument checks call this before both are known to be present.
void failRange(ESMEventLogRecord ***pArray, uint32_t *pCount)
{
    if (pArray)
        *pArray = nullptr;
    if (pCount)
        *pCount = 0;
}

// Reads the SEL entry count that every record block carries. Returns SM_STATUS_SUCCESS, or
// SM_STATUS_REQUEST_FAILED with a line for func when the count cannot be read.
int32_t selCountForBlocks(const char *func, uint32_t *pCount)
{
    // The precise status appears in the log line only; callers see the one general failure code.
    const int32_t status = ZTJRLWRAPIntfGetSELCount(pCount);
    if (status != SM_STATUS_SUCCESS) {
        ZT_LOG2_AT(1, ztjrl::kDbusFile, func, "Error in fetching SELCount %d", status);
        return SM_STATUS_REQUEST_FAILED;
    }
    return SM_STATUS_SUCCESS;
}

// Builds the block of rec and hands it to *pBlock. Returns SM_STATUS_SUCCESS, or
// SM_STATUS_ALLOCATION_FAILED with a line for func when the block cannot be allocated; a failed
// hexadecimal rendering is logged for func and the block is still handed out.
int32_t buildLoggedSelBlock(const char *func, const DataAbstraction::SELRecord &rec, uint32_t count,
                            SMHolder<ESMEventLogRecord> *pBlock)
{
    // The size and the converter's result come back in the SelBlock so that the two log lines here
    // can print them. On failure *pBlock is left as it was.
    SelBlock built = buildSelBlock(rec, count);
    if (!built.block) {
        ZT_LOG2_AT(1, ztjrl::kDbusFile, func, "Error in buffer allocation size %d",
                   static_cast<int>(built.size));
        return SM_STATUS_ALLOCATION_FAILED;
    }
    if (!built.converted)
        ZT_LOG2_AT(1, ztjrl::kDbusFile, func, "Error in SMXLTTypeValue convert %d",
                   built.convertResult);
    *pBlock = std::move(built.block);
    return SM_STATUS_SUCCESS;
}

} // namespace

extern "C" {

// Reads the count from the cached SEL object instead of asking the service for records. *pCount is
// zeroed before the attempt, so it is 0 after a failed read.
int32_t ZTJRLDbusGetSELCount(uint32_t *pCount)
{
    ZT_LOG_DBUS(9, "Entry");
    if (!pCount) {
        ZT_LOG_DBUS(1, "invalid argument");
        return SM_STATUS_BAD_ARGUMENT;
    }
    *pCount = 0;
    // Taken outside the lambdas, where __func__ would name the lambda's call operator instead of
    // this function.
    const char *const func = __func__;
    const int32_t status = ztjrl::service::run(
        [&] {
            DataAbstraction::SEL_gen sel;
            int rc = DataAbstraction::SEL::get_object(kSelObjectPath, sel);
            if (rc != 0) {
                ZT_LOG2_AT(1, kDbusFile, func, "failed fetching from DC %ld",
                           static_cast<long>(rc));
                // The explicit int32_t on the returns gives the lambda a single deduced return
                // type, which service::run adopts as its own.
                return int32_t{SM_STATUS_REQUEST_FAILED};
            }
            *pCount = sel.entryCount();
            return int32_t{SM_STATUS_SUCCESS};
        },
        [&](ztjrl::service::Thrown thrown) {
            ZT_LOG2_AT(1, kDbusFile, func, "failed fetching from DC, exception=%s", thrown.text());
            return int32_t{SM_STATUS_REQUEST_FAILED};
        });
    if (status != SM_STATUS_SUCCESS)
        return status;
    ZT_LOG_DBUS(9, "Exit with value : %d", static_cast<int>(*pCount));
    return SM_STATUS_SUCCESS;
}

// Fetches one record, then the entry count, then builds the block. *ppRecord is written only on
// success, so after a failure it still holds whatever the caller had put there.
int32_t ZTJRLDbusGetSEL(uint32_t recordNum, ESMEventLogRecord **ppRecord)
{
    ZT_LOG_DBUS(9, "Entry recordNum:%d", static_cast<int>(recordNum));
    if (!ppRecord) {
        ZT_LOG_DBUS(1, "invalid argument");
        return SM_STATUS_BAD_ARGUMENT;
    }
    const char *const func = __func__;
    return ztjrl::service::run(
        [&] {
            auto [rec, rc] = DataAbstraction::SEL::GetSELRecordUsingIndexNumber(
                kSelService, kSelObjectPath, recordNum);
            if (rc != 0) {
                ZT_LOG2_AT(1, kDbusFile, func,
                           "SEL::GetSELRecordWithMessage failed:%d for recId:%d", rc,
                           static_cast<int>(recordNum));
                return int32_t{SM_STATUS_REQUEST_FAILED};
            }
            ZT_LOG2_AT(1, kDbusFile, func, "SEL::GetSELRecordWithMessage  done %d", rc);
            uint32_t count = 0;
            SMHolder<ESMEventLogRecord> block;
            // The count is read only after the record has arrived, and a count that cannot be read
            // fails the whole call, because every block has to carry it.
            int32_t status = selCountForBlocks(func, &count);
            if (status == SM_STATUS_SUCCESS)
                status = buildLoggedSelBlock(func, rec, count, &block);
            // Ownership passes to the caller, who frees the block with SMFreeMem.
            if (status == SM_STATUS_SUCCESS)
                *ppRecord = block.release();
            return status;
        },
        [&](ztjrl::service::Thrown thrown) {
            ZT_LOG2_AT(1, kDbusFile, func,
                       "SEL::GetSELRecordWithMessage failed for recId:%d, exception=%s",
                       static_cast<int>(recordNum), thrown.text());
            return int32_t{SM_STATUS_REQUEST_FAILED};
        });
}

// On success the caller owns an array of *pRecordCount pointers and each block it points to, all
// from SMAllocMem. On failure the out values that were given are NULL and 0.
int32_t ZTJRLDbusGetSELRange(uint32_t startIdx, uint32_t endIdx,
                             ESMEventLogRecord ***pESMEventLogRecords, uint32_t *pRecordCount)
{
    ZT_LOG_DBUS(9, "Entry");
    if (!pESMEventLogRecords) {
        ZT_LOG_DBUS(1, "Invalid argument, pESMEventLogRecords is NULL");
        failRange(pESMEventLogRecords, pRecordCount);
        return SM_STATUS_BAD_ARGUMENT;
    }
    if (!pRecordCount) {
        ZT_LOG_DBUS(1, "Invalid argument, pRecordCount is NULL");
        failRange(pESMEventLogRecords, pRecordCount);
        return SM_STATUS_BAD_ARGUMENT;
    }
    // Reset before the index check and the service call, so later failure paths, exceptions
    // included, need not touch the out values.
    failRange(pESMEventLogRecords, pRecordCount);
    // Equal indexes pass and ask for a single position.
    if (startIdx > endIdx) {
        ZT_LOG_DBUS(1, "Invalid argument, startIdx (%u) > endIdx (%u)", startIdx, endIdx);
        return SM_STATUS_BAD_ARGUMENT;
    }
    const char *const func = __func__;
    return ztjrl::service::run(
        [&] {
            // Lives inside the lambda, so its destructor has released a partial range before the
            // exception handler runs.
            RangeResult result;
            auto [records, rc] = DataAbstraction::SELExtended::GetSELRange(
                kSelService, kSelObjectPath, startIdx, endIdx);
            if (rc != 0) {
                ZT_LOG2_AT(1, kDbusFile, func,
                           "SEL::GetSELRange failed for startIdx=%d, endIdx=%d, rc=%d",
                           static_cast<int>(startIdx), static_cast<int>(endIdx), rc);
                return int32_t{SM_STATUS_REQUEST_FAILED};
            }
            // The number of records the service returned counts from here on, not the width of the
            // requested range.
            const size_t n = records.size();
            ZT_LOG2_AT(4, kDbusFile, func, "SEL::GetSELRange done, rc=%d, got %lu records", rc,
                       static_cast<unsigned long>(n));
            // The first test must come first: it keeps the size computation in allocate from
            // wrapping and makes the later cast of n to 32 bits lossless.
            if (n > std::numeric_limits<uint32_t>::max() || !result.allocate(n)) {
                ZT_LOG2_AT(1, kDbusFile, func, "Error in buffer allocation size %d",
                           static_cast<int>(arrayBytes(n)));
                return int32_t{SM_STATUS_ALLOCATION_FAILED};
            }
            // Read once for the whole range, so all its blocks carry the same selEntryCount. An
            // empty range reads it too and fails if that fails.
            uint32_t count = 0;
            const int32_t countStatus = selCountForBlocks(func, &count);
            if (countStatus != SM_STATUS_SUCCESS)
                return countStatus;
            for (const DataAbstraction::SELRecord &rec : records) {
                SMHolder<ESMEventLogRecord> block;
                const int32_t status = buildLoggedSelBlock(func, rec, count, &block);
                // One block that cannot be allocated fails the range; result frees those built
                // before it.
                if (status != SM_STATUS_SUCCESS)
                    return status;
                result.add(std::move(block));
            }
            *pESMEventLogRecords = result.release();
            *pRecordCount = static_cast<uint32_t>(n);
            return int32_t{SM_STATUS_SUCCESS};
        },
        [&](ztjrl::service::Thrown thrown) {
            ZT_LOG2_AT(1, kDbusFile, func,
                       "SEL::GetSELRange failed for startIdx=%d, endIdx=%d, exception=%s",
                       static_cast<int>(startIdx), static_cast<int>(endIdx), thrown.text());
            return int32_t{SM_STATUS_REQUEST_FAILED};
        });
}

int32_t ZTJRLDbusClearSEL(void)
{
    ZT_LOG_DBUS(9, "Entry");
    const char *const func = __func__;
    return ztjrl::service::run(
        [&] {
            int rc = DataAbstraction::SEL::ReserveAndClearSel(kSelService, kSelObjectPath);
            // Only negative results are failures here, unlike the record calls, where anything but
            // 0 is. A positive result is logged and counts as success.
            if (rc < 0) {
                ZT_LOG2_AT(1, kDbusFile, func, "SEL::ReserveAndClearSel failed:%d", rc);
                return int32_t{SM_STATUS_REQUEST_FAILED};
            }
            ZT_LOG2_AT(1, kDbusFile, func, "SEL::ReserveAndClearSel done:%d", rc);
            return int32_t{SM_STATUS_SUCCESS};
        },
        [&](ztjrl::service::Thrown thrown) {
            ZT_LOG2_AT(1, kDbusFile, func, "SEL::ReserveAndClearSel failed, exception=%s",
                       thrown.text());
            return int32_t{SM_STATUS_REQUEST_FAILED};
        });
}

} // extern "C"
