/* ztjrlwrap/sysattr.h - (filled in by its subsystem). */
#ifndef ZTJRLWRAP_SYSATTR_H
#define ZTJRLWRAP_SYSATTR_H

#include "ztjrlwrap/common.h"
#include "ztjrlwrap/record.h"
#include "ztjrlwrap/status.h"

ZTJRL_BEGIN_DECLS

ZTJRL_END_DECLS

#endif /* ZTJRLWRAP_SYSATTR_H */
