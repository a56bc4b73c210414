// The offline spool writer, seen through the exported function and the file it leaves. Runs in
// a private mount namespace: /var/run/jrlpop is a fresh, empty directory of this test's own.
#include "ztjrlwrap.h"

#include "common/dlog_capture.hpp"
#include "record_fixture.hpp"
#include "spool_reader.hpp"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

namespace
{

using zttest::Bytes;
using zttest::kSpoolPath;

constexpr const char kSpoolDir[] = "/var/run/jrlpop";

class SpoolFile : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ::mkdir(kSpoolDir, 0755);
        std::remove(kSpoolPath);
    }
    void TearDown() override
    {
        std::remove(kSpoolPath);
        ::mkdir(kSpoolDir, 0755);
    }
    static Bytes pattern(size_t n, uint8_t seed)
    {
        Bytes v(n);
        for (size_t i = 0; i < n; ++i)
            v[i] = static_cast<uint8_t>(seed + i * 13);
        return v;
    }
    static int32_t write(const Bytes &v)
    {
        return SerializeJRservicedown(v.data(), static_cast<uint32_t>(v.size()));
    }
};

TEST_F(SpoolFile, RefusedArgumentsWriteNothing)
{
    const Bytes big(32769, 1);
    struct Case {
        const char *name;
        const void *data;
        uint32_t size;
        const char *line;
    } const cases[] = {
        {"NULL payload", nullptr, 10, "JRLWRAP: SerializeJRservicedown: eventData is NULL!!\n"},
        {"size 0", big.data(), 0, "JRLWRAP: SerializeJRservicedown: Invalid size parameter: 0\n"},
        {"one byte too many", big.data(), 32769,
         "JRLWRAP: SerializeJRservicedown: Invalid size parameter: 32769\n"},
        {"size far too large", big.data(), 0xFFFFFFFF,
         "JRLWRAP: SerializeJRservicedown: Invalid size parameter: 4294967295\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        zttest::DlogCapture cap;
        EXPECT_EQ(SerializeJRservicedown(c.data, c.size), SM_STATUS_FAILURE);
        EXPECT_TRUE(cap.has(c.line, 8)) << cap.dump();
        EXPECT_TRUE(cap.has("JRLWRAP: SerializeJRservicedown: Entry!!\n", 9));
        EXPECT_FALSE(zttest::readFileBytes(kSpoolPath).has_value()) << "file created";
    }
}

TEST_F(SpoolFile, EntriesAppendInOrderWithTheirLength)
{
    zttest::DlogCapture cap;
    const Bytes payloads[] = {pattern(1, 1), pattern(32768, 2), pattern(4, 3), pattern(333, 4)};
    for (const Bytes &p : payloads)
        EXPECT_EQ(write(p), SM_STATUS_SUCCESS);
    EXPECT_TRUE(cap.has("JRLWRAP: SerializeJRservicedown: Exit!!\n", 9));

    const auto file = zttest::readFileBytes(kSpoolPath);
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(file->size(), 4 * 4 + 1 + 32768 + 4 + 333u);
    const auto entries = zttest::parseSpool(*file);
    ASSERT_TRUE(entries.has_value());
    ASSERT_EQ(entries->size(), std::size(payloads));
    for (size_t i = 0; i < entries->size(); ++i) {
        EXPECT_EQ((*entries)[i].length, payloads[i].size());
        EXPECT_EQ((*entries)[i].payload, payloads[i]);
    }
}

TEST_F(SpoolFile, CommentRecordEntryBytes)
{
    // A 52-byte comment-insertion record spooled with its kind: length 56, kind 8, the record.
    zttest::RecordBytes comment;
    comment.seq = 1234;
    comment.add(TLV_TAG_JRL_Comment, zttest::commentValue(1700000000, std::string("u\0c\0", 4)));
    const Bytes record = comment.encode();
    ASSERT_EQ(record.size(), 52u);
    Bytes payload{8, 0, 0, 0};
    payload.insert(payload.end(), record.begin(), record.end());
    ASSERT_EQ(write(payload), SM_STATUS_SUCCESS);

    Bytes expected{56, 0, 0, 0, 8, 0, 0, 0};
    expected.insert(expected.end(), record.begin(), record.end());
    EXPECT_EQ(zttest::readFileBytes(kSpoolPath), expected);
}

TEST_F(SpoolFile, MissingDirectoryIsNotCreated)
{
    ASSERT_EQ(::rmdir(kSpoolDir), 0);
    zttest::DlogCapture cap;
    EXPECT_EQ(write(pattern(10, 0)), SM_STATUS_FAILURE);
    EXPECT_TRUE(
        cap.has("JRLWRAP: SerializeJRservicedown: Could not open the DMDownLog file!!\n", 8))
        << cap.dump();
    struct stat st {
    };
    EXPECT_NE(::stat(kSpoolDir, &st), 0);
}

// A write that stops part-way (here at a file size limit, as on a full disk) fails with the
// line of the field that did not reach the file, and leaves no part of the entry behind: the
// file is as long as before, so entries appended later stay readable. The limit is set in a
// child so that the test process keeps its own.
TEST_F(SpoolFile, FailedWriteLeavesNoPartialEntry)
{
    struct Case {
        const char *name;
        rlim_t limit; // bytes the file may reach: the first entry (14 bytes) plus this
        const char *line;
    };
    constexpr Case kCases[] = {
        {"length cut", 2,
         "JRLWRAP: SerializeJRservicedown: Error!! Could not write size to the event log "
         "file!\n"},
        {"payload cut", 10,
         "JRLWRAP: SerializeJRservicedown: Error!! Could not write event data to the event log "
         "file!\n"},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        ::unlink(kSpoolPath);
        const Bytes first = pattern(10, 1);
        ASSERT_EQ(write(first), SM_STATUS_SUCCESS);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{14 + c.limit, 14 + c.limit};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            zttest::DlogCapture cap;
            const Bytes payload = pattern(100, 0);
            const int32_t rc = SerializeJRservicedown(payload.data(), 100);
            ::_exit(rc == SM_STATUS_FAILURE && cap.has(c.line, 8) ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
        const Bytes second = pattern(20, 2);
        ASSERT_EQ(write(second), SM_STATUS_SUCCESS);
        const auto entries = zttest::readSpool();
        ASSERT_TRUE(entries.has_value()) << "the file no longer splits into entries";
        ASSERT_EQ(entries->size(), 2u);
        EXPECT_EQ((*entries)[0].payload, first);
        EXPECT_EQ((*entries)[1].payload, second);
    }
}

TEST_F(SpoolFile, AppendsBehindExistingContent)
{
    const Bytes first = pattern(7, 9);
    ASSERT_EQ(write(first), SM_STATUS_SUCCESS);
    ASSERT_EQ(write(first), SM_STATUS_SUCCESS);
    const auto entries = zttest::readSpool();
    ASSERT_TRUE(entries.has_value());
    ASSERT_EQ(entries->size(), 2u);
    EXPECT_EQ((*entries)[1].payload, first);
}

} // namespace
