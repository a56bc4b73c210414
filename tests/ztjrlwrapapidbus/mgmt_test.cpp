// Clearing, exporting and sizing the event log, and copying the persistent debug logs. Runs in
// a private mount namespace: the debug-log files under /mnt are the test's own.
#include "ztjrlwrap.h"

#include "common/dlog_capture.hpp"
#include "debuglog_files.hpp"
#include "ztsim.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <linux/magic.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

// remove() as the library sees it: fails with g_failRemove as errno while that is non-zero, so
// the path where the export file cannot be deleted can be reached. Exported so that it takes
// the place of the C library's remove() for the library under test too.
static int g_failRemove = 0;

// Because this definition takes the place of the C library's, it has to find the real function
// itself; calling remove() by name here would recurse without end.
extern "C" __attribute__((visibility("default"))) int remove(const char *path)
{
    // Fails the way the C library does, with -1 and the reason in errno, since the library under
    // test logs that errno. The file stays on disk.
    if (g_failRemove) {
        errno = g_failRemove;
        return -1;
    }
    using RemoveFn = int (*)(const char *);
    // RTLD_NEXT searches the objects loaded after this one, which skips this definition. The
    // lookup runs once, on the first call that is not made to fail.
    static RemoveFn real = reinterpret_cast<RemoveFn>(::dlsym(RTLD_NEXT, "remove"));
    return real(path);
}

