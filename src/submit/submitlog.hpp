// submitlog.hpp - lines of the submit paths. They all read "JRLWRAP: " followed by a text that
// names its function itself, sometimes with a spelling of its own ("ZTJRLWRAPIntfSubmitDbusXMLMem")
// or none at all ("JRLWRAP: TLV start out of bounds"), so the text is written out in full.
#pragma once

#include "common/dlog.hpp"

#define ZT_LOGJ(level, fmt, ...)                                                                   \
    dlog_printf((level), ::ztjrl::kDlogModule, "JRLWRAP: " fmt __VA_OPT__(, ) __VA_ARGS__)
