// follow.cpp - list --follow. The store's files are watched through inotify (the writers'
// commits write the database or its write-ahead log); every such change, and a
// timer as a fallback for file systems without notifications, reads the log's range, and what
// lies past the last sequence number printed is listed with the same filters. Idle, the
// process sleeps in ppoll; Ctrl-C and SIGTERM are taken only there, so a batch is never cut.
#include "cmd/commands.hpp"
#include "core/selection.hpp"

#include "core/status.hpp"
#include "core/store_files.hpp"
#include "output/formats.hpp"
#include "output/terminal.hpp"

#include "ztjrlwrap.h"

#include <fmt/format.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <poll.h>
#include <string>
#include <sys/inotify.h>
#include <system_error>
#include <unistd.h>

namespace jrlctl
{
namespace
{

// Events printed before the new ones when no count is given, as journalctl does.
constexpr uint32_t kFollowLines = 10;
// The fallback poll, for when no notification comes.
constexpr int kPollMs = 1000;
// Writers commit in bursts; a short pause after a wake-up takes a burst in one read.
constexpr int kSettleMs = 20;

volatile sig_atomic_t gStop = 0;

void onSignal(int)
{
    gStop = 1;
}

// Watches the store's database and write-ahead log for writes, and their directory for the
// files being created anew (SQLite removes the write-ahead log when its last user closes it).
// Other files in the directory wake no one.
class StoreWatch
{
  public:
    explicit StoreWatch(const std::string &store)
    {
        if (store.empty())
            return;
        path_ = store;
        const size_t slash = path_.rfind('/');
        const std::string dir = slash == std::string::npos ? "."
                                : slash == 0               ? "/"
                                                           : path_.substr(0, slash);
        name_ = slash == std::string::npos ? path_ : path_.substr(slash + 1);
        fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd_ < 0)
            return;
        if (inotify_add_watch(fd_, dir.c_str(), IN_CREATE | IN_MOVED_TO) < 0) {
            close(fd_);
            fd_ = -1;
            return;
        }
        watchFiles();
    }
    ~StoreWatch()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    StoreWatch(const StoreWatch &) = delete;
    StoreWatch &operator=(const StoreWatch &) = delete;
    int fd() const { return fd_; }
    // Reads the pending notifications; true when one of them says the store may have changed.
    bool storeChanged()
    {
        bool changed = false, renew = false;
        alignas(struct inotify_event) char buf[4096];
        for (ssize_t n; (n = read(fd_, buf, sizeof buf)) > 0;) {
            for (ssize_t off = 0; off < n;) {
                const auto *ev = reinterpret_cast<const struct inotify_event *>(buf + off);
                off += static_cast<ssize_t>(sizeof(struct inotify_event) + ev->len);
                if (ev->mask & IN_MODIFY) {
                    changed = true;
                } else if (ev->len) {
                    const std::string file = ev->name;
                    if (file == name_ || file == companionFile(name_, ZTSIM_STORE_WAL))
                        changed = renew = true;
                }
            }
        }
        if (renew)
            watchFiles();
        return changed;
    }

  private:
    void watchFiles()
    {
        for (const std::string &f : {path_, companionFile(path_, ZTSIM_STORE_WAL)})
            inotify_add_watch(fd_, f.c_str(), IN_MODIFY); // may not exist yet
    }
    int fd_ = -1;
    std::string path_, name_;
};

// Writes what is buffered; false when stdout is gone (a closed pipe).
bool flushed()
{
    return std::fflush(stdout) == 0;
}

} // namespace

int cmdFollow(const ListArgs &a, const AttrFilter &af, Format f, const std::string &store)
{
    // Signals are blocked except while waiting, and a closed pipe shows as a failed write.
    struct sigaction sa {
    };
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);
    sigset_t block, waitMask;
    sigemptyset(&block);
    sigaddset(&block, SIGINT);
    sigaddset(&block, SIGTERM);
    sigprocmask(SIG_BLOCK, &block, &waitMask);
    sigdelset(&waitMask, SIGINT);
    sigdelset(&waitMask, SIGTERM);

    uint32_t first = 0, last = 0;
    const bool haveRange = logRange(first, last);
    if (!haveRange && storeProblem())
        return fail("cannot read the log's range", SM_STATUS_FAILURE);
    Selection initial;
    if (haveRange) {
        const uint32_t n = a.count ? a.count : kFollowLines;
        if (int32_t st = selectEvents(a.filter, af, last, 0, n, initial); st != SM_STATUS_SUCCESS)
            return fail("cannot list the log", st);
    }
    std::vector<EventView> shown(initial.events.rbegin(), initial.events.rend());
    const bool raw = f == Format::Raw;
    // Room for sequence numbers ten times past the current last one.
    EventStream stream(stdout, shown, std::max<uint32_t>(last, 1) * 10);
    try {
        if (!raw)
            stream.header();
        auto print = [&](const std::vector<EventView> &events) {
            for (const EventView &e : events) {
                if (raw)
                    std::fwrite(e.bytes, 1, e.size, stdout);
                else
                    stream.event(e);
            }
        };
        print(shown);
        if (!flushed())
            return kExitOk;
        uint32_t seen = haveRange ? last : 0;
        StoreWatch watch(store);
        while (!gStop) {
            struct pollfd fds[2] = {{STDOUT_FILENO, 0, 0}, {watch.fd(), POLLIN, 0}};
            const nfds_t n = watch.fd() >= 0 ? 2 : 1;
            struct timespec timeout = {kPollMs / 1000, (kPollMs % 1000) * 1000000L};
            const int r = ppoll(fds, n, &timeout, &waitMask);
            if (gStop)
                break;
            if (r > 0 && (fds[0].revents & (POLLERR | POLLHUP)))
                break; // the reader of the pipe went away
            if (r > 0 && n == 2 && (fds[1].revents & POLLIN)) {
                if (!watch.storeChanged())
                    continue;
                struct timespec settle = {0, kSettleMs * 1000000L};
                nanosleep(&settle, nullptr);
                watch.storeChanged(); // the rest of the burst
            }
            if (!logRange(first, last)) {
                seen = 0; // cleared: every new event is new
                continue;
            }
            if (last < seen)
                seen = 0;
            if (last == seen)
                continue;
            Selection fresh;
            if (int32_t st = selectEvents(a.filter, af, last, seen, 0, fresh);
                st != SM_STATUS_SUCCESS)
                return fail("cannot list the new events", st);
            seen = last;
            print(std::vector<EventView>(fresh.events.rbegin(), fresh.events.rend()));
            if (!flushed())
                break;
        }
    } catch (const std::system_error &) {
        // fmt reports a failed write (a closed pipe) this way: the reader is gone, we are done.
    }
    return kExitOk;
}

} // namespace jrlctl
