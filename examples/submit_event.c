/*
 * submit_event - submits one event with message arguments, attaches a comment to it and reads
 * it back, the way a controller service reports a condition:
 *
 *   1. build the MessageArguments value and collect it in a TLV list with a user name;
 *   2. submit the event (ZTJRLWRAPSubmitEvent: 0 means the log service stored it);
 *   3. find the sequence number the service gave it: the newest event of the log;
 *   4. attach a comment (ZTJRLWRAPInsertCommentToEvent);
 *   5. read the event back and print its attributes.
 *
 * On a host the controller is simulated: set ZTJRL_STORE to an SQLite file to keep the log.
 */
#define _POSIX_C_SOURCE 200809L /* strnlen */

#include "ztjrlwrap.h"

#include <stdio.h>
#include <string.h>

/* The reporting service's agent ID (1..77) and the event to report. */
#define AGENT_ID 21
#define MESSAGE_ID "EXA0102"

static int failed(const char *what, int32_t status)
{
    const char *name = ztjrl_status_name(status);
    fprintf(stderr, "submit_event: %s: %s (0x%X)\n", what, name ? name : "unknown status",
            (unsigned)status);
    return 1;
}

/* Prints each NUL-terminated argument of a MessageArguments value; an empty one ends it. */
static void print_arguments(const char *value, uint32_t size)
{
    uint32_t at = 0;
    int i = 0;
    while (at < size && value[at] != '\0') {
        printf("  argument %d:  %s\n", i++, value + at);
        at += (uint32_t)strlen(value + at) + 1;
    }
}

/* The first TLV with the tag, walking the record's attributes within its size; NULL if none. */
static const TLV *find_tlv(const JRLogEventHeader *rec, uint16_t tag)
{
    const unsigned char *p = (const unsigned char *)rec;
    uint16_t size, t, length;
    uint32_t count, i, at = JRL_RECORD_FIXED_SIZE;
    memcpy(&size, p + offsetof(JRLogEventHeader, size), sizeof size);
    memcpy(&count, p + offsetof(JRLogEventHeader, tlvCount), sizeof count);
    for (i = 0; i < count && at + sizeof(TLV) <= size; ++i) {
        memcpy(&t, p + at, sizeof t);
        memcpy(&length, p + at + 2, sizeof length);
        if (at + sizeof(TLV) + length > size)
            break;
        if (t == tag)
            return (const TLV *)(const void *)(p + at);
        at += (uint32_t)sizeof(TLV) + length;
    }
    return NULL;
}

/* Prints the event's message, device, arguments and comment. */
static void print_event(const JRLogEventHeader *rec)
{
    uint32_t seq;
    uint16_t severity;
    void *value = NULL;
    uint32_t size = 0;
    const TLV *comment;
    int64_t when;
    const char *user, *text;

    /* Packed record: read the fields with memcpy. */
    memcpy(&seq, (const unsigned char *)rec + offsetof(JRLogEventHeader, seqNum), sizeof seq);
    memcpy(&severity, (const unsigned char *)rec + offsetof(JRLogEventHeader, severity),
           sizeof severity);
    printf("event %u, %s, %s\n", (unsigned)seq, rec->messageID, ztjrl_severity_name(severity));

    if (ZTJRLWRAPGetValueFromTag(rec, TLV_TAG_JRL_Message, &value, &size) == 0) {
        /* A text ends at its NUL or at the end of the value, whichever comes first. */
        printf("  message:     %.*s\n", (int)strnlen(value, size), (const char *)value);
        ZTJRLWRAPFreeValue(value);
    }
    if (ZTJRLWRAPGetValueFromTag(rec, TLV_TAG_JRL_FQDD, &value, &size) == 0) {
        printf("  device:      %.*s\n", (int)strnlen(value, size), (const char *)value);
        ZTJRLWRAPFreeValue(value);
    }
    if (ZTJRLWRAPGetValueFromTag(rec, TLV_TAG_JRL_MessageArguments, &value, &size) == 0) {
        print_arguments(value, size);
        ZTJRLWRAPFreeValue(value);
    }
    /* The comment reader splits a Comment TLV in place, so find the TLV in the record. */
    comment = find_tlv(rec, TLV_TAG_JRL_Comment);
    if (comment && ZTJRLWRAPGetValuesFromCommentTLV(comment, &when, &user, &text) == 0)
        printf("  comment:     \"%s\" by %s\n", text, user);
}

int main(void)
{
    const char *args[] = {"2", "4.5"};
    char msgArgs[256];
    uint32_t msgArgsSize = sizeof msgArgs; /* in: capacity; out: bytes written */
    TLVList *list = NULL;
    JRLogEventHeader *rec = NULL;
    uint32_t seq;
    int32_t st;

    /* 1. Attributes: the message arguments as one MessageArguments TLV, and a user name. */
    st = ZTJRLWRAPBuildMsgArgsBuffer(args, 2, msgArgs, &msgArgsSize);
    if (st != SM_STATUS_SUCCESS)
        return failed("ZTJRLWRAPBuildMsgArgsBuffer", st);
    st = ZTJRLWRAPCreateTLVList(&list);
    if (st != SM_STATUS_SUCCESS)
        return failed("ZTJRLWRAPCreateTLVList", st);
    st = ZTJRLWRAPAddTLVToList(TLV_TAG_JRL_MessageArguments, (uint16_t)msgArgsSize, msgArgs, list);
    if (st == SM_STATUS_SUCCESS)
        st = ZTJRLWRAPAddTLVToList(TLV_TAG_JRL_UserName, sizeof "coolantd", "coolantd", list);
    if (st != SM_STATUS_SUCCESS) {
        ZTJRLWRAPFreeTLVList(list);
        return failed("ZTJRLWRAPAddTLVToList", st);
    }

    /* 2. Submit. The list is only read: free it afterwards whatever the outcome. */
    st =
        ZTJRLWRAPSubmitEvent(AGENT_ID, JRL_CATEGORY_SYSTEM_HEALTH, JRL_SEVERITY_WARNING, MESSAGE_ID,
                             "The coolant flow of pump 2 is below 4.5 l/min.", "cooling/pump-2", list);
    ZTJRLWRAPFreeTLVList(list);
    if (st != SM_STATUS_SUCCESS) /* -1: not stored (when unreachable, it went to the spool) */
        return failed("ZTJRLWRAPSubmitEvent", st);

    /* 3. The service numbers events in order: ours is the newest (sequence number 0 asks for
     *    the newest; another process submitting at the same moment could come first). */
    st = ZTJRLWRAPGetEventBySeqNumber(0, &rec);
    if (st != SM_STATUS_SUCCESS)
        return failed("ZTJRLWRAPGetEventBySeqNumber", st);
    memcpy(&seq, (const unsigned char *)rec + offsetof(JRLogEventHeader, seqNum), sizeof seq);
    ZTJRLWRAPFreeGeneric(rec);
    rec = NULL;

    /* 4. A comment: at most 128 printable characters, the author at most 80. */
    st = ZTJRLWRAPInsertCommentToEvent(seq, "Filter replaced, flow back to normal", "oncall");
    if (st != SM_STATUS_SUCCESS)
        return failed("ZTJRLWRAPInsertCommentToEvent", st);

    /* 5. Read it back: the record is ours and is released with ZTJRLWRAPFreeGeneric. */
    st = ZTJRLWRAPGetEventBySeqNumber(seq, &rec);
    if (st != SM_STATUS_SUCCESS)
        return failed("ZTJRLWRAPGetEventBySeqNumber", st);
    print_event(rec);
    ZTJRLWRAPFreeGeneric(rec);
    return 0;
}
