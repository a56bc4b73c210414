// The debug-log and export copies under faults: a destination swapped to a debug log while the
// copy runs, a copy that fails on a full disk, FIFOs and other files that are not regular at
// either end. Runs in a private mount namespace (the debug logs under /mnt are the test's own).
#include "ztjrlwrap.h"

#include "common/dlog_capture.hpp"
#include "debuglog_files.hpp"
#include "zt_support.h"
#include "ztsim.h"

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace fs = std::filesystem;

namespace
{

using zttest::kDebugLog1;
using zttest::kDebugLog2;
using zttest::readFile;
using zttest::writeFile;

class CopyFaults : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/ztjrl-copy-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        fs::create_directory(exports());
        fs::create_directory(out());
        ::setenv("TMPDIR", exports().c_str(), 1);
        const char *const attrs[] = {"Message", "Fan 1 failed", nullptr};
        ASSERT_EQ(ztsim_jrl_put(1, 1, 2, 3, 1700000000, "ZTC0101", attrs), 0);
        ztsim_jrl_set_range(1, 1);
        writeFile(kDebugLog1, kLog1);
        writeFile(kDebugLog2, kLog2);
        ::alarm(60); // a copy that blocks on a FIFO ends the test instead of hanging it
    }
    void TearDown() override
    {
        ::alarm(0);
        ::umount(out().c_str());
        ::unsetenv("TMPDIR");
        std::error_code ec;
        fs::remove_all(root_, ec);
        fs::remove(kDebugLog1, ec);
        fs::remove(kDebugLog2, ec);
    }
    fs::path exports() const { return root_ / "exports"; }
    fs::path out() const { return root_ / "out"; }
    // Names in out/ other than the ones given: what a copy left behind.
    size_t strayFiles(std::initializer_list<std::string> known) const
    {
        size_t n = 0;
        for (const auto &e : fs::directory_iterator(out()))
            if (std::find(known.begin(), known.end(), e.path().filename().string()) == known.end())
                ++n;
        return n;
    }

    static constexpr const char *kLog1 = "{\"log\":1}\n";
    static constexpr const char *kLog2 = "{\"log\":2}\n";
    zttest::DlogCapture cap;
    fs::path root_;
};

// A destination that flips between a file of the caller's and a link to a debug log while the
// copies run never lets a copy write the debug log: each copy replaces the name it checked, or
// is refused.
TEST_F(CopyFaults, DestinationSwappedToADebugLogDuringTheCopy)
{
    const fs::path dest = out() / "copy.json";
    const fs::path plain = out() / "plain.json", link = out() / "link.json";
    std::atomic<bool> stop{false};
    std::thread flipper([&] {
        for (unsigned i = 0; !stop; ++i) {
            std::error_code ec;
            if (i % 2) {
                writeFile(plain, "mine\n");
                fs::rename(plain, dest, ec);
            } else {
                fs::remove(link, ec);
                fs::create_symlink(kDebugLog1, link, ec);
                fs::rename(link, dest, ec);
            }
        }
    });
    int copied = 0, refused = 0;
    for (int i = 0; i < 400; ++i) {
        const int32_t rc = i % 2 ? ZTJRLWRAPExportdebugLogToFile(dest.c_str(), 0)
                                 : ZTJRLWRAPExportLogToFile(dest.c_str(), 1);
        (rc == 0 ? copied : refused)++;
        ASSERT_TRUE(rc == 0 || rc == JRL_STATUS_FILE_COPY_FAILED) << rc;
        ASSERT_EQ(readFile(kDebugLog1), kLog1) << "after " << i << " copies";
    }
    stop = true;
    flipper.join();
    EXPECT_EQ(readFile(kDebugLog2), kLog2);
    EXPECT_GT(copied + refused, 0);
}

// A copy that fails part-way (the destination's file system fills up) reports the failure and
// leaves what was at the destination as it was, with no fragment beside it.
TEST_F(CopyFaults, FailedCopyKeepsTheEarlierFile)
{
    ASSERT_EQ(::mount("tmpfs", out().c_str(), "tmpfs", 0, "size=64k"), 0) << std::strerror(errno);
    const fs::path dest = out() / "debug.json";
    writeFile(dest, "good earlier copy\n");
    writeFile(kDebugLog1, std::string(200000, 'x'));
    EXPECT_EQ(ZTJRLWRAPExportdebugLogToFile(dest.c_str(), 1), JRL_STATUS_FILE_COPY_FAILED);
    EXPECT_EQ(readFile(dest), "good earlier copy\n");
    EXPECT_EQ(strayFiles({"debug.json"}), 0u);

    // The support library's copy on its own: the same.
    EXPECT_NE(SMFileCopy(kDebugLog1, dest.c_str(), 1), 0);
    EXPECT_EQ(readFile(dest), "good earlier copy\n");
    EXPECT_EQ(strayFiles({"debug.json"}), 0u);

    // With room, the copy replaces the file whole.
    writeFile(kDebugLog1, kLog1);
    EXPECT_EQ(ZTJRLWRAPExportdebugLogToFile(dest.c_str(), 1), 0);
    EXPECT_EQ(readFile(dest), kLog1);
    EXPECT_EQ(strayFiles({"debug.json"}), 0u);
}

// Only regular files are copied from and onto: a FIFO at either end would block the caller for
// ever, a directory or device is no place for a copy.
TEST_F(CopyFaults, FilesThatAreNotRegularAreRefused)
{
    const fs::path fifo = out() / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        const char *name;
        int32_t (*copy)(const char *dest);
        std::string dest;
    };
    const Case kCases[] = {
        {"debug log onto a FIFO", [](const char *d) { return ZTJRLWRAPExportdebugLogToFile(d, 1); },
         fifo.string()},
        {"export onto a FIFO", [](const char *d) { return ZTJRLWRAPExportLogToFile(d, 1); },
         fifo.string()},
        {"debug log onto a directory",
         [](const char *d) { return ZTJRLWRAPExportdebugLogToFile(d, 1); }, out().string()},
        {"debug log onto a device",
         [](const char *d) { return ZTJRLWRAPExportdebugLogToFile(d, 1); }, "/dev/null"},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.copy(c.dest.c_str()), JRL_STATUS_FILE_COPY_FAILED);
    }
    struct stat st {
    };
    ASSERT_EQ(::stat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the FIFO is still there";
    ASSERT_EQ(::stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));

    // A FIFO in place of a debug log is not read.
    fs::remove(kDebugLog2);
    ASSERT_EQ(::mkfifo(kDebugLog2, 0600), 0);
    EXPECT_EQ(ZTJRLWRAPExportdebugLogToFile((out() / "copy").c_str(), 0),
              JRL_STATUS_FILE_COPY_FAILED);
    EXPECT_FALSE(fs::exists(out() / "copy"));
    // Nor by the support library's copy.
    EXPECT_NE(SMFileCopy(kDebugLog2, (out() / "copy").c_str(), 1), 0);
    EXPECT_NE(SMFileCopy(kDebugLog1, fifo.c_str(), 1), 0);
}

// The support library's copy never copies a file onto itself (it would truncate it).
TEST_F(CopyFaults, CopyOntoItselfIsRefused)
{
    const fs::path a = out() / "a";
    writeFile(a, "content\n");
    fs::create_symlink(a, out() / "alias");
    EXPECT_NE(SMFileCopy(a.c_str(), a.c_str(), 1), 0);
    EXPECT_NE(SMFileCopy(a.c_str(), (out() / "alias").c_str(), 1), 0);
    EXPECT_EQ(readFile(a), "content\n");
}

} // namespace
