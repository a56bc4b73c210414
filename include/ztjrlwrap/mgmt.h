/*
 * ztjrlwrap/mgmt.h - whole-log operations (clear, export, size, debug-log copy), the IPMI SEL
 * (count, one record, a range of records, clear) and the job-scoped log.
 *
 * Each operation has a flat entry (ZTJRLWRAP...) that forwards to its interface entry
 * (ZTJRLWRAPIntf...); the SEL operations have a third, working entry (ZTJRLDbus...). All three
 * are exported and behave the same. Every function returns a 32-bit status (0 on success).
 *
 * Ownership: every block handed out here (export file name, SEL record blocks and their pointer
 * array, job-log buffer) is allocated by the library and released by the caller with
 * ZTJRLWRAPFreeGeneric. Paths passed in are read during the call and not kept. A failed call
 * leaves the caller's out values as each comment says (mostly untouched, or NULL and 0).
 */
#ifndef ZTJRLWRAP_MGMT_H
#define ZTJRLWRAP_MGMT_H

#include "ztjrlwrap/common.h"
#include "ztjrlwrap/record.h"
#include "ztjrlwrap/status.h"

/* ---- Packed records --------------------------------------------------------------------- */

/* The fixed part of an ESMEventLogRecord block; its texts start here. */
#define ESM_EVENT_LOG_RECORD_TEXT_OFFSET 48u
/* Bytes of a raw IPMI SEL record. */
#define ESM_IPMI_SEL_RECORD_SIZE 16u

/* Severity codes of an ESMEventLogRecord. */
#define ESM_SEL_SEVERITY_NORMAL 2u   /* every service severity other than 1 and 2 */
#define ESM_SEL_SEVERITY_WARNING 3u  /* service severity 1 */
#define ESM_SEL_SEVERITY_CRITICAL 4u /* service severity 2 */

/* Job-log buffer: field sizes include the terminating NUL. */
#define JRL_QMJRL_JOBID_SIZE 26u
#define JRL_QMJRL_MESSAGEID_SIZE 9u
#define JRL_QMJRL_DESCRIPTION_SIZE 257u
#define JRL_QMJRL_EVENT_SIZE 300u
/* The job identifier handed to the service is cut to this many characters. */
#define JRL_QMJRL_JOB_ID_MAX_LENGTH 30u

#pragma pack(push, 1)

/*
 * One IPMI SEL record as stored in the SEL, little-endian. eventData[0..2] are bytes 13..15 and
 * hold the service's event data elements 2, 1 and 0 in that order.
 */
typedef struct ZTJRL_PACKED _ESMIPMISELRecord {
    uint16_t recordId;    /* 0 */
    uint8_t recordType;   /* 2 */
    uint32_t timestamp;   /* 3: seconds */
    uint16_t generatorId; /* 7 */
    uint8_t evmRev;       /* 9 */
    uint8_t sensorType;   /* 10: low byte of the service's sensor type */
    uint8_t sensorNumber; /* 11: low byte of the service's sensor number */
    uint8_t eventDirType; /* 12 */
    uint8_t eventData[3]; /* 13 */
} ESMIPMISELRecord;

/*
 * Head of one SEL record block. The block is larger than this struct: three NUL-terminated
 * texts follow at the offsets the head gives (message at messageOffset, the record's hexadecimal
 * form "0x<hex digits>h" at rawHexOffset, the secondary text at secondaryTextOffset), each
 * counted from the start of the block. Read texts through the offsets, never by position.
 * The block is zero-filled and 180 bytes plus the lengths of the two service texts plus the
 * number of event data bytes long; all multi-byte fields are little-endian and unaligned
 * (memcpy).
 */
typedef struct ZTJRL_PACKED _ESMEventLogRecord {
    uint64_t timestamp;           /* 0: the record's time stamp, zero-extended */
    uint32_t selEntryCount;       /* 8: SEL entries when the record was read */
    uint8_t severity;             /* 12: ESM_SEL_SEVERITY_* */
    uint8_t reserved[3];          /* 13: zero */
    uint32_t messageOffset;       /* 16: always ESM_EVENT_LOG_RECORD_TEXT_OFFSET */
    uint32_t rawHexOffset;        /* 20: messageOffset + message length + 1 */
    uint16_t recordId;            /* 24 */
    uint16_t nextRecordId;        /* 26: low 16 bits of the following record's identifier */
    ESMIPMISELRecord selRecord;   /* 28 */
    uint32_t secondaryTextOffset; /* 44: right behind the NUL of the hexadecimal text */
} ESMEventLogRecord;

