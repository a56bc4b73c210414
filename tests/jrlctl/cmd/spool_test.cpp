// jrlctl and the spool file, and jrlctl's guards around the store: events spooled while the
// service could not be reached are listed and replayed (also when replay is killed part-way),
// an export never lands on the store, and refused arguments change nothing. Runs in a private
// namespace (the spool file's fixed path).
#include "run_tool.hpp"

#include "ztjrlwrap.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace
{

using jrltest::Output;
using jrltest::TempDir;

constexpr const char kSpoolPath[] = "/var/run/jrlpop/DMDownJRLog";

// Entries of the spool file (0 when there is none); -1 when it does not split into entries.
long spoolEntries()
{
    const std::string bytes = jrltest::readFile(kSpoolPath);
    long n = 0;
    size_t at = 0;
    while (at < bytes.size()) {
        if (bytes.size() - at < 4)
            return -1;
        uint32_t len = 0;
        for (int i = 3; i >= 0; --i)
            len = len << 8 | static_cast<uint8_t>(bytes[at + i]);
        if (len == 0 || len > 32768 || bytes.size() - at - 4 < len)
            return -1;
        at += 4 + len;
        ++n;
    }
    return n;
}

class JrlctlSpool : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ::mkdir("/var/run/jrlpop", 0755);
        std::remove(kSpoolPath);
        std::remove("/var/run/jrlpop/DMDownJRLog.replaying");
        good_ = dir_.file("good.db");
        // The service is down: its store is one of ours in a format this build cannot open,
        // so every submission to it is spooled.
        bad_ = dir_.file("bad.db");
        ASSERT_EQ(run({"clear"}, bad_).exitCode, 0);
        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open(bad_.c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, "PRAGMA user_version = 99", nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    }
    Output run(std::vector<std::string> args, const std::string &store)
    {
        args.insert(args.begin(), {"--store", store});
        return jrltest::runTool(args, dir_.path());
    }
    // The log's messages, newest first.
    std::vector<std::string> messages()
    {
        const Output o = run({"-o", "json", "list"}, good_);
        EXPECT_EQ(o.exitCode, 0) << o.err;
        std::vector<std::string> out;
        for (const std::string &line : jrltest::lines(o.out))
            out.push_back(nlohmann::json::parse(line)["attributes"].value("Message", ""));
        return out;
    }
    // Spools events as the library does when the service cannot be reached: the record built
    // for submission behind submission kind 0.
    static void spoolRecords(int from, int count)
    {
        for (int i = from; i < from + count; ++i) {
            std::vector<uint8_t> payload(4 + JRL_SUBMIT_BUFFER_SIZE, 0);
            auto *record = reinterpret_cast<JRLogEventHeader *>(payload.data() + 4);
            const std::string text = "spooled event " + std::to_string(i);
            ASSERT_EQ(JRLOGSUPTCreateEvent(65, 4, 3, "ZTA0101", text.c_str(), nullptr, nullptr,
                                           record, JRL_SUBMIT_BUFFER_SIZE),
                      0);
            uint16_t size = 0;
            std::memcpy(&size, record, 2);
            ASSERT_EQ(SerializeJRservicedown(payload.data(), 4u + size), 0);
        }
    }
    // Submits events while the service cannot be reached (jrlctl's store is not a database), so
    // that each one goes to the spool file.
    void spoolEvents(int from, int count)
    {
        for (int i = from; i < from + count; ++i) {
            const Output o = run({"submit", "ZTA0101", "spooled event " + std::to_string(i)}, bad_);
            ASSERT_EQ(o.exitCode, 1) << o.err;
        }
    }

    TempDir dir_;
    std::string good_, bad_;
};

