// The spool writer under faults: writers killed at random points, a full disk, hostile files at
// the spool path, a partial entry left behind, and a file replaced while a writer waits for the
// lock. Runs in a private mount namespace (the spool directory is the test's own tmpfs).
#include "ztjrlwrap.h"

#include "common/dlog_capture.hpp"
#include "record_fixture.hpp"
#include "spool_reader.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace
{

using zttest::Bytes;
using zttest::kSpoolPath;

constexpr const char kSpoolDir[] = "/var/run/jrlpop";
constexpr const char kOpenFailed[] =
    "JRLWRAP: SerializeJRservicedown: Could not open the DMDownLog file!!\n";

class SpoolFaults : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ::mkdir(kSpoolDir, 0755);
        std::remove(kSpoolPath);
    }
    void TearDown() override
    {
        ::umount(kSpoolDir);
        std::remove(kSpoolPath);
    }
    static int32_t write(const Bytes &v)
    {
        return SerializeJRservicedown(v.data(), static_cast<uint32_t>(v.size()));
    }
    // A payload that names its writer and number, padded to size bytes.
    static Bytes tagged(uint32_t writer, uint32_t n, size_t size)
    {
        Bytes v(size < 8 ? 8 : size, static_cast<uint8_t>(writer * 31 + n));
        std::memcpy(v.data(), &writer, 4);
        std::memcpy(v.data() + 4, &n, 4);
        return v;
    }
};

// Writers that are killed at random points, some of them inside a write, lose no entry they
// had reported as written, and no entry after a partial one becomes unreadable.
TEST_F(SpoolFaults, KilledWritersLoseNoAcknowledgedEntry)
{
    constexpr int kWriters = 8;
    int acks[2];
    ASSERT_EQ(::pipe(acks), 0);
    ASSERT_EQ(::fcntl(acks[0], F_SETFL, O_NONBLOCK), 0);
    // A writer appends entries numbered from firstN on and reports each one written.
    auto start = [&](uint32_t id, uint32_t firstN) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(acks[0]);
            std::mt19937 rng(id * 7919 + firstN);
            for (uint32_t n = firstN;; ++n) {
                // Up to 24 KiB, so that many writes span several pages and can be cut.
                const Bytes p = tagged(id, n, 8 + rng() % 24000);
                if (write(p) == SM_STATUS_SUCCESS) {
                    const uint32_t ack[2] = {id, n};
                    if (::write(acks[1], ack, sizeof ack) != sizeof ack)
                        ::_exit(1);
                }
            }
        }
        return pid;
    };
    std::set<std::pair<uint32_t, uint32_t>> acknowledged;
    auto drain = [&] {
        uint32_t ack[2];
        while (::read(acks[0], ack, sizeof ack) == sizeof ack)
            acknowledged.insert({ack[0], ack[1]});
    };
    std::vector<pid_t> pids(kWriters);
    std::vector<uint32_t> next(kWriters, 0);
    for (int i = 0; i < kWriters; ++i)
        pids[i] = start(i, 0);
    std::mt19937 rng(42);
    int kills = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    while (std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::microseconds(200 + rng() % 3000));
        drain();
        const int victim = static_cast<int>(rng() % kWriters);
        ::kill(pids[victim], SIGKILL);
        ::waitpid(pids[victim], nullptr, 0);
        ++kills;
        // A restarted writer numbers on from far above, so numbers never repeat.
        next[victim] += 1000000;
        pids[victim] = start(victim, next[victim]);
    }
    for (pid_t pid : pids) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    ::close(acks[1]);
    drain();
    ::close(acks[0]);
    ASSERT_GT(acknowledged.size(), 100u);
    ASSERT_GT(kills, 50);

    // One more writer cuts whatever the last kill left half-written.
    ASSERT_EQ(write(tagged(99, 0, 16)), SM_STATUS_SUCCESS);
    const auto entries = zttest::readSpool();
    ASSERT_TRUE(entries.has_value()) << "the spool file no longer splits into entries";
    std::map<std::pair<uint32_t, uint32_t>, int> found;
    for (const zttest::SpoolEntry &e : *entries) {
        uint32_t id = 0, n = 0;
        std::memcpy(&id, e.payload.data(), 4);
        std::memcpy(&n, e.payload.data() + 4, 4);
        EXPECT_EQ(e.payload, tagged(id, n, e.payload.size())) << "entry of writer " << id;
        ++found[{id, n}];
    }
    size_t lost = 0;
    for (const auto &a : acknowledged)
        lost += found.count(a) ? 0 : 1;
    EXPECT_EQ(lost, 0u) << "of " << acknowledged.size() << " acknowledged entries";
    for (const auto &[key, times] : found)
        EXPECT_EQ(times, 1) << "entry " << key.first << "/" << key.second;
}

