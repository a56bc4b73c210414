/*
 * ztjrlwrap/status.h - the 32-bit status codes every exported function returns.
 *
 * 0 is success. SM_STATUS_* are the controller's general systems-management codes, JRL_STATUS_*
 * the event log's own. SM_STATUS_FAILURE is -1 with all 32 bits set and compares unequal to
 * every other code.
 */
#ifndef ZTJRLWRAP_STATUS_H
#define ZTJRLWRAP_STATUS_H

#include "ztjrlwrap/common.h"

/* Success. */
#define SM_STATUS_SUCCESS ((int32_t)0x0)
/* Generic failure: a service call failed, threw or returned non-zero; an escaper or converter
 * returned nothing; a cache read failed; an object lookup found nothing. */
#define SM_STATUS_FAILURE ((int32_t)0xFFFFFFFF)
/* An index or range is outside the log; a SEL read got a null output pointer or an inverted
 * range. */
#define SM_STATUS_BAD_ARGUMENT ((int32_t)0x2)
/* A SEL operation failed: data-cache read, service call or exception. */
#define SM_STATUS_REQUEST_FAILED ((int32_t)0x8)
/* Allocating a SEL record buffer failed. */
#define SM_STATUS_ALLOCATION_FAILED ((int32_t)0xF)
/* A record buffer cannot hold another attribute. */
#define SM_STATUS_BUFFER_TOO_SMALL ((int32_t)0x10)
/* A bus call or configuration object is not available. */
#define SM_STATUS_NOT_AVAILABLE ((int32_t)0x100)
/* A required pointer is null, a size is out of bounds, a string holds a non-printable
 * character, an XML document is empty or holds a NUL. */
#define SM_STATUS_INVALID_PARAMETER ((int32_t)0x10F)
/* An allocation failed; also the attribute appender's answer to a null record or empty value. */
#define SM_STATUS_NO_MEMORY ((int32_t)0x110)
/* The message registry does not know a message ID. */
#define SM_STATUS_KEY_NOT_FOUND ((int32_t)0x127)
/* Agent ID outside 1..77, tag outside 1..21, string longer than 255 characters, message-ID
 * prefix longer than 4 characters. */
#define SM_STATUS_DATA_OUT_OF_RANGE ((int32_t)0x10C9)
/* A message-argument count below 1. */
#define SM_STATUS_INVALID_COUNT ((int32_t)0x2403)

/* An attribute does not fit a TLV list. */
#define JRL_STATUS_TLVLIST_FULL ((int32_t)0x2C01)
/* The record holds no attribute with the asked tag. */
#define JRL_STATUS_TAG_NOT_FOUND ((int32_t)0x2C02)
/* A comment, user information or message argument fails the text rules. */
#define JRL_STATUS_INVALID_STRING ((int32_t)0x2C09)
/* A filter lists more categories, severities or message-ID prefixes than allowed. */
#define JRL_STATUS_TOO_MANY_FILTER_VALUES ((int32_t)0x2C0A)
/* Copying an exported or debug log file to the caller's path failed. */
#define JRL_STATUS_FILE_COPY_FAILED ((int32_t)0x2C0F)
/* The message-argument buffer cannot hold all arguments. */
#define JRL_STATUS_MSGARGS_TOO_LARGE ((int32_t)0x2C10)
/* Category outside 0..6. */
#define JRL_STATUS_INVALID_CATEGORY ((int32_t)0x2C11)
/* Severity outside 0..3. */
#define JRL_STATUS_INVALID_SEVERITY ((int32_t)0x2C12)
/* Message ID longer than 8 characters. */
#define JRL_STATUS_INVALID_MESSAGE_ID_LENGTH ((int32_t)0x2C13)
/* Message ID empty or not 1-4 letters followed by 0-4 digits. */
#define JRL_STATUS_INVALID_MESSAGE_ID ((int32_t)0x2C14)
/* Filter keyword longer than 80 characters. */
#define JRL_STATUS_KEYWORD_TOO_LONG ((int32_t)0x2C15)
/* Events per page invalid. */
#define JRL_STATUS_INVALID_PAGE_COUNT ((int32_t)0x2C16)
/* A sequence number is 0 or otherwise invalid. */
#define JRL_STATUS_INVALID_SEQUENCE ((int32_t)0x2C18)
/* A record announces more than 32 attributes. */
#define JRL_STATUS_INVALID_TLV_COUNT ((int32_t)0x2C1B)
/* A filter's start time lies after its end time. */
#define JRL_STATUS_INVALID_TIME_RANGE ((int32_t)0x3128)

