// recordheader.cpp - reading and tracing the fixed part of an event record.
#include "submit/recordheader.hpp"

#include "record/toolkit_internal.hpp"
#include "submit/submitlog.hpp"

#include <cstddef>
#include <cstring>

namespace ztjrl::submit
{

using record::load;

RecordHeaderFields readRecordHeader(const JRLogEventHeader *pRecord)
{
    // An ID that fills its field has no NUL, so strnlen stops at the field's size instead of
    // running into the TLV count or beyond.
    const char *id = reinterpret_cast<const char *>(pRecord) + record::kOffMessageID;
    // The values are matched to the members by position, so their order must follow
    // RecordHeaderFields. Swapping two of the same type, such as agentID and severity, would still
    // compile.
    return {
        load<uint16_t>(pRecord, record::kOffSize),
        load<uint16_t>(pRecord, record::kOffCategory),
        load<uint32_t>(pRecord, record::kOffSeqNum),
        load<uint16_t>(pRecord, record::kOffAgentID),
        load<uint16_t>(pRecord, record::kOffSeverity),
        load<int64_t>(pRecord, record::kOffTimestamp),
        std::string(id, strnlen(id, JRL_MESSAGE_ID_FIELD_SIZE)),
        load<uint32_t>(pRecord, record::kOffTLVCount),
    };
}

void logRecordHeader(const char *funcName, const RecordHeaderFields &h)
{
    ZT_LOGJ(4, "%s JRLogEventHeader:\n", funcName);
    // The cast matches %lld on platforms where int64_t is long.
    ZT_LOGJ(9, "  Size: %u, Cat: %u, Seq: %u, Agent: %u, Sev: %u, Ts: %lld, TLVs: %u, MsgID: %s\n",
            unsigned{h.size}, unsigned{h.category}, h.seqNum, unsigned{h.agentID},
            unsigned{h.severity}, static_cast<long long>(h.timestamp), h.tlvCount,
            h.messageID.c_str());
}

} // namespace ztjrl::submit
