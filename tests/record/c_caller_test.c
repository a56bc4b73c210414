/* The toolkit as a C program sees it: public header only, strict C11. Builds an event with a
 * TLV list and message arguments, reads its values back and splits a comment record. Exits
 * non-zero and names the failed check when something is wrong. */
#include "ztjrlwrap.h"

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

/* The layout a C caller relies on. */
_Static_assert(sizeof(JRLogEventHeader) == 40, "record header type is 40 bytes");
_Static_assert(offsetof(JRLogEventHeader, size) == 0, "size at 0");
_Static_assert(offsetof(JRLogEventHeader, category) == 2, "category at 2");
_Static_assert(offsetof(JRLogEventHeader, seqNum) == 4, "sequence number at 4");
_Static_assert(offsetof(JRLogEventHeader, agentID) == 8, "agent at 8");
_Static_assert(offsetof(JRLogEventHeader, severity) == 10, "severity at 10");
_Static_assert(offsetof(JRLogEventHeader, timestamp) == 12, "time stamp at 12");
_Static_assert(offsetof(JRLogEventHeader, messageID) == 20, "message ID at 20");
_Static_assert(offsetof(JRLogEventHeader, tlvCount) == 32, "TLV count at 32");
/* The fixed part of a record ends at 36, not at the type's 40 bytes: the last 4 bytes are the head
   of the first TLV. Record sizes are therefore summed from 36, and the first TLV is read at that
   offset. */
_Static_assert(offsetof(JRLogEventHeader, firstTLV) == 36, "first TLV at 36");
_Static_assert(sizeof(TLV) == 4, "TLV head is 4 bytes");
_Static_assert(offsetof(TLV, length) == 2, "TLV length at 2");
/* With the data starting at 8, the list has 65536 - 8 = 65528 bytes for TLVs, heads included. */
_Static_assert(sizeof(TLVList) == 65536, "TLV list is 64 KiB");
_Static_assert(offsetof(TLVList, used) == 4, "used at 4");
_Static_assert(offsetof(TLVList, data) == 8, "TLV data at 8");

/* Shared by the checks below; main turns a non-zero count into the exit status. */
static int failures;

/* A failed check is counted and the function runs on, so code that needs a pointer must test it
   separately. The do/while form makes the macro a single statement that takes a semicolon, even
   under an unbraced if. */
#define CHECK(cond)                                                                                \
    do {                                                                                           \
        if (!(cond)) {                                                                             \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond);               \
            ++failures;                                                                            \
        }                                                                                          \
    } while (0)

/* Reads two bytes in the host's byte order. Copying them avoids any demand on the alignment of p
   and any aliasing problem with the byte buffer. */
static uint16_t read_u16(const unsigned char *p)
{
    uint16_t v;
    memcpy(&v, p, sizeof v);
    return v;
}

