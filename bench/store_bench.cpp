// store_bench.cpp - the library over the SQLite store and over memory, timed in one run against
// real floors and against systemd's journal holding the same entries.
//
// For N = 10,000 and 100,000 entries (1,000,000 as well with ZTJRL_BENCH_1M=1) of the realistic
// log of common/log_fixture.hpp:
//   BM_Walk/<store>/N          the library's read path newest first: makeKey + getJRLEntry for
//                              every entry (what every listing does per entry)
//   BM_SqliteFloor/N           the minimal SQLite reads of the same rows, newest first, from a
//                              connection of its own: header columns and the attribute column,
//                              nothing decoded
//   BM_KeywordScan/<store>/N   ZTJRLWRAPGetEventsWithMultipleFilter with a keyword no entry holds
//                              (the whole log is walked and searched)
//   BM_AgentFilter/<store>/N   the same with agent 77 at severity 0, which no entry has
//   BM_SkipPage/<store>/N      one 50-event page of the skip-counted listing from the middle of
//                              the log, with floor_ns = BM_Walk's walk of the whole log
//   BM_JobQuery/<store>/N      ZTJRLWRAPGetConfigResultsInstancesFromJobID for a job no entry
//                              names, against the same floor
//   BM_Journal/N               sd-journal: the same entries (5 fields and the time each) read
//                              newest first with sd_journal_open_directory from a private
//                              directory, written by systemd-journal-remote from the journal
//                              export format; BM_JournalKeyword adds strcasestr on MESSAGE
//   BM_Submit/<procs>          events per second submitted to a new store by 1 and by 8
//                              processes, and bytes written per event (write(2) bytes of the
//                              process, WAL included), at the ZTJRL_STORE_SYNC setting in force
// Counters: ns per entry; ratio = library / floor where a floor is timed; peak_rss_MiB = the
// largest resident set of a child process doing the call once (fork, call, getrusage).
//
// Run: build/bench/store_bench (a Release build). Every case loads its log once; cases run in
// order of store and size so that a log is built once.
#include "common/floor.hpp"
#include "common/log_fixture.hpp"
#include "query/cache.hpp"
#include "ztjrlwrap.h"
#include "ztsim.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <systemd/sd-journal.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace
{

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const char kAbsentKeyword[] = "QZXABSENTQ";
const char kAbsentJob[] = "JID_NOBODY";

fs::path benchDir()
{
    // Never destroyed: the clean-up at exit still needs it.
    static const fs::path *dir = [] {
        std::string templ = (fs::temp_directory_path() / "store-bench-XXXXXX").string();
        if (!mkdtemp(templ.data()))
            std::abort();
        return new fs::path(templ);
    }();
    return *dir;
}

struct Cleanup {
    ~Cleanup()
    {
        std::error_code ec;
        fs::remove_all(benchDir(), ec);
    }
} g_cleanup;

// The log currently loaded: store ("" = memory) and size.
struct Loaded {
    std::string store = "?";
    uint32_t count = 0;
    ztbench::LogFixture log;
} g_loaded;

const ztbench::LogFixture &load(bool sqlite, uint32_t count)
{
    const std::string store =
        sqlite ? (benchDir() / ("log-" + std::to_string(count) + ".db")).string() : std::string();
    if (g_loaded.store == store && g_loaded.count == count)
        return g_loaded.log;
    if (sqlite)
        setenv("ZTJRL_STORE", store.c_str(), 1);
    else
        unsetenv("ZTJRL_STORE");
    ztbench::LogFixtureOptions options;
    options.count = count;
    g_loaded.log = ztbench::loadRealisticLog(options);
    g_loaded.store = store;
    g_loaded.count = count;
    return g_loaded.log;
}

double seconds(const std::function<void()> &f)
{
    const auto t0 = Clock::now();
    f();
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// Largest resident set, in MiB, of a child process that runs f once.
double childPeakRss(const std::function<void()> &f)
{
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        // The store connection of the parent is not used by the child: it opens its own.
        f();
        struct rusage ru {
        };
        getrusage(RUSAGE_SELF, &ru);
        const long kib = ru.ru_maxrss;
        (void)!write(fds[1], &kib, sizeof kib);
        _exit(0);
    }
    close(fds[1]);
    long kib = -1;
    (void)!read(fds[0], &kib, sizeof kib);
    close(fds[0]);
    waitpid(pid, nullptr, 0);
    return static_cast<double>(kib) / 1024.0;
}

void walkAll(const ztbench::LogFixture &log)
{
    ztbench::floorWalk(log.last, log.last - log.first + 1);
}

uint32_t keywordScan()
{
    _JRLogList *list = nullptr;
    ZTJRLWRAPGetEventsWithMultipleFilter(0, nullptr, 0, nullptr, 0, nullptr, 0, kAbsentKeyword, 0,
                                         0, 0, 0, &list);
    const uint32_t n = ztbench::listEventCount(list);
    ZTJRLWRAPFreeGeneric(list);
    return n;
}

// Agent 77 at severity 0: field matches on every entry, none of which passes (the fixture has
// no severity 0), so the whole log is walked.
uint32_t agentFilter()
{
    _JRLogList *list = nullptr;
    const uint16_t severities[] = {0};
    ZTJRLWRAPGetEventsWithMultipleFilter(77, nullptr, 0, nullptr, 0, severities, 1, nullptr, 0, 0,
                                         0, 0, &list);
    const uint32_t n = ztbench::listEventCount(list);
    ZTJRLWRAPFreeGeneric(list);
    return n;
}

uint32_t skipPage(uint32_t entries)
{
    uint32_t total = 0;
    _JRLogFilteredCountList *list = nullptr;
    ZTJRLWRAPGetEventsWithMultipleFilterAndSkip(0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0,
                                                0, entries / 2, 50, &total, &list);
    ZTJRLWRAPFreeGeneric(list);
    return total;
}

void jobQuery()
{
    _JRLogConfigResultsList *list = nullptr;
    ZTJRLWRAPGetConfigResultsInstancesFromJobID(kAbsentJob, &list);
    if (list)
        ZTJRLWRAPFreeGeneric(list);
}

// A library call timed against the per-entry walk of the whole log, in alternating order.
void againstWalk(benchmark::State &state, bool sqlite, const std::function<void()> &call)
{
    const uint32_t n = static_cast<uint32_t>(state.range(0));
    const ztbench::LogFixture &log = load(sqlite, n);
    double lib = 0, floor = 0;
    long runs = 0;
    for (auto _ : state) {
        double l, f;
        if (runs++ % 2 == 0) {
            l = seconds(call);
            f = seconds([&] { walkAll(log); });
        } else {
            f = seconds([&] { walkAll(log); });
            l = seconds(call);
        }
        lib += l;
        floor += f;
        state.SetIterationTime(l);
    }
    const double entries = static_cast<double>(n) * static_cast<double>(state.iterations());
    state.counters["lib_ns"] = lib * 1e9 / entries;
    state.counters["floor_ns"] = floor * 1e9 / entries;
    state.counters["ratio"] = lib / floor;
    state.counters["peak_rss_MiB"] = childPeakRss(call);
    state.counters["walk_peak_rss_MiB"] = childPeakRss([&] { walkAll(log); });
}

void BM_Walk(benchmark::State &state, bool sqlite)
{
    const uint32_t n = static_cast<uint32_t>(state.range(0));
    const ztbench::LogFixture &log = load(sqlite, n);
    for (auto _ : state)
        state.SetIterationTime(seconds([&] { walkAll(log); }));
    state.counters["ns_per_entry"] =
        benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate |
                                                       benchmark::Counter::kInvert);
    state.counters["peak_rss_MiB"] = childPeakRss([&] { walkAll(log); });
}

