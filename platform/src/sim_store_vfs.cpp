// sim_store_vfs.cpp - the system's SQLite file system layer, with the WAL's writes gathered.
//
// A commit writes each changed page to the WAL as a frame: a 24-byte header, then the page, two
// pwrite calls each; a submission changes a dozen pages, so most of its time went to those
// calls. This layer passes every call to the system's layer ("unix"), except that the writes of
// a WAL file that follow one another are kept in a buffer and written with one call: when the
// page after a commit frame's header arrives (the last write of the commit, before SQLite makes
// the commit visible to other connections in the WAL index), before any other use of the file
// (read, size, truncate, sync, close, file control, memory map), before a write that is not the
// next bytes, and when the buffer is full. A header written again in place (its checksum made
// anew after the commit frame) is handed on at once.
// So the file holds at every moment what it would have held without the buffer by the time
// anything can look at it, and a failed write is still reported by the write call of the
// commit, which SQLite then rolls back. Files other than WAL files are the system layer's own.
#include "sim_store_vfs.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace ztsim
{
namespace
{

constexpr const char *kVfsName = "ztjrl-store";
// Gathered bytes past which they are written at once (a large transaction's frames), and the
// most handed to the system layer in one call (its write takes fewer than 128 KiB at a time).
constexpr size_t kFlushAt = 256 * 1024;
constexpr size_t kWriteAtMost = 64 * 1024;
// The size of a WAL frame's header; bytes 4 to 7 hold the database size on a commit frame and
// 0 on any other.
constexpr int kFrameHeader = 24;

sqlite3_vfs *g_system = nullptr;

struct WalFile {
    sqlite3_file base;  // this layer's methods
    sqlite3_file *real; // the system layer's file, in the same block after this one
    char *pending;      // bytes written but not yet handed on, from offset start
    size_t length;
    size_t capacity;
    sqlite3_int64 start;
    // Where the last read began. SQLite makes the checksums of frames written again in place
    // anew by reading each frame and writing its header: a header written where the last read
    // began is handed on at once (no page follows it to end the commit).
    sqlite3_int64 lastRead;
    bool commitEnds; // the next write is the page of a commit frame
};

WalFile *wal(sqlite3_file *f)
{
    return reinterpret_cast<WalFile *>(f);
}

sqlite3_file *real(sqlite3_file *f)
{
    return wal(f)->real;
}

int flush(WalFile *w)
{
    int rc = SQLITE_OK;
    for (size_t at = 0; at < w->length && rc == SQLITE_OK; at += kWriteAtMost) {
        const size_t n = std::min(kWriteAtMost, w->length - at);
        rc = w->real->pMethods->xWrite(w->real, w->pending + at, static_cast<int>(n),
                                       w->start + static_cast<sqlite3_int64>(at));
    }
    w->length = 0;
    return rc;
}

bool append(WalFile *w, const void *data, int amount, sqlite3_int64 offset)
{
    const size_t n = static_cast<size_t>(amount);
    if (w->length == 0)
        w->start = offset;
    if (w->length + n > w->capacity) {
        const size_t want = std::max(w->length + n, w->capacity ? w->capacity * 2 : 64 * 1024);
        void *grown = std::realloc(w->pending, want);
        if (!grown)
            return false;
        w->pending = static_cast<char *>(grown);
        w->capacity = want;
    }
    std::memcpy(w->pending + w->length, data, n);
    w->length += n;
    return true;
}

int walClose(sqlite3_file *f)
{
    WalFile *w = wal(f);
    const int flushed = flush(w);
    const int rc = w->real->pMethods->xClose(w->real);
    std::free(w->pending);
    w->pending = nullptr;
    w->capacity = 0;
    return flushed != SQLITE_OK ? flushed : rc;
}

int walRead(sqlite3_file *f, void *data, int amount, sqlite3_int64 offset)
{
    wal(f)->lastRead = offset;
    const int rc = flush(wal(f));
    return rc != SQLITE_OK ? rc : real(f)->pMethods->xRead(real(f), data, amount, offset);
}

int walWrite(sqlite3_file *f, const void *data, int amount, sqlite3_int64 offset)
{
    WalFile *w = wal(f);
    const bool rewrite = amount == kFrameHeader && offset == w->lastRead;
    if (w->length != 0 && (rewrite || offset != w->start + static_cast<sqlite3_int64>(w->length))) {
        const int rc = flush(w); // not the next bytes (a frame written again in place)
        if (rc != SQLITE_OK)
            return rc;
    }
    if (amount <= 0 || rewrite || !append(w, data, amount, offset)) {
        const int rc = flush(w);
        return rc != SQLITE_OK ? rc : w->real->pMethods->xWrite(w->real, data, amount, offset);
    }
    if (amount == kFrameHeader) {
        const auto *b = static_cast<const unsigned char *>(data);
        w->commitEnds = (b[4] | b[5] | b[6] | b[7]) != 0;
        return SQLITE_OK;
    }
    if (w->commitEnds || w->length >= kFlushAt) {
        w->commitEnds = false;
        return flush(w);
    }
    return SQLITE_OK;
}

int walTruncate(sqlite3_file *f, sqlite3_int64 size)
{
    const int rc = flush(wal(f));
    return rc != SQLITE_OK ? rc : real(f)->pMethods->xTruncate(real(f), size);
}

int walSync(sqlite3_file *f, int flags)
{
    const int rc = flush(wal(f));
    return rc != SQLITE_OK ? rc : real(f)->pMethods->xSync(real(f), flags);
}

int walFileSize(sqlite3_file *f, sqlite3_int64 *size)
{
    const int rc = flush(wal(f));
    return rc != SQLITE_OK ? rc : real(f)->pMethods->xFileSize(real(f), size);
}

int walLock(sqlite3_file *f, int level)
{
    return real(f)->pMethods->xLock(real(f), level);
}

int walUnlock(sqlite3_file *f, int level)
{
    return real(f)->pMethods->xUnlock(real(f), level);
}

int walCheckReservedLock(sqlite3_file *f, int *out)
{
    return real(f)->pMethods->xCheckReservedLock(real(f), out);
}

int walFileControl(sqlite3_file *f, int op, void *arg)
{
    const int rc = flush(wal(f));
    return rc != SQLITE_OK ? rc : real(f)->pMethods->xFileControl(real(f), op, arg);
}

int walSectorSize(sqlite3_file *f)
{
    return real(f)->pMethods->xSectorSize(real(f));
}

int walDeviceCharacteristics(sqlite3_file *f)
{
    return real(f)->pMethods->xDeviceCharacteristics(real(f));
}

int walShmMap(sqlite3_file *f, int region, int size, int extend, void volatile **out)
{
    return real(f)->pMethods->xShmMap(real(f), region, size, extend, out);
}

int walShmLock(sqlite3_file *f, int offset, int n, int flags)
{
    return real(f)->pMethods->xShmLock(real(f), offset, n, flags);
}

void walShmBarrier(sqlite3_file *f)
{
    real(f)->pMethods->xShmBarrier(real(f));
}

int walShmUnmap(sqlite3_file *f, int deleteFlag)
{
    return real(f)->pMethods->xShmUnmap(real(f), deleteFlag);
}

int walFetch(sqlite3_file *f, sqlite3_int64 offset, int amount, void **out)
{
    const int rc = flush(wal(f));
    return rc != SQLITE_OK ? rc : real(f)->pMethods->xFetch(real(f), offset, amount, out);
}

int walUnfetch(sqlite3_file *f, sqlite3_int64 offset, void *p)
{
    return real(f)->pMethods->xUnfetch(real(f), offset, p);
}

const sqlite3_io_methods kWalMethods = {
    3,          walClose,       walRead,   walWrite,    walTruncate,  walSync,
    walFileSize, walLock,       walUnlock, walCheckReservedLock, walFileControl, walSectorSize,
    walDeviceCharacteristics, walShmMap, walShmLock, walShmBarrier, walShmUnmap, walFetch,
    walUnfetch,
};

int vfsOpen(sqlite3_vfs *, const char *name, sqlite3_file *file, int flags, int *outFlags)
{
    if (!(flags & SQLITE_OPEN_WAL)) // the block is large enough to be the system layer's file
        return g_system->xOpen(g_system, name, file, flags, outFlags);
    WalFile *w = wal(file);
    std::memset(w, 0, sizeof *w);
    w->lastRead = -1;
    w->real = reinterpret_cast<sqlite3_file *>(w + 1);
    const int rc = g_system->xOpen(g_system, name, w->real, flags, outFlags);
    if (rc != SQLITE_OK) {
        // SQLite closes a file only when its methods are set.
        if (w->real->pMethods)
            w->real->pMethods->xClose(w->real);
        w->base.pMethods = nullptr;
        return rc;
    }
    if (w->real->pMethods->iVersion >= kWalMethods.iVersion) {
        w->base.pMethods = &kWalMethods;
        return SQLITE_OK;
    }
    // A file without all of the methods (another locking style): the system layer's own.
    w->real->pMethods->xClose(w->real);
    return g_system->xOpen(g_system, name, file, flags, outFlags);
}

int vfsDelete(sqlite3_vfs *, const char *name, int syncDir)
{
    return g_system->xDelete(g_system, name, syncDir);
}

int vfsAccess(sqlite3_vfs *, const char *name, int flags, int *out)
{
    return g_system->xAccess(g_system, name, flags, out);
}

int vfsFullPathname(sqlite3_vfs *, const char *name, int n, char *out)
{
    return g_system->xFullPathname(g_system, name, n, out);
}

void *vfsDlOpen(sqlite3_vfs *, const char *name)
{
    return g_system->xDlOpen(g_system, name);
}

void vfsDlError(sqlite3_vfs *, int n, char *out)
{
    g_system->xDlError(g_system, n, out);
}

void (*vfsDlSym(sqlite3_vfs *, void *handle, const char *symbol))(void)
{
    return g_system->xDlSym(g_system, handle, symbol);
}

void vfsDlClose(sqlite3_vfs *, void *handle)
{
    g_system->xDlClose(g_system, handle);
}

int vfsRandomness(sqlite3_vfs *, int n, char *out)
{
    return g_system->xRandomness(g_system, n, out);
}

int vfsSleep(sqlite3_vfs *, int us)
{
    return g_system->xSleep(g_system, us);
}

int vfsCurrentTime(sqlite3_vfs *, double *out)
{
    return g_system->xCurrentTime(g_system, out);
}

int vfsGetLastError(sqlite3_vfs *, int n, char *out)
{
    return g_system->xGetLastError ? g_system->xGetLastError(g_system, n, out) : 0;
}

int vfsCurrentTimeInt64(sqlite3_vfs *, sqlite3_int64 *out)
{
    return g_system->xCurrentTimeInt64(g_system, out);
}

int vfsSetSystemCall(sqlite3_vfs *, const char *name, sqlite3_syscall_ptr call)
{
    return g_system->xSetSystemCall(g_system, name, call);
}

sqlite3_syscall_ptr vfsGetSystemCall(sqlite3_vfs *, const char *name)
{
    return g_system->xGetSystemCall(g_system, name);
}

const char *vfsNextSystemCall(sqlite3_vfs *, const char *name)
{
    return g_system->xNextSystemCall(g_system, name);
}

} // namespace

const char *store_vfs_name()
{
    static const char *const name = []() -> const char * {
        if (sqlite3_initialize() != SQLITE_OK)
            return nullptr;
        sqlite3_vfs *system = sqlite3_vfs_find("unix");
        // Version 3 layers only (every method below present); anything else stays as it is.
        if (!system || system->iVersion < 3)
            return nullptr;
        g_system = system;
        static sqlite3_vfs vfs = {
            3,
            static_cast<int>(sizeof(WalFile)) + system->szOsFile,
            system->mxPathname,
            nullptr,
            kVfsName,
            nullptr,
            vfsOpen,
            vfsDelete,
            vfsAccess,
            vfsFullPathname,
            vfsDlOpen,
            vfsDlError,
            vfsDlSym,
            vfsDlClose,
            vfsRandomness,
            vfsSleep,
            vfsCurrentTime,
            vfsGetLastError,
            vfsCurrentTimeInt64,
            vfsSetSystemCall,
            vfsGetSystemCall,
            vfsNextSystemCall,
        };
        return sqlite3_vfs_register(&vfs, 0) == SQLITE_OK ? kVfsName : nullptr;
    }();
    return name;
}

} // namespace ztsim