static void build_and_read_event(void)
{
    TLVList *list = NULL;
    const char *args[] = {"eth0", "192.0.2.1"};
    char msgArgs[64];
    /* Goes in as the capacity of msgArgs and comes back as the number of bytes written. */
    uint32_t msgArgsSize = sizeof msgArgs;
    unsigned char rec[1024];
    JRLogEventHeader *leh = (JRLogEventHeader *)(void *)rec;
    void *value = NULL;
    uint32_t size = 0;

    CHECK(ZTJRLWRAPCreateTLVList(&list) == SM_STATUS_SUCCESS);
    /* CHECK does not leave the function, so this return keeps the later calls from working on a
       missing list. */
    if (!list)
        return;
    CHECK(ZTJRLWRAPBuildMsgArgsBuffer(args, 2, msgArgs, &msgArgsSize) == SM_STATUS_SUCCESS);
    CHECK(msgArgsSize == 5 + 10 + 1);
    CHECK(ZTJRLWRAPAddTLVToList(TLV_TAG_JRL_MessageArguments, (uint16_t)msgArgsSize, msgArgs,
                                list) == SM_STATUS_SUCCESS);
    /* The length is given by the caller and counts the NUL, so "root" is 5. */
    CHECK(ZTJRLWRAPAddTLVToList(TLV_TAG_JRL_UserName, 5, "root", list) == SM_STATUS_SUCCESS);
    CHECK(JRLOGSUPTCreateEvent(10, 2, 1, "ZTN1101", "Link up on %1", "nic-1", list, leh,
                               sizeof rec) == SM_STATUS_SUCCESS);
    /* Freed before the record is read back, so the checks below also show that the record carries
       its own copy of the list's TLVs. */
    ZTJRLWRAPFreeTLVList(list);

    /* 36 + (4 + 16) + (4 + 5) + (4 + 14) + (4 + 6) */
    CHECK(read_u16(rec) == 93);
    /* The message ID sits as text in the fixed header at offset 20 and adds no TLV to the size
       summed above. */
    CHECK(strcmp((const char *)rec + 20, "ZTN1101") == 0);

    CHECK(ZTJRLWRAPGetValueFromTag(leh, TLV_TAG_JRL_UserName, &value, &size) == 0);
    CHECK(size == 5 && value && memcmp(value, "root", 5) == 0);
    ZTJRLWRAPFreeValue(value);

    CHECK(ZTJRLWRAPGetValueFromTag(leh, TLV_TAG_JRL_MessageArguments, &value, &size) == 0);
    /* Two literals are needed because "\0" directly followed by "1" would be read as one octal
       escape. The compiler's own NUL at the end supplies the 16th byte, the one that closes the
       list. */
    CHECK(size == 16 && value &&
          memcmp(value,
                 "eth0\0"
                 "192.0.2.1\0",
                 16) == 0);
    ZTJRLWRAPFreeValue(value);

    /* The ID is found by tag although it lives in the header. Its size is 7 characters plus the
       NUL. */
    CHECK(ZTJRLWRAPGetValueFromTag(leh, TLV_TAG_JRL_MessageID, &value, &size) == 0);
    CHECK(size == 8 && value && strcmp(value, "ZTN1101") == 0);
    ZTJRLWRAPFreeValue(value);

    /* value still holds the pointer just freed. Clearing it lets the last check show that a failed
       lookup hands out nothing. */
    value = NULL;
    CHECK(ZTJRLWRAPGetValueFromTag(leh, TLV_TAG_JRL_JobID, &value, &size) ==
          JRL_STATUS_TAG_NOT_FOUND);
    CHECK(value == NULL);
}

static void build_and_split_comment(void)
{
    unsigned char rec[128];
    JRLogEventHeader *leh = (JRLogEventHeader *)(void *)rec;
    int64_t ts = 0;
    const char *user = NULL;
    const char *comment = NULL;

    CHECK(JRLOGSUPTCreateEventWithComment(77, "checked", "admin", leh, sizeof rec) == 0);
    /* Takes the TLV itself, not the record, so the caller must point at offset 36, where the
       comment TLV comes first. */
    CHECK(ZTJRLWRAPGetValuesFromCommentTLV((const TLV *)(const void *)(rec + 36), &ts, &user,
                                           &comment) == 0);
    CHECK(ts > 0);
    CHECK(user && strcmp(user, "admin") == 0);
    CHECK(comment && strcmp(comment, "checked") == 0);
}

/* The packed-strings builder is exported too: a C caller links it like the toolkit's own. */
static void build_msg_args_from_packed_strings(void)
{
    static const char packed[] = "A\0BC";
    /* Exactly enough: "A" with NUL is 2, "BC" with NUL is 3, and the closing NUL makes 6. */
    char buf[6];
    uint32_t size = sizeof buf;
    CHECK(BuildMsgArgsBuffer(packed, 2, buf, &size) == SM_STATUS_SUCCESS);
    CHECK(size == 6 && memcmp(buf, "A\0BC\0\0", 6) == 0);
    size = 5; /* one byte short of the closing NUL */
    CHECK(BuildMsgArgsBuffer(packed, 2, buf, &size) == JRL_STATUS_MSGARGS_TOO_LARGE);
    /* The size is both input and output, so it is set again after the refused call; the refusal
       below then comes from the count of 0 and not from a short buffer. */
    size = sizeof buf;
    CHECK(BuildMsgArgsBuffer(packed, 0, buf, &size) == SM_STATUS_INVALID_COUNT);
    CHECK(BuildMsgArgsBuffer(NULL, 1, buf, &size) == SM_STATUS_INVALID_PARAMETER);
}

