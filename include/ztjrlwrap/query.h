/*
 * ztjrlwrap/query.h - reading the event log: its sequence range, plain listings counted back
 * from a sequence number or chosen by position from the oldest event, and single events.
 *
 * Every read goes to the log service's data cache. Lists come back newest first as one block
 * (_JRLogList) that belongs to the caller and is released with ZTJRLWRAPFreeGeneric; a single
 * event comes back as a record in its own block, released the same way. On failure no block is
 * handed out.
 *
 * Output pointers: a NULL output pointer (list, record or range variable) is refused with
 * SM_STATUS_FAILURE and never written through. Exceptions from the data-access library never
 * leave these functions: while a listing runs they are logged and turned into a status as each
 * function says; while the range alone is read (ZTJRLWRAPGetEventRange, the index listing) the
 * exception text is logged at level 1 and the call fails with SM_STATUS_FAILURE.
 */
#ifndef ZTJRLWRAP_QUERY_H
#define ZTJRLWRAP_QUERY_H

#include "ztjrlwrap/common.h"
#include "ztjrlwrap/record.h"
#include "ztjrlwrap/status.h"

ZTJRL_BEGIN_DECLS

#pragma pack(push, 1)

/*
 * A plain listing request, 32 bytes. Built zero-filled by the interface layer; the reserved
 * bytes are not read.
 */
typedef struct ZTJRL_PACKED _JRLogPassThruOpts {
    uint32_t startSeq;     /* 0: where the walk starts; 0 = the newest event */
    uint32_t reqCount;     /* 4: most events returned; 0 = all down to the oldest */
    uint8_t reserved1[8];  /* 8 */
    uint16_t category;     /* 16: 0 = any, else only events of this category */
    uint16_t severity;     /* 18: 0 = any, else only events of this severity */
    uint8_t reserved2[12]; /* 20 */
} _JRLogPassThruOpts;

/*
 * A result list: the event count, then that many event records back to back, newest first,
 * each as long as its own size field (read it with memcpy: records are not aligned). The block
 * may be longer than 4 plus the records; walk it by the count and the size fields. The records
 * start at JRL_LIST_EVENTS(pList); they are not a member so that the type stays valid in
 * pedantic C and C++ alike.
 */
typedef struct ZTJRL_PACKED _JRLogList {
    uint32_t eventCount; /* 0: records that follow */
} _JRLogList;

#pragma pack(pop)

/* Offset of the first record in a result list. */
#define JRL_LIST_EVENTS_OFFSET 4u
/* The first record of a result list. */
#define JRL_LIST_EVENTS(pList) ((uint8_t *)(pList) + JRL_LIST_EVENTS_OFFSET)

ZTJRL_STATIC_ASSERT(sizeof(_JRLogPassThruOpts) == 32, "_JRLogPassThruOpts is 32 bytes");
ZTJRL_STATIC_ASSERT(offsetof(_JRLogPassThruOpts, startSeq) == 0, "startSeq at 0");
ZTJRL_STATIC_ASSERT(offsetof(_JRLogPassThruOpts, reqCount) == 4, "reqCount at 4");
ZTJRL_STATIC_ASSERT(offsetof(_JRLogPassThruOpts, reserved1) == 8, "reserved bytes at 8");
ZTJRL_STATIC_ASSERT(offsetof(_JRLogPassThruOpts, category) == 16, "category at 16");
ZTJRL_STATIC_ASSERT(offsetof(_JRLogPassThruOpts, severity) == 18, "severity at 18");
ZTJRL_STATIC_ASSERT(offsetof(_JRLogPassThruOpts, reserved2) == 20, "reserved bytes at 20");
ZTJRL_STATIC_ASSERT(sizeof(_JRLogList) == 4, "_JRLogList head is 4 bytes");
ZTJRL_STATIC_ASSERT(offsetof(_JRLogList, eventCount) == 0, "event count at 0");

/* ---- The log's sequence range ------------------------------------------------------------ */

/*
 * Reads the first (oldest) and last (newest) sequence numbers of the log from the data cache.
 * Returns 0 with both written, or SM_STATUS_FAILURE with neither written: NULL pointer, no log
 * object in the cache, a range marked invalid (0xFFFFFFFF) or first > last, or an exception
 * from the data-access library (logged at level 1).
 */