void BM_KeywordScan(benchmark::State &state, bool sqlite)
{
    againstWalk(state, sqlite, [] { benchmark::DoNotOptimize(keywordScan()); });
}

void BM_AgentFilter(benchmark::State &state, bool sqlite)
{
    againstWalk(state, sqlite, [] { benchmark::DoNotOptimize(agentFilter()); });
}

void BM_SkipPage(benchmark::State &state, bool sqlite)
{
    const uint32_t n = static_cast<uint32_t>(state.range(0));
    againstWalk(state, sqlite, [n] { benchmark::DoNotOptimize(skipPage(n)); });
}

void BM_JobQuery(benchmark::State &state, bool sqlite)
{
    againstWalk(state, sqlite, [] { jobQuery(); });
}

// The rows of the store, newest first, as cheaply as SQLite gives them.
void BM_SqliteFloor(benchmark::State &state)
{
    const uint32_t n = static_cast<uint32_t>(state.range(0));
    load(true, n);
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(g_loaded.store.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        state.SkipWithError("cannot open the store");
        return;
    }
    // Format 2 keeps the attributes in the entry row; format 1 in a table of their own.
    sqlite3_stmt *probe = nullptr;
    sqlite3_prepare_v2(db, "SELECT 1 FROM sqlite_master WHERE name = 'attributes'", -1, &probe,
                       nullptr);
    const bool v1 = sqlite3_step(probe) == SQLITE_ROW;
    sqlite3_finalize(probe);
    const char *sql =
        v1 ? "SELECT e.seq, e.category, e.severity, e.agent, e.timestamp, e.message_id, a.name,"
             " a.value FROM entries e LEFT JOIN attributes a ON a.seq = e.seq"
             " ORDER BY e.seq DESC, a.name"
           : "SELECT seq, category, severity, agent, timestamp, message_id, attributes FROM entries"
             " ORDER BY seq DESC";
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
    const int columns = sqlite3_column_count(st);
    for (auto _ : state) {
        const double s = seconds([&] {
            int64_t sum = 0;
            while (sqlite3_step(st) == SQLITE_ROW)
                for (int c = 0; c < columns; ++c)
                    sum += sqlite3_column_bytes(st, c) + sqlite3_column_int64(st, 0);
            sqlite3_reset(st);
            benchmark::DoNotOptimize(sum);
        });
        state.SetIterationTime(s);
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    state.counters["ns_per_entry"] =
        benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate |
                                                       benchmark::Counter::kInvert);
}