/* The header-only name tables: every code by its macro's name, NULL for anything else. */
static void names_of_codes_severities_and_categories(void)
{
    static const struct {
        int32_t code;
        const char *name;
    } cases[] = {
        {SM_STATUS_SUCCESS, "SM_STATUS_SUCCESS"},
        {SM_STATUS_FAILURE, "SM_STATUS_FAILURE"},
        {SM_STATUS_BAD_ARGUMENT, "SM_STATUS_BAD_ARGUMENT"},
        {SM_STATUS_INVALID_COUNT, "SM_STATUS_INVALID_COUNT"},
        {JRL_STATUS_TLVLIST_FULL, "JRL_STATUS_TLVLIST_FULL"},
        {JRL_STATUS_INVALID_SEVERITY, "JRL_STATUS_INVALID_SEVERITY"},
        {JRL_STATUS_INVALID_TIME_RANGE, "JRL_STATUS_INVALID_TIME_RANGE"},
    };
    size_t i;
    for (i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        const char *name = ztjrl_status_name(cases[i].code);
        CHECK(name && strcmp(name, cases[i].name) == 0);
    }
    CHECK(ztjrl_status_name(0x2C03) == NULL);
    CHECK(ztjrl_status_name(-2) == NULL);

    CHECK(strcmp(ztjrl_severity_name(JRL_SEVERITY_CRITICAL), "critical") == 0);
    CHECK(strcmp(ztjrl_severity_name(0), "unspecified") == 0);
    CHECK(strcmp(ztjrl_severity_name(3), "informational") == 0);
    CHECK(ztjrl_severity_name(JRL_SEVERITY_MAX + 1) == NULL);
    CHECK(strcmp(ztjrl_category_name(JRL_CATEGORY_AUDIT), "audit") == 0);
    /* JRL_CATEGORY_MAX has no name, yet the validator below accepts it, so a valid category can
       still give NULL here. For severities, the name check starts one past the maximum. */
    CHECK(ztjrl_category_name(JRL_CATEGORY_MAX) == NULL);
    /* The validators agree with the named ranges. */
    CHECK(JRLOGSUPTValidateSeverity(JRL_SEVERITY_MAX) == 0);
    CHECK(JRLOGSUPTValidateSeverity(JRL_SEVERITY_MAX + 1) == JRL_STATUS_INVALID_SEVERITY);
    CHECK(JRLOGSUPTValidateCategory(JRL_CATEGORY_MAX) == 0);
    CHECK(JRLOGSUPTValidateCategory(JRL_CATEGORY_MAX + 1) == JRL_STATUS_INVALID_CATEGORY);
}

/* Some results are compared with bare numbers instead of macros, which pins the values themselves:
   renumbering a macro in the header would not hide a changed result. */
static void statuses_are_plain_numbers(void)
{
    TLV *tlv = NULL;
    CHECK(JRLOGSUPTValidateMessageID("LOG006") == 0);
    CHECK(JRLOGSUPTValidateMessageID("LOG0061") == 0);
    CHECK(JRLOGSUPTValidateMessageID("LOGGS") == 0x2C14);
    CHECK(JRLOGSUPTValidateAgentID(78) == 0x10C9);
    CHECK((uint32_t)JRLOGSUPTCreateEvent(1, 0, 0, "AB", "m", NULL, NULL, NULL, 64) == 0x110u);
    /* The && makes tlv be read after the call has returned, so this also checks that a refused tag
       leaves the pointer NULL. */
    CHECK(ZTJRLWRAPCreateTLV(22, 1, "x", &tlv) == SM_STATUS_DATA_OUT_OF_RANGE && tlv == NULL);
    CHECK(ZTJRLWRAPCreateTLV(TLV_TAG_JRL_JobID, 3, "J1", &tlv) == 0 && tlv != NULL);
    ZTJRLWRAPFreeTLV(tlv);
    ZTJRLWRAPFreeTLV(NULL);
    ZTJRLWRAPFreeTLVList(NULL);
    ZTJRLWRAPFreeValue(NULL);
}

int main(void)
{
    /* The groups build their own data and depend on no order. A failure in one does not stop the
       next, so a single run reports them together. */
    build_and_read_event();
    build_and_split_comment();
    build_msg_args_from_packed_strings();
    names_of_codes_severities_and_categories();
    statuses_are_plain_numbers();
    if (failures) {
        fprintf(stderr, "%d check(s) failed\n", failures);
        return 1;
    }
    puts("toolkit C caller: all checks passed");
    return 0;
}
