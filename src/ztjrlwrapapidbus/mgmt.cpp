// mgmt.cpp - clearing, exporting and sizing the event log, and copying the
// persistent debug logs. Each operation is one call to the log-manager service (the debug-log
// copy none); every path logs its exit line and maps failures to a status.
#include "ztjrlwrapapidbus/mgmt.hpp"

#include "common/dlog.hpp"
#include "common/file.hpp"
#include "common/guard.hpp"
#include "ztjrlwrapapidbus/service_call.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <limits>
#include <string>
#include <vector>

namespace ztjrl::mgmt
{

bool sameExistingFile(const char *a, const char *b)
{
    struct stat sa = {};
    struct stat sb = {};
    if (::stat(a, &sa) != 0 || ::stat(b, &sb) != 0)
        return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool isDebugLogFile(const char *path)
{
    return sameExistingFile(kDebugLogFile1, path) || sameExistingFile(kDebugLogFile2, path);
}

namespace
{

std::string exportLog(int16_t option, int16_t legacyXML)
{
    return DataAbstraction::JRL::ExportJRLog(kJrlService, kJrlObjectPath,
                                             static_cast<uint16_t>(option), legacyXML != 0);
}

// A NUL-terminated SMAllocMem copy of name, or null when it cannot be allocated.
char *copyName(const std::string &name, uint64_t blockSize)
{
    if (blockSize > std::numeric_limits<uint32_t>::max())
        return nullptr;
    auto *block = static_cast<char *>(SMAllocMem(static_cast<uint32_t>(blockSize)));
    if (!block)
        return nullptr;
    std::memcpy(block, name.data(), name.size());
    block[name.size()] = '\0';
    return block;
}

using Fd = ztjrl::Descriptor;

bool sameInode(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

enum class Target {
    Free,       // nothing there yet, or a regular file the copy may replace
    Source,     // the file being copied itself
    Protected,  // one of the debug logs
    LogStore,   // a file the log itself is kept in (the store and the files beside it)
    Unsuitable, // a directory, FIFO, device or socket, or it cannot be opened
};

// A file that a copy never replaces: the file itself when it exists, and its name in its
// directory whether it exists or not (a store's journal comes and goes).
struct KeptFile {
    Target kind;
    bool exists = false;
    struct stat st {
    };
    bool dirExists = false;
    struct stat dir {
    };
    std::string base;
};

KeptFile keptFile(const std::string &path, Target kind)
{
    KeptFile k;
    k.kind = kind;
    k.exists = ::stat(path.c_str(), &k.st) == 0;
    const size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "."
                            : slash == 0               ? "/"
                                                       : path.substr(0, slash);
    k.base = slash == std::string::npos ? path : path.substr(slash + 1);
    k.dirExists = ::stat(dir.c_str(), &k.dir) == 0;
    return k;
}

// The debug logs and the files of the log store.
std::vector<KeptFile> keptFiles()
{
    std::vector<KeptFile> kept = {keptFile(kDebugLogFile1, Target::Protected),
                                  keptFile(kDebugLogFile2, Target::Protected)};
    for (const std::string &f : DataAbstraction::JRL::GetJRLogStoreFiles())
        kept.push_back(keptFile(f, Target::LogStore));
    return kept;
}

// What the destination name in dir currently is, decided on the opened file (links followed),
// on the entry itself (a hard link to a debug log is still a debug log) and on the name in its
// directory (the store's journal, absent now, is still the store's). *mode receives the
// permission bits of a regular file that is there (-1 when there is none).
Target classify(int dir, const char *base, const struct stat &source, int *mode)
{
    *mode = -1;
    const std::vector<KeptFile> kept = keptFiles();
    auto keptAs = [&](const struct stat &st) {
        for (const KeptFile &k : kept)
            if (k.exists && sameInode(st, k.st))
                return k.kind;
        return Target::Free;
    };
    struct stat dirSt {
    };
    if (::fstat(dir, &dirSt) == 0)
        for (const KeptFile &k : kept)
            if (k.dirExists && sameInode(dirSt, k.dir) && k.base == base)
                return k.kind;
    struct stat entry {
    };
    if (::fstatat(dir, base, &entry, AT_SYMLINK_NOFOLLOW) == 0 && keptAs(entry) != Target::Free)
        return keptAs(entry);
    // O_PATH: nothing is read, so neither read permission nor a FIFO writer is needed.
    Fd opened(::openat(dir, base, O_PATH | O_CLOEXEC));
    if (opened.fd < 0)
        return errno == ENOENT ? Target::Free : Target::Unsuitable;
    struct stat st {
    };
    if (::fstat(opened.fd, &st) != 0)
        return Target::Unsuitable;
    if (keptAs(st) != Target::Free)
        return keptAs(st);
    if (sameInode(st, source))
        return Target::Source;
    if (!S_ISREG(st.st_mode))
        return Target::Unsuitable;
    *mode = static_cast<int>(st.st_mode & 07777);
    return Target::Free;
}

// Outcome of copyToDestination.
struct CopyResult {
    Target target;
    int32_t rc; // SMFileCopy's result, or -1 when the copy was not attempted
};

// Copies source to dest, deciding on what the names are once opened, never on a check made
// before: the destination's directory is opened once and every later step works inside it,
// so swapping a link or a directory while the copy runs cannot redirect it. The bytes go to a
// new file in that directory (SMFileCopy) which is renamed over the destination only when
// complete; a failed copy removes it and leaves the destination as it was. A debug log or the
// source itself is never a destination.
CopyResult copyToDestination(const char *source, const char *dest)
{
    const std::string path(dest);
    const size_t slash = path.rfind('/');
    const std::string dirName = slash == std::string::npos ? "."
                                : slash == 0               ? "/"
                                                           : path.substr(0, slash);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    struct stat src {
    };
    {
        // The source is one of our own files: not followed through a link, never waited on.
        Fd in(::open(source, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (in.fd < 0 || ::fstat(in.fd, &src) != 0 || !S_ISREG(src.st_mode))
            return {Target::Free, -1};
    }
    Fd dir(::open(dirName.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.fd < 0 || base.empty() || base == "." || base == "..")
        return {Target::Unsuitable, -1};
    int mode = -1;
    Target t = classify(dir.fd, base.c_str(), src, &mode);
    if (t != Target::Free)
        return {t, -1};

    static std::atomic<unsigned> counter{0};
    const std::string tmpName = "." + base + ".part." + std::to_string(::getpid()) + "." +
                                std::to_string(counter.fetch_add(1));
    // The pinned directory by its descriptor, so SMFileCopy writes where we checked.
    const std::string tmpPath = "/proc/self/fd/" + std::to_string(dir.fd) + "/" + tmpName;
    const int32_t rc = SMFileCopy(source, tmpPath.c_str(), kFileCopyOverwrite);
    if (rc != 0) {
        ::unlinkat(dir.fd, tmpName.c_str(), 0);
        return {Target::Free, rc};
    }
    // A file that is replaced keeps its permissions; a new one has those of a plain create.
    if (mode >= 0)
        ::fchmodat(dir.fd, tmpName.c_str(), static_cast<mode_t>(mode), 0);
    t = classify(dir.fd, base.c_str(), src, &mode);
    if (t != Target::Free || ::renameat(dir.fd, tmpName.c_str(), dir.fd, base.c_str()) != 0) {
        ::unlinkat(dir.fd, tmpName.c_str(), 0);
        return {t == Target::Free ? Target::Unsuitable : t, -1};
    }
    return {Target::Free, 0};
}

// Copies the export file to the destination and removes it once the copy is complete.
int32_t copyExportFile(const std::string &exportFile, const char *pDestPath)
{
    const CopyResult r = copyToDestination(exportFile.c_str(), pDestPath);
    if (r.target == Target::Source) {
        // Copying a file onto itself truncates it; the export already is where it was asked.
        ZT_LOG1(8, "ZTJRLWRAPIntfExportLogToFileDBus", "export file already at %s, kept\n",
                pDestPath);
        return SM_STATUS_SUCCESS;
    }
    if (r.target == Target::Protected) {
        ZT_LOG1(8, "ZTJRLWRAPIntfExportLogToFileDBus",
                "destination %s is a debug log, not copied\n", pDestPath);
        return JRL_STATUS_FILE_COPY_FAILED;
    }
    if (r.target == Target::LogStore) {
        // An export written over the store (or beside it, where its engine looks for its
        // journal) would replace or damage the log it was made from.
        ZT_LOG1(8, "ZTJRLWRAPIntfExportLogToFileDBus",
                "destination %s is a file of the log store, not copied\n", pDestPath);
        ZT_LOG1(8, "ZTJRLWRAPIntfExportLogToFileDBus", "SMFileCopy failed, return code = %d\n",
                r.rc);
        return JRL_STATUS_FILE_COPY_FAILED;
    }
    if (r.rc != 0) {
        ZT_LOG1(8, "ZTJRLWRAPIntfExportLogToFileDBus", "SMFileCopy failed, return code = %d\n",
                r.rc);
        return JRL_STATUS_FILE_COPY_FAILED;
    }
    ZT_LOG1(9, "ZTJRLWRAPIntfExportLogToFileDBus", "removing %s\n", exportFile.c_str());
    if (std::remove(exportFile.c_str()) != 0) {
        int err = errno;
        ZT_LOG1(8, "ZTJRLWRAPIntfExportLogToFileDBus", "failed to remove %s (errno=%d)\n",
                exportFile.c_str(), err);
    }
    return SM_STATUS_SUCCESS;
}

// The log operations' handler of a failed service call: SM_STATUS_FAILURE, with its line.
auto dbusCallFailed(const char *func)
{
    return [func](service::Thrown thrown) {
        dlog_printf(1, kDlogModule, "JRLWRAP: %s: DBus call failed: %s\n", func, thrown.text());
        return int32_t{SM_STATUS_FAILURE};
    };
}

} // namespace
} // namespace ztjrl::mgmt

using namespace ztjrl::mgmt;
using ztjrl::service::exitWith;

extern "C" {

int32_t ZTJRLWRAPIntfClearLogDBus(void)
{
    return ZT_GUARD(SM_STATUS_FAILURE, {
        static constexpr char kFunc[] = "ZTJRLWRAPIntfClearLogDBus";
        ZT_LOG1(9, "ZTJRLWRAPIntfClearLogDBus", "entry\n");
        const int32_t status = ztjrl::service::run(
            [] {
                int rc = DataAbstraction::JRL::ClearJRLog(kJrlService, kJrlObjectPath);
                const int32_t answer = rc == 0 ? SM_STATUS_SUCCESS : SM_STATUS_FAILURE;
                ZT_LOG1(9, "ZTJRLWRAPIntfClearLogDBus", "ClearJRLog returned %d, status=%d\n", rc,
                        answer);
                return answer;
            },
            dbusCallFailed(kFunc));
        return exitWith(kFunc, status);
    });
}

int32_t ZTJRLWRAPIntfExportLogDBus(char **ppLogFileName, int16_t option, int16_t legacyXML)
{
    return ZT_GUARD(SM_STATUS_FAILURE, {
        if (!ppLogFileName) {
            ZT_LOG1(8, "ZTJRLWRAPIntfExportLogDBus", "logFileName is NULL\n");
            return SM_STATUS_INVALID_PARAMETER;
        }
        static constexpr char kFunc[] = "ZTJRLWRAPIntfExportLogDBus";
        std::string name;
        const int32_t called = ztjrl::service::run(
            [&] {
                name = exportLog(option, legacyXML);
                return int32_t{SM_STATUS_SUCCESS};
            },
            dbusCallFailed(kFunc));
        if (called != SM_STATUS_SUCCESS)
            return exitWith(kFunc, called);
        const uint64_t blockSize = uint64_t{name.size()} + 1;
        char *block = copyName(name, blockSize);
        if (!block) {
            ZT_LOG1(8, "ZTJRLWRAPIntfExportLogDBus",
                    "cannot allocate memory for log file name (len=%zu)\n",
                    static_cast<size_t>(blockSize));
            return exitWith(kFunc, SM_STATUS_NO_MEMORY);
        }
        *ppLogFileName = block;
        return exitWith(kFunc, SM_STATUS_SUCCESS);
    });
}

int32_t ZTJRLWRAPIntfExportLogToFileDBus(const char *pDestPath, int16_t option, int16_t legacyXML)
{
    return ZT_GUARD(SM_STATUS_FAILURE, {
        if (!pDestPath) {
            ZT_LOG1(8, "ZTJRLWRAPIntfExportLogToFileDBus", "destination is NULL\n");
            return SM_STATUS_INVALID_PARAMETER;
        }
        static constexpr char kFunc[] = "ZTJRLWRAPIntfExportLogToFileDBus";
        std::string exportFile;
        const int32_t called = ztjrl::service::run(
            [&] {
                exportFile = exportLog(option, legacyXML);
                return int32_t{SM_STATUS_SUCCESS};
            },
            dbusCallFailed(kFunc));
        if (called != SM_STATUS_SUCCESS)
            return exitWith(kFunc, called);
        ZT_LOG1(8, "ZTJRLWRAPIntfExportLogToFileDBus", "ExportJRLog success = %s\n",
                exportFile.c_str());
        return exitWith(kFunc, copyExportFile(exportFile, pDestPath));
    });
}

int32_t ZTJRLWRAPIntfExportSizeDbus(uint32_t *pLogSize)
{
    return ZT_GUARD(SM_STATUS_FAILURE, {
        if (!pLogSize) {
            ZT_LOG1(8, "ZTJRLWRAPIntfExportSize", "logSize is NULL\n");
            return SM_STATUS_INVALID_PARAMETER;
        }
        static constexpr char kFunc[] = "ZTJRLWRAPIntfExportSize";
        uint32_t size = 0;
        const int32_t called = ztjrl::service::run(
            [&] {
                size = DataAbstraction::JRL::GetJRLogFileSize(kJrlService, kJrlObjectPath);
                return int32_t{SM_STATUS_SUCCESS};
            },
            dbusCallFailed(kFunc));
        if (called != SM_STATUS_SUCCESS)
            return exitWith(kFunc, called);
        *pLogSize = size;
        return exitWith(kFunc, SM_STATUS_SUCCESS);
    });
}

int32_t ZTJRLWRAPIntfExportdebugLogToFile(const char *pDestPath, int16_t selector)
{
    return ZT_GUARD(SM_STATUS_FAILURE, {
        const char *source = selector != 0 ? kDebugLogFile1 : kDebugLogFile2;
        ZT_LOG1(9, "ZTJRLWRAPIntfExportdebugLogToFile", "Entry\n");
        if (!pDestPath) {
            ZT_LOG1(8, "ZTJRLWRAPIntfExportdebugLogToFile", "destination is NULL\n");
            return SM_STATUS_INVALID_PARAMETER;
        }
        // The debug logs are only read: a copy onto one would replace it.
        const CopyResult r = copyToDestination(source, pDestPath);
        if (r.target == Target::Protected || r.target == Target::Source) {
            ZT_LOG1(8, "ZTJRLWRAPIntfExportdebugLogToFile",
                    "destination %s is a debug log, not copied\n", pDestPath);
            return JRL_STATUS_FILE_COPY_FAILED;
        }
        if (r.target == Target::LogStore) {
            ZT_LOG1(8, "ZTJRLWRAPIntfExportdebugLogToFile",
                    "destination %s is a file of the log store, not copied\n", pDestPath);
            ZT_LOG1(8, "ZTJRLWRAPIntfExportdebugLogToFile",
                    "SMFileCopy failed for %s, return code = %d\n", source, r.rc);
            return JRL_STATUS_FILE_COPY_FAILED;
        }
        if (r.rc != 0) {
            ZT_LOG1(8, "ZTJRLWRAPIntfExportdebugLogToFile",
                    "SMFileCopy failed for %s, return code = %d\n", source, r.rc);
            return JRL_STATUS_FILE_COPY_FAILED;
        }
        ZT_LOG1(9, "ZTJRLWRAPIntfExportdebugLogToFile", "copied %s, exit, returning %d\n", source,
                SM_STATUS_SUCCESS);
        return SM_STATUS_SUCCESS;
    });
}

} // extern "C"
