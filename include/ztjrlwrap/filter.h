/*
 * ztjrlwrap/filter.h - filtered, skip-counted and paged queries of the JRL, and the
 * configuration results of log entries.
 *
 * A query describes what it wants in one of three packed filter records. The ZTJRLWRAP and
 * ZTJRLWRAPIntf functions fill the record from their arguments, run the data-cache engine entry
 * (the *Datacache / *DataCache functions, which callers may also call with a record of their
 * own) and free the record again. Times are seconds since the epoch; a bound of 0 or less means
 * no bound. An agent ID of 0 means any agent.
 *
 * Ownership: every list, page table and text handed out through a pointer-to-pointer belongs to
 * the caller and is released with ZTJRLWRAPFreeGeneric.
 *
 * Records handed to an engine entry directly are never read past their fields:
 *  - a category count above 6 or a severity count above 3 is refused by the engine with
 *    JRL_STATUS_TOO_MANY_FILTER_VALUES (the arrays hold no more values);
 *  - a prefix area that ends before numMsgIdPrefixes NUL-terminated strings is refused with
 *    JRL_STATUS_TOO_MANY_FILTER_VALUES; a string field without a NUL inside it is read only up
 *    to the end of the field.
 */
#ifndef ZTJRLWRAP_FILTER_H
#define ZTJRLWRAP_FILTER_H

#include "ztjrlwrap/common.h"
#include "ztjrlwrap/query.h"
#include "ztjrlwrap/record.h"
#include "ztjrlwrap/status.h"

/* Longest keyword, in characters. */
#define DEF_MAXLEN_KEYWORD_STR 80
/* Most categories and severities of a multi-value filter. */
#define JRL_FILTER_MAX_CATEGORIES 6
#define JRL_FILTER_MAX_SEVERITIES 3
/* Size of a prefix field; at most JRL_FILTER_PREFIX_AREA_USED bytes of it carry strings and
 * NULs, so its last byte is always NUL. */
#define JRL_FILTER_PREFIX_AREA_SIZE 513
#define JRL_FILTER_PREFIX_AREA_USED 512
/* Size of the page-data block and of the configuration-results list. */
#define JRL_PAGE_DATA_SIZE 32768
#define JRL_PAGE_DATA_MAX_PAGES 8190
#define JRL_CONFIG_RESULTS_LIST_SIZE 32768
#define JRL_CONFIG_RESULTS_MAX_SEQ 8191
/* Size of the text buffer of ZTJRLWRAPGetConfigResultsFromSeqNumber. */
#define JRL_CONFIG_RESULTS_TEXT_SIZE 32768
/* Smallest block of a skip-counted listing. */
#define JRL_FILTERED_COUNT_LIST_MIN_SIZE 304

#pragma pack(push, 1)

/* Single-value filter: one category, one severity, one message-ID prefix (543 bytes). */
typedef struct ZTJRL_PACKED _JRLogEventFilter {
    uint16_t agentID;                              /* 0: 0 = any agent */
    uint16_t category;                             /* 2: 0 = any category */
    uint16_t severity;                             /* 4: 0 = any severity */
    int64_t startTime;                             /* 6: lower bound, inclusive */
    int64_t endTime;                               /* 14: upper bound, inclusive */
    uint32_t startSeq;                             /* 22: 0 = newest entry */
    uint32_t reqCount;                             /* 26: 0 = no limit */
    char msgIdPrefix[JRL_FILTER_PREFIX_AREA_SIZE]; /* 30: empty = any message ID */
} _JRLogEventFilter;

/* Multi-value filter of the filtered listing and the page data (654 bytes). */
typedef struct ZTJRL_PACKED _JRLogEventMutipleFilter {
    uint16_t agentID;                                /* 0 */
    int64_t startTime;                               /* 2 */
    int64_t endTime;                                 /* 10 */
    uint32_t eventCountPerPage;                      /* 18: page data only, else 0 */
    uint32_t startSeq;                               /* 22 */
    uint32_t reqCount;                               /* 26 */
    uint32_t numSeverities;                          /* 30: 0..3, 0 = any */
    uint32_t numCategories;                          /* 34: 0..6, 0 = any */
    uint32_t numMsgIdPrefixes;                       /* 38: 0 = any */
    uint16_t categories[JRL_FILTER_MAX_CATEGORIES];  /* 42 */
    uint16_t severities[JRL_FILTER_MAX_SEVERITIES];  /* 54 */
    char keywordStr[DEF_MAXLEN_KEYWORD_STR + 1];     /* 60: empty = no keyword test */
    char msgIdPrefixes[JRL_FILTER_PREFIX_AREA_SIZE]; /* 141: NUL-terminated strings */
} _JRLogEventMutipleFilter;

