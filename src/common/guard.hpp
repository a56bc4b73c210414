// guard.hpp - the boundary guard: no exception leaves an exported function.
//
// Exported functions wrap their body in ZT_GUARD(onFailure, { body }). Standard exceptions
// (std::bad_alloc first) and anything else are caught, logged once at level 1 and mapped to
// the status the caller gives. Paths whose own handling is part of their contract catch
// before this guard; it is the last line, not the error handling.
#pragma once

#include "common/dlog.hpp"

#include <cstdint>
#include <exception>
#include <new>
#include <type_traits>

namespace ztjrl
{

template <typename R, typename F> R guard(const char *func, R onFailure, F &&body) noexcept
{
    try {
        return body();
    } catch (const std::bad_alloc &) {
        dlog_printf(1, kDlogModule, "JRLWRAP: %s: out of memory\n", func);
    } catch (const std::exception &e) {
        dlog_printf(1, kDlogModule, "JRLWRAP: %s: exception: %s\n", func, e.what());
    } catch (...) {
        dlog_printf(1, kDlogModule, "JRLWRAP: %s: unknown exception\n", func);
    }
    return onFailure;
}

} // namespace ztjrl

// Runs the statements of an exported function under the guard; failure is the status returned
// when an exception escapes them.
#define ZT_GUARD(failure, ...)                                                                     \
    ::ztjrl::guard<int32_t>(__func__, (failure), [&]() -> int32_t __VA_ARGS__)
