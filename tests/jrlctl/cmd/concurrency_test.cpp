// Two jrlctl processes submitting into one store at once.
#include "run_tool.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>
#include <memory>
#include <set>

using jrltest::Output;
using jrltest::Running;
using jrltest::TempDir;

TEST(JrlctlConcurrency, TwoProcessesSubmittingAThousandEventsEach)
{
    TempDir dir;
    const std::string store = dir.file("shared.db");
    // The store file is made first: two processes that create a new store at the same moment
    // can still see "database is locked" while it is set up.
    ASSERT_EQ(jrltest::runTool({"--store", store, "clear"}, dir.path()).out, "log cleared\n");
    Running a({"--store", store, "submit", "-q", "--repeat", "1000", "AAA1", "from a"}, dir.path());
    Running b({"--store", store, "submit", "-q", "--repeat", "1000", "BBB2", "from b"}, dir.path());
    Output ra = a.wait(), rb = b.wait();
    ASSERT_EQ(ra.exitCode, 0) << ra.err;
    ASSERT_EQ(rb.exitCode, 0) << rb.err;

    Output range = jrltest::runTool({"--store", store, "range"}, dir.path());
    EXPECT_EQ(range.out, "first 1 last 2000\n");
    Output list = jrltest::runTool({"--store", store, "-o", "json", "list"}, dir.path());
    ASSERT_EQ(list.exitCode, 0) << list.err;
    std::set<uint32_t> seqs;
    std::map<std::string, int> perId;
    const auto lines = jrltest::lines(list.out);
    for (const std::string &line : lines) {
        const nlohmann::json e = nlohmann::json::parse(line);
        seqs.insert(e["seq"].get<uint32_t>());
        ++perId[e["message_id"].get<std::string>()];
    }
    EXPECT_EQ(lines.size(), 2000u);
    EXPECT_EQ(seqs.size(), 2000u);
    EXPECT_EQ(perId, (std::map<std::string, int>{{"AAA1", 1000}, {"BBB2", 1000}}));
}

// Several writers and a lister meeting a store that does not exist yet: each either waits for
// the store being made or finds it made; none takes it for another program's file.
TEST(JrlctlConcurrency, FirstUseByManyAtOnce)
{
    TempDir dir;
    for (int round = 0; round < 25; ++round) {
        SCOPED_TRACE(round);
        const std::string store = dir.file("new" + std::to_string(round) + ".db");
        std::vector<std::unique_ptr<Running>> writers;
        for (int w = 0; w < 6; ++w)
            writers.push_back(std::make_unique<Running>(
                std::vector<std::string>{"--store", store, "submit", "-q", "AAA1", "first"},
                dir.path()));
        std::vector<std::unique_ptr<Running>> listers;
        for (int l = 0; l < 3; ++l)
            listers.push_back(std::make_unique<Running>(
                std::vector<std::string>{"--store", store, "-o", "json", "list"}, dir.path()));
        for (auto &w : writers) {
            const Output r = w->wait();
            EXPECT_EQ(r.exitCode, 0) << r.err;
        }
        for (auto &l : listers) {
            const Output r = l->wait();
            // Before the first writer made the file there is no store yet; after, the lister
            // sees it made, never half made.
            if (r.exitCode != 0) {
                EXPECT_NE(r.err.find("no log store at"), std::string::npos) << r.err;
            }
        }
        EXPECT_EQ(jrltest::runTool({"--store", store, "range"}, dir.path()).out,
                  "first 1 last 6\n");
    }
}
