// recordheader.cpp - reading and tracing the fixed part of an event record.
#include "submit/recordheader.hpp"

#include "submit/submitlog.hpp"

#include <cstddef>
#include <cstring>

namespace ztjrl::submit
{

namespace
{

template <typename T> T loadField(const JRLogEventHeader *pRecord, size_t offset)
{
    T value;
    std::memcpy(&value, reinterpret_cast<const uint8_t *>(pRecord) + offset, sizeof value);
    return value;
}

} // namespace

RecordHeaderFields readRecordHeader(const JRLogEventHeader *pRecord)
{
    const char *id =
        reinterpret_cast<const char *>(pRecord) + offsetof(JRLogEventHeader, messageID);
    return {
        loadField<uint16_t>(pRecord, offsetof(JRLogEventHeader, size)),
        loadField<uint16_t>(pRecord, offsetof(JRLogEventHeader, category)),
        loadField<uint32_t>(pRecord, offsetof(JRLogEventHeader, seqNum)),
        loadField<uint16_t>(pRecord, offsetof(JRLogEventHeader, agentID)),
        loadField<uint16_t>(pRecord, offsetof(JRLogEventHeader, severity)),
        loadField<int64_t>(pRecord, offsetof(JRLogEventHeader, timestamp)),
        std::string(id, strnlen(id, JRL_MESSAGE_ID_FIELD_SIZE)),
        loadField<uint32_t>(pRecord, offsetof(JRLogEventHeader, tlvCount)),
    };
}

void logRecordHeader(const char *funcName, const RecordHeaderFields &h)
{
    ZT_LOGJ(4, "%s JRLogEventHeader:\n", funcName);
    ZT_LOGJ(9, "  Size: %u, Cat: %u, Seq: %u, Agent: %u, Sev: %u, Ts: %lld, TLVs: %u, MsgID: %s\n",
            unsigned{h.size}, unsigned{h.category}, h.seqNum, unsigned{h.agentID},
            unsigned{h.severity}, static_cast<long long>(h.timestamp), h.tlvCount,
            h.messageID.c_str());
}

} // namespace ztjrl::submit
