// listing_bench.cpp - the plain listings against the data-access floor.
//
// On the realistic 100,000-entry log of common/log_fixture.hpp, each benchmark times the
// library call and, in the same iteration, the floor: the same walk doing only makeKey +
// getJRLEntry for the entries the call delivered. Counters (per delivered event):
//   lib_ns / floor_ns      wall time of the library call / of the floor walk
//   ratio                  lib_ns / floor_ns
//   lib_allocs / floor_allocs   heap blocks obtained (malloc, calloc, realloc; operator new
//                          included): the library's own heap use per entry is the difference
// BM_FullListingPeakMemory reports the peak heap one ZTJRLWRAPGetEvents(0, 0) holds on top of
// the loaded cache: this program replaces the C heap functions with counting wrappers around
// glibc's own (__libc_malloc, ...), so every block of the library, the simulator and the C++
// runtime is counted by its usable size.
//
// Run: build/bench/listing_bench (a Release build: -DCMAKE_BUILD_TYPE=Release).
#include "common/floor.hpp"
#include "common/log_fixture.hpp"
#include "query/cache.hpp"
#include "ztjrlwrap.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <random>
#include <string>

// ---- heap metering ---------------------------------------------------------------------------

extern "C" {
void *__libc_malloc(std::size_t);
void *__libc_calloc(std::size_t, std::size_t);
void *__libc_realloc(void *, std::size_t);
void *__libc_memalign(std::size_t, std::size_t);
void __libc_free(void *);
std::size_t malloc_usable_size(void *);
}

namespace
{

// The benchmark runs on one thread. Heap bytes are metered only inside a measurement window,
// so the wrappers cost nothing elsewhere: live is what was allocated minus what was freed since
// the window opened, peak its largest value.
bool g_metering = false;
unsigned long g_allocs = 0; // heap blocks obtained (malloc, calloc, realloc, memalign)
long long g_liveBytes = 0;
long long g_peakBytes = 0;

void heapGrew(void *p)
{
    if (!g_metering || p == nullptr)
        return;
    g_liveBytes += static_cast<long long>(malloc_usable_size(p));
    g_peakBytes = std::max(g_peakBytes, g_liveBytes);
}

void heapShrank(void *p)
{
    if (g_metering && p != nullptr)
        g_liveBytes -= static_cast<long long>(malloc_usable_size(p));
}

void startMetering()
{
    g_liveBytes = g_peakBytes = 0;
    g_metering = true;
}

long long stopMetering()
{
    g_metering = false;
    return g_peakBytes;
}

} // namespace

extern "C" {

void *malloc(std::size_t n)
{
    ++g_allocs;
    void *p = __libc_malloc(n);
    heapGrew(p);
    return p;
}
void *calloc(std::size_t n, std::size_t size)
{
    ++g_allocs;
    void *p = __libc_calloc(n, size);
    heapGrew(p);
    return p;
}
void *realloc(void *old, std::size_t n)
{
    const std::size_t oldBytes = g_metering && old ? malloc_usable_size(old) : 0;
    ++g_allocs;
    void *p = __libc_realloc(old, n);
    if (g_metering && (p != nullptr || n == 0)) {
        g_liveBytes -= static_cast<long long>(oldBytes);
        heapGrew(p);
    }
    return p;
}
void free(void *p)
{
    heapShrank(p);
    __libc_free(p);
}
void *memalign(std::size_t align, std::size_t n)
{
    ++g_allocs;
    void *p = __libc_memalign(align, n);
    heapGrew(p);
    return p;
}
void *aligned_alloc(std::size_t align, std::size_t n)
{
    return memalign(align, n);
}
int posix_memalign(void **out, std::size_t align, std::size_t n)
{
    void *p = memalign(align, n);
    if (p == nullptr)
        return ENOMEM;
    *out = p;
    return 0;
}

} // extern "C"

namespace
{

using Clock = std::chrono::steady_clock;

const ztbench::LogFixture &theLog()
{
    static const ztbench::LogFixture log = ztbench::loadRealisticLog();
    return log;
}

struct Measured {
    double seconds = 0;
    unsigned long allocs = 0;
};

template <typename F> Measured measure(F &&f)
{
    const unsigned long allocs = g_allocs;
    const auto t0 = Clock::now();
    f();
    const auto t1 = Clock::now();
    return {std::chrono::duration<double>(t1 - t0).count(), g_allocs - allocs};
}

void add(Measured &to, const Measured &m)
{
    to.seconds += m.seconds;
    to.allocs += m.allocs;
}

struct Totals {
    Measured lib;
    Measured floor;
    double events = 0;
    unsigned long runs = 0;

