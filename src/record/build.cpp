// build.cpp - the event builders: one TLV appended to a record, a new event, and the record that
// attaches a comment to a stored event. All write only inside the caller's buffer.
#include "common/dlog.hpp"
#include "common/guard.hpp"
#include "common/heap.hpp"
#include "record/toolkit_internal.hpp"

#include <sys/time.h>

#include <cstring>

namespace
{

using namespace ztjrl::record;

// Whole seconds of the current time of day.
int64_t nowSeconds()
{
    timeval tv{};
    gettimeofday(&tv, nullptr);
    return static_cast<int64_t>(tv.tv_sec);
}

// An escaped copy of text and its escaped length without the NUL; empty holder when the
// escaper fails.
struct Escaped {
    ztjrl::EscapedText text;
    uint32_t length = 0;
};

// Escapes text, the argument called name of func; a failure of the escaper is logged for func.
Escaped escape(const char *func, const char *name, const char *text)
{
    Escaped e;
    uint32_t len = static_cast<uint32_t>(std::strlen(text) + 1);
    e.text.reset(SMXGEscapeXMLUTF8Str(text, &len, 1));
    if (e.text)
        e.length = len;
    else
        dlog_printf(kLogLevel, ztjrl::kDlogModule,
                    "%s: SMXGEscapeXMLUTF8Str() returned NULL for %s=%s\n", func, name, text);
    return e;
}

// Writes the fixed part of a new event: sequence number 0, no TLVs, message ID cleared.
void writeEventHeader(uint8_t *rec, uint16_t agentID, uint16_t category, uint16_t severity)
{
    store<uint16_t>(rec, kOffSize, static_cast<uint16_t>(kFixedSize));
    store<uint16_t>(rec, kOffCategory, category);
    store<uint32_t>(rec, kOffSeqNum, 0);
    store<uint16_t>(rec, kOffAgentID, agentID);
    store<uint16_t>(rec, kOffSeverity, severity);
    store<int64_t>(rec, kOffTimestamp, nowSeconds());
    std::memset(rec + kOffMessageID, 0, JRL_MESSAGE_ID_FIELD_SIZE);
    store<uint32_t>(rec, kOffTLVCount, 0);
}

// Copies the list's TLVs behind the fixed part when the list is given, not empty and fits the
// buffer and the size field. Returns whether it was copied.
bool copyTlvList(uint8_t *rec, uint32_t capacity, const TLVList *pTLVList)
{
    if (!pTLVList)
        return false;
    const uint32_t count = load<uint32_t>(pTLVList, offsetof(TLVList, count));
    const uint32_t used = load<uint32_t>(pTLVList, offsetof(TLVList, used));
    const uint64_t newSize = uint64_t{kFixedSize} + used;
    if (count == 0 || newSize > capacity || newSize > kMaxRecordSize)
        return false;
    std::memcpy(rec + kOffFirstTLV, pTLVList->data, used);
    store<uint32_t>(rec, kOffTLVCount, count);
    store<uint16_t>(rec, kOffSize, static_cast<uint16_t>(newSize));
    return true;
}

// Escapes the message text and appends it as the Message TLV, cut to 255 characters.
int32_t appendMessage(JRLogEventHeader *pLEH, uint32_t capacity, const char *pMessage)
{
    Escaped msg = escape("JRLOGSUPTCreateEvent", "pMessage", pMessage);
    if (!msg.text)
        return SM_STATUS_FAILURE;
    uint32_t stored = msg.length + 1;
    if (msg.length > static_cast<uint32_t>(kMaxTextLength)) {
        ZT_LOG3(kLogLevel, "JRLOGSUPTCreateEvent", "message length is greater than the MAX LEN\n");
        // The cut may split a character or an escape sequence; the stored text still ends in NUL.
        msg.text.get()[kMaxTextLength] = '\0';
        stored = kMaxStoredMessageBytes;
    }
    const int32_t status = JRLOGSUPTAddEventTLV(pLEH, capacity, TLV_TAG_JRL_Message,
                                                static_cast<uint16_t>(stored), msg.text.get());
    if (status != SM_STATUS_SUCCESS)
        ZT_LOG3(kLogLevel, "JRLOGSUPTCreateEvent",
                "JRLOGSUPTAddEventTLV() to add Message returned %d\n", status);
    return status;
}

// Escapes the device descriptor and appends it as the FQDD TLV, uncut.
int32_t appendFqdd(JRLogEventHeader *pLEH, uint32_t capacity, const char *pFQDD)
{
    Escaped fqdd = escape("JRLOGSUPTCreateEvent", "pFQDD", pFQDD);
    if (!fqdd.text)
        return SM_STATUS_FAILURE;
    const uint64_t stored = uint64_t{fqdd.length} + 1;
    if (stored > UINT16_MAX)
        return SM_STATUS_BUFFER_TOO_SMALL; // cannot be described by a TLV length
    return JRLOGSUPTAddEventTLV(pLEH, capacity, TLV_TAG_JRL_FQDD, static_cast<uint16_t>(stored),
                                fqdd.text.get());
}

// The checks of a new event, in the order that decides which failure is reported.
int32_t validateEventFields(uint16_t agentID, uint16_t category, uint16_t severity,
                            const char *pMessageID, const char *pFQDD)
{
    if (!pMessageID) {
        ZT_LOG3(kLogLevel, "JRLOGSUPTCreateEvent", "ERROR: pMessageID cannot be NULL\n");
        return SM_STATUS_INVALID_PARAMETER;
    }
    int32_t status = JRLOGSUPTValidateAgentID(agentID);
    if (status == SM_STATUS_SUCCESS)
        status = JRLOGSUPTValidateSeverity(severity);
    if (status == SM_STATUS_SUCCESS)
        status = JRLOGSUPTValidateCategory(category);
    if (status == SM_STATUS_SUCCESS)
        status = JRLOGSUPTValidateMessageID(pMessageID);
    if (status == SM_STATUS_SUCCESS && pFQDD)
        status = JRLOGSUPTValidateAsciiString(pFQDD);
    return status;
}

int32_t createEvent(uint16_t agentID, uint16_t category, uint16_t severity, const char *pMessageID,
                    const char *pMessage, const char *pFQDD, const TLVList *pTLVList,
                    JRLogEventHeader *pLEH, uint32_t capacity)
{
    if (!pLEH) {
        ZT_LOG3(kLogLevel, "JRLOGSUPTCreateEvent", "pLEH cannot be NULL.\n");
        return SM_STATUS_NO_MEMORY;
    }
    if (capacity < kFixedSize) {
        ZT_LOG3(kLogLevel, "JRLOGSUPTCreateEvent",
                "pLEH capacity %u cannot hold the %u-byte record header\n", capacity, kFixedSize);
        return SM_STATUS_BUFFER_TOO_SMALL;
    }
    int32_t status = validateEventFields(agentID, category, severity, pMessageID, pFQDD);
    if (status != SM_STATUS_SUCCESS)
        return status;

    uint8_t *rec = reinterpret_cast<uint8_t *>(pLEH);
    writeEventHeader(rec, agentID, category, severity);
    if (!copyTlvList(rec, capacity, pTLVList))
        ZT_LOG3(kLogLevel, "JRLOGSUPTCreateEvent", "Failed to add pTLVList\n");
    // Validated to at most 8 characters; the rest of the field stays NUL.
    std::memcpy(rec + kOffMessageID, pMessageID, std::strlen(pMessageID));

    if (pMessage) {
        status = appendMessage(pLEH, capacity, pMessage);
        if (status != SM_STATUS_SUCCESS)
            return status;
    }
    if (pFQDD)
        status = appendFqdd(pLEH, capacity, pFQDD);
    return status;
}

// Escapes the comment and the user information and writes the comment-insertion record.
int32_t createCommentRecord(uint32_t seqNum, const char *pComment, const char *pUserInfo,
                            uint8_t *rec, uint32_t capacity)
{
    Escaped comment = escape("JRLOGSUPTCreateEventWithComment", "pComment", pComment);
    if (!comment.text)
        return SM_STATUS_FAILURE;
    Escaped user = escape("JRLOGSUPTCreateEventWithComment", "pUserInfo", pUserInfo);
    if (!user.text)
        return SM_STATUS_FAILURE;
    const uint64_t commentBytes = uint64_t{comment.length} + 1;
    const uint64_t userBytes = uint64_t{user.length} + 1;
    const uint64_t valueLength = kCommentTimestampSize + userBytes + commentBytes;
    const uint64_t recordSize = kFixedSize + kTLVHeadSize + valueLength;
    if (recordSize > capacity || recordSize > kMaxRecordSize) {
        ZT_LOG3(kLogLevel, "JRLOGSUPTCreateEventWithComment",
                "pLEH not big enough for the comment tempInt=%d, size=%ld\n",
                static_cast<int>(recordSize), static_cast<long>(capacity));
        return SM_STATUS_BUFFER_TOO_SMALL;
    }

    std::memset(rec, 0, kFixedSize);
    store<uint16_t>(rec, kOffSize, static_cast<uint16_t>(recordSize));
    store<uint32_t>(rec, kOffSeqNum, seqNum);
    store<uint32_t>(rec, kOffTLVCount, 1);
    uint8_t *tlv = rec + kOffFirstTLV;
    store<uint16_t>(tlv, offsetof(TLV, tag), static_cast<uint16_t>(TLV_TAG_JRL_Comment));
    store<uint16_t>(tlv, offsetof(TLV, length), static_cast<uint16_t>(valueLength));
    uint8_t *value = tlv + kTLVHeadSize;
    store<int64_t>(value, 0, nowSeconds());
    std::memcpy(value + kCommentTimestampSize, user.text.get(), userBytes);
    std::memcpy(value + kCommentTimestampSize + userBytes, comment.text.get(), commentBytes);
    return SM_STATUS_SUCCESS;
}

} // namespace