// On a full disk the entries that could not be written leave nothing behind; once there is room
// again, the next entries are written behind the earlier ones and every one is readable.
TEST_F(SpoolFaults, FullDiskLeavesOnlyWholeEntries)
{
    ASSERT_EQ(::mount("tmpfs", kSpoolDir, "tmpfs", 0, "size=64k,mode=0755"), 0)
        << std::strerror(errno);
    const std::string ballast = std::string(kSpoolDir) + "/ballast";
    {
        std::FILE *f = std::fopen(ballast.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        const std::vector<char> b(16384, 'b');
        ASSERT_EQ(std::fwrite(b.data(), 1, b.size(), f), b.size());
        ASSERT_EQ(std::fclose(f), 0);
    }
    std::vector<Bytes> written;
    int failures = 0;
    zttest::DlogCapture cap;
    for (uint32_t n = 0; n < 40 && failures < 3; ++n) {
        const Bytes p = tagged(1, n, 3000 + n * 7);
        if (write(p) == SM_STATUS_SUCCESS)
            written.push_back(p);
        else
            ++failures;
    }
    ASSERT_EQ(failures, 3) << "the disk never filled";
    EXPECT_TRUE(cap.has("JRLWRAP: SerializeJRservicedown: Error!! Could not write event data to "
                        "the event log file!\n",
                        8) ||
                cap.has("JRLWRAP: SerializeJRservicedown: Error!! Could not write size to the "
                        "event log file!\n",
                        8))
        << cap.dump();
    ASSERT_EQ(::unlink(ballast.c_str()), 0);
    for (uint32_t n = 100; n < 102; ++n) {
        const Bytes p = tagged(1, n, 3000);
        ASSERT_EQ(write(p), SM_STATUS_SUCCESS);
        written.push_back(p);
    }
    const auto entries = zttest::readSpool();
    ASSERT_TRUE(entries.has_value()) << "the spool file no longer splits into entries";
    ASSERT_EQ(entries->size(), written.size());
    for (size_t i = 0; i < written.size(); ++i)
        EXPECT_EQ((*entries)[i].payload, written[i]) << "entry " << i;
}

// What a writer killed inside its write leaves (a length and part of the payload) is cut by
// the next writer, so the entries behind it are read as written.
TEST_F(SpoolFaults, PartialEntryIsCutByTheNextWriter)
{
    const Bytes first = tagged(1, 1, 40);
    ASSERT_EQ(write(first), SM_STATUS_SUCCESS);
    struct Case {
        const char *name;
        Bytes tail;
    };
    const Case kCases[] = {
        {"part of a length field", {0x40, 0x00}},
        {"a length and part of its payload", {0x40, 0x00, 0x00, 0x00, 1, 2, 3}},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        {
            std::FILE *f = std::fopen(kSpoolPath, "ab");
            ASSERT_NE(f, nullptr);
            ASSERT_EQ(std::fwrite(c.tail.data(), 1, c.tail.size(), f), c.tail.size());
            std::fclose(f);
        }
        const Bytes next = tagged(2, 2, 30);
        ASSERT_EQ(write(next), SM_STATUS_SUCCESS);
        const auto entries = zttest::readSpool();
        ASSERT_TRUE(entries.has_value());
        ASSERT_GE(entries->size(), 2u);
        EXPECT_EQ(entries->front().payload, first);
        EXPECT_EQ(entries->back().payload, next);
    }
}

// Only a regular file at the spool path is written: a FIFO would hold every submission while the
// service is down, a link would let whoever can write the directory pick the file a privileged
// caller appends to. A new file is readable by its owner only, whatever the umask.
TEST_F(SpoolFaults, HostileFilesAtTheSpoolPath)
{
    const std::string target = std::string(kSpoolDir) + "/someone-elses";
    struct Case {
        const char *name;
        int (*make)(const std::string &target);
    };
    const Case kCases[] = {
        {"FIFO", [](const std::string &) { return ::mkfifo(kSpoolPath, 0666); }},
        {"symbolic link to a file",
         [](const std::string &t) { return ::symlink(t.c_str(), kSpoolPath); }},
        {"dangling symbolic link",
         [](const std::string &) { return ::symlink("/var/run/jrlpop/nowhere", kSpoolPath); }},
        {"directory", [](const std::string &) { return ::mkdir(kSpoolPath, 0755); }},
    };
    ::alarm(20); // a blocking open ends the test instead of hanging it
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        {
            std::FILE *f = std::fopen(target.c_str(), "wb");
            ASSERT_NE(f, nullptr);
            std::fputs("keep me", f);
            std::fclose(f);
        }
        ASSERT_EQ(c.make(target), 0);
        zttest::DlogCapture cap;
        EXPECT_EQ(write(tagged(1, 1, 20)), SM_STATUS_FAILURE);
        EXPECT_TRUE(cap.has(kOpenFailed, 8)) << cap.dump();
        EXPECT_EQ(zttest::readFileBytes(target), Bytes({'k', 'e', 'e', 'p', ' ', 'm', 'e'}));
        struct stat st {
        };
        EXPECT_NE(::stat("/var/run/jrlpop/nowhere", &st), 0) << "nothing created through a link";
        if (::rmdir(kSpoolPath) != 0)
            ::unlink(kSpoolPath);
    }
    ::alarm(0);

    const mode_t old = ::umask(0);
    EXPECT_EQ(write(tagged(1, 2, 20)), SM_STATUS_SUCCESS);
    ::umask(old);
    struct stat st {
    };
    ASSERT_EQ(::stat(kSpoolPath, &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A writer waiting for the lock while the file is replaced (jrlctl spool replay removes entries
// that way) appends to the new file, not to the one that no longer has the name.
TEST_F(SpoolFaults, WriterFollowsAFileReplacedWhileItWaited)
{
    ASSERT_EQ(write(tagged(1, 1, 20)), SM_STATUS_SUCCESS);
    const int old = ::open(kSpoolPath, O_RDWR);
    ASSERT_GE(old, 0);
    ASSERT_EQ(::flock(old, LOCK_EX), 0);
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(write(tagged(2, 2, 24)) == SM_STATUS_SUCCESS ? 0 : 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const std::string next = std::string(kSpoolDir) + "/next";
    {
        std::FILE *f = std::fopen(next.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fclose(f);
    }
    ASSERT_EQ(::rename(next.c_str(), kSpoolPath), 0);
    ::flock(old, LOCK_UN);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    struct stat st {
    };
    ASSERT_EQ(::fstat(old, &st), 0);
    EXPECT_EQ(st.st_size, 24) << "the replaced file got nothing more";
    ::close(old);
    const auto entries = zttest::readSpool();
    ASSERT_TRUE(entries.has_value());
    ASSERT_EQ(entries->size(), 1u);
    EXPECT_EQ(entries->front().payload, tagged(2, 2, 24));
}

} // namespace
