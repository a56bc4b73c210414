// recordheader.hpp - the fixed part of an event record read into plain fields.
#pragma once

#include "ztjrlwrap/record.h"

#include <cstdint>
#include <string>

namespace ztjrl::submit
{

struct RecordHeaderFields {
    uint16_t size;
    uint16_t category;
    uint32_t seqNum;
    uint16_t agentID;
    uint16_t severity;
    int64_t timestamp;
    std::string messageID; // bytes from offset 20 up to the first NUL, at most 12
    uint32_t tlvCount;
};

// The header fields of the record at pRecord, which must hold its 36-byte fixed part. Reads
// every field with memcpy, so the record may sit at any address.
RecordHeaderFields readRecordHeader(const JRLogEventHeader *pRecord);

// Logs the header at level 4 ("JRLWRAP: <funcName> JRLogEventHeader:") and its fields at
// level 9.
void logRecordHeader(const char *funcName, const RecordHeaderFields &header);

} // namespace ztjrl::submit
