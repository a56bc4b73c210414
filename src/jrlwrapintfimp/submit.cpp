// submit.cpp - the flat entries and interface layer of event, comment and XML
// submission. Records are built in a heap buffer of JRL_SUBMIT_BUFFER_SIZE bytes owned by the
// call, turned into the service's property map and handed to the D-Bus layer.
#include "ztjrlwrap/submit.h"
#include "ztjrlwrap/toolkit.h"

#include "common/guard.hpp"
#include "common/heap.hpp"
#include "submit/propertymap.hpp"
#include "submit/recordheader.hpp"
#include "submit/submitlog.hpp"
#include "submit/xmldocument.hpp"
#include "ztjrlwrapapidbus/service_call.hpp"
#include "ztjrlwrapapidbus/submit.hpp"

#include <new>
#include <string>

namespace
{

using ztjrl::SMHolder;

// Allocates the full JRL_SUBMIT_BUFFER_SIZE although the pointer type is only the header, because
// the TLVs are built in the same block. The memory is not cleared here. The holder is empty when
// allocation fails, so callers test it before use, and it releases the block on every return path.
SMHolder<JRLogEventHeader> allocateBuildBuffer()
{
    return SMHolder<JRLogEventHeader>(
        static_cast<JRLogEventHeader *>(SMAllocMem(JRL_SUBMIT_BUFFER_SIZE)));
}

// Logs the built record, turns its TLVs into the property map and submits both. -1 when the
// TLVs run out of the record; SM_STATUS_NO_MEMORY when the map cannot be built.
int32_t submitBuiltRecord(const char *funcName, const JRLogEventHeader *pRecord, uint16_t kind)
{
    // Logged before the TLV walk, so the header is on record even when the walk then fails.
    ztjrl::submit::logRecordHeader(funcName, ztjrl::submit::readRecordHeader(pRecord));
    // Declared outside the try block because the submission after it still needs the map.
    ztjrl::submit::PropertyMap props;
    try {
        if (!ztjrl::submit::SerializeTLVsToPropertyMap(pRecord, props)) {
            ZT_LOGJ(2, "TLV walk failed (bounds/corruption)\n");
            return SM_STATUS_FAILURE;
        }
    } catch (const std::bad_alloc &) {
        // Handled here so that running out of memory keeps its own status, since the entries give
        // ZT_GUARD only SM_STATUS_FAILURE. Other exceptions are not caught in this function.
        ZT_LOGJ(8, "%s: out of memory while building the property map\n", funcName);
        return SM_STATUS_NO_MEMORY;
    }
    // Stands outside the try block, so a bad_alloc thrown during submission is not reported as a
    // failure to build the map.
    return ztjrl::SubmitJRLogCommon(kind, pRecord, props);
}

int32_t submitNewEvent(uint16_t agentID, uint16_t category, uint16_t severity,
                       const char *pMessageID, const char *pMessage, const char *pFQDD,
                       const TLVList *pTLVList)
{
    ZT_LOGJ(9, "ZTJRLWRAPIntfSubmitDBus: entry\n");
    SMHolder<JRLogEventHeader> record = allocateBuildBuffer();
    if (!record) {
        ZT_LOGJ(8, "ZTJRLWRAPIntfSubmitDBus: failed to allocate log event buffer\n");
        return SM_STATUS_NO_MEMORY;
    }
    // The size passed must match what allocateBuildBuffer obtained, as it is the only limit the
    // builder is given. Both use the same constant for that reason.
    const int32_t rc = JRLOGSUPTCreateEvent(agentID, category, severity, pMessageID, pMessage,
                                            pFQDD, pTLVList, record.get(), JRL_SUBMIT_BUFFER_SIZE);
    if (rc != SM_STATUS_SUCCESS) {
        ZT_LOGJ(8, "ZTJRLWRAPIntfSubmitDBus: failed to create log event\n");
        // The builder's own code is returned, so the caller can tell a rejected argument from a
        // failed submission.
        return rc;
    }
    return submitBuiltRecord("ZTJRLWRAPIntfSubmitDBus", record.get(), JRL_SUBMIT_KIND_EVENT);
}

// Follows the same steps as submitNewEvent, but the record is built from the sequence number,
// comment and user text, and it is submitted under the comment kind.
int32_t submitComment(uint32_t seqNum, const char *pComment, const char *pUserInfo)
{
    ZT_LOGJ(9, "ZTJRLWRAPIntfInsertCommentToEventDBus: entry\n");
    SMHolder<JRLogEventHeader> record = allocateBuildBuffer();
    if (!record) {
        ZT_LOGJ(8, "ZTJRLWRAPIntfInsertCommentToEventDBus: failed to allocate log event buffer\n");
        return SM_STATUS_NO_MEMORY;
    }
    const int32_t rc = JRLOGSUPTCreateEventWithComment(seqNum, pComment, pUserInfo, record.get(),
                                                       JRL_SUBMIT_BUFFER_SIZE);
    if (rc != SM_STATUS_SUCCESS)
        return rc;
    return submitBuiltRecord("ZTJRLWRAPIntfInsertCommentToEventDBus", record.get(),
                             JRL_SUBMIT_KIND_COMMENT);
}

// ---- XML --------------------------------------------------------------------------------

constexpr const char kXmlMemFunc[] = "ZTJRLWRAPIntfSubmitDBusXMLMem";
constexpr const char kXmlFileFunc[] = "ZTJRLWRAPIntfSubmitDBusXML";

// Checks the pointer first, then the size, then the content, so that the buffer is not read until
// the first two have passed. Sizes from 1 up to and including JRL_XML_MEMORY_MAX_SIZE are
// accepted.
int32_t submitXmlFromMemory(const char *pBuf, uint32_t size)
{
    ZT_LOGJ(9, "ZTJRLWRAPIntfSubmitDbusXMLMem: entry\n");
    if (pBuf == nullptr) {
        ZT_LOGJ(8, "ZTJRLWRAPIntfSubmitDbusXMLMem: buffer is NULL\n");
        return SM_STATUS_INVALID_PARAMETER;
    }
    if (size == 0 || size > JRL_XML_MEMORY_MAX_SIZE) {
        ZT_LOGJ(8, "ZTJRLWRAPIntfSubmitDbusXMLMem: Invalid bufsize\n");
        return SM_STATUS_INVALID_PARAMETER;
    }
    const std::string_view text = ztjrl::submit::xmlTextOf(pBuf, size);
    // The test covers the text that xmlTextOf returned, not the raw size bytes of the caller's
    // buffer.
    if (ztjrl::submit::holdsNul(text)) {
        ZT_LOGJ(8, "ZTJRLWRAPIntfSubmitDbusXMLMem: XML contains embedded NULL\n");
        return SM_STATUS_INVALID_PARAMETER;
    }

    int32_t result = SM_STATUS_SUCCESS;
    // An owned copy, made before service::run starts. If this allocation throws, the exception
    // leaves the function without reaching the handler below, and the document is not spooled.
    const std::string xml(text);
    // Both callbacks yield a bool, so a non-zero code and an exception end in the same false. A
    // return code of 5, for example, makes the comparison false, and the caller later sees
    // SM_STATUS_FAILURE rather than 5.
    const bool accepted = ztjrl::service::run(
        [&] { return ztjrl::CallSubmitJRLogXml(xml, JRL_SUBMIT_KIND_XML_MEMORY) == 0; },
        [](ztjrl::service::Thrown thrown) {
            // A null text marks an exception that brought no message, which must not be passed to
            // the %s conversion.
            if (thrown.what != nullptr)
                ZT_LOGJ(2, "Failed to call method: %s", thrown.what);
            else
                ZT_LOGJ(2, "ZTJRLWRAPIntfSubmitDBusXMLMem: Unknown exception\n");
            return false;
        });
    if (!accepted) {
        // The document is handed to the spool with the same kind it was submitted under. The
        // caller still gets SM_STATUS_FAILURE, which here means that the service did not accept
        // the document directly.
        ztjrl::SpoolXmlDocument(kXmlMemFunc, text, JRL_SUBMIT_KIND_XML_MEMORY);
        result = SM_STATUS_FAILURE;
    }
    return ztjrl::service::exitWith("ZTJRLWRAPIntfSubmitDBusXMLMem", result);
}

// Unlike the memory route, the kind comes from the caller, and it is used unchanged for both the
// service call and the spool.
int32_t submitXmlFromFile(const char *pXMLFileName, uint8_t kind)
{
    ZT_LOGJ(9, "ZTJRLWRAPIntfSubmitDBusXML: entry\n");
    if (pXMLFileName == nullptr) {
        ZT_LOGJ(8, "ZTJRLWRAPIntfSubmitDBusXML: pXMLFileName is NULL\n");
        return SM_STATUS_INVALID_PARAMETER;
    }
    std::string xml;
    // Every read error is folded into SM_STATUS_FAILURE. SM_STATUS_INVALID_PARAMETER is kept for a
    // null name and for a file that was read but is empty or holds a NUL.
    if (ztjrl::submit::readXmlFile(pXMLFileName, xml) != SM_STATUS_SUCCESS)
        return SM_STATUS_FAILURE;
    if (xml.empty()) {
        ZT_LOGJ(8, "ZTJRLWRAPIntfSubmitDBusXML: XML file is empty\n");
        return SM_STATUS_INVALID_PARAMETER;
    }
    if (ztjrl::submit::holdsNul(xml)) {
        ZT_LOGJ(8, "ZTJRLWRAPIntfSubmitDBusXML: XML file contains NUL\n");
        return SM_STATUS_INVALID_PARAMETER;
    }

    int32_t result = SM_STATUS_SUCCESS;
    const bool accepted = ztjrl::service::run(
        [&] {
            const int rc = ztjrl::CallSubmitJRLogXml(xml, kind);
            // The code is logged here because only the bool leaves the callback.
            if (rc != 0)
                ZT_LOGJ(8, "ZTJRLWRAPIntfSubmitDBusXML: DBus call failed rc=%d\n", rc);
            return rc == 0;
        },
        [](ztjrl::service::Thrown thrown) {
            if (thrown.what != nullptr)
                ZT_LOGJ(2, "ZTJRLWRAPIntfSubmitDBusXML: Exception: %s\n", thrown.what);
            else
                ZT_LOGJ(2, "ZTJRLWRAPIntfSubmitDBusXML: Unknown exception\n");
            return false;
        });
    if (!accepted) {
        // The callback captured xml by reference and did not move from it, so the text is still
        // available to spool.
        ztjrl::SpoolXmlDocument(kXmlFileFunc, xml, kind);
        result = SM_STATUS_FAILURE;
    }
    return ztjrl::service::exitWith("ZTJRLWRAPIntfSubmitDBusXML", result);
}

} // namespace

