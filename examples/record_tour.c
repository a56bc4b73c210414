/*
 * record_tour - builds one event record the way a front end does, then takes it apart again.
 *
 *   1. collect attributes in a TLV list: message arguments, a user name, a component;
 *   2. build the event with JRLOGSUPTCreateEvent;
 *   3. print the record as a hex dump and decode its header and every TLV;
 *   4. read single attributes back with ZTJRLWRAPGetValueFromTag.
 *
 * Only the public header is used; nothing is submitted anywhere.
 */
#define _POSIX_C_SOURCE 200809L

#include "ztjrlwrap.h"

#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

/* Room for the record: the submission path uses the same size. */
#define RECORD_CAPACITY 32760u

/* Shared by the whole tour: build_event fills it, and main then dumps, decodes and queries the
   same bytes. Static storage keeps the 32760 bytes off the stack. A byte array promises no
   alignment for wider types, so fields go through rd16, rd32 and rd64. */
static unsigned char g_record[RECORD_CAPACITY];

/* Record fields are packed and unaligned: read them with memcpy. */
static uint16_t rd16(const unsigned char *p)
{
    /* The bytes are taken in the host's own order, with no swapping. The caller must make sure
       that the bytes read lie inside the record. */
    uint16_t v;
    memcpy(&v, p, sizeof v);
    return v;
}

static uint32_t rd32(const unsigned char *p)
{
    uint32_t v;
    memcpy(&v, p, sizeof v);
    return v;
}

static int64_t rd64(const unsigned char *p)
{
    int64_t v;
    memcpy(&v, p, sizeof v);
    return v;
}

/* Returns string literals and never NULL, so the result can go straight to %s and needs no
   freeing. Tags without a case share "(unnamed)". */
static const char *tag_label(uint16_t tag)
{
    switch (tag) {
    case TLV_TAG_JRL_MessageID:
        return "MessageID";
    case TLV_TAG_JRL_Message:
        return "Message";
    case TLV_TAG_JRL_FQDD:
        return "FQDD";
    case TLV_TAG_JRL_Comment:
        return "Comment";
    case TLV_TAG_JRL_RawEventData:
        return "RawEventData";
    case TLV_TAG_JRL_MessageArguments:
        return "MessageArguments";
    case TLV_TAG_JRL_ConfigResults:
        return "ConfigResults";
    case TLV_TAG_JRL_UserName:
        return "Username";
    case TLV_TAG_JRL_Ipaddress:
        return "IPAddress";
    case TLV_TAG_JRL_Component:
        return "Component";
    case TLV_TAG_JRL_AgentID:
        return "AgentID";
    case TLV_TAG_JRL_Severity:
        return "Severity";
    case TLV_TAG_JRL_Category:
        return "Category";
    case TLV_TAG_JRL_JobID:
        return "JobID";
    case TLV_TAG_JRL_EvtSeqNum:
        return "EvtSeqNum";
    case TLV_TAG_JRL_PreviousSequenceOfLogs:
        return "PreviousSequenceOfLogs";
    default:
        return "(unnamed)";
    }
}

/* 16 bytes a line: offset, hex, printable characters. */
static void hex_dump(const unsigned char *p, size_t n)
{
    for (size_t line = 0; line < n; line += 16) {
        printf("  %04zx  ", line);
        /* Runs over all 16 columns even on a short last line. With n = 20 the second line prints 4
           bytes and 12 blanks of the same width, which keeps the text column aligned. */
        for (size_t i = line; i < line + 16; ++i) {
            if (i < n)
                printf("%02x ", p[i]);
            else
                printf("   ");
            if (i == line + 7)
                putchar(' ');
        }
        printf(" |");
        /* Unlike the hex loop, this one stops at n, so the closing bar follows the last real
           character. */
        for (size_t i = line; i < line + 16 && i < n; ++i)
            putchar(p[i] >= 0x20 && p[i] < 0x7f ? p[i] : '.');
        puts("|");
    }
}

/* A text value up to its first NUL or its end, whichever comes first. */
static void print_text(const unsigned char *v, size_t n)
{
    size_t len = 0;
    /* The length test comes first, so a value without a NUL is never read past its end. */
    while (len < n && v[len] != '\0')
        ++len;
    printf("\"%.*s\"", (int)len, (const char *)v);
}

