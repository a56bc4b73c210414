// sim_write_queue.cpp - group commit of new events among the writers of one store.
//
// SQLite lets one writer in at a time. A process that waits for the lock sleeps and polls, and
// when it gets in it re-reads the pages the previous writer changed before it can add its own
// row: with several processes submitting at once, each event paid for a hand-over, a reload and
// a commit of its own, and eight processes stored fewer events per second than one. Here the
// writer that leads takes the events of every writer waiting at that moment into its own
// transaction, so a hand-over, a reload and a commit are shared by the whole batch.
//
// The shared file holds two robust process-shared mutexes (the queue's and the leadership) and
// a fixed array of slots. Every change of shared state is made under the queue's mutex; owners
// wait on a futex word of their slot, with a short time-out as a safety net.
//
// Nothing is lost or stored twice when a process dies at any point:
// - A leader that dies holds the leadership mutex, so the next writer that tries it learns of
//   the death (EOWNERDEAD) and leads in its place. A transaction that carries other writers'
//   events records the batch's number in the store (BatchStore::lastMark); the new leader
//   reads it to learn whether the dead leader's batch was committed, and then reports those
//   events stored or takes them into its own batch.
// - An owner that dies while waiting leaves its slot; its event is still stored, and the slot is
//   freed once its owner is gone for good (no such process) and a minute has passed.
// - A holder of the queue's mutex that dies leaves every field whole (each change is a plain
//   store), so the next locker marks the mutex consistent and goes on.
// The queue only decides who writes; the store's own locking keeps the data consistent. When
// the file cannot be used (a read-only directory, a file of another size or layout), or all
// slots are taken, or an event does not fit a slot, the writer writes directly, as alone.
#include "sim_write_queue.hpp"
#include "sim_store.hpp"
#include "ztsim/jrl.h"

#include <fcntl.h>
#include <linux/futex.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <exception>
#include <stdexcept>