/* Multi-value filter of the skip-counted listing (655 bytes). */
typedef struct ZTJRL_PACKED _JRLogEventMutipleFilterSkip {
    uint16_t agentID;                                /* 0 */
    int64_t startTime;                               /* 2 */
    int64_t endTime;                                 /* 10 */
    uint32_t eventCountPerPage;                      /* 18: not read, 0 */
    uint32_t skipCount;                              /* 22: matches passed over */
    uint32_t reqCount;                               /* 26 */
    uint32_t numSeverities;                          /* 30 */
    uint32_t numCategories;                          /* 34 */
    uint32_t numMsgIdPrefixes;                       /* 38 */
    uint16_t categories[JRL_FILTER_MAX_CATEGORIES];  /* 42 */
    uint16_t severities[JRL_FILTER_MAX_SEVERITIES];  /* 54 */
    uint8_t tlvSkip;                                 /* 60: attribute exclusion level */
    char keywordStr[DEF_MAXLEN_KEYWORD_STR + 1];     /* 61 */
    char msgIdPrefixes[JRL_FILTER_PREFIX_AREA_SIZE]; /* 142 */
} _JRLogEventMutipleFilterSkip;

/* Result of the skip-counted listing: the whole block is at least 304 bytes. */
typedef struct ZTJRL_PACKED _JRLogFilteredCountList {
    uint32_t totalFiltered; /* 0: matches in the whole log, skipped ones included */
    uint32_t numEvents;     /* 4: records that follow at offset 8, newest first */
} _JRLogFilteredCountList;

/* Page table of a multi-value filter (32768 bytes). */
typedef struct ZTJRL_PACKED _JRLogPageData {
    uint32_t totalEvents;                           /* 0 */
    uint32_t pageCount;                             /* 4 */
    uint32_t pageStartSeq[JRL_PAGE_DATA_MAX_PAGES]; /* 8: first (newest) event of each page */
} _JRLogPageData;

/* Sequence numbers of the entries naming one job, oldest first (32768 bytes). */
typedef struct ZTJRL_PACKED _JRLogConfigResultsList {
    uint32_t count;                                  /* 0 */
    uint32_t seqNumbers[JRL_CONFIG_RESULTS_MAX_SEQ]; /* 4 */
} _JRLogConfigResultsList;

#pragma pack(pop)

ZTJRL_STATIC_ASSERT(sizeof(_JRLogEventFilter) == 543, "_JRLogEventFilter is 543 bytes");
ZTJRL_STATIC_ASSERT(offsetof(_JRLogEventFilter, agentID) == 0, "agentID at 0");
ZTJRL_STATIC_ASSERT(offsetof(_JRLogEventFilter, category) == 2, "category at 2");
ZTJRL_STATIC_ASSERT(offsetof(_JRLogEventFilter, severity) == 4, "severity at 4");
ZTJRL_STATIC_ASSERT(offsetof(_JRLogEventFilter, startTime) == 6, "startTime at 6");
ZTJRL_STATIC_ASSERT(offsetof(_JRLogEventFilter, endTime) == 14, "endTime at 14");
ZTJRL_STATIC_ASSERT(offsetof(_JRLogEventFilter, startSeq) == 22, "startSeq at 22");
ZTJRL_STATIC_ASSERT(offsetof(_JRLogEventFilter, reqCount) == 26, "reqCount at 26");
ZTJRL_STATIC_ASSERT(offsetof(_JRLogEventFilter, msgIdPrefix) == 30, "msgIdPrefix at 30");

