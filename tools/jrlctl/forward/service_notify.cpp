/*
 * Sends service state to systemd as sd_notify lines. notifyReady also sends the first keep-alive,
 * and notifyWatchdog limits its own rate, so a loop may call it on every turn.
 */
#include "forward/service_notify.hpp"

#include <systemd/sd-daemon.h>

#include <chrono>
#include <cstdint>

namespace jrlctl
{
namespace
{

using Clock = std::chrono::steady_clock;

// The watchdog interval, looked up once: 0 when the service has none.
uint64_t watchdogUsec()
{
    static const uint64_t usec = [] {
        uint64_t u = 0;
        return sd_watchdog_enabled(0, &u) > 0 ? u : 0;
    }();
    return usec;
}

} // namespace

void notifyReady(const std::string &status)
{
    sd_notifyf(0, "READY=1\nSTATUS=%s", status.c_str());
    notifyWatchdog();
}

void notifyStatus(const std::string &status)
{
    sd_notifyf(0, "STATUS=%s", status.c_str());
}

void notifyWatchdog()
{
    const uint64_t usec = watchdogUsec();
    if (usec == 0)
        return;
    static Clock::time_point last{};
    const auto now = Clock::now();
    // The zero time point marks that nothing was sent yet. With a 30 s interval, a call within 15
    // s of the last keep-alive returns here.
    if (last != Clock::time_point{} && now - last < std::chrono::microseconds(usec / 2))
        return;
    last = now;
    sd_notify(0, "WATCHDOG=1");
}

void notifyStopping()
{
    sd_notify(0, "STOPPING=1");
}

} // namespace jrlctl