namespace ztsim
{
namespace
{

constexpr uint32_t kMagic = 0x7A6A7771; // "zjwq"
constexpr uint32_t kLayout = 1;
constexpr int kSlots = 64;
constexpr size_t kSlotData = 8192;
// Batches one leader commits before it hands over: enough to keep a steady stream of writers
// in few transactions, few enough that its own caller is not kept long.
constexpr int kRounds = 4;
// How long an owner yields the processor before it sleeps, and how long it sleeps before it
// looks again on its own (lost wake-ups, a dead leader).
constexpr long kYieldNs = 200000;
constexpr long kWaitNs = 2000000;
// Tries at the queue's mutex before a writer sleeps between tries, and that sleep.
constexpr int kLockTries = 100;
constexpr long kLockSleepNs = 20000;
// How long a writer waits for the queue's mutex before it writes directly instead.
constexpr int kLockWaitS = 10;
// How long an owner waits for a leader that took its event.
constexpr int64_t kGiveUpS = 60;
// How long the finished slot of a dead owner is kept.
constexpr int64_t kReclaimS = 60;

enum SlotState : uint32_t { kFree, kQueued, kTaken, kStored, kRetry };

// A slot's state, one cache line each (its owner waits on it), all of them in one page so that
// a scan is cheap; the event's bytes are kept apart.
struct Slot {
    uint32_t state;
    uint32_t wake; // futex word of the owner, bumped at every change of state
    uint64_t ticket;
    uint64_t batch; // the batch that took the event
    int64_t doneAt; // CLOCK_BOOTTIME seconds when the outcome was set
    int32_t owner;  // process id
    uint32_t length;
    unsigned char pad[24];
};
static_assert(sizeof(Slot) == 64, "a slot is a cache line");

} // namespace

struct WriteQueue::Shared {
    uint32_t magic; // written last when the file is set up
    uint32_t layout;
    uint32_t size;
    uint32_t unused;
    pthread_mutex_t mu;         // every field below and every slot
    pthread_mutex_t leadership; // held by the leader while it leads
    uint64_t nextTicket;
    uint64_t nextBatch;
    unsigned char pad[4096 - 16 - 2 * sizeof(pthread_mutex_t) - 16];
    Slot slots[kSlots];
    unsigned char data[kSlots][kSlotData];
};

namespace
{

using Shared = WriteQueue::Shared;
static_assert(sizeof(Shared) == 4096 + 64 * kSlots + kSlotData * kSlots,
              "a page of header, the slots, their events");

int64_t bootSeconds()
{
    struct timespec ts {
    };
    clock_gettime(CLOCK_BOOTTIME, &ts);
    return ts.tv_sec;
}

int64_t monotonicNs()
{
    struct timespec ts {
    };
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

// Waits for *word to change from seen: first giving the processor away (the leader's commit
// takes some tens of microseconds, a wake-up from sleep often more), then asleep.
void waitForChange(uint32_t *word, uint32_t seen)
{
    const int64_t until = monotonicNs() + kYieldNs;
    for (int i = 1;; ++i) {
        if (__atomic_load_n(word, __ATOMIC_ACQUIRE) != seen)
            return;
        if (i % 16 == 0 && monotonicNs() >= until)
            break;
        sched_yield();
    }
    struct timespec ts = {0, kWaitNs};
    syscall(SYS_futex, word, FUTEX_WAIT, seen, &ts, nullptr, 0);
}

void wakeOwner(Slot &s)
{
    __atomic_add_fetch(&s.wake, 1, __ATOMIC_RELEASE);
    syscall(SYS_futex, &s.wake, FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

// Takes a robust mutex of the file; false when it cannot be had within the wait.
bool lockShared(pthread_mutex_t *m)
{
    // Held for a few hundred nanoseconds at a time: yielding, then short sleeps, beat a
    // blocking lock, whose wake-up costs more than the wait. Only trylock is used, so that a
    // holder's death is always seen the same way (EOWNERDEAD from trylock).
    const int64_t until = monotonicNs() + kLockWaitS * 1000000000LL;
    for (int i = 0;; ++i) {
        const int rc = pthread_mutex_trylock(m);
        if (rc == 0)
            return true;
        if (rc == EOWNERDEAD)
            return pthread_mutex_consistent(m) == 0;
        if (rc != EBUSY)
            return false;
        if (i < kLockTries) {
            sched_yield();
            continue;
        }
        if (monotonicNs() >= until)
            return false;
        struct timespec ts = {0, kLockSleepNs};
        nanosleep(&ts, nullptr);
    }
}

// The queue's mutex, held for a scope; relock() after unlock() may fail.
class Held
{
  public:
    explicit Held(Shared *sh) : sh_(sh), held_(lockShared(&sh->mu)) {}
    ~Held()
    {
        if (held_)
            pthread_mutex_unlock(&sh_->mu);
    }
    Held(const Held &) = delete;
    Held &operator=(const Held &) = delete;
    explicit operator bool() const { return held_; }
    void unlock()
    {
        pthread_mutex_unlock(&sh_->mu);
        held_ = false;
    }
    bool relock() { return held_ = lockShared(&sh_->mu); }

  private:
    Shared *sh_;
    bool held_;
};

// The event as it travels in a slot: category, agent, severity (2 bytes each), timestamp (8),
// then the message ID and each property's name and value as a 4-byte length and the bytes.
void putU(std::string &out, uint64_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

void putText(std::string &out, const std::string &s)
{
    putU(out, s.size(), 4);
    out += s;
}

std::string encode(const NewEvent &e)
{
    std::string out;
    putU(out, e.category, 2);
    putU(out, e.agentID, 2);
    putU(out, e.severity, 2);
    putU(out, e.timestamp, 8);
    putText(out, e.messageID);
    for (const auto &[name, value] : *e.properties) {
        putText(out, name);
        putText(out, value);
    }
    return out;
}

struct Reader {
    const unsigned char *p, *end;
    bool u(uint64_t &v, int bytes)
    {
        if (end - p < bytes)
            return false;
        v = 0;
        for (int i = 0; i < bytes; ++i)
            v |= static_cast<uint64_t>(p[i]) << (8 * i);
        p += bytes;
        return true;
    }
    bool text(std::string &s)
    {
        uint64_t n = 0;
        if (!u(n, 4) || static_cast<uint64_t>(end - p) < n)
            return false;
        s.assign(reinterpret_cast<const char *>(p), n);
        p += n;
        return true;
    }
};

bool decode(const std::string &bytes, NewEvent &e, DataAbstraction::PropertyMap &properties)
{
    Reader r{reinterpret_cast<const unsigned char *>(bytes.data()),
             reinterpret_cast<const unsigned char *>(bytes.data()) + bytes.size()};
    uint64_t c = 0, a = 0, s = 0;
    if (!r.u(c, 2) || !r.u(a, 2) || !r.u(s, 2) || !r.u(e.timestamp, 8) || !r.text(e.messageID))
        return false;
    e.category = static_cast<uint16_t>(c);
    e.agentID = static_cast<uint16_t>(a);
    e.severity = static_cast<uint16_t>(s);
    while (r.p < r.end) {
        std::string name, value;
        if (!r.text(name) || !r.text(value))
            return false;
        properties.emplace_hint(properties.end(), std::move(name), std::move(value));
    }
    e.properties = &properties;
    return true;
}

bool processGone(int32_t pid)
{
    return pid <= 0 || (kill(pid, 0) != 0 && errno == ESRCH);
}

// A free slot (freeing the finished slot of a dead owner on the way), or -1.
int freeSlot(Shared *sh)
{
    const int64_t now = bootSeconds();
    for (int i = 0; i < kSlots; ++i) {
        Slot &s = sh->slots[i];
        if ((s.state == kStored || s.state == kRetry) && now - s.doneAt >= kReclaimS &&
            processGone(s.owner))
            s.state = kFree;
        if (s.state == kFree)
            return i;
    }
    return -1;
}

// Sets the outcome and wakes the owner; the slot of an owner that stopped waiting is free.
void finish(Slot &s, SlotState outcome)
{
    s.state = s.owner ? outcome : kFree;
    s.doneAt = bootSeconds();
    wakeOwner(s);
}

// The next batch number; 0 stands for "no batch" and is skipped.
uint64_t nextBatch(Shared *sh)
{
    if (++sh->nextBatch == 0)
        ++sh->nextBatch;
    return sh->nextBatch;
}

// How a leader's own event ended.
struct Own {
    enum { Done, Direct, Failed } how = Done;
    int status = 0;
    std::exception_ptr error;
    bool decided = false; // set once the event has its outcome
};

// Leads, with the leadership mutex held and the queue's mutex held on entry and on return
// (unless it could not be had again). own is the leader's event when it is not in a slot, mine
// the leader's slot otherwise (-1: none).
void lead(Shared *sh, Held &held, const NewEvent *own, int mine, const BatchStore &store,
          Own &result)
{
    // Events a dead leader took: committed or not, as the store's mark says.
    uint64_t orphan = 0;
    for (const Slot &s : sh->slots)
        if (s.state == kTaken)
            orphan = s.batch;
    if (orphan) {
        held.unlock();
        uint64_t mark = 0;
        try {
            mark = store.lastMark();
        } catch (...) {
            result = {Own::Failed, 0, std::current_exception()};
        }
        if (!held.relock()) {
            if (result.how != Own::Failed)
                result = {Own::Failed, 0, nullptr};
            return;
        }
        if (result.how == Own::Failed) {
            if (mine >= 0 && sh->slots[mine].state == kTaken)
                sh->slots[mine].state = kFree; // its outcome cannot be told: reported failed
            return;
        }
        for (Slot &s : sh->slots)
            if (s.state == kTaken && s.batch == orphan) {
                if (mark == orphan)
                    finish(s, kStored);
                else
                    s.state = kQueued;
            }
    }

    std::vector<int> taken;
    std::vector<std::string> bytes;
    std::vector<NewEvent> theirs;
    std::vector<DataAbstraction::PropertyMap> theirProperties;
    std::vector<const NewEvent *> events;
    for (int round = 0; round < kRounds; ++round) {
        taken.clear();
        bytes.clear();
        const uint64_t batch = nextBatch(sh);
        for (int i = 0; i < kSlots; ++i) {
            Slot &s = sh->slots[i];
            if (s.state != kQueued)
                continue;
            const size_t n = s.length <= kSlotData ? s.length : kSlotData;
            s.state = kTaken;
            s.batch = batch;
            taken.push_back(i);
            bytes.emplace_back(reinterpret_cast<const char *>(sh->data[i]), n);
        }
        const bool withOwn = round == 0 && own;
        if (taken.empty() && !withOwn)
            break;
        held.unlock();

        theirs.assign(taken.size(), NewEvent{});
        theirProperties.assign(taken.size(), {});
        events.clear();
        if (withOwn)
            events.push_back(own);
        std::vector<bool> readable(taken.size());
        for (size_t k = 0; k < taken.size(); ++k) {
            readable[k] = decode(bytes[k], theirs[k], theirProperties[k]);
            if (readable[k])
                events.push_back(&theirs[k]);
        }
        std::vector<int> status;
        std::exception_ptr error;
        try {
            if (!events.empty())
                status = store.write(events, taken.empty() ? 0 : batch);
            if (status.size() != events.size())
                throw std::logic_error("a status for every event");
        } catch (...) {
            error = std::current_exception();
        }
        // The batch is decided; if the mutex cannot be had again, the next leader tells it
        // from the mark.
        if (withOwn) {
            if (error)
                result = {Own::Failed, 0, error, true};
            else
                result = {Own::Done, status.at(0), nullptr, true};
        }
        if (!held.relock()) {
            if (!withOwn && !result.decided)
                result = {Own::Failed, 0, nullptr};
            return;
        }
        size_t next = withOwn ? 1 : 0;
        for (size_t k = 0; k < taken.size(); ++k) {
            Slot &s = sh->slots[taken[k]];
            const bool stored = readable[k] && !error && status.at(next) == 0;
            if (readable[k])
                ++next;
            // Anything but a stored event goes back to its owner, who writes it alone and
            // meets the failure itself (its own status, its own report).
            finish(s, stored ? kStored : kRetry);
        }
        own = nullptr;
    }
    if (mine >= 0) {
        Slot &s = sh->slots[mine];
        if (s.state == kStored)
            result = {Own::Done, 0, nullptr, true};
        else if (s.state == kRetry)
            result = {Own::Direct, 0, nullptr, true};
        if (s.state == kStored || s.state == kRetry)
            s.state = kFree;
    }
    if (!result.decided)
        result = {Own::Failed, 0, nullptr}; // never reported stored without an outcome
}

} // namespace

std::shared_ptr<WriteQueue> WriteQueue::open(const std::string &storePath, mode_t mode)
{
    const std::string path = storePath + ztsim_store_companion_suffix(ZTSIM_STORE_QUEUE);
    const int fd =
        ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, mode & 0666);
    if (fd < 0)
        return nullptr;
    auto fail = [fd]() -> std::shared_ptr<WriteQueue> {
        ::close(fd);
        return nullptr;
    };
    struct stat st {
    };
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return fail();
    // Set up under a lock of the file's first byte, which nothing else locks.
    struct flock fl {
    };
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_len = 1;
    bool locked = false;
    for (int i = 0; i < 1000 && !(locked = fcntl(fd, F_OFD_SETLK, &fl) == 0); ++i)
        usleep(1000);
    if (!locked || fstat(fd, &st) != 0)
        return fail();
    auto unlockSetup = [&] {
        fl.l_type = F_UNLCK;
        fcntl(fd, F_OFD_SETLK, &fl);
    };
    if (st.st_size != 0 && st.st_size != static_cast<off_t>(sizeof(Shared))) {
        unlockSetup();
        return fail();
    }
    if (st.st_size == 0) {
        // Created here: the store's permission bits, whatever the umask.
        if (st.st_uid == geteuid())
            fchmod(fd, mode & 0666);
        if (ftruncate(fd, sizeof(Shared)) != 0) {
            unlockSetup();
            return fail();
        }
    }
    void *map = mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (map == MAP_FAILED) {
        unlockSetup();
        return fail();
    }
    auto *sh = static_cast<Shared *>(map);
    const uint32_t magic = __atomic_load_n(&sh->magic, __ATOMIC_ACQUIRE);
    if (magic == kMagic && (sh->layout != kLayout || sh->size != sizeof(Shared))) {
        munmap(map, sizeof(Shared));
        unlockSetup();
        return fail();
    }
    if (magic != kMagic) {
        // New, or its maker died before it was set up: nobody uses it yet.
        std::memset(map, 0, sizeof(Shared));
        pthread_mutexattr_t attr;
        pthread_mutexattr_init(&attr);
        pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
        pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
        pthread_mutex_init(&sh->mu, &attr);
        pthread_mutex_init(&sh->leadership, &attr);
        pthread_mutexattr_destroy(&attr);
        sh->layout = kLayout;
        sh->size = sizeof(Shared);
        // Batch numbers start anywhere, so that a mark left by an earlier file is never taken
        // for one of this file's batches.
        uint64_t start = 0;
        if (getrandom(&start, sizeof start, 0) != sizeof start)
            start = static_cast<uint64_t>(bootSeconds()) << 32 ^ static_cast<uint64_t>(getpid());
        sh->nextBatch = start;
        __atomic_store_n(&sh->magic, kMagic, __ATOMIC_RELEASE);
    }
    unlockSetup();
    return std::shared_ptr<WriteQueue>(new WriteQueue(storePath, fd, sh));
}

WriteQueue::~WriteQueue()
{
    munmap(shared_, sizeof(Shared));
    ::close(fd_);
}

int WriteQueue::submit(const NewEvent &event, const BatchStore &store)
{
    auto alone = [&] { return store.write({&event}, 0).at(0); };
    Shared *sh = shared_;
    Held held(sh);
    if (!held)
        return alone();
    auto unusable = [this](const char *why) {
        return StoreUnavailable("log store " + storePath_ + " unusable: " + why);
    };

    // The leadership is free, or its holder died (it comes back with EOWNERDEAD).
    auto takeLead = [&] {
        const int rc = pthread_mutex_trylock(&sh->leadership);
        if (rc == EOWNERDEAD)
            return pthread_mutex_consistent(&sh->leadership) == 0;
        return rc == 0;
    };
    auto leadAndReport = [&](const NewEvent *own, int mine) {
        Own r;
        try {
            lead(sh, held, own, mine, store, r);
        } catch (...) {
            // Out of memory mid-batch: what was taken and not finished is resolved by the next
            // leader from the mark. This writer's own event keeps an outcome it already has;
            // otherwise it is withdrawn if it was not taken, and its slot is freed by whoever
            // finishes it if it was.
            if (!r.decided)
                r = {Own::Failed, 0, std::current_exception()};
            if (mine >= 0 && (held || held.relock())) {
                Slot &s = sh->slots[mine];
                if (s.state == kStored)
                    r = {Own::Done, 0, nullptr, true};
                else if (s.state == kRetry)
                    r = {Own::Direct, 0, nullptr, true};
                if (s.state == kTaken)
                    s.owner = 0;
                else
                    s.state = kFree;
            }
        }
        pthread_mutex_unlock(&sh->leadership);
        if (held) {
            // Someone still waiting leads next.
            for (Slot &s : sh->slots)
                if (s.state == kQueued) {
                    wakeOwner(s);
                    break;
                }
            held.unlock();
        }
        if (r.how == Own::Failed) {
            if (r.error)
                std::rethrow_exception(r.error);
            throw unusable("the writers' queue cannot be locked");
        }
        return r.how == Own::Direct ? alone() : r.status;
    };

    if (takeLead())
        return leadAndReport(&event, -1);
    // A batch is in progress: the event goes into a slot, encoded without holding the mutex.
    held.unlock();
    const std::string bytes = encode(event);
    if (bytes.size() > kSlotData)
        return alone();
    if (!held.relock())
        return alone();
    if (takeLead())
        return leadAndReport(&event, -1);
    const int mine = freeSlot(sh);
    if (mine < 0) {
        held.unlock();
        return alone();
    }
    Slot &slot = sh->slots[mine];
    const uint64_t ticket = ++sh->nextTicket;
    slot.ticket = ticket;
    slot.owner = getpid();
    slot.length = static_cast<uint32_t>(bytes.size());
    std::memcpy(sh->data[mine], bytes.data(), bytes.size());
    slot.state = kQueued;
    const int64_t since = bootSeconds();
    for (;;) {
        if (slot.ticket != ticket)
            throw unusable("the writers' queue lost an event");
        if (slot.state == kStored || slot.state == kRetry) {
            const bool stored = slot.state == kStored;
            slot.state = kFree;
            held.unlock();
            return stored ? 0 : alone();
        }
        if (takeLead())
            return leadAndReport(nullptr, mine);
        // A leader that does not come back (a stopped process): an event not yet taken is
        // written alone, which meets the store's own time-out; one taken has an outcome only
        // that leader knows, and is reported failed after a longer wait.
        const int64_t waited = bootSeconds() - since;
        if ((slot.state == kQueued && waited >= kLockWaitS) || waited >= kGiveUpS) {
            const bool queued = slot.state == kQueued;
            if (queued)
                slot.state = kFree;
            else
                slot.owner = 0; // freed when its leader finishes it
            held.unlock();
            if (queued)
                return alone();
            throw unusable("the leading writer did not finish");
        }
        const uint32_t seen = __atomic_load_n(&slot.wake, __ATOMIC_ACQUIRE);
        held.unlock();
        waitForChange(&slot.wake, seen);
        if (!held.relock())
            throw unusable("the writers' queue cannot be locked");
    }
}

} // namespace ztsim
