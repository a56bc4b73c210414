// sim_write_queue.cpp - group commit of new events among the writers of one store.
//
// SQLite lets one writer in at a time. A process that waits for the lock sleeps and polls, and
// when it gets in it re-reads the pages the previous writer changed before it can add its own
// row: with several processes submitting at once, each event paid for a hand-over, a reload and
// a commit of its own, and eight processes stored fewer events per second than one. Here the
// writer that leads takes the events of every writer waiting at that moment into its own
// transaction, so a hand-over, a reload and a commit are shared by the whole batch.
//
// The shared state lives in a System V shared memory segment; the file "<store>-queue" beside
// the store only names it (a key and the queue's id, read with pread). Memory that is not a
// file's cannot be truncated or run out of disk under a writer, and does not outlive a power
// cut or travel with a copy of the store: a lock word of a process of an earlier boot or of the
// copied store's writers is never met. A segment records the store it belongs to (device and
// inode) and the PID namespace of its writers; a key that names a segment of another store
// (the file was copied with its store), none (after a reboot) or one the store's owner did not
// make (someone squats the key) makes the owner set up a new one under a new key.
//
// The segment holds two robust process-shared mutexes (the queue's and the leadership) and a
// fixed array of slots. A slot's state changes by atomic exchange only: an owner that cannot get
// the queue's mutex (its holder is stopped) withdraws an event no leader has taken, and a
// leader takes only an event still queued. Owners wait on a futex word of their slot, with a
// short time-out as a safety net.
//
// Nothing is lost, stored twice or reported failed once stored, when a process dies or stops at
// any point:
// - A leader that dies holds the leadership mutex, so the next writer that tries it learns of
//   the death (EOWNERDEAD) and leads in its place. A transaction that carries other writers'
//   events records the batch's number in the store (BatchStore::lastMark); batch numbers only
//   grow, so the new leader reads it to learn whether the dead leader's batch was committed,
//   and then reports those events stored or hands them back to their owners to write alone.
// - An owner whose event was taken waits for its outcome, however long the leader takes: from
//   the leader, or from the mark once it reaches the event's batch.
// - An owner that dies while waiting leaves its slot; its event is still stored, and the slot is
//   freed once its owner is gone for good (no such process) and a minute has passed.
// - A holder of the queue's mutex that dies leaves every field whole (each change is a plain
//   store), so the next locker marks the mutex consistent and goes on. A lock word that names a
//   thread that no longer exists (its death was not reported by the kernel's robust list) is
//   marked dead by the next writer that finds it held, so that it is recovered at once too.
// The queue only decides who writes; the store's own locking keeps the data consistent. When
// the queue cannot be used, or all slots are taken, or an event does not fit a slot, the writer
// writes directly, as alone.
#include "sim_write_queue.hpp"
#include "sim_store.hpp"
#include "ztsim/jrl.h"

#include <fcntl.h>
#include <linux/futex.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/random.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <exception>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>

#include "zt_support.h"

