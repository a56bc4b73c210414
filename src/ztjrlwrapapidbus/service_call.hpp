// service_call.hpp - the one way the library runs a call to the log-manager service. The call
// and the steps that depend on its answer run inside run(); an exception that leaves them goes
// to the calling family's handler, which writes that family's failure line and returns its
// status. The exit line has one form for every family that writes one.
#pragma once

#include "common/dlog.hpp"

#include <cstdint>
#include <exception>
#include <utility>

namespace ztjrl::service
{

// What a failed call threw.
struct Thrown {
    const char *what; // what() of a standard exception; nullptr for anything else

    // The text the failure lines print: what(), or "unknown exception".
    const char *text() const noexcept { return what != nullptr ? what : "unknown exception"; }
};

// Runs call and returns its result. When an exception leaves call, failed(Thrown) runs inside
// the handler (so what() stays valid) and its result is returned instead. Nothing call throws
// escapes; what failed throws does.
template <typename Call, typename Failed>
auto run(Call &&call, Failed &&failed) -> decltype(std::forward<Call>(call)())
{
    try {
        return std::forward<Call>(call)();
    } catch (const std::exception &e) {
        return std::forward<Failed>(failed)(Thrown{e.what()});
    } catch (...) {
        return std::forward<Failed>(failed)(Thrown{nullptr});
    }
}

// Writes "JRLWRAP: <func>: exit, returning <status>" at level 9 and returns status.
inline int32_t exitWith(const char *func, int32_t status) noexcept
{
    dlog_printf(9, kDlogModule, "JRLWRAP: %s: exit, returning %d\n", func, status);
    return status;
}

} // namespace ztjrl::service
