/* Compiled as strict C11: the public header must be clean and its layout checks hold. */
#include "ztjrlwrap.h"

#include <stddef.h>

/* These checks hold while the file compiles, so a changed layout breaks the build. The type
   measures 40 bytes, yet a stored event without attributes takes 36, so a record's length comes
   from its size field and not from sizeof. */
_Static_assert(sizeof(JRLogEventHeader) == 40, "record header type is 40 bytes");
_Static_assert(offsetof(JRLogEventHeader, timestamp) == 12, "time stamp at 12");
_Static_assert(offsetof(JRLogEventHeader, messageID) == 20, "message ID at 20");
_Static_assert(offsetof(JRLogEventHeader, tlvCount) == 32, "TLV count at 32");
_Static_assert(sizeof(TLV) == 4, "TLV head is 4 bytes");
_Static_assert(sizeof(TLVList) == 65536, "TLV list is 64 KiB");
_Static_assert(offsetof(TLVList, data) == 8, "TLV data at 8");
_Static_assert(TLVLIST_MAX_COUNT == 32, "at most 32 TLVs");
_Static_assert(SM_STATUS_FAILURE == -1, "generic failure is -1");
_Static_assert((uint32_t)SM_STATUS_FAILURE == 0xFFFFFFFFu, "all 32 bits set");

int ztjrl_headertest_c_sizes(void);
/* Hands the size the C compiler computed to the C++ test. */
int ztjrl_headertest_c_sizes(void)
{
    return (int)sizeof(JRLogEventHeader);
}