/*
 * The name of a status code as a text ("JRL_STATUS_INVALID_SEVERITY" for 0x2C12), or NULL for a
 * value that is none of the codes above. Defined here, inline, so that it adds no symbol to the
 * library and callers get the same names the library's own tools print.
 */
#define ZTJRL_STATUS_NAME_CASE_(code)                                                              \
    case code:                                                                                     \
        return #code;
static inline const char *ztjrl_status_name(int32_t status)
{
    switch (status) {
        ZTJRL_STATUS_NAME_CASE_(SM_STATUS_SUCCESS)
        ZTJRL_STATUS_NAME_CASE_(SM_STATUS_FAILURE)
        ZTJRL_STATUS_NAME_CASE_(SM_STATUS_BAD_ARGUMENT)
        ZTJRL_STATUS_NAME_CASE_(SM_STATUS_REQUEST_FAILED)
        ZTJRL_STATUS_NAME_CASE_(SM_STATUS_ALLOCATION_FAILED)
        ZTJRL_STATUS_NAME_CASE_(SM_STATUS_BUFFER_TOO_SMALL)
        ZTJRL_STATUS_NAME_CASE_(SM_STATUS_NOT_AVAILABLE)
        ZTJRL_STATUS_NAME_CASE_(SM_STATUS_INVALID_PARAMETER)
        ZTJRL_STATUS_NAME_CASE_(SM_STATUS_NO_MEMORY)
        ZTJRL_STATUS_NAME_CASE_(SM_STATUS_KEY_NOT_FOUND)
        ZTJRL_STATUS_NAME_CASE_(SM_STATUS_DATA_OUT_OF_RANGE)
        ZTJRL_STATUS_NAME_CASE_(SM_STATUS_INVALID_COUNT)
        ZTJRL_STATUS_NAME_CASE_(JRL_STATUS_TLVLIST_FULL)
        ZTJRL_STATUS_NAME_CASE_(JRL_STATUS_TAG_NOT_FOUND)
        ZTJRL_STATUS_NAME_CASE_(JRL_STATUS_INVALID_STRING)
        ZTJRL_STATUS_NAME_CASE_(JRL_STATUS_TOO_MANY_FILTER_VALUES)
        ZTJRL_STATUS_NAME_CASE_(JRL_STATUS_FILE_COPY_FAILED)
        ZTJRL_STATUS_NAME_CASE_(JRL_STATUS_MSGARGS_TOO_LARGE)
        ZTJRL_STATUS_NAME_CASE_(JRL_STATUS_INVALID_CATEGORY)
        ZTJRL_STATUS_NAME_CASE_(JRL_STATUS_INVALID_SEVERITY)
        ZTJRL_STATUS_NAME_CASE_(JRL_STATUS_INVALID_MESSAGE_ID_LENGTH)
        ZTJRL_STATUS_NAME_CASE_(JRL_STATUS_INVALID_MESSAGE_ID)
        ZTJRL_STATUS_NAME_CASE_(JRL_STATUS_KEYWORD_TOO_LONG)
        ZTJRL_STATUS_NAME_CASE_(JRL_STATUS_INVALID_PAGE_COUNT)
        ZTJRL_STATUS_NAME_CASE_(JRL_STATUS_INVALID_SEQUENCE)
        ZTJRL_STATUS_NAME_CASE_(JRL_STATUS_INVALID_TLV_COUNT)
        ZTJRL_STATUS_NAME_CASE_(JRL_STATUS_INVALID_TIME_RANGE)
    default:
        return NULL;
    }
}
#undef ZTJRL_STATUS_NAME_CASE_

#endif /* ZTJRLWRAP_STATUS_H */
