// page_bench.cpp - one 50-entry page of the skip-counted listing with its total, over the SQLite
// store and its indexes, against systemd's journal holding the same entries, in the same run.
//
// The realistic log of common/log_fixture.hpp with N entries (ZTJRL_BENCH_N, default
// 1,000,000) is written to an SQLite store and, through systemd-journal-remote, to a journal
// file. Each iteration times both sides:
//   BM_Page/<filter>/<first|middle|last>
//       library: ZTJRLWRAPGetEventsWithMultipleFilterAndSkip with the filter, skip 0, half the
//       matches or all but the last 50, count 50 (the total comes with the page)
//       journal: sd_journal_seek_tail + sd_journal_previous_skip to the same entries + 50 reads
//       (sd_journal_previous and the MESSAGE field); with the journal's field match for the
//       filters it has a field for (agent: JRL_AGENT, severity: PRIORITY), otherwise skipping
//       over the whole journal to the depth of the page's first entry
//   BM_AgentCount
//       library: the first page with the total of an agent filter
//       journal: sd_journal_add_match on JRL_AGENT and every match read (its number is the total)
//   BM_KeywordWalk
//       the keyword's first page with its total from the trigram index's candidates, against
//       the same call walking every entry of the same store (the index switched off with the
//       simulator's fault of JRLEntryIndex::query, as a data cache without the index behaves)
// Counters: lib_ms, journal_ms (walk_ms), ratio = lib / journal (lib / walk), matches = the
// filter's total.
//
// Run: build/bench/page_bench (a Release build). The store and the journal are built once.
#include "common/bench_files.hpp"
#include "common/log_fixture.hpp"
#include "ztjrlwrap.h"
#include "ztsim.h"