/* One event of a job-log buffer; texts NUL-terminated and cut to their field. */
typedef struct ZTJRL_PACKED _JRLogQMJRLEvent {
    uint32_t timestamp;                           /* 0: low 32 bits, seconds */
    uint32_t sequencenumber;                      /* 4: low 32 bits */
    char JobId[JRL_QMJRL_JOBID_SIZE];             /* 8 */
    char messageID[JRL_QMJRL_MESSAGEID_SIZE];     /* 34 */
    char Description[JRL_QMJRL_DESCRIPTION_SIZE]; /* 43 */
} _JRLogQMJRLEvent;

/*
 * A job-log buffer: the count, then that many events back to back. The block is
 * 4 + 300 * count bytes, but never less than this struct (304 bytes): a count of 0 still comes
 * with one zero-filled event slot that carries no event.
 */
typedef struct ZTJRL_PACKED _JRLogQMJRLResponse {
    uint32_t NoOfQMJRLogEvent;
    _JRLogQMJRLEvent events[1];
} _JRLogQMJRLResponse;

#pragma pack(pop)

ZTJRL_STATIC_ASSERT(sizeof(ESMIPMISELRecord) == 16, "IPMI SEL record is 16 bytes");
ZTJRL_STATIC_ASSERT(offsetof(ESMIPMISELRecord, recordId) == 0, "recordId at 0");
ZTJRL_STATIC_ASSERT(offsetof(ESMIPMISELRecord, recordType) == 2, "recordType at 2");
ZTJRL_STATIC_ASSERT(offsetof(ESMIPMISELRecord, timestamp) == 3, "timestamp at 3");
ZTJRL_STATIC_ASSERT(offsetof(ESMIPMISELRecord, generatorId) == 7, "generatorId at 7");
ZTJRL_STATIC_ASSERT(offsetof(ESMIPMISELRecord, evmRev) == 9, "evmRev at 9");
ZTJRL_STATIC_ASSERT(offsetof(ESMIPMISELRecord, sensorType) == 10, "sensorType at 10");
ZTJRL_STATIC_ASSERT(offsetof(ESMIPMISELRecord, sensorNumber) == 11, "sensorNumber at 11");
ZTJRL_STATIC_ASSERT(offsetof(ESMIPMISELRecord, eventDirType) == 12, "eventDirType at 12");
ZTJRL_STATIC_ASSERT(offsetof(ESMIPMISELRecord, eventData) == 13, "eventData at 13");

ZTJRL_STATIC_ASSERT(sizeof(ESMEventLogRecord) == 48, "ESMEventLogRecord head is 48 bytes");
ZTJRL_STATIC_ASSERT(offsetof(ESMEventLogRecord, timestamp) == 0, "timestamp at 0");
ZTJRL_STATIC_ASSERT(offsetof(ESMEventLogRecord, selEntryCount) == 8, "selEntryCount at 8");
ZTJRL_STATIC_ASSERT(offsetof(ESMEventLogRecord, severity) == 12, "severity at 12");
ZTJRL_STATIC_ASSERT(offsetof(ESMEventLogRecord, reserved) == 13, "reserved at 13");
ZTJRL_STATIC_ASSERT(offsetof(ESMEventLogRecord, messageOffset) == 16, "messageOffset at 16");
ZTJRL_STATIC_ASSERT(offsetof(ESMEventLogRecord, rawHexOffset) == 20, "rawHexOffset at 20");
ZTJRL_STATIC_ASSERT(offsetof(ESMEventLogRecord, recordId) == 24, "recordId at 24");
ZTJRL_STATIC_ASSERT(offsetof(ESMEventLogRecord, nextRecordId) == 26, "nextRecordId at 26");
ZTJRL_STATIC_ASSERT(offsetof(ESMEventLogRecord, selRecord) == 28, "selRecord at 28");
ZTJRL_STATIC_ASSERT(offsetof(ESMEventLogRecord, secondaryTextOffset) == 44,
                    "secondaryTextOffset at 44");

