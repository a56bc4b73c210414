// The process-wide caches (resolved configuration functions, log populator identifier) filled
// by many first calls at the same moment: every thread gets the same answer, and once filled
// the caches are not looked up again.
#include "config/config_internal.hpp"

#include "ztjrlwrap.h"
#include "ztsim.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace
{

// The thread count also serves as the upper limit in the checks below: threads that arrive before
// a cache is filled may each do their own lookup, so 1 to 16 lookups are accepted.
constexpr int kThreads = 16;

// Runs body(i) on kThreads threads released together.
template <typename Body> void runTogether(Body body)
{
    // Counts the threads that have started. The caller holds the start signal until all 16 have
    // arrived, so the cost of creating threads does not spread the first calls out in time.
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] {
            // The index i is captured by value because the loop goes on changing it while this
            // thread runs; the two flags and the body are shared by reference and outlive the
            // threads thanks to the joins.
            ready.fetch_add(1);
            while (!go.load(std::memory_order_acquire))
                std::this_thread::yield();
            // The same body object runs on all threads at once, so a body must write only to
            // storage that belongs to its own index.
            body(i);
        });
    while (ready.load() != kThreads)
        std::this_thread::yield();
    // The release store pairs with the acquire load in the waiting loop.
    go.store(true, std::memory_order_release);
    // Joining makes the threads' result writes visible to the caller, which can then read them
    // without locks.
    for (std::thread &t : threads)
        t.join();
}

class Caches : public ::testing::Test
{
  protected:
    // The caches live as long as the process, so one filled by an earlier test would answer here
    // without a lookup and the lower limit of one lookup would fail.
    void SetUp() override
    {
        ztsim_reset();
        ztjrl::config::forgetResolvedFunctionsForTests();
        ztjrl::config::forgetObjectIdForTests();
    }
    void TearDown() override
    {
        ztjrl::config::forgetResolvedFunctionsForTests();
        ztjrl::config::forgetObjectIdForTests();
    }
};

TEST_F(Caches, ConcurrentFirstObjectIdLookups)
{
    const uint32_t id = 0xABC;
    ztsim_objects_set_children(2, 0x240, &id, 1);
    // The start value -2 differs from the expected 0, so a slot that no thread wrote to is
    // noticed.
    std::vector<int32_t> status(kThreads, -2);
    std::vector<uint32_t> oid(kThreads, 0);
    runTogether([&](int i) { status[i] = GetJRLObjOID(&oid[i]); });
    for (int i = 0; i < kThreads; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(status[i], 0);
        EXPECT_EQ(oid[i], 0xABCu);
    }
    unsigned long lookups = ztsim_objects_list_calls(ZTSIM_OBJ_SMIL);
    EXPECT_GE(lookups, 1u);
    EXPECT_LE(lookups, static_cast<unsigned long>(kThreads));
    // Threads that lost the race also obtained object lists; none of these may still be held.
    EXPECT_EQ(ztsim_objects_live(ZTSIM_OBJ_SMIL), 0u);

    uint32_t again = 0;
    EXPECT_EQ(GetJRLObjOID(&again), 0);
    EXPECT_EQ(again, 0xABCu);
    // Compared with the recorded count, since the race leaves the exact number open.
    EXPECT_EQ(ztsim_objects_list_calls(ZTSIM_OBJ_SMIL), lookups);
}

TEST_F(Caches, ConcurrentFirstCallsOfEveryAlertWrapper)
{
    ztsim_config_add_key("Varon.Embedded.1#EventFilters.1#Alert");
    // Four different results show whether a wrapper reached its own function: a mix-up would put,
    // say, 12 where 11 belongs.
    ztsim_cfgda_set_result(ZTSIM_CFGDA_GET_BY_MSGID, 11);
    ztsim_cfgda_set_result(ZTSIM_CFGDA_GET_BY_CATSEV, 12);
    ztsim_cfgda_set_result(ZTSIM_CFGDA_SET_BY_MSGID, 13);
    ztsim_cfgda_set_result(ZTSIM_CFGDA_SET_BY_ARRAY, 14);
    const uint32_t actions[2] = {1, 2};

    // Each thread calls all four wrappers, starting with a different one.
    std::vector<std::vector<int32_t>> results(kThreads, std::vector<int32_t>(4, 0));
    runTogether([&](int i) {
        EVTFltrCfgObjs record{};
        EVTFltrCfgObjs *pRecord = &record;
        for (int k = 0; k < 4; ++k) {
            // Thread 5 calls the wrappers in the order 1, 2, 3, 0. With 16 threads, each wrapper
            // is the first call of four of them.
            int w = (i + k) % 4;
            evtFilterPassThruOpts opts{};
            switch (w) {
            case 0:
                results[i][w] = ZTEVTFltrGetCfgObjs(opts, "LOG006", &pRecord);
                break;
            case 1:
                results[i][w] =
                    ZTEVTFltrMulitpleFilterGetCfgObjs(EvtFilterCatSevRequest{}, &pRecord);
                break;
            case 2:
                results[i][w] = ZTEFWSetAlertActions(1, 1, nullptr, 5);
                break;
            default:
                results[i][w] = ZTEVTFltrSetMultipleAlertActions(actions, 2);
                break;
            }
        }
    });
    for (int i = 0; i < kThreads; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(results[i], (std::vector<int32_t>{11, 12, 13, 14}));
    }
    const char *const kSymbols[] = {"CfgDAGetEventFilterByMsgID", "CfgDAGetEventFilterByCatSev",
                                    "CfgDASetEventFilterByMsgID", "CfgDASetEventFilterByArray"};
    for (const char *sym : kSymbols) {
        SCOPED_TRACE(sym);
        unsigned long n = ztsim_resolve_calls(sym);
        EXPECT_GE(n, 1u);
        EXPECT_LE(n, static_cast<unsigned long>(kThreads));
    }
    // Unlike the symbol lookups, the calls themselves have an exact count: one per thread and
    // function, so 16.
    for (int fn = 0; fn < ZTSIM_CFGDA_FUNCTIONS; ++fn)
        EXPECT_EQ(ztsim_cfgda_calls(fn), static_cast<unsigned long>(kThreads));

    // Filled: no further lookups.
    unsigned long before = ztsim_resolve_calls("CfgDASetEventFilterByArray");
    EXPECT_EQ(ZTEVTFltrSetMultipleAlertActions(actions, 2), 14);
    EXPECT_EQ(ztsim_resolve_calls("CfgDASetEventFilterByArray"), before);
}

} // namespace
