// Listings from several threads at once: each gets the whole, correct list (the tag table is
// built once under concurrent first use, comment times are converted per thread).
#include "common/record_view.hpp"
#include "log_setup.hpp"
#include "ztjrlwrap.h"
#include "ztsim.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

TEST(QueryConcurrency, ParallelListingsAgree)
{
    ztsim_reset();
    for (uint32_t s = 1; s <= 200; ++s) {
        const std::string message = "event " + std::to_string(s);
        const char *attrs[] = {
            "Message",          message.c_str(), "Comment", "[\"2024-07-01T12:00:00\",\"u\",\"c\"]",
            "MessageArguments", "[\"a\",\"b\"]", nullptr};
        ztsim_jrl_put(s, 1, 1, 1, s, "ZTX1", attrs);
    }
    ztsim_jrl_set_range(1, 200);

    // Workers count mismatches here, and the main thread checks the total once all of them have
    // joined.
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&failures, t] {
            for (int i = 0; i < 20; ++i) {
                _JRLogList *list = nullptr;
                // Start numbers run from 200 down to 151 and differ between threads at a given
                // step. Thread 2 at step 9 gives 49, so start 151; at step 10 the remainder wraps
                // to 0, so start 200.
                const uint32_t start = 200 - static_cast<uint32_t>((t * 20 + i) % 50);
                if (ZTJRLWRAPGetEvents(start, 0, &list) != SM_STATUS_SUCCESS) {
                    ++failures;
                    continue;
                }
                const auto records = zttest::decodeList(list);
                // Listings run from the start number down to 1, so the record count equals the
                // start number.
                if (records.size() != start || records.front().seq != start ||
                    records.back().seq != 1 || records.front().find(TLV_TAG_JRL_Comment) == nullptr)
                    ++failures;
                // Each successful call hands over a list of its own, freed here whether or not it
                // matched.
                ZTJRLWRAPFreeGeneric(list);
            }
        });
    }
    for (std::thread &th : threads)
        th.join();
    EXPECT_EQ(failures.load(), 0);
}
