// directbus.cpp - the exported direct bus path: JRLOGCMNSubmitEvent, AddEventsToJRLVAWithMsgArg
// and JRLOGCMNGetJRLObjOID.
#include "ztjrlwrap/dbus.h"

#include "common/dlog.hpp"
#include "common/guard.hpp"
#include "common/heap.hpp"
#include "record/toolkit_internal.hpp"
#include "submit/directbus_call.hpp"
#include "submit/directbus_entries.hpp"
#include "submit/recordheader.hpp"
#include "ztjrlwrap/toolkit.h"

#include "zt_objects.h"
#include "zt_support.h"

#include <cstdarg>
#include <cstring>
#include <vector>

namespace
{

using ztjrl::SMHolder;
using ztjrl::record::load;
using namespace ztjrl::directbus;

// The direct bus path builds its record in a buffer of this size.
constexpr uint32_t kEventBufferSize = 65536;
// The fixed event of AddEventsToJRLVAWithMsgArg.
constexpr uint16_t kVaAgentID = 4;
constexpr uint16_t kVaCategory = 5;
constexpr uint16_t kVaSeverity = 3;
constexpr const char kVaFQDD[] = "N/A";
// The log populator object is a child of the object with this identifier.
constexpr uint32_t kJrlParentOID = 2;

constexpr int kTraceLevel = 4;
constexpr int kFailureLevel = 5;
constexpr int kDetailLevel = 9;
// The OID lookup's entry and exit lines use this level too.
constexpr int kVaLevel = 8;

// The header fields of a built record, as SubmitJRLog takes them.
SubmitHeader submitHeaderOf(const ztjrl::submit::RecordHeaderFields &f)
{
    SubmitHeader h;
    h.size = f.size;
    h.category = f.category;
    h.seqNum = f.seqNum;
    h.agentID = f.agentID;
    h.severity = f.severity;
    h.timestamp = static_cast<uint64_t>(f.timestamp);
    h.messageID = f.messageID;
    // The narrowing affects only this argument: a count of 65537 would be sent as 1.
    // collectEntries reads the full 32-bit count from the record itself.
    h.tlvCount = static_cast<uint16_t>(f.tlvCount);
    return h;
}

void logHeader(const ztjrl::submit::RecordHeaderFields &h)
{
    dlog_printf(kTraceLevel, ztjrl::kDlogModule, "JRLOGCMNSubmitEvent JRLogEventHeader:\n");
    dlog_printf(kDetailLevel, ztjrl::kDlogModule, " Size: %u\n", unsigned{h.size});
    dlog_printf(kDetailLevel, ztjrl::kDlogModule, " Category: %u\n", unsigned{h.category});
    dlog_printf(kDetailLevel, ztjrl::kDlogModule, " SeqNumber: %u\n", unsigned{h.seqNum});
    dlog_printf(kDetailLevel, ztjrl::kDlogModule, " AgentID: %u\n", unsigned{h.agentID});
    dlog_printf(kDetailLevel, ztjrl::kDlogModule, " Severity: %u\n", unsigned{h.severity});
    // The timestamp is cut to unsigned for this log line only; submitHeaderOf passes it on as 64
    // bits.
    dlog_printf(kDetailLevel, ztjrl::kDlogModule, " Timestamp: %u\n",
                static_cast<unsigned>(h.timestamp));
    dlog_printf(kDetailLevel, ztjrl::kDlogModule, " MessageID: %s\n", h.messageID.c_str());
    dlog_printf(kDetailLevel, ztjrl::kDlogModule, " TLVCount: %u\n", unsigned{h.tlvCount});
}

// Builds the record in a new buffer, turns its TLVs into the table and makes the call.
int32_t submitEvent(uint16_t agentID, uint16_t category, uint16_t severity, const char *pMessageID,
                    const char *pMessage, const char *pFQDD, const TLVList *pTLVList)
{
    // record, below, is only another view of these bytes, so the buffer has to live until the
    // header and the TLVs have been read out of it.
    SMHolder<uint8_t> buffer(static_cast<uint8_t *>(SMAllocMem(kEventBufferSize)));
    if (!buffer) {
        ZT_LOG3(kFailureLevel, "JRLOGCMNSubmitEvent", "cannot allocate event buffer\n");
        return SM_STATUS_NO_MEMORY;
    }
    auto *record = reinterpret_cast<JRLogEventHeader *>(buffer.get());
    // A failure status from here reaches the caller unchanged, so the reason for refusing the
    // event is kept.
    int32_t status = JRLOGSUPTCreateEvent(agentID, category, severity, pMessageID, pMessage, pFQDD,
                                          pTLVList, record, kEventBufferSize);
    if (status != SM_STATUS_SUCCESS) {
        dlog_printf(kFailureLevel, ztjrl::kDlogModule,
                    "JRLOGCMNSubmitEvent:JRLOGSUPTCreateEvent event failed with %d\n", status);
        return status;
    }
    // Size, sequence number, timestamp and TLV count are not among the arguments, so the header is
    // read back from the finished record.
    const ztjrl::submit::RecordHeaderFields header = ztjrl::submit::readRecordHeader(record);
    logHeader(header);

    EntryTable table;
    // Only a TLV that lies outside the record stops the submission. Unknown tags and entries that
    // do not fit the table are logged and left out, so the TLV count sent in the header can be
    // larger than the number of entries.
    if (!collectEntries(buffer.get(), table))
        return SM_STATUS_FAILURE;
    return callSubmitJRLog(submitHeaderOf(header), table);
}

// Builds the MessageArguments value from the NULL-terminated argument array and appends it to
// the list as one TLV.
int32_t addArgumentsToList(const std::vector<const char *> &args, uint32_t summedLength,
                           TLVList *pTLVList)
{
    // Twice the summed lengths leaves room for escaping to grow the arguments.
    uint32_t capacity = 2 * summedLength;
    // For the arguments "ab" and "c" the caller sums 3 + 2 = 5 bytes, NULs included, which gives a
    // capacity of 10. The caller also caps the sum so that the doubling cannot wrap.
    SMHolder<char> buffer(static_cast<char *>(SMAllocMem(capacity)));
    if (!buffer) {
        dlog_printf(kVaLevel, ztjrl::kDlogModule, "malloc() returned NULL\n");
        return SM_STATUS_FAILURE;
    }
    // size goes in as the room available and is used afterwards as the length of the value built.
    uint32_t size = capacity;
    // The last element is the terminating null and is not counted: three arguments make a vector
    // of four and a count of 3. args must not be empty, or size() - 1 would wrap.
    int32_t status = JRLOGSUPTBuildMsgArgsBuffer(args.data(), static_cast<int32_t>(args.size() - 1),
                                                 buffer.get(), &size);
    if (status != SM_STATUS_SUCCESS) {
        dlog_printf(kVaLevel, ztjrl::kDlogModule, "ZTJRLWRAPBuildMsgArgsBuffer returned %d\n",
                    status);
        return SM_STATUS_FAILURE;
    }
    // A value longer than a TLV length can express would be cut by the u16 length field; it
    // cannot fit a list either.
    status = size > UINT16_MAX
                 ? JRL_STATUS_TLVLIST_FULL
                 : JRLOGSUPTAddTLVToList(TLV_TAG_JRL_MessageArguments, static_cast<uint16_t>(size),
                                         buffer.get(), pTLVList);
    if (status != SM_STATUS_SUCCESS) {
        dlog_printf(kVaLevel, ztjrl::kDlogModule, "ZTJRLWRAPAddTLVToList returned %d\n", status);
        return SM_STATUS_FAILURE;
    }
    return SM_STATUS_SUCCESS;
}

// Looks up the children of kJrlParentOID that have the log populator type and takes the first one.
// *pOID is written only on success.
int32_t getJrlObjOID(uint32_t *pOID)
{
    if (!pOID) {
        ZT_LOG3(kFailureLevel, "JRLOGCMNGetJRLObjOID", "pOID is NULL\n");
        return SM_STATUS_FAILURE;
    }
    const uint32_t parent = kJrlParentOID;
    // The list belongs to the populator library and has to go back through its own free function;
    // the holder does that on the early returns as well.
    struct PopFree {
        void operator()(void *p) const noexcept { PopDPDMDFreeGeneric(p); }
    };
    std::unique_ptr<void, PopFree> list(
        PopDPDMDListChildOIDByType(&parent, JR_LOG_POPULATOR_OBJ_TYPE));
    if (!list) {
        ZT_LOG3(kFailureLevel, "JRLOGCMNGetJRLObjOID", "cannot get JR_LOG_POPULATOR_OBJ_TYPE\n");
        return SM_STATUS_FAILURE;
    }
    const auto *bytes = static_cast<const uint8_t *>(list.get());
    uint32_t count = load<uint32_t>(bytes, ZT_OBJLIST_COUNT_OFFSET);
    // Slot 0 holds an identifier only when the list has at least one object, so the count is
    // tested before the slot is read.
    if (count == 0) {
        ZT_LOG3(kFailureLevel, "JRLOGCMNGetJRLObjOID", "objList has no objects\n");
        return SM_STATUS_FAILURE;
    }
    *pOID = load<uint32_t>(bytes, ZT_OBJLIST_ID_OFFSET(0));
    return SM_STATUS_SUCCESS;
}

} // namespace

