// dlog.hpp - the library's three debug-log line forms. Every line goes through dlog_printf with
// module 72.
//
//   form 1: "JRLWRAP: <function>: <text>"            ZT_LOG1(level, "Func", "text %d\n", ...)
//   form 2: "JRLWRAP: <file>.<line>.<function>: <text>"
//           ZT_LOG_DBUS(level, "text", ...)  file field "ztjrlwrapapidbus" (D-Bus / data cache)
//           ZT_LOG2_AT(level, file, "Func", "text", ...)  any file field and function name
//   form 3: "<function>: <text>"                     ZT_LOG3(level, "Func", "text\n", ...)
//
// Texts are given exactly as the line must read; form 2 adds no newline of its own.
#pragma once

#include "zt_support.h"

namespace ztjrl
{

inline constexpr int kDlogModule = 72;
inline constexpr const char kDbusFile[] = "ztjrlwrapapidbus";

} // namespace ztjrl

#define ZT_LOG1(level, func, fmt, ...)                                                             \
    dlog_printf((level), ::ztjrl::kDlogModule, "JRLWRAP: " func ": " fmt __VA_OPT__(, ) __VA_ARGS__)

#define ZT_LOG3(level, func, fmt, ...)                                                             \
    dlog_printf((level), ::ztjrl::kDlogModule, func ": " fmt __VA_OPT__(, ) __VA_ARGS__)

// Form 2 with an explicit file field and function name.
#define ZT_LOG2_AT(level, file, funcname, fmt, ...)                                                \
    dlog_printf((level), ::ztjrl::kDlogModule, "JRLWRAP: %s.%d.%s: " fmt, (file), __LINE__,        \
                (funcname)__VA_OPT__(, ) __VA_ARGS__)

#define ZT_LOG_DBUS(level, fmt, ...)                                                               \
    ZT_LOG2_AT(level, ::ztjrl::kDbusFile, __func__, fmt __VA_OPT__(, ) __VA_ARGS__)
