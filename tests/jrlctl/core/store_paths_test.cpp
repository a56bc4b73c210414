// Where jrlctl keeps its store by default, and the directories it agrees to keep one in: only
// the user's own, never one that someone else made first or may write in. Not in a private
// namespace, so that another user can be played (as root, through setresuid in a child).
#include "run_tool.hpp"

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

using jrltest::Output;
using jrltest::TempDir;
namespace fs = std::filesystem;

namespace
{

constexpr uid_t kNobody = 65534;

// The environment's say on the default store, set for a test and restored after it.
class StorePaths : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        for (const char *name : kNames) {
            const char *v = std::getenv(name);
            saved_.emplace_back(v ? std::optional<std::string>(v) : std::nullopt);
            unsetenv(name);
        }
    }
    void TearDown() override
    {
        for (size_t i = 0; i < std::size(kNames); ++i) {
            if (saved_[i])
                setenv(kNames[i], saved_[i]->c_str(), 1);
            else
                unsetenv(kNames[i]);
        }
    }
    Output run(const std::vector<std::string> &args) { return jrltest::runTool(args, dir.path()); }

    static constexpr const char *kNames[] = {"HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR",
                                             "ZTJRL_STORE"};
    std::vector<std::optional<std::string>> saved_;
    TempDir dir;
};

// Runs f as the unprivileged user in a child; false when this process cannot (not root).
bool asNobody(const std::function<bool()> &f)
{
    if (geteuid() != 0)
        return false;
    const pid_t pid = fork();
    if (pid == 0) {
        if (setgroups(0, nullptr) != 0 || setresgid(kNobody, kNobody, kNobody) != 0 ||
            setresuid(kNobody, kNobody, kNobody) != 0)
            _exit(2);
        _exit(f() ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST_F(StorePaths, WithoutHomeOrXdgThereIsNoDefaultStore)
{
    const bool existed = fs::exists("/tmp/jrlctl/jrl.db");
    const Output r = run({"submit", "-q", "AAA1", "nowhere"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("no default log store"), std::string::npos) << r.err;
    EXPECT_EQ(fs::exists("/tmp/jrlctl/jrl.db"), existed);
}

TEST_F(StorePaths, RuntimeDirectoryServesWithoutHome)
{
    const fs::path runtime = dir.file("runtime");
    fs::create_directory(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    const Output r = run({"submit", "-q", "AAA1", "kept"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(fs::exists(runtime / "jrlctl" / "jrl.db"));
    EXPECT_EQ(fs::status(runtime / "jrlctl").permissions() & fs::perms::all, fs::perms::owner_all);
}

// A directory that is not the user's alone is refused, and nothing in it is touched.
TEST_F(StorePaths, DirectoriesNotTheUsersAloneAreRefused)
{
    struct Case {
        const char *name;
        bool otherUser;  // made by another user (needs root), else the user's but open to all
        bool plantStore; // an empty store file ready in it
        bool explicitPath;
    };
    // The other user reaches the test's directory.
    fs::permissions(dir.path(),
                    fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    const Case kCases[] = {
        {"default directory of another user, store planted", true, true, false},
        {"default directory of another user", true, false, false},
        {"default directory writable by all", false, false, false},
        {"new store in a directory writable by all", false, false, true},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        const fs::path state = dir.file(std::string("state-") + std::to_string(&c - kCases));
        const fs::path storeDir = state / "jrlctl";
        fs::create_directories(storeDir);
        if (c.otherUser) {
            // The other user's directory, as made in a directory open to all.
            fs::permissions(state, fs::perms::all | fs::perms::sticky_bit);
            fs::remove(storeDir);
            if (!asNobody([&] {
                    if (mkdir(storeDir.c_str(), 0777) != 0 || chmod(storeDir.c_str(), 0777) != 0)
                        return false;
                    if (!c.plantStore)
                        return true;
                    std::ofstream(storeDir / "jrl.db");
                    return chmod((storeDir / "jrl.db").c_str(), 0666) == 0;
                }))
                GTEST_SKIP() << "needs root";
        } else {
            fs::permissions(storeDir, fs::perms::all);
        }
        std::vector<std::string> args;
        if (c.explicitPath)
            args = {"--store", (storeDir / "new.db").string()};
        else
            setenv("XDG_STATE_HOME", state.c_str(), 1);
        args.insert(args.end(), {"submit", "-q", "AAA1", "must not be kept"});
        const Output r = run(args);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err.find("is not yours alone"), std::string::npos) << r.err;
        if (c.plantStore)
            EXPECT_EQ(fs::file_size(storeDir / "jrl.db"), 0u);
        else
            EXPECT_TRUE(fs::is_empty(storeDir));
        unsetenv("XDG_STATE_HOME");
    }
}

// A store that exists already is used where it is (the directory check is for new ones), but
// an empty file of another user is not made into one.
TEST_F(StorePaths, EmptyFileOfAnotherUserIsNotAdopted)
{
    const fs::path file = dir.file("given.db");
    std::ofstream{file};
    if (chown(file.c_str(), kNobody, kNobody) != 0)
        GTEST_SKIP() << "needs root";
    const Output r = run({"--store", file.string(), "submit", "-q", "AAA1", "x"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("the empty file belongs to uid 65534"), std::string::npos) << r.err;
    EXPECT_EQ(fs::file_size(file), 0u);
}

TEST_F(StorePaths, ExistingStoreInASharedDirectoryIsStillUsed)
{
    const fs::path shared = dir.file("shared");
    fs::create_directory(shared);
    const std::string store = (shared / "log.db").string();
    ASSERT_EQ(run({"--store", store, "submit", "-q", "AAA1", "one"}).exitCode, 0);
    fs::permissions(shared, fs::perms::all | fs::perms::sticky_bit);
    const Output r = run({"--store", store, "submit", "-q", "AAA1", "two"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(run({"--store", store, "range"}).out, "first 1 last 2\n");
}

} // namespace
