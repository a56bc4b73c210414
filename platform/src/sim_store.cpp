// sim_store.cpp - choosing the store back end, the per-call transaction and the store reset.
#include "sim_store.hpp"
#include "sim_internal.hpp"
#include "zt_support.h"
#include "ztsim/jrl.h"

#include <atomic>
#include <cstdlib>
#include <set>

namespace ztsim
{
namespace
{

// Module number of the simulator's own debug-log lines (the library under test logs as 72).
constexpr int32_t kSimDlogModule = 0;
constexpr int32_t kSimDlogLevel = 1;
constexpr const char *kStoreEnv = "ZTJRL_STORE";

struct Selection {
    std::mutex mu;
    std::unique_ptr<Store> store;
    std::string path; // empty: in memory
    // Counts the choices of a back end: a thread's reader of an older choice is replaced.
    uint64_t epoch = 0;
};

// A thread's own connection to the file store, for reads: SQLite in WAL mode lets readers run
// beside each other and beside the writer, as separate processes do, so a read of a file store
// neither takes the store lock nor waits for other threads' reads. Writes keep the one shared
// connection under the lock.
struct Reader {
    uint64_t epoch = 0;
    std::string path;
    std::unique_ptr<Store> store;
};

thread_local Reader t_reader;

// The epoch of the current choice, for the failure reports (read without the store lock).
std::atomic<uint64_t> g_reportEpoch{0};

Selection &selection()
{
    static Selection s;
    return s;
}

// Picks the back end named by the environment; clear empties a file store.
void choose_store(Selection &s, bool clear)
{
    const char *env = std::getenv(kStoreEnv);
    s.path = env ? env : "";
    g_reportEpoch = ++s.epoch;
    s.store.reset();
    s.store = s.path.empty() ? make_memory_store() : make_sqlite_store(s.path, clear);
}

void reset_store()
{
    Selection &s = selection();
    std::lock_guard<std::mutex> lock(s.mu);
    choose_store(s, true);
}

ResetHook g_resetStore(reset_store);

} // namespace

void report_store_failure(const std::string &what)
{
    // Each connection reports its failure once; the threads' readers of one store all meet the
    // same one, which is reported once for the store.
    static std::mutex mu;
    static std::set<std::string> reported;
    static uint64_t epoch = 0;
    {
        std::lock_guard<std::mutex> lock(mu);
        if (epoch != g_reportEpoch.load()) {
            epoch = g_reportEpoch.load();
            reported.clear();
        }
        if (!reported.insert(what).second)
            return;
    }
    dlog_printf(kSimDlogLevel, kSimDlogModule, "ztsim: %s\n", what.c_str());
}

Txn::Txn(Mode mode) : lock_(selection().mu)
{
    Selection &s = selection();
    if (!s.store)
        choose_store(s, false);
    store_ = s.store.get();
    if (mode == Read && !s.path.empty()) {
        if (t_reader.epoch != s.epoch || !t_reader.store) {
            // Opened under the lock, so it never meets a reset halfway; rarely (once a thread).
            t_reader.store = make_sqlite_store(s.path, false);
            t_reader.epoch = s.epoch;
            t_reader.path = s.path;
        }
        store_ = t_reader.store.get();
        lock_.unlock();
    }
    store_->begin(mode == Write);
    open_ = true;
}

Txn::~Txn()
{
    if (open_)
        store_->rollback();
}

void Txn::commit()
{
    store_->commit();
    open_ = false;
}

std::shared_ptr<WriteQueue> current_write_queue()
{
    Selection &s = selection();
    std::lock_guard<std::mutex> lock(s.mu);
    if (!s.store)
        choose_store(s, false);
    return s.store->writeQueue();
}

} // namespace ztsim

std::vector<std::string> DataAbstraction::JRL::GetJRLogStoreFiles()
{
    ztsim::Selection &s = ztsim::selection();
    std::lock_guard<std::mutex> lock(s.mu);
    if (!s.store)
        ztsim::choose_store(s, false);
    if (s.path.empty())
        return {};
    std::vector<std::string> files{s.path};
    for (int which = 0; which < ZTSIM_STORE_COMPANIONS; ++which)
        files.push_back(s.path + ztsim_store_companion_suffix(which));
    return files;
}

extern "C" const char *ztsim_store_path(void)
{
    ztsim::Selection &s = ztsim::selection();
    std::lock_guard<std::mutex> lock(s.mu);
    if (!s.store)
        ztsim::choose_store(s, false);
    return s.path.empty() ? nullptr : s.path.c_str();
}

extern "C" void ztsim_store_reopen(void)
{
    ztsim::Selection &s = ztsim::selection();
    std::lock_guard<std::mutex> lock(s.mu);
    ztsim::choose_store(s, false);
}

extern "C" const char *ztsim_store_companion_suffix(int which)
{
    static const char *const kSuffixes[ZTSIM_STORE_COMPANIONS] = {"-wal", "-shm", "-journal",
                                                                  "-queue"};
    return which >= 0 && which < ZTSIM_STORE_COMPANIONS ? kSuffixes[which] : nullptr;
}