#include <benchmark/benchmark.h>
#include <systemd/sd-journal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace
{

namespace fs = std::filesystem;

uint32_t benchSize()
{
    const char *v = std::getenv("ZTJRL_BENCH_N");
    return v != nullptr && *v != '\0' ? static_cast<uint32_t>(std::strtoul(v, nullptr, 10))
                                      : 1000000u;
}

fs::path benchDir()
{
    return ztbench::benchDir("page-bench");
}

using ztbench::seconds;

struct Setup {
    ztbench::LogFixture log;
    sd_journal *journal = nullptr;
};

// The store, then the journal of the same entries (read back from the store).
Setup &setup()
{
    static Setup *s = [] {
        auto *out = new Setup;
        setenv("ZTJRL_STORE", (benchDir() / "log.db").c_str(), 1);
        ztbench::LogFixtureOptions options;
        options.count = benchSize();
        out->log = ztbench::loadRealisticLog(options);
        const fs::path dir = benchDir() / "journal";
        ztbench::writeJournalOfLog(out->log.first, out->log.last, dir);
        if (sd_journal_open_directory(&out->journal, dir.c_str(), 0) < 0)
            out->journal = nullptr;
        return out;
    }();
    return *s;
}

struct Filter {
    const char *name;
    uint16_t agent = 0;
    uint16_t severity = 0;
    int64_t start = 0;
    int64_t end = 0;
    const char *prefix = nullptr;
    const char *keyword = nullptr;
    const char *journalMatch = nullptr; // field match the journal has for it
};

Filter filterOf(int which)
{
    const ztbench::LogFixture &log = setup().log;
    const int64_t t0 = log.entries.front().timestamp;
    const int64_t t1 = log.entries.back().timestamp;
    switch (which) {
    case 0:
        return {"none"};
    case 1:
        return {"severity", 0, 2, 0, 0, nullptr, nullptr, "PRIORITY=2"};
    case 2:
        return {"agent", 40, 0, 0, 0, nullptr, nullptr, "JRL_AGENT=40"};
    case 3: // the middle tenth of the log's time
        return {"time", 0, 0, t0 + (t1 - t0) * 45 / 100, t0 + (t1 - t0) * 55 / 100};
    case 4:
        return {"prefix", 0, 0, 0, 0, "ZTB"};
    default:
        return {"keyword", 0, 0, 0, 0, nullptr, "d the"}; // about 8 % of the messages
    }
}

struct Page {
    int32_t status = -1;
    uint32_t total = 0;
    uint32_t firstSeq = 0;
};

Page libraryPage(const Filter &f, uint32_t skip)
{
    const uint16_t sev[] = {f.severity};
    const char *prefixes[] = {f.prefix};
    Page p;
    _JRLogFilteredCountList *list = nullptr;
    p.status = ZTJRLWRAPGetEventsWithMultipleFilterAndSkip(
        f.agent, nullptr, 0, prefixes, f.prefix ? 1 : 0, sev, f.severity ? 1 : 0, f.keyword,
        f.start, f.end, skip, 50, &p.total, &list);
    if (list != nullptr && list->numEvents > 0) {
        const auto *records = reinterpret_cast<const uint8_t *>(list) + 8;
        std::memcpy(&p.firstSeq, records + 4, sizeof p.firstSeq);
    }
    ZTJRLWRAPFreeGeneric(list);
    return p;
}

// seek_tail, previous_skip(depth + 1) and 50 reads of MESSAGE; match narrows the journal first.
uint64_t journalPage(sd_journal *j, const char *match, uint64_t depth)
{
    sd_journal_flush_matches(j);
    if (match != nullptr)
        sd_journal_add_match(j, match, 0);
    sd_journal_seek_tail(j);
    uint64_t read = 0;
    if (sd_journal_previous_skip(j, depth + 1) <= 0)
        return 0;
    for (int i = 0; i < 50; ++i) {
        const void *data = nullptr;
        size_t len = 0;
        if (sd_journal_get_data(j, "MESSAGE", &data, &len) >= 0)
            ++read;
        if (sd_journal_previous(j) <= 0)
            break;
    }
    return read;
}

void BM_Page(benchmark::State &state)
{
    Setup &s = setup();
    if (s.journal == nullptr) {
        state.SkipWithError("no journal");
        return;
    }
    const Filter f = filterOf(static_cast<int>(state.range(0)));
    const uint32_t total = libraryPage(f, 0).total;
    const int where = static_cast<int>(state.range(1));
    const uint32_t skip = where == 0 ? 0 : where == 1 ? total / 2 : (total > 50 ? total - 50 : 0);
    const Page first = libraryPage(f, skip);
    // The journal's depth: matches skipped where it has the field, else entries newer than the
    // page's first one.
    const uint64_t depth = f.journalMatch != nullptr ? skip : s.log.last - first.firstSeq;
    double lib = 0, journal = 0;
    for (auto _ : state) {
        Page p;
        const double a = seconds([&] { p = libraryPage(f, skip); });
        uint64_t read = 0;
        const double b = seconds([&] { read = journalPage(s.journal, f.journalMatch, depth); });
        benchmark::DoNotOptimize(read);
        if (p.status != 0 || p.total != total)
            state.SkipWithError("page changed");
        lib += a;
        journal += b;
        state.SetIterationTime(a);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["lib_ms"] = lib / n * 1e3;
    state.counters["journal_ms"] = journal / n * 1e3;
    state.counters["ratio"] = lib / journal;
    state.counters["matches"] = total;
    state.SetLabel(std::string(f.name) + (where == 0   ? "/first"
                                          : where == 1 ? "/middle"
                                                       : "/last"));
}
BENCHMARK(BM_Page)
    ->ArgsProduct({{0, 1, 2, 3, 4, 5}, {0, 1, 2}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.5);

void BM_AgentCount(benchmark::State &state)
{
    Setup &s = setup();
    if (s.journal == nullptr) {
        state.SkipWithError("no journal");
        return;
    }
    const Filter f = filterOf(2);
    double lib = 0, journal = 0;
    uint32_t total = 0;
    uint64_t counted = 0;
    for (auto _ : state) {
        const double a = seconds([&] { total = libraryPage(f, 0).total; });
        const double b = seconds([&] {
            sd_journal_flush_matches(s.journal);
            sd_journal_add_match(s.journal, f.journalMatch, 0);
            sd_journal_seek_tail(s.journal);
            counted = 0;
            while (sd_journal_previous(s.journal) > 0) {
                const void *data = nullptr;
                size_t len = 0;
                sd_journal_get_data(s.journal, "MESSAGE", &data, &len);
                ++counted;
            }
        });
        lib += a;
        journal += b;
        state.SetIterationTime(a);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["lib_ms"] = lib / n * 1e3;
    state.counters["journal_ms"] = journal / n * 1e3;
    state.counters["ratio"] = lib / journal;
    state.counters["matches"] = total;
    state.counters["journal_matches"] = static_cast<double>(counted);
}
// A fixed number of iterations: the library's side takes microseconds, so a minimum time of
// its own would run the journal's read of every match thousands of times.
BENCHMARK(BM_AgentCount)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);

// JRLEntryIndex::query answering "not offered": the library walks the entries.
constexpr long kIndexNotOffered = 0x494E;

void BM_KeywordWalk(benchmark::State &state)
{
    setup();
    const Filter f = filterOf(5);
    double lib = 0, walk = 0;
    Page indexed, walked;
    for (auto _ : state) {
        const double a = seconds([&] { indexed = libraryPage(f, 0); });
        ztsim_fault("JRLEntryIndex::query", ZTSIM_FAULT_RETURN, kIndexNotOffered, nullptr, 0);
        const double b = seconds([&] { walked = libraryPage(f, 0); });
        ztsim_fault("JRLEntryIndex::query", ZTSIM_FAULT_NONE, 0, nullptr, 0);
        if (indexed.status != 0 || walked.status != 0 || indexed.total != walked.total ||
            indexed.firstSeq != walked.firstSeq)
            state.SkipWithError("the walk and the index disagree");
        lib += a;
        walk += b;
        state.SetIterationTime(a);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["lib_ms"] = lib / n * 1e3;
    state.counters["walk_ms"] = walk / n * 1e3;
    state.counters["ratio"] = lib / walk;
    state.counters["matches"] = indexed.total;
}
BENCHMARK(BM_KeywordWalk)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(0.5);

} // namespace

BENCHMARK_MAIN();
