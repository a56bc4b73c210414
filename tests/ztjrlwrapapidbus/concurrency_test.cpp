// Several callers at once: each export deletes only its own file, each SEL range and job log is
// built from the caller's own answer.
#include "ztjrlwrap.h"

#include "ztsim.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace
{

// Runs four threads of 20 rounds against one simulated log, with an export, a SEL range read and a
// job-log read in each round. The simulator is filled before the threads start and the rounds add
// nothing to it, so the expected answers stay fixed. Failures are counted per thread and judged
// only after the joins.
constexpr int kThreads = 4;
constexpr int kRounds = 20;

TEST(MgmtConcurrency, ParallelExportsSelRangesAndJobLogs)
{
    ztsim_reset();
    char tmpl[] = "/tmp/ztjrl-mgmt-mt-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    const fs::path root = tmpl;
    // Apart from the destinations, which go straight under root, so the final count of leftovers
    // does not see them.
    fs::create_directory(root / "exports");
    ::setenv("TMPDIR", (root / "exports").c_str(), 1);
    const char *const attrs[] = {"Message", "m", "JobID", "JID_1", nullptr};
    ASSERT_EQ(ztsim_jrl_put(1, 1, 2, 3, 1700000000, "ZTX1", attrs), 0);
    ztsim_jrl_set_range(1, 1);
    const uint8_t data[] = {1, 2, 3};
    // Records 0 to 7, which is why a read of that range must give a count of 8.
    for (int i = 0; i < 8; ++i)
        ztsim_sel_add(static_cast<uint16_t>(i), 2, 1, 0x20, 4, 1, 2, 0x6F, data, sizeof data,
                      static_cast<uint32_t>(i + 1), 1, "message", "secondary");

    // Sized once and never resized: each thread writes only its own element, so no lock is needed.
    std::vector<int> failures(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop goes on changing it.
        threads.emplace_back([&, t] {
            for (int r = 0; r < kRounds; ++r) {
                const fs::path dest = root / ("out-" + std::to_string(t) + "-" + std::to_string(r));
                failures[t] += ZTJRLWRAPExportLogToFile(dest.c_str(), 1) != 0;
                failures[t] += !fs::exists(dest);

                // Null and 0 to begin with, so the loop below frees nothing if the call stores
                // nothing.
                ESMEventLogRecord **array = nullptr;
                uint32_t count = 0;
                failures[t] += ZTJRLWRAPGetSELRange(0, 7, &array, &count) != 0 || count != 8;
                for (uint32_t i = 0; i < count; ++i)
                    ZTJRLWRAPFreeGeneric(array[i]);
                ZTJRLWRAPFreeGeneric(array);

                _JRLogQMJRLResponse *buf = nullptr;
                failures[t] += ZTJRLWRAPGetQMJRLFromJobID("JID_1", &buf) != 0;
                ZTJRLWRAPFreeGeneric(buf);
            }
        });
    }
    for (std::thread &th : threads)
        th.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(failures[t], 0) << "thread " << t;

    size_t leftover = 0;
    for (const auto &e : fs::recursive_directory_iterator(root / "exports"))
        leftover += e.is_regular_file();
    EXPECT_EQ(leftover, 0u) << "every export file removed by the call that made it";
    ::unsetenv("TMPDIR");
    fs::remove_all(root);
}

} // namespace
