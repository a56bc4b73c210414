// sim_internal.hpp - helpers shared by the simulator's components inside libztplatform.so.
#pragma once

#include <mutex>

namespace ztsim {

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

} // namespace ztsim
