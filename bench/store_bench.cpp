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
//   BM_SubmitVsJournald/<procs> the same event (message ID, message, FQDD, one message
//                              argument; agent, category, severity) submitted kVsPerProcess
//                              times by each of 1 and 8 processes, with ZTJRLWRAPSubmitEvent
//                              into a new store and with sd_journal_send to a private
//                              systemd-journald, alternating per iteration; ratio = library
//                              events/s / journald events/s. journald runs in a mount
//                              namespace of the benchmark's own (a user namespace as well when
//                              not root) over a tmpfs /run and a /var/log in the bench
//                              directory, with no rate limit, and is stopped by PID; its time
//                              ends when its sync (SIGRTMIN+1) reports every event written.
//                              Both sides count what was stored; skipped when journald is
//                              missing or cannot be started
// Counters: ns per entry; ratio = library / floor where a floor is timed; peak_rss_MiB = the
// largest resident set of a child process doing the call once (fork, call, getrusage).
//
// Run: build/bench/store_bench (a Release build). Every case loads its log once; cases run in
// order of store and size so that a log is built once.
#include "common/bench_files.hpp"
#include "common/floor.hpp"
#include "common/log_fixture.hpp"
#include "query/cache.hpp"
#include "ztjrlwrap.h"
#include "ztsim.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <systemd/sd-journal.h>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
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
    return ztbench::benchDir("store-bench");
}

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

using ztbench::seconds;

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
    const ztbench::LogFixture &log = load(false, n); // the same content, from the memory cache
    ztbench::writeJournalOfLog(log.first, log.last, dir);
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
        for (const char *suffix : {"", "-wal", "-shm", "-queue"})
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
                ztsim_store_reopen(); // the last writer out takes the writers' queue with it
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

// ---- submission against a private journald -----------------------------------------------------

// One event, the same in both: message ID, message text, FQDD and one message argument, with
// agent, category and severity. Warning severity on both sides: journald syncs its files
// after every message of priority critical or higher (about 5,000 events/s here), which the
// store does not do for any severity.
constexpr int kVsPerProcess = 10000;
const char kVsMessageId[] = "ZTC0101";
const char kVsMessage[] = "Cooling fan r3 turns below its warning speed...";
const char kVsFqdd[] = "chassis/fan/r3";
const char kVsArgument[] = "3";
const char kJournald[] = "/lib/systemd/systemd-journald";

struct SubmitRun {
    double seconds = 0;
    long stored = 0;
    char error[200] = {};
};

void fail(SubmitRun &run, const std::string &what)
{
    std::snprintf(run.error, sizeof run.error, "%s (%s)", what.c_str(), std::strerror(errno));
}