extern "C" {

int32_t ZTJRLWRAPIntfSubmitDBus(uint16_t agentID, uint16_t category, uint16_t severity,
                                const char *pMessageID, const char *pMessage, const char *pFQDD,
                                const TLVList *pTLVList)
{
    // The work sits in a helper that can return early from any step, and SM_STATUS_FAILURE is the
    // fallback value given to the guard.
    return ZT_GUARD(SM_STATUS_FAILURE, {
        return submitNewEvent(agentID, category, severity, pMessageID, pMessage, pFQDD, pTLVList);
    });
}

int32_t ZTJRLWRAPSubmitEvent(uint16_t agentID, uint16_t category, uint16_t severity,
                             const char *pMessageID, const char *pMessage, const char *pFQDD,
                             const TLVList *pTLVList)
{
    return ZTJRLWRAPIntfSubmitDBus(agentID, category, severity, pMessageID, pMessage, pFQDD,
                                   pTLVList);
}

int32_t ZTJRLWRAPIntfInsertCommentToEventDBus(uint32_t seqNum, const char *pComment,
                                              const char *pUserInfo)
{
    return ZT_GUARD(SM_STATUS_FAILURE, { return submitComment(seqNum, pComment, pUserInfo); });
}

int32_t ZTJRLWRAPInsertCommentToEvent(uint32_t seqNum, const char *pComment, const char *pUserInfo)
{
    return ZTJRLWRAPIntfInsertCommentToEventDBus(seqNum, pComment, pUserInfo);
}

int32_t ZTJRLWRAPIntfSubmitDBusXMLMem(const char *pBuf, uint32_t size)
{
    return ZT_GUARD(SM_STATUS_FAILURE, { return submitXmlFromMemory(pBuf, size); });
}

int32_t ZTJRLWRAPSubmitEventXMLMem(const char *pBuf, uint32_t size)
{
    // No kind parameter is offered here, because submitXmlFromMemory fixes it to
    // JRL_SUBMIT_KIND_XML_MEMORY.
    return ZTJRLWRAPIntfSubmitDBusXMLMem(pBuf, size);
}

int32_t ZTJRLWRAPIntfSubmitDBusXML(const char *pXMLFileName, uint8_t kind)
{
    return ZT_GUARD(SM_STATUS_FAILURE, { return submitXmlFromFile(pXMLFileName, kind); });
}

int32_t ZTJRLWRAPSubmitEventXML(const char *pXMLFileName, uint8_t kind)
{
    // The kind is not checked on the way down, so an unknown value travels as far as
    // CallSubmitJRLogXml.
    return ZTJRLWRAPIntfSubmitDBusXML(pXMLFileName, kind);
}

} // extern "C"
