// mgmt.cpp - clearing, exporting and sizing the event log, and copying the
// persistent debug logs. Each operation is one call to the log-manager service (the debug-log
// copy none); every path logs its exit line and maps failures to a status.
#include "ztjrlwrapapidbus/mgmt.hpp"

#include "common/dlog.hpp"
#include "common/guard.hpp"
#include "ztjrlwrapapidbus/service_call.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <limits>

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

// Copies the export file to the destination and removes it once the copy is complete.
int32_t copyExportFile(const std::string &exportFile, const char *pDestPath)
{
    if (sameExistingFile(exportFile.c_str(), pDestPath)) {
        // Copying a file onto itself truncates it; the export already is where it was asked.
        ZT_LOG1(8, "ZTJRLWRAPIntfExportLogToFileDBus", "export file already at %s, kept\n",
                pDestPath);
        return SM_STATUS_SUCCESS;
    }
    if (isDebugLogFile(pDestPath)) {
        ZT_LOG1(8, "ZTJRLWRAPIntfExportLogToFileDBus",
                "destination %s is a debug log, not copied\n", pDestPath);
        return JRL_STATUS_FILE_COPY_FAILED;
    }
    int32_t rc = SMFileCopy(exportFile.c_str(), pDestPath, kFileCopyOverwrite);
    if (rc != 0) {
        ZT_LOG1(8, "ZTJRLWRAPIntfExportLogToFileDBus", "SMFileCopy failed, return code = %d\n", rc);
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
        // The debug logs are only read: a copy onto one would truncate or replace it.
        if (isDebugLogFile(pDestPath)) {
            ZT_LOG1(8, "ZTJRLWRAPIntfExportdebugLogToFile",
                    "destination %s is a debug log, not copied\n", pDestPath);
            return JRL_STATUS_FILE_COPY_FAILED;
        }
        int32_t rc = SMFileCopy(source, pDestPath, kFileCopyOverwrite);
        if (rc != 0) {
            ZT_LOG1(8, "ZTJRLWRAPIntfExportdebugLogToFile",
                    "SMFileCopy failed for %s, return code = %d\n", source, rc);
            return JRL_STATUS_FILE_COPY_FAILED;
        }
        ZT_LOG1(9, "ZTJRLWRAPIntfExportdebugLogToFile", "copied %s, exit, returning %d\n", source,
                SM_STATUS_SUCCESS);
        return SM_STATUS_SUCCESS;
    });
}

} // extern "C"
