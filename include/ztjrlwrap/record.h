/*
 * ztjrlwrap/record.h - the packed event record, its TLV attributes, the TLV list buffer and the
 * attribute tags.
 *
 * All multi-byte fields are little-endian and unaligned: the 8-byte time stamp sits at offset 12.
 * Read and write them with memcpy, never through a cast pointer.
 */
#ifndef ZTJRLWRAP_RECORD_H
#define ZTJRLWRAP_RECORD_H

#include "ztjrlwrap/common.h"

/* A record announcing more TLVs than this is invalid for every reader. */
#define TLVLIST_MAX_COUNT 32

/* Width of the record's size field: no record grows past it. */
#define JRL_RECORD_MAX_SIZE 65535u
/* The fixed part of a record, before its first TLV. */
#define JRL_RECORD_FIXED_SIZE 36u
/* Bytes of a TLV list buffer, and of its data area behind count and used. */
#define JRL_TLVLIST_BUFFER_SIZE 65536u
#define JRL_TLVLIST_DATA_SIZE 65528u
/* Message ID field of the record (NUL-terminated). */
#define JRL_MESSAGE_ID_FIELD_SIZE 12u

/*
 * Event severities (JRLogEventHeader.severity). In a single-value filter (_JRLogEventFilter,
 * _JRLogPassThruOpts) 0 stands for any severity; in the lists of the multi-value filters a 0
 * selects the events that have none. The SEL has codes of its own (ESM_SEL_SEVERITY_*,
 * ztjrlwrap/mgmt.h).
 */
enum _jrl_severity_e {
    JRL_SEVERITY_UNSPECIFIED = 0, /* no severity given; in a single-value filter: any */
    JRL_SEVERITY_CRITICAL = 1,
    JRL_SEVERITY_WARNING = 2,
    JRL_SEVERITY_INFORMATIONAL = 3
};
#define JRL_SEVERITY_MAX 3

/*
 * Event categories (JRLogEventHeader.category). 0 reads in filters as it does for severities.
 * Category 6 is valid but has no assigned meaning.
 */
enum _jrl_category_e {
    JRL_CATEGORY_UNSPECIFIED = 0,   /* no category given; in a single-value filter: any */
    JRL_CATEGORY_SYSTEM_HEALTH = 1, /* fans, temperatures, power, processors, sensors */
    JRL_CATEGORY_STORAGE = 2,       /* controllers, disks, volumes */
    JRL_CATEGORY_CONFIGURATION = 3, /* settings and configuration jobs */
    JRL_CATEGORY_AUDIT = 4,         /* logins, sessions, log and SEL management */
    JRL_CATEGORY_UPDATES = 5        /* firmware and software updates */
};
#define JRL_CATEGORY_MAX 6

/* Lower-case name of a severity ("critical"), or NULL outside 0..3. Inline: no library symbol. */
static inline const char *ztjrl_severity_name(unsigned severity)
{
    switch (severity) {
    case JRL_SEVERITY_UNSPECIFIED:
        return "unspecified";
    case JRL_SEVERITY_CRITICAL:
        return "critical";
    case JRL_SEVERITY_WARNING:
        return "warning";
    case JRL_SEVERITY_INFORMATIONAL:
        return "informational";
    default:
        return NULL;
    }
}

/* Lower-case name of a category ("health"), or NULL for 6 and values outside 0..6.
 * Inline: no library symbol. */
static inline const char *ztjrl_category_name(unsigned category)
{
    switch (category) {
    case JRL_CATEGORY_UNSPECIFIED:
        return "unspecified";
    case JRL_CATEGORY_SYSTEM_HEALTH:
        return "health";
    case JRL_CATEGORY_STORAGE:
        return "storage";
    case JRL_CATEGORY_CONFIGURATION:
        return "configuration";
    case JRL_CATEGORY_AUDIT:
        return "audit";
    case JRL_CATEGORY_UPDATES:
        return "updates";
    default:
        return NULL;
    }
}

#pragma pack(push, 1)

/*
 * One attribute: tag, value length, then length value bytes right behind the head (see
 * JRL_TLV_VALUE). The next TLV follows directly. The value is not a member so that the type
 * stays 4 bytes and valid in pedantic C and C++ alike.
 */
typedef struct ZTJRL_PACKED _TLV {
    uint16_t tag;
    uint16_t length;
} TLV;

/* The value bytes of a TLV. */
#define JRL_TLV_VALUE(pTLV) ((uint8_t *)(pTLV) + sizeof(TLV))

