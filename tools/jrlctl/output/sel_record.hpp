// sel_record.hpp - SEL records as the library hands them out, decoded, and their outputs.
#pragma once

#include "output/output.hpp"

#include "ztjrlwrap.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace jrlctl
{

// Reads a little-endian field of a packed block (the blocks are not aligned).
template <typename T> T selField(const void *base, size_t offset)
{
    T v;
    std::memcpy(&v, static_cast<const uint8_t *>(base) + offset, sizeof v);
    return v;
}

// One SEL record block, decoded. Its texts sit behind the head at the offsets the head records;
// the block size is not recorded, so each text is read up to its NUL, which the library always
// writes inside the block.
struct SelInfo {
    uint64_t timestamp;
    uint32_t selEntryCount;
    uint8_t severity;
    uint16_t recordId, nextRecordId;
    uint8_t recordType, evmRev, sensorType, sensorNumber, eventDirType;
    uint16_t generatorId;
    uint8_t eventData[3];
    uint8_t ipmi[ESM_IPMI_SEL_RECORD_SIZE]; // the record as the SEL holds it
    std::string message, rawHex, secondary;

    explicit SelInfo(const ESMEventLogRecord *r)
    {
        constexpr size_t sel = offsetof(ESMEventLogRecord, selRecord);
        timestamp = selField<uint64_t>(r, offsetof(ESMEventLogRecord, timestamp));
        selEntryCount = selField<uint32_t>(r, offsetof(ESMEventLogRecord, selEntryCount));
        severity = selField<uint8_t>(r, offsetof(ESMEventLogRecord, severity));
        recordId = selField<uint16_t>(r, offsetof(ESMEventLogRecord, recordId));
        nextRecordId = selField<uint16_t>(r, offsetof(ESMEventLogRecord, nextRecordId));
        recordType = selField<uint8_t>(r, sel + offsetof(ESMIPMISELRecord, recordType));
        generatorId = selField<uint16_t>(r, sel + offsetof(ESMIPMISELRecord, generatorId));
        evmRev = selField<uint8_t>(r, sel + offsetof(ESMIPMISELRecord, evmRev));
        sensorType = selField<uint8_t>(r, sel + offsetof(ESMIPMISELRecord, sensorType));
        sensorNumber = selField<uint8_t>(r, sel + offsetof(ESMIPMISELRecord, sensorNumber));
        eventDirType = selField<uint8_t>(r, sel + offsetof(ESMIPMISELRecord, eventDirType));
        std::memcpy(eventData,
                    reinterpret_cast<const uint8_t *>(r) + sel +
                        offsetof(ESMIPMISELRecord, eventData),
                    sizeof eventData);
        std::memcpy(ipmi, reinterpret_cast<const uint8_t *>(r) + sel, sizeof ipmi);
        message = text(r, selField<uint32_t>(r, offsetof(ESMEventLogRecord, messageOffset)));
        rawHex = text(r, selField<uint32_t>(r, offsetof(ESMEventLogRecord, rawHexOffset)));
        secondary =
            text(r, selField<uint32_t>(r, offsetof(ESMEventLogRecord, secondaryTextOffset)));
    }
    static std::string text(const ESMEventLogRecord *r, uint32_t off)
    {
        return std::string(reinterpret_cast<const char *>(r) + off);
    }
};

// "critical", "warning" or "normal", the SEL's own mapping.
const char *selSeverityName(uint8_t s);
// Every field of the record; the time also in ISO 8601.
nlohmann::ordered_json selJson(const SelInfo &s);
// The records in format f: a table (ID, time with its zone, severity, message; the raw bytes
// last and only with withRaw), JSON lines, or the 16-byte IPMI records for raw.
void printSelRecords(const std::vector<SelInfo> &records, Format f, bool withRaw);
// What the SEL holds, for a refused or cut index: "the SEL is empty" or "the SEL holds N
// records (0..N-1)".
std::string selHolds(uint32_t n);

} // namespace jrlctl