ZTJRL_STATIC_ASSERT(sizeof(_JRLogQMJRLEvent) == 300, "job-log event is 300 bytes");
ZTJRL_STATIC_ASSERT(offsetof(_JRLogQMJRLEvent, timestamp) == 0, "timestamp at 0");
ZTJRL_STATIC_ASSERT(offsetof(_JRLogQMJRLEvent, sequencenumber) == 4, "sequencenumber at 4");
ZTJRL_STATIC_ASSERT(offsetof(_JRLogQMJRLEvent, JobId) == 8, "JobId at 8");
ZTJRL_STATIC_ASSERT(offsetof(_JRLogQMJRLEvent, messageID) == 34, "messageID at 34");
ZTJRL_STATIC_ASSERT(offsetof(_JRLogQMJRLEvent, Description) == 43, "Description at 43");
ZTJRL_STATIC_ASSERT(sizeof(_JRLogQMJRLResponse) == 304, "job-log buffer is at least 304 bytes");
ZTJRL_STATIC_ASSERT(offsetof(_JRLogQMJRLResponse, events) == 4, "first event at 4");

ZTJRL_BEGIN_DECLS

/* ---- Log clear, export and size --------------------------------------------------------- */

/*
 * Clears the event log. 0 when the service cleared it; -1 when the service answered anything
 * else or could not be reached (any exception, standard or not, ends in -1).
 */
ZTJRL_API int32_t ZTJRLWRAPClearLog(void);
ZTJRL_API int32_t ZTJRLWRAPIntfClearLogDBus(void);

/*
 * Has the service export the log and stores the export file's path in a new NUL-terminated
 * block through ppLogFileName (release with ZTJRLWRAPFreeGeneric); the export file stays where
 * the service wrote it. option reaches the service as an unsigned 16-bit value unchanged (-1
 * arrives as 65535); the legacy flag is true for any non-zero value. NULL ppLogFileName:
 * SM_STATUS_INVALID_PARAMETER. No memory for the name: SM_STATUS_NO_MEMORY. Service failure:
 * -1. On failure *ppLogFileName is not written.
 */
ZTJRL_API int32_t ZTJRLWRAPExportLog(char **ppLogFileName, int16_t option);
/* As ZTJRLWRAPExportLog with option 1 and the legacy XML flag set. */
ZTJRL_API int32_t ZTJRLWRAPExportLogLegacyXML(char **ppLogFileName);
ZTJRL_API int32_t ZTJRLWRAPIntfExportLogDBus(char **ppLogFileName, int16_t option,
                                             int16_t legacyXML);

/*
 * Has the service export the log, copies the export file to pDestPath and then deletes the
 * export file (a failed deletion is only logged; the status stays 0). Copy failure:
 * JRL_STATUS_FILE_COPY_FAILED with the export file kept; a destination that is one of the
 * persistent debug-log files is refused the same way. When pDestPath already is the export
 * file, nothing is copied or deleted and the result is 0 (a copy onto itself would empty it).
 * NULL pDestPath: SM_STATUS_INVALID_PARAMETER without a service call. Service failure: -1.
 */
ZTJRL_API int32_t ZTJRLWRAPExportLogToFile(const char *pDestPath, int16_t option);
/* As ZTJRLWRAPExportLogToFile with option 1 and the legacy XML flag set. */
ZTJRL_API int32_t ZTJRLWRAPExportLogToFileLegacyXML(const char *pDestPath);
ZTJRL_API int32_t ZTJRLWRAPIntfExportLogToFileDBus(const char *pDestPath, int16_t option,
                                                   int16_t legacyXML);

/*
 * Stores the size of the log's export file, as the service reports it, through pLogSize.
 * NULL: SM_STATUS_INVALID_PARAMETER without a service call. Service failure: -1 with *pLogSize
 * not written.
 */
ZTJRL_API int32_t ZTJRLWRAPExportSize(uint32_t *pLogSize);
ZTJRL_API int32_t ZTJRLWRAPIntfExportSizeDbus(uint32_t *pLogSize);

/*
 * Copies a persistent debug-log file to pDestPath: debuglog-1.json for a non-zero selector,
 * debuglog-2.json for 0. The debug-log files are never changed: a destination that is either
 * of them (by any path or link) is refused with JRL_STATUS_FILE_COPY_FAILED, as is a failed
 * copy (a missing debug-log file included). NULL pDestPath: SM_STATUS_INVALID_PARAMETER.
 */
ZTJRL_API int32_t ZTJRLWRAPExportdebugLogToFile(const char *pDestPath, int16_t selector);
ZTJRL_API int32_t ZTJRLWRAPIntfExportdebugLogToFile(const char *pDestPath, int16_t selector);

/* Job-based export is not offered: does nothing and returns -1. */
ZTJRL_API int32_t ZTJRLWRAPExportLogJobBased(void);

/* ---- SEL -------------------------------------------------------------------------------- */

