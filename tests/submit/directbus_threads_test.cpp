// Submissions from several threads at once: each thread uses its own default bus connection,
// every event arrives, and no thread is left holding a connection.
#include "bus_test.hpp"

#include "ztjrlwrap.h"

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace
{

class DirectBusThreads : public zttest::PrivateBusTest
{
};

TEST_F(DirectBusThreads, ConcurrentSubmissionsAllArrive)
{
    constexpr int kThreads = 4;
    constexpr int kPerThread = 5;
    // The workers only count what goes wrong; the main thread checks both counters after the
    // joins, when no worker can change them any more.
    std::atomic<int> failures{0};
    std::atomic<int> keptBus{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &failures, &keptBus] {
            for (int i = 0; i < kPerThread; ++i) {
                // Each thread gets its own block of numbers: thread 2 sends THR10 to THR14, and
                // the four blocks together cover 0 to 19 with no repeats.
                const std::string id = "THR" + std::to_string(t * kPerThread + i);
                if (JRLOGCMNSubmitEvent(3, 1, 1, id.c_str(), "from a thread", nullptr, nullptr) !=
                    SM_STATUS_SUCCESS)
                    ++failures;
            }
            // This has to run inside the worker, because sd-bus keeps the default connection per
            // thread and the main thread could not see it.
            if (!zttest::noDefaultSystemBus())
                ++keptBus;
        });
    }
    for (std::thread &th : threads)
        th.join();
    EXPECT_EQ(failures.load(), 0) << cap_.dump();
    EXPECT_EQ(keptBus.load(), 0);

    std::vector<std::string> ids;
    for (const zttest::ReceivedCall &c : takeCalls())
        ids.push_back(c.messageID);
    std::vector<std::string> expected;
    for (int n = 0; n < kThreads * kPerThread; ++n)
        expected.push_back("THR" + std::to_string(n));
    // Arrival order across threads is arbitrary, so both lists are sorted as text. THR10 then
    // stands before THR2 in both, and a lost or doubled event still shows.
    std::sort(ids.begin(), ids.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(ids, expected);
}

} // namespace
