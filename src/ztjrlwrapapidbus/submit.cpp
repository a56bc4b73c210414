// submit.cpp - the D-Bus layer of event, comment and XML submission: the calls
// to the log-manager service and the spool fallback for what the service did not take.
#include "ztjrlwrapapidbus/submit.hpp"

#include "common/endpoints.hpp"
#include "common/heap.hpp"
#include "submit/recordheader.hpp"
#include "submit/spool.hpp"
#include "submit/submitlog.hpp"
#include "ztjrlwrapapidbus/service_call.hpp"

#include "ztjrlwrap/submit.h"

#include "dataabstraction.hpp"

#include <exception>
#include <vector>

namespace ztjrl
{

namespace
{

std::span<const uint8_t> asBytes(const void *p, size_t n)
{
    return {static_cast<const uint8_t *>(p), n};
}

// Appends kind and record to the spool file; a record the service never saw is kept for it.
void spoolRecord(uint16_t kind, const JRLogEventHeader *pRecord, uint16_t size)
{
    ZT_LOGJ(8, "SubmitJRLogCommon: D-Bus submission failed, serializing to file\n");
    try {
        std::vector<uint8_t> payload(submit::spoolPayloadSize(size, false));
        submit::fillSpoolPayload(payload.data(), kind, asBytes(pRecord, size), false);
        if (SerializeJRservicedown(payload.data(), static_cast<uint32_t>(payload.size())) != 0)
            ZT_LOGJ(8, "SubmitJRLogCommon: Failed to serialize event to file\n");
        else
            ZT_LOGJ(9, "SubmitJRLogCommon: Successfully serialized event to file\n");
    } catch (const std::exception &) {
        ZT_LOGJ(8, "SubmitJRLogCommon: Exception during serialization\n");
    }
}

} // namespace

int32_t SubmitJRLogCommon(uint16_t kind, const JRLogEventHeader *pRecord,
                          const submit::PropertyMap &props)
{
    const submit::RecordHeaderFields h = submit::readRecordHeader(pRecord);
    return service::run(
        [&] {
            const int rc = DataAbstraction::JRL::SubmitJRLog(
                endpoints::kJrlService, endpoints::kJrlObjectPath, kind, h.size, h.category,
                h.seqNum, h.agentID, h.severity, static_cast<uint64_t>(h.timestamp), h.messageID,
                static_cast<uint16_t>(h.tlvCount), props);
            return rc == 0 ? int32_t{SM_STATUS_SUCCESS} : int32_t{SM_STATUS_FAILURE};
        },
        [&](service::Thrown thrown) {
            // Called from C: whatever the data-access library throws, the event is kept.
            ZT_LOGJ(1, "SubmitJRLog failed: %s\n", thrown.text());
            spoolRecord(kind, pRecord, h.size);
            return int32_t{SM_STATUS_FAILURE};
        });
}

int CallSubmitJRLogXml(const std::string &xml, uint16_t kind)
{
    return DataAbstraction::JRL::SubmitJRLogXml(endpoints::kJrlService, endpoints::kJrlObjectPath,
                                                xml, kind);
}

int32_t SpoolXmlDocument(const char *funcName, std::string_view xml, uint32_t kind)
{
    ZT_LOGJ(8, "%s: D-Bus submission failed, serializing XML to file\n", funcName);
    const size_t size = submit::spoolPayloadSize(xml.size(), true);
    // Larger documents are refused by the spool writer; the allocation only has to be possible.
    SMHolder<uint8_t> payload(size <= UINT32_MAX
                                  ? static_cast<uint8_t *>(SMAllocMem(static_cast<uint32_t>(size)))
                                  : nullptr);
    if (!payload) {
        ZT_LOGJ(8, "%s: Failed to allocate memory for XML serialization\n", funcName);
        return SM_STATUS_FAILURE;
    }
    submit::fillSpoolPayload(payload.get(), kind, asBytes(xml.data(), xml.size()), true);
    if (SerializeJRservicedown(payload.get(), static_cast<uint32_t>(size)) != 0) {
        ZT_LOGJ(8, "%s: Failed to serialize XML to file\n", funcName);
        return SM_STATUS_FAILURE;
    }
    ZT_LOGJ(9, "%s: Successfully serialized XML to file\n", funcName);
    return SM_STATUS_SUCCESS;
}

} // namespace ztjrl
