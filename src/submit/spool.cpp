// spool.cpp - the writer of the offline spool file. The library reads back only the length
// fields, to cut a partial entry a killed writer left at the end; the entries themselves are
// replayed by jrlctl spool replay (or picked up by the log-manager service).
//
// Choices: an entry is one write(2) of length and payload under the exclusive lock, cut back to
// the previous end when it fails, so every entry is whole or absent. The file is opened
// read-write (the tail check reads it), without following links or blocking, created 0600, and
// only a regular file is used; a writer that finds the file replaced while it waited for the
// lock (replay does that) takes the new one.
#include "submit/spool.hpp"

#include "common/bytes.hpp"
#include "common/file.hpp"
#include "common/guard.hpp"
#include "submit/spool_file.hpp"
#include "submit/spool_format.hpp"
#include "submit/submitlog.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace ztjrl::submit
{

namespace
{

using ztjrl::Descriptor;

// Length and payload as one block, written while the caller holds the lock. An entry is whole
// or absent: a write that fails part-way (a full disk, a signal, an I/O error) is cut back to
// where the file ended before it, so the entries appended later stay readable. What a writer
// killed part-way leaves behind is cut by the next writer (see dropTornTail).
int32_t writeEntry(int fd, const void *pPayload, uint32_t size)
{
    std::unique_ptr<uint8_t[]> entry(new (std::nothrow) uint8_t[spool::kLengthSize + size]);
    const off_t end = ::lseek(fd, 0, SEEK_END);
    if (!entry || end < 0) {
        ZT_LOGJ(8, "SerializeJRservicedown: Error!! Could not write size to the event log file!\n");
        return SM_STATUS_FAILURE;
    }
    store<uint32_t>(entry.get(), 0, size);
    std::memcpy(entry.get() + spool::kLengthSize, pPayload, size);
    if (writeAll(fd, entry.get(), spool::kLengthSize + size))
        return SM_STATUS_SUCCESS;
    // Which of the two fields did not reach the file decides the line, as before.
    const off_t reached = ::lseek(fd, 0, SEEK_END);
    if (reached >= 0 && reached < end + static_cast<off_t>(spool::kLengthSize))
        ZT_LOGJ(8, "SerializeJRservicedown: Error!! Could not write size to the event log file!\n");
    else
        ZT_LOGJ(8, "SerializeJRservicedown: Error!! Could not write event data to the event log "
                   "file!\n");
    while (::ftruncate(fd, end) != 0 && errno == EINTR) {
    }
    return SM_STATUS_FAILURE;
}

// A writer killed between its lock and its last byte leaves a partial entry at the end. The
// next writer walks the length fields under the lock and cuts such a tail before appending, so
// what follows is not read as part of it. A file that is not a sequence of entries (a length
// field out of range) is left as it is: cutting there could drop entries a reader can still
// recover.
void dropTornTail(int fd)
{
    struct stat info {
    };
    if (::fstat(fd, &info) != 0)
        return;
    const spool::Walk w = spool::walkEntries(
        static_cast<uint64_t>(info.st_size),
        [fd](uint64_t off, uint8_t *buf, size_t n) {
            return ::pread(fd, buf, n, static_cast<off_t>(off)) == static_cast<ssize_t>(n);
        },
        false);
    if (w.tail == spool::Tail::Torn)
        while (::ftruncate(fd, static_cast<off_t>(w.wholeEnd)) != 0 && errno == EINTR) {
        }
}

int32_t appendSpoolEntry(const void *pPayload, uint32_t size)
{
    ZT_LOGJ(9, "SerializeJRservicedown: Entry!!\n");
    if (pPayload == nullptr) {
        ZT_LOGJ(8, "SerializeJRservicedown: eventData is NULL!!\n");
        return SM_STATUS_FAILURE;
    }
    if (size == 0 || size > JRL_SPOOL_MAX_PAYLOAD) {
        ZT_LOGJ(8, "SerializeJRservicedown: Invalid size parameter: %u\n", size);
        return SM_STATUS_FAILURE;
    }

    char path[kSpoolPathBufferSize];
    std::snprintf(path, sizeof path, "%s%s", JRL_SPOOL_DIRECTORY, JRL_SPOOL_FILE_NAME);
    // Never through a link, never blocking on a FIFO or device, readable by the owner only;
    // append mode puts every write at the current end of the file, whoever wrote last. The file
    // is read as well, to find a torn tail (dropTornTail).
    LockedSpool spool;
    switch (openLockedSpool(path, O_RDWR | O_APPEND | O_CREAT, 0600, spool)) {
    case SpoolOpen::OpenFailed:
        ZT_LOGJ(8, "SerializeJRservicedown: Could not open the DMDownLog file!!\n");
        return SM_STATUS_FAILURE;
    case SpoolOpen::LockFailed:
        ZT_LOGJ(8, "SerializeJRservicedown: flock(LOCK_EX) failed\n");
        return SM_STATUS_FAILURE;
    case SpoolOpen::Locked:
    case SpoolOpen::Moving: // replaced again and again: write where it is
        break;
    }
    const Descriptor &file = spool.file;
    dropTornTail(file.fd);
    const int32_t result = writeEntry(file.fd, pPayload, size);
    flock(file.fd, LOCK_UN);
    ZT_LOGJ(9, "SerializeJRservicedown: Exit!!\n");
    return result;
}

} // namespace

void fillSpoolPayload(uint8_t *out, uint32_t kind, std::span<const uint8_t> body, bool terminated)
{
    store<uint32_t>(out, 0, kind);
    if (!body.empty())
        std::memcpy(out + kSpoolKindSize, body.data(), body.size());
    if (terminated)
        out[kSpoolKindSize + body.size()] = 0;
}

} // namespace ztjrl::submit

extern "C" int32_t SerializeJRservicedown(const void *pEventData, uint32_t size)
{
    return ZT_GUARD(SM_STATUS_FAILURE,
                    { return ztjrl::submit::appendSpoolEntry(pEventData, size); });
}
