// dlog.cpp - host debug log: optional sink from the environment plus the simulator's capture.
#include "sim_internal.hpp"
#include "zt_support.h"
#include "ztsim/core.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>

namespace ztsim
{
namespace
{

struct Line {
    std::string text;
    int level;
    int module;
};

// Guards g_lines and keeps the pieces of one sink line together. g_capture is atomic instead, so
// dlog_printf can decide there is nothing to do without taking the lock.
std::mutex g_mu;
std::atomic<bool> g_capture{false};
std::deque<Line> g_lines; // deque: captured texts stay put while lines are added

// The log destination, settled once from the environment. An unset or empty ZTJRL_DLOG means no
// sink, and a file that cannot be opened leaves fp null, which turns the sink off as well. own
// stays false for stderr so that the destructor does not close it.
struct Sink {
    FILE *fp = nullptr;
    bool own = false;
    int maxLevel = 9;
    Sink()
    {
        const char *where = std::getenv("ZTJRL_DLOG");
        const char *lvl = std::getenv("ZTJRL_DLOG_LEVEL");
        if (lvl && *lvl)
            maxLevel = std::atoi(lvl);
        if (!where || !*where)
            return;
        if (std::strcmp(where, "stderr") == 0) {
            fp = stderr;
        } else {
            fp = std::fopen(where, "a");
            own = fp != nullptr;
        }
    }
    ~Sink()
    {
        if (own)
            std::fclose(fp);
    }
};

// Built at the first dlog_printf call with a non-null format; later changes to the environment
// have no effect, and reset_dlog leaves it alone.
Sink &sink()
{
    static Sink s;
    return s;
}

} // namespace

void reset_dlog()
{
    std::lock_guard<std::mutex> lock(g_mu);
    g_capture.store(false);
    g_lines.clear();
}

} // namespace ztsim

extern "C" {

void dlog_printf(int32_t level, int32_t module, const char *fmt, ...)
{
    if (!fmt)
        return;
    ztsim::Sink &s = ztsim::sink();
    // The level limits only the sink: with a maximum of 3, a level 4 line is not written but is
    // still captured.
    bool toSink = s.fp && level <= s.maxLevel;
    bool capture = ztsim::g_capture.load(std::memory_order_relaxed);
    if (!toSink && !capture)
        return;

    char small[1024];
    va_list ap;
    va_start(ap, fmt);
    // vsnprintf returns the full length even when it truncates: 1023 characters fit here with the
    // NUL, 1024 take the second pass.
    int n = std::vsnprintf(small, sizeof small, fmt, ap);
    va_end(ap);
    if (n < 0)
        return;
    std::string text;
    if (static_cast<size_t>(n) < sizeof small) {
        text.assign(small, static_cast<size_t>(n));
    } else {
        text.resize(static_cast<size_t>(n) + 1);
        // The first vsnprintf used up the argument list, so it must be started again.
        va_start(ap, fmt);
        std::vsnprintf(text.data(), text.size(), fmt, ap);
        va_end(ap);
        text.resize(static_cast<size_t>(n));
    }

    std::lock_guard<std::mutex> lock(ztsim::g_mu);
    if (toSink) {
        std::fprintf(s.fp, "<%d:%d> %s", static_cast<int>(level), static_cast<int>(module),
                     text.c_str());
        if (text.empty() || text.back() != '\n')
            std::fputc('\n', s.fp);
        std::fflush(s.fp);
    }
    // Must follow the sink output, because the text is moved away here.
    if (capture)
        ztsim::g_lines.push_back(
            {std::move(text), static_cast<int>(level), static_cast<int>(module)});
}

// Turning capture off keeps the lines already captured.
void ztsim_dlog_capture(int on)
{
    ztsim::g_capture.store(on != 0);
}

size_t ztsim_dlog_count(void)
{
    std::lock_guard<std::mutex> lock(ztsim::g_mu);
    return ztsim::g_lines.size();
}

// The pointer outlives the lock and holds until ztsim_dlog_clear or reset_dlog empties the deque.
const char *ztsim_dlog_text(size_t i)
{
    std::lock_guard<std::mutex> lock(ztsim::g_mu);
    return i < ztsim::g_lines.size() ? ztsim::g_lines[i].text.c_str() : nullptr;
}

int ztsim_dlog_level(size_t i)
{
    std::lock_guard<std::mutex> lock(ztsim::g_mu);
    return i < ztsim::g_lines.size() ? ztsim::g_lines[i].level : -1;
}

int ztsim_dlog_module(size_t i)
{
    std::lock_guard<std::mutex> lock(ztsim::g_mu);
    return i < ztsim::g_lines.size() ? ztsim::g_lines[i].module : -1;
}

void ztsim_dlog_clear(void)
{
    std::lock_guard<std::mutex> lock(ztsim::g_mu);
    ztsim::g_lines.clear();
}

} // extern "C"
