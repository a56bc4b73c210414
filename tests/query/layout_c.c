/* The listing request and result list as a C caller sees them: strict C11, same layout. */
#include "ztjrlwrap.h"

#include <stddef.h>
#include <string.h>

_Static_assert(sizeof(_JRLogPassThruOpts) == 32, "request is 32 bytes");
_Static_assert(offsetof(_JRLogPassThruOpts, startSeq) == 0, "startSeq at 0");
_Static_assert(offsetof(_JRLogPassThruOpts, reqCount) == 4, "reqCount at 4");
_Static_assert(offsetof(_JRLogPassThruOpts, category) == 16, "category at 16");
_Static_assert(offsetof(_JRLogPassThruOpts, severity) == 18, "severity at 18");
_Static_assert(offsetof(_JRLogPassThruOpts, reserved2) == 20, "reserved bytes at 20");
_Static_assert(sizeof(_JRLogList) == 4, "list head is 4 bytes");
_Static_assert(offsetof(_JRLogList, eventCount) == 0, "event count at 0");
_Static_assert(JRL_LIST_EVENTS_OFFSET == 4, "records start at 4");

size_t ztjrl_query_c_request_size(void);
size_t ztjrl_query_c_request_size(void)
{
    return sizeof(_JRLogPassThruOpts);
}

/* Walks a list the way a C caller does: by the event count and each record's size field.
 * Returns the sequence number of record i, or 0 past the end. */
uint32_t ztjrl_query_c_seq_at(const _JRLogList *pList, uint32_t i);
uint32_t ztjrl_query_c_seq_at(const _JRLogList *pList, uint32_t i)
{
    const uint8_t *p = JRL_LIST_EVENTS(pList);
    uint32_t n;
    uint32_t k;
    memcpy(&n, pList, sizeof n);
    if (i >= n)
        return 0;
    for (k = 0; k < i; ++k) {
        uint16_t size;
        memcpy(&size, p, sizeof size);
        p += size;
    }
    {
        uint32_t seq;
        memcpy(&seq, p + offsetof(JRLogEventHeader, seqNum), sizeof seq);
        return seq;
    }
}