namespace ztsim
{
namespace
{

constexpr uint32_t kMagic = 0x7A6A7773;     // "zjws": the segment
constexpr uint32_t kFileMagic = 0x7A6A776B; // "zjwk": the file that names it
constexpr uint32_t kLayout = 2;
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
// How long a writer waits for the queue's mutex before it writes directly instead (it is held
// for microseconds; longer means a stopped holder), and an owner at a time before it looks at
// its slot again.
constexpr int64_t kEnterWaitNs = 200000000;
constexpr int64_t kRelockWaitNs = 20000000;
// How long an owner waits for a leader before it asks the store about its taken event, and
// before it withdraws one not yet taken (a leader that holds it is stopped or very slow: the
// store's own time-out is then met alone).
constexpr int64_t kMarkAfterNs = 1000000000;
constexpr int64_t kWithdrawAfterNs = 2000000000;
// How long an owner waits before it looks whether the leadership's holder still exists.
constexpr int64_t kDeadLeaderCheckNs = 100000000;
// How often an owner whose taken event has no outcome yet asks the store for the mark.
constexpr int64_t kMarkPollNs = 20000000;
// How long the finished slot of a dead owner is kept.
constexpr int64_t kReclaimS = 60;

// kLeft: taken, and its owner no longer waits (it learnt the outcome from the mark); whoever
// finishes it frees it.
enum SlotState : uint32_t { kFree, kQueued, kTaken, kStored, kRetry, kLeft };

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
    uint32_t magic; // written last when the segment is set up
    uint32_t layout;
    uint32_t size;
    uint32_t unused;
    uint64_t id;       // the queue's name for its marks in the store
    uint64_t storeDev; // the store the queue belongs to
    uint64_t storeIno;
    uint64_t pidNamespace;      // of the writers (lock words and owners name their thread ids)
    pthread_mutex_t mu;         // every field below and every slot
    pthread_mutex_t leadership; // held by the leader while it leads
    uint64_t nextTicket;
    uint64_t nextBatch;
    unsigned char pad[4096 - 48 - 2 * sizeof(pthread_mutex_t) - 16];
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

bool processGone(int32_t pid)
{
    return pid <= 0 || (kill(pid, 0) != 0 && errno == ESRCH);
}

// A held lock word that names a thread that no longer exists is marked as its owner's death
// would have been, so that the next trylock returns EOWNERDEAD. Sound because every writer of
// a segment is in one PID namespace (see WriteQueue::open).
void recoverDeadOwner(pthread_mutex_t *m)
{
    int *word = &m->__data.__lock;
    int seen = __atomic_load_n(word, __ATOMIC_ACQUIRE);
    const int tid = seen & FUTEX_TID_MASK;
    if (tid == 0 || (seen & FUTEX_OWNER_DIED) || !processGone(tid))
        return;
    __atomic_compare_exchange_n(word, &seen, seen | FUTEX_OWNER_DIED, false, __ATOMIC_ACQ_REL,
                                __ATOMIC_ACQUIRE);
}

// One try at a robust mutex of the segment: true when it is held now.
bool tryShared(pthread_mutex_t *m, int &rc)
{
    rc = pthread_mutex_trylock(m);
    if (rc == EOWNERDEAD) {
        rc = pthread_mutex_consistent(m);
        return rc == 0;
    }
    return rc == 0;
}

// Takes a robust mutex of the segment; false when it cannot be had within waitNs.
bool lockShared(pthread_mutex_t *m, int64_t waitNs)
{
    // Held for a few hundred nanoseconds at a time: yielding, then short sleeps, beat a
    // blocking lock, whose wake-up costs more than the wait. Only trylock is used, so that a
    // holder's death is always seen the same way (EOWNERDEAD from trylock).
    const int64_t until = monotonicNs() + waitNs;
    for (int i = 0;; ++i) {
        int rc = 0;
        if (tryShared(m, rc))
            return true;
        if (rc != EBUSY)
            return false;
        if (i < kLockTries) {
            sched_yield();
            continue;
        }
        if (i % kLockTries == 0)
            recoverDeadOwner(m);
        if (monotonicNs() >= until)
            return false;
        struct timespec ts = {0, kLockSleepNs};
        nanosleep(&ts, nullptr);
    }
}

uint32_t stateOf(const Slot &s)
{
    return __atomic_load_n(&s.state, __ATOMIC_ACQUIRE);
}

// Changes a slot's state from `from` to `to`; false when it was not `from`.
bool changeState(Slot &s, uint32_t from, uint32_t to)
{
    return __atomic_compare_exchange_n(&s.state, &from, to, false, __ATOMIC_ACQ_REL,
                                       __ATOMIC_ACQUIRE);
}

void setState(Slot &s, uint32_t to)
{
    __atomic_store_n(&s.state, to, __ATOMIC_RELEASE);
}

// The queue's mutex, held for a scope; relock() after unlock() may fail.
class Held
{
  public:
    Held(Shared *sh, int64_t waitNs) : sh_(sh), held_(lockShared(&sh->mu, waitNs)) {}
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
    bool relock(int64_t waitNs = kEnterWaitNs) { return held_ = lockShared(&sh_->mu, waitNs); }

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

// A free slot (freeing the finished slot of a dead owner on the way), or -1.
int freeSlot(Shared *sh)
{
    const int64_t now = bootSeconds();
    for (int i = 0; i < kSlots; ++i) {
        Slot &s = sh->slots[i];
        const uint32_t st = stateOf(s);
        if ((st == kStored || st == kRetry) && now - s.doneAt >= kReclaimS && processGone(s.owner))
            changeState(s, st, kFree);
        if (stateOf(s) == kFree)
            return i;
    }
    return -1;
}

// Sets the outcome of a taken event and wakes its owner; the slot of an owner that stopped
// waiting is freed.
void finish(Slot &s, SlotState outcome)
{
    s.doneAt = bootSeconds();
    if (!changeState(s, kTaken, outcome))
        changeState(s, kLeft, kFree);
    wakeOwner(s);
}

bool taken(const Slot &s)
{
    const uint32_t st = stateOf(s);
    return st == kTaken || st == kLeft;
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
        if (taken(s))
            orphan = s.batch;
    if (orphan) {
        held.unlock();
        uint64_t mark = 0;
        try {
            mark = store.lastMark(sh->id);
        } catch (...) {
            result = {Own::Failed, 0, std::current_exception()};
        }
        if (!held.relock()) {
            if (result.how != Own::Failed)
                result = {Own::Failed, 0, nullptr};
            return;
        }
        if (result.how == Own::Failed)
            return; // the orphans stay taken, for the next leader or their owners to tell
        for (Slot &s : sh->slots)
            if (taken(s) && s.batch == orphan)
                // Not committed: back to its owner, who writes it alone. (Not queued again: an
                // event is taken once, so an owner that read its batch number reads the one
                // batch it is in.)
                finish(s, mark >= orphan ? kStored : kRetry);
    }

    std::vector<int> takenSlots;
    std::vector<std::string> bytes;
    std::vector<NewEvent> theirs;
    std::vector<DataAbstraction::PropertyMap> theirProperties;
    std::vector<const NewEvent *> events;
    for (int round = 0; round < kRounds; ++round) {
        takenSlots.clear();
        bytes.clear();
        const uint64_t batch = nextBatch(sh);
        for (int i = 0; i < kSlots; ++i) {
            Slot &s = sh->slots[i];
            if (stateOf(s) != kQueued)
                continue;
            // The batch is set before the event is taken: an owner that sees it taken reads
            // the batch it is in.
            s.batch = batch;
            if (!changeState(s, kQueued, kTaken))
                continue; // withdrawn by its owner
            const size_t n = s.length <= kSlotData ? s.length : kSlotData;
            takenSlots.push_back(i);
            bytes.emplace_back(reinterpret_cast<const char *>(sh->data[i]), n);
        }
        const bool withOwn = round == 0 && own;
        if (takenSlots.empty() && !withOwn)
            break;
        held.unlock();

        theirs.assign(takenSlots.size(), NewEvent{});
        theirProperties.assign(takenSlots.size(), {});
        events.clear();
        if (withOwn)
            events.push_back(own);
        std::vector<bool> readable(takenSlots.size());
        for (size_t k = 0; k < takenSlots.size(); ++k) {
            readable[k] = decode(bytes[k], theirs[k], theirProperties[k]);
            if (readable[k])
                events.push_back(&theirs[k]);
        }
        std::vector<int> status;
        std::exception_ptr error;
        try {
            if (!events.empty())
                status = store.write(events, sh->id, takenSlots.empty() ? 0 : batch);
            if (status.size() != events.size())
                throw std::logic_error("a status for every event");
        } catch (...) {
            error = std::current_exception();
        }
        // The batch is decided; if the mutex cannot be had again, the next leader tells the
        // others' outcome from the mark. The leader knows its own.
        if (withOwn) {
            if (error)
                result = {Own::Failed, 0, error, true};
            else
                result = {Own::Done, status.at(0), nullptr, true};
        }
        std::vector<bool> stored(takenSlots.size());
        size_t next = withOwn ? 1 : 0;
        for (size_t k = 0; k < takenSlots.size(); ++k) {
            stored[k] = readable[k] && !error && status.at(next) == 0;
            if (readable[k])
                ++next;
            if (takenSlots[k] == mine)
                result = {stored[k] ? Own::Done : Own::Direct, 0, nullptr, true};
        }
        if (!held.relock()) {
            if (mine >= 0 && result.decided)
                changeState(sh->slots[mine], kTaken, kLeft);
            return;
        }
        for (size_t k = 0; k < takenSlots.size(); ++k)
            // Anything but a stored event goes back to its owner, who writes it alone and
            // meets the failure itself (its own status, its own report).
            finish(sh->slots[takenSlots[k]], stored[k] ? kStored : kRetry);
        own = nullptr;
    }
    if (mine >= 0) {
        Slot &s = sh->slots[mine];
        if (changeState(s, kStored, kFree))
            result = {Own::Done, 0, nullptr, true};
        else if (changeState(s, kRetry, kFree))
            result = {Own::Direct, 0, nullptr, true};
    }
    // Undecided: the leader's event is still in its slot (its owner waits on) or was never
    // written (own).
}

} // namespace

namespace
{

// The file beside the store: which segment is the queue, read and written with pread/pwrite.
struct QueueFile {
    uint32_t magic;
    uint32_t layout;
    int32_t key;
    uint32_t unused;
    uint64_t id;
};
static_assert(sizeof(QueueFile) == 24, "the queue file's header");

uint64_t pidNamespace()
{
    struct stat st {
    };
    return ::stat("/proc/self/ns/pid", &st) == 0 ? static_cast<uint64_t>(st.st_ino) : 0;
}

uint64_t randomWord()
{
    uint64_t v = 0;
    if (getrandom(&v, sizeof v, 0) != sizeof v)
        v = static_cast<uint64_t>(monotonicNs()) * 0x9E3779B97F4A7C15ULL ^
            static_cast<uint64_t>(getpid());
    return v;
}

// Write permission of group or others that the store itself does not give.
bool writableBeyond(mode_t mode, mode_t store)
{
    return (mode & 022 & ~(store & 022)) != 0;
}

// Logs why a queue is not used, once per process and queue path.
void noQueue(const std::string &path, const std::string &why)
{
    static std::mutex mu;
    static std::set<std::string> told;
    std::lock_guard<std::mutex> lock(mu);
    if (told.insert(path).second)
        dlog_printf(1, 0, "ztsim: writers' queue %s not used (%s); writers write alone\n",
                    path.c_str(), why.c_str());
}

void initShared(WriteQueue::Shared *sh, uint64_t id, const struct stat &store)
{
    std::memset(sh, 0, sizeof *sh);
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
    pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
    pthread_mutex_init(&sh->mu, &attr);
    pthread_mutex_init(&sh->leadership, &attr);
    pthread_mutexattr_destroy(&attr);
    sh->layout = kLayout;
    sh->size = sizeof *sh;
    sh->id = id;
    sh->storeDev = store.st_dev;
    sh->storeIno = store.st_ino;
    sh->pidNamespace = pidNamespace();
    // Batch numbers start anywhere (and far from wrapping), so that a mark left by an earlier
    // segment is never taken for one of this segment's batches.
    sh->nextBatch = randomWord() >> 2;
    __atomic_store_n(&sh->magic, kMagic, __ATOMIC_RELEASE);
}

// What attaching the segment a queue file names came to.
struct Attached {
    WriteQueue::Shared *shared = nullptr; // the queue, when it can be used
    int shmid = -1;
    bool replace = false; // the store's owner makes a new one
    std::string why;      // why neither
};

// The segment of key, if it is this store's queue of this layout, made by the store's owner and
// open to no more users than the store.
Attached attach(int32_t key, uint64_t id, const struct stat &store)
{
    Attached a;
    const int shmid = shmget(key, 0, 0);
    if (shmid < 0) {
        a.replace = errno == ENOENT; // gone with a reboot (or removed)
        a.why = std::string("its segment cannot be opened: ") + std::strerror(errno);
        return a;
    }
    struct shmid_ds ds {
    };
    if (shmctl(shmid, IPC_STAT, &ds) != 0) {
        a.why = std::string("its segment cannot be examined: ") + std::strerror(errno);
        return a;
    }
    if (ds.shm_perm.uid != store.st_uid || ds.shm_perm.cuid != store.st_uid) {
        a.replace = true;
        a.why = "its segment belongs to uid " + std::to_string(ds.shm_perm.uid) +
                ", not to the store's owner";
        return a;
    }
    if (writableBeyond(ds.shm_perm.mode, store.st_mode) ||
        ds.shm_segsz != sizeof(WriteQueue::Shared)) {
        a.replace = true;
        a.why = "its segment is not one of this store's";
        return a;
    }
    void *p = shmat(shmid, nullptr, 0);
    if (p == reinterpret_cast<void *>(-1)) {
        a.why = std::string("its segment cannot be attached: ") + std::strerror(errno);
        return a;
    }
    auto *sh = static_cast<WriteQueue::Shared *>(p);
    if (__atomic_load_n(&sh->magic, __ATOMIC_ACQUIRE) != kMagic || sh->layout != kLayout ||
        sh->size != sizeof *sh || sh->id != id || sh->storeDev != store.st_dev ||
        sh->storeIno != store.st_ino) {
        // Most often the queue of the store this one was copied from, or of an earlier store
        // at this path: one nobody uses any more goes.
        shmdt(p);
        if (ds.shm_nattch == 0 && geteuid() == ds.shm_perm.uid)
            shmctl(shmid, IPC_RMID, nullptr);
        a.replace = true;
        a.why = "its segment belongs to another store";
        return a;
    }
    if (sh->pidNamespace != pidNamespace()) {
        shmdt(p);
        a.why = "its writers run in another PID namespace";
        return a;
    }
    a.shared = sh;
    a.shmid = shmid;
    return a;
}

// A new segment for the store, named in the queue file fd; nullptr with why when none can be
// made.
WriteQueue::Shared *makeSegment(int fd, const struct stat &store, int &shmidOut, std::string &why)
{
    const uint64_t id = randomWord() | 1;
    int shmid = -1;
    int32_t key = 0;
    for (int i = 0; i < 16 && shmid < 0; ++i) {
        key = static_cast<int32_t>(randomWord() & 0x7FFFFFFF);
        if (key == IPC_PRIVATE)
            continue;
        shmid =
            shmget(key, sizeof(WriteQueue::Shared), IPC_CREAT | IPC_EXCL | (store.st_mode & 0666));
        if (shmid < 0 && errno != EEXIST)
            break;
    }
    if (shmid < 0) {
        why = std::string("no segment can be made: ") + std::strerror(errno);
        return nullptr;
    }
    void *p = shmat(shmid, nullptr, 0);
    if (p == reinterpret_cast<void *>(-1)) {
        why = std::string("its new segment cannot be attached: ") + std::strerror(errno);
        shmctl(shmid, IPC_RMID, nullptr);
        return nullptr;
    }
    auto *sh = static_cast<WriteQueue::Shared *>(p);
    initShared(sh, id, store);
    const QueueFile header{kFileMagic, kLayout, key, 0, id};
    if (pwrite(fd, &header, sizeof header, 0) != static_cast<ssize_t>(sizeof header)) {
        why = std::string("the queue file cannot be written: ") + std::strerror(errno);
        shmdt(p);
        shmctl(shmid, IPC_RMID, nullptr);
        return nullptr;
    }
    shmidOut = shmid;
    return sh;
}

// Holds the set-up lock of a queue file (its first byte, which nothing else locks).
class SetupLock
{
  public:
    explicit SetupLock(int fd) : fd_(fd)
    {
        struct flock fl {
        };
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        fl.l_len = 1;
        for (int i = 0; i < 1000 && !(held_ = fcntl(fd_, F_OFD_SETLK, &fl) == 0); ++i)
            usleep(1000);
    }
    ~SetupLock()
    {
        if (!held_)
            return;
        struct flock fl {
        };
        fl.l_type = F_UNLCK;
        fl.l_whence = SEEK_SET;
        fl.l_len = 1;
        fcntl(fd_, F_OFD_SETLK, &fl);
    }
    SetupLock(const SetupLock &) = delete;
    SetupLock &operator=(const SetupLock &) = delete;
    bool held() const { return held_; }

