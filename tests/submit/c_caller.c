/* A C program's view of the submit calls: compiled as strict C11 against the public header. */
#include "ztjrlwrap.h"

#include <string.h>

/* Wraps four submit calls in plain functions without C++ types, so a test can link against them
   and call them. Each builds its input in local or static storage, makes its calls and hands the
   library's status back unchanged, so the checks stay with the caller. */
int32_t c_submit_event_with_list(void);
int32_t c_insert_comment(uint32_t seqNum);
int32_t c_submit_xml(void);
int32_t c_spool_entry(void);

int32_t c_submit_event_with_list(void)
{
    TLVList *list = NULL;
    static const char user[] = "operator";
    int32_t rc = JRLOGSUPTCreateTLVList(&list);
    if (rc != SM_STATUS_SUCCESS)
        return rc;
    /* The size counts the closing NUL: eight letters plus one give a value of 9 bytes. */
    rc = JRLOGSUPTAddTLVToList(TLV_TAG_JRL_UserName, (uint16_t)sizeof user, user, list);
    if (rc == SM_STATUS_SUCCESS)
        rc = ZTJRLWRAPSubmitEvent(2, 1, 2, "ZTA0101", "User logged in", "board/bmc", list);
    JRLOGSUPTFreeTLVList(list);
    return rc;
}

int32_t c_insert_comment(uint32_t seqNum)
{
    return ZTJRLWRAPInsertCommentToEvent(seqNum, "checked", "operator");
}

int32_t c_submit_xml(void)
{
    static const char doc[] = "<Event/>";
    return ZTJRLWRAPSubmitEventXMLMem(doc, (uint32_t)sizeof doc);
}

int32_t c_spool_entry(void)
{
    uint8_t payload[4 + JRL_RECORD_FIXED_SIZE];
    memset(payload, 0, sizeof payload);
    payload[0] = (uint8_t)JRL_SUBMIT_KIND_EVENT;
    /* One byte holds the record size; the memset has zeroed the rest. */
    payload[4] = (uint8_t)JRL_RECORD_FIXED_SIZE;
    return SerializeJRservicedown(payload, (uint32_t)sizeof payload);
}
