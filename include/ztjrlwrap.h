/*
 * ztjrlwrap.h - the C interface of libztjrlwrap: the controller's event log (JRL) and the IPMI
 * SEL.
 *
 * Every function returns a 32-bit status (0 on success, see ztjrlwrap/status.h) unless its
 * comment says otherwise. Whatever the library hands out through a pointer-to-pointer belongs to
 * the caller and is released with the free function its comment names.
 */
#ifndef ZTJRLWRAP_H
#define ZTJRLWRAP_H

#include "ztjrlwrap/alert.h"
#include "ztjrlwrap/common.h"
#include "ztjrlwrap/dbus.h"
#include "ztjrlwrap/filter.h"
#include "ztjrlwrap/mgmt.h"
#include "ztjrlwrap/query.h"
#include "ztjrlwrap/record.h"
#include "ztjrlwrap/status.h"
#include "ztjrlwrap/submit.h"
#include "ztjrlwrap/sysattr.h"
#include "ztjrlwrap/toolkit.h"
#include "ztjrlwrap/userevents.h"

#endif /* ZTJRLWRAP_H */
