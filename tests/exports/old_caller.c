/* A caller as built before the library named a version node: linked against a build whose
 * exported names carry no version, it must start and run against the current library. It calls
 * a few record-toolkit entries and the free function; every symbol is bound at start-up. */
#include "ztjrlwrap.h"

#include <stdio.h>

int main(void)
{
    TLVList *list = NULL;
    if (JRLOGSUPTValidateAgentID(1) != SM_STATUS_SUCCESS)
        return 1;
    if (JRLOGSUPTValidateAgentID(0) == SM_STATUS_SUCCESS)
        return 2;
    if (JRLOGSUPTCreateTLVList(&list) != SM_STATUS_SUCCESS || list == NULL)
        return 3;
    JRLOGSUPTFreeTLVList(list);
    ZTJRLWRAPFreeGeneric(NULL);
    puts("old caller ran");
    return 0;
}
