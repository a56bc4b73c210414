// sim_core.cpp - reset, debug-log capture and fault injection of the simulated controller.
#include "sim_internal.hpp"
#include "ztsim/core.h"

#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace ztsim
{
namespace
{

// An armed fault for one operation name. `after` is an absolute call number, not a number of calls
// still to go, so the fault hits each later call until it is replaced or cleared.
struct Fault {
    int how = ZTSIM_FAULT_NONE;
    long value = 0;
    std::string text;
    unsigned long after = 0;
};

struct CoreState {
    std::mutex mu;
    // Transparent comparators: the per-call lookup by operation name builds no std::string.
    std::map<std::string, Fault, std::less<>> faults;
    // Counted for each call that reaches fault_hit, with or without a fault armed, so that
    // ztsim_calls can report it and ztsim_fault can count from it.
    std::map<std::string, unsigned long, std::less<>> calls;
};

CoreState &core()
{
    static CoreState state;
    return state;
}

// A function-local static, because ResetHook objects in other source files register during static
// initialization, when a plain global vector might not be constructed yet.
std::vector<void (*)()> &reset_hooks()
{
    static std::vector<void (*)()> hooks;
    return hooks;
}

} // namespace

ResetHook::ResetHook(void (*fn)())
{
    reset_hooks().push_back(fn);
}

// Zero means disarmed. A counter of 3 gives false, false, true and then rests at 0, so it fires
// once per arming.
bool countdown_fires(unsigned long &counter)
{
    if (counter == 0)
        return false;
    return --counter == 0;
}

bool fault_hit(const char *op, long *value)
{
    Fault f;
    {
        CoreState &s = core();
        std::lock_guard<std::mutex> lock(s.mu);
        const std::string_view name(op);
        auto counter = s.calls.find(name);
        if (counter == s.calls.end())
            counter = s.calls.emplace(std::string(name), 0).first;
        // The call is counted before the test, so n is 1 for the first call. With 4 calls made and
        // `after` given as 2, the stored limit is 6: calls 5 and 6 pass, call 7 is hit.
        unsigned long n = ++counter->second;
        auto it = s.faults.find(name);
        if (it == s.faults.end() || it->second.how == ZTSIM_FAULT_NONE || n <= it->second.after)
            return false;
        // Copied so that the throw and the write to *value below work without the lock, even if
        // another thread replaces the fault meanwhile.
        f = it->second;
    }
    switch (f.how) {
    case ZTSIM_FAULT_RETURN:
        if (value)
            *value = f.value;
        return true;
    case ZTSIM_FAULT_THROW:
        throw std::runtime_error(f.text);
    case ZTSIM_FAULT_THROW_OTHER:
        throw ForeignFault{static_cast<int>(f.value)};
    default:
        return false;
    }
}

void reset_core()
{
    CoreState &s = core();
    std::lock_guard<std::mutex> lock(s.mu);
    s.faults.clear();
    s.calls.clear();
}

} // namespace ztsim

// Defined in support.cpp and dlog.cpp.
namespace ztsim
{
void reset_support();
void reset_dlog();
} // namespace ztsim

extern "C" {

void ztsim_reset(void)
{
    ztsim::reset_core();
    ztsim::reset_support();
    ztsim::reset_dlog();
    for (auto fn : ztsim::reset_hooks())
        fn();
}

void ztsim_fault(const char *op, int how, long value, const char *text, unsigned long after)
{
    if (!op)
        return;
    ztsim::CoreState &s = ztsim::core();
    std::lock_guard<std::mutex> lock(s.mu);
    // Overwrites an earlier fault of the same operation; arming ZTSIM_FAULT_NONE therefore
    // switches it off.
    ztsim::Fault &f = s.faults[op];
    f.how = how;
    f.value = value;
    f.text = text ? text : "";
    // Calls made so far count towards `after`.
    f.after = s.calls[op] + after;
}

unsigned long ztsim_calls(const char *op)
{
    if (!op)
        return 0;
    ztsim::CoreState &s = ztsim::core();
    std::lock_guard<std::mutex> lock(s.mu);
    auto it = s.calls.find(std::string_view(op));
    return it == s.calls.end() ? 0 : it->second;
}

} // extern "C"
