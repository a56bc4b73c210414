/*
 * A minimal program built against the installed library: it builds an event record (the
 * builder escapes its texts through libztplatform, so both installed libraries must load) and
 * reads an attribute back.
 */
#include <ztjrlwrap.h>

#include <stdio.h>
#include <string.h>

int main(void)
{
    static unsigned char rec[512];
    JRLogEventHeader *leh = (JRLogEventHeader *)(void *)rec;
    void *value = NULL;
    uint32_t size = 0;
    int32_t st = JRLOGSUPTCreateEvent(12, JRL_CATEGORY_SYSTEM_HEALTH, JRL_SEVERITY_WARNING,
                                      "ZQX0101", "Probe <A> is warm", NULL, NULL, leh, sizeof rec);
    if (st != SM_STATUS_SUCCESS) {
        fprintf(stderr, "consumer: JRLOGSUPTCreateEvent: %s\n", ztjrl_status_name(st));
        return 1;
    }
    st = ZTJRLWRAPGetValueFromTag(leh, TLV_TAG_JRL_Message, &value, &size);
    if (st != SM_STATUS_SUCCESS) {
        fprintf(stderr, "consumer: ZTJRLWRAPGetValueFromTag: %s\n", ztjrl_status_name(st));
        return 1;
    }
    printf("consumer: built a %s event, message \"%s\"\n",
           ztjrl_severity_name(JRL_SEVERITY_WARNING), (const char *)value);
    st = strcmp((const char *)value, "Probe &lt;A&gt; is warm") == 0 ? 0 : 1;
    ZTJRLWRAPFreeValue(value);
    return st;
}
