// Writers in several processes append to the spool file at once; the file must hold every entry
// whole, none interleaved with another. The children only write, so the test is sound under
// ThreadSanitizer as well.
#include "ztjrlwrap.h"

#include "record_fixture.hpp"
#include "spool_reader.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <map>

namespace
{

using zttest::Bytes;

constexpr int kWriters = 8;
constexpr int kEntriesPerWriter = 200;
constexpr size_t kIdBytes = 4; // writer (u16) and entry number (u16) at the payload's start

// Sizes from 4 to 32768 bytes, different for every writer and entry, many of them larger than a
// page so that one entry takes several writes.
size_t payloadSize(int writer, int entry)
{
    uint32_t x = static_cast<uint32_t>(writer * 7919 + entry * 104729 + 17);
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return kIdBytes + x % (32768 - kIdBytes + 1);
}

uint8_t fillByte(int writer, int entry, size_t i)
{
    return static_cast<uint8_t>(writer * 31 + entry * 7 + i);
}

Bytes payloadFor(int writer, int entry)
{
    Bytes v(payloadSize(writer, entry));
    zttest::putLE(v, 0, static_cast<uint64_t>(writer), 2);
    zttest::putLE(v, 2, static_cast<uint64_t>(entry), 2);
    for (size_t i = kIdBytes; i < v.size(); ++i)
        v[i] = fillByte(writer, entry, i);
    return v;
}

TEST(SpoolConcurrency, ProcessesAppendWholeEntries)
{
    ::mkdir("/var/run/jrlpop", 0755);
    std::remove(zttest::kSpoolPath);

    std::vector<pid_t> children;
    for (int w = 0; w < kWriters; ++w) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            int failures = 0;
            for (int e = 0; e < kEntriesPerWriter; ++e) {
                const Bytes p = payloadFor(w, e);
                failures += SerializeJRservicedown(p.data(), static_cast<uint32_t>(p.size())) != 0;
            }
            ::_exit(failures == 0 ? 0 : 1);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a writer failed";
    }

    const auto file = zttest::readFileBytes(zttest::kSpoolPath);
    ASSERT_TRUE(file.has_value());
    size_t expectedBytes = 0;
    for (int w = 0; w < kWriters; ++w)
        for (int e = 0; e < kEntriesPerWriter; ++e)
            expectedBytes += 4 + payloadSize(w, e);
    EXPECT_EQ(file->size(), expectedBytes);

    const auto entries = zttest::parseSpool(*file);
    ASSERT_TRUE(entries.has_value()) << "the file does not split into whole entries";
    ASSERT_EQ(entries->size(), size_t{kWriters} * kEntriesPerWriter);
    std::map<int, int> nextEntry; // each writer's entries arrive in the order it wrote them
    for (const zttest::SpoolEntry &entry : *entries) {
        ASSERT_GE(entry.payload.size(), kIdBytes);
        const int w = static_cast<int>(zttest::getLE(entry.payload.data(), 2));
        const int e = static_cast<int>(zttest::getLE(entry.payload.data() + 2, 2));
        ASSERT_LT(w, kWriters);
        ASSERT_EQ(e, nextEntry[w]) << "writer " << w;
        ++nextEntry[w];
        ASSERT_EQ(entry.payload, payloadFor(w, e)) << "writer " << w << " entry " << e;
    }
    for (int w = 0; w < kWriters; ++w)
        EXPECT_EQ(nextEntry[w], kEntriesPerWriter);
    std::remove(zttest::kSpoolPath);
}

} // namespace