extern "C" {

int32_t JRLOGSUPTAddEventTLV(JRLogEventHeader *pLEH, uint32_t capacity, uint16_t tag,
                             uint16_t length, const void *pValue)
{
    int32_t status = SM_STATUS_SUCCESS;
    if (!pLEH || length == 0 || !pValue) {
        ZT_LOG3(kLogLevel, "JRLOGSUPTAddEventStringTLV",
                "(NULL == pLEH) || (size <= 0) || (pValue == NULL).\n");
        status = SM_STATUS_NO_MEMORY;
    } else {
        uint8_t *rec = reinterpret_cast<uint8_t *>(pLEH);
        const uint16_t size = load<uint16_t>(rec, kOffSize);
        const uint64_t newSize = uint64_t{size} + kTLVHeadSize + length;
        if (size < kFixedSize) {
            // Appending would overwrite the fixed part: this is no record.
            ZT_LOG3(kLogLevel, "JRLOGSUPTAddEventStringTLV",
                    "record size %d is smaller than the record header\n", size);
            status = SM_STATUS_INVALID_PARAMETER;
        } else if (newSize > capacity || newSize > kMaxRecordSize) {
            ZT_LOG3(kLogLevel, "JRLOGSUPTAddEventStringTLV",
                    "eventSeq %d not big enough to hold another TLV.\n",
                    static_cast<int>(load<uint32_t>(rec, kOffSeqNum)));
            status = SM_STATUS_BUFFER_TOO_SMALL;
        } else {
            uint8_t *tlv = rec + size;
            store<uint16_t>(tlv, offsetof(TLV, tag), tag);
            store<uint16_t>(tlv, offsetof(TLV, length), length);
            std::memcpy(tlv + kTLVHeadSize, pValue, length);
            store<uint16_t>(rec, kOffSize, static_cast<uint16_t>(newSize));
            store<uint32_t>(rec, kOffTLVCount, load<uint32_t>(rec, kOffTLVCount) + 1);
        }
    }
    ZT_LOG3(kLogLevel, "JRLOGSUPTAddEventStringTLV", "exit, returning %d\n", status);
    return status;
}

int32_t JRLOGSUPTCreateEvent(uint16_t agentID, uint16_t category, uint16_t severity,
                             const char *pMessageID, const char *pMessage, const char *pFQDD,
                             const TLVList *pTLVList, JRLogEventHeader *pLEH, uint32_t capacity)
{
    const int32_t status = ZT_GUARD(SM_STATUS_FAILURE, {
        return createEvent(agentID, category, severity, pMessageID, pMessage, pFQDD, pTLVList, pLEH,
                           capacity);
    });
    ZT_LOG3(kLogLevel, "JRLOGSUPTCreateEvent", "exit, returning %d\n", status);
    return status;
}

int32_t JRLOGSUPTCreateEventWithComment(uint32_t seqNum, const char *pComment,
                                        const char *pUserInfo, JRLogEventHeader *pLEH,
                                        uint32_t capacity)
{
    int32_t status = SM_STATUS_SUCCESS;
    if (!pLEH) {
        ZT_LOG3(kLogLevel, "JRLOGSUPTCreateEventWithComment", "pLEH cannot be NULL.\n");
        status = SM_STATUS_NO_MEMORY;
    }
    if (status == SM_STATUS_SUCCESS)
        status = JRLOGSUPTValidateComment(pComment, kMaxCommentLength);
    if (status == SM_STATUS_SUCCESS)
        status = JRLOGSUPTValidateComment(pUserInfo, kMaxCommentUserInfoLength);
    if (status == SM_STATUS_SUCCESS)
        status = ZT_GUARD(SM_STATUS_FAILURE, {
            return createCommentRecord(seqNum, pComment, pUserInfo,
                                       reinterpret_cast<uint8_t *>(pLEH), capacity);
        });
    ZT_LOG3(kLogLevel, "JRLOGSUPTCreateEventWithComment", "exit, returning %d\n", status);
    return status;
}

} // extern "C"