// ---- the journal -------------------------------------------------------------------------------

// Writes the fixture's entries in the journal export format and has systemd-journal-remote
// make a journal file of them in a directory of their own. Returns the directory.
fs::path journalOf(uint32_t n)
{
    const fs::path dir = benchDir() / ("journal-" + std::to_string(n));
    if (fs::exists(dir))
        return dir;
    fs::create_directories(dir);
    const ztbench::LogFixture &log = load(false, n); // the same content, from the memory cache
    const fs::path exportFile = benchDir() / "journal.export";
    {
        std::ofstream out(exportFile, std::ios::binary);
        const char boot[] = "2b1e5c0f4d6a4f7e9c3b8a7d6e5f4a3b";
        DataAbstraction::JRLEntry_gen e;
        for (uint32_t seq = log.first; seq <= log.last; ++seq) {
            if (getJRLEntry(generic_helper::makeKey(seq), e) != 0)
                continue;
            const auto &attrs = e.additionalDataRef();
            auto message = attrs.find("Message");
            out << "__REALTIME_TIMESTAMP=" << e.timestamp() * 1000000 + seq % 1000000 << '\n'
                << "__MONOTONIC_TIMESTAMP=" << seq << '\n'
                << "_BOOT_ID=" << boot << '\n'
                << "MESSAGE=" << (message != attrs.end() ? message->second : "") << '\n'
                << "JRL_MESSAGE_ID=" << e.messageID() << '\n'
                << "PRIORITY=" << e.severity() << '\n'
                << "JRL_AGENT=" << e.agentID() << '\n'
                << "JRL_CATEGORY=" << e.category() << '\n'
                << "JRL_SEQ=" << seq << "\n\n";
        }
    }
    const std::string cmd =
        "/lib/systemd/systemd-journal-remote --output=" + (dir / "bench.journal").string() + " " +
        exportFile.string() + " >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0)
        std::fprintf(stderr, "systemd-journal-remote failed\n");
    fs::remove(exportFile);
    return dir;
}

// Newest first: five fields and the time of each entry; keyword adds strcasestr on MESSAGE.
uint64_t journalWalk(sd_journal *j, bool keyword)
{
    static const char *const fields[] = {"MESSAGE", "JRL_MESSAGE_ID", "PRIORITY", "JRL_AGENT",
                                         "JRL_CATEGORY"};
    uint64_t seen = 0;
    sd_journal_seek_tail(j);
    while (sd_journal_previous(j) > 0) {
        uint64_t usec = 0;
        sd_journal_get_realtime_usec(j, &usec);
        for (const char *f : fields) {
            const void *data = nullptr;
            size_t len = 0;
            if (sd_journal_get_data(j, f, &data, &len) >= 0 && keyword && f == fields[0]) {
                std::string text(static_cast<const char *>(data), len);
                benchmark::DoNotOptimize(strcasestr(text.c_str(), kAbsentKeyword));
            }
            benchmark::DoNotOptimize(data);
        }
        ++seen;
    }
    return seen;
}

void journalBench(benchmark::State &state, bool keyword)
{
    const uint32_t n = static_cast<uint32_t>(state.range(0));
    const fs::path dir = journalOf(n);
    sd_journal *j = nullptr;
    if (sd_journal_open_directory(&j, dir.c_str(), 0) < 0) {
        state.SkipWithError("sd_journal_open_directory failed");
        return;
    }
    uint64_t seen = 0;
    for (auto _ : state)
        state.SetIterationTime(seconds([&] { seen = journalWalk(j, keyword); }));
    sd_journal_close(j);
    state.counters["entries"] = static_cast<double>(seen);
    state.counters["ns_per_entry"] =
        benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate |
                                                       benchmark::Counter::kInvert);
}