  private:
    int fd_;
    bool held_ = false;
};

struct Fd {
    int fd;
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace

std::shared_ptr<WriteQueue> WriteQueue::open(const std::string &storePath, const struct stat &store)
{
    const std::string path = storePath + ztsim_store_companion_suffix(ZTSIM_STORE_QUEUE);
    // Only the store's owner sets a queue up; others use one it made.
    const bool owner = geteuid() == store.st_uid;
    Fd file{::open(path.c_str(),
                   O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | (owner ? O_CREAT : 0),
                   store.st_mode & 0666)};
    if (file.fd < 0) {
        if (errno != ENOENT && errno != EACCES)
            noQueue(path, errno == ELOOP ? "a symbolic link" : std::strerror(errno));
        return nullptr;
    }
    struct stat st {
    };
    if (fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        noQueue(path, "not a regular file");
        return nullptr;
    }
    if (st.st_uid != store.st_uid) {
        noQueue(path, "owned by uid " + std::to_string(st.st_uid) + ", not by the store's owner");
        return nullptr;
    }
    if (writableBeyond(st.st_mode, store.st_mode)) {
        noQueue(path, "writable by users the store is not writable by");
        return nullptr;
    }
    const SetupLock lock(file.fd);
    if (!lock.held())
        return nullptr;
    // A new segment for this store, its key written into the file.
    auto fresh = [&]() -> std::shared_ptr<WriteQueue> {
        std::string why;
        int shmid = -1;
        Shared *sh = makeSegment(file.fd, store, shmid, why);
        if (!sh) {
            noQueue(path, why);
            return nullptr;
        }
        return std::shared_ptr<WriteQueue>(new WriteQueue(storePath, shmid, sh));
    };
    QueueFile header{};
    const ssize_t n = pread(file.fd, &header, sizeof header, 0);
    if (n == 0 && fstat(file.fd, &st) == 0 && st.st_size == 0) {
        if (!owner)
            return nullptr;
        // Made here: the store's permission bits, whatever the umask.
        fchmod(file.fd, store.st_mode & 0666);
        return fresh();
    }
    if (n != static_cast<ssize_t>(sizeof header) || header.magic != kFileMagic ||
        header.layout != kLayout) {
        noQueue(path, "not a writers' queue file of this version");
        return nullptr;
    }
    Attached a = attach(header.key, header.id, store);
    if (a.shared)
        return std::shared_ptr<WriteQueue>(new WriteQueue(storePath, a.shmid, a.shared));
    if (!a.replace || !owner) {
        noQueue(path, a.why);
        return nullptr;
    }
    return fresh();
}

WriteQueue::~WriteQueue()
{
    // The last one out removes the segment (the next writer makes a new one), so that it does
    // not outlast its users. One that comes meanwhile keeps its queue to itself, or writes alone
    // if the segment went before it attached.
    shmdt(shared_);
    struct shmid_ds ds {
    };
    if (shmctl(shmid_, IPC_STAT, &ds) == 0 && ds.shm_nattch == 0 && geteuid() == ds.shm_perm.uid)
        shmctl(shmid_, IPC_RMID, nullptr);
}

pthread_mutex_t *WriteQueue::queueMutexForTest() const
{
    return &shared_->mu;
}

pthread_mutex_t *WriteQueue::leadershipForTest() const
{
    return &shared_->leadership;
}

int WriteQueue::submit(const NewEvent &event, const BatchStore &store)
{
    auto alone = [&] { return store.write({&event}, 0, 0).at(0); };
    Shared *sh = shared_;
    Held held(sh, kEnterWaitNs);
    if (!held)
        return alone();
    auto unusable = [this](const char *why) {
        return StoreUnavailable("log store " + storePath_ + " unusable: " + why);
    };

    // The leadership is free, or its holder died (it comes back with EOWNERDEAD).
    auto takeLead = [&] {
        int rc = 0;
        return tryShared(&sh->leadership, rc);
    };
    // Leads; the event's status, or nothing when the leader's event is still in its slot (mine)
    // and has no outcome yet. Returns with the queue's mutex released.
    auto leadAndReport = [&](const NewEvent *own, int mine) -> std::optional<int> {
        Own r;
        try {
            lead(sh, held, own, mine, store, r);
        } catch (...) {
            // Out of memory mid-batch: what was taken and not finished is resolved by the next
            // leader from the mark, or by its owner.
            if (!r.decided && mine < 0)
                r = {Own::Failed, 0, std::current_exception(), true};
        }
        pthread_mutex_unlock(&sh->leadership);
        if (held) {
            // Someone still waiting leads next.
            for (Slot &s : sh->slots)
                if (stateOf(s) == kQueued) {
                    wakeOwner(s);
                    break;
                }
            held.unlock();
        }
        if (mine >= 0 && r.decided) {
            // The slot is this writer's to free once it has an outcome; one still taken (the
            // mutex could not be had again) is freed by whoever finishes it.
            Slot &s = sh->slots[mine];
            if (!changeState(s, kStored, kFree) && !changeState(s, kRetry, kFree))
                changeState(s, kTaken, kLeft);
        }
        if (!r.decided) {
            if (mine >= 0)
                return std::nullopt;
            return alone(); // never written
        }
        if (r.how == Own::Failed) {
            if (r.error)
                std::rethrow_exception(r.error);
            throw unusable("the writers' queue cannot be locked");
        }
        return r.how == Own::Direct ? alone() : r.status;
    };

    if (takeLead())
        return *leadAndReport(&event, -1);
    // A batch is in progress: the event goes into a slot, encoded without holding the mutex.
    held.unlock();
    const std::string bytes = encode(event);
    if (bytes.size() > kSlotData)
        return alone();
    if (!held.relock(kEnterWaitNs))
        return alone();
    if (takeLead())
        return *leadAndReport(&event, -1);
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
    setState(slot, kQueued);
    const int64_t since = monotonicNs();
    int64_t nextMarkPoll = since + kMarkAfterNs;
    for (;;) {
        // Here the queue's mutex may or may not be held: its holder may be stopped. The slot's
        // state is read and changed atomically either way.
        const uint32_t state = stateOf(slot);
        if (state == kStored || state == kRetry) {
            if (held)
                held.unlock();
            changeState(slot, state, kFree); // only its owner frees a finished slot
            return state == kStored ? 0 : alone();
        }
        if (held && takeLead()) {
            if (std::optional<int> status = leadAndReport(nullptr, mine))
                return *status;
            continue;
        }
        if (held && slot.ticket != ticket)
            throw unusable("the writers' queue lost an event");
        const int64_t now = monotonicNs();
        // A leader that does not come back (a stopped process): an event not yet taken is
        // withdrawn and written alone, which meets the store's own time-out.
        if (state == kQueued && now - since >= kWithdrawAfterNs &&
            changeState(slot, kQueued, kFree)) {
            if (held)
                held.unlock();
            return alone();
        }
        if (held)
            held.unlock();
        // One taken has its outcome in the store once the batch is committed: its mark (batch
        // numbers only grow, and a later batch is formed only once this one is finished).
        if (state == kTaken && now >= nextMarkPoll) {
            nextMarkPoll = now + kMarkPollNs;
            const uint64_t batch = __atomic_load_n(&slot.batch, __ATOMIC_ACQUIRE);
            uint64_t mark = 0;
            try {
                mark = store.lastMark(sh->id);
            } catch (const StoreUnavailable &) {
                mark = 0; // asked again later
            }
            if (mark >= batch && changeState(slot, kTaken, kLeft))
                return 0;
        }
        const uint32_t seen = __atomic_load_n(&slot.wake, __ATOMIC_ACQUIRE);
        if (stateOf(slot) == state)
            waitForChange(&slot.wake, seen);
        // Short tries: a stopped holder must not keep this owner from its slot for long.
        if (held.relock(kRelockWaitNs) && monotonicNs() - since >= kDeadLeaderCheckNs)
            recoverDeadOwner(&sh->leadership);
    }
}

} // namespace ztsim
