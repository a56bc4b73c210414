#include "core/store_check.hpp"

#include "core/error.hpp"
#include "core/library.hpp"
#include "core/store_files.hpp"

#include "ztsim.h"
#include <fmt/format.h>
#include <sqlite3.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace jrlctl
{
namespace
{

// The first bytes of every SQLite database file, and the size of its header.
constexpr char kSqliteMagic[] = "SQLite format 3";
constexpr size_t kSqliteHeaderSize = 100;
// How long a locked store is waited for before jrlctl says so, and how often it looks again.
constexpr auto kWaitNotice = std::chrono::seconds(1);
constexpr auto kWaitStep = std::chrono::milliseconds(50);
// How long an empty file is given to become a store being made before it is refused.
constexpr auto kBirthWait = std::chrono::milliseconds(500);

uint32_t bigEndian(const unsigned char *p, size_t n)
{
    uint32_t v = 0;
    for (size_t i = 0; i < n; ++i)
        v = v << 8 | p[i];
    return v;
}

std::string parentOf(const std::string &path)
{
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Creates every missing directory of path's parent (like mkdir -p); false with errno set when
// one cannot be made.
bool makeParentDirs(const std::string &path)
{
    for (size_t i = 1; i < path.size(); ++i) {
        if (path[i] != '/')
            continue;
        if (mkdir(path.substr(0, i).c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    return true;
}

// Why a directory is not one to keep a log store in, or "": it must be the user's own and
// writable by nobody else, so that no one else can have put or can put a file in the store's
// place.
std::string directoryProblem(const std::string &dir)
{
    struct stat st {
    };
    if (stat(dir.c_str(), &st) != 0)
        return std::strerror(errno);
    if (!S_ISDIR(st.st_mode))
        return "it is not a directory";
    if (st.st_uid != geteuid())
        return fmt::format("it belongs to uid {}, not to you", st.st_uid);
    if (st.st_mode & (S_IWGRP | S_IWOTH))
        return "others may write in it";
    return "";
}

int refuseDirectory(const std::string &path, const std::string &dir, const std::string &why)
{
    return failText(fmt::format("will not use the log store {}: its directory {} is not yours "
                                "alone ({}); name another with --store FILE",
                                path, dir, why));
}

// A path that does not exist: a writing command may create the file in an existing directory.
int checkNewStore(const std::string &path, bool isDefault, StoreUse use)
{
    if (use != StoreUse::Write)
        return failText(fmt::format("no log store at {}: a command that only reads creates none "
                                    "(submit an event to start one)",
                                    path));
    const std::string dir = parentOf(path);
    if (isDefault && !makeParentDirs(path))
        return failText(
            fmt::format("cannot create the directory of {}: {}", path, std::strerror(errno)));
    struct stat st {
    };
    if (stat(dir.c_str(), &st) != 0) {
        if (errno == ENOENT)
            return failText(fmt::format(
                "cannot create the log store {}: directory {} does not exist", path, dir));
        return failText(
            fmt::format("cannot create the log store {}: {}: {}", path, dir, std::strerror(errno)));
    }
    if (!S_ISDIR(st.st_mode))
        return failText(
            fmt::format("cannot create the log store {}: {} is not a directory", path, dir));
    // A new store is made only where nobody else can make or swap files.
    if (std::string why = directoryProblem(dir); !why.empty())
        return refuseDirectory(path, dir, why);
    return kExitOk;
}

// Why a file of this type cannot be a store, or "" for a regular file.
std::string wrongType(mode_t mode)
{
    if (S_ISREG(mode))
        return "";
    if (S_ISDIR(mode))
        return "a directory";
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device";
    if (S_ISSOCK(mode))
        return "a socket";
    return "not a regular file";
}

// Checks the database header of an existing regular file: reason it is not a usable store, or
// "". size is the file's size.
std::string headerProblem(const std::string &path, off_t size)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return fmt::format("cannot be read: {}", std::strerror(errno));
    unsigned char h[kSqliteHeaderSize] = {};
    const ssize_t n = pread(fd, h, sizeof h, 0);
    close(fd);
    if (n != static_cast<ssize_t>(sizeof h) ||
        std::memcmp(h, kSqliteMagic, sizeof kSqliteMagic) != 0)
        return "is not a log store (not an SQLite database)";
    uint32_t pageSize = bigEndian(h + 16, 2);
    if (pageSize == 1)
        pageSize = 65536;
    if (pageSize < 512 || pageSize > 65536 || (pageSize & (pageSize - 1)) != 0)
        return "is not a log store (the database header is damaged)";
    // While a write-ahead log holds pages the main file may lag behind its header; only a file
    // without one is measured.
    struct stat wal {
    };
    if (stat(companionFile(path, ZTSIM_STORE_WAL).c_str(), &wal) == 0 && wal.st_size > 0)
        return "";
    const uint32_t pages = bigEndian(h + 28, 4);
    const bool pagesValid = bigEndian(h + 24, 4) == bigEndian(h + 92, 4) && pages > 0;
    const auto expected = static_cast<unsigned long long>(pages) * pageSize;
    if (pagesValid && static_cast<unsigned long long>(size) < expected)
        return fmt::format("is truncated ({} of {} bytes), not a usable log store", size, expected);
    return "";
}

// Waits a moment for an empty file to get its first page, as a store that another process is
// making does; false when it stays empty. st receives the file's new status.
bool waitUntilNotEmpty(const std::string &path, struct stat &st)
{
    const auto deadline = std::chrono::steady_clock::now() + kBirthWait;
    while (std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (stat(path.c_str(), &st) != 0)
            return false;
        if (st.st_size > 0)
            return true;
    }
    return false;
}

// A connection of our own to an existing database, for looking at it before the library does.
class Probe
{
  public:
    explicit Probe(const std::string &path)
    {
        rc_ = sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                              nullptr);
        if (db_)
            sqlite3_busy_timeout(db_, 0);
    }
    ~Probe() { sqlite3_close(db_); }
    Probe(const Probe &) = delete;
    Probe &operator=(const Probe &) = delete;

    bool ok() const { return rc_ == SQLITE_OK; }
    std::string error() const { return db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc_); }
    // Runs sql; its first column of the first row goes to *value. Returns the SQLite code.
    int run(const char *sql, int64_t *value = nullptr)
    {
        sqlite3_stmt *st = nullptr;
        int rc = sqlite3_prepare_v2(db_, sql, -1, &st, nullptr);
        if (rc == SQLITE_OK) {
            rc = sqlite3_step(st);
            if (rc == SQLITE_ROW && value)
                *value = sqlite3_column_int64(st, 0);
            if (rc == SQLITE_ROW || rc == SQLITE_DONE)
                rc = SQLITE_OK;
        }
        sqlite3_finalize(st);
        return rc;
    }

  private:
    sqlite3 *db_ = nullptr;
    int rc_ = SQLITE_OK;
};

bool isBusy(int rc)
{
    return (rc & 0xFF) == SQLITE_BUSY || (rc & 0xFF) == SQLITE_LOCKED;
}

// Runs what once the store is not locked by another process, waiting up to waitSeconds; the
// SQLite code of the last try (busy when the time ran out).
template <typename F> int whenUnlocked(unsigned waitSeconds, F what)
{
    const auto start = std::chrono::steady_clock::now();
    const auto deadline = start + std::chrono::seconds(waitSeconds);
    bool told = false;
    for (;;) {
        const int rc = what();
        const auto now = std::chrono::steady_clock::now();
        if (!isBusy(rc) || now >= deadline)
            return rc;
        if (!told && now - start >= kWaitNotice) {
            fmt::print(stderr, "jrlctl: waiting for the log store (locked by another process)…\n");
            told = true;
        }
        std::this_thread::sleep_for(kWaitStep);
    }
}

// Looks inside an existing SQLite database: refuses another program's, waits while the store
// is locked.
int probeStore(const std::string &path, unsigned waitSeconds)
{
    Probe db(path);
    if (!db.ok())
        return failText(fmt::format("cannot open the log store {}: {}", path, db.error()));
    // Which files are ours is the store's to say; which formats it opens, too, when it opens one.
    int identity = ZTSIM_STORE_UNREADABLE;
    char why[256] = "";
    int rc = whenUnlocked(waitSeconds, [&] {
        identity = ztsim_store_identify(path.c_str(), why, sizeof why);
        return identity == ZTSIM_STORE_LOCKED ? SQLITE_BUSY : SQLITE_OK;
    });
    if (identity == ZTSIM_STORE_UNREADABLE)
        return failText(fmt::format("cannot use the log store {}: {}", path, why));
    if (rc == SQLITE_OK) {
        if (identity == ZTSIM_STORE_FOREIGN)
            return failText(
                fmt::format("{} is an SQLite database of another program, not a log store", path));
        // The store's opening takes the write lock for a moment, so a reader waits for it too.
        rc = whenUnlocked(waitSeconds, [&] { return db.run("BEGIN IMMEDIATE"); });
        if (rc == SQLITE_OK)
            rc = db.run("ROLLBACK");
    }
    if (isBusy(rc))
        return failText(fmt::format("gave up waiting for the log store {}: still locked by "
                                    "another process after {} s (--wait SECONDS waits longer)",
                                    path, waitSeconds));
    if (rc != SQLITE_OK)
        return failText(fmt::format("cannot use the log store {}: {}", path, db.error()));
    return kExitOk;
}

} // namespace

int prepareStore(const std::string &path, bool isDefault, StoreUse use, unsigned waitSeconds)
{
    if (use == StoreUse::None)
        return kExitOk;
    if (!path.empty() && path.back() == '/')
        return failText(fmt::format("{} names a directory, not a log store", path));
    struct stat st {
    };
    // The default store's directory may have been made by someone else before the user came.
    if (isDefault && stat(parentOf(path).c_str(), &st) == 0) {
        if (std::string why = directoryProblem(parentOf(path)); !why.empty())
            return refuseDirectory(path, parentOf(path), why);
    }
    if (stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT)
            return checkNewStore(path, isDefault, use);
        return failText(fmt::format("cannot use the log store {}: {}", path, std::strerror(errno)));
    }
    if (std::string type = wrongType(st.st_mode); !type.empty())
        return failText(fmt::format("{} is {}, not a log store", path, type));
    if (st.st_size == 0) {
        // SQLite takes an empty file for a new database: only one of the user's own.
        if (use == StoreUse::Write) {
            if (st.st_uid != geteuid())
                return failText(
                    fmt::format("will not make a log store of {}: the empty file belongs to uid {}",
                                path, st.st_uid));
            return kExitOk;
        }
        // A store being made: its first page follows within moments of the file.
        if (!waitUntilNotEmpty(path, st))
            return failText(fmt::format("{} is an empty file, not a log store", path));
    }
    if (std::string why = headerProblem(path, st.st_size); !why.empty())
        return failText(fmt::format("{} {}", path, why));
    return probeStore(path, waitSeconds);
}

int checkDemoTarget(const std::string &path)
{
    uint32_t first = 0, last = 0, sel = 0;
    const bool events = logRange(first, last);
    if (ZTJRLWRAPGetSELCount(&sel) != SM_STATUS_SUCCESS)
        sel = 0;
    if (!events && sel == 0)
        return kExitOk;
    std::string held;
    if (events)
        held = fmt::format("events {}..{}", first, last);
    if (sel)
        held +=
            fmt::format("{}{} SEL record{}", held.empty() ? "" : " and ", sel, sel == 1 ? "" : "s");
    return failText(fmt::format("the log store {} already holds {}; demo would replace them: add "
                                "--force to do so, or name a new store with --store FILE",
                                path, held));
}

} // namespace jrlctl
