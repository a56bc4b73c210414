/*
 * last_critical - prints the newest N critical events (default 5), newest first:
 *
 *   1. ask the filtered listing for severity 1 (critical) only, at most N events from the
 *      newest one down (ZTJRLWRAPGetEventsWithMultipleFilter);
 *   2. walk the returned list: a count, then the records back to back, each as long as its
 *      size field says;
 *   3. release the list with ZTJRLWRAPFreeGeneric.
 *
 * On a host the controller is simulated: set ZTJRL_STORE to the SQLite file of the log.
 */
#define _POSIX_C_SOURCE 200809L /* localtime_r, strnlen */

#include "ztjrlwrap.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

int main(int argc, char **argv)
{
    const uint16_t severities[] = {JRL_SEVERITY_CRITICAL};
    uint32_t wanted = argc > 1 ? (uint32_t)strtoul(argv[1], NULL, 10) : 5;
    _JRLogList *list = NULL;
    const unsigned char *rec;
    uint32_t count, i;
    int32_t st;

    if (wanted == 0) /* 0 would mean "all" to the listing */
        wanted = 5;
    /* Any agent, any category, no message-ID prefix or keyword, no time bounds; from the newest
     * event (start 0) down, at most wanted events. */
    st = ZTJRLWRAPGetEventsWithMultipleFilter(0, NULL, 0, NULL, 0, severities, 1, NULL, 0, 0, 0,
                                              wanted, &list);
    if (st != SM_STATUS_SUCCESS) {
        const char *name = ztjrl_status_name(st);
        fprintf(stderr, "last_critical: %s (0x%X)\n", name ? name : "unknown status", (unsigned)st);
        return 1;
    }

    memcpy(&count, list, sizeof count);
    printf("%u critical event%s, newest first\n", (unsigned)count, count == 1 ? "" : "s");
    rec = JRL_LIST_EVENTS(list);
    for (i = 0; i < count; ++i) {
        uint16_t size;
        uint32_t seq;
        int64_t stamp;
        time_t t;
        struct tm tm;
        char when[32];
        void *message = NULL;
        uint32_t messageSize = 0;

        /* Records are packed and unaligned: read the fields with memcpy. */
        memcpy(&size, rec + offsetof(JRLogEventHeader, size), sizeof size);
        memcpy(&seq, rec + offsetof(JRLogEventHeader, seqNum), sizeof seq);
        memcpy(&stamp, rec + offsetof(JRLogEventHeader, timestamp), sizeof stamp);
        t = (time_t)stamp;
        strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", localtime_r(&t, &tm));
        if (ZTJRLWRAPGetValueFromTag((const JRLogEventHeader *)(const void *)rec,
                                     TLV_TAG_JRL_Message, &message, &messageSize) != 0)
            message = NULL;
        /* A text ends at its NUL or at the end of the value, whichever comes first. */
        printf("%s  %6u  %-8s  %.*s\n", when, (unsigned)seq,
               ((const JRLogEventHeader *)(const void *)rec)->messageID,
               message ? (int)strnlen(message, messageSize) : 0,
               message ? (const char *)message : "");
        ZTJRLWRAPFreeValue(message);
        rec += size; /* the next record follows directly */
    }
    ZTJRLWRAPFreeGeneric(list);
    return 0;
}
