// The SQLite file store: several processes share one log, and a store file that cannot be used
// fails calls the way an unreachable service or cache does.
#include "common/dlog_capture.hpp"
#include "sim_test_util.hpp"

#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <stdexcept>
#include <string>

using namespace simtest;
namespace fs = std::filesystem;

namespace
{

// Drives the simulator through its service and cache calls while its log lives in an SQLite file,
// and checks what other processes, later opens and unusable files make of that log. ZTJRL_STORE
// names the file and a reset or reopen makes the simulator act on it, so a test sets the variable
// first. The fixture gives each test its own temporary directory and removes it afterwards. Tests
// with several processes fork, let the child report through its exit status and check the stored
// result in the parent. One shared routine holds the expectations for an unusable store, so
// garbage, foreign databases, directories, FIFOs and later formats must all behave alike.
class SimStore : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // mkdtemp replaces the trailing XXXXXX in the buffer it is given, so the template is a
        // mutable string and dir_ is taken from it only after the call.
        std::string templ = (fs::temp_directory_path() / "sim-store-test-XXXXXX").string();
        ASSERT_NE(mkdtemp(templ.data()), nullptr);
        dir_ = templ;
        useStore(dir_ / "log.db");
    }
    void TearDown() override
    {
        // With the variable gone, the reset leaves the simulator without a store path, so the
        // directory is deleted only after the simulator has let go of the file in it.
        unsetenv("ZTJRL_STORE");
        ztsim_reset();
        // The error_code overload reports a failed removal instead of throwing out of the
        // teardown.
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    // Points the simulator at path and resets it, which also empties whatever log is there. A test
    // whose file has contents to keep sets the variable itself and calls ztsim_store_reopen
    // instead.
    static void useStore(const fs::path &path)
    {
        setenv("ZTJRL_STORE", path.c_str(), 1);
        ztsim_reset();
    }

    // Runs body in a child process; returns its exit status (0 = body returned true).
    static int inChild(bool (*body)())
    {
        pid_t pid = fork();
        // _exit ends the child without unwinding or exit handlers. Returning instead would carry
        // on with the rest of the test in the child, down to a TearDown that deletes the directory
        // the parent still uses.
        if (pid == 0)
            _exit(body() ? 0 : 1);
        int status = -1;
        waitpid(pid, &status, 0);
        // A child ended by a signal has no exit status; -1 keeps it apart from the 0 that callers
        // expect.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    fs::path dir_;
};

// Pads the number to the ten digits used in entry keys, so 200 becomes "0000000200". The largest
// uint32_t, 4294967295, has exactly ten digits and fits the buffer with its terminator.
std::string generic_key(uint32_t seq)
{
    char digits[11];
    std::snprintf(digits, sizeof digits, "%010u", seq);
    return key(digits);
}

TEST_F(SimStore, StorePathFollowsTheEnvironment)
{
    ASSERT_NE(ztsim_store_path(), nullptr);
    EXPECT_EQ(fs::path(ztsim_store_path()), dir_ / "log.db");
    // Unsetting the variable is followed by a reset before the path is asked for again; without a
    // variable the path is null, not an empty string.
    unsetenv("ZTJRL_STORE");
    ztsim_reset();
    EXPECT_EQ(ztsim_store_path(), nullptr);
}

TEST_F(SimStore, AnotherProcessSeesTheSameLog)
{
    // The first event of an empty log gets number 1, which is why the child looks it up under the
    // key 0000000001.
    ASSERT_EQ(submitEvent("from parent", "JobID", "JID_7"), 0);
    const uint8_t data[] = {1, 2, 3};
    ASSERT_EQ(ztsim_sel_add(9, 2, 3, 4, 5, 6, 7, 8, data, 3, 10, 2, "msg", "sec"), 0);

    // inChild takes a plain function pointer, so the lambda can capture nothing and repeats the
    // expected values as literals.
    EXPECT_EQ(inChild([] {
                  DA::JRLEntry_gen e;
                  DA::SEL_gen sel;
                  auto rec = DA::SEL::GetSELRecordUsingIndexNumber(kSelService, kSelPath, 0);
                  DA::QMJRLResponse job =
                      DA::JRL::GetQMJRLFromJobId(kJrlService, kJrlPath, "JID_7");
                  // The conditions are evaluated left to right and stop at the first failure. The
                  // submission stands last, so the reads before it see just the parent's event,
                  // and the child adds its own only if they all matched.
                  return DA::JRLEntry::get_object(key("0000000001"), e) == 0 &&
                         e.additionalDataRef().at("Message") == "from parent" &&
                         DA::SEL::get_object(kSelPath, sel) == 0 && sel.entryCount() == 1 &&
                         rec.second == 0 && rec.first.recordId == 9 &&
                         rec.first.eventData == std::vector<uint8_t>{1, 2, 3} &&
                         rec.first.secondaryText == "sec" && job.events.size() == 1 &&
                         submitEvent("from child") == 0;
              }),
              0);

    // The child's event took the next number and moved the range the parent reads.
    EXPECT_STREQ(ztsim_jrl_attr(2, "Message"), "from child");
    // The parent opened the store before the child wrote to it, so a last number of 2 shows that
    // the range is not answered from what the parent knew earlier.
    Range r = cacheRange();
    EXPECT_EQ(r.first, 1u);
    EXPECT_EQ(r.last, 2u);
}

TEST_F(SimStore, ValuesRoundTripByteForByte)
{
    // The length is given explicitly because construction from the bare literal would stop at the
    // embedded NUL and keep only "a".
    const std::string withNul("a\0b", 3);
    DA::PropertyMap props{{"Message", withNul}, {"FQDD", "caf\xC3\xA9"}, {"Empty", ""}};
    // The timestamp has all 64 bits set and is read back below as the signed value -1, so no bit
    // may be lost or clamped on the way through the file.
    ASSERT_EQ(DA::JRL::SubmitJRLog(kJrlService, kJrlPath, 0, 36, 6, 0, 77, 3, 0xFFFFFFFFFFFFFFFFull,
                                   "", 3, props),
              0);
    // 4294967294 is one below 0xFFFFFFFF, the first number that an empty log reports. The null
    // property list must come back as an empty map.
    ztsim_jrl_put(4294967294u, 65535, 65535, 65535, INT64_MIN, "MAXVALS1", nullptr);
    // Gives the call a valid pointer to go with a length of 0, so the record must come back with
    // no event data at all.
    const uint8_t none = 0;
    ASSERT_EQ(ztsim_sel_add(65535, 255, 0xFFFFFFFFu, 65535, 255, 0xFFFFFFFFu, 0xFFFFFFFFu, 255,
                            &none, 0, 0xFFFFFFFFu, INT32_MIN, "", ""),
              0);

    DA::JRLEntry_gen e;
    ASSERT_EQ(DA::JRLEntry::get_object(key("0000000001"), e), 0);
    EXPECT_EQ(e.additionalDataRef(), props);
    EXPECT_EQ(e.timestamp(), -1);
    ASSERT_EQ(DA::JRLEntry::get_object(key("4294967294"), e), 0);
    EXPECT_EQ(e.category(), 65535);
    EXPECT_EQ(e.timestamp(), INT64_MIN);
    // The object still held the first entry's properties before this read, so an empty map also
    // shows that a read replaces old contents and does not merge into them.
    EXPECT_TRUE(e.additionalDataRef().empty());

    auto [rec, rc] = DA::SEL::GetSELRecordUsingIndexNumber(kSelService, kSelPath, 0);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(rec.timestamp, 0xFFFFFFFFu);
    EXPECT_EQ(rec.sensorNumber, 0xFFFFFFFFu);
    EXPECT_EQ(rec.severity, INT32_MIN);
    EXPECT_TRUE(rec.eventData.empty());
}

TEST_F(SimStore, ResetEmptiesTheFile)
{
    submitEvent("m");
    ztsim_sel_add(1, 2, 3, 4, 5, 6, 7, 8, nullptr, 0, 9, 1, "m", "s");
    // Changes the range as well as the two logs before the reset, so the reset has to restore all
    // three.
    ztsim_jrl_clear_range();
    ztsim_reset();
    EXPECT_EQ(ztsim_jrl_count(), 0u);
    EXPECT_EQ(ztsim_sel_count(), 0u);
    Range r = cacheRange();
    // The range object stays readable after a reset: the call succeeds, and 0xFFFFFFFF as the
    // first number stands for an empty log.
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.first, 0xFFFFFFFFu);
}

