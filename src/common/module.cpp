// module.cpp - load and unload hooks. They only log; the library keeps no state to set up.
#include "common/dlog.hpp"

extern "C" {

__attribute__((constructor)) int ModuleAttach(void)
{
    dlog_printf(9, ztjrl::kDlogModule, "JRLWRAP: ztjrlwrap32.dll ModuleAttach: entry\n");
    dlog_printf(9, ztjrl::kDlogModule, "JRLWRAP: ztjrlwrap32.dll ModuleAttach: exit\n");
    return 1;
}

__attribute__((destructor)) int ModuleDetach(void)
{
    dlog_printf(9, ztjrl::kDlogModule, "JRLWRAP: ztjrlwrap32.dll ModuleDetach: entry\n");
    dlog_printf(9, ztjrl::kDlogModule, "JRLWRAP: ztjrlwrap32.dll ModuleDetach: exit\n");
    return 1;
}

} // extern "C"
