// jrlctl import: the -o json lines of one store, imported into another, list the same events
// (numbers, times, fields and attributes; a comment keeps its user and text), and a line that
// is not such an event stops the import before anything is submitted.
#include "run_tool.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

using jrltest::runTool;
using jrltest::TempDir;

namespace
{

std::vector<std::string> run(const TempDir &dir, const std::string &store,
                             std::vector<std::string> args)
{
    args.insert(args.begin(), {"--store", dir.file(store)});
    const jrltest::Output o = runTool(args, dir.path());
    EXPECT_EQ(o.exitCode, 0) << o.err;
    return jrltest::lines(o.out);
}

// The events of a listing without the comment's time, which the import cannot keep.
std::vector<nlohmann::json> comparable(const std::vector<std::string> &listing)
{
    std::vector<nlohmann::json> out;
    for (const std::string &line : listing) {
        nlohmann::json j = nlohmann::json::parse(line);
        if (j["attributes"].contains("Comment")) {
            j["attributes"]["Comment"].erase("time");
            j["attributes"]["Comment"].erase("time_local");
        }
        out.push_back(j);
    }
    return out;
}

TEST(JrlctlImport, ImportedLogListsTheSameEvents)
{
    TempDir dir;
    run(dir, "a.db",
        {"submit", "--agent", "14", "--category", "1", "--severity", "2", "ZTC0101",
         "Cooling fan r3 turns below its warning speed...", "--fqdd", "chassis/fan/r3", "--arg",
         "3", "-q"});
    run(dir, "a.db",
        {"submit", "--agent", "69", "ZTA0101", "Logged in as ops from 198.51.100.7.", "--arg",
         "ops", "--arg", "198.51.100.7", "--user", "ops", "--ip", "198.51.100.7", "--job",
         "JID_812", "--config-results", "<JobID>JID_812</JobID>", "-q"});
    run(dir, "a.db", {"submit", "ZTP0301", "-q"});
    run(dir, "a.db", {"comment", "1", "--user", "oncall", "Fan swapped"});
    const std::vector<std::string> original = run(dir, "a.db", {"-o", "json", "list"});
    ASSERT_EQ(original.size(), 3u);
    {
        std::ofstream lines(dir.file("log.jsonl"));
        for (const std::string &l : original)
            lines << l << "\n\n"; // blank lines are passed over
    }
    const std::vector<std::string> said = run(dir, "b.db", {"import", dir.file("log.jsonl")});
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(said[0], "imported 3 events; the log now ends at sequence number 3");
    EXPECT_EQ(comparable(run(dir, "b.db", {"-o", "json", "list"})), comparable(original));
    const std::vector<std::string> comment = run(dir, "b.db", {"-o", "json", "show", "1"});
    ASSERT_EQ(comment.size(), 1u);
    EXPECT_EQ(nlohmann::json::parse(comment[0])["attributes"]["Comment"]["user"], "oncall");
}

TEST(JrlctlImport, BadLineStopsBeforeAnythingIsSubmitted)
{
    TempDir dir;
    run(dir, "a.db", {"submit", "ZTP0301", "-q"});
    const std::vector<std::string> good = run(dir, "a.db", {"-o", "json", "list"});
    ASSERT_EQ(good.size(), 1u);
    std::ofstream(dir.file("bad.jsonl")) << good[0] << "\n{\"seq\": \"seven\"}\n";
    const jrltest::Output o =
        runTool({"--store", dir.file("b.db"), "import", dir.file("bad.jsonl")}, dir.path());
    EXPECT_EQ(o.exitCode, 1);
    EXPECT_NE(o.err.find("line 2: not an event of jrlctl -o json"), std::string::npos) << o.err;
    // Nothing was submitted, so no store was made either.
    EXPECT_NE(access(dir.file("b.db").c_str(), F_OK), 0);
}

} // namespace
