// wall_clock.hpp - the current time in whole seconds, read from the clock the library stamps
// records with.
#pragma once

#include <cstdint>
#include <sys/time.h>

namespace zttest
{

// Seconds since the epoch from gettimeofday, as the library reads them. Brackets around a call
// that stamps a record must use this rather than time(): time() reads the coarse kernel clock,
// which lags gettimeofday by up to one tick, so just after a second boundary the record can
// carry a second that time() has not reached yet.
inline int64_t wallClockSeconds()
{
    timeval tv{};
    gettimeofday(&tv, nullptr);
    return static_cast<int64_t>(tv.tv_sec);
}

} // namespace zttest