void BM_Journal(benchmark::State &state)
{
    journalBench(state, false);
}

void BM_JournalKeyword(benchmark::State &state)
{
    journalBench(state, true);
}

// ---- submission --------------------------------------------------------------------------------

long writtenBytes()
{
    std::ifstream io("/proc/self/io");
    std::string key;
    long value = 0;
    while (io >> key >> value)
        if (key == "wchar:")
            return value;
    return 0;
}

void BM_Submit(benchmark::State &state)
{
    const int procs = static_cast<int>(state.range(0));
    constexpr int kPerProcess = 4000;
    double events = 0, bytes = 0, total = 0;
    for (auto _ : state) {
        const fs::path db = benchDir() / ("submit-" + std::to_string(procs) + ".db");
        for (const char *suffix : {"", "-wal", "-shm"})
            fs::remove(db.string() + suffix);
        setenv("ZTJRL_STORE", db.c_str(), 1);
        g_loaded.count = 0; // the loaded log is gone
        ztsim_reset();
        int fds[2];
        if (pipe(fds) != 0)
            std::abort();
        std::vector<pid_t> children;
        const auto t0 = Clock::now();
        for (int p = 0; p < procs; ++p) {
            const pid_t pid = fork();
            if (pid == 0) {
                close(fds[0]);
                const long before = writtenBytes();
                for (int i = 0; i < kPerProcess; ++i) {
                    DataAbstraction::PropertyMap props{
                        {"Message", "Cooling fan r3 turns below its warning speed..."},
                        {"FQDD", "chassis/fan/r3"},
                        {"MessageArguments", "[\"3\"]"}};
                    if (DataAbstraction::JRL::SubmitJRLog(
                            "com.kest.varon.jrlmanager", "/com/kest/varon/jrlmanager/JRL", 0, 120,
                            1, 0, 14, 2, 1798000000 + i, "ZTC0101", 3, props) != 0)
                        _exit(1);
                }
                const long delta = writtenBytes() - before;
                (void)!write(fds[1], &delta, sizeof delta);
                _exit(0);
            }
            children.push_back(pid);
        }
        close(fds[1]);
        long sum = 0, one = 0;
        while (read(fds[0], &one, sizeof one) == sizeof one)
            sum += one;
        close(fds[0]);
        for (pid_t pid : children)
            waitpid(pid, nullptr, 0);
        const double s = std::chrono::duration<double>(Clock::now() - t0).count();
        state.SetIterationTime(s);
        total += s;
        events += procs * kPerProcess;
        bytes += static_cast<double>(sum);
    }
    state.counters["events_per_s"] = events / total;
    state.counters["bytes_per_event"] = bytes / events;
}

void registerAll()
{
    std::vector<int64_t> sizes = {10000, 100000};
    if (const char *big = std::getenv("ZTJRL_BENCH_1M"); big && *big == '1')
        sizes.push_back(1000000);
    for (int64_t n : sizes) {
        const int64_t iterations = n >= 1000000 ? 3 : n >= 100000 ? 7 : 30;
        // Store cases first, then memory, then the journal: each log is built once.
        for (bool sqlite : {true, false}) {
            const std::string where = sqlite ? "sqlite" : "memory";
            auto reg = [&](const char *name, void (*fn)(benchmark::State &, bool)) {
                benchmark::RegisterBenchmark((std::string(name) + "/" + where).c_str(), fn, sqlite)
                    ->Arg(n)
                    ->UseManualTime()
                    ->Unit(benchmark::kMillisecond)
                    ->Iterations(iterations);
            };
            reg("BM_Walk", BM_Walk);
            if (sqlite)
                benchmark::RegisterBenchmark("BM_SqliteFloor", BM_SqliteFloor)
                    ->Arg(n)
                    ->Iterations(iterations)
                    ->UseManualTime()
                    ->Unit(benchmark::kMillisecond);
            reg("BM_KeywordScan", BM_KeywordScan);
            reg("BM_AgentFilter", BM_AgentFilter);
            reg("BM_SkipPage", BM_SkipPage);
            reg("BM_JobQuery", BM_JobQuery);
        }
        benchmark::RegisterBenchmark("BM_Journal", BM_Journal)
            ->Arg(n)
            ->Iterations(iterations)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("BM_JournalKeyword", BM_JournalKeyword)
            ->Arg(n)
            ->Iterations(iterations)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark("BM_Submit", BM_Submit)
        ->Arg(1)
        ->Arg(8)
        ->Iterations(3)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
}

} // namespace

int main(int argc, char **argv)
{
    registerAll();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