ZTJRL_STATIC_ASSERT(sizeof(_JRLogEventMutipleFilter) == 654, "_JRLogEventMutipleFilter is 654");
ZTJRL_STATIC_ASSERT(offsetof(_JRLogEventMutipleFilter, agentID) == 0, "agentID at 0");
ZTJRL_STATIC_ASSERT(offsetof(_JRLogEventMutipleFilter, startTime) == 2, "startTime at 2");
ZTJRL_STATIC_ASSERT(offsetof(_JRLogEventMutipleFilter, endTime) == 10, "endTime at 10");
ZTJRL_STATIC_ASSERT(offsetof(_JRLogEventMutipleFilter, eventCountPerPage) == 18, "perPage 18");
ZTJRL_STATIC_ASSERT(offsetof(_JRLogEventMutipleFilter, startSeq) == 22, "startSeq at 22");
ZTJRL_STATIC_ASSERT(offsetof(_JRLogEventMutipleFilter, reqCount) == 26, "reqCount at 26");
ZTJRL_STATIC_ASSERT(offsetof(_JRLogEventMutipleFilter, numSeverities) == 30, "numSev at 30");
ZTJRL_STATIC_ASSERT(offsetof(_JRLogEventMutipleFilter, numCategories) == 34, "numCat at 34");
ZTJRL_STATIC_ASSERT(offsetof(_JRLogEventMutipleFilter, numMsgIdPrefixes) == 38, "numPfx at 38");
ZTJRL_STATIC_ASSERT(offsetof(_JRLogEventMutipleFilter, categories) == 42, "categories at 42");
ZTJRL_STATIC_ASSERT(offsetof(_JRLogEventMutipleFilter, severities) == 54, "severities at 54");
ZTJRL_STATIC_ASSERT(offsetof(_JRLogEventMutipleFilter, keywordStr) == 60, "keywordStr at 60");
ZTJRL_STATIC_ASSERT(offsetof(_JRLogEventMutipleFilter, msgIdPrefixes) == 141, "prefixes 141");

ZTJRL_STATIC_ASSERT(sizeof(_JRLogEventMutipleFilterSkip) == 655, "skip filter is 655 bytes");
ZTJRL_STATIC_ASSERT(offsetof(_JRLogEventMutipleFilterSkip, agentID) == 0, "agentID at 0");
ZTJRL_STATIC_ASSERT(offsetof(_JRLogEventMutipleFilterSkip, startTime) == 2, "startTime at 2");
ZTJRL_STATIC_ASSERT(offsetof(_JRLogEventMutipleFilterSkip, endTime) == 10, "endTime at 10");
ZTJRL_STATIC_ASSERT(offsetof(_JRLogEventMutipleFilterSkip, eventCountPerPage) == 18, "pp 18");
ZTJRL_STATIC_ASSERT(offsetof(_JRLogEventMutipleFilterSkip, skipCount) == 22, "skipCount 22");
ZTJRL_STATIC_ASSERT(offsetof(_JRLogEventMutipleFilterSkip, reqCount) == 26, "reqCount at 26");
ZTJRL_STATIC_ASSERT(offsetof(_JRLogEventMutipleFilterSkip, numSeverities) == 30, "numSev 30");
ZTJRL_STATIC_ASSERT(offsetof(_JRLogEventMutipleFilterSkip, numCategories) == 34, "numCat 34");
ZTJRL_STATIC_ASSERT(offsetof(_JRLogEventMutipleFilterSkip, numMsgIdPrefixes) == 38, "nPfx 38");
ZTJRL_STATIC_ASSERT(offsetof(_JRLogEventMutipleFilterSkip, categories) == 42, "categories 42");
ZTJRL_STATIC_ASSERT(offsetof(_JRLogEventMutipleFilterSkip, severities) == 54, "severities 54");
ZTJRL_STATIC_ASSERT(offsetof(_JRLogEventMutipleFilterSkip, tlvSkip) == 60, "tlvSkip at 60");
ZTJRL_STATIC_ASSERT(offsetof(_JRLogEventMutipleFilterSkip, keywordStr) == 61, "keyword at 61");
ZTJRL_STATIC_ASSERT(offsetof(_JRLogEventMutipleFilterSkip, msgIdPrefixes) == 142, "pfx at 142");

