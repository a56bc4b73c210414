/*
 * ztjrlwrap/toolkit.h - the record toolkit: field validators, event builders, TLV lists,
 * message-argument buffers and value readers, with their exported ZTJRLWRAP twins.
 *
 * Ownership: TLVs, TLV lists and values returned through a pointer-to-pointer belong to the
 * caller and are released with the matching free function. Record buffers are the caller's and
 * come with an explicit capacity that no builder writes past.
 */
#ifndef ZTJRLWRAP_TOOLKIT_H
#define ZTJRLWRAP_TOOLKIT_H

#include "ztjrlwrap/common.h"
#include "ztjrlwrap/record.h"
#include "ztjrlwrap/status.h"

ZTJRL_BEGIN_DECLS

/* ---- Validators ------------------------------------------------------------------------- */
/* Each logs its failure at level 8 and returns the status named; none keeps state. */

/* Length of pStr when it is at most max characters, else -1 (also for a negative max and for
 * NULL). Reads at most max + 1 characters, so the string need not be terminated within reach. */
ZTJRL_API int32_t JRLOGSUPTStrlen(const char *pStr, int32_t max);
/* 0 for agent IDs 1..77, else SM_STATUS_DATA_OUT_OF_RANGE. */
ZTJRL_API int32_t JRLOGSUPTValidateAgentID(uint16_t agentID);
/* 0 for severities 0..3, else JRL_STATUS_INVALID_SEVERITY. */
ZTJRL_API int32_t JRLOGSUPTValidateSeverity(uint16_t severity);
/* 0 for categories 0..6, else JRL_STATUS_INVALID_CATEGORY. */
ZTJRL_API int32_t JRLOGSUPTValidateCategory(uint16_t category);
/* 0 for tags 1..21 (12 and 18..21 are valid though unnamed), else SM_STATUS_DATA_OUT_OF_RANGE. */
ZTJRL_API int32_t JRLOGSUPTValidateTagValue(uint16_t tag);
/* 0 for printable ASCII (0x20..0x7E) of at most 255 characters, the empty string included.
 * NULL or any other byte (UTF-8 too): SM_STATUS_INVALID_PARAMETER, the position logged; longer:
 * SM_STATUS_DATA_OUT_OF_RANGE. */
ZTJRL_API int32_t JRLOGSUPTValidateAsciiString(const char *pStr);
/* 0 for NULL (a message is optional), else as JRLOGSUPTValidateAsciiString. */
ZTJRL_API int32_t JRLOGSUPTValidateMessage(const char *pStr);
/* 0 for 1-4 letters followed by 0-4 digits ("LOG006"). Otherwise, first failure wins: the
 * JRLOGSUPTValidateAsciiString code (NULL: SM_STATUS_INVALID_PARAMETER); more than 8
 * characters: JRL_STATUS_INVALID_MESSAGE_ID_LENGTH; empty or any other form:
 * JRL_STATUS_INVALID_MESSAGE_ID with the position where the scan stopped logged. */
ZTJRL_API int32_t JRLOGSUPTValidateMessageID(const char *pStr);
/* 0 for a printable prefix of at most 4 characters (empty included; it need not look like a
 * message ID). NULL or a non-printable character: SM_STATUS_INVALID_PARAMETER; longer:
 * SM_STATUS_DATA_OUT_OF_RANGE. */
ZTJRL_API int32_t JRLOGSUPTValidateMessagePrefix(const char *pStr);
/* 0 for printable text of at most max characters (and at most 255). NULL:
 * SM_STATUS_INVALID_PARAMETER; longer than max: JRL_STATUS_INVALID_STRING; otherwise the
 * JRLOGSUPTValidateAsciiString code. */
ZTJRL_API int32_t JRLOGSUPTValidateComment(const char *pStr, uint32_t max);

/* ---- Builders --------------------------------------------------------------------------- */
/* pLEH is a caller-owned buffer of capacity bytes; no builder writes outside it, and records
 * never grow past 65535 bytes. Escaped copies of texts are freed before a builder returns. */

/* Appends one TLV (tag, length, length bytes of pValue) at the record's end, adds 4 + length
 * to its size and one to its TLV count. The tag is not checked. Returns 0; NULL record, NULL
 * value or length 0: SM_STATUS_NO_MEMORY; size + 4 + length beyond capacity or 65535:
 * SM_STATUS_BUFFER_TOO_SMALL; a size field below 36 (no record): SM_STATUS_INVALID_PARAMETER.
 * Every failure leaves the record unchanged. */