namespace
{

using zttest::kDebugDir;
using zttest::kDebugLog1;
using zttest::kDebugLog2;
using zttest::readFile;
using zttest::writeFile;

// Regular files anywhere below dir.
std::vector<fs::path> filesBelow(const fs::path &dir)
{
    // The order of the result is unspecified, so callers compare only its size or use its single
    // element. A missing dir makes the iterator throw, so the directory has to exist first.
    std::vector<fs::path> out;
    for (const auto &e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file())
            out.push_back(e.path());
    return out;
}

// A scratch directory per test; the simulated service writes its export files below
// exports/ (TMPDIR), the test's destinations go to out/.
class LogTest : public ::testing::Test
{
  protected:
    // Points TMPDIR at exports() before the test body runs, so that files written by the service
    // can be counted apart from the test's own output in out().
    void SetUp() override
    {
        // mkdtemp() writes the final name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/ztjrl-mgmt-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        fs::create_directory(exports());
        fs::create_directory(out());
        // The old value is copied into a string before setenv(), because the pointer from getenv()
        // may no longer be valid after the environment changes.
        const char *old = std::getenv("TMPDIR");
        if (old)
            oldTmpdir_ = old;
        ::setenv("TMPDIR", exports().c_str(), 1);
        // Names and values alternate and a null pointer ends the list; leaving it out would let
        // the reader run past the array.
        const char *const attrs[] = {"Message", "Fan 1 failed", nullptr};
        // One record is in the log before each test, so an export has content and clearing has
        // something to remove.
        ASSERT_EQ(ztsim_jrl_put(1, 1, 2, 3, 1700000000, "ZTC0101", attrs), 0);
        ztsim_jrl_set_range(1, 1);
    }
    // googletest also runs this after a failed assertion in the test body, so the environment and
    // the scratch directory are put back in that case too.
    void TearDown() override
    {
        if (oldTmpdir_.empty())
            ::unsetenv("TMPDIR");
        else
            ::setenv("TMPDIR", oldTmpdir_.c_str(), 1);
        // With an error_code, a failed clean-up does not throw out of TearDown.
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    fs::path exports() const { return root_ / "exports"; }
    fs::path out() const { return root_ / "out"; }

    // googletest builds a new fixture object for each test, but all cases of a table share this
    // one; loops call clear() where a line from an earlier case could satisfy a later check.
    zttest::DlogCapture cap;
    fs::path root_;
    // Empty means that TMPDIR was not set, and TearDown then unsets it instead of restoring an
    // empty value.
    std::string oldTmpdir_;
};

// Only an answer of 0 counts as success. An answer of 5 and both kinds of exception come back as
// -1, and the log line is what tells them apart: the number is logged at level 9, an exception at
// level 1.
TEST_F(LogTest, ClearMapsEveryServiceAnswerToZeroOrMinusOne)
{
    struct Case {
        const char *name;
        int how;
        long value;
        const char *text;
        int32_t status;
        const char *line;
        int level;
    };
    constexpr Case kCases[] = {
        {"cleared", ZTSIM_FAULT_NONE, 0, nullptr, 0,
         "JRLWRAP: ZTJRLWRAPIntfClearLogDBus: ClearJRLog returned 0, status=0\n", 9},
        {"service answers 5", ZTSIM_FAULT_RETURN, 5, nullptr, -1,
         "JRLWRAP: ZTJRLWRAPIntfClearLogDBus: ClearJRLog returned 5, status=-1\n", 9},
        {"standard exception", ZTSIM_FAULT_THROW, 0, "no bus", -1,
         "JRLWRAP: ZTJRLWRAPIntfClearLogDBus: DBus call failed: no bus\n", 1},
        {"foreign exception", ZTSIM_FAULT_THROW_OTHER, 0, nullptr, -1,
         "JRLWRAP: ZTJRLWRAPIntfClearLogDBus: DBus call failed: unknown exception\n", 1},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        cap.clear();
        // Sets the service's behaviour before the call; the ZTSIM_FAULT_NONE case lets the real
        // simulated clear run.
        ztsim_fault("JRL::ClearJRLog", c.how, c.value, c.text, 0);
        EXPECT_EQ(ZTJRLWRAPClearLog(), c.status);
        EXPECT_TRUE(cap.has("JRLWRAP: ZTJRLWRAPIntfClearLogDBus: entry\n", 9)) << cap.dump();
        EXPECT_TRUE(cap.has(c.line, c.level)) << cap.dump();
        // The exit line is expected on the exception paths too, so the library may not let an
        // exception skip its trace.
        const std::string exitLine = "JRLWRAP: ZTJRLWRAPIntfClearLogDBus: exit, returning " +
                                     std::to_string(c.status) + "\n";
        EXPECT_TRUE(cap.has(exitLine, 9)) << cap.dump();
    }
    // The foreign-exception fault of the last case is still in force here. The cast shows the same
    // -1 as an unsigned caller reads it.
    EXPECT_EQ(static_cast<uint32_t>(ZTJRLWRAPClearLog()), 0xFFFFFFFFu);
}

TEST_F(LogTest, ClearEmptiesTheLog)
{
    EXPECT_EQ(ZTJRLWRAPClearLog(), 0);
    // A zero status alone would not prove the clear happened; the record put in by SetUp has to be
    // gone as well.
    EXPECT_EQ(ztsim_jrl_count(), 0u);
}

// Each case calls one entry point and then asks the simulator what arrived. The option is a 16-bit
// pattern, so -1 is seen as 65535, and any non-zero flag is seen as 1: flag 7 arrives as legacy 1.
// The legacy XML entry takes no option and sends option 1 with the flag set.
TEST_F(LogTest, ExportHandsOptionAndFlagToTheServiceAsReceived)
{
    struct Case {
        const char *name;
        // The entry points differ in their parameters, so captureless lambdas, which convert to
        // plain function pointers, give them one common shape.
        int (*call)(char **);
        uint16_t option;
        int legacy;
    };
    static const Case kCases[] = {
        {"legacy XML", [](char **p) { return int(ZTJRLWRAPExportLogLegacyXML(p)); }, 1, 1},
        {"option 5", [](char **p) { return int(ZTJRLWRAPExportLog(p, 5)); }, 5, 0},
        {"option -1", [](char **p) { return int(ZTJRLWRAPExportLog(p, -1)); }, 65535, 0},
        {"interface, flag 7", [](char **p) { return int(ZTJRLWRAPIntfExportLogDBus(p, 2, 7)); }, 2,
         1},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        char *name = nullptr;
        ASSERT_EQ(c.call(&name), 0) << cap.dump();
        ASSERT_NE(name, nullptr);
        uint16_t option = 0;
        // -1 is neither of the two flag values, so a query that fails to fill it in cannot pass as
        // a match.
        int legacy = -1;
        ASSERT_GT(ztsim_jrl_last_export(&option, &legacy), 0u);
        EXPECT_EQ(option, c.option);
        EXPECT_EQ(legacy, c.legacy);
        // The name is the service's file, which stays where it was written.
        EXPECT_TRUE(fs::exists(name)) << name;
        EXPECT_TRUE(cap.has("JRLWRAP: ZTJRLWRAPIntfExportLogDBus: exit, returning 0\n", 9));
        // The caller owns the returned name and gives it back through the library's own free
        // function. That releases the string only; the file it names is still there.
        ZTJRLWRAPFreeGeneric(name);
    }
}

// An empty name from the service is still a success: the caller gets an allocated block holding
// just the terminator, which it must free like any other name, and not a null pointer.
TEST_F(LogTest, ExportOfAnEmptyNameGivesAOneByteBlock)
{
    ztsim_fault("JRL::ExportJRLog", ZTSIM_FAULT_RETURN, 0, nullptr, 0);
    // The address 0x1 is only compared, never dereferenced. It shows that the library stored a new
    // pointer, which a null start value could not tell from a null result.
    char *name = reinterpret_cast<char *>(0x1);
    ASSERT_EQ(ZTJRLWRAPExportLog(&name, 1), 0);
    ASSERT_NE(name, reinterpret_cast<char *>(0x1));
    EXPECT_EQ(name[0], '\0');
    ZTJRLWRAPFreeGeneric(name);
}

TEST_F(LogTest, ExportFailuresLeaveTheOutPointerAlone)
{
    // The address of a local serves as a recognisable value that no allocation can return, so an
    // unchanged pointer proves that the library did not write to it.
    char sentinel = 0;
    char *const untouched = &sentinel;
    struct Case {
        const char *name;
        int how;
        const char *text;
        unsigned long failAlloc;
        int32_t status;
        const char *line;
        int level;
    };
    // The memory case has no fixed line because its message contains the length of the file name,
    // which is known only at run time.
    constexpr Case kCases[] = {
        {"standard exception", ZTSIM_FAULT_THROW, "bus gone", 0, -1,
         "JRLWRAP: ZTJRLWRAPIntfExportLogDBus: DBus call failed: bus gone\n", 1},
        {"foreign exception", ZTSIM_FAULT_THROW_OTHER, nullptr, 0, -1,
         "JRLWRAP: ZTJRLWRAPIntfExportLogDBus: DBus call failed: unknown exception\n", 1},
        {"no memory for the name", ZTSIM_FAULT_NONE, nullptr, 1, SM_STATUS_NO_MEMORY, nullptr, 8},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        cap.clear();
        ztsim_fault("JRL::ExportJRLog", c.how, 0, c.text, 0);
        char *name = untouched;
        std::string expectedLine;
        if (c.failAlloc) {
            // Find the name the service is about to return to know the logged length.
            char *probe = nullptr;
            // This export has to succeed, so it comes before the allocation failure is armed. The
            // check relies on the next export having a name of the same length.
            ASSERT_EQ(ZTJRLWRAPExportLog(&probe, 1), 0);
            // The logged length counts the terminator: a name of 30 characters would be logged as
            // len=31.
            expectedLine = "JRLWRAP: ZTJRLWRAPIntfExportLogDBus: cannot allocate memory for log "
                           "file name (len=" +
                           std::to_string(std::string(probe).size() + 1) + ")\n";
            ZTJRLWRAPFreeGeneric(probe);
            // Armed directly before the call under test, so that the failure hits the allocation
            // of the name and not one made by the probe.
            ztsim_fail_alloc(c.failAlloc);
        } else {
            expectedLine = c.line;
        }
        EXPECT_EQ(ZTJRLWRAPExportLog(&name, 1), c.status);
        EXPECT_EQ(name, untouched);
        EXPECT_TRUE(cap.has(expectedLine, c.level)) << cap.dump();
        const std::string exitLine = "JRLWRAP: ZTJRLWRAPIntfExportLogDBus: exit, returning " +
                                     std::to_string(c.status) + "\n";
        EXPECT_TRUE(cap.has(exitLine, 9)) << cap.dump();
        // Both settings outlive the call, so they are cleared before the next case sets its own.
        ztsim_fault("JRL::ExportJRLog", ZTSIM_FAULT_NONE, 0, nullptr, 0);
        ztsim_fail_alloc(0);
    }
}

// The pointer check comes before the bus call, so a bad argument costs no export and leaves no
// export file behind. The call counters prove it.
TEST_F(LogTest, NullPointersAreRefusedWithoutAServiceCall)
{
    EXPECT_EQ(ZTJRLWRAPExportLog(nullptr, 1), SM_STATUS_INVALID_PARAMETER);
    EXPECT_EQ(ZTJRLWRAPExportLogLegacyXML(nullptr), SM_STATUS_INVALID_PARAMETER);
    EXPECT_EQ(ZTJRLWRAPExportLogToFile(nullptr, 1), SM_STATUS_INVALID_PARAMETER);
    EXPECT_EQ(ZTJRLWRAPExportLogToFileLegacyXML(nullptr), SM_STATUS_INVALID_PARAMETER);
    EXPECT_EQ(ztsim_calls("JRL::ExportJRLog"), 0u);

    EXPECT_EQ(ZTJRLWRAPExportSize(nullptr), SM_STATUS_INVALID_PARAMETER);
    EXPECT_EQ(ztsim_calls("JRL::GetJRLogFileSize"), 0u);
    EXPECT_TRUE(cap.has("JRLWRAP: ZTJRLWRAPIntfExportSize: logSize is NULL\n", 8));
    // The refusal in the size function returns before its exit trace, unlike the bus failures,
    // which do write one. No captured line may contain that text, at any level.
    for (const zttest::LogLine &l : cap.lines())
        EXPECT_EQ(l.text.find("ZTJRLWRAPIntfExportSize: exit"), std::string::npos) << l.text;
}

// The library exports to the service's own file, copies that to the destination and then deletes
// it. A plain export made first supplies the expected bytes, since both exports read the same
// single record.
TEST_F(LogTest, ExportToFileCopiesThenRemovesTheExportFile)
{
    char *name = nullptr;
    ASSERT_EQ(ZTJRLWRAPExportLog(&name, 1), 0);
    // Read before the clean-up below deletes the file.
    const std::string expected = readFile(name);
    ZTJRLWRAPFreeGeneric(name);
    // Guards the comparison further down, which two empty files would otherwise pass.
    ASSERT_FALSE(expected.empty());
    // Empties exports(), so that the later check sees only the file left by the export under test.
    for (const fs::path &p : filesBelow(exports()))
        fs::remove(p);

    cap.clear();
    const fs::path dest = out() / "export.json";
    ASSERT_EQ(ZTJRLWRAPExportLogToFile(dest.c_str(), 1), 0) << cap.dump();
    EXPECT_EQ(readFile(dest), expected);
    EXPECT_TRUE(filesBelow(exports()).empty()) << "the service's export file must be gone";
    uint16_t option = 0;
    int legacy = -1;
    ztsim_jrl_last_export(&option, &legacy);
    EXPECT_EQ(option, 1);
    EXPECT_EQ(legacy, 0);
    EXPECT_TRUE(cap.has("JRLWRAP: ZTJRLWRAPIntfExportLogToFileDBus: exit, returning 0\n", 9));
}

// Checks that the to-file entry points hand over option and flag by the same rules as the plain
// ones. For the legacy entry the option column is not passed on; the service still sees 1.
TEST_F(LogTest, ExportToFileLegacyXmlAndNegativeOption)
{
    struct Case {
        const char *name;
        bool legacyEntry;
        int16_t option;
        uint16_t seenOption;
        int seenLegacy;
    };
    constexpr Case kCases[] = {
        {"legacy entry", true, 0, 1, 1},
        {"option -1", false, -1, 65535, 0},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own destination, so a file from the first case cannot satisfy the
        // existence check of the second.
        const fs::path dest = out() / (std::string(c.name) + ".out");
        int32_t rc = c.legacyEntry ? ZTJRLWRAPExportLogToFileLegacyXML(dest.c_str())
                                   : ZTJRLWRAPExportLogToFile(dest.c_str(), c.option);
        ASSERT_EQ(rc, 0) << cap.dump();
        uint16_t option = 0;
        int legacy = -1;
        ztsim_jrl_last_export(&option, &legacy);
        EXPECT_EQ(option, c.seenOption);
        EXPECT_EQ(legacy, c.seenLegacy);
        EXPECT_TRUE(fs::exists(dest));
    }
}

// The order is copy, then remove, and a failed copy stops before the removal. The service's file
// is then the only copy of the export, so it has to survive.
TEST_F(LogTest, FailedCopyKeepsTheExportFile)
{
    // The parent directory does not exist, so the destination cannot be opened for writing.
    const fs::path dest = out() / "no-such-dir" / "export.json";
    EXPECT_EQ(ZTJRLWRAPExportLogToFile(dest.c_str(), 1), JRL_STATUS_FILE_COPY_FAILED);
    EXPECT_EQ(filesBelow(exports()).size(), 1u);
    // Only the start of the line is compared, because the copy's return code at its end is not
    // fixed by this test. rfind() with position 0 looks at the very beginning of the text and
    // nowhere else.
    bool copyLine = false;
    for (const zttest::LogLine &l : cap.lines())
        copyLine |= l.level == 8 &&
                    l.text.rfind("JRLWRAP: ZTJRLWRAPIntfExportLogToFileDBus: SMFileCopy failed, "
                                 "return code = ",
                                 0) == 0;
    EXPECT_TRUE(copyLine) << cap.dump();
    // 11279 is the decimal value of JRL_STATUS_FILE_COPY_FAILED, spelled out because the log shows
    // the number.
    EXPECT_TRUE(cap.has("JRLWRAP: ZTJRLWRAPIntfExportLogToFileDBus: exit, returning 11279\n", 9));
}

// By the time the removal fails the destination is complete, so the caller still gets 0. The
// left-over file shows only in a level 8 line with its path and errno.
TEST_F(LogTest, FailedRemovalIsLoggedAndStillSucceeds)
{
    g_failRemove = EACCES;
    const fs::path dest = out() / "export.json";
    const int32_t rc = ZTJRLWRAPExportLogToFile(dest.c_str(), 1);
    // Reset before the first assertion, so that a failing check cannot leave remove() broken for
    // the code that runs afterwards.
    g_failRemove = 0;
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(fs::exists(dest));
    const std::vector<fs::path> left = filesBelow(exports());
    // Fatal, because the next statement reads left[0].
    ASSERT_EQ(left.size(), 1u);
    const std::string line = "JRLWRAP: ZTJRLWRAPIntfExportLogToFileDBus: failed to remove " +
                             left[0].string() + " (errno=" + std::to_string(EACCES) + ")\n";
    EXPECT_TRUE(cap.has(line, 8)) << cap.dump();
    EXPECT_TRUE(cap.has(
        "JRLWRAP: ZTJRLWRAPIntfExportLogToFileDBus: removing " + left[0].string() + "\n", 9));
}

// When the service throws there is no file name to copy from, so the destination must not even be
// created. Both kinds of exception give -1 and a level 1 line under the name of the to-file
// function.
TEST_F(LogTest, ExportToFileServiceFailures)
{
    struct Case {
        const char *name;
        int how;
        const char *text;
        const char *line;
    };
    constexpr Case kCases[] = {
        {"standard exception", ZTSIM_FAULT_THROW, "timeout",
         "JRLWRAP: ZTJRLWRAPIntfExportLogToFileDBus: DBus call failed: timeout\n"},
        {"foreign exception", ZTSIM_FAULT_THROW_OTHER, nullptr,
         "JRLWRAP: ZTJRLWRAPIntfExportLogToFileDBus: DBus call failed: unknown exception\n"},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        cap.clear();
        ztsim_fault("JRL::ExportJRLog", c.how, 0, c.text, 0);
        const fs::path dest = out() / "never.json";
        EXPECT_EQ(ZTJRLWRAPExportLogToFile(dest.c_str(), 1), -1);
        EXPECT_FALSE(fs::exists(dest));
        EXPECT_TRUE(cap.has(c.line, 1)) << cap.dump();
        EXPECT_TRUE(cap.has("JRLWRAP: ZTJRLWRAPIntfExportLogToFileDBus: exit, returning -1\n", 9));
    }
}

// The size is unsigned across its whole range: 0xFFFFFFFF is a valid answer with status 0 and not
// an error code. On an exception the status is -1 and the caller's variable keeps its old value.
TEST_F(LogTest, SizeIsPassedThroughAndFailuresLeaveItAlone)
{
    struct Case {
        const char *name;
        int how;
        long value;
        const char *text;
        int32_t status;
        uint32_t size;
        const char *line;
    };
    constexpr Case kCases[] = {
        {"size", ZTSIM_FAULT_RETURN, 123456, nullptr, 0, 123456, nullptr},
        {"largest", ZTSIM_FAULT_RETURN, 0xFFFFFFFFL, nullptr, 0, 0xFFFFFFFFu, nullptr},
        {"standard exception", ZTSIM_FAULT_THROW, 0, "gone", -1, 77,
         "JRLWRAP: ZTJRLWRAPIntfExportSize: DBus call failed: gone\n"},
        {"foreign exception", ZTSIM_FAULT_THROW_OTHER, 0, nullptr, -1, 77,
         "JRLWRAP: ZTJRLWRAPIntfExportSize: DBus call failed: unknown exception\n"},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        cap.clear();
        ztsim_fault("JRL::GetJRLogFileSize", c.how, c.value, c.text, 0);
        // 77 is the start value that the exception cases expect back; the success cases must
        // replace it.
        uint32_t size = 77;
        EXPECT_EQ(ZTJRLWRAPExportSize(&size), c.status);
        EXPECT_EQ(size, c.size);
        // Only the exception cases carry a level 1 line; the exit line below is checked for all of
        // them.
        if (c.line) {
            EXPECT_TRUE(cap.has(c.line, 1)) << cap.dump();
        }
        const std::string exitLine =
            "JRLWRAP: ZTJRLWRAPIntfExportSize: exit, returning " + std::to_string(c.status) + "\n";
        EXPECT_TRUE(cap.has(exitLine, 9)) << cap.dump();
    }
}

// This entry point returns -1 at once: it makes no export call and writes no log line, not even
// the entry and exit traces of the others.
TEST_F(LogTest, JobBasedExportAlwaysFailsAndDoesNothing)
{
    EXPECT_EQ(static_cast<uint32_t>(ZTJRLWRAPExportLogJobBased()), 0xFFFFFFFFu);
    EXPECT_EQ(ztsim_calls("JRL::ExportJRLog"), 0u);
    EXPECT_EQ(cap.lines().size(), 0u) << cap.dump();
}

// ---- Debug logs -------------------------------------------------------------------------

// The debug-log directory must be the private tmpfs, never the host's.
bool inPrivateMnt()
{
    // The struct keyword is needed because a function of the same name hides the type.
    struct statfs s {
    };
    // The order matters: f_type holds a result only once statfs() has succeeded. The directory
    // must exist as well, since the fixture writes its logs there without creating it.
    return ::statfs("/mnt", &s) == 0 && s.f_type == TMPFS_MAGIC && fs::is_directory(kDebugDir);
}

// Adds two debug logs with different contents to the scratch directories, so a test can tell from
// the copied text which source was chosen.
class DebugLogTest : public LogTest
{
  protected:
    void SetUp() override
    {
        LogTest::SetUp();
        // The skip returns from SetUp before anything is written below /mnt, and googletest then
        // leaves out the test body.
        if (!inPrivateMnt())
            GTEST_SKIP() << "needs the private mount namespace";
        writeFile(kDebugLog1, "{\"log\":1}\n");
        writeFile(kDebugLog2, "{\"log\":2}\n");
    }
    void TearDown() override
    {
        // TearDown runs after a skip too. Without the same check it would delete debug logs that
        // belong to the host.
        if (inPrivateMnt()) {
            std::error_code ec;
            fs::remove(kDebugLog1, ec);
            fs::remove(kDebugLog2, ec);
        }
        LogTest::TearDown();
    }
};

// The selector is a yes-or-no value: anything but 0, negative numbers included, picks the first
// log, and 0 picks the second.
TEST_F(DebugLogTest, SelectorChoosesTheFileAndTheSourceStays)
{
    struct Case {
        const char *name;
        int16_t selector;
        const char *source;
        const char *content;
    };
    constexpr Case kCases[] = {
        {"7", 7, kDebugLog1, "{\"log\":1}\n"},
        {"-1", -1, kDebugLog1, "{\"log\":1}\n"},
        {"0", 0, kDebugLog2, "{\"log\":2}\n"},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        cap.clear();
        const fs::path dest = out() / (std::string("debug") + c.name);
        ASSERT_EQ(ZTJRLWRAPExportdebugLogToFile(dest.c_str(), c.selector), 0) << cap.dump();
        EXPECT_EQ(readFile(dest), c.content);
        // Unlike an export, whose source file is deleted after the copy, a debug log has to be
        // intact afterwards.
        EXPECT_EQ(readFile(c.source), c.content);
        EXPECT_TRUE(cap.has("JRLWRAP: ZTJRLWRAPIntfExportdebugLogToFile: Entry\n", 9));
    }
    // Debug logs are copied straight from disk, without asking the service for an export.
    EXPECT_EQ(ztsim_calls("JRL::ExportJRLog"), 0u);
}

// A bad destination and a missing source give the same status; the level 8 line names the source
// file in both cases.
TEST_F(DebugLogTest, CopyFailures)
{
    struct Case {
        const char *name;
        int16_t selector;
        bool removeSource;
        const char *dest;
    };
    // The table below keeps a pointer into this string, so it has to outlive the loop.
    const std::string badDir = (out() / "missing" / "x").string();
    const Case kCases[] = {
        {"destination cannot be written", 1, false, badDir.c_str()},
        {"debug log missing", 0, true, nullptr},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        cap.clear();
        // Repeats the library's selection rule to know which path the message should name.
        const char *source = c.selector ? kDebugLog1 : kDebugLog2;
        if (c.removeSource)
            fs::remove(source);
        const std::string dest = c.dest ? c.dest : (out() / "copy").string();
        EXPECT_EQ(ZTJRLWRAPExportdebugLogToFile(dest.c_str(), c.selector),
                  JRL_STATUS_FILE_COPY_FAILED);
        bool line = false;
        // The expected text stops before the return code, whose value is left open.
        const std::string head = std::string("JRLWRAP: ZTJRLWRAPIntfExportdebugLogToFile: "
                                             "SMFileCopy failed for ") +
                                 source + ", return code = ";
        for (const zttest::LogLine &l : cap.lines())
            line |= l.level == 8 && l.text.rfind(head, 0) == 0;
        EXPECT_TRUE(line) << cap.dump();
    }
}

// A copy that opens its own source for writing would truncate it before reading. The library
// therefore has to recognise the file behind the name, whether it is spelled with dots or reached
// through a link.
TEST_F(DebugLogTest, DestinationThatIsTheDebugLogIsRefused)
{
    const fs::path link = out() / "link.json";
    fs::create_symlink(kDebugLog1, link);
    struct Case {
        const char *name;
        std::string dest;
        int16_t selector;
    };
    const Case kCases[] = {
        {"same path", kDebugLog1, 1},
        {"path with dots", std::string(kDebugDir) + "/../mas024/debuglog-2.json", 0},
        {"symbolic link", link.string(), 1},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ZTJRLWRAPExportdebugLogToFile(c.dest.c_str(), c.selector),
                  JRL_STATUS_FILE_COPY_FAILED);
        // The status alone would not show damage, so both logs are read back after every case.
        EXPECT_EQ(readFile(kDebugLog1), "{\"log\":1}\n");
        EXPECT_EQ(readFile(kDebugLog2), "{\"log\":2}\n");
    }
    // Neither debug log is ever a destination, whichever one is copied.
    EXPECT_EQ(ZTJRLWRAPExportdebugLogToFile(kDebugLog2, 1), JRL_STATUS_FILE_COPY_FAILED);
    EXPECT_EQ(readFile(kDebugLog2), "{\"log\":2}\n");
    // The refusal shares its status with a failed copy, so this line is what tells the two apart.
    EXPECT_TRUE(cap.has("JRLWRAP: ZTJRLWRAPIntfExportdebugLogToFile: destination " +
                            std::string(kDebugLog2) + " is a debug log, not copied\n",
                        8))
        << cap.dump();
}

// The same protection holds for event-log exports. The refusal counts as a failed copy, so the
// service's file is not removed.
TEST_F(DebugLogTest, ExportToFileNeverOverwritesADebugLog)
{
    EXPECT_EQ(ZTJRLWRAPExportLogToFile(kDebugLog1, 1), JRL_STATUS_FILE_COPY_FAILED);
    EXPECT_EQ(readFile(kDebugLog1), "{\"log\":1}\n");
    EXPECT_EQ(filesBelow(exports()).size(), 1u) << "the export file is kept";
}

TEST_F(DebugLogTest, NullDestinationIsRefused)
{
    EXPECT_EQ(ZTJRLWRAPExportdebugLogToFile(nullptr, 1), SM_STATUS_INVALID_PARAMETER);
    EXPECT_EQ(readFile(kDebugLog1), "{\"log\":1}\n");
}

} // namespace

