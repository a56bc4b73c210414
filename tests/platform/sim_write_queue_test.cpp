// Writers of one SQLite store commit their new events together through the queue beside it:
// every event is stored exactly once and in its writer's order, whoever dies and whatever lies
// at the queue's path.
#include "sim_test_util.hpp"
#include "sim_write_queue.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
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
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// ---- through the service, over the real store ------------------------------------------------

struct Writers {
    int processes;
    int threads;
    int perWriter;
};

void PrintTo(const Writers &w, std::ostream *os)
{
    *os << w.processes << " processes of " << w.threads << " threads, " << w.perWriter << " each";
}

class ManyWriters : public WriteQueueTest, public ::testing::WithParamInterface<Writers>
{
};

std::string writerMessage(int process, int thread, int i)
{
    return "w" + std::to_string(process) + "." + std::to_string(thread) + ":" + std::to_string(i);
}

TEST_P(ManyWriters, StoreEveryEventOnceInEachWritersOrder)
{
    const Writers w = GetParam();
    useStore();
    int gate[2];
    ASSERT_EQ(pipe(gate), 0);
    std::vector<pid_t> children;
    for (int p = 0; p < w.processes; ++p) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(gate[1]);
            char b;
            (void)!read(gate[0], &b, 1); // all start when the parent closes the pipe
            std::atomic<int> failures{0};
            std::vector<std::thread> threads;
            for (int t = 0; t < w.threads; ++t)
                threads.emplace_back([&, t] {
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
    ASSERT_EQ(bySeq.size(), static_cast<size_t>(w.processes * w.threads * w.perWriter));
    expectDenseLog(bySeq);
    std::map<std::string, std::vector<int>> order; // writer -> its i in sequence order
    for (const auto &[seq, message] : bySeq) {
        const size_t colon = message.find(':');
        ASSERT_NE(colon, std::string::npos) << message;
        order[message.substr(0, colon)].push_back(std::stoi(message.substr(colon + 1)));
    }
    ASSERT_EQ(order.size(), static_cast<size_t>(w.processes * w.threads));
    for (const auto &[writer, is] : order) {
        std::vector<int> expected(static_cast<size_t>(w.perWriter));
        for (int i = 0; i < w.perWriter; ++i)
            expected[static_cast<size_t>(i)] = i;
        EXPECT_EQ(is, expected) << writer;
    }
    // The writers met in the queue beside the store.
    struct stat st {
    };
    ASSERT_EQ(stat((store_.string() + "-queue").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
}

INSTANTIATE_TEST_SUITE_P(Shapes, ManyWriters,
                         ::testing::Values(Writers{8, 1, 300}, Writers{1, 8, 300},
                                           Writers{4, 3, 200}),
                         [](const ::testing::TestParamInfo<Writers> &i) {
                             return std::to_string(i.param.processes) + "processes" +
                                    std::to_string(i.param.threads) + "threads";
                         });

// Writers killed at random moments (leading a batch, waiting in it, between batches): every
// event whose submission returned success is stored, and no event is stored twice.
TEST_F(WriteQueueTest, KilledWritersLoseNoAcknowledgedEvent)
{
    useStore();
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
    std::mt19937 rng(20261224);
    int kills = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    while (std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::microseconds(500 + rng() % 4000));
        const size_t victim = rng() % live.size();
        kill(live[victim], SIGKILL);
        EXPECT_EQ(waitExit(live[victim]), 128 + SIGKILL);
        live[victim] = spawn(next++);
        ++kills;
    }
    for (pid_t pid : live) {
        kill(pid, SIGKILL);
        waitExit(pid);
    }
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
    expectDenseLog(bySeq);
    EXPECT_GT(kills, 50);
    EXPECT_GT(acknowledged.size(), 200u);
}

// Whatever lies at the queue's path, the writers write directly and leave it as it is.
struct Obstacle {
    const char *name;
    void (*make)(const fs::path &queue, const fs::path &dir);
    void (*check)(const fs::path &queue, const fs::path &dir);
};

std::string slurp(const fs::path &p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

const Obstacle kObstacles[] = {
    {"SymlinkToAFile",
     [](const fs::path &q, const fs::path &d) {
         std::ofstream(d / "victim") << "not to be touched";
         fs::create_symlink(d / "victim", q);
     },
     [](const fs::path &q, const fs::path &d) {
         EXPECT_TRUE(fs::is_symlink(q));
         EXPECT_EQ(slurp(d / "victim"), "not to be touched");
     }},
    {"DanglingSymlink",
     [](const fs::path &q, const fs::path &d) { fs::create_symlink(d / "absent", q); },
     [](const fs::path &q, const fs::path &d) {
         EXPECT_TRUE(fs::is_symlink(q));
         EXPECT_FALSE(fs::exists(d / "absent"));
     }},
    {"Fifo", [](const fs::path &q, const fs::path &) { ASSERT_EQ(mkfifo(q.c_str(), 0600), 0); },
     [](const fs::path &q, const fs::path &) { EXPECT_TRUE(fs::is_fifo(q)); }},
    {"Directory", [](const fs::path &q, const fs::path &) { fs::create_directory(q); },
     [](const fs::path &q, const fs::path &) {
         EXPECT_TRUE(fs::is_directory(q));
         EXPECT_TRUE(fs::is_empty(q));
     }},
    {"FileOfAnotherSize",
     [](const fs::path &q, const fs::path &) { std::ofstream(q) << "someone else's file"; },
     [](const fs::path &q, const fs::path &) { EXPECT_EQ(slurp(q), "someone else's file"); }},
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
    GetParam().make(queue, dir_);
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
    const std::map<uint32_t, std::string> bySeq = storedMessages();
    EXPECT_EQ(bySeq.size(), 300u);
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
    const mode_t old = umask(077);
    useStore();
    EXPECT_EQ(submitEvent("m"), 0);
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
    enum Death { kNone, kBeforeCommit, kAfterCommit };
    pthread_mutex_t mu;
    int death; // in the leader's process only
    pid_t leader;
    int followerSubmitting;
    int count;
    uint64_t mark;
    char messages[16][8];
};

SharedStore *makeSharedStore()
{
    void *p = mmap(nullptr, sizeof(SharedStore), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS,
                   -1, 0);
    auto *s = static_cast<SharedStore *>(p);
    std::memset(s, 0, sizeof *s);
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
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
TEST_P(LeaderDies, FollowerTakesOverAndItsEventIsStoredOnce)
{
    SharedStore *s = makeSharedStore();
    s->death = GetParam().death;
    auto submitAs = [&](const char *message) {
        const pid_t pid = fork();
        if (pid == 0) {
            std::shared_ptr<ztsim::WriteQueue> q = ztsim::WriteQueue::open(store_, storeStat_);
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
    };
    {
        std::ofstream make(store_);
    }
    ASSERT_EQ(stat(store_.c_str(), &storeStat_), 0);
    const pid_t leader = submitAs("L1");
    usleep(20000); // the leader is in its first batch
    const pid_t follower = submitAs("F1");
    __atomic_store_n(&s->followerSubmitting, 1, __ATOMIC_RELEASE);
    EXPECT_EQ(waitExit(leader), GetParam().leaderExit);
    EXPECT_EQ(waitExit(follower), 0);
    std::multiset<std::string> stored;
    for (int i = 0; i < s->count; ++i)
        stored.insert(s->messages[i]);
    EXPECT_EQ(stored, (std::multiset<std::string>{"F1", "L1"}));
    munmap(s, sizeof *s);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LeaderDies,
    ::testing::Values(LeaderDeath{"Lives", SharedStore::kNone, 0},
                      LeaderDeath{"BeforeCommitting", SharedStore::kBeforeCommit, 3},
                      LeaderDeath{"AfterCommitting", SharedStore::kAfterCommit, 3}),
    [](const ::testing::TestParamInfo<LeaderDeath> &i) { return std::string(i.param.name); });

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
            for (int i = 0;; ++i)
                submitEvent("b" + std::to_string(id) + ":" + std::to_string(i) +
                            std::string(200, 'x'));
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
