/* The SEL record block and job-log buffer as a C11 caller sees them. */
#include "ztjrlwrap.h"

#include <stddef.h>

/* Pins sizes and field offsets at compile time, so a layout change in the header stops the C build
   instead of shifting data under its callers. The asserts cover the raw 16-byte record, the block
   head that embeds it, and the job-log buffer. What they cannot show is whether C++ agrees, so one
   function hands C's sizes out at run time for a C++ test to compare. */
_Static_assert(sizeof(ESMIPMISELRecord) == 16, "raw SEL record is 16 bytes");
_Static_assert(offsetof(ESMIPMISELRecord, recordType) == 2, "recordType at 2");
/* Offset 3 is not a multiple of four, so the struct has to stay packed; natural alignment would
   move a 32-bit field to 4. */
_Static_assert(offsetof(ESMIPMISELRecord, timestamp) == 3, "timestamp at 3");
_Static_assert(offsetof(ESMIPMISELRecord, generatorId) == 7, "generatorId at 7");
_Static_assert(offsetof(ESMIPMISELRecord, evmRev) == 9, "evmRev at 9");
_Static_assert(offsetof(ESMIPMISELRecord, sensorType) == 10, "sensorType at 10");
_Static_assert(offsetof(ESMIPMISELRecord, sensorNumber) == 11, "sensorNumber at 11");
_Static_assert(offsetof(ESMIPMISELRecord, eventDirType) == 12, "eventDirType at 12");
_Static_assert(offsetof(ESMIPMISELRecord, eventData) == 13, "eventData at 13");

_Static_assert(sizeof(ESMEventLogRecord) == 48, "block head is 48 bytes");
_Static_assert(offsetof(ESMEventLogRecord, selEntryCount) == 8, "selEntryCount at 8");
_Static_assert(offsetof(ESMEventLogRecord, severity) == 12, "severity at 12");
_Static_assert(offsetof(ESMEventLogRecord, reserved) == 13, "reserved at 13");
_Static_assert(offsetof(ESMEventLogRecord, messageOffset) == 16, "messageOffset at 16");
_Static_assert(offsetof(ESMEventLogRecord, rawHexOffset) == 20, "rawHexOffset at 20");
_Static_assert(offsetof(ESMEventLogRecord, recordId) == 24, "recordId at 24");
_Static_assert(offsetof(ESMEventLogRecord, nextRecordId) == 26, "nextRecordId at 26");
/* The embedded raw record fills bytes 28 to 43, which is why the next offset is 44. */
_Static_assert(offsetof(ESMEventLogRecord, selRecord) == 28, "selRecord at 28");
_Static_assert(offsetof(ESMEventLogRecord, secondaryTextOffset) == 44, "secondary at 44");

_Static_assert(sizeof(_JRLogQMJRLEvent) == 300, "job-log event is 300 bytes");
_Static_assert(offsetof(_JRLogQMJRLEvent, sequencenumber) == 4, "sequencenumber at 4");
_Static_assert(offsetof(_JRLogQMJRLEvent, JobId) == 8, "JobId at 8");
_Static_assert(offsetof(_JRLogQMJRLEvent, messageID) == 34, "messageID at 34");
_Static_assert(offsetof(_JRLogQMJRLEvent, Description) == 43, "Description at 43");
/* 304 is the 4 bytes before events plus one 300-byte event. */
_Static_assert(sizeof(_JRLogQMJRLResponse) == 304, "smallest job-log buffer is 304 bytes");
_Static_assert(offsetof(_JRLogQMJRLResponse, events) == 4, "events at 4");

/* Sizes seen from C, compared with C++'s view by the test. */
size_t ztjrl_mgmt_c_sizes(int which);
size_t ztjrl_mgmt_c_sizes(int which)
{
    /* 0 and 1 pick the first two types; 2 and every other value fall to the response size. */
    switch (which) {
    case 0:
        return sizeof(ESMEventLogRecord);
    case 1:
        return sizeof(_JRLogQMJRLEvent);
    default:
        return sizeof(_JRLogQMJRLResponse);
    }
}