ZTJRL_STATIC_ASSERT(sizeof(_JRLogFilteredCountList) == 8, "count list head is 8 bytes");
ZTJRL_STATIC_ASSERT(offsetof(_JRLogFilteredCountList, numEvents) == 4, "numEvents at 4");
ZTJRL_STATIC_ASSERT(sizeof(_JRLogPageData) == 32768, "_JRLogPageData is 32768 bytes");
ZTJRL_STATIC_ASSERT(offsetof(_JRLogPageData, pageCount) == 4, "pageCount at 4");
ZTJRL_STATIC_ASSERT(offsetof(_JRLogPageData, pageStartSeq) == 8, "pageStartSeq at 8");
ZTJRL_STATIC_ASSERT(sizeof(_JRLogConfigResultsList) == 32768, "config list is 32768 bytes");
ZTJRL_STATIC_ASSERT(offsetof(_JRLogConfigResultsList, seqNumbers) == 4, "seqNumbers at 4");

ZTJRL_BEGIN_DECLS

/* ---- Filtered listing ------------------------------------------------------------------- */

/*
 * Events of one agent, category, severity, message-ID prefix (NULL or empty = any) and time
 * window, newest first, from startSeq (0 = newest) down, at most reqCount (0 = all). On success
 * *ppList is a new list for ZTJRLWRAPFreeGeneric; on failure it is NULL. A prefix longer than
 * 512 characters is cut to 512 (and then refused by validation, as is every prefix over 4).
 * ppList NULL: SM_STATUS_FAILURE.
 */
ZTJRL_API int32_t ZTJRLWRAPGetEventsWithFilter(uint16_t agentID, uint16_t category,
                                               const char *pMsgIdPrefix, uint16_t severity,
                                               int64_t startTime, int64_t endTime,
                                               uint32_t startSeq, uint32_t reqCount,
                                               _JRLogList **ppList);
ZTJRL_API int32_t ZTJRLWRAPIntfGetEventsWithFilter(uint16_t agentID, uint16_t category,
                                                   const char *pMsgIdPrefix, uint16_t severity,
                                                   int64_t startTime, int64_t endTime,
                                                   uint32_t startSeq, uint32_t reqCount,
                                                   _JRLogList **ppList);
/* The newest reqCount (0 = all) events of one category (taken modulo 65536); 0 = any. */
ZTJRL_API int32_t ZTJRLWRAPGetEventsByCategory(uint32_t category, uint32_t reqCount,
                                               _JRLogList **ppList);
/* The newest reqCount (0 = all) events of one severity (taken modulo 65536); 0 = any. */
ZTJRL_API int32_t ZTJRLWRAPGetEventsBySeverity(uint32_t severity, uint32_t reqCount,
                                               _JRLogList **ppList);

/*
 * Events matching up to 6 categories, up to 3 severities, message-ID prefixes of at most 512
 * bytes with their NULs (a NULL entry is an empty prefix, which lets every message ID pass), a
 * keyword of at most 80 characters (NULL or empty = none; case-insensitive, in the message ID
 * or the message text) and a time window. When daylight-saving time is in effect now, each
 * non-zero bound is moved 3600 seconds earlier. A non-zero count with a NULL array stores that
 * many zero values. Result as ZTJRLWRAPGetEventsWithFilter.
 */
ZTJRL_API int32_t ZTJRLWRAPGetEventsWithMultipleFilter(
    uint16_t agentID, const uint16_t *pCategories, uint32_t numCategories,
    const char *const *ppMsgIdPrefixes, uint32_t numMsgIdPrefixes, const uint16_t *pSeverities,
    uint32_t numSeverities, const char *pKeywordStr, int64_t startTime, int64_t endTime,
    uint32_t startSeq, uint32_t reqCount, _JRLogList **ppList);
ZTJRL_API int32_t ZTJRLWRAPIntfGetEventsWithMultipleFilter(
    uint16_t agentID, const uint16_t *pCategories, uint32_t numCategories,
    const char *const *ppMsgIdPrefixes, uint32_t numMsgIdPrefixes, const uint16_t *pSeverities,
    uint32_t numSeverities, const char *pKeywordStr, int64_t startTime, int64_t endTime,
    uint32_t startSeq, uint32_t reqCount, _JRLogList **ppList);

/* Engine entries: run the filtered listing on a caller's record (read only). NULL record or
 * ppList: SM_STATUS_FAILURE. */
ZTJRL_API int32_t ZTJRLWRAPGetEventsWithFilterDatacache(const _JRLogEventFilter *pFilter,
                                                        _JRLogList **ppList);