extern "C" {

ZTJRL_API int32_t JRLOGCMNSubmitEvent(uint16_t agentID, uint16_t category, uint16_t severity,
                                      const char *pMessageID, const char *pMessage,
                                      const char *pFQDD, const TLVList *pTLVList)
{
    ZT_LOG3(kTraceLevel, "JRLOGCMNSubmitEvent", "entry\n");
    // The work builds strings and can throw, while callers use a C interface, so it runs inside
    // guard with SM_STATUS_FAILURE as the fallback result.
    int32_t status = ztjrl::guard<int32_t>("JRLOGCMNSubmitEvent", SM_STATUS_FAILURE, [&] {
        return submitEvent(agentID, category, severity, pMessageID, pMessage, pFQDD, pTLVList);
    });
    ZT_LOG3(kTraceLevel, "JRLOGCMNSubmitEvent", "exit, returning %d\n", status);
    return status;
}

// Each variable argument must be a const char * and the last one a null pointer, because the walk
// has no other way to find the end. A null directly after pTLVList means there are no message
// arguments.
ZTJRL_API int32_t AddEventsToJRLVAWithMsgArg(const char *pMessageID, const char *pMessage,
                                             TLVList *pTLVList, ...)
{
    dlog_printf(kVaLevel, ztjrl::kDlogModule, "sMsgID=[%s]\n", pMessageID ? pMessageID : "(null)");
    // The variable arguments are walked once, here, outside the guard's lambda.
    std::vector<const char *> args;
    // A 64-bit sum lets a total beyond 32 bits be noticed later instead of wrapping unseen.
    uint64_t summed = 0;
    bool collected = true;
    va_list ap;
    va_start(ap, pTLVList);
    for (const char *arg = va_arg(ap, const char *); arg; arg = va_arg(ap, const char *)) {
        dlog_printf(kVaLevel, ztjrl::kDlogModule, "sArg=[%s]\n", arg);
        summed += std::strlen(arg) + 1;
        if (collected) {
            // An exception leaving this loop would skip va_end, so a failed push is only noted in
            // collected and reported once the guard is in place. The walk goes on, which keeps the
            // remaining arguments in the log. Only pointers are stored, not copies of the texts.
            try {
                args.push_back(arg);
            } catch (const std::bad_alloc &) {
                collected = false;
            }
        }
    }
    va_end(ap);
    // The terminator is added only when there are arguments, so an empty vector still means that
    // no MessageArguments TLV is wanted.
    if (collected && !args.empty()) {
        try {
            args.push_back(nullptr);
        } catch (const std::bad_alloc &) {
            collected = false;
        }
    }

    return ztjrl::guard<int32_t>("AddEventsToJRLVAWithMsgArg", SM_STATUS_FAILURE, [&] {
        // The limit protects the doubling in addArgumentsToList: 2147483647 doubles to 4294967294
        // and still fits in 32 bits, while 2147483648 would wrap to 0.
        if (!collected || summed > UINT32_MAX / 2) {
            dlog_printf(kVaLevel, ztjrl::kDlogModule, "malloc() returned NULL\n");
            return SM_STATUS_FAILURE;
        }
        if (!args.empty()) {
            // The new TLV goes into the caller's own list and is not taken out again here, even if
            // the submission below fails.
            int32_t status = addArgumentsToList(args, static_cast<uint32_t>(summed), pTLVList);
            if (status != SM_STATUS_SUCCESS)
                return status;
        }
        // Unlike the argument step, which turns its failures into SM_STATUS_FAILURE, this status
        // is passed on as it is.
        int32_t status = JRLOGCMNSubmitEvent(kVaAgentID, kVaCategory, kVaSeverity, pMessageID,
                                             pMessage, kVaFQDD, pTLVList);
        if (status != SM_STATUS_SUCCESS)
            dlog_printf(kVaLevel, ztjrl::kDlogModule, "ZTJRLWRAPSubmitEvent returned %d\n", status);
        return status;
    });
}

ZTJRL_API int32_t JRLOGCMNGetJRLObjOID(uint32_t *pOID)
{
    ZT_LOG3(kVaLevel, "JRLOGCMNGetJRLObjOID", "entry\n");
    // The failures inside getJrlObjOID share one status, so the log line is what tells them apart.
    int32_t status = ztjrl::guard<int32_t>("JRLOGCMNGetJRLObjOID", SM_STATUS_FAILURE,
                                           [&] { return getJrlObjOID(pOID); });
    ZT_LOG3(kVaLevel, "JRLOGCMNGetJRLObjOID", "exit, returning %d\n", status);
    return status;
}

} // extern "C"