// Replay hands every spooled event to the service once, also when it is killed at random points
// and started again: no event is lost and none is stored twice.
TEST_F(JrlctlSpool, ReplayKilledPartWayStoresEveryEventOnce)
{
    constexpr int kEvents = 600;
    spoolRecords(0, kEvents);
    ASSERT_EQ(spoolEntries(), kEvents);
    ASSERT_EQ(run({"submit", "ZTA0101", "before the outage ended"}, good_).exitCode, 0);

    std::mt19937 rng(7);
    int midway = 0;
    bool finished = false;
    for (int attempt = 0; attempt < 400 && !finished; ++attempt) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, STDOUT_FILENO);
            ::dup2(null, STDERR_FILENO);
            ::execl(JRLCTL_BIN, JRLCTL_BIN, "--store", good_.c_str(), "spool", "replay",
                    static_cast<char *>(nullptr));
            ::_exit(127);
        }
        // Kills land ever later, so that a slow build (sanitizers) also gets to the end.
        std::this_thread::sleep_for(
            std::chrono::microseconds(1000 + rng() % (20000 + 2000 * uint32_t(attempt))));
        ::kill(pid, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        if (WIFEXITED(status)) {
            ASSERT_EQ(WEXITSTATUS(status), 0);
            finished = true;
        }
        const long left = spoolEntries();
        ASSERT_GE(left, 0) << "the spool file no longer splits into entries";
        if (left > 0 && left < kEvents && WIFSIGNALED(status))
            ++midway;
    }
    ASSERT_TRUE(finished);
    RecordProperty("killed_part_way", midway);
    EXPECT_GE(midway, 2) << "replay was not killed part-way often enough to show anything";
    EXPECT_LE(spoolEntries(), 0);

    std::map<std::string, int> seen;
    for (const std::string &m : messages())
        ++seen[m];
    EXPECT_EQ(seen["before the outage ended"], 1);
    for (int i = 0; i < kEvents; ++i)
        EXPECT_EQ(seen["spooled event " + std::to_string(i)], 1) << "event " << i;
    EXPECT_EQ(seen.size(), size_t{kEvents} + 1);

    const Output again = run({"spool", "replay"}, good_);
    EXPECT_EQ(again.exitCode, 0);
    EXPECT_EQ(again.out, "replayed 0 entries\n");
}

// list shows each entry decoded and says where a writer stopped; --dry-run changes nothing;
// a replay that still cannot reach the service keeps every entry.
TEST_F(JrlctlSpool, ListDryRunAndAnOutageThatGoesOn)
{
    spoolEvents(1, 2);
    {
        std::FILE *f = std::fopen(kSpoolPath, "ab");
        ASSERT_NE(f, nullptr);
        std::fwrite("\x30\x00\x00\x00xyz", 1, 7, f); // a writer stopped inside its entry
        std::fclose(f);
    }
    const std::string before = jrltest::readFile(kSpoolPath);

    Output o = run({"spool", "list"}, good_);
    EXPECT_EQ(o.exitCode, 0) << o.err;
    const std::vector<std::string> lines = jrltest::lines(o.out);
    ASSERT_EQ(lines.size(), 5u) << o.out;
    EXPECT_EQ(lines[0].rfind("ENTRY", 0), 0u);
    EXPECT_NE(lines[1].find("event"), std::string::npos);
    EXPECT_NE(lines[1].find("ZTA0101"), std::string::npos);
    EXPECT_NE(lines[1].find("spooled event 1"), std::string::npos);
    EXPECT_NE(lines[2].find("spooled event 2"), std::string::npos);
    EXPECT_EQ(lines[3], "2 entries");
    EXPECT_EQ(lines[4], "torn tail at offset " + std::to_string(before.size() - 7) +
                            ": 7 bytes of an entry a writer did not finish");

    o = run({"spool", "replay", "--dry-run"}, good_);
    EXPECT_EQ(o.exitCode, 0);
    EXPECT_NE(o.out.find("2 entries to replay\n"), std::string::npos) << o.out;
    EXPECT_EQ(jrltest::readFile(kSpoolPath), before);

    o = run({"spool", "replay"}, bad_);
    EXPECT_EQ(o.exitCode, 1);
    EXPECT_NE(o.err.find("it stays in the spool file"), std::string::npos) << o.err;
    EXPECT_EQ(jrltest::readFile(kSpoolPath), before);

    o = run({"spool", "replay"}, good_);
    EXPECT_EQ(o.exitCode, 0) << o.err;
    EXPECT_EQ(messages(), (std::vector<std::string>{"spooled event 2", "spooled event 1"}));
}