// Starts procs child processes that each run send once and waits for all of them; an exit
// status other than 0 is reported in run.error.
void forkSenders(int procs, SubmitRun &run, const std::function<int()> &send)
{
    std::vector<pid_t> children;
    for (int p = 0; p < procs; ++p) {
        const pid_t pid = fork();
        if (pid == 0) {
            const int rc = send();
            ztsim_store_reopen(); // the last writer out takes the writers' queue with it
            _exit(rc);
        }
        if (pid < 0) {
            fail(run, "fork");
            break;
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            std::snprintf(run.error, sizeof run.error, "a sender failed with status %d", status);
    }
}

// The library: procs processes submit kVsPerProcess events each with ZTJRLWRAPSubmitEvent to a
// new store; stored = the rows the store then holds.
SubmitRun librarySubmit(int procs)
{
    SubmitRun run;
    const fs::path db = benchDir() / ("vs-journald-" + std::to_string(procs) + ".db");
    for (const char *suffix : {"", "-wal", "-shm", "-queue"})
        fs::remove(db.string() + suffix);
    setenv("ZTJRL_STORE", db.c_str(), 1);
    g_loaded.count = 0; // the loaded log is gone
    ztsim_reset();
    const auto t0 = Clock::now();
    forkSenders(procs, run, [] {
        TLVList *list = nullptr;
        if (JRLOGSUPTCreateTLVList(&list) != SM_STATUS_SUCCESS)
            return 2;
        const char *args[] = {kVsArgument};
        char buf[64];
        uint32_t size = sizeof buf;
        if (JRLOGSUPTBuildMsgArgsBuffer(args, 1, buf, &size) != SM_STATUS_SUCCESS ||
            JRLOGSUPTAddTLVToList(TLV_TAG_JRL_MessageArguments, static_cast<uint16_t>(size), buf,
                                  list) != SM_STATUS_SUCCESS)
            return 2;
        for (int i = 0; i < kVsPerProcess; ++i)
            if (ZTJRLWRAPSubmitEvent(14, 2, JRL_SEVERITY_WARNING, kVsMessageId, kVsMessage, kVsFqdd,
                                     list) != SM_STATUS_SUCCESS)
                return 1;
        JRLOGSUPTFreeTLVList(list);
        return 0;
    });
    run.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    sqlite3 *conn = nullptr;
    sqlite3_stmt *st = nullptr;
    if (sqlite3_open_v2(db.c_str(), &conn, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(conn, "SELECT count(*) FROM entries", -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW)
        run.stored = static_cast<long>(sqlite3_column_int64(st, 0));
    sqlite3_finalize(st);
    sqlite3_close(conn);
    return run;
}

bool writeFile(const fs::path &path, const std::string &text)
{
    std::ofstream out(path);
    out << text;
    return static_cast<bool>(out.flush());
}

// Enters a mount namespace of its own: as root directly, otherwise inside a user namespace
// that maps the caller to root.
bool privateMounts(SubmitRun &run)
{
    const uid_t uid = getuid();
    const gid_t gid = getgid();
    if (unshare(CLONE_NEWNS) != 0) {
        if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
            fail(run, "unshare of a user and mount namespace");
            return false;
        }
        if (!writeFile("/proc/self/setgroups", "deny") ||
            !writeFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
            !writeFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
            fail(run, "user namespace maps");
            return false;
        }
    }
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        fail(run, "making / private");
        return false;
    }
    return true;
}

// True once the process blocks the signal, i.e. takes it through its event loop rather than
// being ended by it.
bool blocksSignal(pid_t pid, int sig)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("SigBlk:", 0) == 0)
            return (std::stoull(line.substr(7), nullptr, 16) >> (sig - 1)) & 1;
    return false;
}

// Asks journald to write out what it received and waits until it says it has (it touches
// the synced file once the socket's queue is drained and the files are synced).
bool journaldSync(pid_t journald)
{
    const char synced[] = "/run/systemd/journal/synced";
    unlink(synced);
    if (kill(journald, SIGRTMIN + 1) != 0)
        return false;
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    while (access(synced, F_OK) != 0) {
        if (Clock::now() > deadline)
            return false;
        usleep(200);
    }
    return true;
}

// Entries of the private journal with the benchmark's message ID.
long journalCount(const fs::path &dir)
{
    sd_journal *j = nullptr;
    if (sd_journal_open_directory(&j, dir.c_str(), 0) < 0)
        return -1;
    sd_journal_add_match(j, "JRL_MESSAGE_ID=ZTC0101", 0);
    long n = 0;
    SD_JOURNAL_FOREACH(j)
    ++n;
    sd_journal_close(j);
    return n;
}