/*
 * The event record. The fixed part is 36 bytes; the type is 40 because it includes the head of
 * the first TLV. A record of size 36 has no TLVs and bytes 36 onwards are not part of it.
 */
typedef struct ZTJRL_PACKED _JRLogEventHeader {
    uint16_t size;                             /* 0: whole record in bytes, 36 + all TLVs */
    uint16_t category;                         /* 2: 0..6 */
    uint32_t seqNum;                           /* 4: assigned by the log service */
    uint16_t agentID;                          /* 8: 1..77 */
    uint16_t severity;                         /* 10: 0..3 */
    int64_t timestamp;                         /* 12: seconds since the epoch, UTC */
    char messageID[JRL_MESSAGE_ID_FIELD_SIZE]; /* 20: NUL-terminated */
    uint32_t tlvCount;                         /* 32: TLVs that follow */
    TLV firstTLV;                              /* 36: head of the first TLV, when any */
} JRLogEventHeader;

/* The caller-visible TLV list: count, bytes used, then TLVs in the record's TLV layout. */
typedef struct ZTJRL_PACKED _TLVList {
    uint32_t count;
    uint32_t used;
    uint8_t data[JRL_TLVLIST_DATA_SIZE];
} TLVList;

#pragma pack(pop)

ZTJRL_STATIC_ASSERT(sizeof(TLV) == 4, "TLV head is 4 bytes");
ZTJRL_STATIC_ASSERT(offsetof(TLV, tag) == 0, "TLV.tag at 0");
ZTJRL_STATIC_ASSERT(offsetof(TLV, length) == 2, "TLV.length at 2");
ZTJRL_STATIC_ASSERT(sizeof(JRLogEventHeader) == 40, "JRLogEventHeader is 40 bytes");
ZTJRL_STATIC_ASSERT(offsetof(JRLogEventHeader, size) == 0, "size at 0");
ZTJRL_STATIC_ASSERT(offsetof(JRLogEventHeader, category) == 2, "category at 2");
ZTJRL_STATIC_ASSERT(offsetof(JRLogEventHeader, seqNum) == 4, "seqNum at 4");
ZTJRL_STATIC_ASSERT(offsetof(JRLogEventHeader, agentID) == 8, "agentID at 8");
ZTJRL_STATIC_ASSERT(offsetof(JRLogEventHeader, severity) == 10, "severity at 10");
ZTJRL_STATIC_ASSERT(offsetof(JRLogEventHeader, timestamp) == 12, "timestamp at 12");
ZTJRL_STATIC_ASSERT(offsetof(JRLogEventHeader, messageID) == 20, "messageID at 20");
ZTJRL_STATIC_ASSERT(offsetof(JRLogEventHeader, tlvCount) == 32, "tlvCount at 32");
ZTJRL_STATIC_ASSERT(offsetof(JRLogEventHeader, firstTLV) == 36, "first TLV at 36");
ZTJRL_STATIC_ASSERT(sizeof(TLVList) == 65536, "TLVList is 65536 bytes");
ZTJRL_STATIC_ASSERT(offsetof(TLVList, used) == 4, "TLVList.used at 4");
ZTJRL_STATIC_ASSERT(offsetof(TLVList, data) == 8, "TLVList.data at 8");

/* Attribute tags. Valid tags are 1..21; 12 and 18..21 are valid but unnamed. */
typedef enum _tlv_tag_jrl_e {
    TLV_TAG_JRL_MessageID = 1,
    TLV_TAG_JRL_Message = 2,
    TLV_TAG_JRL_FQDD = 3,
    TLV_TAG_JRL_Comment = 4,
    TLV_TAG_JRL_RawEventData = 5,
    TLV_TAG_JRL_MessageArguments = 6,
    TLV_TAG_JRL_ConfigResults = 7,
    TLV_TAG_JRL_UserName = 8,
    TLV_TAG_JRL_Ipaddress = 9,
    TLV_TAG_JRL_Component = 10,
    TLV_TAG_JRL_AgentID = 11,
    TLV_TAG_JRL_Severity = 13,
    TLV_TAG_JRL_Category = 14,
    TLV_TAG_JRL_JobID = 15,
    TLV_TAG_JRL_EvtSeqNum = 16,
    TLV_TAG_JRL_PreviousSequenceOfLogs = 17
} _tlv_tag_jrl_e;

#define JRL_TAG_MIN 1
#define JRL_TAG_MAX 21

#endif /* ZTJRLWRAP_RECORD_H */
