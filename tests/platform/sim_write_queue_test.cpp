// Writers of one SQLite store commit their new events together through the queue beside it:
// every event is stored exactly once and in its writer's order, whoever dies and whatever lies
// at the queue's path.
#include "sim_test_util.hpp"
#include "sim_write_queue.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace simtest;
namespace fs = std::filesystem;

namespace
{

// The queues' shared memory lives in an IPC namespace of the test's own where it can (root), so
// that nothing a killed writer leaves outlives the test.
class PrivateIpc : public ::testing::Environment
{
  public:
    void SetUp() override
    {
        if (geteuid() == 0)
            unshare(CLONE_NEWIPC);
    }
};

[[maybe_unused]] ::testing::Environment *const kPrivateIpc =
    ::testing::AddGlobalTestEnvironment(new PrivateIpc);

class WriteQueueTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        std::string templ = (fs::temp_directory_path() / "write-queue-test-XXXXXX").string();
        ASSERT_NE(mkdtemp(templ.data()), nullptr);
        dir_ = templ;
        store_ = dir_ / "log.db";
    }
    void TearDown() override
    {
        unsetenv("ZTJRL_STORE");
        ztsim_reset();
        removeSegment(store_.string() + "-queue");
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    // The shared memory a queue file names goes with the test (it would outlive it).
    static void removeSegment(const fs::path &queueFile)
    {
        const int fd = ::open(queueFile.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0)
            return;
        int32_t key = 0;
        if (pread(fd, &key, sizeof key, 8) == sizeof key && key != IPC_PRIVATE) {
            const int id = shmget(key, 0, 0);
            if (id >= 0)
                shmctl(id, IPC_RMID, nullptr);
        }
        ::close(fd);
    }

    void useStore()
    {
        setenv("ZTJRL_STORE", store_.c_str(), 1);
        ztsim_reset();
    }

    // Every stored event's Message by sequence number.
    static std::map<uint32_t, std::string> storedMessages()
    {
        std::map<std::string, DA::JRLEntry_gen> all;
        EXPECT_EQ(DA::JRLEntry::get_map_by_key_prefix("", all), 0);
        // Rekeying by number puts the events in the order in which they were stored. Two events
        // with the same number would collapse into one item, which the callers' size checks then
        // notice.
        std::map<uint32_t, std::string> bySeq;
        for (const auto &kv : all)
            bySeq[kv.second.seqNumber()] = kv.second.additionalDataRef().at("Message");
        return bySeq;
    }

    // Sequence numbers 1..n with none missing, and the log object's range over them.
    static void expectDenseLog(const std::map<uint32_t, std::string> &bySeq)
    {
        ASSERT_FALSE(bySeq.empty());
        EXPECT_EQ(bySeq.begin()->first, 1u);
        // The numbers are distinct keys, so starting at 1 and ending at the size rules out gaps:
        // 1, 2, 4 would have size 3 but end at 4.
        EXPECT_EQ(bySeq.rbegin()->first, bySeq.size());
        const Range r = cacheRange();
        EXPECT_EQ(r.first, 1u);
        EXPECT_EQ(r.last, bySeq.size());
    }

    fs::path dir_;
    fs::path store_;
    struct stat storeStat_ {
    };
};