// "kept in the spool file" is said only when a whole entry reached it: a spool write cut short
// (here at a file size limit) leaves nothing and is not reported as kept.
TEST_F(JrlctlSpool, KeptInTheSpoolFileOnlyForAWholeEntry)
{
    // The limit applies to all jrlctl writes, the store's own files included: spooled entries
    // beforehand make room for those (the store's shared-memory index is 32 KiB).
    const std::vector<uint8_t> big(JRL_SPOOL_MAX_PAYLOAD, 7);
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(SerializeJRservicedown(big.data(), big.size()), 0);
    const std::string before = jrltest::readFile(kSpoolPath);
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit tight = saved;
    tight.rlim_cur = before.size() + 10;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tight), 0);
    const Output o = run({"submit", "ZTA0101", "cut short"}, bad_);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(o.exitCode, 1);
    EXPECT_NE(o.err.find("cannot submit ZTA0101"), std::string::npos) << o.err;
    EXPECT_EQ(o.err.find("kept in the spool file"), std::string::npos) << o.err;
    EXPECT_EQ(jrltest::readFile(kSpoolPath), before);

    const Output kept = run({"submit", "ZTA0101", "kept"}, bad_);
    EXPECT_NE(kept.err.find("jrlctl: the library kept it in the spool file " +
                            std::string(kSpoolPath) + "\n"),
              std::string::npos)
        << kept.err;
}

// An export onto the store or one of SQLite's files beside it is refused: the store stays as it
// was and jrlctl says why.
TEST_F(JrlctlSpool, ExportNeverReplacesTheStore)
{
    ASSERT_EQ(run({"submit", "ZTA0101", "kept in the store"}, good_).exitCode, 0);
    const std::string link = dir_.file("alias.db");
    std::filesystem::create_symlink(good_, link);
    const std::string dotted = dir_.path() + "/./good.db";
    for (const std::string &dest :
         {good_, good_ + "-wal", good_ + "-shm", good_ + "-queue", link, dotted}) {
        SCOPED_TRACE(dest);
        const std::string bytes = jrltest::readFile(good_);
        const Output o = run({"export", dest}, good_);
        EXPECT_EQ(o.exitCode, 1);
        EXPECT_NE(o.err.find("cannot export the log to " + dest + ": it is the store"),
                  std::string::npos)
            << o.err;
        EXPECT_EQ(jrltest::readFile(good_), bytes);
        EXPECT_EQ(messages(), std::vector<std::string>{"kept in the store"});
    }
    const Output o = run({"export", dir_.file("export.json")}, good_);
    EXPECT_EQ(o.exitCode, 0) << o.err;
}

// Arguments that cannot be right are refused before anything is touched.
TEST_F(JrlctlSpool, RefusedArgumentsChangeNothing)
{
    ASSERT_EQ(run({"submit", "ZTA0101", "still here"}, good_).exitCode, 0);
    const std::string state = dir_.file("state");
    ::setenv("XDG_STATE_HOME", state.c_str(), 1);
    Output o = jrltest::runTool({"--store", "", "list"}, dir_.path());
    ::unsetenv("XDG_STATE_HOME");
    EXPECT_EQ(o.exitCode, 2);
    EXPECT_EQ(o.err, "jrlctl: --store: the store file name is empty\nRun with --help for more "
                     "information.\n");
    EXPECT_FALSE(std::filesystem::exists(state)) << "no default store was made";

    o = run({"demo", "--events", "0"}, good_);
    EXPECT_EQ(o.exitCode, 2);
    EXPECT_NE(o.err.find("--events"), std::string::npos) << o.err;
    EXPECT_EQ(messages(), std::vector<std::string>{"still here"});
}

} // namespace