ZTJRL_API int32_t ZTJRLWRAPGetEventsWithMultipleFilterDatacache(
    const _JRLogEventMutipleFilter *pFilter, _JRLogList **ppList);

/* ---- Skip-counted listing --------------------------------------------------------------- */

/*
 * The matching events after the first skipCount matches, newest first, at most reqCount
 * (0 = all that follow), and in *pTotal (may be NULL) the number of matches in the whole log.
 * The filter arguments are those of ZTJRLWRAPGetEventsWithMultipleFilter, except that the
 * bounds are moved 3600 seconds earlier during daylight-saving time only when both are
 * non-zero. The AndSkip call leaves ConfigResults out of every record, the AndMultipleSkip
 * call also PreviousSequenceOfLogs. On success *ppList is a new block (at least 304 bytes) for
 * ZTJRLWRAPFreeGeneric; on failure it is NULL and *pTotal unchanged.
 */
ZTJRL_API int32_t ZTJRLWRAPGetEventsWithMultipleFilterAndSkip(
    uint16_t agentID, const uint16_t *pCategories, uint32_t numCategories,
    const char *const *ppMsgIdPrefixes, uint32_t numMsgIdPrefixes, const uint16_t *pSeverities,
    uint32_t numSeverities, const char *pKeywordStr, int64_t startTime, int64_t endTime,
    uint32_t skipCount, uint32_t reqCount, uint32_t *pTotal, _JRLogFilteredCountList **ppList);
ZTJRL_API int32_t ZTJRLWRAPIntfGetEventsWithMultipleFilterAndSkip(
    uint16_t agentID, const uint16_t *pCategories, uint32_t numCategories,
    const char *const *ppMsgIdPrefixes, uint32_t numMsgIdPrefixes, const uint16_t *pSeverities,
    uint32_t numSeverities, const char *pKeywordStr, int64_t startTime, int64_t endTime,
    uint32_t skipCount, uint32_t reqCount, uint32_t *pTotal, _JRLogFilteredCountList **ppList);
ZTJRL_API int32_t ZTJRLWRAPGetEventsWithMultipleFilterAndMultipleSkip(
    uint16_t agentID, const uint16_t *pCategories, uint32_t numCategories,
    const char *const *ppMsgIdPrefixes, uint32_t numMsgIdPrefixes, const uint16_t *pSeverities,
    uint32_t numSeverities, const char *pKeywordStr, int64_t startTime, int64_t endTime,
    uint32_t skipCount, uint32_t reqCount, uint32_t *pTotal, _JRLogFilteredCountList **ppList);
ZTJRL_API int32_t ZTJRLWRAPIntfGetEventsWithMultipleFilterAndMultipleSkip(
    uint16_t agentID, const uint16_t *pCategories, uint32_t numCategories,
    const char *const *ppMsgIdPrefixes, uint32_t numMsgIdPrefixes, const uint16_t *pSeverities,
    uint32_t numSeverities, const char *pKeywordStr, int64_t startTime, int64_t endTime,
    uint32_t skipCount, uint32_t reqCount, uint32_t *pTotal, _JRLogFilteredCountList **ppList);

/* Engine entries of the skip-counted listing (identical apart from their names); the record's
 * tlvSkip chooses the attributes left out. NULL record or ppList: SM_STATUS_FAILURE. */
ZTJRL_API int32_t ZTJRLWRAPGetMultipleFilterAndSkipDatacache(
    const _JRLogEventMutipleFilterSkip *pFilter, _JRLogFilteredCountList **ppList);
ZTJRL_API int32_t ZTJRLWRAPGetMultipleFilterAndMultipleSkipDatacache(
    const _JRLogEventMutipleFilterSkip *pFilter, _JRLogFilteredCountList **ppList);

/* ---- Page data -------------------------------------------------------------------------- */

/*
 * How the events matching a multi-value filter (arguments as in
 * ZTJRLWRAPGetEventsWithMultipleFilter, bounds never shifted) divide into pages of
 * eventCountPerPage events, walking from startSeq (0 = newest) down. On success *ppPageData is
 * a new 32768-byte block for ZTJRLWRAPFreeGeneric; on failure it keeps its value.
 * eventCountPerPage 0: JRL_STATUS_INVALID_PAGE_COUNT, tested first. ppPageData NULL:
 * SM_STATUS_FAILURE.
 *
 * The table holds 8190 pages. When more pages are found, totalEvents still counts every match,
 * but pageCount stops at 8190 and no further page is recorded (a level-1 line says so), so a
 * caller that reads pageCount entries never reads past the block.
 */
