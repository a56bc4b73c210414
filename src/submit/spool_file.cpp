// spool_file.cpp - opening and locking the spool file; see spool_file.hpp.
#include "submit/spool_file.hpp"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace ztjrl::submit
{

namespace
{

// True when the open file (whose fstat is opened) is still the one the path names.
bool isStillAt(const struct stat &opened, const char *path)
{
    struct stat now {
    };
    return ::lstat(path, &now) == 0 && now.st_dev == opened.st_dev && now.st_ino == opened.st_ino;
}

} // namespace

SpoolOpen openLockedSpool(const char *path, int flags, mode_t mode, LockedSpool &out)
{
    for (int attempt = 0;; ++attempt) {
        out.file = Descriptor{::open(path, flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode)};
        if (out.file.fd < 0)
            return SpoolOpen::OpenFailed;
        if (::fstat(out.file.fd, &out.info) != 0 || !S_ISREG(out.info.st_mode)) {
            out.file = Descriptor{};
            errno = EINVAL;
            return SpoolOpen::OpenFailed;
        }
        if (!lockExclusive(out.file.fd)) {
            const int err = errno;
            out.file = Descriptor{};
            errno = err;
            return SpoolOpen::LockFailed;
        }
        if (isStillAt(out.info, path))
            return SpoolOpen::Locked;
        if (attempt == kSpoolMaxReopen)
            return SpoolOpen::Moving;
    }
}

bool lockExclusive(int fd)
{
    int rc;
    do {
        rc = ::flock(fd, LOCK_EX);
    } while (rc != 0 && errno == EINTR);
    return rc == 0;
}

bool writeAll(int fd, const void *buf, size_t size)
{
    const auto *p = static_cast<const uint8_t *>(buf);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

} // namespace ztjrl::submit
