/* ztjrlwrap/submit.h - (filled in by its subsystem). */
#ifndef ZTJRLWRAP_SUBMIT_H
#define ZTJRLWRAP_SUBMIT_H

#include "ztjrlwrap/common.h"
#include "ztjrlwrap/record.h"
#include "ztjrlwrap/status.h"

ZTJRL_BEGIN_DECLS

ZTJRL_END_DECLS

#endif /* ZTJRLWRAP_SUBMIT_H */