ZTJRL_API int32_t ZTJRLWRAPGetPageData(uint16_t agentID, const uint16_t *pCategories,
                                       uint32_t numCategories, const char *const *ppMsgIdPrefixes,
                                       uint32_t numMsgIdPrefixes, const uint16_t *pSeverities,
                                       uint32_t numSeverities, const char *pKeywordStr,
                                       int64_t startTime, int64_t endTime, uint32_t startSeq,
                                       uint32_t eventCountPerPage, _JRLogPageData **ppPageData);
ZTJRL_API int32_t ZTJRLWRAPIntfGetPageData(uint16_t agentID, const uint16_t *pCategories,
                                           uint32_t numCategories,
                                           const char *const *ppMsgIdPrefixes,
                                           uint32_t numMsgIdPrefixes, const uint16_t *pSeverities,
                                           uint32_t numSeverities, const char *pKeywordStr,
                                           int64_t startTime, int64_t endTime, uint32_t startSeq,
                                           uint32_t eventCountPerPage, _JRLogPageData **ppPageData);
/* Engine entry: fills the caller's zero-filled 32768-byte block from the record (read only).
 * NULL record or block: SM_STATUS_FAILURE. A record with eventCountPerPage 0 is refused with
 * JRL_STATUS_INVALID_PAGE_COUNT (no page size divides the matches). A matching entry with
 * sequence number 0 starts a page like any other. */
ZTJRL_API int32_t ZTJRLWRAPGetPageDataDataCache(const _JRLogEventMutipleFilter *pFilter,
                                                _JRLogPageData *pPageData);

/* ---- Configuration results -------------------------------------------------------------- */

/*
 * The ConfigResults text of event seqNum: on success *ppText is a new 32768-byte buffer for
 * ZTJRLWRAPFreeGeneric holding at most 32767 characters and a NUL, and *pSize the text length
 * (0 when the text had to be cut). On failure *ppText is NULL and *pSize 0. seqNum 0:
 * JRL_STATUS_INVALID_SEQUENCE. NULL ppText or pSize: SM_STATUS_FAILURE.
 */
ZTJRL_API int32_t ZTJRLWRAPGetConfigResultsFromSeqNumber(uint32_t seqNum, char **ppText,
                                                         uint32_t *pSize);
ZTJRL_API int32_t ZTJRLWRAPIntfGetConfigResultsFromSeqNumber(uint32_t seqNum, char **ppText,
                                                             uint32_t *pSize);
/* Engine entry: *ppText must point to a buffer of *pSize bytes (0 = 32768); *pSize receives
 * the text length. NULL pointers: SM_STATUS_FAILURE. */
ZTJRL_API int32_t ZTJRLWRAPGetConfigResultsFromSeqNumberDataCache(uint32_t seqNum, char **ppText,
                                                                  uint32_t *pSize);

/*
 * Sequence numbers, oldest first, of every entry whose ConfigResults text holds
 * "<JobID>" pJID "</JobID>" (exact, case-sensitive). On success *ppList is a new 32768-byte
 * block for ZTJRLWRAPFreeGeneric; on failure it keeps its value. NULL pJID: SM_STATUS_FAILURE.
 * The list holds 8191 numbers: further matches are not added (a level-1 line says so) and the
 * call still succeeds with the first 8191.
 */
ZTJRL_API int32_t ZTJRLWRAPGetConfigResultsInstancesFromJobID(const char *pJID,
                                                              _JRLogConfigResultsList **ppList);
ZTJRL_API int32_t ZTJRLWRAPIntfGetConfigResultsInstancesFromJobID(const char *pJID,
                                                                  _JRLogConfigResultsList **ppList);
/* Engine entry: fills the caller's zero-filled 32768-byte block. NULL pointers:
 * SM_STATUS_FAILURE. */
ZTJRL_API int32_t ZTJRLWRAPGetConfigResultsFromJobIdDataCache(const char *pJID,
                                                              _JRLogConfigResultsList *pList);

ZTJRL_END_DECLS

#endif /* ZTJRLWRAP_FILTER_H */
