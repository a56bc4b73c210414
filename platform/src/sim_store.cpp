// sim_store.cpp - choosing the store back end, the per-call transaction and the store reset.
#include "sim_store.hpp"
#include "sim_internal.hpp"
#include "zt_support.h"
#include "ztsim/jrl.h"

#include <cstdlib>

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
};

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
    dlog_printf(kSimDlogLevel, kSimDlogModule, "ztsim: %s\n", what.c_str());
}

Txn::Txn(Mode mode) : lock_(selection().mu)
{
    Selection &s = selection();
    if (!s.store)
        choose_store(s, false);
    store_ = s.store.get();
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
    std::vector<std::string> files;
    for (const char *suffix : {"", "-wal", "-shm", "-journal", "-queue"})
        files.push_back(s.path + suffix);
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