TEST_F(SimStore, TwoProcessesSubmittingAtOnceGetDistinctNumbers)
{
    constexpr int kPerProcess = 1000;
    // Nothing is ever written to this pipe. Each child blocks in read until every write end is
    // closed, so both start submitting at nearly the same moment.
    int gate[2];
    ASSERT_EQ(pipe(gate), 0);
    pid_t children[2];
    for (int c = 0; c < 2; ++c) {
        children[c] = fork();
        ASSERT_GE(children[c], 0);
        if (children[c] == 0) {
            // The child inherited a copy of the write end. While it kept that copy open, its own
            // read could not reach end of file.
            close(gate[1]);
            char b;
            (void)!read(gate[0], &b, 1); // returns when the parent closes the pipe
            int failures = 0;
            for (int i = 0; i < kPerProcess; ++i) {
                std::string msg = std::to_string(c) + ":" + std::to_string(i);
                try {
                    failures += submitEvent(msg) != 0;
                } catch (const std::exception &) {
                    // An exception counts as a failure like a nonzero result; letting it escape
                    // would unwind the child into the test framework's code.
                    ++failures;
                }
            }
            // An exit status keeps only eight bits, so the count is reduced to 0 or 1: 256
            // failures passed on directly would read as success.
            _exit(failures == 0 ? 0 : 1);
        }
    }
    close(gate[0]);
    // This closes the parent's write end; once the children have closed theirs too, their reads
    // return and the race begins.
    close(gate[1]);
    for (pid_t child : children) {
        int status = -1;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

    std::map<std::string, DA::JRLEntry_gen> all;
    // An empty prefix matches every entry, so the map holds the whole log.
    ASSERT_EQ(DA::JRLEntry::get_map_by_key_prefix("", all), 0);
    ASSERT_EQ(all.size(), 2u * kPerProcess);
    std::set<uint32_t> seqs;
    std::set<std::string> messages;
    for (const auto &kv : all) {
        seqs.insert(kv.second.seqNumber());
        messages.insert(kv.second.additionalDataRef().at("Message"));
    }
    // 2000 distinct numbers with a smallest of 1 and a largest of 2000 leave no room for a gap or
    // a number used twice. The distinct messages, "0:0" to "1:999", show in the same way that no
    // event was lost or stored double.
    EXPECT_EQ(seqs.size(), 2u * kPerProcess);
    EXPECT_EQ(*seqs.begin(), 1u);
    EXPECT_EQ(*seqs.rbegin(), 2u * kPerProcess);
    EXPECT_EQ(messages.size(), 2u * kPerProcess);
    Range r = cacheRange();
    EXPECT_EQ(r.first, 1u);
    EXPECT_EQ(r.last, 2u * kPerProcess);
}

// Every call meets an unusable store the way it would meet an unreachable service or cache.
void expectStoreUnavailable(const zttest::DlogCapture &cap)
{
    // Service calls report an unusable store by throwing. The cache reads further down return a
    // code instead, and the simulator's own C calls return -1 or a count of 0.
    EXPECT_THROW(submitEvent("m"), std::runtime_error);
    EXPECT_THROW(DA::JRL::ClearJRLog(kJrlService, kJrlPath), std::runtime_error);
    EXPECT_THROW(DA::JRL::ExportJRLog(kJrlService, kJrlPath, 1, false), std::runtime_error);
    EXPECT_THROW(DA::JRL::GetJRLogFileSize(kJrlService, kJrlPath), std::runtime_error);
    EXPECT_THROW(DA::JRL::GetQMJRLFromJobId(kJrlService, kJrlPath, "J"), std::runtime_error);
    EXPECT_THROW(DA::SEL::ReserveAndClearSel(kSelService, kSelPath), std::runtime_error);
    EXPECT_THROW(DA::SEL::GetSELRecordUsingIndexNumber(kSelService, kSelPath, 0),
                 std::runtime_error);
    EXPECT_THROW(DA::SELExtended::GetSELRange(kSelService, kSelPath, 0, 0), std::runtime_error);
    // The throw itself is already demanded above; this second call only looks at the text, which
    // must contain the path of the store so that a user can find the file.
    try {
        submitEvent("m");
    } catch (const std::runtime_error &e) {
        EXPECT_NE(std::string(e.what()).find(ztsim_store_path()), std::string::npos) << e.what();
    }

    // The objects passed to the cache reads hold recognisable values beforehand (5 and 6, "KEEP1",
    // one map item, a count of 4). A failed read must leave them as they were, not cleared or half
    // filled.
    DA::JRL_gen obj(5, 6);
    EXPECT_EQ(DA::JRL::get_object(kJrlPath, obj), ZTSIM_CACHE_UNAVAILABLE);
    EXPECT_EQ(obj.startSeqNum(), 5u);
    DA::JRLEntry_gen e;
    e.setHeader(3, 0, 0, 0, 0, "KEEP1");
    EXPECT_EQ(DA::JRLEntry::get_object(key("0000000001"), e), ZTSIM_CACHE_UNAVAILABLE);
    EXPECT_EQ(e.messageID(), "KEEP1");
    std::map<std::string, DA::JRLEntry_gen> m{{"x", DA::JRLEntry_gen()}};
    EXPECT_EQ(DA::JRLEntry::get_map_by_key_prefix("", m), ZTSIM_CACHE_UNAVAILABLE);
    EXPECT_EQ(m.size(), 1u);
    DA::SEL_gen sel(4);
    EXPECT_EQ(DA::SEL::get_object(kSelPath, sel), ZTSIM_CACHE_UNAVAILABLE);
    EXPECT_EQ(sel.entryCount(), 4u);

    EXPECT_EQ(ztsim_jrl_put(1, 0, 0, 1, 0, "A1", nullptr), -1);
    EXPECT_EQ(ztsim_jrl_count(), 0u);

    // All the failed calls above may leave only one report in the log, at level 1. The capture
    // must therefore be new for each store and must exist before the store is first opened, or the
    // count would be off.
    size_t reports = 0;
    for (const zttest::LogLine &l : cap.lines())
        if (l.text.rfind("ztsim: log store ", 0) == 0) {
            ++reports;
            EXPECT_EQ(l.level, 1);
        }
    EXPECT_EQ(reports, 1u) << cap.dump();
}

// Several processes that set up the same brand-new store file at once all get a working
// store: switching a new file to WAL mode must wait for the others instead of failing with
// "database is locked".
TEST_F(SimStore, ProcessesOpeningANewStoreAtOnceAllSucceed)
{
    constexpr int kProcesses = 8;
    constexpr int kRounds = 5;
    // A collision depends on timing, so the race is run several times. Each round needs a file of
    // its own because the first open turns the new file into an existing store.
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const fs::path fresh = dir_ / ("fresh-" + std::to_string(round) + ".db");
        int gate[2];
        ASSERT_EQ(pipe(gate), 0);
        pid_t children[kProcesses];
        for (pid_t &child : children) {
            child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                close(gate[1]);
                char b;
                (void)!read(gate[0], &b, 1); // returns when the parent closes the pipe
                // The variable is set only after the gate opens and only in the child, so the
                // reset that follows makes all eight processes create the same file together. The
                // parent stays on the fixture's log.db.
                setenv("ZTJRL_STORE", fresh.c_str(), 1);
                ztsim_reset();
                DA::JRL_gen log;
                // Reading the log object of a still empty log succeeds, so a nonzero exit means
                // that this process got no working store.
                _exit(DA::JRL::get_object("/com/kest/varon/jrlmanager/JRL", log) == 0 ? 0 : 1);
            }
        }
        close(gate[0]);
        close(gate[1]);
        for (pid_t child : children) {
            int status = -1;
            waitpid(child, &status, 0);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
    }
}

