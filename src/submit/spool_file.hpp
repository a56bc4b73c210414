// spool_file.hpp - the spool file as its writers (SerializeJRservicedown) and its replay (jrlctl
// spool replay) both take it: opened without following links or blocking, only a regular file,
// under the exclusive lock, and the one the path names once the lock is held.
//
// A replay removes replayed entries by renaming a new, shorter file over the old one while it
// holds the lock. Whoever waited for the lock on the old file then holds a file nobody reads
// any more, so it lets go and takes the new one.
#pragma once

#include "common/file.hpp"

#include <cstddef>
#include <sys/stat.h>
#include <sys/types.h>

namespace ztjrl::submit
{

// How often an opener follows a file replaced under it before it keeps the last one.
inline constexpr int kSpoolMaxReopen = 100;

enum class SpoolOpen {
    Locked,     // open and locked, and still the file the path names
    Moving,     // open and locked, but replaced again each time after kSpoolMaxReopen tries
    OpenFailed, // could not be opened, or not a regular file (errno EINVAL); nothing held
    LockFailed, // the lock could not be taken; nothing held
};

struct LockedSpool {
    Descriptor file; // -1 unless Locked or Moving
    struct stat info {
    }; // of the open file
};

// Opens path with flags (O_NOFOLLOW, O_NONBLOCK and O_CLOEXEC are added; mode is for O_CREAT)
// into out and waits for its exclusive lock. errno says why it failed.
SpoolOpen openLockedSpool(const char *path, int flags, mode_t mode, LockedSpool &out);

// Waits for the exclusive lock of fd; a signal does not end the wait.
bool lockExclusive(int fd);

// Writes all of buf, looping over short writes and signals; false on an error or no progress.
bool writeAll(int fd, const void *buf, size_t size);

} // namespace ztjrl::submit