ZTJRL_API int32_t JRLOGSUPTAddEventTLV(JRLogEventHeader *pLEH, uint32_t capacity, uint16_t tag,
                                       uint16_t length, const void *pValue);
/* Builds a new event into pLEH: sequence number 0, the time stamp of now, the message ID
 * NUL-padded over the whole 12-byte field; then the list's TLVs, the Message TLV (text after XML
 * escaping, cut to 255 characters and its NUL) and the FQDD TLV (escaped, not cut). pMessage,
 * pFQDD and pTLVList may be NULL; the message text is not validated (any bytes). A list that is
 * empty or does not fit behind the fixed part is left out and the build goes on. The list is
 * only read. Returns 0 or the first failure: NULL pLEH: SM_STATUS_NO_MEMORY; capacity below
 * 36: SM_STATUS_BUFFER_TOO_SMALL; NULL pMessageID: SM_STATUS_INVALID_PARAMETER; then the agent,
 * severity, category, message ID and FQDD checks (nothing written on any of these). After the
 * header is written: the escaper failing gives SM_STATUS_FAILURE and a text that does not fit
 * SM_STATUS_BUFFER_TOO_SMALL, and the buffer must then be treated as unusable. */
ZTJRL_API int32_t JRLOGSUPTCreateEvent(uint16_t agentID, uint16_t category, uint16_t severity,
                                       const char *pMessageID, const char *pMessage,
                                       const char *pFQDD, const TLVList *pTLVList,
                                       JRLogEventHeader *pLEH, uint32_t capacity);
/* Builds the record that asks the service to attach a comment to event seqNum: header zero but
 * for size, sequence number and TLV count 1; one Comment TLV holding the current time (s64), the
 * escaped user information and the escaped comment, each with its NUL. Returns 0; NULL pLEH:
 * SM_STATUS_NO_MEMORY; comment over 128 or user information over 80 characters:
 * JRL_STATUS_INVALID_STRING; NULL or non-printable text: SM_STATUS_INVALID_PARAMETER; the
 * escaper failing: SM_STATUS_FAILURE; record larger than capacity: SM_STATUS_BUFFER_TOO_SMALL.
 * Nothing is written on failure. */
ZTJRL_API int32_t JRLOGSUPTCreateEventWithComment(uint32_t seqNum, const char *pComment,
                                                  const char *pUserInfo, JRLogEventHeader *pLEH,
                                                  uint32_t capacity);

/* ---- TLVs and TLV lists ----------------------------------------------------------------- */

/* Allocates a stand-alone TLV of 4 + length bytes (length 0 allowed) holding a copy of the
 * value; the caller owns it and releases it with JRLOGSUPTFreeTLV. Returns 0; NULL pValue or
 * ppTLV: SM_STATUS_INVALID_PARAMETER; tag outside 1..21: SM_STATUS_DATA_OUT_OF_RANGE (*ppTLV
 * untouched on these); allocation failure: SM_STATUS_NO_MEMORY with *ppTLV set to NULL. */
ZTJRL_API int32_t JRLOGSUPTCreateTLV(uint16_t tag, uint16_t length, const void *pValue,
                                     TLV **ppTLV);
/* Releases a TLV from JRLOGSUPTCreateTLV. NULL is accepted and does nothing. */
ZTJRL_API void JRLOGSUPTFreeTLV(TLV *pTLV);
/* Allocates an empty 65536-byte TLV list (count and used 0, data area not cleared) into
 * *ppTLVList; the caller owns it and releases it with JRLOGSUPTFreeTLVList. Returns 0; NULL
 * ppTLVList: SM_STATUS_INVALID_PARAMETER; allocation failure: SM_STATUS_NO_MEMORY with
 * *ppTLVList set to NULL. */