TEST_F(SimStore, FileThatIsNotADatabaseFailsCallsAndIsLeftAlone)
{
    const fs::path bad = dir_ / "not-a-db";
    const std::string garbage(4096, 'x');
    // The temporary stream is closed at the end of the statement, so all 4096 bytes are in the
    // file before the simulator looks at it.
    std::ofstream(bad) << garbage;
    // Set before the capture is built: the capture's reset opens whatever the variable names at
    // that moment, and the report of the failure has to land in the capture.
    setenv("ZTJRL_STORE", bad.c_str(), 1);
    zttest::DlogCapture cap; // resets the simulator, which opens the store
    expectStoreUnavailable(cap);

    std::ifstream in(bad);
    // The extra parentheses around the first iterator keep this line from being parsed as the
    // declaration of a function.
    std::string after((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(after, garbage);
}

TEST_F(SimStore, DirectoryAsStoreFailsCalls)
{
    // The path exists and is readable, but it is a directory, so it must be refused just as a file
    // with unusable contents is.
    setenv("ZTJRL_STORE", dir_.c_str(), 1);
    zttest::DlogCapture cap;
    expectStoreUnavailable(cap);
}

// Returns the file's exact bytes. A file that cannot be opened gives an empty string, so callers
// assert non-empty contents before they rely on a comparison.
std::string readFile(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Runs SQL on a database of our own making, outside the simulator.
void sqlite(const fs::path &path, const std::string &sql)
{
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    char *err = nullptr;
    // err is set only when the statement fails, and the message is streamed only then; freeing a
    // null pointer afterwards does nothing.
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err), SQLITE_OK) << err;
    sqlite3_free(err);
    // Closed before returning, so that callers can read the finished file or hand it to the
    // simulator with no other connection open.
    sqlite3_close(db);
}

// Databases that are not ours: each is refused with a reason naming it as foreign and is left
// byte for byte as it was, before and after every kind of call.
TEST_F(SimStore, DatabasesOfOtherProgramsAreRefusedUnchanged)
{
    const struct {
        const char *name;
        const char *sql;
    } cases[] = {
        {"settings of another program",
         "CREATE TABLE settings(name TEXT PRIMARY KEY, value INTEGER NOT NULL);"
         "INSERT INTO settings VALUES('theme', 3)"},
        {"same-shaped entries table",
         "CREATE TABLE entries(seq INTEGER PRIMARY KEY, category INTEGER NOT NULL,"
         " severity INTEGER NOT NULL, agent INTEGER NOT NULL, timestamp INTEGER NOT NULL,"
         " message_id BLOB NOT NULL); INSERT INTO entries VALUES(1, 1, 1, 1, 1, 'X')"},
        {"version 1 with a table more", "CREATE TABLE notes(x); PRAGMA user_version = 1"},
        {"another application id", "PRAGMA application_id = 1234"},
        {"empty but another application id", "PRAGMA application_id = 99; PRAGMA user_version = 1"},
        {"only a user version", "PRAGMA user_version = 7"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path db = dir_ / (std::string("foreign-") + std::to_string(&c - cases) + ".db");
        sqlite(db, c.sql);
        const std::string before = readFile(db);
        ASSERT_FALSE(before.empty());
        EXPECT_EQ(ztsim_store_identify(db.c_str(), nullptr, 0), ZTSIM_STORE_FOREIGN);
        setenv("ZTJRL_STORE", db.c_str(), 1);
        zttest::DlogCapture cap;
        expectStoreUnavailable(cap);
        EXPECT_NE(cap.dump().find("not one of our stores"), std::string::npos) << cap.dump();
        EXPECT_EQ(readFile(db), before);
        EXPECT_FALSE(fs::exists(db.string() + "-journal"));
        EXPECT_FALSE(fs::exists(db.string() + "-wal"));
    }
}

// Identification answers what the store itself would decide on opening the file, without
// writing to it and without waiting for a lock.
TEST_F(SimStore, IdentifyTellsOursNewForeignLockedAndUnreadable)
{
    submitEvent("ours");
    const fs::path ours = dir_ / "log.db";
    const fs::path v1 = dir_ / "v1.db";
    fs::copy_file(fs::path(ZT_STORE_FIXTURES) / "store-v1.db", v1);
    const fs::path later = dir_ / "later.db";
    sqlite(later, "CREATE TABLE entries(x); PRAGMA application_id = " +
                      std::to_string(ZTSIM_STORE_APPLICATION_ID) +
                      "; PRAGMA user_version = " + std::to_string(ZTSIM_STORE_FORMAT + 1));
    const fs::path bare = dir_ / "bare.db";
    sqlite(bare, "PRAGMA user_version = 0");
    const fs::path other = dir_ / "other.db";
    sqlite(other, "PRAGMA application_id = 1234");
    const fs::path text = dir_ / "text.db";
    std::ofstream(text) << "not a database, but long enough to look like a header of one at all";
    const struct {
        const char *name;
        fs::path path;
        int identity;
        const char *why; // what why starts with
    } cases[] = {
        {"a store of this format", ours, ZTSIM_STORE_OURS, ""},
        {"a store of the first format", v1, ZTSIM_STORE_OURS, ""},
        {"a later format", later, ZTSIM_STORE_OURS, "unknown format version"},
        {"a database with nothing in it", bare, ZTSIM_STORE_NEW, ""},
        {"another application id", other, ZTSIM_STORE_FOREIGN, "application id 1234"},
        {"not a database", text, ZTSIM_STORE_UNREADABLE, "file is not a database"},
        {"no file", dir_ / "missing.db", ZTSIM_STORE_UNREADABLE, "unable to open"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const bool existed = fs::exists(c.path);
        const std::string before = existed ? readFile(c.path) : "";
        char why[64] = "junk";
        EXPECT_EQ(ztsim_store_identify(c.path.c_str(), why, sizeof why), c.identity);
        EXPECT_EQ(std::string(why).rfind(c.why, 0), 0u) << why;
        EXPECT_EQ(fs::exists(c.path), existed);
        if (existed) {
            EXPECT_EQ(readFile(c.path), before);
        }
    }
    // A short buffer gets what fits, NUL-terminated.
    char shortWhy[5];
    EXPECT_EQ(ztsim_store_identify(other.c_str(), shortWhy, sizeof shortWhy), ZTSIM_STORE_FOREIGN);
    EXPECT_STREQ(shortWhy, "appl");

    // A database another connection holds under an exclusive lock is not waited for.
    const fs::path locked = dir_ / "locked.db";
    sqlite(locked, "CREATE TABLE t(x)");
    sqlite3 *holder = nullptr;
    ASSERT_EQ(sqlite3_open(locked.c_str(), &holder), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_EQ(ztsim_store_identify(locked.c_str(), nullptr, 0), ZTSIM_STORE_LOCKED);
    sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(holder);
    EXPECT_EQ(ztsim_store_identify(locked.c_str(), nullptr, 0), ZTSIM_STORE_FOREIGN);
}

// The companion files are named by the store's path and a suffix each; the writers' queue is
// one of them.
TEST_F(SimStore, CompanionSuffixes)
{
    const char *const expected[] = {"-wal", "-shm", "-journal", "-queue"};
    static_assert(std::size(expected) == ZTSIM_STORE_COMPANIONS);
    for (int i = 0; i < ZTSIM_STORE_COMPANIONS; ++i)
        EXPECT_STREQ(ztsim_store_companion_suffix(i), expected[i]);
    EXPECT_EQ(ztsim_store_companion_suffix(-1), nullptr);
    EXPECT_EQ(ztsim_store_companion_suffix(ZTSIM_STORE_COMPANIONS), nullptr);
    submitEvent("queued");
    EXPECT_TRUE(fs::exists(dir_ / "log.db-queue"));
}

// A FIFO or a device is refused before it is opened: nothing blocks, nothing appears beside it.
TEST_F(SimStore, FifoAndDeviceAreRefused)
{
    const fs::path fifo = dir_ / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Opening a FIFO for reading waits until a writer appears, so a simulator that opened it first
    // and examined it later would hang here.
    for (const fs::path &path : {fifo, fs::path("/dev/null")}) {
        SCOPED_TRACE(path.string());
        setenv("ZTJRL_STORE", path.c_str(), 1);
        zttest::DlogCapture cap;
        expectStoreUnavailable(cap);
        EXPECT_NE(cap.dump().find("not one of our stores (not a regular file)"), std::string::npos)
            << cap.dump();
        for (const char *suffix : {"-journal", "-wal", "-shm"})
            EXPECT_FALSE(fs::exists(path.string() + suffix)) << suffix;
    }
    struct stat st {
    };
    // The FIFO must still be a FIFO, not replaced by a regular file of the same name.
    ASSERT_EQ(stat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// An empty file and a database without any object are adopted as new stores.
TEST_F(SimStore, EmptyFilesAreAdopted)
{
    const fs::path empty = dir_ / "empty.db";
    std::ofstream(empty).close();
    const fs::path bare = dir_ / "bare.db";
    // The user version stays 0 here, unlike the refused case that differs from this one only by a
    // user version of 7.
    sqlite(bare, "PRAGMA user_version = 0");
    for (const fs::path &path : {empty, bare}) {
        SCOPED_TRACE(path.string());
        useStore(path);
        EXPECT_EQ(submitEvent("adopted"), 0);
        // Reopening keeps the contents where a reset would empty them, so a count of 1 shows that
        // the event really reached the adopted file.
        ztsim_store_reopen();
        EXPECT_EQ(ztsim_jrl_count(), 1u);
    }
}

// A store that could not be opened is tried again by the next call: here its directory does
// not exist at first.
TEST_F(SimStore, FailedOpenIsRetriedByTheNextCall)
{
    const fs::path later = dir_ / "later";
    // SQLite can create a missing file but not a missing directory, so opening fails until the
    // directory is made below.
    setenv("ZTJRL_STORE", (later / "log.db").c_str(), 1);
    zttest::DlogCapture cap;
    EXPECT_THROW(submitEvent("too early"), std::runtime_error);
    EXPECT_EQ(cacheRange().rc, ZTSIM_CACHE_UNAVAILABLE);
    fs::create_directory(later);
    // Nothing resets or reopens the simulator after the directory appears; this submission itself
    // has to bring the store up.
    EXPECT_EQ(submitEvent("in time"), 0);
    Range r = cacheRange();
    EXPECT_EQ(r.rc, 0);
    // The event that came too early took no number, so the first one stored is number 1.
    EXPECT_EQ(r.last, 1u);
}

// A store written by the first format is upgraded in place when it is opened and keeps every
// event, attribute, comment and the export size: its export is byte for byte the one the old
// format gave. It is then stamped as ours and opens again as the current format.
TEST_F(SimStore, VersionOneStoreIsUpgradedWithNothingLost)
{
    const fs::path fixtures = ZT_STORE_FIXTURES;
    const fs::path db = dir_ / "v1.db";
    fs::copy_file(fixtures / "store-v1.db", db);
    setenv("ZTJRL_STORE", db.c_str(), 1);
    ztsim_store_reopen();
    EXPECT_EQ(DA::JRL::GetJRLogFileSize(kJrlService, kJrlPath), 954u);
    const std::string exported = DA::JRL::ExportJRLog(kJrlService, kJrlPath, 1, false);
    ASSERT_FALSE(exported.empty());
    EXPECT_EQ(readFile(exported), readFile(fixtures / "store-v1.export.json"));
    Range r = cacheRange();
    EXPECT_EQ(r.first, 1u);
    EXPECT_EQ(r.last, 4u);

    sqlite3 *raw = nullptr;
    ASSERT_EQ(sqlite3_open_v2(db.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    std::map<std::string, std::string> facts;
    for (const char *sql : {"PRAGMA user_version", "PRAGMA application_id",
                            "SELECT COUNT(*) FROM sqlite_master WHERE name = 'attributes'"}) {
        sqlite3_stmt *st = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(raw, sql, -1, &st, nullptr), SQLITE_OK);
        ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
        facts[sql] = reinterpret_cast<const char *>(sqlite3_column_text(st, 0));
        sqlite3_finalize(st);
    }
    sqlite3_close(raw);
    EXPECT_EQ(facts["PRAGMA user_version"], std::to_string(ZTSIM_STORE_FORMAT));
    EXPECT_EQ(facts["PRAGMA application_id"], std::to_string(0x7A6A726C));
    EXPECT_EQ(facts["SELECT COUNT(*) FROM sqlite_master WHERE name = 'attributes'"], "0");

    ztsim_store_reopen();
    EXPECT_EQ(ztsim_jrl_count(), 4u);
    DA::JRLEntry_gen e;
    ASSERT_EQ(DA::JRLEntry::get_object(key("0000000001"), e), 0);
    EXPECT_EQ(e.additionalDataRef().count("Comment"), 1u);
    EXPECT_EQ(e.additionalDataRef().at("FQDD"), "chassis/fan/r3");
}

// The sequence numbers of the page an index query hands over, newest first.
std::vector<uint32_t> pageSeqs(const DA::EntryIndexAnswer &a)
{
    std::vector<uint32_t> out;
    for (const DA::JRLEntry_gen &e : a.page)
        out.push_back(e.seqNumber());
    return out;
}

// Runs an index query with every match taken; the status is checked.
DA::EntryIndexAnswer askIndex(DA::EntryIndexQuery q, const std::string &keyword = "")
{
    q.keyword = keyword;
    if (q.take == 0)
        q.take = 1000;
    DA::EntryIndexAnswer a;
    auto contains = [&keyword](const std::string &id, const std::string &message) {
        auto fold = [](std::string t) {
            for (char &c : t)
                c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
            return t;
        };
        return fold(id).find(fold(keyword)) != std::string::npos ||
               fold(message).find(fold(keyword)) != std::string::npos;
    };
    EXPECT_EQ(DA::JRLEntryIndex::query(q, contains, {}, a), 0);
    return a;
}

// A store of the second format is brought to the current one in place: every event, attribute,
// comment and the export size stay (its export is byte for byte the one the old build wrote),
// and the indexes are built from its entries, so counts and keyword candidates are right at once.
TEST_F(SimStore, VersionTwoStoreIsUpgradedWithNothingLost)
{
    const fs::path fixtures = ZT_STORE_FIXTURES;
    const fs::path db = dir_ / "v2.db";
    fs::copy_file(fixtures / "store-v2.db", db);
    setenv("ZTJRL_STORE", db.c_str(), 1);
    ztsim_store_reopen();
    EXPECT_EQ(DA::JRL::GetJRLogFileSize(kJrlService, kJrlPath), 1034u);
    const std::string exported = DA::JRL::ExportJRLog(kJrlService, kJrlPath, 1, false);
    ASSERT_FALSE(exported.empty());
    EXPECT_EQ(readFile(exported), readFile(fixtures / "store-v2.export.json"));

    EXPECT_EQ(ztsim_jrl_count(), 5u);
    DA::EntryIndexQuery all;
    const DA::EntryIndexAnswer a = askIndex(all);
    EXPECT_EQ(a.entries, 5u);
    EXPECT_EQ(pageSeqs(a), (std::vector<uint32_t>{5, 4, 3, 2, 1}));
    DA::EntryIndexQuery byAgent;
    byAgent.agentID = 40;
    EXPECT_EQ(pageSeqs(askIndex(byAgent)), (std::vector<uint32_t>{4, 2}));
    EXPECT_EQ(pageSeqs(askIndex(all, "SUPPLY")), (std::vector<uint32_t>{5, 1}));
    EXPECT_EQ(pageSeqs(askIndex(all, "fan1")), (std::vector<uint32_t>{2}));

    sqlite3 *raw = nullptr;
    ASSERT_EQ(sqlite3_open_v2(db.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt *st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(raw, "PRAGMA user_version", -1, &st, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(st, 0), ZTSIM_STORE_FORMAT);
    sqlite3_finalize(st);
    sqlite3_close(raw);
}

// The index of a store follows every change: new, replaced and erased entries, a new "Message"
// text, a clear. Counts, pages after a skip and keyword candidates agree with the entries.
TEST_F(SimStore, IndexFollowsEveryChange)
{
    const char *disk[] = {"Message", "Disk 3 lost", nullptr};
    const char *fan[] = {"Message", "fan ok", nullptr};
    ASSERT_EQ(ztsim_jrl_seed(1, 20, 2, 1, 9, 100, "DSK1", disk), 0); // time stamps 100..119
    ASSERT_EQ(ztsim_jrl_put(30, 4, 2, 11, -3, "FAN7", fan), 0);
    ASSERT_EQ(ztsim_jrl_put(0, 4, 3, 11, 0, "dsk0", nullptr), 0);

    struct Case {
        const char *name;
        DA::EntryIndexQuery q;
        const char *keyword;
        uint64_t matches;
        std::vector<uint32_t> page;
    };
    auto query = [](auto &&set) {
        DA::EntryIndexQuery q;
        set(q);
        return q;
    };
    const Case kCases[] = {
        {"everything", {}, "", 22, {}},
        {"page after a skip",
         query([](auto &q) {
             q.skip = 2;
             q.take = 3;
         }),
         "",
         22,
         {19, 18, 17}},
        {"skip past the end", query([](auto &q) { q.skip = 22; }), "", 22, {}},
        {"agent", query([](auto &q) { q.agentID = 11; }), "", 2, {30, 0}},
        {"categories",
         query([](auto &q) {
             q.categories = {4, 6, 4};
         }),
         "",
         2,
         {30, 0}},
        {"severity", query([](auto &q) { q.severities = {3}; }), "", 1, {0}},
        {"start bound excludes negative time stamps",
         query([](auto &q) { q.startTime = 118; }),
         "",
         2,
         {20, 19}},
        {"end bound", query([](auto &q) { q.endTime = 100; }), "", 3, {30, 1, 0}},
        {"start of 0 or less is no bound", query([](auto &q) { q.startTime = -9; }), "", 22, {}},
        {"prefix folded", query([](auto &q) { q.msgIdPrefixes = {"DSK"}; }), "", 21, {}},
        {"prefix longer than the ID",
         query([](auto &q) { q.msgIdPrefixes = {"FAN7X"}; }),
         "",
         0,
         {}},
        {"empty prefix matches all",
         query([](auto &q) {
             q.msgIdPrefixes = {"ZZZ", ""};
         }),
         "",
         22,
         {}},
        {"sequence bounds",
         query([](auto &q) {
             q.lowestSeq = 5;
             q.highestSeq = 7;
         }),
         "",
         3,
         {7, 6, 5}},
        {"keyword in the message", {}, "DISK", 20, {}},
        {"keyword in the ID", query([](auto &q) { q.agentID = 11; }), "an7", 1, {30}},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        const DA::EntryIndexAnswer a = askIndex(c.q, c.keyword);
        EXPECT_EQ(a.matches, c.matches);
        if (!c.page.empty()) {
            EXPECT_EQ(pageSeqs(a), c.page);
        }
    }

    // Changes: an erase, a replacement with another text, a comment and a new message.
    ztsim_jrl_erase(5);
    ASSERT_EQ(ztsim_jrl_put(6, 2, 1, 9, 106, "DSK1", fan), 0);
    EXPECT_EQ(ztsim_jrl_count(), 21u);
    DA::EntryIndexQuery all;
    EXPECT_EQ(askIndex(all).entries, 21u);
    EXPECT_EQ(askIndex(all, "disk 3").matches, 18u);
    EXPECT_EQ(askIndex(all, "fan ok").matches, 2u);
    ztsim_jrl_put(7, 2, 1, 9, 107, "DSK1", fan);
    EXPECT_EQ(askIndex(all, "fan ok").matches, 3u);
    EXPECT_EQ(askIndex(all).entries, 21u);

    // The totals of one field come from its tally: a replacement with other fields moves the
    // entry from one value to the other, an erase takes it out, a second put of the same entry
    // counts it once.
    ASSERT_EQ(ztsim_jrl_put(8, 5, 3, 11, 108, "fan9", fan), 0);
    ASSERT_EQ(ztsim_jrl_put(8, 5, 3, 11, 108, "fan9", fan), 0);
    ztsim_jrl_erase(9);
    ztsim_jrl_erase(9);
    struct Total {
        const char *name;
        DA::EntryIndexQuery q;
        uint64_t matches;
    };
    const Total kTotals[] = {
        {"agent left", query([](auto &q) { q.agentID = 9; }), 17},
        {"agent joined", query([](auto &q) { q.agentID = 11; }), 3},
        {"categories", query([](auto &q) {
             q.categories = {5, 4};
         }),
         3},
        {"severities", query([](auto &q) {
             q.severities = {1, 3};
         }),
         19},
        {"prefix of the old ID", query([](auto &q) { q.msgIdPrefixes = {"dsk"}; }), 18},
        {"prefix of the new ID, folded", query([](auto &q) { q.msgIdPrefixes = {"FAN"}; }), 2},
        {"overlapping prefixes", query([](auto &q) {
             q.msgIdPrefixes = {"F", "fan9", "DSK0"};
         }),
         3},
        {"two fields", query([](auto &q) {
             q.agentID = 11;
             q.severities = {3};
         }),
         2},
    };
    for (const Total &t : kTotals) {
        SCOPED_TRACE(t.name);
        EXPECT_EQ(askIndex(t.q).matches, t.matches);
    }

    ASSERT_EQ(DA::JRL::ClearJRLog(kJrlService, kJrlPath), 0);
    EXPECT_EQ(askIndex(all).entries, 0u);
    EXPECT_EQ(askIndex(all, "disk").matches, 0u);
    EXPECT_EQ(askIndex(query([](auto &q) { q.agentID = 11; })).matches, 0u);
    ASSERT_EQ(submitEvent("disk again"), 0);
    EXPECT_EQ(askIndex(all, "DISK").matches, 1u);
    EXPECT_EQ(askIndex(all).entries, 1u);
}

// A store of the third format (no tally, no index in sequence order) gains both when it is
// opened, the tally counted from its entries.
TEST_F(SimStore, VersionThreeStoreGainsItsTally)
{
    const char *disk[] = {"Message", "Disk 3 lost", nullptr};
    ASSERT_EQ(ztsim_jrl_seed(1, 6, 2, 1, 9, 100, "DSK1", disk), 0);
    ASSERT_EQ(ztsim_jrl_put(7, 4, 2, 11, 50, "FAN7", disk), 0);
    const std::string db = ztsim_store_path();
    sqlite3 *raw = nullptr;
    ASSERT_EQ(sqlite3_open(db.c_str(), &raw), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(raw,
                           "DROP TABLE entry_tally; DROP INDEX entries_by_seq;"
                           " PRAGMA user_version = 3",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(raw);
    ztsim_store_reopen();

    DA::EntryIndexQuery q;
    q.agentID = 11;
    EXPECT_EQ(askIndex(q).matches, 1u);
    q = {};
    q.msgIdPrefixes = {"dsk"};
    EXPECT_EQ(askIndex(q).matches, 6u);
    q = {};
    q.endTime = 102;
    EXPECT_EQ(pageSeqs(askIndex(q)), (std::vector<uint32_t>{7, 3, 2, 1}));
    ASSERT_EQ(sqlite3_open(db.c_str(), &raw), SQLITE_OK);
    sqlite3_stmt *st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(raw, "PRAGMA user_version", -1, &st, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(st, 0), ZTSIM_STORE_FORMAT);
    sqlite3_finalize(st);
    sqlite3_close(raw);
}

// A store of the fourth format is brought to the current one in place: its export is the one
// the old build wrote, the index on the sequence number it no longer needs is gone, and its
// trigram index, which held every entry, stays in use; entries written after the upgrade are
// found by keyword on either side of the index's mark, and survive a reopen.
TEST_F(SimStore, VersionFourStoreIsUpgradedWithNothingLost)
{
    const fs::path fixtures = ZT_STORE_FIXTURES;
    const fs::path db = dir_ / "v4.db";
    fs::copy_file(fixtures / "store-v4.db", db);
    setenv("ZTJRL_STORE", db.c_str(), 1);
    ztsim_store_reopen();
    EXPECT_EQ(DA::JRL::GetJRLogFileSize(kJrlService, kJrlPath), 1464u);
    const std::string exported = DA::JRL::ExportJRLog(kJrlService, kJrlPath, 1, false);
    ASSERT_FALSE(exported.empty());
    EXPECT_EQ(readFile(exported), readFile(fixtures / "store-v4.export.json"));

    auto storeFacts = [&db] {
        sqlite3 *raw = nullptr;
        std::map<std::string, std::string> facts;
        EXPECT_EQ(sqlite3_open_v2(db.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        for (const char *sql :
             {"PRAGMA user_version", "SELECT COUNT(*) FROM sqlite_master WHERE name = 'entries_seq'",
              "SELECT COUNT(*) FROM entries_text",
              "SELECT value FROM settings WHERE name = CAST('text_indexed' AS BLOB)"}) {
            sqlite3_stmt *st = nullptr;
            EXPECT_EQ(sqlite3_prepare_v2(raw, sql, -1, &st, nullptr), SQLITE_OK) << sql;
            if (sqlite3_step(st) == SQLITE_ROW)
                facts[sql] = reinterpret_cast<const char *>(sqlite3_column_text(st, 0));
            sqlite3_finalize(st);
        }
        sqlite3_close(raw);
        return facts;
    };
    auto facts = storeFacts();
    EXPECT_EQ(facts["PRAGMA user_version"], std::to_string(ZTSIM_STORE_FORMAT));
    EXPECT_EQ(facts["SELECT COUNT(*) FROM sqlite_master WHERE name = 'entries_seq'"], "0");
    EXPECT_EQ(facts["SELECT COUNT(*) FROM entries_text"], "6");
    EXPECT_EQ(facts["SELECT value FROM settings WHERE name = CAST('text_indexed' AS BLOB)"], "6");

    DA::EntryIndexQuery all;
    EXPECT_EQ(askIndex(all).entries, 6u);
    EXPECT_EQ(pageSeqs(askIndex(all, "POWER UNIT")), (std::vector<uint32_t>{5, 1}));
    EXPECT_EQ(pageSeqs(askIndex(all, "ztc01")), (std::vector<uint32_t>{6, 2}));
    DA::EntryIndexQuery byAgent;
    byAgent.agentID = 40;
    EXPECT_EQ(pageSeqs(askIndex(byAgent)), (std::vector<uint32_t>{4, 3}));

    // New events land above the mark (and, with small batches, in the index): a keyword finds
    // old and new alike, once, newest first; a new message text of an old event is found by its
    // new words only.
    ASSERT_EQ(submitEvent("Power unit 2 has lost its input feed."), 0);
    ASSERT_EQ(submitEvent("Power unit 2 has its input feed back."), 0);
    const char *replaced[] = {"Message", "Power supply 1 was replaced.", nullptr};
    ASSERT_EQ(ztsim_jrl_put(1, 1, 1, 16, 1798896503, "ZTP0301", replaced), 0);
    for (int reopen = 0; reopen < 2; ++reopen) {
        SCOPED_TRACE(reopen ? "after a reopen" : "before a reopen");
        EXPECT_EQ(pageSeqs(askIndex(all, "power unit")), (std::vector<uint32_t>{8, 7, 5}));
        EXPECT_EQ(pageSeqs(askIndex(all, "supply 1")), (std::vector<uint32_t>{1}));
        EXPECT_EQ(askIndex(all).entries, 8u);
        ztsim_store_reopen();
    }
}

// A commit larger than the connection's page cache writes some frames of the WAL again in place
// and then their checksums anew: all of it is in the file when the call returns. A process that
// dies right after such a commit leaves a WAL that the next connection recovers whole.
TEST_F(SimStore, CommitLargerThanTheCacheSurvivesTheDeathOfItsProcess)
{
    static const fs::path *db = nullptr;
    const fs::path path = dir_ / "large.db";
    db = &path;
    ASSERT_EQ(inChild([] {
                  setenv("ZTJRL_STORE", db->c_str(), 1);
                  ztsim_store_reopen();
                  const std::string text(400, 'w');
                  const char *msg[] = {"Message", text.c_str(), nullptr};
                  if (ztsim_jrl_seed(1, 4000, 1, 2, 3, 5000, "BLK1", msg) != 0)
                      return false;
                  _exit(0); // no close, no checkpoint: the commit is in the WAL only
              }),
              0);
    ASSERT_GT(fs::file_size(path.string() + "-wal"), 0u) << "the commit should be in the WAL";
    sqlite3 *raw = nullptr;
    ASSERT_EQ(sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    for (const auto &[sql, want] : {std::pair<const char *, const char *>{"PRAGMA integrity_check", "ok"},
                                    {"SELECT COUNT(*) FROM entries", "4000"}}) {
        sqlite3_stmt *st = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(raw, sql, -1, &st, nullptr), SQLITE_OK) << sql;
        ASSERT_EQ(sqlite3_step(st), SQLITE_ROW) << sql;
        EXPECT_STREQ(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)), want) << sql;
        sqlite3_finalize(st);
    }
    sqlite3_close(raw);
    setenv("ZTJRL_STORE", path.c_str(), 1);
    ztsim_store_reopen();
    EXPECT_EQ(ztsim_jrl_count(), 4000u);
    DA::EntryIndexQuery all;
    EXPECT_EQ(askIndex(all, "WWW").matches, 4000u);
}

// Keywords the trigram index cannot narrow down are left to the caller's walk.
TEST_F(SimStore, ShortAndNonAsciiKeywordsAreNotOffered)
{
    ASSERT_EQ(submitEvent("disk"), 0);
    for (const char *keyword : {"di", "d\xc3\xa9k"}) {
        SCOPED_TRACE(keyword);
        DA::EntryIndexQuery q;
        q.keyword = keyword;
        DA::EntryIndexAnswer a;
        EXPECT_EQ(DA::JRLEntryIndex::query(
                      q, [](const std::string &, const std::string &) { return true; }, {}, a),
                  DA::JRLEntryIndex::kIndexNotOffered);
    }
}

// A store of a later format than this build knows is refused, not rewritten.
TEST_F(SimStore, LaterFormatIsRefusedUnchanged)
{
    const fs::path db = dir_ / "later.db";
    sqlite(db, "CREATE TABLE entries(x); PRAGMA application_id = " + std::to_string(0x7A6A726C) +
                   "; PRAGMA user_version = " + std::to_string(ZTSIM_STORE_FORMAT + 1));
    const std::string before = readFile(db);
    setenv("ZTJRL_STORE", db.c_str(), 1);
    zttest::DlogCapture cap;
    expectStoreUnavailable(cap);
    EXPECT_NE(cap.dump().find("unknown format version " + std::to_string(ZTSIM_STORE_FORMAT + 1)),
              std::string::npos)
        << cap.dump();
    EXPECT_EQ(readFile(db), before);
}

// Entries read one after another, newest first, come from read-ahead blocks; a change made by
// another process between two reads (a comment in place, a new event) shows in the next read.
TEST_F(SimStore, WalkSeesChangesOfOtherProcessesAtOnce)
{
    for (int i = 0; i < 300; ++i)
        ASSERT_EQ(submitEvent("e" + std::to_string(i)), 0);
    DA::JRLEntry_gen e;
    // Numbers start at 1 and messages at e0, so number 300 holds "e299". The walk stops after 201,
    // which leaves 200, the entry the child is about to change, as the next one: a block read
    // ahead may already hold its old contents.
    for (uint32_t seq = 300; seq > 200; --seq) {
        ASSERT_EQ(DA::JRLEntry::get_object(generic_key(seq), e), 0);
        EXPECT_EQ(e.seqNumber(), seq);
        EXPECT_EQ(e.additionalDataRef().at("Message"), "e" + std::to_string(seq - 1));
    }
    // The call passes 200 where submitEvent passes 0, so it adds its comment to the existing event
    // 200. The child's second event then takes number 301, which shows that the comment used up no
    // number.
    ASSERT_EQ(inChild([] {
                  DA::PropertyMap comment{{"Comment", "seen"}};
                  return DA::JRL::SubmitJRLog(kJrlService, kJrlPath, 8, 40, 2, 200, 7, 1,
                                              1700000000, "SYS100", 1, comment) == 0 &&
                         submitEvent("newer") == 0;
              }),
              0);
    ASSERT_EQ(DA::JRLEntry::get_object(generic_key(200), e), 0);
    EXPECT_EQ(e.additionalDataRef().at("Comment"), "seen");
    ASSERT_EQ(DA::JRLEntry::get_object(generic_key(301), e), 0);
    EXPECT_EQ(e.additionalDataRef().at("Message"), "newer");
    EXPECT_EQ(cacheRange().last, 301u);
    // Just past the newest event the answer is not found, which differs from the code for an
    // unusable store.
    EXPECT_EQ(DA::JRLEntry::get_object(generic_key(302), e), ZTSIM_CACHE_NOT_FOUND);
    // Finishes the walk below the changed entry: the older events are all still there, and the
    // comment went to event 200 alone.
    for (uint32_t seq = 199; seq > 0; --seq) {
        ASSERT_EQ(DA::JRLEntry::get_object(generic_key(seq), e), 0);
        EXPECT_EQ(e.seqNumber(), seq);
        EXPECT_EQ(e.additionalDataRef().count("Comment"), 0u);
    }
}

// Exports read while other processes submit: no submission fails and each export is whole.
TEST_F(SimStore, ExportsDuringWritesFailNoWriter)
{
    // A log of 2000 events makes each export long enough for submissions to fall into the middle
    // of it.
    for (int i = 0; i < 2000; ++i)
        ASSERT_EQ(submitEvent("base " + std::to_string(i)), 0);
    constexpr int kWriters = 4;
    constexpr int kPerWriter = 150;
    pid_t children[kWriters];
    for (pid_t &child : children) {
        child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            int failures = 0;
            for (int i = 0; i < kPerWriter; ++i) {
                try {
                    failures += submitEvent("w") != 0;
                } catch (const std::exception &) {
                    ++failures;
                }
            }
            _exit(failures == 0 ? 0 : 1);
        }
    }
    int exports = 0;
    int failed = 0;
    // Exports run back to back until the last writer is gone. The loop starts with four writers
    // left, so at least one export takes place.
    for (int left = kWriters; left > 0;) {
        const std::string path = DA::JRL::ExportJRLog(kJrlService, kJrlPath, 1, false);
        ASSERT_FALSE(path.empty());
        const std::string text = readFile(path);
        ASSERT_FALSE(text.empty());
        // The final newline shows that the export was written to its end and not cut off by a
        // concurrent write.
        EXPECT_EQ(text.back(), '\n');
        ++exports;
        for (pid_t &child : children) {
            int status = -1;
            // WNOHANG makes waitpid return 0 while the writer still runs, so the exports are not
            // held up. A collected child is set to 0 and skipped from then on, because waitpid
            // would take 0 to mean any child of the process group.
            if (child > 0 && waitpid(child, &status, WNOHANG) == child) {
                failed += !(WIFEXITED(status) && WEXITSTATUS(status) == 0);
                child = 0;
                --left;
            }
        }
    }
    EXPECT_EQ(failed, 0);
    EXPECT_GE(exports, 1);
    // 2000 events from the parent and 4 times 150 from the writers make 2600.
    EXPECT_EQ(ztsim_jrl_count(), 2000u + kWriters * kPerWriter);
}

} // namespace
