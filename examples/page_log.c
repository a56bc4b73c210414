/*
 * page_log [PER_PAGE [PAGES]] - pages through the log, newest first, PER_PAGE events a page
 * (default 4), the first PAGES pages (default: all), with the skip-counted listing:
 *
 *   1. ask for the events after the first (page - 1) * PER_PAGE, at most PER_PAGE of them
 *      (ZTJRLWRAPGetEventsWithMultipleFilterAndSkip); the call also counts every event that
 *      matches, so the first page tells how many pages there are;
 *   2. walk the returned block: total and count, then the records back to back;
 *   3. release it with ZTJRLWRAPFreeGeneric, and go on with the next page.
 *
 * The filter arguments work as in the filtered listing; here nothing is filtered. On a host the
 * controller is simulated: set ZTJRL_STORE to the SQLite file of the log.
 */
#include "ztjrlwrap.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(int argc, char **argv)
{
    uint32_t perPage = argc > 1 ? (uint32_t)strtoul(argv[1], NULL, 10) : 4;
    uint32_t most = argc > 2 ? (uint32_t)strtoul(argv[2], NULL, 10) : 0; /* 0: every page */
    uint32_t page = 1, pages = 1, total = 0;

    if (perPage == 0) /* 0 would mean "all that follow" */
        perPage = 4;
    for (page = 1; page <= pages && (most == 0 || page <= most); ++page) {
        _JRLogFilteredCountList *block = NULL;
        const unsigned char *rec;
        uint32_t shown, i;
        int32_t st = ZTJRLWRAPGetEventsWithMultipleFilterAndSkip(0, NULL, 0, NULL, 0, NULL, 0, NULL,
                                                                 0, 0, (page - 1) * perPage,
                                                                 perPage, &total, &block);
        if (st != SM_STATUS_SUCCESS) {
            const char *name = ztjrl_status_name(st);
            fprintf(stderr, "page_log: page %u: %s (0x%X)\n", (unsigned)page,
                    name ? name : "unknown status", (unsigned)st);
            return 1;
        }
        if (total == 0) {
            printf("the log is empty\n");
            ZTJRLWRAPFreeGeneric(block);
            break;
        }
        pages = (total + perPage - 1) / perPage;
        memcpy(&shown, (const unsigned char *)block + offsetof(_JRLogFilteredCountList, numEvents),
               sizeof shown);
        printf("page %u of %u (%u events in the log)\n", (unsigned)page, (unsigned)pages,
               (unsigned)total);
        rec = (const unsigned char *)block + sizeof(_JRLogFilteredCountList);
        for (i = 0; i < shown; ++i) {
            uint16_t size, severity;
            uint32_t seq;
            memcpy(&size, rec + offsetof(JRLogEventHeader, size), sizeof size);
            memcpy(&seq, rec + offsetof(JRLogEventHeader, seqNum), sizeof seq);
            memcpy(&severity, rec + offsetof(JRLogEventHeader, severity), sizeof severity);
            printf("  %6u  %-8s  %s\n", (unsigned)seq,
                   ((const JRLogEventHeader *)(const void *)rec)->messageID,
                   ztjrl_severity_name(severity));
            rec += size;
        }
        ZTJRLWRAPFreeGeneric(block);
    }
    return 0;
}
