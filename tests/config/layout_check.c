/* The request records of the special events and alert filters as a C11 caller sees them. */
#include "ztjrlwrap.h"

#include <stddef.h>

/* These checks run at compile time, so a changed record layout stops the build of this C file. */
_Static_assert(sizeof(evtFilterPassThruOpts) == 8, "single query options are 8 bytes");
_Static_assert(offsetof(evtFilterPassThruOpts, category) == 0, "category at 0");
_Static_assert(offsetof(evtFilterPassThruOpts, severity) == 2, "severity at 2");
/* The offsets below leave 12 bytes for categories and 6 for severities: 8 + 12 + 6 = 26, so
   padding at the end would break the size. */
_Static_assert(sizeof(EvtFilterCatSevRequest) == 26, "list query request is 26 bytes");
_Static_assert(offsetof(EvtFilterCatSevRequest, numCategories) == 0, "numCategories at 0");
_Static_assert(offsetof(EvtFilterCatSevRequest, numSeverities) == 4, "numSeverities at 4");
_Static_assert(offsetof(EvtFilterCatSevRequest, categories) == 8, "categories at 8");
_Static_assert(offsetof(EvtFilterCatSevRequest, severities) == 20, "severities at 20");
_Static_assert(sizeof(EVTFltrCfgObjs) == 44, "configuration-object record is 44 bytes");

/* The distances between offsets fix the room for each field: UserName has 258 - 4 = 254 bytes,
   IPAddress 50, MesgID 10, JCP040Arg 20, and 256 remain from Config_JobName to the end. */
_Static_assert(sizeof(JRLogEnhancedLOG) == 594, "enhanced-event request is 594 bytes");
_Static_assert(offsetof(JRLogEnhancedLOG, Interface) == 0, "Interface at 0");
_Static_assert(offsetof(JRLogEnhancedLOG, UserName) == 4, "UserName at 4");
_Static_assert(offsetof(JRLogEnhancedLOG, IPAddress) == 258, "IPAddress at 258");
_Static_assert(offsetof(JRLogEnhancedLOG, MesgID) == 308, "MesgID at 308");
_Static_assert(offsetof(JRLogEnhancedLOG, JCP040Arg) == 318, "JCP040Arg at 318");
_Static_assert(offsetof(JRLogEnhancedLOG, Config_JobName) == 338, "Config_JobName at 338");
/* UserName and IPAddress keep the same 254 and 50 bytes here, which leaves 2 bytes from AgentID to
   the end. */
_Static_assert(sizeof(JRLogClearSELRequest) == 306, "SEL-clear request is 306 bytes");
_Static_assert(offsetof(JRLogClearSELRequest, UserName) == 0, "UserName at 0");
_Static_assert(offsetof(JRLogClearSELRequest, IPAddress) == 254, "IPAddress at 254");
_Static_assert(offsetof(JRLogClearSELRequest, AgentID) == 304, "AgentID at 304");

int ztjrl_special_layout_c(void);
/* Hands the size as the C compiler computed it to the C++ test, which links against this function. */
int ztjrl_special_layout_c(void)
{
    return (int)sizeof(EvtFilterCatSevRequest);
}