ZTJRL_API int32_t JRLOGSUPTCreateTLVList(TLVList **ppTLVList);
/* Releases a list from JRLOGSUPTCreateTLVList. NULL is accepted and does nothing. */
ZTJRL_API void JRLOGSUPTFreeTLVList(TLVList *pTLVList);
/* Appends one TLV (length 0 allowed) at data offset used, then adds one to count and
 * 4 + length to used. The number of TLVs is not limited here, but a record with more than 32 is
 * refused by every reader. Returns 0; NULL pValue or pTLVList: SM_STATUS_INVALID_PARAMETER; tag
 * outside 1..21: SM_STATUS_DATA_OUT_OF_RANGE; used + length beyond 65535 or 4 + length beyond
 * the free part of the 65528-byte data area: JRL_STATUS_TLVLIST_FULL. On failure the list is
 * unchanged. Not thread-safe for one list. */
ZTJRL_API int32_t JRLOGSUPTAddTLVToList(uint16_t tag, uint16_t length, const void *pValue,
                                        TLVList *pTLVList);

/* ---- Readers ---------------------------------------------------------------------------- */

/* Copies the value of the first TLV with the tag into a new block stored in *ppValue, its byte
 * count in *pSize; a text keeps the NUL it was stored with. The caller owns the value and
 * releases it with JRLOGSUPTFreeValue. Tag 1 (MessageID) returns the header's message ID with
 * its NUL, whatever the TLV count. The walk follows the TLV count and lengths and never reads
 * past the record's size field. Returns 0; NULL pLEH, pSize or ppValue, or a size field below
 * 36: SM_STATUS_INVALID_PARAMETER; tag outside 1..21: SM_STATUS_DATA_OUT_OF_RANGE; TLV count
 * above 32: JRL_STATUS_INVALID_TLV_COUNT; no such TLV, a TLV of length 0 before it (which ends
 * the walk) or TLVs running past the record's size: JRL_STATUS_TAG_NOT_FOUND; allocation
 * failure: SM_STATUS_NO_MEMORY with *ppValue set to NULL. Other failures leave *ppValue and
 * *pSize as they were. TLVs with tag 0 are stepped over. */
ZTJRL_API int32_t JRLOGSUPTGetValueFromTag(const JRLogEventHeader *pLEH, uint16_t tag,
                                           void **ppValue, uint32_t *pSize);
/* Splits a Comment TLV (pTLV points at its 4-byte head) into the time stamp at value offset 0,
 * the user information behind it and the comment behind the user information's NUL. The text
 * pointers point into the caller's TLV and are not freed separately. The tag is not examined;
 * the length is: the value must hold the 8-byte time stamp and two texts that both end in NUL
 * within it. Returns 0; NULL pTLV or output pointer, or a value that does not hold all three
 * parts: SM_STATUS_INVALID_PARAMETER with the outputs untouched. */
ZTJRL_API int32_t JRLOGSUPTGetValuesFromCommentTLV(const TLV *pTLV, int64_t *pTimestamp,
                                                   const char **ppUserInfo, const char **ppComment);
/* Releases a value from JRLOGSUPTGetValueFromTag. NULL is accepted and does nothing. */
ZTJRL_API void JRLOGSUPTFreeValue(void *pValue);
/* Writes the MessageArguments value of count arguments into the caller's pMsgArgsBuf: each
 * argument XML-escaped with its NUL, then one more NUL ("A", "BC" give the 6 bytes
 * A\0BC\0\0). On entry *pSize is the buffer's capacity; on success the bytes written. Returns
 * 0; count below 1: SM_STATUS_INVALID_COUNT; NULL ppArgs, pMsgArgsBuf or pSize:
 * SM_STATUS_INVALID_PARAMETER; an argument NULL or over 255 characters:
 * JRL_STATUS_INVALID_STRING; the escaper failing: SM_STATUS_FAILURE; an escaped argument over
 * 255 characters: SM_STATUS_DATA_OUT_OF_RANGE, or holding a non-printable byte:
 * SM_STATUS_INVALID_PARAMETER; no room (one byte always stays for the closing NUL):
 * JRL_STATUS_MSGARGS_TOO_LARGE. On failure the buffer holds the arguments copied so far and
 * *pSize the capacity left at that point. */
ZTJRL_API int32_t JRLOGSUPTBuildMsgArgsBuffer(const char *const *ppArgs, int32_t count,
                                              char *pMsgArgsBuf, uint32_t *pSize);
