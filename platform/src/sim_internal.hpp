// sim_internal.hpp - helpers shared by the simulator's components inside libztplatform.so.
#pragma once

#include <cstring>
#include <mutex>
#include <string>

namespace ztsim
{

// Thrown for ZTSIM_FAULT_THROW_OTHER: deliberately not derived from std::exception.
struct ForeignFault {
    int code;
};

// Counts a call of the data-access operation op and applies its fault: throws for the THROW
// kinds, returns true with *value set for RETURN, false when the call should go ahead.
bool fault_hit(const char *op, long *value);

// Registers a function that ztsim_reset runs (each component clears its own state).
struct ResetHook {
    explicit ResetHook(void (*fn)());
};

// Consumes one tick of an "nth call fails" counter; true when this call is the one to fail.
bool countdown_fires(unsigned long &counter);

// Copies s into out (cap bytes), cut to fit and always NUL-terminated; NULL or 0: nothing.
inline void copy_out(const std::string &s, char *out, size_t cap)
{
    if (!out || cap == 0)
        return;
    size_t n = s.size() < cap - 1 ? s.size() : cap - 1;
    std::memcpy(out, s.data(), n);
    out[n] = '\0';
}

} // namespace ztsim
