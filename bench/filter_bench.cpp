// filter_bench.cpp - the filtered, skip-counted and paged queries against their floors.
//
// On the 100,000-entry log of common/log_fixture.hpp:
//   BM_MultiFilterRareKeyword / BM_MultiFilterFrequentKeyword
//       ZTJRLWRAPGetEventsWithMultipleFilter over the whole log with a keyword that about 1 %
//       (30 %) of the entries hold, timed in the same iteration as the floor: the walk doing
//       only makeKey + getJRLEntry for every sequence number. Counters per entry walked:
//       lib_ns, floor_ns, ratio = lib / floor.
//   BM_MultiFilterNoMatch
//       The same with a keyword no entry holds: the cost of a rejected entry (ratio <= 1.3 is
//       the target).
//   BM_NaiveKeywordWalk
//       The floor walk plus the naive keyword test (lower-cased copies of message ID and
//       message, std::string::find) for the rare keyword: naive_ns against floor_ns.
//   BM_KeywordSearcher / BM_NaiveKeyword
//       The keyword test alone over a snapshot of the log (no cache reads): ns per entry.
//   BM_SkipListing
//       ZTJRLWRAPGetEventsWithMultipleFilterAndSkip (skip 5,000, count 50) against loadCache,
//       timed in the same iteration: passes_ns = (skip listing - loadCache) per entry, and
//       passes_vs_load = passes / loadCache.
//   BM_SkipPasses
//       The same query's two passes over a loaded snapshot (ztjrl::skip::walkSnapshot) timed
//       apart from the loadCache that fed them, both per entry: passes_vs_load < 1 is the
//       target.
//   BM_PageData
//       ZTJRLWRAPGetPageData at 50 per page against the floor walk.
//   BM_JobQuery
//       ZTJRLWRAPGetConfigResultsInstancesFromJobID against loadCache.
//
// Run: build/bench/filter_bench (a Release build: -DCMAKE_BUILD_TYPE=Release).
#include "common/floor.hpp"
#include "common/log_fixture.hpp"
#include "query/cache.hpp"
#include "query/filter.hpp"
#include "query/filter_keyword.hpp"
#include "query/skip.hpp"
#include "ztjrlwrap.h"
#include "ztsim.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace
{

using Clock = std::chrono::steady_clock;
using Snapshot = std::map<std::string, DataAbstraction::JRLEntry_gen>;

const char kJobId[] = "JID_BENCH";

struct Bench {
    ztbench::LogFixture log;
    Snapshot snapshot;
    std::string rareKeyword;
    std::string frequentKeyword;
    double rareShare = 0;
    double frequentShare = 0;
};

template <typename F> double seconds(F &&f)
{
    const auto t0 = Clock::now();
    f();
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

std::string lowered(std::string s)
{
    for (char &c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// The naive keyword test the searcher is measured against.
bool naiveMatch(const DataAbstraction::JRLEntry_gen &entry, const std::string &loweredKeyword)
{
    if (lowered(entry.messageID()).find(loweredKeyword) != std::string::npos)
        return true;
    const auto &attrs = entry.additionalDataRef();
    const auto it = attrs.find("Message");
    return it != attrs.end() && lowered(it->second).find(loweredKeyword) != std::string::npos;
}

// How many entries of the snapshot match accepts.
template <typename Match> size_t countMatches(const Snapshot &snapshot, Match &&match)
{
    size_t hits = 0;
    for (const auto &[key, entry] : snapshot)
        hits += match(entry) ? 1 : 0;
    return hits;
}

double share(const Snapshot &snapshot, const std::string &keyword)
{
    const std::string k = lowered(keyword);
    const size_t hits =
        countMatches(snapshot, [&](const auto &entry) { return naiveMatch(entry, k); });
    return static_cast<double>(hits) / static_cast<double>(snapshot.size());
}

// Picks the candidate whose share of matching entries is closest to target.
std::string closest(const Snapshot &snapshot, const std::vector<std::string> &candidates,
                    double target, double *found)
{
    std::string best;
    double bestShare = -1;
    for (const std::string &c : candidates) {
        const double s = share(snapshot, c);
        if (bestShare < 0 || std::fabs(s - target) < std::fabs(bestShare - target)) {
            best = c;
            bestShare = s;
        }
    }
    *found = bestShare;
    return best;
}

const Bench &theBench()
{
    static const Bench bench = [] {
        Bench b;
        b.log = ztbench::loadRealisticLog();
        // Three entries name the job of the job query; they keep their other attributes.
        for (uint32_t seq : {b.log.first + 19, b.log.first + 50019, b.log.last}) {
            const char *attrs[] = {"Message", "Configuration job finished", "ConfigResults",
                                   "<Job><JobID>JID_BENCH</JobID><Status>OK</Status></Job>",
                                   nullptr};
            ztsim_jrl_put(seq, 6, 1, 5, 1766000000, "ZTJ0602", attrs);
        }
        loadCache(b.snapshot);
        const std::vector<std::string> frequent = {"system", "error", "the", "fan",   "power",
                                                   "drive",  "link",  "bay", "speed", "sensor"};
        const std::vector<std::string> rare = {"fan speed",       "drive bay",   "link lost",
                                               "memory module",   "error fan",   "the system",
                                               "battery failed",  "port link",   "sensor reading",
                                               "firmware update", "power supply"};
        b.frequentKeyword = closest(b.snapshot, frequent, 0.30, &b.frequentShare);
        b.rareKeyword = closest(b.snapshot, rare, 0.01, &b.rareShare);
        std::fprintf(stderr, "keywords: rare \"%s\" %.2f %%, frequent \"%s\" %.2f %%\n",
                     b.rareKeyword.c_str(), 100 * b.rareShare, b.frequentKeyword.c_str(),
                     100 * b.frequentShare);
        return b;
    }();
    return bench;
}

uint32_t entriesWalked(const Bench &b)
{
    return b.log.last - b.log.first + 1;
}

// Reads count entries from the newest down, the way the walks read them.
void floorWalk(const Bench &b, uint32_t count)
{
    ztbench::floorWalk(b.log.last, count);
}

// Library call and floor alternate which goes first, so neither always finds warm caches.
struct Pair {
    double lib = 0;
    double floor = 0;
    unsigned long runs = 0;
    template <typename Lib, typename Floor> double run(Lib &&lib_, Floor &&floor_)
    {
        double l = 0, f = 0;
        if (runs++ % 2 == 0) {
            l = seconds(lib_);
            f = seconds(floor_);
        } else {
            f = seconds(floor_);
            l = seconds(lib_);
        }
        lib += l;
        floor += f;
        return l;
    }
    // lib_ns, floor_ns (per unit of `per`) and their ratio.
    void report(benchmark::State &state, double per) const
    {
        state.counters["lib_ns"] = lib * 1e9 / per;
        state.counters["floor_ns"] = floor * 1e9 / per;
        state.counters["ratio"] = lib / floor;
    }
};

// Sequence number of the last (oldest) record of a list; 0 for an empty one.
uint32_t oldestSeq(const _JRLogList *list)
{
    const uint32_t n = ztbench::listEventCount(list);
    if (n == 0)
        return 0;
    const auto *p = reinterpret_cast<const uint8_t *>(list) + 4;
    for (uint32_t i = 0; i + 1 < n; ++i) {
        uint16_t size = 0;
        std::memcpy(&size, p, sizeof size);
        p += size;
    }
    uint32_t seq = 0;
    std::memcpy(&seq, p + 4, sizeof seq);
    return seq;
}

// The listing walks until the list reaches its 1 MiB cap or the log ends; the floor reads as
// many entries as the listing visited.
void multiFilterKeyword(benchmark::State &state, const std::string &keyword, double keywordShare)
{
    const Bench &b = theBench();
    Pair p;
    uint32_t delivered = 0;
    uint32_t visited = entriesWalked(b);
    double walkedTotal = 0;
    int32_t status = 0;
    for (auto _ : state) {
        state.SetIterationTime(p.run(
            [&] {
                _JRLogList *list = nullptr;
                status = ZTJRLWRAPGetEventsWithMultipleFilter(0, nullptr, 0, nullptr, 0, nullptr, 0,
                                                              keyword.c_str(), 0, 0, 0, 0, &list);
                delivered = ztbench::listEventCount(list);
                // Cap reached: the walk stopped at the oldest record delivered.
                if (delivered != 0 && list != nullptr && oldestSeq(list) > b.log.first + 1000)
                    visited = b.log.last - oldestSeq(list) + 1;
                ZTJRLWRAPFreeGeneric(list);
            },
            [&] { floorWalk(b, visited); }));
        if (status != 0) {
            state.SkipWithError("ZTJRLWRAPGetEventsWithMultipleFilter failed");
            break;
        }
        walkedTotal += visited;
    }
    const double walked = walkedTotal;
    state.counters["walked"] = walkedTotal / state.iterations();
    state.counters["share_pct"] = 100 * keywordShare;
    state.counters["delivered"] = delivered;
    p.report(state, walked);
}

void BM_MultiFilterRareKeyword(benchmark::State &state)
{
    multiFilterKeyword(state, theBench().rareKeyword, theBench().rareShare);
}
BENCHMARK(BM_MultiFilterRareKeyword)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_MultiFilterFrequentKeyword(benchmark::State &state)
{
    multiFilterKeyword(state, theBench().frequentKeyword, theBench().frequentShare);
}
BENCHMARK(BM_MultiFilterFrequentKeyword)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

// A keyword no entry holds: every entry reaches the keyword test and is rejected, so this is
// the cost of a rejected entry against the floor.
void BM_MultiFilterNoMatch(benchmark::State &state)
{
    multiFilterKeyword(state, "quasar drift", 0.0);
}
BENCHMARK(BM_MultiFilterNoMatch)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The floor walk plus the naive keyword test on every entry.
void BM_NaiveKeywordWalk(benchmark::State &state)
{
    const Bench &b = theBench();
    const std::string k = lowered(b.rareKeyword);
    Pair p;
    for (auto _ : state) {
        state.SetIterationTime(p.run(
            [&] {
                DataAbstraction::JRLEntry_gen entry;
                size_t hits = 0;
                for (uint32_t seq = b.log.last; seq >= b.log.first && seq != 0; --seq)
                    if (getJRLEntry(generic_helper::makeKey(seq), entry) == 0)
                        hits += naiveMatch(entry, k) ? 1 : 0;
                benchmark::DoNotOptimize(hits);
            },
            [&] { floorWalk(b, entriesWalked(b)); }));
    }
    const double walked = static_cast<double>(entriesWalked(b)) * state.iterations();
    state.counters["naive_ns"] = p.lib * 1e9 / walked;
    state.counters["floor_ns"] = p.floor * 1e9 / walked;
    state.counters["ratio"] = p.lib / p.floor;
}
BENCHMARK(BM_NaiveKeywordWalk)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Runs match over every entry of the snapshot once per iteration and reports the time per
// entry.
template <typename Match>
void matchEverySnapshotEntry(benchmark::State &state, const Snapshot &snapshot, Match &&match)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(countMatches(snapshot, match));
    state.counters["ns_per_entry"] =
        benchmark::Counter(static_cast<double>(snapshot.size()) * state.iterations(),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The keyword test alone, over the snapshot: the searcher as the filter uses it.
void BM_KeywordSearcher(benchmark::State &state)
{
    const Bench &b = theBench();
    const KeywordSearcher searcher(b.rareKeyword);
    matchEverySnapshotEntry(state, b.snapshot, [&](const DataAbstraction::JRLEntry_gen &entry) {
        if (searcher.find(entry.messageID()) != KeywordSearcher::npos)
            return true;
        const auto &attrs = entry.additionalDataRef();
        const auto it = attrs.find("Message");
        return it != attrs.end() && searcher.find(it->second) != KeywordSearcher::npos;
    });
}
BENCHMARK(BM_KeywordSearcher)->Unit(benchmark::kMillisecond);

void BM_NaiveKeyword(benchmark::State &state)
{
    const Bench &b = theBench();
    const std::string k = lowered(b.rareKeyword);
    matchEverySnapshotEntry(state, b.snapshot,
                            [&](const auto &entry) { return naiveMatch(entry, k); });
}
BENCHMARK(BM_NaiveKeyword)->Unit(benchmark::kMillisecond);

// Skip 5,000 matches of categories 1-3 (about half the log), then 50 events.
void BM_SkipListing(benchmark::State &state)
{
    const Bench &b = theBench();
    const uint16_t cats[] = {1, 2, 3};
    Pair p;
    uint32_t total = 0;
    uint32_t delivered = 0;
    int32_t status = 0;
    for (auto _ : state) {
        state.SetIterationTime(p.run(
            [&] {
                _JRLogFilteredCountList *list = nullptr;
                status = ZTJRLWRAPGetEventsWithMultipleFilterAndSkip(
                    0, cats, 3, nullptr, 0, nullptr, 0, nullptr, 0, 0, 5000, 50, &total, &list);
                delivered = list ? list->numEvents : 0;
                ZTJRLWRAPFreeGeneric(list);
            },
            [&] {
                Snapshot s;
                loadCache(s);
                benchmark::DoNotOptimize(s);
            }));
        if (status != 0) {
            state.SkipWithError("ZTJRLWRAPGetEventsWithMultipleFilterAndSkip failed");
            break;
        }
    }
    const double n = static_cast<double>(b.snapshot.size()) * state.iterations();
    const double passes = p.lib - p.floor;
    state.counters["total"] = total;
    state.counters["delivered"] = delivered;
    state.counters["lib_ns"] = p.lib * 1e9 / n;
    state.counters["loadcache_ns"] = p.floor * 1e9 / n;
    state.counters["passes_ns"] = passes * 1e9 / n;
    state.counters["passes_vs_load"] = passes / p.floor;
}
BENCHMARK(BM_SkipListing)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The two passes alone against the loadCache that feeds them, each timed on its own.
void BM_SkipPasses(benchmark::State &state)
{
    const Bench &b = theBench();
    _JRLogEventMutipleFilterSkip filter{};
    filter.numCategories = 3;
    const uint16_t cats[] = {1, 2, 3};
    std::memcpy(filter.categories, cats, sizeof cats);
    filter.skipCount = 5000;
    filter.reqCount = 50;
    filter.tlvSkip = 1;
    const ztjrl::filter::FilterSets sets = ztjrl::filter::buildFilterSets(filter);
    double load = 0;
    double passes = 0;
    for (auto _ : state) {
        Snapshot s;
        load += seconds([&] { loadCache(s); });
        _JRLogFilteredCountList *list = nullptr;
        bool walked = false;
        const double p =
            seconds([&] { walked = ztjrl::skip::walkSnapshot(s, filter, sets, &list); });
        passes += p;
        state.SetIterationTime(p);
        ZTJRLWRAPFreeGeneric(list);
        if (!walked) {
            state.SkipWithError("walkSnapshot failed");
            break;
        }
    }
    const double n = static_cast<double>(b.snapshot.size()) * state.iterations();
    state.counters["loadcache_ns"] = load * 1e9 / n;
    state.counters["passes_ns"] = passes * 1e9 / n;
    state.counters["passes_vs_load"] = passes / load;
}
BENCHMARK(BM_SkipPasses)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_PageData(benchmark::State &state)
{
    const Bench &b = theBench();
    Pair p;
    uint32_t pages = 0;
    int32_t status = 0;
    for (auto _ : state) {
        state.SetIterationTime(p.run(
            [&] {
                _JRLogPageData *block = nullptr;
                status = ZTJRLWRAPGetPageData(0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, 0,
                                              0, 50, &block);
                pages = block ? block->pageCount : 0;
                ZTJRLWRAPFreeGeneric(block);
            },
            [&] { floorWalk(b, entriesWalked(b)); }));
        if (status != 0) {
            state.SkipWithError("ZTJRLWRAPGetPageData failed");
            break;
        }
    }
    const double walked = static_cast<double>(entriesWalked(b)) * state.iterations();
    state.counters["pages"] = pages;
    p.report(state, walked);
}
BENCHMARK(BM_PageData)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_JobQuery(benchmark::State &state)
{
    const Bench &b = theBench();
    Pair p;
    uint32_t found = 0;
    int32_t status = 0;
    for (auto _ : state) {
        state.SetIterationTime(p.run(
            [&] {
                _JRLogConfigResultsList *list = nullptr;
                status = ZTJRLWRAPGetConfigResultsInstancesFromJobID(kJobId, &list);
                found = list ? list->count : 0;
                ZTJRLWRAPFreeGeneric(list);
            },
            [&] {
                Snapshot s;
                loadCache(s);
                benchmark::DoNotOptimize(s);
            }));
        if (status != 0) {
            state.SkipWithError("ZTJRLWRAPGetConfigResultsInstancesFromJobID failed");
            break;
        }
    }
    const double n = static_cast<double>(b.snapshot.size()) * state.iterations();
    state.counters["found"] = found;
    state.counters["lib_ns"] = p.lib * 1e9 / n;
    state.counters["loadcache_ns"] = p.floor * 1e9 / n;
    state.counters["ratio"] = p.lib / p.floor;
}
BENCHMARK(BM_JobQuery)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

BENCHMARK_MAIN();