/* A MessageArguments value: NUL-terminated strings until an empty one. */
static void print_message_arguments(const unsigned char *v, size_t n)
{
    size_t off = 0;
    const char *sep = "";
    /* Two strings "nic-1/port-1" and "1000 Mb/s" take 13 and 10 bytes with their NULs, so off goes
       0, 13, 23. The walk ends there if the value does, or if the next byte is NUL. */
    while (off < n && v[off] != '\0') {
        size_t len = 0;
        while (off + len < n && v[off + len] != '\0')
            ++len;
        printf("%s\"%.*s\"", sep, (int)len, (const char *)v + off);
        sep = ", ";
        /* The extra 1 steps over the NUL. If the last string has none, off becomes n + 1 and the
           loop condition still ends the walk. */
        off += len + 1;
    }
}

/* Chooses the output form by tag for both decode and read_back. The two hex tags are printed over
   their full length, because the text form would stop at the first zero byte. */
static void print_value(uint16_t tag, const unsigned char *v, size_t n)
{
    if (tag == TLV_TAG_JRL_MessageArguments) {
        print_message_arguments(v, n);
    } else if (tag == TLV_TAG_JRL_RawEventData || tag == TLV_TAG_JRL_PreviousSequenceOfLogs) {
        for (size_t i = 0; i < n; ++i)
            printf("%02x", v[i]);
    } else {
        print_text(v, n);
    }
}

static void print_time(int64_t t)
{
    /* The "?" remains when gmtime_r cannot convert the value; the raw number is printed in either
       case. */
    char text[32] = "?";
    time_t tt = (time_t)t;
    struct tm tm;
    if (gmtime_r(&tt, &tm))
        strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &tm);
    printf("%lld (%s)", (long long)t, text);
}

/* Decodes the header and walks the TLVs, never past the record's size field. */
static void decode(const unsigned char *rec)
{
    const uint16_t size = rd16(rec + offsetof(JRLogEventHeader, size));
    const uint32_t count = rd32(rec + offsetof(JRLogEventHeader, tlvCount));
    /* One byte longer than the field and zeroed, so the copy is terminated even when the ID fills
       the whole field. */
    char msgID[JRL_MESSAGE_ID_FIELD_SIZE + 1] = {0};
    memcpy(msgID, rec + offsetof(JRLogEventHeader, messageID), JRL_MESSAGE_ID_FIELD_SIZE);

    printf("  size        %u bytes\n", size);
    printf("  category    %u\n", rd16(rec + offsetof(JRLogEventHeader, category)));
    printf("  seq         %u (the log service assigns it)\n",
           rd32(rec + offsetof(JRLogEventHeader, seqNum)));
    printf("  agent       %u\n", rd16(rec + offsetof(JRLogEventHeader, agentID)));
    printf("  severity    %u\n", rd16(rec + offsetof(JRLogEventHeader, severity)));
    printf("  time stamp  ");
    print_time(rd64(rec + offsetof(JRLogEventHeader, timestamp)));
    printf("\n  message ID  \"%s\"\n", msgID);
    printf("  TLV count   %u\n", count);

    size_t off = JRL_RECORD_FIXED_SIZE;
    /* Both limits matter: count ends a well-formed walk, while the size test ensures that the tag
       and length can be read before they are fetched. */
    for (uint32_t i = 0; i < count && off + sizeof(TLV) <= size; ++i) {
        const uint16_t tag = rd16(rec + off);
        const uint16_t len = rd16(rec + off + 2);
        /* Now that the length is known, checks that the value fits too. A TLV ending exactly at
           size is accepted. */
        if (off + sizeof(TLV) + len > size)
            break;
        printf("  TLV %-2u at %-4zu tag %-2u %-17s length %-4u ", i + 1, off, tag, tag_label(tag),
               len);
        print_value(tag, rec + off + sizeof(TLV), len);
        putchar('\n');
        /* The length covers the value alone, so the TLV header is added separately. The next TLV
           follows without padding. */
        off += sizeof(TLV) + len;
    }
}