int waitExit(pid_t pid)
{
    int status = -1;
    waitpid(pid, &status, 0);
    // A signal is reported as 128 plus its number, so a killed process gives 137 for SIGKILL and
    // cannot be taken for one that exited with a small status.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// ---- through the service, over the real store ------------------------------------------------

struct Writers {
    int processes;
    int threads;
    int perWriter;
};

// The test framework finds this function by its argument type and uses it to print the parameter
// readably in its messages.
void PrintTo(const Writers &w, std::ostream *os)
{
    *os << w.processes << " processes of " << w.threads << " threads, " << w.perWriter << " each";
}

class ManyWriters : public WriteQueueTest, public ::testing::WithParamInterface<Writers>
{
};

std::string writerMessage(int process, int thread, int i)
{
    // Process 2, thread 0, event 17 gives "w2.0:17". The part before the colon identifies the
    // writer and the rest is the event's place in that writer's order; the test splits the message
    // there again.
    return "w" + std::to_string(process) + "." + std::to_string(thread) + ":" + std::to_string(i);
}

TEST_P(ManyWriters, StoreEveryEventOnceInEachWritersOrder)
{
    const Writers w = GetParam();
    useStore();
    // The pipe serves as a starting gate: it carries no data, and the children's reads return once
    // every write end is closed.
    int gate[2];
    ASSERT_EQ(pipe(gate), 0);
    std::vector<pid_t> children;
    for (int p = 0; p < w.processes; ++p) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // Without this the child would hold a write end itself and wait for ever in the read
            // below.
            close(gate[1]);
            char b;
            (void)!read(gate[0], &b, 1); // all start when the parent closes the pipe
            std::atomic<int> failures{0};
            // The threads are started after the fork because a fork copies only the calling
            // thread.
            std::vector<std::thread> threads;
            for (int t = 0; t < w.threads; ++t)
                threads.emplace_back([&, t] {
                    // Each thread waits for one submission before it makes the next, so its own
                    // events have a definite order to be checked. Between writers no order is
                    // promised.
                    for (int i = 0; i < w.perWriter; ++i)
                        if (submitEvent(writerMessage(p, t, i)) != 0)
                            ++failures;
                });
            for (std::thread &t : threads)
                t.join();
            _exit(failures == 0 ? 0 : 1);
        }
        children.push_back(pid);
    }
    close(gate[0]);
    close(gate[1]);
    for (pid_t pid : children)
        EXPECT_EQ(waitExit(pid), 0);

    const std::map<uint32_t, std::string> bySeq = storedMessages();
    // Each of the three shapes adds up to 2400 events, for example 4 processes times 3 threads
    // times 200.
    ASSERT_EQ(bySeq.size(), static_cast<size_t>(w.processes * w.threads * w.perWriter));
    expectDenseLog(bySeq);
    std::map<std::string, std::vector<int>> order; // writer -> its i in sequence order
    for (const auto &[seq, message] : bySeq) {
        const size_t colon = message.find(':');
        ASSERT_NE(colon, std::string::npos) << message;
        // The loop runs in sequence order, so each writer's list holds its counters in the order
        // in which the store received them.
        order[message.substr(0, colon)].push_back(std::stoi(message.substr(colon + 1)));
    }
    ASSERT_EQ(order.size(), static_cast<size_t>(w.processes * w.threads));
    for (const auto &[writer, is] : order) {
        std::vector<int> expected(static_cast<size_t>(w.perWriter));
        for (int i = 0; i < w.perWriter; ++i)
            expected[static_cast<size_t>(i)] = i;
        // Comparing with the full run from 0 to perWriter - 1 catches a missing, a repeated and a
        // misplaced event at once.
        EXPECT_EQ(is, expected) << writer;
    }
    // The writers met in the queue beside the store.
    struct stat st {
    };
    // The queue file remains after all writers have exited, so its presence shows that they used
    // it and did not write directly.
    ASSERT_EQ(stat((store_.string() + "-queue").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
}

INSTANTIATE_TEST_SUITE_P(Shapes, ManyWriters,
                         ::testing::Values(Writers{8, 1, 300}, Writers{1, 8, 300},
                                           Writers{4, 3, 200}),
                         [](const ::testing::TestParamInfo<Writers> &i) {
                             // Test names may hold only letters, digits and underscores, so the
                             // shape is spelled out as, for example, "8processes1threads".
                             return std::to_string(i.param.processes) + "processes" +
                                    std::to_string(i.param.threads) + "threads";
                         });

// Writers killed at random moments (leading a batch, waiting in it, between batches): every
// event whose submission returned success is stored, and no event is stored twice.
TEST_F(WriteQueueTest, KilledWritersLoseNoAcknowledgedEvent)
{
    useStore();
    // Carries the acknowledgements from the writers to the parent. Each is a record of 24 bytes,
    // far below the size up to which POSIX keeps pipe writes whole, so records of different
    // writers do not mix and a kill leaves no partial one.
    int acks[2];
    ASSERT_EQ(pipe(acks), 0);
    struct Ack {
        char message[24];
    };
    auto spawn = [&](int id) {
        const pid_t pid = fork();
        if (pid == 0) {
            close(acks[0]);
            for (int i = 0;; ++i) {
                Ack a{};
                std::snprintf(a.message, sizeof a.message, "k%d:%d", id, i);
                // The acknowledgement is written only after the submission has succeeded. A kill
                // between the two leaves an event stored but not acknowledged, so the test demands
                // that acknowledged events are stored and not the reverse.
                if (submitEvent(a.message) != 0)
                    _exit(1);
                (void)!write(acks[1], &a, sizeof a);
            }
        }
        return pid;
    };
    constexpr int kWriters = 8;
    std::vector<pid_t> live;
    int next = 0;
    for (; next < kWriters; ++next)
        live.push_back(spawn(next));
    // The fixed seed repeats the same sequence of pauses and victims in every run, though what a
    // victim is doing at that moment still varies.
    std::mt19937 rng(20261224);
    int kills = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    while (std::chrono::steady_clock::now() < until) {
        // Pauses between 500 and 4499 microseconds, so kills fall at changing points of a
        // submission.
        std::this_thread::sleep_for(std::chrono::microseconds(500 + rng() % 4000));
        const size_t victim = rng() % live.size();
        kill(live[victim], SIGKILL);
        // 137 shows that the victim was still running when it was killed; a writer that had met a
        // failed submission would have exited with 1.
        EXPECT_EQ(waitExit(live[victim]), 128 + SIGKILL);
        // The replacement gets a new id, so no two writers send the same message and a repeated
        // one can only come from an event stored twice.
        live[victim] = spawn(next++);
        ++kills;
    }
    for (pid_t pid : live) {
        kill(pid, SIGKILL);
        waitExit(pid);
    }
    // All writers have been waited for by now. With the parent's write end closed as well, the
    // loop below reads what is left in the pipe and then meets end of file.
    close(acks[1]);
    std::set<std::string> acknowledged;
    Ack a{};
    while (read(acks[0], &a, sizeof a) == static_cast<ssize_t>(sizeof a))
        acknowledged.insert(std::string(a.message, strnlen(a.message, sizeof a.message)));
    close(acks[0]);

    const std::map<uint32_t, std::string> bySeq = storedMessages();
    std::map<std::string, int> times;
    for (const auto &kv : bySeq)
        ++times[kv.second];
    for (const auto &[message, n] : times)
        EXPECT_EQ(n, 1) << message << " stored " << n << " times";
    for (const std::string &m : acknowledged)
        EXPECT_EQ(times.count(m), 1u) << m << " was acknowledged but is not stored";
    // The numbers must have no gap despite the kills: a batch that was cut short may not use up
    // any.
    expectDenseLog(bySeq);
    // These limits make the test fail when too little happened for its result to mean anything.
    EXPECT_GT(kills, 50);
    EXPECT_GT(acknowledged.size(), 200u);
}

// Whatever lies at the queue's path, the writers write directly and leave it as it is; when it
// is worth knowing, why is logged.
struct Obstacle {
    const char *name;
    // False when the case cannot be made here (it needs root).
    bool (*make)(const fs::path &queue, const fs::path &dir);
    void (*check)(const fs::path &queue, const fs::path &dir);
    const char *reason; // in the logged line, or nullptr when none is logged
};

// Returns the whole contents, or an empty string when the file cannot be opened.
std::string slurp(const fs::path &p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

constexpr uid_t kNobody = 65534;

const Obstacle kObstacles[] = {
    {"SymlinkToAFile",
     [](const fs::path &q, const fs::path &d) {
         std::ofstream(d / "victim") << "not to be touched";
         fs::create_symlink(d / "victim", q);
         return true;
     },
     [](const fs::path &q, const fs::path &d) {
         EXPECT_TRUE(fs::is_symlink(q));
         EXPECT_EQ(slurp(d / "victim"), "not to be touched");
     },
     "a symbolic link"},
    {"DanglingSymlink",
     [](const fs::path &q, const fs::path &d) {
         fs::create_symlink(d / "absent", q);
         return true;
     },
     [](const fs::path &q, const fs::path &d) {
         // is_symlink looks at the link itself and exists at its target. Creating the queue
         // through the dangling link would have brought the target into being.
         EXPECT_TRUE(fs::is_symlink(q));
         EXPECT_FALSE(fs::exists(d / "absent"));
     },
     "a symbolic link"},
    {"Fifo", [](const fs::path &q, const fs::path &) { return mkfifo(q.c_str(), 0600) == 0; },
     [](const fs::path &q, const fs::path &) { EXPECT_TRUE(fs::is_fifo(q)); },
     "not a regular file"},
    {"Directory", [](const fs::path &q, const fs::path &) { return fs::create_directory(q); },
     [](const fs::path &q, const fs::path &) {
         EXPECT_TRUE(fs::is_directory(q));
         EXPECT_TRUE(fs::is_empty(q));
     },
     "Is a directory"},
    {"Garbage",
     [](const fs::path &q, const fs::path &) {
         std::ofstream(q) << "someone else's file, longer than a queue file's header";
         return true;
     },
     [](const fs::path &q, const fs::path &) {
         EXPECT_EQ(slurp(q), "someone else's file, longer than a queue file's header");
     },
     "not a writers' queue file of this version"},
    {"WritableByAll",
     [](const fs::path &q, const fs::path &) {
         std::ofstream{q};
         return chmod(q.c_str(), 0666) == 0;
     },
     [](const fs::path &q, const fs::path &) { EXPECT_EQ(fs::file_size(q), 0u); },
     "writable by users the store is not writable by"},
    {"OwnedByAnotherUser",
     [](const fs::path &q, const fs::path &) {
         std::ofstream{q};
         return chmod(q.c_str(), 0644) == 0 && chown(q.c_str(), kNobody, kNobody) == 0;
     },
     [](const fs::path &q, const fs::path &) { EXPECT_EQ(fs::file_size(q), 0u); },
     "owned by uid 65534, not by the store's owner"},
};

void PrintTo(const Obstacle &o, std::ostream *os)
{
    *os << o.name;
}

class QueueObstacle : public WriteQueueTest, public ::testing::WithParamInterface<Obstacle>
{
};

TEST_P(QueueObstacle, WritersWriteDirectlyAndLeaveItAlone)
{
    const fs::path queue = store_.string() + "-queue";
    if (!GetParam().make(queue, dir_))
        GTEST_SKIP() << "needs root";
    useStore();
    std::vector<pid_t> children;
    for (int p = 0; p < 3; ++p) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            int failures = 0;
            for (int i = 0; i < 100; ++i)
                failures += submitEvent(writerMessage(p, 0, i)) != 0;
            _exit(failures ? 1 : 0);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children)
        EXPECT_EQ(waitExit(pid), 0);
    {
        // The reason, as this process's first write meets it.
        ztsim_dlog_capture(1);
        EXPECT_EQ(submitEvent("last"), 0);
        ztsim_dlog_capture(0);
        const std::string line = "ztsim: writers' queue " + queue.string() + " not used (" +
                                 (GetParam().reason ? GetParam().reason : "") +
                                 "); writers write alone\n";
        bool logged = false;
        for (size_t i = 0; i < ztsim_dlog_count(); ++i)
            logged |= ztsim_dlog_text(i) == line;
        EXPECT_EQ(logged, GetParam().reason != nullptr) << line;
        ztsim_dlog_clear();
    }
    const std::map<uint32_t, std::string> bySeq = storedMessages();
    EXPECT_EQ(bySeq.size(), 301u);
    expectDenseLog(bySeq);
    GetParam().check(queue, dir_);
}

INSTANTIATE_TEST_SUITE_P(AtTheQueuePath, QueueObstacle, ::testing::ValuesIn(kObstacles),
                         [](const ::testing::TestParamInfo<Obstacle> &i) {
                             return std::string(i.param.name);
                         });

// The queue is as open as the store, whatever the umask of the process that makes it.
TEST_F(WriteQueueTest, QueueFileHasTheStoresPermissions)
{
    {
        std::ofstream(store_.string());
    } // an empty file is adopted as a new store
    ASSERT_EQ(chmod(store_.c_str(), 0640), 0);
    // Under this umask a file created with mode 0640 ends up as 0600. Finding 0640 below shows
    // that the queue's mode is set to match the store and is not left to the creating process.
    const mode_t old = umask(077);
    useStore();
    EXPECT_EQ(submitEvent("m"), 0);
    // The umask belongs to the whole process, so it is put back before the later tests create
    // files.
    umask(old);
    struct stat st {
    };
    ASSERT_EQ(stat((store_.string() + "-queue").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

// ---- the queue itself, over a store of the test's own -----------------------------------------

// A store in memory shared by the test's processes: the messages stored, in order, and the last
// batch mark. How its write ends for the batch that carries "F1" is set by the case.
struct SharedStore {
    enum Death { kNone, kBeforeCommit, kAfterCommit, kStopBeforeCommit, kStopAfterCommit };
    // Guards the messages, their count and the mark together. The followerSubmitting flag is read
    // and written with atomic operations instead, so waiting for it does not hold the lock.
    pthread_mutex_t mu;
    int death; // in the leader's process only
    pid_t leader;
    int followerSubmitting;
    int count;
    uint64_t mark;
    // Room for 16 messages of up to seven characters and a terminator; the cases below need only
    // "L1" and "F1".
    char messages[16][8];
};

SharedStore *makeSharedStore()
{
    // A shared anonymous mapping stays common to parent and children after a fork, at the same
    // address, so plain pointers to it work in each of them. It must therefore be made before the
    // first fork.
    void *p = mmap(nullptr, sizeof(SharedStore), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS,
                   -1, 0);
    auto *s = static_cast<SharedStore *>(p);
    std::memset(s, 0, sizeof *s);
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    // By default a mutex works only between threads of one process; this attribute lets the forked
    // processes lock it too.
    pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
    pthread_mutex_init(&s->mu, &attr);
    pthread_mutexattr_destroy(&attr);
    return s;
}

ztsim::BatchStore batchStoreOver(SharedStore *s)
{
    ztsim::BatchStore b;
    b.write = [s](const std::vector<const ztsim::NewEvent *> &events, uint64_t, uint64_t mark) {
        bool carriesFollower = false;
        for (const ztsim::NewEvent *e : events)
            carriesFollower |= e->messageID == "F1";
        const int death = getpid() == s->leader ? s->death : SharedStore::kNone;
        if (carriesFollower && death == SharedStore::kBeforeCommit)
            _exit(3);
        if (carriesFollower && death == SharedStore::kStopBeforeCommit)
            raise(SIGSTOP);
        if (!carriesFollower) {
            // The leader's own first batch: wait until the follower is queued behind it.
            while (!__atomic_load_n(&s->followerSubmitting, __ATOMIC_ACQUIRE))
                usleep(100);
            usleep(50000);
        }
        pthread_mutex_lock(&s->mu);
        for (const ztsim::NewEvent *e : events)
            std::snprintf(s->messages[s->count++], 8, "%s", e->messageID.c_str());
        if (mark)
            s->mark = mark;
        pthread_mutex_unlock(&s->mu);
        if (carriesFollower && death == SharedStore::kAfterCommit)
            _exit(3);
        if (carriesFollower && death == SharedStore::kStopAfterCommit)
            raise(SIGSTOP);
        return std::vector<int>(events.size(), 0);
    };
    b.lastMark = [s](uint64_t) {
        pthread_mutex_lock(&s->mu);
        const uint64_t m = s->mark;
        pthread_mutex_unlock(&s->mu);
        return m;
    };
    return b;
}

struct LeaderDeath {
    // Becomes the test's name, so it holds letters only.
    const char *name;
    int death;
    int leaderExit; // 0: the leader lives and reports its event stored
};

void PrintTo(const LeaderDeath &d, std::ostream *os)
{
    *os << d.name;
}

class LeaderDies : public WriteQueueTest, public ::testing::WithParamInterface<LeaderDeath>
{
};

// A leader takes a waiting writer's event into its batch and dies before or after committing
// it: the waiting writer takes over and its event is stored exactly once, and reported stored.
// A child process that submits message through the queue of store over s; the leader's
// ("L1") is in its first batch when the follower ("F1") submits.
pid_t submitAs(SharedStore *s, const fs::path &store, const struct stat &st, const char *message)
{
    const pid_t pid = fork();
    if (pid == 0) {
        std::shared_ptr<ztsim::WriteQueue> q = ztsim::WriteQueue::open(store, st);
        if (!q)
            _exit(10);
        const DA::PropertyMap props{{"Message", message}};
        ztsim::NewEvent e;
        e.messageID = message;
        e.properties = &props;
        if (std::string(message) == "L1")
            s->leader = getpid();
        else
            while (!__atomic_load_n(&s->followerSubmitting, __ATOMIC_ACQUIRE))
                usleep(100);
        _exit(q->submit(e, batchStoreOver(s)));
    }
    return pid;
}

std::multiset<std::string> storedIn(const SharedStore *s)
{
    std::multiset<std::string> stored;
    for (int i = 0; i < s->count; ++i)
        stored.insert(s->messages[i]);
    return stored;
}

TEST_P(LeaderDies, FollowerTakesOverAndItsEventIsStoredOnce)
{
    SharedStore *s = makeSharedStore();
    s->death = GetParam().death;
    {
        std::ofstream make(store_);
    }
    ASSERT_EQ(stat(store_.c_str(), &storeStat_), 0);
    const pid_t leader = submitAs(s, store_, storeStat_, "L1");
    usleep(20000); // the leader is in its first batch
    const pid_t follower = submitAs(s, store_, storeStat_, "F1");
    __atomic_store_n(&s->followerSubmitting, 1, __ATOMIC_RELEASE);
    EXPECT_EQ(waitExit(leader), GetParam().leaderExit);
    EXPECT_EQ(waitExit(follower), 0);
    EXPECT_EQ(storedIn(s), (std::multiset<std::string>{"F1", "L1"}));
    munmap(s, sizeof *s);
}

// L1 is stored in each case because the leader's first batch completes; the planned death, with
// exit status 3, comes only with the later batch that carries F1.
INSTANTIATE_TEST_SUITE_P(
    Cases, LeaderDies,
    ::testing::Values(LeaderDeath{"Lives", SharedStore::kNone, 0},
                      LeaderDeath{"BeforeCommitting", SharedStore::kBeforeCommit, 3},
                      LeaderDeath{"AfterCommitting", SharedStore::kAfterCommit, 3}),
    [](const ::testing::TestParamInfo<LeaderDeath> &i) { return std::string(i.param.name); });

struct LeaderStop {
    const char *name;
    int stop;
    bool followerDoneWhileStopped; // the outcome is in the store already
};

void PrintTo(const LeaderStop &d, std::ostream *os)
{
    *os << d.name;
}

class LeaderStops : public WriteQueueTest, public ::testing::WithParamInterface<LeaderStop>
{
};

// A leader stopped with a waiting writer's event in its batch: the writer never reports a
// failure for it. Committed, it is reported stored while the leader is still stopped; not yet
// committed, the writer waits until the leader goes on.
TEST_P(LeaderStops, WaitingWriterGetsTheTrueOutcome)
{
    SharedStore *s = makeSharedStore();
    s->death = GetParam().stop;
    {
        std::ofstream make(store_);
    }
    ASSERT_EQ(stat(store_.c_str(), &storeStat_), 0);
    const pid_t leader = submitAs(s, store_, storeStat_, "L1");
    usleep(20000);
    const pid_t follower = submitAs(s, store_, storeStat_, "F1");
    __atomic_store_n(&s->followerSubmitting, 1, __ATOMIC_RELEASE);
    int status = 0;
    ASSERT_EQ(waitpid(leader, &status, WUNTRACED), leader);
    ASSERT_TRUE(WIFSTOPPED(status));
    // Longer than a writer waits before it asks the store or withdraws an untaken event.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(3500);
    pid_t done = 0;
    while (done == 0 && std::chrono::steady_clock::now() < until) {
        done = waitpid(follower, &status, WNOHANG);
        usleep(10000);
    }
    EXPECT_EQ(done == follower, GetParam().followerDoneWhileStopped);
    if (done == follower) {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    kill(leader, SIGCONT);
    EXPECT_EQ(waitExit(leader), 0);
    if (done != follower) {
        EXPECT_EQ(waitExit(follower), 0);
    }
    EXPECT_EQ(storedIn(s), (std::multiset<std::string>{"F1", "L1"}));
    munmap(s, sizeof *s);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LeaderStops,
    ::testing::Values(LeaderStop{"BeforeCommitting", SharedStore::kStopBeforeCommit, false},
                      LeaderStop{"AfterCommitting", SharedStore::kStopAfterCommit, true}),
    [](const ::testing::TestParamInfo<LeaderStop> &i) { return std::string(i.param.name); });

} // namespace

namespace
{

// A burst of kills of unpaced writers, then writing without kills: the WAL is restarted again
// by checkpoints and stays small, whatever the burst left.
TEST_F(WriteQueueTest, WalStaysBoundedAfterABurstOfKills)
{
    useStore();
    ASSERT_EQ(submitEvent("first"), 0);
    auto spawn = [&](int id) {
        const pid_t pid = fork();
        if (pid == 0) {
            // 200 characters of text that differs from event to event: the same text in every
            // event would make one term of the trigram index as large as the index, and its
            // merges single commits of tens of megabytes, which is not what this test is about.
            for (int i = 0;; ++i) {
                std::string text = "b" + std::to_string(id) + ":" + std::to_string(i);
                while (text.size() < 200)
                    text += " " + std::to_string((i + 1) * 7919 + text.size());
                submitEvent(text);
            }
        }
        return pid;
    };
    constexpr int kWriters = 12;
    std::vector<pid_t> live;
    int next = 0;
    for (; next < kWriters; ++next)
        live.push_back(spawn(next));
    std::mt19937 rng(20270102);
    const auto burstEnd = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < burstEnd) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const size_t victim = rng() % live.size();
        kill(live[victim], SIGKILL);
        waitExit(live[victim]);
        live[victim] = spawn(next++);
    }
    const fs::path wal = store_.string() + "-wal";
    const uint32_t before = cacheRange().last;
    uintmax_t largest = 0;
    const auto calmEnd = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    std::error_code ec;
    while (std::chrono::steady_clock::now() < calmEnd) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const uintmax_t size = fs::file_size(wal, ec);
        if (!ec)
            largest = std::max(largest, size);
    }
    const uint32_t after = cacheRange().last;
    for (pid_t pid : live) {
        kill(pid, SIGKILL);
        waitExit(pid);
    }
    EXPECT_GT(after, before + 1000) << "the writers went on writing";
    // Unbounded, it grew by more than 100 MB a second.
    EXPECT_LT(largest, uintmax_t{32} << 20) << "the WAL grew without bound";
}

} // namespace

namespace
{

// ---- hostile users and faults -----------------------------------------------------------------

// Runs f in a child process as the unprivileged user; its exit status (f's result), or -1 when
// this process cannot become that user (not root).
int asNobody(const std::function<int()> &f)
{
    if (geteuid() != 0)
        return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        if (setgroups(0, nullptr) != 0 || setresgid(kNobody, kNobody, kNobody) != 0 ||
            setresuid(kNobody, kNobody, kNobody) != 0)
            _exit(99);
        _exit(f());
    }
    return waitExit(pid);
}

int32_t queueKey(const fs::path &queueFile)
{
    int32_t key = 0;
    const int fd = ::open(queueFile.c_str(), O_RDONLY);
    if (fd >= 0 && pread(fd, &key, sizeof key, 8) != sizeof key)
        key = 0;
    if (fd >= 0)
        ::close(fd);
    return key;
}

// Submits n events from each of procs processes; true when every one was reported stored.
bool submitFrom(int procs, int n, const char *tag)
{
    std::vector<pid_t> children;
    for (int p = 0; p < procs; ++p) {
        const pid_t pid = fork();
        if (pid == 0) {
            int failures = 0;
            for (int i = 0; i < n; ++i)
                failures += submitEvent(std::string(tag) + writerMessage(p, 0, i)) != 0;
            _exit(failures ? 1 : 0);
        }
        children.push_back(pid);
    }
    bool ok = true;
    for (pid_t pid : children)
        ok &= waitExit(pid) == 0;
    return ok;
}

// Another user who gets to the queue's name first in a directory open to all: the store's
// writers do not use the file, so nothing of theirs can reach the store through it.
TEST_F(WriteQueueTest, QueueFileMadeFirstByAnotherUserIsNotUsed)
{
    ASSERT_EQ(chmod(dir_.c_str(), 01777), 0);
    const fs::path queue = store_.string() + "-queue";
    const int made = asNobody([&] {
        const int fd = ::open(queue.c_str(), O_RDWR | O_CREAT | O_EXCL, 0666);
        if (fd < 0)
            return 1;
        fchmod(fd, 0666);
        ::close(fd);
        return 0;
    });
    if (made < 0)
        GTEST_SKIP() << "needs root";
    ASSERT_EQ(made, 0);
    useStore();
    EXPECT_TRUE(submitFrom(4, 50, "r"));
    EXPECT_EQ(storedMessages().size(), 200u);
    struct stat st {
    };
    ASSERT_EQ(stat(queue.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, kNobody);
    EXPECT_EQ(st.st_size, 0) << "the other user's file was set up as the store's queue";
}

// After a reboot the file names a key that another user can take first: the store's owner
// makes a new segment rather than using that user's.
TEST_F(WriteQueueTest, SegmentSquattedByAnotherUserIsReplaced)
{
    useStore();
    ASSERT_EQ(submitEvent("before"), 0);
    const fs::path queue = store_.string() + "-queue";
    const int32_t key = queueKey(queue);
    ASSERT_NE(key, 0);
    const int id = shmget(key, 0, 0);
    ASSERT_GE(id, 0);
    struct shmid_ds ds {
    };
    ASSERT_EQ(shmctl(id, IPC_STAT, &ds), 0);
    const size_t size = ds.shm_segsz;
    ztsim_store_reopen(); // lets go of the segment, as a reboot would
    shmctl(id, IPC_RMID, nullptr);
    const int squatted = asNobody([&] {
        const int mine = shmget(key, size, IPC_CREAT | IPC_EXCL | 0666);
        return mine >= 0 ? 0 : 1;
    });
    if (squatted < 0)
        GTEST_SKIP() << "needs root";
    ASSERT_EQ(squatted, 0);
    EXPECT_TRUE(submitFrom(2, 20, "after"));
    const int theirs = shmget(key, 0, 0);
    ASSERT_GE(theirs, 0);
    ASSERT_EQ(shmctl(theirs, IPC_STAT, &ds), 0);
    EXPECT_EQ(ds.shm_nattch, 0u) << "the other user's segment was attached";
    EXPECT_EQ(ds.shm_lpid, 0) << "the other user's segment was used";
    shmctl(theirs, IPC_RMID, nullptr);
    EXPECT_NE(queueKey(queue), key);
    EXPECT_EQ(storedMessages().size(), 41u);
}

// A process that holds the queue's mutex and is stopped, as a copy or snapshot can catch it:
// the copy of the store is written at full speed, and the store itself still takes every event
// without the long wait of a mutex that is never let go.
TEST_F(WriteQueueTest, StoppedHolderOfTheMutexNeitherFailsNorStallsWriters)
{
    useStore();
    ASSERT_EQ(submitEvent("first"), 0);
    struct stat st {
    };
    ASSERT_EQ(stat(store_.c_str(), &st), 0);
    const pid_t holder = fork();
    if (holder == 0) {
        std::shared_ptr<ztsim::WriteQueue> q = ztsim::WriteQueue::open(store_, st);
        if (!q || pthread_mutex_lock(q->queueMutexForTest()) != 0)
            _exit(1);
        raise(SIGSTOP);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(holder, &status, WUNTRACED), holder);
    ASSERT_TRUE(WIFSTOPPED(status));

    const fs::path copy = dir_ / "copy.db";
    ztsim_store_reopen();
    for (const char *suffix : {"", "-wal", "-queue"})
        if (fs::exists(store_.string() + suffix))
            fs::copy_file(store_.string() + suffix, copy.string() + suffix);
    const auto t0 = std::chrono::steady_clock::now();
    setenv("ZTJRL_STORE", copy.c_str(), 1);
    ztsim_store_reopen();
    EXPECT_TRUE(submitFrom(2, 20, "copy"));
    const auto copied = std::chrono::steady_clock::now() - t0;
    EXPECT_LT(copied, std::chrono::seconds(5)); // a mutex word copied with the file: 10 s each
    EXPECT_EQ(storedMessages().size(), 41u);
    removeSegment(copy.string() + "-queue");

    setenv("ZTJRL_STORE", store_.c_str(), 1);
    ztsim_store_reopen();
    const auto t1 = std::chrono::steady_clock::now();
    EXPECT_TRUE(submitFrom(2, 5, "original"));
    EXPECT_LT(std::chrono::steady_clock::now() - t1, std::chrono::seconds(8));
    EXPECT_EQ(storedMessages().size(), 11u);
    kill(holder, SIGKILL);
    waitExit(holder);
}

// Lock words that name threads gone without the kernel's notice (a segment's memory written
// from elsewhere, a lost robust-list entry) are recovered at the first writer that meets them.
TEST_F(WriteQueueTest, LockWordsOfVanishedThreadsAreRecoveredAtOnce)
{
    useStore();
    ASSERT_EQ(submitEvent("first"), 0);
    const pid_t gone = fork();
    if (gone == 0)
        _exit(0);
    waitExit(gone);
    struct stat st {
    };
    ASSERT_EQ(stat(store_.c_str(), &st), 0);
    std::shared_ptr<ztsim::WriteQueue> q = ztsim::WriteQueue::open(store_, st);
    ASSERT_TRUE(q);
    __atomic_store_n(&q->queueMutexForTest()->__data.__lock, gone, __ATOMIC_RELEASE);
    __atomic_store_n(&q->leadershipForTest()->__data.__lock, gone, __ATOMIC_RELEASE);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_TRUE(submitFrom(3, 20, "after"));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
    EXPECT_EQ(storedMessages().size(), 61u);
}

// The queue file truncated and overwritten while writers run: no writer is hurt, every event
// is stored once.
TEST_F(WriteQueueTest, QueueFileTruncatedWhileWritersRun)
{
    useStore();
    ASSERT_EQ(submitEvent("first"), 0);
    const fs::path queue = store_.string() + "-queue";
    // The writers are forked before the thread that spoils the file starts: a child of a
    // process with threads could inherit a lock one of them held.
    std::vector<pid_t> children;
    for (int p = 0; p < 4; ++p) {
        const pid_t pid = fork();
        if (pid == 0) {
            int failures = 0;
            for (int i = 0; i < 200; ++i) {
                failures += submitEvent(writerMessage(p, 0, i)) != 0;
                if (i % 50 == 49)
                    ztsim_store_reopen(); // opens the queue again, as a new process would
            }
            _exit(failures ? 1 : 0);
        }
        children.push_back(pid);
    }
    std::atomic<bool> done{false};
    std::thread vandal([&] {
        for (int i = 0; !done; ++i) {
            if (i % 2)
                truncate(queue.c_str(), 0);
            else
                std::ofstream(queue, std::ios::binary | std::ios::in | std::ios::out) << "garbage";
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    for (pid_t pid : children)
        EXPECT_EQ(waitExit(pid), 0) << "a writer failed or was killed by a signal";
    done = true;
    vandal.join();
    const std::map<uint32_t, std::string> bySeq = storedMessages();
    EXPECT_EQ(bySeq.size(), 801u);
    expectDenseLog(bySeq);
}

// A store on a file system with hardly any room: submissions fail with a status once it is
// full, and the writer is never killed by a signal.
TEST_F(WriteQueueTest, FullFileSystemFailsSubmissionsWithoutASignal)
{
    const pid_t pid = fork();
    if (pid == 0) {
        if (unshare(CLONE_NEWNS) != 0 ||
            mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            _exit(77);
        const fs::path small = dir_ / "small";
        fs::create_directory(small);
        if (mount("tmpfs", small.c_str(), "tmpfs", 0, "size=96k") != 0)
            _exit(77);
        setenv("ZTJRL_STORE", (small / "log.db").c_str(), 1);
        ztsim_reset();
        int stored = 0;
        bool failed = false;
        for (int i = 0; i < 4000 && !failed; ++i) {
            int rc = 0;
            try {
                rc = submitEvent(writerMessage(0, 0, i) + std::string(300, 'f'));
            } catch (const std::exception &) {
                rc = -1;
            }
            failed = rc != 0;
            stored += !failed;
        }
        _exit(failed && stored > 0 ? 0 : 1);
    }
    const int rc = waitExit(pid);
    if (rc == 77)
        GTEST_SKIP() << "no mount namespace here";
    EXPECT_EQ(rc, 0) << "exit " << rc << " (128 + 7: killed by SIGBUS)";
}

} // namespace
