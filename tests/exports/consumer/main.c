/* A minimal program built against the installed library. */
#include <ztjrlwrap.h>

#include <stdio.h>

int main(void)
{
    ZTJRLWRAPFreeGeneric(NULL);
    printf("record header is %u bytes\n", (unsigned)sizeof(JRLogEventHeader));
    return sizeof(JRLogEventHeader) == 40 ? 0 : 1;
}