/* Builds the tour's event into g_record; 0 on success. */
static int32_t build_event(void)
{
    const char *args[] = {"nic-1/port-1", "1000 Mb/s"};
    char msgArgs[256];
    /* Holds the buffer's capacity going in and the number of bytes used coming out; the latter
       becomes the TLV's length. */
    uint32_t msgArgsSize = sizeof msgArgs;
    TLVList *list = NULL;
    int32_t rc;

    /* Done before the list exists, so a failure here can return with nothing to release. */
    rc = ZTJRLWRAPBuildMsgArgsBuffer(args, 2, msgArgs, &msgArgsSize);
    if (rc != SM_STATUS_SUCCESS) {
        fprintf(stderr, "ZTJRLWRAPBuildMsgArgsBuffer returned %d\n", rc);
        return rc;
    }
    printf("Message arguments: 2 strings in a %u-byte value\n", msgArgsSize);

    rc = ZTJRLWRAPCreateTLVList(&list);
    if (rc != SM_STATUS_SUCCESS) {
        fprintf(stderr, "ZTJRLWRAPCreateTLVList returned %d\n", rc);
        return rc;
    }
    /* The && chain stops at the first failing add and leaves its status in rc. The text lengths
       count the NUL: 9 + 1 for "Test-User", 6 + 1 for "QORADM". */
    if ((rc = ZTJRLWRAPAddTLVToList(TLV_TAG_JRL_MessageArguments, (uint16_t)msgArgsSize, msgArgs,
                                    list)) == SM_STATUS_SUCCESS &&
        (rc = ZTJRLWRAPAddTLVToList(TLV_TAG_JRL_UserName, 10, "Test-User", list)) ==
            SM_STATUS_SUCCESS &&
        (rc = ZTJRLWRAPAddTLVToList(TLV_TAG_JRL_Component, 7, "QORADM", list)) ==
            SM_STATUS_SUCCESS) {
        printf("TLV list: %u attributes, %u bytes\n", list->count, list->used);
        rc = JRLOGSUPTCreateEvent(
            10, 2, 2, "ZTN1101", "Network port %1 link is up at %2 & passing traffic.",
            "board/nic-1/port-1", list, (JRLogEventHeader *)(void *)g_record, RECORD_CAPACITY);
        if (rc != SM_STATUS_SUCCESS)
            fprintf(stderr, "JRLOGSUPTCreateEvent returned %d\n", rc);
    } else {
        fprintf(stderr, "ZTJRLWRAPAddTLVToList returned %d\n", rc);
    }
    /* The list is not consumed by the build. */
    ZTJRLWRAPFreeTLVList(list);
    /* Success, a failed add and a failed build all arrive here, so the list is freed once and rc
       still tells the outcome. */
    return rc;
}

/* Reads single attributes back the way a caller does. */
static void read_back(const JRLogEventHeader *leh)
{
    /* build_event adds no JobID to its list. A tag missing from the record is reported as such,
       apart from real failures. */
    const uint16_t tags[] = {TLV_TAG_JRL_MessageID, TLV_TAG_JRL_UserName, TLV_TAG_JRL_Component,
                             TLV_TAG_JRL_Message, TLV_TAG_JRL_JobID};
    for (size_t i = 0; i < sizeof tags / sizeof tags[0]; ++i) {
        /* Reset on each pass, so the release at the end of the loop body can't receive the
           previous tag's pointer. */
        void *value = NULL;
        uint32_t size = 0;
        const int32_t rc = ZTJRLWRAPGetValueFromTag(leh, tags[i], &value, &size);
        printf("  %-10s ", tag_label(tags[i]));
        if (rc == SM_STATUS_SUCCESS) {
            printf("%3u bytes  ", size);
            print_value(tags[i], value, size);
            putchar('\n');
        } else if (rc == JRL_STATUS_TAG_NOT_FOUND) {
            printf("not in this record (status 0x%X)\n", (unsigned)rc);
        } else {
            printf("failed with status %d\n", rc);
        }
        ZTJRLWRAPFreeValue(value);
    }
}

int main(void)
{
    /* build_event has already printed the reason, and g_record must not be decoded after a
       failure. */
    if (build_event() != SM_STATUS_SUCCESS)
        return 1;
    const JRLogEventHeader *leh = (const JRLogEventHeader *)(const void *)g_record;
    /* Relies on size being the first field of the header, at offset 0. */
    const uint16_t size = rd16(g_record);

    printf("\nRecord, %u bytes:\n", size);
    hex_dump(g_record, size);
    printf("\nDecoded:\n");
    decode(g_record);
    printf("\nRead back with ZTJRLWRAPGetValueFromTag:\n");
    read_back(leh);
    return 0;
}