    // Runs the library call and the floor walk over the same entries, in alternating order so
    // that neither always finds the entries already in the CPU caches. libCall returns the
    // number of events delivered, floorWalk takes it. Returns the library's time.
    template <typename Lib, typename Floor> double run(Lib &&libCall, Floor &&floorFor)
    {
        uint32_t delivered = 0;
        Measured l, f;
        if (runs++ % 2 == 0) {
            l = measure([&] { delivered = libCall(); });
            f = measure([&] { floorFor(delivered); });
        } else {
            // The floor needs the count first: take it from the previous run of the same call.
            f = measure([&] { floorFor(lastDelivered); });
            l = measure([&] { delivered = libCall(); });
            if (delivered != lastDelivered)
                f.seconds = f.seconds / std::max<uint32_t>(lastDelivered, 1) * delivered;
        }
        lastDelivered = delivered;
        add(lib, l);
        add(floor, f);
        events += delivered;
        return l.seconds;
    }
    uint32_t lastDelivered = 0;

    void report(benchmark::State &state) const
    {
        state.counters["events"] = events / static_cast<double>(state.iterations());
        state.counters["lib_ns"] = lib.seconds * 1e9 / events;
        state.counters["floor_ns"] = floor.seconds * 1e9 / events;
        state.counters["ratio"] = lib.seconds / floor.seconds;
        state.counters["lib_allocs"] = static_cast<double>(lib.allocs) / events;
        state.counters["floor_allocs"] = static_cast<double>(floor.allocs) / events;
    }
};

// ZTJRLWRAPGetEvents(0, 0): the whole log, newest first, until the list reaches its cap.
void BM_FullListing(benchmark::State &state)
{
    const ztbench::LogFixture &log = theLog();
    Totals t;
    int32_t status = 0;
    for (auto _ : state) {
        const double seconds = t.run(
            [&] {
                _JRLogList *list = nullptr;
                status = ZTJRLWRAPGetEvents(0, 0, &list);
                const uint32_t n = ztbench::listEventCount(list);
                ZTJRLWRAPFreeGeneric(list);
                return n;
            },
            [&](uint32_t n) { ztbench::floorWalk(log.last, n); });
        state.SetIterationTime(seconds);
        if (status != 0) {
            state.SkipWithError("ZTJRLWRAPGetEvents failed");
            break;
        }
    }
    t.report(state);
}
BENCHMARK(BM_FullListing)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

// ZTJRLWRAPGetEvents(seq, 100) from random start numbers.
void BM_HundredFromRandomStart(benchmark::State &state)
{
    const ztbench::LogFixture &log = theLog();
    std::mt19937 rng(7);
    std::uniform_int_distribution<uint32_t> pick(log.first + 99, log.last);
    Totals t;
    int32_t status = 0;
    for (auto _ : state) {
        const uint32_t seq = pick(rng);
        const double seconds = t.run(
            [&] {
                _JRLogList *list = nullptr;
                status = ZTJRLWRAPGetEvents(seq, 100, &list);
                const uint32_t n = ztbench::listEventCount(list);
                ZTJRLWRAPFreeGeneric(list);
                return n;
            },
            [&](uint32_t n) { ztbench::floorWalk(seq, n); });
        state.SetIterationTime(seconds);
        if (status != 0) {
            state.SkipWithError("ZTJRLWRAPGetEvents failed");
            break;
        }
    }
    t.report(state);
}
BENCHMARK(BM_HundredFromRandomStart)->UseManualTime()->Unit(benchmark::kMicrosecond);

// ZTJRLWRAPGetEventBySeqNumber at random sequence numbers.
void BM_SingleEvent(benchmark::State &state)
{
    const ztbench::LogFixture &log = theLog();
    std::mt19937 rng(11);
    std::uniform_int_distribution<uint32_t> pick(log.first, log.last);
    Totals t;
    int32_t status = 0;
    for (auto _ : state) {
        const uint32_t seq = pick(rng);
        const double seconds = t.run(
            [&] {
                JRLogEventHeader *rec = nullptr;
                status = ZTJRLWRAPGetEventBySeqNumber(seq, &rec);
                ZTJRLWRAPFreeGeneric(rec);
                return rec ? 1u : 0u;
            },
            [&](uint32_t) { ztbench::floorWalk(seq, 1); });
        state.SetIterationTime(seconds);
        if (status != 0) {
            state.SkipWithError("ZTJRLWRAPGetEventBySeqNumber failed");
            break;
        }
    }
    t.report(state);
}
BENCHMARK(BM_SingleEvent)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Peak heap held by one full listing on top of the loaded cache.
void BM_FullListingPeakMemory(benchmark::State &state)
{
    theLog();
    double worst = 0;
    for (auto _ : state) {
        _JRLogList *list = nullptr;
        startMetering();
        const int32_t status = ZTJRLWRAPGetEvents(0, 0, &list);
        const long long peak = stopMetering();
        ZTJRLWRAPFreeGeneric(list);
        if (status != 0) {
            state.SkipWithError("ZTJRLWRAPGetEvents failed");
            break;
        }
        worst = std::max(worst, static_cast<double>(peak));
    }
    state.counters["peak_above_cache_MiB"] = worst / (1024.0 * 1024.0);
}
BENCHMARK(BM_FullListingPeakMemory)->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