ZTJRL_API int32_t Get_Start_End_Seq_Number_DC(uint32_t *pStartSeq, uint32_t *pEndSeq);

/* The same read through the interface layer; its twin is ZTJRLWRAPIntfGetEventRange. */
ZTJRL_API int32_t ZTJRLWRAPGetEventRange(uint32_t *pStartSeq, uint32_t *pEndSeq);
ZTJRL_API int32_t ZTJRLWRAPIntfGetEventRange(uint32_t *pStartSeq, uint32_t *pEndSeq);

/* ---- Listings --------------------------------------------------------------------------- */

/*
 * Lists up to count events (0 = all) from sequence number startSeq (0 = the newest event)
 * towards the oldest. Missing and unconvertible entries are passed over without counting. A
 * list stops early, still with status 0, when it would grow past 1 MiB. Returns 0 with *ppList
 * set, or a failure status with *ppList NULL: SM_STATUS_FAILURE when the range is unreadable or
 * startSeq lies outside it, SM_STATUS_NO_MEMORY when the request cannot be allocated. Release
 * the list with ZTJRLWRAPFreeGeneric. NULL ppList: SM_STATUS_FAILURE.
 */
ZTJRL_API int32_t ZTJRLWRAPGetEvents(uint32_t startSeq, uint32_t count, _JRLogList **ppList);
ZTJRL_API int32_t ZTJRLWRAPIntfGetEvents(uint32_t startSeq, uint32_t count, _JRLogList **ppList);

/*
 * Lists events chosen by position: index 1 is the oldest event of the log. Returns the count
 * events (0 = all up to the newest) from that position forward, delivered newest first.
 * SM_STATUS_BAD_ARGUMENT for index 0 or an index past the last event; SM_STATUS_FAILURE when the
 * range is unreadable or the log's first sequence number is 0. Otherwise as ZTJRLWRAPGetEvents.
 */
ZTJRL_API int32_t ZTJRLWRAPGetEventsFromCurrentStartSequence(uint32_t index, uint32_t count,
                                                             _JRLogList **ppList);
ZTJRL_API int32_t ZTJRLWRAPIntfGetEventsFromCurrentStartSequence(uint32_t index, uint32_t count,
                                                                 _JRLogList **ppList);

/*
 * Copies one event into a new block stored in *ppRecord: the newest readable event whose
 * sequence number is at most seqNum (0 = the newest event); the record's own sequence number
 * says which one it is. SM_STATUS_INVALID_PARAMETER when no event was read or its record is
 * outside 40..32768 bytes (a record without attributes is 36); SM_STATUS_NO_MEMORY when the
 * copy cannot be allocated; the listing's status when it failed. On failure *ppRecord is left
 * as it was. Release the record with ZTJRLWRAPFreeGeneric. NULL ppRecord: SM_STATUS_FAILURE.
 */
ZTJRL_API int32_t ZTJRLWRAPGetEventBySeqNumber(uint32_t seqNum, JRLogEventHeader **ppRecord);

/* ---- Data-cache entries ------------------------------------------------------------------ */

/*
 * Runs the listing engine on a request (read only). Returns 0 with *ppList set, or a failure
 * status with *ppList NULL: SM_STATUS_FAILURE for NULL arguments, an unreadable range, a start
 * outside the range or an exception; JRL_STATUS_INVALID_CATEGORY / JRL_STATUS_INVALID_SEVERITY
 * for a category above 6 or a severity above 3.
 */
ZTJRL_API int32_t ZTJRLWRAPGetEventsDatacache(const _JRLogPassThruOpts *pOpts, _JRLogList **ppList);

/*
 * As ZTJRLWRAPGetEventsDatacache, but the caller must name its start sequence: a startSeq of 0
 * is rewritten to 0xFFFFFFFF in *pOpts, which no log reaches, so the call fails.
 */
ZTJRL_API int32_t ZTJRWRAPGetEventsFromCurrentStartSequenceDatacache(_JRLogPassThruOpts *pOpts,
                                                                     _JRLogList **ppList);

ZTJRL_END_DECLS

#endif /* ZTJRLWRAP_QUERY_H */
