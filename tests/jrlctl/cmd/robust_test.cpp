// jrlctl under conditions an everyday user meets: readers that go away, full disks, bytes that
// are not UTF-8, mistyped store paths and files that are not stores, stores larger than one
// library call returns, locked stores, and a table of hostile command lines. After every refusal
// the store is checked: intact (PRAGMA integrity_check), with the same events as before.
#include "run_tool.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using jrltest::Output;
using jrltest::runTool;
using jrltest::TempDir;

namespace
{

// How a child ended: its exit code, or the signal that ended it.
struct Ended {
    // The default of -1 marks a run that never started: the helpers below return an empty Ended
    // when a pipe or file cannot be opened. As the tests expect 1 or 141 from a program that exits
    // by itself, such a setup failure shows up as a failed expectation and is not taken for a
    // result of jrlctl.
    int exitCode = -1;
    // 0 stands for no signal, so a test can tell an exit by jrlctl itself (signal 0 and an exit
    // code) from a death by SIGPIPE.
    int signal = 0;
    std::string err;
};

// Builds the full argument vector with the program's path as argv[0]. Unlike the fixture's run(),
// it adds no --store, so callers put the store in args themselves.
std::vector<std::string> jrlctlArgv(const std::vector<std::string> &args)
{
    std::vector<std::string> argv{JRLCTL_BIN};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

// Waits for a started jrlctl whose stderr went to errFile, and removes that file.
Ended ended(pid_t pid, const std::string &errFile)
{
    // The wait has to come first: until the child has ended, its stderr file may still be growing,
    // and reading it early could miss the message the test compares.
    const jrltest::Exit x = jrltest::waitProgram(pid);
    Ended e;
    e.exitCode = x.code;
    e.signal = x.signal;
    e.err = jrltest::readFile(errFile);
    std::remove(errFile.c_str());
    return e;
}

// Returns -1 on failure, which the callers check. O_TRUNC drops what an earlier run left at the
// same path, so one output file serves many runs. O_CLOEXEC keeps this descriptor itself from
// leaking into a program that is executed later.
int openForWriting(const std::string &path)
{
    return open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
}

// Runs jrlctl with stdout on the file at outPath (opened for writing), stderr captured.
Ended runWithStdout(const std::vector<std::string> &args, const std::string &outPath,
                    const std::string &scratch)
{
    // The process ID keeps test processes that share a scratch directory apart. Within one process
    // the name repeats from run to run, which works because ended() removes the file before the
    // next run starts.
    const std::string errFile = scratch + "/stderr." + std::to_string(getpid());
    jrltest::Streams streams;
    streams.out = openForWriting(outPath);
    streams.err = openForWriting(errFile);
    // Both files are opened before this check, so one may be open while the other failed. The loop
    // closes whichever is valid, and the caller gets the default Ended with exit code -1.
    if (streams.out < 0 || streams.err < 0) {
        for (int fd : {streams.out, streams.err})
            if (fd >= 0)
                close(fd);
        return {};
    }
    return ended(jrltest::startProgram(jrlctlArgv(args), streams), errFile);
}

// Runs jrlctl into a pipe whose reader takes the first line (at most 4 KiB) and goes away, like
// `| head -1`.
// ignorePipe: the child starts with SIGPIPE ignored, so that its writes fail with EPIPE.
Ended runIntoClosingPipe(const std::vector<std::string> &args, bool ignorePipe,
                         const std::string &scratch, std::string *firstLine)
{
    // The name differs from the one in runWithStdout, so the two helpers do not write to the same
    // stderr file.
    const std::string errFile = scratch + "/stderr.pipe." + std::to_string(getpid());
    int p[2];
    // O_CLOEXEC matters for the read end: if the child inherited it, a reader would still exist
    // after the close below, and the child's writes would neither raise SIGPIPE nor fail with
    // EPIPE. It would block on a full pipe instead.
    if (pipe2(p, O_CLOEXEC) != 0)
        return {};
    jrltest::Streams streams;
    streams.out = p[1];
    streams.err = openForWriting(errFile);
    streams.ignoreSigpipe = ignorePipe;
    if (streams.err < 0) {
        close(p[0]);
        close(p[1]);
        return {};
    }
    const pid_t pid = jrltest::startProgram(jrlctlArgv(args), streams);
    char c = 0;
    firstLine->clear();
    // Reads byte by byte so that nothing past the newline is taken from the pipe. The newline
    // itself is not stored. End of file, a read error or 4096 characters end the loop too, so a
    // child that writes nothing leaves firstLine empty once its end is closed.
    while (firstLine->size() < 4096 && read(p[0], &c, 1) == 1 && c != '\n')
        *firstLine += c;
    // Closing must come before the wait. With the read end still open and nobody reading, a child
    // with more output than the pipe holds would block in write, and ended() would wait for it
    // without end.
    close(p[0]);
    return ended(pid, errFile);
}

// A connection of the test's own to a store.
class Db
{
  public:
    // SQLITE_OPEN_CREATE is left out on purpose of the flags, so looking at a path does not make a
    // store there, which would spoil the checks on which commands create files. The result code is
    // not kept; callers see a failed open through text() or exec().
    explicit Db(const std::string &path)
    {
        sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr);
    }
    // Closing rolls back a transaction that is still open, so a test that ends early does not
    // leave the store locked.
    ~Db() { sqlite3_close(db_); }
    // The object owns its connection. A copy would hold the same pointer and close it a second
    // time.
    Db(const Db &) = delete;
    Db &operator=(const Db &) = delete;
    // The first column of the first row of sql as text ("" when there is none).
    std::string text(const char *sql)
    {
        // Stays null when the statement cannot be prepared; sqlite3_finalize accepts null, so the
        // one call below covers both success and failure.
        sqlite3_stmt *st = nullptr;
        std::string out;
        // The order of the conditions counts: stepping needs a prepared statement, and a column
        // may be read only after a row has arrived. The last test catches an SQL NULL, for which
        // SQLite returns a null pointer that must not be assigned to a std::string.
        if (sqlite3_prepare_v2(db_, sql, -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW && sqlite3_column_text(st, 0))
            out = reinterpret_cast<const char *>(sqlite3_column_text(st, 0));
        // Has to happen before the destructor runs, since sqlite3_close refuses to close a
        // connection that still has unfinalized statements.
        sqlite3_finalize(st);
        return out;
    }
    // Gives back the SQLite result code, so a test can assert that it really holds or released a
    // lock. Rows and error texts are dropped.
    int exec(const char *sql) { return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr); }

  private:
    sqlite3 *db_ = nullptr;
};

// What a store holds, compared before and after a command: its integrity check, its number of
// events, and the whole log and SEL as jrlctl lists them.
struct StoreState {
    std::string integrity;
    // The count is kept as text, as Db::text returns it, so tests compare it with "5" or "6" and
    // not with a number.
    std::string events;
    std::string listing;
    std::string sel;
    // The defaulted comparison covers the four members, so one EXPECT_EQ on two states checks
    // integrity, count, log and SEL together. A field added later is compared as well.
    bool operator==(const StoreState &) const = default;
};

// Looks at the store in two ways: directly through SQLite, then through jrlctl's own listings. It
// runs jrlctl on the store, so it must not be called while the test holds a lock there; it would
// then record what a refused listing prints. The listings' exit codes are not checked here.
StoreState stateOf(const std::string &store, const std::string &scratch)
{
    StoreState s;
    {
        // The block ends this connection before jrlctl opens the same store, so the listings do
        // not run beside a connection of the test.
        Db db(store);
        s.integrity = db.text("PRAGMA integrity_check");
        s.events = db.text("SELECT count(*) FROM entries");
    }
    // Without a count, list prints the whole log even when it is larger than one library call
    // returns, which AllMeansAll checks. JSON lines make the comparison cover the fields and not
    // just the table's columns.
    s.listing = runTool({"--store", store, "-o", "json", "list"}, scratch).out;
    s.sel = runTool({"--store", store, "-o", "json", "sel", "list"}, scratch).out;
    return s;
}

// The character comes first and the count second, the reverse of the std::string constructor.
// Swapped arguments would still compile, because char and integer convert into each other:
// repeated(200, 'p') would ask for 112 characters.
std::string repeated(char c, size_t n)
{
    return std::string(n, c);
}

// The names in a directory (empty when it does not exist).
std::vector<std::string> namesIn(const std::string &dir)
{
    std::vector<std::string> out;
    // With an error code the iterator does not throw for a missing directory but starts at the
    // end, so the loop runs zero times and the result is empty.
    std::error_code ec;
    for (const auto &e : std::filesystem::directory_iterator(dir, ec))
        out.push_back(e.path().filename().string());
    // The order of directory entries is unspecified. Sorting makes whole-vector comparisons and
    // the use of front() give the same answer on each run.
    std::sort(out.begin(), out.end());
    return out;
}

// Regular files anywhere below dir.
size_t filesBelow(const std::string &dir)
{
    size_t n = 0;
    std::error_code ec;
    // Directories are walked but not counted, so an empty subdirectory left behind does not make
    // the result differ from 0. A missing directory gives 0 as well.
    for (const auto &e : std::filesystem::recursive_directory_iterator(dir, ec))
        n += e.is_regular_file() ? 1 : 0;
    return n;
}

// GoogleTest constructs a new fixture object for each test, so the tests below do not share dir_
// or the stores made in it. Most tests build a store with smallStore(), record it with stateOf(),
// run commands through run() and compare the state again.
class JrlctlRobustTest : public ::testing::Test
{
  protected:
    // args is taken by value because the store is put in front of it. Options of jrlctl itself,
    // such as -o json or --wait, may therefore lead args, followed by the subcommand.
    Output run(std::vector<std::string> args, const std::string &store)
    {
        args.insert(args.begin(), {"--store", store});
        return runTool(args, dir_.path());
    }
    // A store with five events (the first one commented) and no SEL records.
    std::string smallStore(const std::string &name)
    {
        // The checks here are EXPECT and not ASSERT because GoogleTest's ASSERT macros need a
        // function that returns void. The events get the numbers 1 to 5, and event 1 carries the
        // comment "checked" by oncall; several tests quote these values in the messages they
        // expect, so a change here changes those too.
        const std::string store = dir_.file(name);
        EXPECT_EQ(run({"submit", "-q", "--repeat", "5", "--agent", "14", "ZTC0101", "Fan 1 slow",
                       "--arg", "1"},
                      store)
                      .exitCode,
                  0);
        EXPECT_EQ(run({"comment", "1", "--user", "oncall", "checked"}, store).exitCode, 0);
        return store;
    }
    // Holds the stores and also serves as scratch directory for the helpers. Tests that compare
    // its exact contents rely on the helpers removing their own files.
    TempDir dir_;
};

// 2000 messages of 200 characters are 400,000 characters of message text alone, while a Linux pipe
// holds 64 KiB by default. A listing that carries them cannot be finished before the reader closes
// its end.
TEST_F(JrlctlRobustTest, ClosedPipeEndsQuietly)
{
    const std::string store = smallStore("pipe.db");
    // Enough output that the writes go on after the reader left.
    ASSERT_EQ(
        run({"submit", "-q", "--repeat", "2000", "ZTA0101", repeated('p', 200)}, store).exitCode,
        0);
    // The name goes into SCOPED_TRACE, so a failed expectation in the loop says which case it
    // belongs to. The other tables in this file use the same pattern.
    struct Case {
        const char *name;
        std::vector<std::string> args;
    };
    const Case kCases[] = {
        {"table", {"--store", store, "list", "-n", "0"}},
        {"json", {"--store", store, "-o", "json", "list"}},
        {"raw", {"--store", store, "-o", "raw", "list"}},
        {"export to stdout", {"--store", store, "export", "-"}},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        std::string first;
        // SIGPIPE ignored (a shell's trap '' PIPE): the write fails with EPIPE.
        Ended ignored = runIntoClosingPipe(c.args, true, dir_.path(), &first);
        EXPECT_EQ(ignored.signal, 0);
        // 141 is 128 + 13, the code a shell reports for a process ended by SIGPIPE. A script
        // therefore sees the same status whether the signal was ignored or not.
        EXPECT_EQ(ignored.exitCode, 141);
        EXPECT_EQ(ignored.err, "");
        // Shows that jrlctl had started and written something before the pipe closed. Without
        // this, a program that printed nothing could not be told from one that ended quietly in
        // the middle of its output.
        EXPECT_FALSE(first.empty());
        // SIGPIPE as usual: the signal ends the process, without a word.
        Ended usual = runIntoClosingPipe(c.args, false, dir_.path(), &first);
        // Here the process does not exit by itself, so the signal is compared and the exit code is
        // left out.
        EXPECT_EQ(usual.signal, SIGPIPE);
        EXPECT_EQ(usual.err, "");
    }
}

TEST_F(JrlctlRobustTest, FullDiskIsOneLineAndFailure)
{
    const std::string store = smallStore("full.db");
    // Taken before the store is filled further; at the end only its integrity result is used. The
    // state that must survive the failed writes is recorded later, in filled.
    const StoreState before = stateOf(store, dir_.path());
    // /dev/full, and a small file system of the test's own that fills up (the test runs in a
    // private mount namespace).
    const std::string small = "/mnt/jrlctl-full";
    // The result is not checked, since the directory may exist from an earlier run. The mount that
    // follows is asserted and fails if there is no directory to mount on.
    mkdir(small.c_str(), 0700);
    ASSERT_EQ(mount("tmpfs", small.c_str(), "tmpfs", 0, "size=16k"), 0) << std::strerror(errno);
    const std::string kFull = "jrlctl: cannot write the output: No space left on device\n";
    // The list mixes long and very short outputs. A short text may sit in a buffer until the
    // program ends, so the error can appear as late as the final flush; these cases require exit
    // code 1 even then.
    const std::vector<std::vector<std::string>> kCommands = {
        {"range"},       {"list"},   {"-o", "json", "list"},      {"show", "1"}, {"sel", "list"},
        {"export", "-"}, {"--help"}, {"pages", "--per-page", "2"}};
    // 200 messages of 200 characters are 40,000 characters, more than twice the 16,384 bytes of
    // the small file system, so a JSON listing or an export cannot fit there.
    ASSERT_EQ(
        run({"submit", "-q", "--repeat", "200", "ZTA0101", repeated('f', 200)}, store).exitCode, 0);
    // The reference for the comparison at the end: failed output must not change what the store
    // holds.
    const StoreState filled = stateOf(store, dir_.path());
    for (const auto &cmd : kCommands) {
        std::vector<std::string> args{"--store", store};
        args.insert(args.end(), cmd.begin(), cmd.end());
        SCOPED_TRACE(cmd.back());
        Ended dev = runWithStdout(args, "/dev/full", dir_.path());
        EXPECT_EQ(dev.exitCode, 1);
        EXPECT_EQ(dev.err, kFull);
        // Opening the file again truncates it, so the space taken by the previous command's output
        // is free when the next one starts.
        Ended fs = runWithStdout(args, small + "/out", dir_.path());
        // Short outputs fit the small file system; the long ones do not.
        if (fs.exitCode != 0) {
            EXPECT_EQ(fs.exitCode, 1);
            EXPECT_EQ(fs.err, kFull);
        }
    }
    // The loop accepts success as well as failure on the small file system. This extra run demands
    // the failure for an output known to be too long, so the check does not depend on which
    // commands happened to fit.
    Ended fs = runWithStdout({"--store", store, "-o", "json", "list"}, small + "/out", dir_.path());
    EXPECT_EQ(fs.exitCode, 1);
    EXPECT_EQ(fs.err, kFull);

    // An export to the full file system leaves neither a partial file nor a temporary one, and
    // the service's own copy is gone too.
    const std::string exports = dir_.file("exports");
    mkdir(exports.c_str(), 0700);
    // The child inherits the variable, which sends the temporary files of the export into a
    // directory where filesBelow() can count what remains.
    setenv("TMPDIR", exports.c_str(), 1);
    // Removing the earlier output frees its space and lets the check below expect an entirely
    // empty directory.
    std::remove((small + "/out").c_str());
    Output ex = run({"export", small + "/log.json"}, store);
    unsetenv("TMPDIR");
    EXPECT_EQ(ex.exitCode, 1);
    EXPECT_EQ(ex.err,
              "jrlctl: cannot export the log to " + small + "/log.json: No space left on device\n");
    EXPECT_EQ(namesIn(small), std::vector<std::string>{});
    EXPECT_EQ(filesBelow(exports), 0u);
    // Comes after the look into the directory, because the contents of a tmpfs vanish when it is
    // unmounted.
    umount(small.c_str());
    EXPECT_EQ(stateOf(store, dir_.path()), filled);
    EXPECT_EQ(before.integrity, "ok");
}

TEST_F(JrlctlRobustTest, JsonOfBytesThatAreNotUtf8)
{
    const std::string store = dir_.file("bytes.db");
    // 0xFF and 0xFE do not occur in UTF-8 at all, and 0xC3 is the lead byte of a two-byte sequence
    // that is cut off here. The two inputs thus cover an impossible byte and an incomplete
    // character at the end of a text.
    ASSERT_EQ(run({"submit", "-q", "ZTA0101", "bad \xff\xfe text", "--component", "c\xc3"}, store)
                  .exitCode,
              0);
    for (const auto &args : std::vector<std::vector<std::string>>{{"-o", "json", "list"},
                                                                  {"-o", "json", "show", "1"}}) {
        SCOPED_TRACE(args.back());
        Output o = run(args, store);
        ASSERT_EQ(o.exitCode, 0) << o.err;
        EXPECT_EQ(o.err, "");
        // Each byte that is not UTF-8 becomes U+FFFD.
        const nlohmann::json e = nlohmann::json::parse(o.out);
        EXPECT_EQ(e["attributes"]["Message"], "bad \xef\xbf\xbd\xef\xbf\xbd text");
        EXPECT_EQ(e["attributes"]["Component"], "c\xef\xbf\xbd");
    }
}

TEST_F(JrlctlRobustTest, OnlyWritingCommandsCreateStores)
{
    // The parent directory "none" is not created at any point, so a writer has to refuse this
    // path, whereas the path below lacks just the file itself.
    const std::string missing = dir_.file("none/x.db");
    const std::string here = dir_.file("new.db");
    struct Case {
        const char *name;
        std::vector<std::string> args;
        std::string store;
        // Points into noStore or noDir, which must therefore be declared before the table and live
        // as long as it does.
        const char *err;
    };
    const std::string noStore = "jrlctl: no log store at " + here +
                                ": a command that only reads creates none (submit an event to "
                                "start one)\n";
    const std::string noDir = "jrlctl: cannot create the log store " + missing + ": directory " +
                              dir_.file("none") + " does not exist\n";
    // comment is listed with the readers although it changes an event: it needs an event that
    // exists, so a missing store is an error for it too. The writers in the table are refused
    // because of the missing directory.
    const Case kCases[] = {
        {"list", {"list"}, here, noStore.c_str()},
        {"show", {"show", "0"}, here, noStore.c_str()},
        {"range", {"range"}, here, noStore.c_str()},
        {"pages", {"pages", "--per-page", "5"}, here, noStore.c_str()},
        {"sel list", {"sel", "list"}, here, noStore.c_str()},
        {"sel count", {"sel", "count"}, here, noStore.c_str()},
        {"export", {"export", "-"}, here, noStore.c_str()},
        {"size", {"size"}, here, noStore.c_str()},
        {"comment", {"comment", "1", "--user", "u", "x"}, here, noStore.c_str()},
        {"job", {"job", "JID_1"}, here, noStore.c_str()},
        {"submit into a missing directory", {"submit", "ZTA0101"}, missing, noDir.c_str()},
        {"clear into a missing directory", {"clear"}, missing, noDir.c_str()},
        {"demo into a missing directory", {"demo"}, missing, noDir.c_str()},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        Output o = run(c.args, c.store);
        EXPECT_EQ(o.exitCode, 1);
        EXPECT_EQ(o.err, c.err);
        EXPECT_EQ(o.out, "");
        // Checked after each case and for the whole directory, so a store, a side file of SQLite
        // or a newly made "none" directory would be noticed at the command that left it. It also
        // keeps one case from preparing the ground for the next.
        EXPECT_EQ(namesIn(dir_.path()), std::vector<std::string>{});
    }
    // A writer creates the file in an existing directory.
    EXPECT_EQ(run({"submit", "ZTA0101"}, here).exitCode, 0);
    // The names are sorted, so the store comes first even if SQLite side files such as new.db-wal
    // stand beside it.
    EXPECT_EQ(namesIn(dir_.path()).front(), "new.db");

    // The default location: a reader creates nothing there, a writer its directories too.
    const std::string state = dir_.file("state");
    // These two runs call runTool directly, because run() would add --store and the default
    // location would not be used.
    setenv("XDG_STATE_HOME", state.c_str(), 1);
    Output reader = runTool({"list"}, dir_.path());
    // Must be recorded between the two runs: the writer creates the directory, after which nothing
    // would show whether the reader had done so.
    const bool readerMadeIt = std::filesystem::exists(state);
    Output writer = runTool({"submit", "-q", "ZTA0101"}, dir_.path());
    unsetenv("XDG_STATE_HOME");
    EXPECT_EQ(reader.exitCode, 1);
    EXPECT_EQ(reader.err, "jrlctl: no log store at " + state +
                              "/jrlctl/jrl.db: a command that only reads creates none (submit "
                              "an event to start one)\n");
    EXPECT_FALSE(readerMadeIt);
    EXPECT_EQ(writer.exitCode, 0) << writer.err;
    EXPECT_TRUE(std::filesystem::exists(state + "/jrlctl/jrl.db"));
}

TEST_F(JrlctlRobustTest, FilesThatAreNotStoresAreRefusedAndKept)
{
    // A real store that serves as the source of the truncated copy; it is not among the refused
    // files.
    const std::string store = smallStore("own.db");
    const std::string text = dir_.file("notes.txt");
    {
        std::FILE *f = std::fopen(text.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs("this is not a database\n", f);
        std::fclose(f);
    }
    const std::string foreign = dir_.file("foreign.db");
    {
        // A sound SQLite database with an unrelated table, so that a check of the file format
        // alone would accept it. The refusal has to come from what the database contains.
        sqlite3 *raw = nullptr;
        ASSERT_EQ(sqlite3_open(foreign.c_str(), &raw), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(raw,
                               "CREATE TABLE contacts(name TEXT); INSERT INTO contacts "
                               "VALUES ('example')",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(raw);
    }
    // Half of a store: a copy cut short.
    const std::string truncated = dir_.file("truncated.db");
    {
        // Moves pages that may still be in the write-ahead log into the main file. readFile()
        // below reads the main file alone, so without this step its size and contents could lack
        // part of the store.
        Db checkpoint(store);
        checkpoint.exec("PRAGMA wal_checkpoint(TRUNCATE)");
    }
    const std::string whole = jrltest::readFile(store);
    {
        std::FILE *f = std::fopen(truncated.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        // The first half still begins with the SQLite header, so the copy looks like a database
        // and is betrayed by its length. The expected message uses the same rounded-down half: a
        // file of 40,960 bytes would be reported as 20,480 of 40,960.
        std::fwrite(whole.data(), 1, whole.size() / 2, f);
        std::fclose(f);
    }
    const std::string empty = dir_.file("empty.db");
    // Opening for writing and closing at once leaves a file of zero bytes.
    std::fclose(std::fopen(empty.c_str(), "w"));
    const std::string fifo = dir_.file("fifo");
    // A plain open of a FIFO for reading waits until a writer appears. A refusal that relied on
    // opening the path first could hang the test.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string sock = dir_.file("sock");
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // sun_path is a small fixed array, and snprintf keeps the copy within it and terminated. The
    // bind that follows is what creates the socket's file; no listening is needed for the path to
    // be a socket.
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", sock.c_str());
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    const std::string subdir = dir_.file("sub");
    mkdir(subdir.c_str(), 0700);

    struct Case {
        std::string path;
        std::string err;
    };
    // The expected texts leave out the "jrlctl: " prefix and the final newline, which the loop
    // adds. The same directory appears with and without a trailing slash because the two spellings
    // get different messages.
    const Case kCases[] = {
        {text, text + " is not a log store (not an SQLite database)"},
        {foreign, foreign + " is an SQLite database of another program, not a log store"},
        {truncated, truncated + " is truncated (" + std::to_string(whole.size() / 2) + " of " +
                        std::to_string(whole.size()) + " bytes), not a usable log store"},
        {fifo, fifo + " is a FIFO, not a log store"},
        {sock, sock + " is a socket, not a log store"},
        {"/dev/null", "/dev/null is a device, not a log store"},
        {subdir, subdir + " is a directory, not a log store"},
        {subdir + "/", subdir + "/ names a directory, not a log store"},
    };
    // Both files are read before the loop, so the comparison at the end would reveal a single byte
    // changed by one of the refused commands.
    const std::string foreignBytes = jrltest::readFile(foreign);
    const std::string truncatedBytes = jrltest::readFile(truncated);
    for (const Case &c : kCases) {
        // One reader and three writers are tried on each path. demo --force may replace the
        // contents of a store, but force must not extend to files that are not stores.
        for (const auto &cmd : std::vector<std::vector<std::string>>{
                 {"list"}, {"submit", "ZTA0101"}, {"demo", "--force"}, {"sel", "clear"}}) {
            SCOPED_TRACE(c.path + " " + cmd[0]);
            Output o = run(cmd, c.path);
            EXPECT_EQ(o.exitCode, 1);
            EXPECT_EQ(o.err, "jrlctl: " + c.err + "\n");
            EXPECT_EQ(o.out, "");
        }
    }
    // An empty file is refused by readers; a writer makes it a store.
    Output reader = run({"list"}, empty);
    EXPECT_EQ(reader.exitCode, 1);
    EXPECT_EQ(reader.err, "jrlctl: " + empty + " is an empty file, not a log store\n");
    EXPECT_EQ(run({"submit", "-q", "ZTA0101"}, empty).exitCode, 0);

    EXPECT_EQ(jrltest::readFile(text), "this is not a database\n");
    EXPECT_EQ(jrltest::readFile(foreign), foreignBytes);
    EXPECT_EQ(jrltest::readFile(truncated), truncatedBytes);
    // A refused directory must also stay empty, so no store may have been made inside it under
    // some name of jrlctl's choosing.
    EXPECT_EQ(namesIn(subdir), std::vector<std::string>{});
    close(fd);
}

// A log larger than one library call returns (1 MiB of records): listings go on where the last
// call ended, and every event comes exactly once, newest first.
TEST_F(JrlctlRobustTest, AllMeansAll)
{
    const std::string store = dir_.file("big.db");
    // About 300 bytes a record; the 3000 matching "alpha" records make 900 kB of their own,
    // the 6000 together 1.8 MB.
    for (const char *word : {"alpha", "beta", "alpha"})
        ASSERT_EQ(run({"submit", "-q", "--repeat", "2000", "ZTA0101",
                       std::string(word) + " " + repeated('m', 250)},
                      store)
                      .exitCode,
                  0);
    // Collects the sequence numbers in the order printed. Comparing the complete vector finds
    // gaps, repeats and wrong order at once, for instance at the point where one library call ends
    // and the next begins.
    auto seqs = [](const Output &o) {
        std::vector<uint32_t> out;
        for (const std::string &line : jrltest::lines(o.out))
            out.push_back(nlohmann::json::parse(line)["seq"].get<uint32_t>());
        return out;
    };
    // Builds the expected numbers from "from" down to "to", both included, without the block
    // skipFrom..skipTo. The defaults of 0 exclude nothing. For example, descending(6000, 501,
    // 2001, 4000) gives 6000..4001 and 2000..501, which are 2000 + 1500 = 3500 numbers.
    auto descending = [](uint32_t from, uint32_t to, uint32_t skipFrom = 0, uint32_t skipTo = 0) {
        std::vector<uint32_t> out;
        // The test s > 0 ends the loop when "to" is 0. Without it the unsigned s would wrap from 0
        // to its largest value and stay at or above "to" for good.
        for (uint32_t s = from; s >= to && s > 0; --s)
            if (s < skipFrom || s > skipTo)
                out.push_back(s);
        return out;
    };
    struct Case {
        const char *name;
        std::vector<std::string> args;
        std::vector<uint32_t> seqs;
        const char *err;
    };
    // The three submits give alpha the numbers 1..2000 and 4001..6000 and beta 2001..4000, hence
    // the excluded block in the filtered cases. A count of 5000 from 6000 ends at 1001. Skipping
    // 10 alpha events starts at 5990 and leaves 1990 + 2000 = 3990.
    const Case kCases[] = {
        {"whole log", {"list"}, descending(6000, 1), ""},
        {"count 0", {"list", "-n", "0"}, descending(6000, 1), ""},
        {"count above one call", {"list", "-n", "5000"}, descending(6000, 1001), ""},
        {"from a start", {"list", "--start", "5500"}, descending(5500, 1), ""},
        {"filtered", {"list", "-g", "alpha"}, descending(6000, 1, 2001, 4000), ""},
        {"filtered with a count",
         {"list", "-g", "alpha", "-n", "3500"},
         descending(6000, 501, 2001, 4000),
         ""},
        {"skip listing",
         {"list", "--skip", "10", "-g", "alpha"},
         descending(5990, 1, 2001, 4000),
         "4000 matching events, 10 skipped, 3990 shown\n"},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args{"-o", "json"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Output o = run(args, store);
        EXPECT_EQ(o.exitCode, 0);
        EXPECT_EQ(o.err, c.err);
        EXPECT_EQ(seqs(o), c.seqs);
    }
    // A table has one header and the same columns throughout.
    Output table = run({"list", "-g", "alpha"}, store);
    ASSERT_EQ(table.exitCode, 0);
    const auto lines = jrltest::lines(table.out);
    // One header and 4000 matching events. A header repeated at the start of a later block would
    // raise the number.
    ASSERT_EQ(lines.size(), 4001u);
    // rfind with position 0 can match only at the start, so the comparison with 0 means "starts
    // with". The tests below use the same form for messages whose end varies.
    EXPECT_EQ(lines[0].rfind("TIME                      SEQ  ", 0), 0u) << lines[0];
    // The sequence column is as wide as the newest event's number, from the first block on.
    EXPECT_EQ(lines.back().substr(23, 6), "     1");
    EXPECT_EQ(lines[1].substr(23, 6), "  6000");
}

TEST_F(JrlctlRobustTest, LockedStoreIsWaitedForThenGivenUp)
{
    const std::string store = smallStore("locked.db");
    // Has to be taken before the lock, because stateOf() itself runs jrlctl on the store.
    const StoreState before = stateOf(store, dir_.path());
    Db holder(store);
    // IMMEDIATE takes the write lock at once, where a plain BEGIN would wait for the first
    // statement that needs it. The store is locked from this line until the ROLLBACK, without a
    // change to its data.
    ASSERT_EQ(holder.exec("BEGIN IMMEDIATE"), SQLITE_OK);
    const std::string gaveUp = "jrlctl: gave up waiting for the log store " + store +
                               ": still locked by another process after ";
    const std::string waiting = "jrlctl: waiting for the log store (locked by another process)…\n";

    // With a wait of 0 there is no waiting, so the expected stderr has the final message and no
    // "waiting" line before it.
    Output none = run({"--wait", "0", "submit", "ZTA0101"}, store);
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_EQ(none.err, gaveUp + "0 s (--wait SECONDS waits longer)\n");

    // A steady clock is not moved by changes of the system time, which could otherwise make the
    // measured wait too short or too long.
    const auto start = std::chrono::steady_clock::now();
    Output two = run({"--wait", "2", "list"}, store);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(two.exitCode, 1);
    // The full text is compared, so the waiting notice must appear exactly once however many
    // attempts are made within the two seconds.
    EXPECT_EQ(two.err, waiting + gaveUp + "2 s (--wait SECONDS waits longer)\n");
    EXPECT_EQ(two.out, "");
    // The lower bound shows that the requested time was really waited. The upper bound leaves six
    // seconds for a slow machine but still catches waits that add up, such as a new timeout for
    // each statement.
    EXPECT_GE(took, std::chrono::seconds(2));
    EXPECT_LT(took, std::chrono::seconds(8));

    // Let go while jrlctl waits: it says so once and goes on.
    jrltest::Running waiter({"--store", store, "--wait", "5", "submit", "-q", "ZTA0101"},
                            dir_.path());
    // Long enough for jrlctl to start, meet the lock and print its notice, and well below its
    // limit of 5 seconds, so the release falls inside the wait.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    ASSERT_EQ(holder.exec("ROLLBACK"), SQLITE_OK);
    Output went = waiter.wait();
    EXPECT_EQ(went.exitCode, 0);
    EXPECT_EQ(went.err, waiting);
    StoreState after = stateOf(store, dir_.path());
    EXPECT_EQ(after.integrity, "ok");
    // Five events from smallStore() and the one of the waiting submit. The submit that gave up at
    // once must not have added its event.
    EXPECT_EQ(after.events, "6");
    EXPECT_EQ(before.events, "5");
}

TEST_F(JrlctlRobustTest, DemoKeepsExistingData)
{
    const std::string store = smallStore("mine.db");
    const StoreState before = stateOf(store, dir_.path());
    // The store has events already, so even a demo that asks for few events must be refused; the
    // number requested plays no part in the expected message.
    Output o = run({"demo", "--events", "10"}, store);
    EXPECT_EQ(o.exitCode, 1);
    EXPECT_EQ(o.err, "jrlctl: the log store " + store +
                         " already holds events 1..5; demo would replace them: add --force to do "
                         "so, or name a new store with --store FILE\n");
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(stateOf(store, dir_.path()), before);
    // A store with SEL records only is kept as well.
    const std::string sel = dir_.file("sel.db");
    ASSERT_EQ(run({"demo", "--events", "3"}, sel).exitCode, 0);
    // clear empties the log but leaves the SEL, so the store now holds the 6 SEL records of the
    // demo and no events. The refusal must look at both logs, not just at the events.
    ASSERT_EQ(run({"clear"}, sel).exitCode, 0);
    Output selOnly = run({"demo", "--events", "3"}, sel);
    EXPECT_EQ(selOnly.exitCode, 1);
    EXPECT_EQ(selOnly.err, "jrlctl: the log store " + sel +
                               " already holds 6 SEL records; demo would replace them: add "
                               "--force to do so, or name a new store with --store FILE\n");
    Output forced = run({"demo", "--events", "3", "--force"}, store);
    EXPECT_EQ(forced.exitCode, 0) << forced.err;
    // Just the beginning is compared, so the rest of the summary may change without breaking this
    // test.
    EXPECT_EQ(forced.out.rfind("demo: 3 events", 0), 0u);
}

TEST_F(JrlctlRobustTest, AnswersSayWhatHappened)
{
    const std::string empty = dir_.file("empty.db");
    // clear is a writing command and creates the missing store, which gives a valid store with an
    // empty log and an empty SEL.
    ASSERT_EQ(run({"clear"}, empty).exitCode, 0);
    const std::string store = smallStore("answers.db");
    const std::string sel = dir_.file("sel.db");
    // A demo of 3 events also makes 6 SEL records, with indexes 0 to 5. The SEL cases below count
    // on these numbers.
    ASSERT_EQ(run({"demo", "--events", "3"}, sel).exitCode, 0);
    struct Case {
        const char *name;
        std::string store;
        std::vector<std::string> args;
        int exitCode;
        std::string err;
    };
    // The "second comment" entry runs jrlctl while the table is being built, because the time of
    // the first comment is known only from the store. The table must therefore be built after
    // smallStore() and before a later command replaces that comment.
    const Case kCases[] = {
        {"newest event of an empty log",
         empty,
         {"show", "0"},
         1,
         "jrlctl: no newest event: the log is empty\n"},
        {"event of an empty log",
         empty,
         {"show", "3"},
         1,
         "jrlctl: no event 3: the log is empty\n"},
        {"event past the log", store, {"show", "6"}, 1, "jrlctl: no event 6: the log holds 1..5\n"},
        {"SEL record of an empty SEL",
         empty,
         {"sel", "show", "--index", "0"},
         1,
         "jrlctl: no SEL record 0: the SEL is empty\n"},
        {"SEL record ID of an empty SEL",
         empty,
         {"sel", "show", "1"},
         1,
         "jrlctl: no SEL record with ID 1 (0 records in the SEL)\n"},
        {"SEL record past the SEL",
         sel,
         {"sel", "show", "--index", "6"},
         1,
         "jrlctl: no SEL record 6: the SEL holds 6 records (0..5)\n"},
        {"SEL range of an empty SEL",
         empty,
         {"sel", "list", "0", "0"},
         1,
         "jrlctl: no SEL records 0..0: the SEL is empty\n"},
        {"SEL range past the SEL",
         sel,
         {"sel", "list", "6", "9"},
         1,
         "jrlctl: no SEL records 6..9: the SEL holds 6 records (0..5)\n"},
        {"SEL from past the SEL",
         sel,
         {"sel", "list", "7"},
         1,
         "jrlctl: no SEL records from 7: the SEL holds 6 records (0..5)\n"},
        {"skip on an empty log",
         empty,
         {"-o", "json", "list", "--skip", "5"},
         0,
         "0 matching events, 0 skipped, 0 shown\n"},
        {"skip past the matches",
         store,
         {"-o", "json", "list", "--skip", "9"},
         0,
         "5 matching events, 5 skipped, 0 shown\n"},
        {"unknown message ID",
         store,
         {"validate", "XYZ0001"},
         1,
         "jrlctl: XYZ0001 is unknown to the message registry (the library's validator answered "
         "SM_STATUS_SUCCESS (0x0))\n"},
        {"second comment",
         store,
         {"comment", "1", "--user", "jdoe", "again"},
         1,
         "jrlctl: event 1 already has a comment (" +
             nlohmann::json::parse(
                 run({"-o", "json", "show", "1"}, store).out)["attributes"]["Comment"]["time_local"]
                 .get<std::string>() +
             " UTC by oncall: checked); --replace replaces it\n"},
        {"export into a missing directory",
         store,
         {"export", "/nonexistent2/x.json"},
         1,
         "jrlctl: cannot export the log to /nonexistent2/x.json: directory /nonexistent2: No "
         "such file or directory\n"},
    };
    const std::string exports = dir_.file("exports");
    mkdir(exports.c_str(), 0700);
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        const StoreState before = stateOf(c.store, dir_.path());
        // Set around this one run, so the stateOf() calls before and after it do not put files
        // into the directory that is counted.
        setenv("TMPDIR", exports.c_str(), 1);
        Output o = run(c.args, c.store);
        unsetenv("TMPDIR");
        EXPECT_EQ(o.exitCode, c.exitCode);
        EXPECT_EQ(o.err, c.err);
        // A refusal must leave stdout empty. The two skip cases succeed and report their counts on
        // stderr, which keeps the JSON on stdout free of other text.
        if (c.exitCode != 0) {
            EXPECT_EQ(o.out, "");
        }
        EXPECT_EQ(stateOf(c.store, dir_.path()), before);
        EXPECT_EQ(filesBelow(exports), 0u);
    }
    // The whole SEL without arguments; a range past its end is cut there.
    Output all = run({"-o", "json", "sel", "list"}, sel);
    EXPECT_EQ(jrltest::lines(all.out).size(), 6u);
    EXPECT_EQ(run({"-o", "json", "sel", "list", "0", "100"}, sel).out, all.out);
    // Indexes 4 and 5 remain of 0 to 5, so a start without an end yields two records.
    EXPECT_EQ(jrltest::lines(run({"-o", "json", "sel", "list", "4"}, sel).out).size(), 2u);
    // Asking for the whole SEL when it is empty is a success with a placeholder line, whereas the
    // table above expects failure when a named range does not exist.
    Output none = run({"sel", "list"}, empty);
    EXPECT_EQ(none.exitCode, 0);
    EXPECT_EQ(none.out, "-- No entries --\n");

    // A comment is replaced when asked for, and the old one shown.
    Output replaced = run({"comment", "1", "--replace", "--user", "jdoe", "again"}, store);
    EXPECT_EQ(replaced.exitCode, 0) << replaced.err;
    EXPECT_EQ(replaced.out.rfind("comment on event 1 replaced; it was: ", 0), 0u) << replaced.out;
    EXPECT_NE(replaced.out.find(" by oncall: checked\n"), std::string::npos);
    const nlohmann::json c =
        nlohmann::json::parse(run({"-o", "json", "show", "1"}, store).out)["attributes"]["Comment"];
    EXPECT_EQ(c["text"], "again");

    // export - writes the same text export FILE writes, and leaves no copy of the service's.
    setenv("TMPDIR", exports.c_str(), 1);
    // Nothing is submitted between the two exports, so their bytes can be compared directly. Both
    // run with the redirected TMPDIR, and the count of 0 further down covers the leftovers of
    // either.
    Output toStdout = run({"export", "-"}, store);
    Output toFile = run({"export", dir_.file("log.json")}, store);
    unsetenv("TMPDIR");
    EXPECT_EQ(toStdout.exitCode, 0) << toStdout.err;
    EXPECT_EQ(toFile.out, "exported the log to " + dir_.file("log.json") + "\n");
    EXPECT_EQ(toStdout.out, jrltest::readFile(dir_.file("log.json")));
    EXPECT_EQ(jrltest::lines(toStdout.out).size(), 5u);
    EXPECT_EQ(filesBelow(exports), 0u);
    EXPECT_FALSE(std::filesystem::exists(dir_.file("-")));
}

// "-" is standard output for every export format: the same bytes a file gets, and no file
// named "-" (the journal export once wrote one).
TEST_F(JrlctlRobustTest, ExportDashIsStandardOutputInEveryFormat)
{
    const std::string store = smallStore("dash.db");
    const std::string exports = dir_.file("tmp");
    std::filesystem::create_directories(exports);
    struct Case {
        const char *format;
        std::vector<std::string> options;
        // 0 means that the number of lines is not checked for this format.
        size_t lines; // of the export
    };
    const Case cases[] = {
        {"service", {}, 5},
        {"journal", {"--format", "journal"}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.format);
        // The format is part of the file name, so the second case does not compare against the
        // file of the first.
        const std::string file = dir_.file(std::string("export.") + c.format);
        std::vector<std::string> toStdoutArgs = {"export", "-"};
        std::vector<std::string> toFileArgs = {"export", file};
        // The options go to both commands, which then differ in their destination alone.
        toStdoutArgs.insert(toStdoutArgs.end(), c.options.begin(), c.options.end());
        toFileArgs.insert(toFileArgs.end(), c.options.begin(), c.options.end());
        setenv("TMPDIR", exports.c_str(), 1);
        const Output toStdout = run(toStdoutArgs, store);
        const Output toFile = run(toFileArgs, store);
        unsetenv("TMPDIR");
        EXPECT_EQ(toStdout.exitCode, 0) << toStdout.err;
        EXPECT_EQ(toFile.exitCode, 0) << toFile.err;
        // Two empty results would be equal as well, so the comparison below is worth something
        // only if there is output.
        EXPECT_FALSE(toStdout.out.empty());
        EXPECT_EQ(toStdout.out, jrltest::readFile(file));
        if (c.lines) {
            EXPECT_EQ(jrltest::lines(toStdout.out).size(), c.lines);
        }
        EXPECT_FALSE(std::filesystem::exists(dir_.file("-")));
        EXPECT_EQ(filesBelow(exports), 0u);
    }
}

// Hostile command lines and store paths: each is refused with one clear message, nothing
// crashes (the sanitizer build runs this too), and the store is as it was.
TEST_F(JrlctlRobustTest, HostileCommandLinesLeaveTheStoreAlone)
{
    const std::string store = smallStore("target.db");
    const std::string dir = dir_.file("adir");
    mkdir(dir.c_str(), 0700);
    const std::string fifo = dir_.file("afifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string notes = dir_.file("notes");
    {
        std::FILE *f = std::fopen(notes.c_str(), "w");
        ASSERT_NE(f, nullptr);
        // Differs from the start of a real SQLite 3 file in the last digit, so a check that
        // compares just the first few characters would let it through.
        std::fputs("SQLite format 2\n", f);
        std::fclose(f);
    }
    const std::string dangling = dir_.file("dangling");
    // Following this link with a creating open would make nowhere.db. The listing must refuse it,
    // and the end of the test checks that the target still does not exist.
    ASSERT_EQ(symlink(dir_.file("nowhere.db").c_str(), dangling.c_str()), 0);
    const std::string dirLink = dir_.file("dirlink");
    ASSERT_EQ(symlink(dir.c_str(), dirLink.c_str()), 0);
    const StoreState before = stateOf(store, dir_.path());
    ASSERT_EQ(before.integrity, "ok");
    ASSERT_EQ(before.events, "5");

    struct Case {
        std::vector<std::string> args; // the store is added in front unless --store is given
        int exitCode;
        std::string err; // the first line of stderr starts with this
    };
    // 300 characters, used where the table expects a text to be refused for a filter, a comment, a
    // message argument and an FQDD.
    const std::string longArg = repeated('x', 300);
    // For these cases the test fixes the exit code and the program's prefix but leaves the wording
    // of the usage error open.
    const std::string usage = "jrlctl: ";
    // Exit code 2 is for a command line that cannot be accepted as written, 1 for a well-formed
    // command that cannot be carried out. The edge lies between 4294967296, which does not fit 32
    // bits and gives 2, and 4294967295, which converts and is then refused with 1 because the log
    // has no such event.
    const Case kCases[] = {
        // Store paths.
        {{"--store", "/nonexistent/dir/x.db", "list"}, 1, "jrlctl: no log store at"},
        {{"--store", "/nonexistent/dir/x.db", "submit", "A1"},
         1,
         "jrlctl: cannot create the log store /nonexistent/dir/x.db: directory"},
        {{"--store", dir, "list"}, 1, "jrlctl: " + dir + " is a directory"},
        {{"--store", dirLink, "submit", "A1"}, 1, "jrlctl: " + dirLink + " is a directory"},
        {{"--store", dir + "/", "submit", "A1"}, 1, "jrlctl: " + dir + "/ names a directory"},
        {{"--store", fifo, "list"}, 1, "jrlctl: " + fifo + " is a FIFO"},
        {{"--store", fifo, "submit", "A1"}, 1, "jrlctl: " + fifo + " is a FIFO"},
        {{"--store", "/dev/null", "list"}, 1, "jrlctl: /dev/null is a device"},
        {{"--store", "/dev/zero", "submit", "A1"}, 1, "jrlctl: /dev/zero is a device"},
        {{"--store", "/dev/full", "demo", "--force"}, 1, "jrlctl: /dev/full is a device"},
        {{"--store", notes, "range"}, 1, "jrlctl: " + notes + " is not a log store"},
        {{"--store", notes + "/x.db", "submit", "A1"}, 1, "jrlctl: cannot use the log store"},
        {{"--store", dangling, "list"}, 1, "jrlctl: no log store at " + dangling},
        {{"--store", "/" + repeated('d', 5000), "list"}, 1, "jrlctl: cannot use the log store"},
        {{"--store", "/proc/self/mem", "list"}, 1, "jrlctl: /proc/self/mem is an empty file"},
        {{"--store"}, 2, usage},
        // Options and arguments.
        {{"--wait", "-1", "list"}, 2, "jrlctl: --wait: Value -1 not in range 0 to 86400"},
        {{"--wait", "x", "list"}, 2, usage},
        {{"-o", "xml", "list"}, 2, usage},
        {{"frobnicate"}, 2, "jrlctl: unknown command: frobnicate"},
        {{"sel"}, 2, usage},
        {{"list", "--bogus"}, 2, usage},
        {{"show"}, 2, usage},
        {{"show", "-1"}, 2, "jrlctl: Could not convert: seq = -1"},
        {{"show", "4294967296"}, 2, "jrlctl: Could not convert: seq = 4294967296"},
        {{"show", "4294967295"}, 1, "jrlctl: no event 4294967295: the log holds 1..5"},
        {{"show", "99"}, 1, "jrlctl: no event 99: the log holds 1..5"},
        {{"list", "--start", "99"}, 1, "jrlctl: no event 99: the log holds 1..5"},
        {{"list", "-n", "-5"}, 2, usage},
        {{"list", "--since", "2026-13-45"}, 2, "jrlctl: --since: not a time"},
        {{"list", "--since", "99999999999", "--until", "1"}, 1, "jrlctl: cannot list the log:"},
        {{"list", "--category", "9"}, 2, "jrlctl: --category: value 9 is outside 0..6"},
        {{"list", "--severity", "70000"}, 2, usage},
        {{"list", "--prefix", "%'; DROP TABLE entries; --"}, 2, "jrlctl: --prefix: a message-ID"},
        {{"list", "-g", longArg}, 1, "jrlctl: cannot list the log:"},
        {{"list", "--skip", "1", "--start", "2"}, 2, usage},
        {{"pages", "--per-page", "0"}, 1, "jrlctl: cannot divide the log into pages:"},
        {{"pages", "--per-page", "x"}, 2, usage},
        {{"pages", "--per-page", "4294967295", "--start", "99"}, 1, "jrlctl: no event 99"},
        {{"comment", "99", "--user", "u", "x"}, 1, "jrlctl: no event 99"},
        {{"comment", "1", "--user", "u", "x"}, 1, "jrlctl: event 1 already has a comment"},
        {{"comment", "2", "--user", "u", longArg}, 1, "jrlctl: cannot comment on event 2:"},
        {{"comment", "2", "--user", "u", "\xff\xfe"}, 1, "jrlctl: cannot comment on event 2:"},
        {{"comment", "2", "text"}, 2, "jrlctl: --user is required"},
        {{"submit"}, 2, usage},
        {{"submit", ""}, 1, "jrlctl: cannot submit :"},
        {{"submit", "\xff\xff"}, 1, "jrlctl: cannot submit"},
        {{"submit", "'; DELETE FROM entries; --"}, 1, "jrlctl: cannot submit"},
        {{"submit", "--severity", "9", "ZTA0101"},
         2,
         "jrlctl: --severity: value 9 is outside 0..3"},
        {{"submit", "--agent", "0", "ZTA0101"}, 1, "jrlctl: cannot submit ZTA0101:"},
        {{"submit", "ZTA0101", "--arg", longArg}, 1, "jrlctl: invalid message arguments:"},
        {{"submit", "ZTA0101", "--fqdd", longArg}, 1, "jrlctl: cannot submit ZTA0101:"},
        {{"submit", "ZTA0101", "--repeat", "0"}, 2, "jrlctl: --repeat: Value 0 not in range"},
        {{"submit", "ZTA0101", "--repeat", "-1"}, 2, usage},
        {{"sel", "show", "--index", "99"}, 1, "jrlctl: no SEL record 99: the SEL is empty"},
        {{"sel", "list", "5", "9"}, 1, "jrlctl: no SEL records 5..9: the SEL is empty"},
        {{"sel", "list", "9", "1"}, 1, "jrlctl: no SEL records 9..1: the first index is after"},
        {{"sel", "list", "x"}, 2, usage},
        {{"sel", "clear", "--user", "root"}, 2, "jrlctl: --user requires --ip"},
        {{"validate", "XYZ0001"}, 1, "jrlctl: XYZ0001 is unknown to the message registry"},
        {{"validate", ""}, 1, "jrlctl: the empty message ID is unknown"},
        {{"test-event", "NOPE1"}, 1, "jrlctl: cannot generate a test event for NOPE1:"},
        {{"config-results", "0"}, 1, "jrlctl: cannot read the configuration results"},
        {{"config-results", "99"}, 1, "jrlctl: no event 99"},
        {{"config-results", "2"}, 1, "jrlctl: event 2 has no configuration results"},
        {{"export", "/nonexistent2/x.json"}, 1, "jrlctl: cannot export the log to"},
        {{"export", dir}, 1, "jrlctl: cannot export the log to " + dir + ": not a regular"},
        {{"export", "/dev/full"}, 1, "jrlctl: cannot export the log to /dev/full: not a"},
        {{"export", fifo}, 1, "jrlctl: cannot export the log to " + fifo + ": not a regular"},
        {{"demo"}, 1, "jrlctl: the log store " + store + " already holds events 1..5"},
        {{"demo", "--events", "x"}, 2, usage},
    };
    ASSERT_GE(std::size(kCases), 50u);
    for (const Case &c : kCases) {
        std::vector<std::string> args = c.args;
        // A case that names its own store keeps it, including the one that gives --store without a
        // value. The test for empty args guards the access to args[0].
        if (args.empty() || args[0] != "--store")
            args.insert(args.begin(), {"--store", store});
        std::string name;
        // Long arguments are cut to 40 characters for the trace, so a failure with the
        // 5000-character path stays readable.
        for (const std::string &a : c.args)
            name += (a.size() > 40 ? a.substr(0, 40) + "..." : a) + " ";
        SCOPED_TRACE(name);
        Output o = runTool(args, dir_.path());
        EXPECT_EQ(o.exitCode, c.exitCode) << o.err;
        EXPECT_EQ(o.err.rfind(c.err, 0), 0u) << o.err;
        // A crash could follow a correct first line, so the rest of stderr is searched for the
        // words printed by an uncaught C++ exception and by the sanitizers.
        EXPECT_EQ(o.err.find("terminate"), std::string::npos) << o.err;
        EXPECT_EQ(o.err.find("Sanitizer"), std::string::npos) << o.err;
        EXPECT_EQ(o.err.find("runtime error"), std::string::npos) << o.err;
        EXPECT_EQ(o.out, "");
    }
    // The state is compared once after the whole table. If this fails, the command responsible has
    // to be found by running the cases one at a time.
    EXPECT_EQ(stateOf(store, dir_.path()), before);
    EXPECT_EQ(namesIn(dir), std::vector<std::string>{});
    EXPECT_FALSE(std::filesystem::exists(dir_.file("nowhere.db")));
    EXPECT_FALSE(std::filesystem::exists("/nonexistent"));
    EXPECT_FALSE(std::filesystem::exists("/nonexistent2"));
}

} // namespace