// Runs in a child of its own: a private /run and /var/log, a journald started on them with
// no rate limit and persistent storage in the bench directory (the filesystem the library's
// store is on), procs processes that send kVsPerProcess events each with sd_journal_send,
// then journald's sync. The time runs from the first fork to the end of the sync.
void journaldChild(int procs, const fs::path &var, SubmitRun &run)
{
    if (!privateMounts(run))
        return;
    if (mount("tmpfs", "/run", "tmpfs", 0, "mode=0755") != 0 ||
        mount(var.c_str(), "/var/log", nullptr, MS_BIND, nullptr) != 0) {
        fail(run, "mounts over /run and /var/log");
        return;
    }
    std::error_code ec;
    fs::create_directories("/run/systemd/journal", ec);
    fs::create_directories("/run/systemd/journald.conf.d", ec);
    fs::create_directories("/var/log/journal", ec);
    // The flushed mark sends journald's writes to /var/log/journal from the start.
    if (ec || !writeFile("/run/systemd/journal/flushed", "") ||
        !writeFile("/run/systemd/journald.conf.d/zz-bench.conf",
                   "[Journal]\nStorage=persistent\nRateLimitIntervalSec=0\nForwardToSyslog=no\n"
                   "ForwardToKMsg=no\nForwardToConsole=no\nForwardToWall=no\nReadKMsg=no\n")) {
        fail(run, "journald's private configuration");
        return;
    }
    const pid_t journald = fork();
    if (journald == 0) {
        // Gone with the benchmark, however that ends.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        execl(kJournald, kJournald, static_cast<char *>(nullptr));
        _exit(127);
    }
    // One event before the clock starts: journald is up, its file open.
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (!blocksSignal(journald, SIGRTMIN + 1) && Clock::now() < deadline)
        usleep(1000);
    while (sd_journal_send("MESSAGE=bench start", nullptr) < 0 && Clock::now() < deadline)
        usleep(1000);
    if (!journaldSync(journald)) {
        std::snprintf(run.error, sizeof run.error, "%s did not start or sync", kJournald);
    } else {
        const auto t0 = Clock::now();
        forkSenders(procs, run, [] {
            for (int i = 0; i < kVsPerProcess; ++i)
                if (sd_journal_send("MESSAGE=%s", kVsMessage, "JRL_MESSAGE_ID=%s", kVsMessageId,
                                    "JRL_FQDD=%s", kVsFqdd, "JRL_MESSAGE_ARGUMENTS=%s", kVsArgument,
                                    "PRIORITY=4", "JRL_AGENT=14", "JRL_CATEGORY=2", nullptr) < 0)
                    return 1;
            return 0;
        });
        if (!journaldSync(journald))
            std::snprintf(run.error, sizeof run.error, "journald did not sync");
        run.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    }
    kill(journald, SIGTERM);
    waitpid(journald, nullptr, 0);
    run.stored = journalCount("/var/log/journal");
}

SubmitRun journaldSubmit(int procs)
{
    SubmitRun run;
    if (access(kJournald, X_OK) != 0) {
        fail(run, std::string(kJournald) + " is missing");
        return run;
    }
    const fs::path var = benchDir() / ("journald-" + std::to_string(procs));
    std::error_code ec;
    fs::remove_all(var, ec);
    fs::create_directories(var);
    int fds[2];
    if (pipe(fds) != 0) {
        fail(run, "pipe");
        return run;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        close(fds[0]);
        SubmitRun child;
        journaldChild(procs, var, child);
        (void)!write(fds[1], &child, sizeof child);
        _exit(0);
    }
    close(fds[1]);
    if (pid < 0 || read(fds[0], &run, sizeof run) != static_cast<ssize_t>(sizeof run))
        std::snprintf(run.error, sizeof run.error, "the journald side gave no result");
    close(fds[0]);
    if (pid > 0)
        waitpid(pid, nullptr, 0);
    fs::remove_all(var, ec);
    return run;
}

// The same events submitted through the library into its store and with sd_journal_send to
// a private journald, from procs processes each, in alternating order per iteration.
void BM_SubmitVsJournald(benchmark::State &state)
{
    const int procs = static_cast<int>(state.range(0));
    const long expected = static_cast<long>(procs) * kVsPerProcess;
    double lib = 0, jd = 0;
    long runs = 0;
    for (auto _ : state) {
        SubmitRun l, j;
        if (runs++ % 2 == 0) {
            l = librarySubmit(procs);
            j = journaldSubmit(procs);
        } else {
            j = journaldSubmit(procs);
            l = librarySubmit(procs);
        }
        for (const SubmitRun *r : {&l, &j})
            if (r->error[0]) {
                state.SkipWithError(r->error);
                return;
            }
        if (l.stored != expected || j.stored != expected) {
            const std::string what = "stored " + std::to_string(l.stored) + " (library) and " +
                                     std::to_string(j.stored) + " (journald) of " +
                                     std::to_string(expected);
            state.SkipWithError(what.c_str());
            return;
        }
        lib += l.seconds;
        jd += j.seconds;
        state.SetIterationTime(l.seconds);
    }
    const double events = static_cast<double>(expected) * static_cast<double>(state.iterations());
    state.counters["lib_events_per_s"] = events / lib;
    state.counters["journald_events_per_s"] = events / jd;
    state.counters["ratio"] = jd / lib; // library rate / journald rate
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
    benchmark::RegisterBenchmark("BM_SubmitVsJournald", BM_SubmitVsJournald)
        ->Arg(1)
        ->Arg(8)
        ->Iterations(3)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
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