/* The same value from count NUL-terminated arguments stored back to back in pStrings ("A\0BC\0"
 * for "A" and "BC"), with the same results and codes; each argument is read up to 256 bytes at
 * most. NULL pStrings, pMsgArgsBuf or pSize: SM_STATUS_INVALID_PARAMETER. */
ZTJRL_API int32_t BuildMsgArgsBuffer(const char *pStrings, int32_t count, char *pMsgArgsBuf,
                                     uint32_t *pSize);

/* ---- Exported twins --------------------------------------------------------------------- */
/* Each ZTJRLWRAP entry hands its arguments unchanged to its ZTJRLWRAPIntf twin, which hands them
 * to the JRLOGSUPT function of the same operation: results, ownership and NULL handling are
 * that function's. */

ZTJRL_API int32_t ZTJRLWRAPCreateTLV(uint16_t tag, uint16_t length, const void *pValue,
                                     TLV **ppTLV);
ZTJRL_API int32_t ZTJRLWRAPIntfCreateTLV(uint16_t tag, uint16_t length, const void *pValue,
                                         TLV **ppTLV);
ZTJRL_API void ZTJRLWRAPFreeTLV(TLV *pTLV);
ZTJRL_API void ZTJRLWRAPIntfFreeTLV(TLV *pTLV);
ZTJRL_API int32_t ZTJRLWRAPCreateTLVList(TLVList **ppTLVList);
ZTJRL_API int32_t ZTJRLWRAPIntfCreateTLVList(TLVList **ppTLVList);
ZTJRL_API void ZTJRLWRAPFreeTLVList(TLVList *pTLVList);
ZTJRL_API void ZTJRLWRAPIntfFreeTLVList(TLVList *pTLVList);
ZTJRL_API int32_t ZTJRLWRAPAddTLVToList(uint16_t tag, uint16_t length, const void *pValue,
                                        TLVList *pTLVList);
ZTJRL_API int32_t ZTJRLWRAPIntfAddTLVToList(uint16_t tag, uint16_t length, const void *pValue,
                                            TLVList *pTLVList);
ZTJRL_API int32_t ZTJRLWRAPGetValueFromTag(const JRLogEventHeader *pLEH, uint16_t tag,
                                           void **ppValue, uint32_t *pSize);
ZTJRL_API int32_t ZTJRLWRAPIntfGetValueFromTag(const JRLogEventHeader *pLEH, uint16_t tag,
                                               void **ppValue, uint32_t *pSize);
ZTJRL_API int32_t ZTJRLWRAPGetValuesFromCommentTLV(const TLV *pTLV, int64_t *pTimestamp,
                                                   const char **ppUserInfo, const char **ppComment);
ZTJRL_API int32_t ZTJRLWRAPIntfGetValuesFromCommentTLV(const TLV *pTLV, int64_t *pTimestamp,
                                                       const char **ppUserInfo,
                                                       const char **ppComment);
ZTJRL_API void ZTJRLWRAPFreeValue(void *pValue);
ZTJRL_API void ZTJRLWRAPIntfFreeValue(void *pValue);
ZTJRL_API int32_t ZTJRLWRAPBuildMsgArgsBuffer(const char *const *ppArgs, int32_t count,
                                              char *pMsgArgsBuf, uint32_t *pSize);
ZTJRL_API int32_t ZTJRLWRAPIntfBuildMsgArgsBuffer(const char *const *ppArgs, int32_t count,
                                                  char *pMsgArgsBuf, uint32_t *pSize);

/* Releases any block the library handed out (lists, records, page data, job-log and SEL
 * buffers). NULL is accepted and does nothing. */
ZTJRL_API void ZTJRLWRAPFreeGeneric(void *pBuf);
ZTJRL_API void ZTJRLWRAPIntfFreeGeneric(void *pBuf);

ZTJRL_END_DECLS

#if defined(__cplusplus) && __cplusplus >= 201703L
#include <optional>
#include <string_view>
namespace TLV_Utils
{
/* The tag whose name string ("MessageID", "Username", "IPAddress", ...) equals name exactly
 * (case matters), or no value; the sixteen named tags only. The table is built once on the
 * first call and is safe to use from any thread. */
ZTJRL_API std::optional<_tlv_tag_jrl_e> jrl_tag_from_string(std::string_view name);
} // namespace TLV_Utils
#endif

#endif /* ZTJRLWRAP_TOOLKIT_H */