/*
 * Stores the number of SEL entries through pCount. NULL: SM_STATUS_BAD_ARGUMENT. A failed
 * cache read, or an exception from the data-access library: SM_STATUS_REQUEST_FAILED with
 * *pCount set to 0.
 */
ZTJRL_API int32_t ZTJRLWRAPGetSELCount(uint32_t *pCount);
ZTJRL_API int32_t ZTJRLWRAPIntfGetSELCount(uint32_t *pCount);
ZTJRL_API int32_t ZTJRLDbusGetSELCount(uint32_t *pCount);

/*
 * Reads SEL record recordNum (the service's index) into a new ESMEventLogRecord block stored
 * through ppRecord (release with ZTJRLWRAPFreeGeneric). NULL ppRecord: SM_STATUS_BAD_ARGUMENT.
 * Service failure, failed count read or an exception: SM_STATUS_REQUEST_FAILED. No memory for
 * the block: SM_STATUS_ALLOCATION_FAILED. On failure *ppRecord is not written. A failed
 * hexadecimal conversion still delivers the record, with an empty hexadecimal text. Event data
 * bytes the service does not send are read as zero.
 */
ZTJRL_API int32_t ZTJRLWRAPGetSEL(uint32_t recordNum, ESMEventLogRecord **ppRecord);
ZTJRL_API int32_t ZTJRLWRAPIntfGetSEL(uint32_t recordNum, ESMEventLogRecord **ppRecord);
ZTJRL_API int32_t ZTJRLDbusGetSEL(uint32_t recordNum, ESMEventLogRecord **ppRecord);

/*
 * Reads the SEL records of the index range startIdx..endIdx (which records that is, is the
 * service's rule). On success *pESMEventLogRecords is a new array of *pRecordCount pointers to
 * ESMEventLogRecord blocks in the service's order; release every block, then the array, with
 * ZTJRLWRAPFreeGeneric. An empty range gives 0 records and a non-NULL array to release.
 * Failures store NULL and 0 (through whichever pointers are not NULL):
 * NULL pESMEventLogRecords or pRecordCount, or startIdx > endIdx: SM_STATUS_BAD_ARGUMENT, no
 * service call; service failure, failed count read or any exception: SM_STATUS_REQUEST_FAILED;
 * no memory for the array or a block: SM_STATUS_ALLOCATION_FAILED. Nothing built is kept.
 */
ZTJRL_API int32_t ZTJRLWRAPGetSELRange(uint32_t startIdx, uint32_t endIdx,
                                       ESMEventLogRecord ***pESMEventLogRecords,
                                       uint32_t *pRecordCount);
ZTJRL_API int32_t ZTJRLWRAPIntfGetSELRange(uint32_t startIdx, uint32_t endIdx,
                                           ESMEventLogRecord ***pESMEventLogRecords,
                                           uint32_t *pRecordCount);
ZTJRL_API int32_t ZTJRLDbusGetSELRange(uint32_t startIdx, uint32_t endIdx,
                                       ESMEventLogRecord ***pESMEventLogRecords,
                                       uint32_t *pRecordCount);

/* Clears the SEL. A negative service answer or an exception: SM_STATUS_REQUEST_FAILED. */
ZTJRL_API int32_t ZTJRLWRAPClearSEL(void);
ZTJRL_API int32_t ZTJRLWRAPIntfClearSEL(void);
ZTJRL_API int32_t ZTJRLDbusClearSEL(void);

/* ---- Job-scoped log --------------------------------------------------------------------- */

/*
 * Reads every event of job pJID (cut to its first 30 characters) into a new job-log buffer
 * stored through ppBuf (release with ZTJRLWRAPFreeGeneric). The buffer holds the events in the
 * service's order, texts cut to their fields; bytes after a text's NUL and an unused slot are
 * zero. Should the service's list be shorter than the count it reports, the buffer holds the
 * events actually sent and its count says so; a longer list is cut to the reported count.
 * NULL pJID, a service status other than 0, or any exception: -1. A reported count whose buffer
 * would exceed 0xFFFFFFFF bytes, or no memory: SM_STATUS_NO_MEMORY. On every failure *ppBuf is
 * set to NULL; a NULL ppBuf is refused with -1.
 */
ZTJRL_API int32_t ZTJRLWRAPGetQMJRLFromJobID(const char *pJID, _JRLogQMJRLResponse **ppBuf);
ZTJRL_API int32_t ZTJRLWRAPIntfGetQMJRLFromJobIDDbus(const char *pJID, _JRLogQMJRLResponse **ppBuf);

ZTJRL_END_DECLS

#endif /* ZTJRLWRAP_MGMT_H */