namespace
{

// The log kept in a store file: no export call writes over the store or the files beside it,
// whether they exist at the moment or not, and however the path names them.
class StoreFilesTest : public DebugLogTest
{
  protected:
    void SetUp() override
    {
        DebugLogTest::SetUp();
        if (IsSkipped())
            return;
        fs::create_directory(root_ / "store");
        store_ = root_ / "store" / "log.db";
        ::setenv("ZTJRL_STORE", store_.c_str(), 1);
        ztsim_reset();
        const char *const attrs[] = {"Message", "Fan 1 failed", nullptr};
        ASSERT_EQ(ztsim_jrl_put(1, 1, 2, 3, 1700000000, "ZTC0101", attrs), 0);
        ztsim_jrl_set_range(1, 1);
        ztsim_dlog_capture(1);
    }
    void TearDown() override
    {
        ::unsetenv("ZTJRL_STORE");
        ztsim_reset();
        DebugLogTest::TearDown();
    }
    fs::path store_;
};

TEST_F(StoreFilesTest, NoExportIsWrittenOntoTheStore)
{
    const std::string s = store_.string();
    fs::create_hard_link(store_, out() / "hard-link.db");
    fs::create_symlink(store_, out() / "symlink.db");
    fs::create_directory_symlink(store_.parent_path(), out() / "store-dir");
    struct Case {
        const char *name;
        std::string dest;
    };
    const Case kCases[] = {
        {"the store", s},
        {"its WAL", s + "-wal"},
        {"its shared memory index", s + "-shm"},
        {"its rollback journal, absent now", s + "-journal"},
        {"its writers' queue", s + "-queue"},
        {"path with dots", (store_.parent_path() / "." / "log.db").string()},
        {"hard link", (out() / "hard-link.db").string()},
        {"symbolic link", (out() / "symlink.db").string()},
        {"journal through a linked directory", (out() / "store-dir" / "log.db-journal").string()},
    };
    using Export = int32_t (*)(const char *);
    const struct {
        const char *name;
        Export call;
        const char *func;
    } kCalls[] = {
        {"ExportLogToFile", [](const char *d) { return ZTJRLWRAPExportLogToFile(d, 1); },
         "ZTJRLWRAPIntfExportLogToFileDBus"},
        {"ExportLogToFileLegacyXML",
         [](const char *d) { return ZTJRLWRAPExportLogToFileLegacyXML(d); },
         "ZTJRLWRAPIntfExportLogToFileDBus"},
        {"ExportdebugLogToFile", [](const char *d) { return ZTJRLWRAPExportdebugLogToFile(d, 1); },
         "ZTJRLWRAPIntfExportdebugLogToFile"},
    };
    for (const auto &call : kCalls)
        for (const Case &c : kCases) {
            SCOPED_TRACE(std::string(call.name) + ", " + c.name);
            const bool existed = fs::exists(c.dest);
            const std::string before = existed ? readFile(c.dest) : "";
            cap.clear();
            EXPECT_EQ(call.call(c.dest.c_str()), JRL_STATUS_FILE_COPY_FAILED);
            EXPECT_TRUE(cap.has(std::string("JRLWRAP: ") + call.func + ": destination " + c.dest +
                                    " is a file of the log store, not copied\n",
                                8))
                << cap.dump();
            bool failedCopy = false;
            for (const zttest::LogLine &l : cap.lines())
                failedCopy |=
                    l.level == 8 && l.text.find(": SMFileCopy failed") != std::string::npos;
            EXPECT_TRUE(failedCopy) << cap.dump();
            EXPECT_EQ(fs::exists(c.dest), existed);
            if (existed) {
                EXPECT_EQ(readFile(c.dest), before);
            }
        }
    // The log is whole: its event is still read back.
    uint32_t first = 0, last = 0;
    EXPECT_EQ(ZTJRLWRAPGetEventRange(&first, &last), SM_STATUS_SUCCESS);
    EXPECT_EQ(last, 1u);
    EXPECT_EQ(readFile(store_).rfind("SQLite format 3", 0), 0u);
    // A file beside the store that is not one of its own is written as any other.
    EXPECT_EQ(ZTJRLWRAPExportLogToFile((store_.parent_path() / "export.xml").c_str(), 1),
              SM_STATUS_SUCCESS);
}

} // namespace
