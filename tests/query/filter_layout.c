/* The filter, page and result records seen from C: sizes and every offset. */
#include "ztjrlwrap.h"

#include <stddef.h>

/* These checks run at compile time, so a changed field stops the build instead of shifting data
   between caller and library. The records are packed: the 8-byte startTime sits at offset 6 and
   endTime follows at 14 without padding. */
_Static_assert(sizeof(_JRLogEventFilter) == 543, "single-value filter");
_Static_assert(offsetof(_JRLogEventFilter, agentID) == 0, "agentID");
_Static_assert(offsetof(_JRLogEventFilter, category) == 2, "category");
_Static_assert(offsetof(_JRLogEventFilter, severity) == 4, "severity");
_Static_assert(offsetof(_JRLogEventFilter, startTime) == 6, "startTime");
_Static_assert(offsetof(_JRLogEventFilter, endTime) == 14, "endTime");
_Static_assert(offsetof(_JRLogEventFilter, startSeq) == 22, "startSeq");
_Static_assert(offsetof(_JRLogEventFilter, reqCount) == 26, "reqCount");
/* The last field takes the remaining 513 bytes, 543 - 30. */
_Static_assert(offsetof(_JRLogEventFilter, msgIdPrefix) == 30, "msgIdPrefix");

/* The order differs from the single-value record: the times come right after agentID, because the
   categories and severities have moved into arrays behind the counts. The two types cannot be cast
   into each other. */
_Static_assert(sizeof(_JRLogEventMutipleFilter) == 654, "multi-value filter");
_Static_assert(offsetof(_JRLogEventMutipleFilter, agentID) == 0, "agentID");
_Static_assert(offsetof(_JRLogEventMutipleFilter, startTime) == 2, "startTime");
_Static_assert(offsetof(_JRLogEventMutipleFilter, endTime) == 10, "endTime");
_Static_assert(offsetof(_JRLogEventMutipleFilter, eventCountPerPage) == 18, "eventCountPerPage");
_Static_assert(offsetof(_JRLogEventMutipleFilter, startSeq) == 22, "startSeq");
_Static_assert(offsetof(_JRLogEventMutipleFilter, reqCount) == 26, "reqCount");
_Static_assert(offsetof(_JRLogEventMutipleFilter, numSeverities) == 30, "numSeverities");
_Static_assert(offsetof(_JRLogEventMutipleFilter, numCategories) == 34, "numCategories");
_Static_assert(offsetof(_JRLogEventMutipleFilter, numMsgIdPrefixes) == 38, "numMsgIdPrefixes");
/* The array sizes can be read from the offsets. Six 2-byte categories fill 42 to 53, three
   severities fill 54 to 59, the keyword has 81 bytes up to 140, and the prefixes take the 513
   bytes from 141 to the end at 654. */
_Static_assert(offsetof(_JRLogEventMutipleFilter, categories) == 42, "categories");
_Static_assert(offsetof(_JRLogEventMutipleFilter, severities) == 54, "severities");
_Static_assert(offsetof(_JRLogEventMutipleFilter, keywordStr) == 60, "keywordStr");
_Static_assert(offsetof(_JRLogEventMutipleFilter, msgIdPrefixes) == 141, "msgIdPrefixes");

/* Up to the severities this has the same offsets as the multi-value record. The slot at 22 has
   another meaning, though: a skip count here, a start sequence there. */
_Static_assert(sizeof(_JRLogEventMutipleFilterSkip) == 655, "skip filter");
_Static_assert(offsetof(_JRLogEventMutipleFilterSkip, agentID) == 0, "agentID");
_Static_assert(offsetof(_JRLogEventMutipleFilterSkip, startTime) == 2, "startTime");
_Static_assert(offsetof(_JRLogEventMutipleFilterSkip, endTime) == 10, "endTime");
_Static_assert(offsetof(_JRLogEventMutipleFilterSkip, eventCountPerPage) == 18, "perPage");
_Static_assert(offsetof(_JRLogEventMutipleFilterSkip, skipCount) == 22, "skipCount");
_Static_assert(offsetof(_JRLogEventMutipleFilterSkip, reqCount) == 26, "reqCount");
_Static_assert(offsetof(_JRLogEventMutipleFilterSkip, numSeverities) == 30, "numSeverities");
_Static_assert(offsetof(_JRLogEventMutipleFilterSkip, numCategories) == 34, "numCategories");
_Static_assert(offsetof(_JRLogEventMutipleFilterSkip, numMsgIdPrefixes) == 38, "numPrefixes");
_Static_assert(offsetof(_JRLogEventMutipleFilterSkip, categories) == 42, "categories");
_Static_assert(offsetof(_JRLogEventMutipleFilterSkip, severities) == 54, "severities");
/* A single byte, which moves the keyword and the prefixes one place back and makes the record 655
   bytes long instead of 654. */
_Static_assert(offsetof(_JRLogEventMutipleFilterSkip, tlvSkip) == 60, "tlvSkip");
_Static_assert(offsetof(_JRLogEventMutipleFilterSkip, keywordStr) == 61, "keywordStr");
_Static_assert(offsetof(_JRLogEventMutipleFilterSkip, msgIdPrefixes) == 142, "msgIdPrefixes");

_Static_assert(sizeof(_JRLogFilteredCountList) == 8, "count list head");
_Static_assert(offsetof(_JRLogFilteredCountList, totalFiltered) == 0, "totalFiltered");
_Static_assert(offsetof(_JRLogFilteredCountList, numEvents) == 4, "numEvents");
/* A fixed block of 32 KiB. The two 4-byte counters leave 32760 bytes from pageStartSeq on. */
_Static_assert(sizeof(_JRLogPageData) == 32768, "page data");
_Static_assert(offsetof(_JRLogPageData, totalEvents) == 0, "totalEvents");
_Static_assert(offsetof(_JRLogPageData, pageCount) == 4, "pageCount");
_Static_assert(offsetof(_JRLogPageData, pageStartSeq) == 8, "pageStartSeq");
_Static_assert(sizeof(_JRLogConfigResultsList) == 32768, "config results list");
_Static_assert(offsetof(_JRLogConfigResultsList, count) == 0, "count");
/* One counter precedes this array, so 32764 bytes remain for it. */
_Static_assert(offsetof(_JRLogConfigResultsList, seqNumbers) == 4, "seqNumbers");

/* A C caller fills a multi-value record by hand and runs the engine entry. */
int ztjrl_filter_layout_c_call(void);
/* Returns the engine's status unchanged, 0 on success. The C++ test that calls it seeds the log
   first, and there the filter matches entries 7, 3 and 2. */
int ztjrl_filter_layout_c_call(void)
{
    /* Zeroes the whole record, so time bounds, keyword, prefixes and start sequence set no
       condition. Without this the engine would read stack garbage as counts. */
    _JRLogEventMutipleFilter f = {0};
    _JRLogList *list = NULL;
    int32_t rc;
    /* The count and the array belong together: the engine looks at as many slots as the count
       says. */
    f.numCategories = 1;
    f.categories[0] = 3;
    rc = ZTJRLWRAPGetEventsWithMultipleFilterDatacache(&f, &list);
    /* Only a successful call hands over a list, and the caller then has to free it with the
       library's own function. */
    if (rc == 0)
        ZTJRLWRAPFreeGeneric(list);
    return rc;
}
