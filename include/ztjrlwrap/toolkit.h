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

/* Length of pStr when it is at most max characters, else -1 (also for a negative max). Reads
 * at most max + 1 characters, so the string need not be terminated within reach. */
ZTJRL_API int32_t JRLOGSUPTStrlen(const char *pStr, int32_t max);
/* 0 for agent IDs 1..77, else SM_STATUS_DATA_OUT_OF_RANGE. */
ZTJRL_API int32_t JRLOGSUPTValidateAgentID(uint16_t agentID);
/* 0 for severities 0..3, else JRL_STATUS_INVALID_SEVERITY. */
ZTJRL_API int32_t JRLOGSUPTValidateSeverity(uint16_t severity);
/* 0 for categories 0..6, else JRL_STATUS_INVALID_CATEGORY. */
ZTJRL_API int32_t JRLOGSUPTValidateCategory(uint16_t category);
/* 0 for tags 1..21, else SM_STATUS_DATA_OUT_OF_RANGE. */
ZTJRL_API int32_t JRLOGSUPTValidateTagValue(uint16_t tag);
/* 0 for printable ASCII of at most 255 characters; NULL or a non-printable character:
 * SM_STATUS_INVALID_PARAMETER; longer: SM_STATUS_DATA_OUT_OF_RANGE. */
ZTJRL_API int32_t JRLOGSUPTValidateAsciiString(const char *pStr);
/* 0 for NULL (a message is optional), else as JRLOGSUPTValidateAsciiString. */
ZTJRL_API int32_t JRLOGSUPTValidateMessage(const char *pStr);
/* 0 for 1-4 letters followed by 0-4 digits; else the first failing check's code. */
ZTJRL_API int32_t JRLOGSUPTValidateMessageID(const char *pStr);
/* 0 for a printable prefix of at most 4 characters; NULL: SM_STATUS_INVALID_PARAMETER. */
ZTJRL_API int32_t JRLOGSUPTValidateMessagePrefix(const char *pStr);
/* 0 for printable text of at most max characters; NULL: SM_STATUS_INVALID_PARAMETER; longer:
 * JRL_STATUS_INVALID_STRING. */
ZTJRL_API int32_t JRLOGSUPTValidateComment(const char *pStr, uint32_t max);

/* ---- Builders --------------------------------------------------------------------------- */

/* Appends one TLV to the record in a buffer of capacity bytes. NULL record or value, or length
 * 0: SM_STATUS_NO_MEMORY; no room: SM_STATUS_BUFFER_TOO_SMALL with the record unchanged. */
ZTJRL_API int32_t JRLOGSUPTAddEventTLV(JRLogEventHeader *pLEH, uint32_t capacity, uint16_t tag,
                                       uint16_t length, const void *pValue);
/* Builds a new event into pLEH (capacity bytes, at least 36). pMessage, pFQDD and pTLVList may
 * be NULL. Returns 0 or the first failing check's code; a failed validation writes nothing. */
ZTJRL_API int32_t JRLOGSUPTCreateEvent(uint16_t agentID, uint16_t category, uint16_t severity,
                                       const char *pMessageID, const char *pMessage,
                                       const char *pFQDD, const TLVList *pTLVList,
                                       JRLogEventHeader *pLEH, uint32_t capacity);
/* Builds the record that asks the service to attach a comment to event seqNum. */
ZTJRL_API int32_t JRLOGSUPTCreateEventWithComment(uint32_t seqNum, const char *pComment,
                                                  const char *pUserInfo, JRLogEventHeader *pLEH,
                                                  uint32_t capacity);

/* ---- TLVs and TLV lists ----------------------------------------------------------------- */

/* Allocates a stand-alone TLV of 4 + length bytes into *ppTLV (NULL on allocation failure).
 * Release it with JRLOGSUPTFreeTLV. */
ZTJRL_API int32_t JRLOGSUPTCreateTLV(uint16_t tag, uint16_t length, const void *pValue,
                                     TLV **ppTLV);
ZTJRL_API void JRLOGSUPTFreeTLV(TLV *pTLV);
/* Allocates an empty 65536-byte TLV list into *ppTLVList. Release it with JRLOGSUPTFreeTLVList. */
ZTJRL_API int32_t JRLOGSUPTCreateTLVList(TLVList **ppTLVList);
ZTJRL_API void JRLOGSUPTFreeTLVList(TLVList *pTLVList);
/* Appends one TLV to the list; on failure the list is unchanged. */
ZTJRL_API int32_t JRLOGSUPTAddTLVToList(uint16_t tag, uint16_t length, const void *pValue,
                                        TLVList *pTLVList);

/* ---- Readers ---------------------------------------------------------------------------- */

/* Copies the value of the first TLV with the tag into a new block stored in *ppValue, its size
 * in *pSize. Release the value with JRLOGSUPTFreeValue. */
ZTJRL_API int32_t JRLOGSUPTGetValueFromTag(const JRLogEventHeader *pLEH, uint16_t tag,
                                           void **ppValue, uint32_t *pSize);
/* Splits a Comment TLV (head included). The text pointers point into the caller's TLV. */
ZTJRL_API int32_t JRLOGSUPTGetValuesFromCommentTLV(const TLV *pTLV, int64_t *pTimestamp,
                                                   const char **ppUserInfo,
                                                   const char **ppComment);
ZTJRL_API void JRLOGSUPTFreeValue(void *pValue);
/* Writes count escaped arguments, each with its NUL, then one more NUL, into pMsgArgsBuf. On
 * entry *pSize is the buffer's capacity; on success it is the number of bytes written. */
ZTJRL_API int32_t JRLOGSUPTBuildMsgArgsBuffer(const char *const *ppArgs, int32_t count,
                                              char *pMsgArgsBuf, uint32_t *pSize);

/* ---- Exported twins --------------------------------------------------------------------- */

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
                                                   const char **ppUserInfo,
                                                   const char **ppComment);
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
namespace TLV_Utils {
/* The tag whose name string equals name exactly (case matters), or no value. */
ZTJRL_API std::optional<_tlv_tag_jrl_e> jrl_tag_from_string(std::string_view name);
} // namespace TLV_Utils
#endif

#endif /* ZTJRLWRAP_TOOLKIT_H */
