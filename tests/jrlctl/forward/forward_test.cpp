// jrlctl forward and export --format journal against the real collectors: rsyslog (imtcp, plain
// and TLS, writing to a file) and systemd-journal-remote. Each test starts its own collector on a
// free loopback port with a private configuration and work directory, and stops it by PID.
#include "common/loopback.hpp"
#include "run_tool.hpp"

#include "core/text.hpp"
#include "ztsim.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using jrltest::lines;
using jrltest::readFile;
using jrltest::TempDir;

namespace
{

using namespace std::chrono_literals;

// Time of event 1 in the seeded logs. The simulator puts each further event one second later, so
// event 20 is at 08:00:19; the status test relies on that.
constexpr int64_t kT0 = 1793606400; // 2026-11-02 08:00:00 UTC
// The event that seed() overwrites with awkward characters. Results are indexed from 0, so it is
// found at kSpecialSeq - 1.
constexpr uint32_t kSpecialSeq = 7;

// A started program; its output goes to files.
struct Child {
    // -1 means nothing to signal or collect. Collector::end tests for it first, since kill() with
    // -1 would signal every process this user may signal.
    pid_t pid = -1;
    std::string out, err;
};

// Starts args with its output in dir/tag.out and dir/tag.err. Both are opened for appending, so a
// collector started again under the same tag keeps its earlier output, and a test that reuses a
// tag still finds the old text there.
Child spawn(const std::vector<std::string> &args, const std::string &dir, const std::string &tag)
{
    Child c;
    c.out = dir + "/" + tag + ".out";
    c.err = dir + "/" + tag + ".err";
    jrltest::Streams streams;
    streams.out = open(c.out.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    streams.err = open(c.err.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (streams.out < 0 || streams.err < 0) {
        // One of the two may have opened; it is closed before the throw so that it does not stay
        // open for the rest of the run.
        for (int fd : {streams.out, streams.err})
            if (fd >= 0)
                close(fd);
        throw std::runtime_error("cannot open the output files of " + tag);
    }
    c.pid = jrltest::startProgram(args, streams);
    return c;
}

// Exit code of a child, -1 when it did not exit by itself within the time given.
int waitExit(pid_t pid, std::chrono::milliseconds within = 30s)
{
    // A steady clock, so that a change of the system time neither shortens nor stretches the wait.
    const auto deadline = std::chrono::steady_clock::now() + within;
    int status = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        pid_t r = waitpid(pid, &status, WNOHANG);
        // A death by signal is told apart from an exit in the shell's way: SIGKILL gives 128 + 9 =
        // 137. The child is collected here, so a pid can be waited for just once.
        if (r == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        std::this_thread::sleep_for(5ms);
    }
    // Out of time: the child is killed and then collected with a blocking wait, so that no process
    // outlives the test and holds its port or files.
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
}

using jrltest::freePort;
using jrltest::listening;

// Waits until something listens on port while pid runs; false when pid ended or the time is up.
bool waitListening(int port, pid_t pid, std::chrono::seconds within = 30s)
{
    const auto deadline = std::chrono::steady_clock::now() + within;
    while (!listening(port)) {
        // waitpid gives 0 while the child runs. Any other answer means it has ended, and then its
        // exit status has been taken here and cannot be asked for again.
        if (std::chrono::steady_clock::now() > deadline || waitpid(pid, nullptr, WNOHANG) != 0)
            return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// A collector the test starts on a free loopback port, with its files in dir, and stops by PID.
class Collector
{
  public:
    // The destructor stops the process, so a copy would signal and wait for the same pid a second
    // time.
    Collector(const Collector &) = delete;
    Collector &operator=(const Collector &) = delete;
    void stop() { end(SIGTERM); }
    int port() const { return port_; }

  protected:
    // The port is chosen once and kept for the object's life. A collector that is stopped and
    // started again is therefore found at the same address, which the retry tests need.
    explicit Collector(std::string dir) : dir_(std::move(dir)), port_(freePort()) {}
    // Protected, so a collector cannot be deleted through this base. It uses only members of the
    // base, since the derived part is already gone when it runs.
    ~Collector() { stop(); }
    // Starts args and waits until it listens on the port.
    void launch(const std::vector<std::string> &args, const std::string &tag)
    {
        child_ = spawn(args, dir_, tag);
        // A failed ASSERT returns from launch() alone; the test that called start() goes on with
        // the failure recorded.
        ASSERT_TRUE(waitListening(port_, child_.pid)) << readFile(child_.err);
    }
    // Signals the collector and waits until it is gone. Calling it again does nothing, so a test
    // may stop a collector itself and leave the destructor to run after it.
    void end(int signal)
    {
        if (child_.pid <= 0)
            return;
        kill(child_.pid, signal);
        // The wait matters before a restart: the old process must have let go of the port and
        // finished its files. After 10 s waitExit kills it outright.
        waitExit(child_.pid, 10s);
        child_.pid = -1;
    }

    std::string dir_;
    int port_;
    Child child_;
};

// rsyslogd with imtcp or imrelp on 127.0.0.1:port, every message written to out.log with a
// template that keeps PRI, MSGID, the structured data as received and the message. Over TLS its
// certificate is dir/server.pem (see makeCertificates); with askClientCert it takes only
// clients with a certificate that dir/ca.pem signed.
class Rsyslog : public Collector
{
  public:
    // Only writes the configuration; start() runs the daemon and can be called again after stop()
    // or crash(). Over TLS the certificates must be in dir before start().
    Rsyslog(const std::string &dir, bool tls, bool relp = false, bool askClientCert = false)
        : Collector(dir)
    {
        std::ofstream c(conf());
        c << "global(workDirectory=\"" << dir_ << "\" maxMessageSize=\"64k\"";
        // imtcp takes its certificate files from the global settings, while imrelp takes them as
        // parameters of its input, so the two TLS cases are written in different places.
        if (tls && !relp)
            c << " defaultNetstreamDriver=\"ossl\" defaultNetstreamDriverCAFile=\"" << dir_
              << "/ca.pem\" defaultNetstreamDriverCertFile=\"" << dir_
              << "/server.pem\" defaultNetstreamDriverKeyFile=\"" << dir_ << "/server.key\"";
        // A direct queue is no queue: a message goes to the file action as it is received. None is
        // left waiting in a main queue's memory when crash() kills the daemon, which the bounds of
        // the kill tests need.
        c << ")\nmain_queue(queue.type=\"Direct\")\n";
        const char *input = relp ? "imrelp" : "imtcp";
        std::string inputTls;
        // imrelp does its TLS through librelp, told here to use OpenSSL. Without askClientCert no
        // authmode is set, and the client is not asked to prove itself.
        if (tls && relp) {
            c << "module(load=\"imrelp\" tls.tlslib=\"openssl\")\n";
            inputTls = " tls=\"on\" tls.cacert=\"" + dir_ + "/ca.pem\" tls.mycert=\"" + dir_ +
                       "/server.pem\" tls.myprivkey=\"" + dir_ + "/server.key\"" +
                       (askClientCert ? " tls.authmode=\"certvalid\"" : "");
        } else if (tls) {
            // Mode 1 makes the stream driver speak TLS only. With "anon" a client without a
            // certificate is taken; with "x509/certvalid" it must show one that ca.pem signed.
            c << "module(load=\"imtcp\" streamDriver.name=\"ossl\" streamDriver.mode=\"1\" "
                 "streamDriver.authMode=\""
              << (askClientCert ? "x509/certvalid" : "anon") << "\")\n";
        } else {
            c << "module(load=\"" << input << "\")\n";
        }
        // parseLine depends on the order of this template: four words, the structured data, then
        // the message. A field added or moved here has to be moved there too.
        c << "input(type=\"" << input << "\" port=\"" << port_ << "\" address=\"127.0.0.1\""
          << inputTls << ")\n"
          << "template(name=\"keep\" type=\"string\" string=\"%pri% %hostname% %app-name% "
             "%msgid% %structured-data% %msg%\\n\")\n"
          << "*.* action(type=\"omfile\" file=\"" << out() << "\" template=\"keep\")\n";
    }
    void start()
    {
        // With -n the daemon stays in the foreground, so the pid that spawn() returned is the
        // daemon itself and stop() reaches it. The pid file is private too, so that a system
        // rsyslogd does not get in the way.
        launch({"/usr/sbin/rsyslogd", "-f", conf(), "-i", dir_ + "/rsyslogd.pid", "-n"},
               "rsyslogd");
    }
    // Killed as a power loss would: what it wrote to out.log stays, nothing else is finished.
    void crash() { end(SIGKILL); }
    // The file is kept across restarts. The tests count on that when they look for losses and
    // duplicates over several lives of the collector.
    std::string out() const { return dir_ + "/out.log"; }
    // The scheme picks what forward speaks and is not checked against how the collector was set
    // up; the test that mixes TLS and plain ports uses this.
    std::string url(const char *scheme = "syslog+tcp") const
    {
        return std::string(scheme) + "://127.0.0.1:" + std::to_string(port_);
    }

  private:
    std::string conf() const { return dir_ + "/rsyslog.conf"; }
};

// One line of out.log taken apart, the structured data parsed back with its escapes undone.
struct Received {
    std::string pri, hostname, appName, msgid, sdId, msg;
    std::map<std::string, std::string> params;
};

// Takes a line apart from left to right, with pos on the next unread character. For '30 bmc-test
// jrl ZTX0100 [jrl@32473 seq="1"] Up' it gives pri 30, sdId jrl@32473, seq 1 and msg "Up". A line
// cut short or without structured data gives nullopt. One bracketed element is read; whatever
// follows it belongs to the message.
std::optional<Received> parseLine(const std::string &line)
{
    Received r;
    size_t pos = 0;
    // Takes the text up to the next space and steps over that space. A line that ends first is
    // refused, so each of the four header words must have something after it.
    auto word = [&](std::string &w) {
        size_t sp = line.find(' ', pos);
        if (sp == std::string::npos)
            return false;
        w = line.substr(pos, sp - pos);
        pos = sp + 1;
        return true;
    };
    if (!word(r.pri) || !word(r.hostname) || !word(r.appName) || !word(r.msgid))
        return std::nullopt;
    if (pos >= line.size() || line[pos] != '[')
        return std::nullopt;
    ++pos;
    // The identifier ends at a space when parameters follow, or at the bracket when there are
    // none.
    while (pos < line.size() && line[pos] != ' ' && line[pos] != ']')
        r.sdId += line[pos++];
    while (pos < line.size() && line[pos] == ' ') {
        ++pos;
        size_t eq = line.find('=', pos);
        // The name must be followed by an equals sign and an opening quote, else the line is
        // refused.
        if (eq == std::string::npos || eq + 1 >= line.size() || line[eq + 1] != '"')
            return std::nullopt;
        std::string name = line.substr(pos, eq - pos), value;
        // Steps over the equals sign and the opening quote.
        pos = eq + 2;
        for (; pos < line.size() && line[pos] != '"'; ++pos) {
            // Undoes the three escapes of syslog's structured data, for quote, backslash and
            // closing bracket. Moving past the backslash here keeps the loop from taking an
            // escaped quote for the end: c\"d\\e becomes c"d\e. A backslash before any other
            // character stays as it is.
            if (line[pos] == '\\' && pos + 1 < line.size() &&
                (line[pos + 1] == '"' || line[pos + 1] == '\\' || line[pos + 1] == ']'))
                ++pos;
            value += line[pos];
        }
        // The line ended inside the value, before its closing quote.
        if (pos >= line.size())
            return std::nullopt;
        ++pos; // closing quote
        r.params[name] = value;
    }
    if (pos >= line.size() || line[pos] != ']')
        return std::nullopt;
    ++pos;
    // Drops a single space, the template's separator; further blanks belong to the message and
    // stay.
    if (pos < line.size() && line[pos] == ' ')
        ++pos;
    r.msg = line.substr(pos);
    return r;
}

// Reads the whole file again on each call. A line that cannot be parsed fails the test and is left
// out, so a later check of the count fails as well.
std::vector<Received> received(const std::string &file)
{
    std::vector<Received> out;
    for (const std::string &l : lines(readFile(file))) {
        auto r = parseLine(l);
        EXPECT_TRUE(r) << "cannot parse: " << l;
        if (r)
            out.push_back(std::move(*r));
    }
    return out;
}

std::vector<uint32_t> seqs(const std::vector<Received> &rs)
{
    std::vector<uint32_t> out;
    // An event without a seq parameter throws here, which fails the test.
    for (const Received &r : rs)
        out.push_back(static_cast<uint32_t>(std::stoul(r.params.at("seq"))));
    return out;
}

// Every number 1..n arrived, first arrivals in order, and no more than maxDup extra copies.
void expectComplete(const std::vector<uint32_t> &got, uint32_t n, size_t maxDup)
{
    // Walks the arrivals and checks only the first copy of each number for its place. For 1 2 3 2
    // 3 4 with n = 4 it finds four numbers in order and two extra copies. For 1 3 2 it fails at 3,
    // which came where 2 was due.
    std::set<uint32_t> seen;
    uint32_t lastNew = 0;
    for (uint32_t s : got) {
        if (seen.insert(s).second) {
            EXPECT_EQ(s, lastNew + 1) << "out of order or missing before " << s;
            lastNew = s;
        }
    }
    EXPECT_EQ(seen.size(), n);
    EXPECT_EQ(lastNew, n);
    // Cannot wrap below zero: each number in seen came from got.
    EXPECT_LE(got.size() - seen.size(), maxDup);
}

// Counts line ends, so a last line still being written is not counted yet.
size_t lineCount(const std::string &file)
{
    std::string t = readFile(file);
    return static_cast<size_t>(std::count(t.begin(), t.end(), '\n'));
}

// Each test has its own directory and store file. Events are put in by the simulator inside this
// process and read by the jrlctl programs it starts, which are given the same store by --store.
class ForwardTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        store_ = dir_.file("store.db");
        // Set before the reset, so that the simulator works on this test's store and not on one
        // named by the surrounding environment.
        setenv("ZTJRL_STORE", store_.c_str(), 1);
        ztsim_reset();
    }

    // n events, the seventh with every field and the characters that need escaping, stored as
    // the log service keeps them (XML entities, JSON arrays).
    void seed(uint32_t n)
    {
        // The entity has to be undone on the way out: the tests expect "&" at the collector where
        // "&amp;" is stored here.
        const char *const attrs[] = {"Message",
                                     "Port 1 link is up &amp; ready.",
                                     "FQDD",
                                     "NIC.Integrated.1-1",
                                     "MessageArguments",
                                     "[\"1\",\"up\"]",
                                     nullptr};
        ASSERT_EQ(ztsim_jrl_seed(1, n, 2, 3, 20, kT0, "ZTX0100", attrs), 0);
        // The arguments are a JSON array whose strings hold entities, so the JSON has to be parsed
        // before the entities are undone: decoded first, the quote in c&quot;d would end the
        // string early. Once both are undone, the second argument is c"d\e.
        const char *const special[] = {
            "Message",
            "Value &quot;x&quot; ] \\ &lt;5&gt; &amp;",
            "FQDD",
            "Disk.Bay.[0]",
            "MessageArguments",
            "[\"a]b\",\"c&quot;d\\\\e\"]",
            "Username",
            "op\"1]",
            "IPAddress",
            "198.51.100.4",
            "JobID",
            "JID_7",
            "Comment",
            "[\"2026-11-02T08:30:00\",\"on&amp;call\",\"checked ] \\\\ &quot;\"]",
            nullptr};
        // Replaces event 7 of the run just seeded. It does not widen the log: tests that seed 3 or
        // 5 events expect just those to be sent, and event 7 stays outside the range.
        ASSERT_EQ(ztsim_jrl_put(kSpecialSeq, 1, 1, 14, kT0 + 6, "ZTX0007", special), 0);
    }

    // Runs without --state in extra go on from the cursor an earlier run of the same test left for
    // that destination. A test that wants everything sent again, or wants to look at the cursor,
    // names a state file of its own.
    Child forward(const std::vector<std::string> &extra, const std::string &tag)
    {
        // The facility fixes the priorities the tests expect: daemon is 3, so informational is 3 *
        // 8 + 6 = 30.
        std::vector<std::string> args{JRLCTL_BIN,   "--store",  store_,       "forward",
                                      "--hostname", "bmc-test", "--facility", "daemon"};
        args.insert(args.end(), extra.begin(), extra.end());
        return spawn(args, dir_.path(), tag);
    }

    TempDir dir_;
    std::string store_;
};

TEST_F(ForwardTest, TcpDeliversEveryEventOnceInOrderWithStructuredData)
{
    seed(3000);
    Rsyslog rs(dir_.path(), false);
    rs.start();
    // 3000 events in batches of 250 make twelve batches, so the order is checked across their
    // edges too.
    Child f = forward({"--to", rs.url(), "--once", "--batch", "250"}, "f1");
    ASSERT_EQ(waitExit(f.pid), 0) << readFile(f.err);
    EXPECT_NE(readFile(f.out).find("forwarded 3000 events"), std::string::npos) << readFile(f.out);

    std::vector<Received> rs1 = received(rs.out());
    // ASSERT and not EXPECT, since the lines below index into the vector.
    ASSERT_EQ(rs1.size(), 3000u);
    expectComplete(seqs(rs1), 3000, 0);
    const Received &plain = rs1[0];
    EXPECT_EQ(plain.pri, "30"); // daemon (3) * 8 + informational (6)
    EXPECT_EQ(plain.hostname, "bmc-test");
    EXPECT_EQ(plain.appName, "jrl");
    EXPECT_EQ(plain.msgid, "ZTX0100");
    EXPECT_EQ(plain.sdId, "jrl@32473");
    EXPECT_EQ(plain.msg, "Port 1 link is up & ready.");
    // Arguments are numbered from 0, so "up", the second of the two, is arg1.
    EXPECT_EQ(plain.params.at("arg1"), "up");

    const Received &s = rs1[kSpecialSeq - 1];
    // 3 * 8 + 2: the record's severity 1 goes out as syslog's 2, where the 3 of the other events
    // goes out as 6.
    EXPECT_EQ(s.pri, "26"); // critical
    EXPECT_EQ(s.msgid, "ZTX0007");
    EXPECT_EQ(s.msg, "Value \"x\" ] \\ <5> &");
    // The map is compared whole, so a parameter that should not be there fails as well as a
    // missing one. The stored comment is an array of time, user and text, which arrive as
    // commentTime, commentUser and comment; the time gains its offset, +00:00 under UTC.
    const std::map<std::string, std::string> want = {{"seq", "7"},
                                                     {"agent", "14"},
                                                     {"category", "1"},
                                                     {"severity", "1"},
                                                     {"fqdd", "Disk.Bay.[0]"},
                                                     {"arg0", "a]b"},
                                                     {"arg1", "c\"d\\e"},
                                                     {"user", "op\"1]"},
                                                     {"address", "198.51.100.4"},
                                                     {"job", "JID_7"},
                                                     {"comment", "checked ] \\ \""},
                                                     {"commentUser", "on&call"},
                                                     {"commentTime", "2026-11-02T08:30:00+00:00"}};
    EXPECT_EQ(s.params, want);

    // The cursor holds: a second run sends nothing.
    Child again = forward({"--to", rs.url(), "--once"}, "f2");
    ASSERT_EQ(waitExit(again.pid), 0) << readFile(again.err);
    EXPECT_NE(readFile(again.out).find("forwarded 0 events"), std::string::npos);
    EXPECT_EQ(lineCount(rs.out()), 3000u);
}

TEST_F(ForwardTest, CollectorRestartedMidStreamLosesNothing)
{
    seed(3000);
    Rsyslog rs(dir_.path(), false);
    rs.start();
    // The rate makes room for the stop: 3000 events at 5000 a second take about 0.6 s, and the 600
    // lines waited for below are there after a fifth of that.
    Child f = forward({"--to", rs.url(), "--once", "--batch", "100", "--session-events", "100",
                       "--save-every", "100", "--max-rate", "5000"},
                      "f");
    while (lineCount(rs.out()) < 600)
        std::this_thread::sleep_for(2ms);
    rs.stop();
    // Counted after stop() has waited for the daemon, so the number no longer grows. It is below
    // 3000 only if the stop really came in the middle.
    const size_t atStop = lineCount(rs.out());
    // Keeps the port closed long enough for forward to notice and report a retry, which is looked
    // for in its output below.
    std::this_thread::sleep_for(400ms);
    rs.start();
    ASSERT_EQ(waitExit(f.pid), 0) << readFile(f.err);
    EXPECT_LT(atStop, 3000u);
    EXPECT_NE(readFile(f.err).find("retrying from event"), std::string::npos) << readFile(f.err);
    // Plain TCP gives no answer for a single message, so what one session sent may have to go
    // again: at most --session-events, here 100, for the one interruption.
    expectComplete(seqs(received(rs.out())), 3000, 100);
}

TEST_F(ForwardTest, ForwardKilledMidStreamResendsAtMostOneSession)
{
    seed(3000);
    Rsyslog rs(dir_.path(), false);
    rs.start();
    Child f = forward({"--to", rs.url(), "--once", "--batch", "100", "--session-events", "100",
                       "--save-every", "100", "--max-rate", "5000"},
                      "f");
    while (lineCount(rs.out()) < 600)
        std::this_thread::sleep_for(2ms);
    kill(f.pid, SIGKILL);
    // Collects the killed process before the next one starts, so that two runs never work on the
    // same cursor at once.
    waitExit(f.pid);
    EXPECT_LT(lineCount(rs.out()), 3000u);
    Child again = forward({"--to", rs.url(), "--once", "--batch", "100"}, "again");
    ASSERT_EQ(waitExit(again.pid), 0) << readFile(again.err);
    // The second run starts from the cursor last saved. Events of the session that was cut off may
    // come twice, hence the 100, but none may be missing.
    expectComplete(seqs(received(rs.out())), 3000, 100);
}

// The RELP kill tests: 50,000 events (JRLCTL_KILL_EVENTS for more), a kill at random points
// (JRLCTL_KILL_SEED picks them, JRLCTL_KILLS how many), a restart after each.
struct KillPlan {
    // The defaults keep an ordinary run short. A variable that is set but does not start with a
    // number makes stoul throw, and the test fails at once.
    uint32_t events = 50000;
    unsigned kills = 4;
    unsigned seed = 31;
    std::vector<size_t> points; // lines received when each kill comes, rising

    KillPlan()
    {
        if (const char *v = std::getenv("JRLCTL_KILL_EVENTS"))
            events = static_cast<uint32_t>(std::stoul(v));
        if (const char *v = std::getenv("JRLCTL_KILLS"))
            kills = static_cast<unsigned>(std::stoul(v));
        if (const char *v = std::getenv("JRLCTL_KILL_SEED"))
            seed = static_cast<unsigned>(std::stoul(v));
        std::mt19937 rng(seed);
        // Keeps the kills away from both ends: with 50,000 events the points lie from 2,500 to
        // 45,000, so something has arrived before the first kill and much is still to come after
        // the last.
        std::uniform_int_distribution<size_t> at(events / 20, events - events / 10);
        for (unsigned i = 0; i < kills; ++i)
            points.push_back(at(rng));
        // The tests wait for the points one after another on a line count that only grows, so they
        // have to rise.
        std::sort(points.begin(), points.end());
    }
};

// How many events forward may have sent without an answer. One broken connection can cause at most
// this many duplicates.
constexpr uint32_t kRelpWindow = 64;

// Waits for n lines while the sender runs; a sender that has ended gives false at once, without
// the full wait. As in waitListening, finding that out also collects the process.
bool waitLines(const std::string &file, size_t n, pid_t alive, std::chrono::seconds within = 60s)
{
    const auto deadline = std::chrono::steady_clock::now() + within;
    while (lineCount(file) < n) {
        if (std::chrono::steady_clock::now() > deadline || waitpid(alive, nullptr, WNOHANG) != 0)
            return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// The collector dies abruptly (SIGKILL) at random points and comes back: RELP resends what it
// had not answered, so nothing is lost, and only that window comes twice.
TEST_F(ForwardTest, RelpCollectorKilledLosesNothingAndDuplicatesAtMostTheWindow)
{
    // The same plan for the same seed; the trace prints it, so that a failed run can be repeated
    // by setting the variable.
    const KillPlan plan;
    SCOPED_TRACE("JRLCTL_KILL_SEED=" + std::to_string(plan.seed));
    // Seeded directly, without the awkward event 7 and without attributes: here only numbers are
    // compared.
    ASSERT_EQ(ztsim_jrl_seed(1, plan.events, 2, 3, 20, kT0, "ZTX0100", nullptr), 0);
    Rsyslog rs(dir_.path(), false, true);
    rs.start();
    // At 25,000 a second the default 50,000 events take at least two seconds, which leaves time
    // for the kills. The short backoff keeps forward from sleeping long after the collector is
    // back.
    Child f = forward({"--to", rs.url("relp"), "--once", "--batch", "500", "--window",
                       std::to_string(kRelpWindow), "--max-rate", "25000", "--max-backoff", "0.25"},
                      "relp");
    std::mt19937 rng(plan.seed);
    for (size_t point : plan.points) {
        ASSERT_TRUE(waitLines(rs.out(), point, f.pid)) << readFile(f.err);
        rs.crash();
        // Down for 50 to 299 ms, so that forward meets both short and longer gaps.
        std::this_thread::sleep_for(std::chrono::milliseconds(50 + rng() % 250));
        rs.start();
    }
    ASSERT_EQ(waitExit(f.pid, 120s), 0) << readFile(f.err);
    rs.stop();
    const std::vector<uint32_t> got = seqs(received(rs.out()));
    // Each kill can double one window: four kills allow 4 * 64 = 256 extra copies.
    expectComplete(got, plan.events, plan.kills * kRelpWindow);
    std::cout << "[ relp ] " << plan.kills << " collector kills, " << got.size() - plan.events
              << " duplicates (bound " << plan.kills * kRelpWindow << ")\n";
    EXPECT_NE(readFile(f.err).find("retrying from event"), std::string::npos) << readFile(f.err);
}

// jrlctl forward itself dies (SIGKILL) at random points and is started again: it resumes from
// its cursor file, which lags what was answered by less than --save-every + --batch events.
TEST_F(ForwardTest, RelpForwardKilledResendsAtMostWindowAndUnsavedEvents)
{
    const KillPlan plan;
    SCOPED_TRACE("JRLCTL_KILL_SEED=" + std::to_string(plan.seed));
    ASSERT_EQ(ztsim_jrl_seed(1, plan.events, 2, 3, 20, kT0, "ZTX0100", nullptr), 0);
    Rsyslog rs(dir_.path(), false, true);
    rs.start();
    // These two, with the window, make up the bound below: 4 * (64 + 1000 + 500) = 6256 extra
    // copies for four kills.
    const uint32_t saveEvery = 1000, batch = 500;
    // The save interval is set so high that only the count of --save-every decides when the cursor
    // is written; a save by time would hide how far the cursor can lag.
    const std::vector<std::string> args{"--to",
                                        rs.url("relp"),
                                        "--once",
                                        "--batch",
                                        std::to_string(batch),
                                        "--window",
                                        std::to_string(kRelpWindow),
                                        "--save-every",
                                        std::to_string(saveEvery),
                                        "--save-interval",
                                        "100000",
                                        "--max-rate",
                                        "25000"};
    unsigned run = 0;
    for (size_t point : plan.points) {
        // A tag for each run keeps their outputs apart. All of them share one cursor, and the
        // points count the lines of all runs together, duplicates included.
        Child f = forward(args, "f" + std::to_string(run++));
        ASSERT_TRUE(waitLines(rs.out(), point, f.pid)) << readFile(f.err);
        kill(f.pid, SIGKILL);
        waitExit(f.pid);
    }
    // Runs to the end undisturbed and sends whatever the killed runs left over.
    Child last = forward(args, "last");
    ASSERT_EQ(waitExit(last.pid, 120s), 0) << readFile(last.err);
    rs.stop();
    const std::vector<uint32_t> got = seqs(received(rs.out()));
    const size_t bound = plan.kills * (kRelpWindow + saveEvery + batch);
    expectComplete(got, plan.events, bound);
    std::cout << "[ relp ] " << plan.kills << " forward kills, " << got.size() - plan.events
              << " duplicates (bound " << bound << ")\n";
}

TEST_F(ForwardTest, FollowSendsNewEventsAndStopsCleanlyOnSigterm)
{
    seed(100);
    Rsyslog rs(dir_.path(), false);
    rs.start();
    Child f = forward({"--to", rs.url(), "--follow", "--interval", "0.05"}, "follow");
    // Polls for up to 10 s (2000 times 5 ms). The first 100 must be there before more are
    // submitted, so that the 30 new ones can come only by following.
    for (int i = 0; i < 2000 && lineCount(rs.out()) < 100; ++i)
        std::this_thread::sleep_for(5ms);
    ASSERT_EQ(lineCount(rs.out()), 100u) << readFile(f.err);
    Child submit = spawn({JRLCTL_BIN, "--store", store_, "submit", "--repeat", "30", "-q",
                          "ZTX0400", "Submitted while forward follows."},
                         dir_.path(), "submit");
    ASSERT_EQ(waitExit(submit.pid), 0) << readFile(submit.err);
    for (int i = 0; i < 2000 && lineCount(rs.out()) < 130; ++i)
        std::this_thread::sleep_for(5ms);
    // Sent only after the new events were seen or the wait ran out, so a stop that comes too early
    // does not pass for a loss.
    kill(f.pid, SIGTERM);
    EXPECT_EQ(waitExit(f.pid), 0) << readFile(f.err);
    // 100 seeded and 30 submitted: the cursor has to be saved at the last of them on the way out.
    EXPECT_NE(readFile(f.err).find("stopped; the cursor is at 130"), std::string::npos)
        << readFile(f.err);
    std::vector<Received> got = received(rs.out());
    expectComplete(seqs(got), 130, 0);
    EXPECT_EQ(got.back().msg, "Submitted while forward follows.");
}

// The listing passes over missing numbers and stops at 1 MiB of records; the reader asks again
// until its window is covered, so neither gaps nor large records lose or reorder events.
TEST_F(ForwardTest, GapsAndLargeRecordsArePassedCorrectly)
{
    const std::string big(3000, 'r'); // 600 records of 3 KB: past the list's limit per batch
    const char *const attrs[] = {"Message", "Large record.", "ConfigResults", big.c_str(), nullptr};
    ASSERT_EQ(ztsim_jrl_seed(1, 600, 5, 3, 40, kT0, "ZTX0500", attrs), 0);
    // 120..260 is 141 numbers, more than the batch of 100 in the first run. A batch can therefore
    // find nothing at all, which must not be taken for the end of the log.
    std::set<uint32_t> erased{50};
    for (uint32_t s = 120; s <= 260; ++s) // wider than a batch
        erased.insert(s);
    for (uint32_t s : erased)
        ztsim_jrl_erase(s);
    Rsyslog rs(dir_.path(), false);
    rs.start();
    Child f = forward({"--to", rs.url(), "--once", "--batch", "100"}, "small");
    ASSERT_EQ(waitExit(f.pid), 0) << readFile(f.err);
    std::vector<uint32_t> want;
    for (uint32_t s = 1; s <= 600; ++s)
        if (!erased.count(s))
            want.push_back(s);
    // Compared as a whole list: the 458 events that are left, in order, without a copy.
    EXPECT_EQ(seqs(received(rs.out())), want);

    // Empties the file under the running collector, which goes on appending to it, so the second
    // run can be checked by itself.
    truncate(rs.out().c_str(), 0);
    // A state file of its own makes this run start at the first event. 500 records of 3,000 bytes
    // are about 1.5 MB, so one listing cannot hold the batch and the reader has to ask again.
    Child big500 = forward(
        {"--to", rs.url(), "--once", "--batch", "500", "--state", dir_.file("big.state")}, "big");
    ASSERT_EQ(waitExit(big500.pid), 0) << readFile(big500.err);
    EXPECT_EQ(seqs(received(rs.out())), want);
}

TEST_F(ForwardTest, ClearedLogStartsAgainAtItsFirstEvent)
{
    seed(20);
    Rsyslog rs(dir_.path(), false);
    rs.start();
    Child f = forward({"--to", rs.url(), "--once"}, "f");
    ASSERT_EQ(waitExit(f.pid), 0) << readFile(f.err);
    // Cleared and refilled: number 20 now names another event.
    ztsim_reset();
    const char *const attrs[] = {"Message", "After the clear.", nullptr};
    // The new log also has a number 20, so the number alone cannot show that the log was cleared;
    // this event 20 has another time and another message ID than the one last sent.
    ASSERT_EQ(ztsim_jrl_seed(1, 25, 4, 3, 65, kT0 + 3600, "ZTX0200", attrs), 0);
    Child again = forward({"--to", rs.url(), "--once"}, "again");
    ASSERT_EQ(waitExit(again.pid), 0) << readFile(again.err);
    EXPECT_NE(readFile(again.err).find("the log no longer holds event 20 (it was cleared)"),
              std::string::npos)
        << readFile(again.err);
    std::vector<Received> got = received(rs.out());
    // 20 from before the clear and all 25 after it. Going on from number 20 would have given only
    // 25.
    ASSERT_EQ(got.size(), 45u);
    EXPECT_EQ(got[20].msgid, "ZTX0200");
    EXPECT_EQ(got[20].params.at("seq"), "1");
}

// ca.pem, server.pem/server.key (for 127.0.0.1, signed by ca.pem) and other.pem in d.
void makeCertificates(const std::string &d)
{
    const std::string mk =
        "cd '" + d +
        "' && openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 1 "
        "-subj /CN=forward-test-ca && openssl req -newkey rsa:2048 -nodes -keyout server.key "
        "-out server.csr -subj /CN=localhost && printf 'subjectAltName=IP:127.0.0.1\\n' > "
        "ext.cnf && openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial "
        "-out server.pem -days 1 -extfile ext.cnf && openssl req -x509 -newkey rsa:2048 -nodes "
        "-keyout other.key -out other.pem -days 1 -subj /CN=other-ca";
    // The output is thrown away, so a failure shows only as a status that is not 0. It ends this
    // helper and not the test that called it.
    ASSERT_EQ(std::system(("(" + mk + ") >/dev/null 2>&1").c_str()), 0);
}

// client.pem/client.key in d, a client's certificate signed by d's ca.pem.
void makeClientCertificate(const std::string &d)
{
    // Needs ca.pem and ca.key in the same directory, so makeCertificates has to run first.
    const std::string mk = "cd '" + d +
                           "' && openssl req -newkey rsa:2048 -nodes -keyout client.key -out "
                           "client.csr -subj /CN=bmc-client && openssl x509 -req -in client.csr "
                           "-CA ca.pem -CAkey ca.key -CAcreateserial -out client.pem -days 1";
    ASSERT_EQ(std::system(("(" + mk + ") >/dev/null 2>&1").c_str()), 0);
}

// ASAN_OPTIONS for the programs this test starts, with the slow unwinder while it lives.
// librelp (1.11) does not free the TLS state of a handshake that failed; tests/lsan.supp passes
// over librelp's own leaks by its frames in the allocation's stack, and the fast unwinder loses
// them inside libcrypto, which keeps no frame pointers.
class SlowUnwind
{
  public:
    // Works through the environment that started programs inherit, so it covers those started
    // while the object lives and leaves this process as it is.
    SlowUnwind()
    {
        if (const char *v = std::getenv("ASAN_OPTIONS"))
            old_ = v;
        // Added after what is already set, so the other options stay in force.
        setenv("ASAN_OPTIONS", (old_.value_or("") + ":fast_unwind_on_malloc=0").c_str(), 1);
    }
    ~SlowUnwind()
    {
        // A variable that was not set is removed again and not left empty.
        if (old_)
            setenv("ASAN_OPTIONS", old_->c_str(), 1);
        else
            unsetenv("ASAN_OPTIONS");
    }

  private:
    std::optional<std::string> old_;
};

// relp+tls against imrelp over TLS that asks for a client certificate: the collector's
// certificate is checked against the CA and by name (an address is no name librelp checks, so
// it is refused, never taken unchecked), our own certificate goes when given, and nothing is
// sent or counted taken until all of that holds.
TEST_F(ForwardTest, RelpTlsChecksBothEnds)
{
    const std::string d = dir_.path();
    makeCertificates(d);
    makeClientCertificate(d);
    seed(50);
    Rsyslog rs(d, true, true, true);
    rs.start();
    // It needs a name: an unnamed object would be destroyed at the end of this line, before the
    // first program is started.
    const SlowUnwind refusalsLeakInsideLibrelp;
    const std::string to = "relp+tls://127.0.0.1:" + std::to_string(rs.port());
    const std::vector<std::string> mine{"--cert", d + "/client.pem", "--key", d + "/client.key"};
    const std::vector<std::string> ca{"--ca", d + "/ca.pem"};
    const std::vector<std::string> named{"--ca", d + "/ca.pem", "--server-name", "localhost"};
    // Takes its first list by value, so the shared lists stay unchanged and calls can be nested.
    auto with = [](std::vector<std::string> a, const std::vector<std::string> &more) {
        a.insert(a.end(), more.begin(), more.end());
        return a;
    };
    const struct {
        const char *name;
        std::vector<std::string> args;
        std::string text;
    } kRefused[] = {
        {"wrong CA", with({"--ca", d + "/other.pem", "--server-name", "localhost"}, mine),
         "the collector's certificate does not verify"},
        {"wrong name", with({"--ca", d + "/ca.pem", "--server-name", "other.example"}, mine),
         "the collector's certificate does not carry the name other.example"},
        {"address as the name", with(ca, mine),
         "the collector's certificate does not carry the name 127.0.0.1"},
        // Said as the collector's alert or as the broken session, by which of the two librelp
        // meets first.
        {"no client certificate", named, ""},
        {"key of another certificate",
         with(named, {"--cert", d + "/client.pem", "--key", d + "/other.key"}),
         "cannot read the key " + d + "/other.key"},
    };
    for (const auto &c : kRefused) {
        SCOPED_TRACE(c.name);
        // A state file for each case, so that its absence below says something about this case
        // alone.
        const std::string state = dir_.file(std::string(c.name) + ".state");
        // No retries: the first refusal has to end the run with its message.
        Child f = forward(with({"--to", to, "--once", "--retries", "0", "--state", state}, c.args),
                          c.name);
        EXPECT_EQ(waitExit(f.pid), 1);
        EXPECT_NE(readFile(f.err).find(c.text), std::string::npos) << readFile(f.err);
        // No cursor was written, so a later run would still start at the first event.
        EXPECT_EQ(access(state.c_str(), F_OK), -1);
    }
    // Checked after all the refusals together: no event got through in any of them.
    EXPECT_EQ(lineCount(rs.out()), 0u);

    Child good = forward(with(with({"--to", to, "--once"}, named), mine), "good");
    ASSERT_EQ(waitExit(good.pid), 0) << readFile(good.err);
    rs.stop();
    std::vector<Received> got = received(rs.out());
    expectComplete(seqs(got), 50, 0);
    // Shows that the escaping survives this transport too, not only the count.
    EXPECT_EQ(got.at(kSpecialSeq - 1).params.at("arg1"), "c\"d\\e");
}

TEST_F(ForwardTest, TlsVerifiesTheCollectorsCertificate)
{
    const std::string d = dir_.path();
    makeCertificates(d);
    seed(50);
    // The certificates were made first, since the daemon reads them from d when it starts.
    Rsyslog rs(d, true);
    rs.start();

    // The collector's certificate is the same in both runs; only the CA that forward is told to
    // believe differs.
    Child wrong = forward({"--to", rs.url("syslog+tls"), "--once", "--ca", d + "/other.pem",
                           "--state", d + "/wrong.state"},
                          "wrong");
    EXPECT_EQ(waitExit(wrong.pid), 1);
    EXPECT_NE(readFile(wrong.err).find("the collector's certificate does not verify"),
              std::string::npos)
        << readFile(wrong.err);
    EXPECT_EQ(access((d + "/wrong.state").c_str(), F_OK), -1);

    Child good = forward({"--to", rs.url("syslog+tls"), "--once", "--ca", d + "/ca.pem"}, "good");
    ASSERT_EQ(waitExit(good.pid), 0) << readFile(good.err);
    std::vector<Received> got = received(rs.out());
    ASSERT_EQ(got.size(), 50u);
    expectComplete(seqs(got), 50, 0);
    EXPECT_EQ(got[kSpecialSeq - 1].params.at("arg1"), "c\"d\\e");
}

// A collector that asks for a client certificate: without --cert the session is refused and
// nothing counts as taken; with it everything arrives.
TEST_F(ForwardTest, TlsClientCertificateGoesWhenTheCollectorAsks)
{
    const std::string d = dir_.path();
    makeCertificates(d);
    makeClientCertificate(d);
    seed(50);
    Rsyslog rs(d, true, false, true);
    rs.start();
    // Both runs use this file. The first must not create it, so the second starts at event 1 and
    // has to deliver all 50.
    const std::string state = dir_.file("client.state");
    // Under TLS 1.3 a client may finish its side of the handshake before the server turns its
    // certificate down. Events written in that moment must not move the cursor.
    Child without = forward({"--to", rs.url("syslog+tls"), "--once", "--ca", d + "/ca.pem",
                             "--retries", "0", "--state", state},
                            "without");
    EXPECT_EQ(waitExit(without.pid), 1);
    EXPECT_NE(readFile(without.err).find("giving up"), std::string::npos) << readFile(without.err);
    EXPECT_EQ(access(state.c_str(), F_OK), -1);

    Child with = forward({"--to", rs.url("syslog+tls"), "--once", "--ca", d + "/ca.pem", "--cert",
                          d + "/client.pem", "--key", d + "/client.key", "--state", state},
                         "with");
    ASSERT_EQ(waitExit(with.pid), 0) << readFile(with.err);
    rs.stop();
    expectComplete(seqs(received(rs.out())), 50, 0);
}

TEST_F(ForwardTest, ClearMessagesWhenTheCollectorCannotBeReached)
{
    seed(5);
    // The first port was free a moment ago, so nothing answers on it; names under .invalid are
    // reserved and never resolve.
    const struct {
        const char *name;
        std::string url;
        const char *text;
    } kCases[] = {
        {"refused", "syslog+tcp://127.0.0.1:" + std::to_string(freePort()), "connection refused"},
        {"unknown name", "syslog+tcp://collector.invalid:514",
         "cannot resolve the collector's name collector.invalid"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        // One retry gives both messages: the first failure announces the wait of 0.25 s, the
        // second gives up.
        Child f = forward({"--to", c.url, "--once", "--retries", "1", "--state",
                           dir_.file(std::string(c.name) + ".state")},
                          c.name);
        EXPECT_EQ(waitExit(f.pid), 1);
        const std::string err = readFile(f.err);
        EXPECT_NE(err.find(c.text), std::string::npos) << err;
        EXPECT_NE(err.find("retrying from event 1 in 0.25 s"), std::string::npos) << err;
        EXPECT_NE(err.find("giving up after 1 retries"), std::string::npos) << err;
    }
    Child bad = forward({"--to", "udp://192.0.2.1:514", "--once"}, "bad");
    // An address of a kind forward does not know is a usage error and gives 2; a run that started
    // and failed gives 1.
    EXPECT_EQ(waitExit(bad.pid), 2);
}

// TLS sent to a plain port, or plain syslog to a TLS port: said as such, within about a second,
// and plain text that a TLS port closed on never counts as taken.
TEST_F(ForwardTest, TlsAndPlainPortsMixedUpAreNamedAtOnce)
{
    const std::string d = dir_.path();
    makeCertificates(d);
    seed(20);
    // The two collectors need separate directories, because each writes its configuration, pid
    // file and output under the same names.
    TempDir plainDir, tlsDir;
    Rsyslog plain(plainDir.path(), false);
    plain.start();
    // The TLS collector looks for its certificates in its own directory, so they are copied there
    // before it starts.
    ASSERT_EQ(std::system(("cp '" + d + "'/ca.pem '" + d + "'/server.pem '" + d + "'/server.key '" +
                           tlsDir.path() + "'")
                              .c_str()),
              0);
    Rsyslog tls(tlsDir.path(), true);
    tls.start();
    const struct {
        const char *name;
        std::string url;
        const char *text;
    } kCases[] = {
        {"tls to plain", plain.url("syslog+tls"),
         "does not answer TLS; is it a plain syslog port (syslog+tcp://)?"},
        {"plain to tls", tls.url("syslog+tcp"),
         "answers in TLS; is it a TLS syslog port (syslog+tls://)?"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        const std::string state = dir_.file(std::string(c.name) + ".state");
        const auto start = std::chrono::steady_clock::now();
        // --ca is given in both cases, so the message cannot come from a missing or wrong CA.
        Child f = forward(
            {"--to", c.url, "--once", "--retries", "0", "--ca", d + "/ca.pem", "--state", state},
            c.name);
        EXPECT_EQ(waitExit(f.pid), 1);
        const double secs =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::cout << c.name << ": told in " << secs << " s\n";
        // Told after a second or so, not after the 10 s the connection may take; the bound
        // leaves room for a busy machine starting the process.
        EXPECT_LT(secs, 8.0);
        const std::string err = readFile(f.err);
        EXPECT_NE(err.find(c.text), std::string::npos) << err;
        EXPECT_EQ(access(state.c_str(), F_OK), -1);
    }
}

// --dry-run prints what would go and leaves the cursor; --status tells the cursor against the
// newest event and what the last run did.
TEST_F(ForwardTest, DryRunSendsNothingAndStatusTellsTheLag)
{
    seed(20);
    Rsyslog rs(dir_.path(), false);
    rs.start();
    const std::string state = dir_.file("dry.state");
    // The collector is running and could take the events, so the empty output below shows that the
    // option held them back.
    Child dry = forward({"--to", rs.url(), "--dry-run", "--state", state}, "dry");
    ASSERT_EQ(waitExit(dry.pid), 0) << readFile(dry.err);
    const std::vector<std::string> shown = lines(readFile(dry.out));
    ASSERT_EQ(shown.size(), 20u);
    // rfind from position 0 tests how the line starts. The header holds priority 3 * 8 + 6 = 30,
    // version 1, the time of event 1, host, program and a dash for the missing process ID.
    EXPECT_EQ(shown[0].rfind("<30>1 2026-11-02T08:00:00+00:00 bmc-test jrl - ZTX0100 [jrl@32473 "
                             "seq=\"1\"",
                             0),
              0u)
        << shown[0];
    // The text goes to the error output, so that the standard output holds the events alone, one
    // on each line.
    EXPECT_NE(readFile(dry.err).find("dry run: 20 events (1..20) would go to " + rs.url() +
                                     "; nothing was sent, the cursor stays at 0"),
              std::string::npos)
        << readFile(dry.err);
    EXPECT_EQ(access(state.c_str(), F_OK), -1);
    EXPECT_EQ(lineCount(rs.out()), 0u);

    Child before = forward({"--to", rs.url(), "--status", "--state", state}, "before");
    ASSERT_EQ(waitExit(before.pid), 0) << readFile(before.err);
    EXPECT_NE(readFile(before.out).find("lag:          20 events"), std::string::npos)
        << readFile(before.out);

    Child once = forward({"--to", rs.url(), "--once", "--state", state}, "once");
    ASSERT_EQ(waitExit(once.pid), 0) << readFile(once.err);
    // Two more events after the run put the log at 22 and leave the cursor at 20, which gives the
    // lag of 2 expected below.
    Child grow = spawn(
        {JRLCTL_BIN, "--store", store_, "submit", "--repeat", "2", "-q", "ZTX0400", "Two more."},
        dir_.path(), "grow");
    ASSERT_EQ(waitExit(grow.pid), 0) << readFile(grow.err);
    Child after = forward({"--to", rs.url(), "--status", "--state", state}, "after");
    ASSERT_EQ(waitExit(after.pid), 0) << readFile(after.err);
    const std::string st = readFile(after.out);
    std::cout << st;
    // Event 20 was seeded 19 s after 08:00:00. Each text is looked for by itself, so a failure
    // names the one that is missing.
    for (const char *want :
         {"cursor:       event 20, 2026-11-02T08:00:19+00:00 (ZTX0100)", "lag:          2 events",
          "last error:   none", "retries:      0 in a row, 0 in the run", "sent:         20 events",
          "events/s:     "})
        EXPECT_NE(st.find(want), std::string::npos) << want << "\n" << st;
    EXPECT_EQ(st.find("last success: never"), std::string::npos) << st;

    // A failure shows as the last error, with the retries.
    rs.stop();
    // The first attempt and its one retry both fail. The count of 1 below is the number of
    // retries, not of attempts.
    Child down = forward({"--to", rs.url(), "--once", "--retries", "1", "--state", state}, "down");
    EXPECT_EQ(waitExit(down.pid), 1);
    // --status is a program of its own, so it can know the failed run only from what that run left
    // in the state file.
    Child failed = forward({"--to", rs.url(), "--status", "--state", state}, "failed");
    ASSERT_EQ(waitExit(failed.pid), 0) << readFile(failed.err);
    EXPECT_NE(readFile(failed.out).find("connection refused"), std::string::npos)
        << readFile(failed.out);
    EXPECT_NE(readFile(failed.out).find("retries:      1 in a row, 1 in the run"),
              std::string::npos)
        << readFile(failed.out);
}

// Every option is a key of --config's file; the command line wins; mistakes name file and line.
TEST_F(ForwardTest, ConfigFileKeysAreTheOptions)
{
    seed(3);
    const std::string conf = dir_.file("dest.conf");
    // The file shows the forms allowed: a comment, a quoted value, plain values and a flag written
    // as false. The run below is a dry run, so nothing has to listen at this address.
    std::ofstream(conf) << "# a collector\nto = \"syslog+tcp://127.0.0.1:9\"\n"
                           "hostname = bmc-conf\nfacility = local3\nbatch = 2\n"
                           "follow = false\nstate = "
                        << dir_.file("conf.state") << "\n";
    Child good = spawn({JRLCTL_BIN, "--store", store_, "forward", "--config", conf, "--dry-run"},
                       dir_.path(), "good");
    ASSERT_EQ(waitExit(good.pid), 0) << readFile(good.err);
    const std::vector<std::string> shown = lines(readFile(good.out));
    ASSERT_EQ(shown.size(), 3u);
    // local3 is facility 19, so informational gives 19 * 8 + 6 = 158; the host name comes from the
    // file as well.
    EXPECT_EQ(shown[0].rfind("<158>1 2026-11-02T08:00:00+00:00 bmc-conf ", 0), 0u) << shown[0];
    // The state file is named in the output, which shows that the key was taken.
    EXPECT_NE(readFile(good.err).find(dir_.file("conf.state")), std::string::npos);
    Child wins = spawn({JRLCTL_BIN, "--store", store_, "forward", "--config", conf, "--dry-run",
                        "--hostname", "bmc-cli"},
                       dir_.path(), "wins");
    ASSERT_EQ(waitExit(wins.pid), 0) << readFile(wins.err);
    EXPECT_NE(readFile(wins.out).find(" bmc-cli "), std::string::npos);

    // The line number has to be that of the mistake and not of the last line read: the range error
    // comes from the first line although a good one follows, and the repeated key is reported at
    // its second place.
    const struct {
        const char *name, *text, *error;
    } kCases[] = {
        {"unknown key", "to = relp://h:1\nbogus = 1\n", "line 2: no such option: bogus"},
        {"flag not boolean", "to = relp://h:1\nonce = yes\n", "line 2: once is true or false"},
        {"given twice", "to = relp://h:1\nbatch = 5\nbatch = 6\n", "line 3: batch is given twice"},
        {"value out of range", "batch = 0\nto = relp://h:1\n", "line 1: --batch: Value 0 not in"},
        {"no equals sign", "to relp://h:1\n", "line 1: not KEY = VALUE"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        const std::string file = dir_.file(std::string(c.name) + ".conf");
        std::ofstream(file) << c.text;
        Child f = spawn({JRLCTL_BIN, "--store", store_, "forward", "--config", file, "--dry-run"},
                        dir_.path(), c.name);
        // Mistakes in the file count as usage errors, like those on the command line.
        EXPECT_EQ(waitExit(f.pid), 2);
        EXPECT_NE(readFile(f.err).find(file + " " + c.error), std::string::npos) << readFile(f.err);
    }
}

// These programs are not on the PATH, and their directory differs between systems. If neither
// place has it, the bare name is returned, so that the shell's error tells what is missing.
std::string systemdProgram(const char *name)
{
    for (const char *dir : {"/usr/lib/systemd/", "/lib/systemd/"}) {
        std::string p = std::string(dir) + name;
        if (access(p.c_str(), X_OK) == 0)
            return p;
    }
    return name;
}

TEST_F(ForwardTest, JournalExportIsReadBySystemdJournalRemote)
{
    seed(200);
    // Line breaks in values are the hard part of the journal's export format: such a field cannot
    // be written as NAME=value and goes with its length in front. One break is stored as it is,
    // the other as a JSON escape.
    const char *const multi[] = {"Message", "line one\nline two &amp; three", "Comment",
                                 "[\"2026-11-02T09:00:00\",\"oncall\",\"see\\nbelow\"]", nullptr};
    ASSERT_EQ(ztsim_jrl_put(9, 3, 2, 30, kT0 + 8, "ZTX0009", multi), 0);
    const std::string d = dir_.path();
    // The shell reports the status of the last program in a pipe, so a failure of export itself
    // shows as entries missing below.
    const std::string cmd = std::string(JRLCTL_BIN) + " --store '" + store_ +
                            "' export --format journal | " +
                            systemdProgram("systemd-journal-remote") + " -o '" + d +
                            "/x.journal' - 2>'" + d + "/remote.err' && journalctl --file '" + d +
                            "/x.journal' -o json > '" + d + "/x.json' 2>'" + d + "/journalctl.err'";
    ASSERT_EQ(std::system(cmd.c_str()), 0)
        << readFile(d + "/remote.err") << readFile(d + "/journalctl.err");
    std::vector<nlohmann::json> entries;
    for (const std::string &l : lines(readFile(d + "/x.json")))
        entries.push_back(nlohmann::json::parse(l));
    ASSERT_EQ(entries.size(), 200u);
    // Checks order and completeness at once: the entry at index i has to carry number i + 1.
    for (size_t i = 0; i < entries.size(); ++i)
        ASSERT_EQ(entries[i].value("JRL_SEQ", ""), std::to_string(i + 1));
    const nlohmann::json &plain = entries[0];
    EXPECT_EQ(plain["MESSAGE"], "Port 1 link is up & ready.");
    EXPECT_EQ(plain["PRIORITY"], "6");
    EXPECT_EQ(plain["SYSLOG_IDENTIFIER"], "jrl");
    // The journal counts in microseconds, so the seconds get six zeros. journalctl prints field
    // values as strings, hence the comparisons with text.
    EXPECT_EQ(plain["_SOURCE_REALTIME_TIMESTAMP"], std::to_string(kT0) + "000000");
    EXPECT_EQ(plain["JRL_MESSAGE_ID"], "ZTX0100");
    EXPECT_EQ(plain["JRL_FQDD"], "NIC.Integrated.1-1");
    EXPECT_EQ(plain["JRL_ARG0"], "1");
    // No host name was given to this export, so the test can only ask that there is one.
    EXPECT_FALSE(plain.value("_HOSTNAME", "").empty());
    const nlohmann::json &special = entries[kSpecialSeq - 1];
    EXPECT_EQ(special["MESSAGE"], "Value \"x\" ] \\ <5> &");
    EXPECT_EQ(special["PRIORITY"], "2");
    EXPECT_EQ(special["JRL_ARG1"], "c\"d\\e");
    EXPECT_EQ(special["JRL_USER"], "op\"1]");
    EXPECT_EQ(special["JRL_COMMENT"], "checked ] \\ \"");
    // Index 8 is event 9, the one with the line breaks.
    const nlohmann::json &nl = entries[8];
    EXPECT_EQ(nl["MESSAGE"], "line one\nline two & three");
    EXPECT_EQ(nl["JRL_COMMENT"], "see\nbelow");
    // Severity 2 goes out as syslog's warning, 4, as 1 goes out as 2 and 3 as 6.
    EXPECT_EQ(nl["PRIORITY"], "4");
}

// A cursor that is not a number in range stops forward with the file named; it never means
// "from the first event" (which would send the whole log again).
TEST_F(ForwardTest, DamagedCursorIsAnErrorNamingTheStateFile)
{
    seed(3);
    // Signs, leading blanks and trailing letters are what the C number functions let pass.
    // 4294967296 is one more than 32 bits hold and would wrap to 0, the cursor of a run that has
    // sent nothing.
    const char *const kStates[] = {
        "seq=abc\n",      "seq=4294967296\n", "seq=-1\n",
        "seq=12abc\n",    "seq=\n",           "seq= 5\n",
        "seq=+5\n",       "seq=3\ntime=x\n",  "seq=99999999999999999999\n",
        "seq=3\ntime=-\n"};
    // Nothing listens there, so a run that went past the cursor would fail with a connection error
    // and not with the text looked for below.
    const std::string to = "syslog+tcp://127.0.0.1:" + std::to_string(freePort());
    for (const char *state : kStates) {
        SCOPED_TRACE(state);
        const std::string file = dir_.file("damaged.state");
        std::ofstream(file) << state;
        Child f = forward({"--to", to, "--once", "--retries", "1", "--state", file}, "damaged");
        EXPECT_EQ(waitExit(f.pid), 1);
        const std::string err = readFile(f.err);
        EXPECT_NE(err.find("the state file " + file + " holds a damaged cursor"), std::string::npos)
            << err;
        // The damaged file stays as it was for whoever has to look into it; writing a new cursor
        // would hide the damage.
        EXPECT_EQ(readFile(file), state) << "the state file was changed";
        // The tag is the same in each pass and spawn() appends, so without this the message of the
        // first pass would satisfy all the later ones.
        std::remove(f.err.c_str());
    }
}

// Links planted where the cursor's new file might be made are never followed.
TEST_F(ForwardTest, CursorIsNotWrittenThroughPlantedLinks)
{
    seed(5);
    Rsyslog rs(dir_.path(), false);
    rs.start();
    const std::string state = dir_.file("planted.state");
    const std::string victim = dir_.file("victim");
    // What a write through one of the links would destroy; its text is compared after the run.
    std::ofstream(victim) << "not to be touched";
    for (const std::string &name : {state + ".new", dir_.file(".planted.state.new")})
        ASSERT_EQ(symlink(victim.c_str(), name.c_str()), 0);
    Child f = forward({"--to", rs.url(), "--once", "--state", state}, "planted");
    ASSERT_EQ(waitExit(f.pid), 0) << readFile(f.err);
    EXPECT_EQ(readFile(victim), "not to be touched");
    // The cursor still has to be saved, so refusing to write at all would not pass.
    EXPECT_NE(readFile(state).find("seq=5\n"), std::string::npos) << readFile(state);
    struct stat st {
    };
    // lstat looks at the link itself and not at its target: the planted link is still there,
    // neither replaced nor removed.
    EXPECT_EQ(lstat((state + ".new").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
}

// Events before 1970 and in the year 9999, among ordinary ones: systemd-journal-remote takes
// every entry of the export, and the times it cannot take are in JRL_TIME.
TEST_F(ForwardTest, JournalRemoteTakesEventsOutsideItsTimeRange)
{
    seed(20);
    const char *const attrs[] = {"Message", "out of range", nullptr};
    // 200 days before the epoch, in June 1969: a negative time, which the journal's unsigned
    // microseconds cannot hold.
    const int64_t k1969 = -86400 * 200;
    // The last second of the year 9999.
    const int64_t k9999 = 253402300799;
    ASSERT_EQ(ztsim_jrl_put(21, 1, 3, 2, k1969, "ZTX0021", attrs), 0);
    ASSERT_EQ(ztsim_jrl_put(22, 1, 3, 2, k9999, "ZTX0022", attrs), 0);
    ASSERT_EQ(ztsim_jrl_put(23, 1, 3, 2, kT0 + 100, "ZTX0023", attrs), 0);
    // Putting events does not widen the range the log reports, so without this the three would not
    // be exported.
    ztsim_jrl_set_range(1, 23);
    const std::string d = dir_.path();
    const std::string cmd = std::string(JRLCTL_BIN) + " --store '" + store_ +
                            "' export --format journal | " +
                            systemdProgram("systemd-journal-remote") + " -o '" + d +
                            "/r.journal' - 2>'" + d + "/remote.err' && journalctl --file '" + d +
                            "/r.journal' -o json > '" + d + "/r.json' 2>'" + d + "/journalctl.err'";
    ASSERT_EQ(std::system(cmd.c_str()), 0)
        << readFile(d + "/remote.err") << readFile(d + "/journalctl.err");
    // Looked up by number and not by place, since times this far apart leave no order worth
    // relying on. A missing entry shows in the size.
    std::map<std::string, nlohmann::json> bySeq;
    for (const std::string &l : lines(readFile(d + "/r.json"))) {
        nlohmann::json j = nlohmann::json::parse(l);
        bySeq[j.value("JRL_SEQ", "")] = j;
    }
    ASSERT_EQ(bySeq.size(), 23u) << readFile(d + "/remote.err");
    EXPECT_EQ(bySeq["21"].value("JRL_TIME", ""), std::to_string(k1969));
    EXPECT_EQ(bySeq["22"].value("JRL_TIME", ""), std::to_string(k9999));
    // A time is given in one form or the other: the event out of range has JRL_TIME alone, the
    // ordinary one only the journal's own field.
    EXPECT_FALSE(bySeq["21"].contains("_SOURCE_REALTIME_TIMESTAMP"));
    EXPECT_EQ(bySeq["23"].value("_SOURCE_REALTIME_TIMESTAMP", ""),
              std::to_string(kT0 + 100) + "000000");
    EXPECT_FALSE(bySeq["23"].contains("JRL_TIME"));
}

// 2,000 events with bytes of every kind (not UTF-8, quotes, brackets, backslashes) and times
// from the year 1 to past 9999, through rsyslog: every frame is taken with its header parsed,
// arrives as UTF-8, and the bytes of every value that was not UTF-8 come back from its base64
// parameter.
TEST_F(ForwardTest, HostileEventsReachRsyslogWhole)
{
    constexpr uint32_t kEvents = 2000;
    // A fixed seed, so each run sends the same bytes.
    std::mt19937 rng(20270102);
    auto bytes = [&](size_t n) {
        std::string s;
        for (size_t i = 0; i < n; ++i) {
            // Gives 0x20 to 0xFF: no control characters, but many bytes that are not UTF-8.
            char c = static_cast<char>(0x20 + rng() % 0xE0);
            // An ampersand could begin an entity, which would be undone on the way and no longer
            // match what was put in. Turning it into a quote also adds more characters that need
            // escaping.
            if (c == '&' || c == 0x7F)
                c = '"';
            s += c;
        }
        return s;
    };
    // The first second of the year 1, the second before the epoch, the epoch, an ordinary time,
    // the last second of 9999 and the first after it, and one far beyond.
    const int64_t kTimes[] = {-62135596800, -1, 0, kT0, 253402300799, 253402300800, 99999999999999};
    // One more than the events, so that it can be indexed by number; place 0 stays unused.
    std::vector<std::string> users(kEvents + 1);
    for (uint32_t seq = 1; seq <= kEvents; ++seq) {
        const std::string message = bytes(1 + rng() % 60), fqdd = bytes(1 + rng() % 20);
        users[seq] = bytes(1 + rng() % 12);
        const std::string args = "[\"" + std::string(seq % 2 ? "x" : "y") + "\"]";
        const char *const attrs[] = {"Message",          message.c_str(), "FQDD",
                                     fqdd.c_str(),       "Username",      users[seq].c_str(),
                                     "MessageArguments", args.c_str(),    nullptr};
        // The seven times take turns by number, and the severity goes through 1, 2 and 3.
        ASSERT_EQ(ztsim_jrl_put(seq, 1, 1 + seq % 3, 7, kTimes[seq % std::size(kTimes)], "ZTX0100",
                                attrs),
                  0);
    }
    ztsim_jrl_set_range(1, kEvents);
    Rsyslog rs(dir_.path(), false);
    rs.start();
    Child f = forward({"--to", rs.url(), "--once", "--batch", "500"}, "hostile");
    ASSERT_EQ(waitExit(f.pid), 0) << readFile(f.err);
    // forward may end before the collector has written its last lines; it gets up to 3 s to do so.
    for (int i = 0; i < 300 && lineCount(rs.out()) < kEvents; ++i)
        std::this_thread::sleep_for(10ms);
    const std::string text = readFile(rs.out());
    // Asked of the whole file, so it covers the values whose bytes are not compared one by one.
    EXPECT_TRUE(jrlctl::validUtf8(text));
    std::vector<Received> got = received(rs.out());
    ASSERT_EQ(got.size(), kEvents);
    expectComplete(seqs(got), kEvents, 0);
    size_t kept = 0;
    for (const Received &r : got) {
        const uint32_t seq = static_cast<uint32_t>(std::stoul(r.params.at("seq")));
        SCOPED_TRACE(seq);
        // These three show that rsyslog parsed the header: with a time it could not read, the
        // words after it would not land in their places.
        EXPECT_EQ(r.hostname, "bmc-test");
        EXPECT_EQ(r.appName, "jrl");
        EXPECT_EQ(r.msgid, "ZTX0100");
        const std::string &user = users[seq];
        // A valid name must arrive as it is and without the extra parameter; one that is not UTF-8
        // has to come back byte for byte from its base64 form.
        if (jrlctl::validUtf8(user)) {
            EXPECT_EQ(r.params.at("user"), user);
            EXPECT_EQ(r.params.count("user-b64"), 0u);
        } else {
            EXPECT_EQ(jrlctl::fromBase64(r.params.at("user-b64")), user);
            ++kept;
        }
    }
    // Guards the case itself: if the random names were nearly all valid, the base64 branch would
    // hardly be tested.
    EXPECT_GT(kept, 100u) << "the case has few values that are not UTF-8";
}

// systemd-journal-remote --listen-http on a free loopback port, writing one journal file in a
// private directory; stopped by PID.
class JournalRemote : public Collector
{
  public:
    // tlsDir: --listen-https instead, with tlsDir's server.pem and server.key (see
    // makeCertificates). Debian's build checks no client certificates (it has no --trust).
    explicit JournalRemote(const std::string &dir, const std::string &tlsDir = "")
        : Collector(dir), tlsDir_(tlsDir)
    {
    }
    void start()
    {
        const std::string where = "127.0.0.1:" + std::to_string(port_);
        // Without splitting, everything goes into the one file named by --output, whatever host an
        // entry claims to come from.
        std::vector<std::string> args{systemdProgram("systemd-journal-remote"), "--split-mode=none",
                                      "--output=" + file()};
        if (tlsDir_.empty()) {
            args.push_back("--listen-http=" + where);
        } else {
            args.insert(args.end(), {"--listen-https=" + where, "--key=" + tlsDir_ + "/server.key",
                                     "--cert=" + tlsDir_ + "/server.pem"});
        }
        launch(args, "journal-remote");
    }
    // The scheme follows the way the server was set up; a test can pass another path to see it
    // refused.
    std::string url(const char *path = "/upload") const
    {
        return std::string(tlsDir_.empty() ? "journal+http" : "journal+https") +
               "://127.0.0.1:" + std::to_string(port_) + path;
    }
    std::string file() const { return dir_ + "/remote.journal"; }
    // The entries of the journal file, oldest first.
    std::vector<nlohmann::json> entries() const
    {
        const std::string json = dir_ + "/read.json";
        const std::string cmd =
            "journalctl --file '" + file() + "' -o json > '" + json + "' 2>/dev/null";
        std::vector<nlohmann::json> out;
        // When journalctl fails the list is empty, and the caller's check of the count tells.
        if (std::system(cmd.c_str()) != 0)
            return out;
        for (const std::string &l : lines(readFile(json)))
            out.push_back(nlohmann::json::parse(l));
        return out;
    }

  private:
    std::string tlsDir_;
};

// JRL_SEQ of each entry.
std::vector<uint32_t> journalSeqs(const std::vector<nlohmann::json> &entries)
{
    std::vector<uint32_t> out;
    // An entry without a number counts as 0, which expectComplete refuses, as it expects to start
    // at 1.
    for (const nlohmann::json &e : entries)
        out.push_back(static_cast<uint32_t>(std::stoul(e.value("JRL_SEQ", "0"))));
    return out;
}

TEST_F(ForwardTest, JournalHttpRunsShipEveryEventOnce)
{
    seed(300);
    TempDir remoteDir;
    JournalRemote jr(remoteDir.path());
    jr.start();
    // 300 events in batches of 64 are four full ones and a last one of 44.
    Child first = forward({"--to", jr.url(), "--once", "--batch", "64"}, "first");
    ASSERT_EQ(waitExit(first.pid), 0) << readFile(first.err);
    EXPECT_NE(readFile(first.out).find("forwarded 300 events"), std::string::npos)
        << readFile(first.out);
    Child more = spawn({JRLCTL_BIN, "--store", store_, "submit", "--repeat", "25", "-q", "ZTX0400",
                        "After the first upload."},
                       dir_.path(), "more");
    ASSERT_EQ(waitExit(more.pid), 0) << readFile(more.err);
    // Goes on from the cursor the first run left, so only the 25 submitted in between are sent.
    Child second = forward({"--to", jr.url(), "--once"}, "second");
    ASSERT_EQ(waitExit(second.pid), 0) << readFile(second.err);
    EXPECT_NE(readFile(second.out).find("forwarded 25 events"), std::string::npos)
        << readFile(second.out);
    jr.stop();

    const std::vector<nlohmann::json> got = jr.entries();
    ASSERT_EQ(got.size(), 325u);
    std::vector<uint32_t> s = journalSeqs(got);
    // Only presence is asked for here. After sorting, a copy or a gap puts some number out of step
    // with its index.
    std::sort(s.begin(), s.end());
    for (uint32_t i = 0; i < s.size(); ++i)
        ASSERT_EQ(s[i], i + 1);
    EXPECT_EQ(got[0]["_HOSTNAME"], "bmc-test");
    EXPECT_EQ(got[0]["SYSLOG_IDENTIFIER"], "jrl");
    EXPECT_EQ(got[kSpecialSeq - 1]["JRL_ARG1"], "c\"d\\e");
    EXPECT_EQ(got.back()["MESSAGE"], "After the first upload.");
    // The host's boot ID, without its dashes.
    std::string boot = readFile("/proc/sys/kernel/random/boot_id");
    // The kernel writes the ID with dashes and a line end, the journal as 32 digits alone.
    boot.erase(
        std::remove_if(boot.begin(), boot.end(), [](char c) { return c == '-' || c == '\n'; }),
        boot.end());
    // Where the host's ID cannot be read there is nothing to compare with.
    if (!boot.empty()) {
        EXPECT_EQ(got[0]["_BOOT_ID"], boot);
    }

    // export --after: the same entries, from after the given number.
    const std::string cmd = std::string(JRLCTL_BIN) + " --store '" + store_ +
                            "' export --format journal --after 320 > '" + dir_.file("after.txt") +
                            "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    const std::string after = readFile(dir_.file("after.txt"));
    EXPECT_EQ(std::count(after.begin(), after.end(), '\n') > 0, true);
    size_t n = 0;
    // Steps from one JRL_SEQ= to the next. The number starts 8 characters on and has three digits,
    // 321 to 325; n counts the entries and gives the number expected.
    for (size_t at = after.find("JRL_SEQ="); at != std::string::npos;
         at = after.find("JRL_SEQ=", at + 1), ++n)
        EXPECT_EQ(after.substr(at + 8, 3), std::to_string(321 + n));
    EXPECT_EQ(n, 5u);
}

TEST_F(ForwardTest, JournalServerFailuresKeepTheCursor)
{
    seed(40);
    TempDir remoteDir;
    JournalRemote jr(remoteDir.path());
    jr.start();
    // A path the server does not take is a configuration to change: not retried.
    const std::string wrongState = dir_.file("wrong.state");
    // The number of retries is left at its default, so the missing "retrying" below shows that
    // this answer is not retried at all.
    Child wrong = forward({"--to", jr.url("/nowhere"), "--once", "--state", wrongState}, "wrong");
    EXPECT_EQ(waitExit(wrong.pid), 1);
    EXPECT_NE(readFile(wrong.err).find("answered the upload with HTTP 404"), std::string::npos)
        << readFile(wrong.err);
    EXPECT_EQ(readFile(wrong.err).find("retrying"), std::string::npos) << readFile(wrong.err);
    EXPECT_EQ(access(wrongState.c_str(), F_OK), -1);
    // A server that is gone is retried from the cursor, and the next run sends everything once.
    jr.stop();
    // Has no --state, like the run after it, so both use the same cursor; it stays before event 1
    // because nothing was taken.
    Child down = forward({"--to", jr.url(), "--once", "--retries", "1"}, "down");
    EXPECT_EQ(waitExit(down.pid), 1);
    EXPECT_NE(readFile(down.err).find("retrying from event 1"), std::string::npos)
        << readFile(down.err);
    // Comes back on the same port and with the same journal file.
    jr.start();
    Child up = forward({"--to", jr.url(), "--once"}, "up");
    ASSERT_EQ(waitExit(up.pid), 0) << readFile(up.err);
    jr.stop();
    std::vector<uint32_t> s = journalSeqs(jr.entries());
    expectComplete(s, 40, 0);
}

// journal+https against systemd-journal-remote --listen-https: the server's certificate is
// checked, and a failed upload leaves the cursor where the last taken one put it.
TEST_F(ForwardTest, JournalHttpsChecksTheServerAndKeepsTheCursor)
{
    const std::string d = dir_.path();
    makeCertificates(d);
    seed(40);
    TempDir remoteDir;
    // The server keeps its journal in its own directory and takes the certificates from d.
    JournalRemote jr(remoteDir.path(), d);
    jr.start();
    const std::string state = dir_.file("https.state");
    // The runs share one state file, which is what the test follows: absent after the refusals,
    // then at 40, still 40 after the failure, and moved on by the last run.
    auto run = [&](const std::string &ca, const char *retries, const std::string &tag,
                   std::vector<std::string> more = {}) {
        more.insert(more.begin(), {"--to", jr.url(), "--once", "--state", state, "--ca",
                                   d + "/" + ca, "--retries", retries});
        return forward(more, tag);
    };

    // Refusals of the server's certificate are not retried and take nothing.
    const struct {
        const char *name, *ca;
        std::vector<std::string> more;
        const char *text;
    } kRefused[] = {
        {"wrong CA", "other.pem", {}, "certificate does not verify"},
        {"wrong name",
         "ca.pem",
         {"--server-name", "other.example"},
         "certificate does not verify (hostname mismatch) for other.example"},
    };
    for (const auto &c : kRefused) {
        SCOPED_TRACE(c.name);
        // Three retries are allowed, so the absence of "retrying" shows that a refused certificate
        // ends the run by itself.
        Child f = run(c.ca, "3", c.name, c.more);
        EXPECT_EQ(waitExit(f.pid), 1);
        EXPECT_NE(readFile(f.err).find(c.text), std::string::npos) << readFile(f.err);
        EXPECT_EQ(readFile(f.err).find("retrying"), std::string::npos) << readFile(f.err);
        EXPECT_EQ(access(state.c_str(), F_OK), -1);
    }

    Child first = run("ca.pem", "0", "first");
    ASSERT_EQ(waitExit(first.pid), 0) << readFile(first.err);
    EXPECT_NE(readFile(state).find("seq=40\n"), std::string::npos) << readFile(state);

    // Ten more while the server is gone: retried from the cursor, which stays at 40.
    Child more = spawn({JRLCTL_BIN, "--store", store_, "submit", "--repeat", "10", "-q", "ZTX0400",
                        "While the server was away."},
                       dir_.path(), "more");
    ASSERT_EQ(waitExit(more.pid), 0) << readFile(more.err);
    jr.stop();
    Child down = run("ca.pem", "1", "down");
    EXPECT_EQ(waitExit(down.pid), 1);
    // The cursor at 40 means that 41 is the first event to send; the failed run must leave it
    // there.
    EXPECT_NE(readFile(down.err).find("retrying from event 41"), std::string::npos)
        << readFile(down.err);
    EXPECT_NE(readFile(state).find("seq=40\n"), std::string::npos) << readFile(state);
    jr.start();
    Child up = run("ca.pem", "0", "up");
    ASSERT_EQ(waitExit(up.pid), 0) << readFile(up.err);
    EXPECT_NE(readFile(up.out).find("forwarded 10 events"), std::string::npos) << readFile(up.out);
    jr.stop();
    const std::vector<nlohmann::json> got = jr.entries();
    // Both uploads together, without a copy: the 10 events of the failed run arrived once.
    expectComplete(journalSeqs(got), 50, 0);
    EXPECT_EQ(got.at(kSpecialSeq - 1)["JRL_ARG1"], "c\"d\\e");
}

// A unit's Environment= and ExecStart= as systemd reads them.
struct Unit {
    // Variables by name. The test changes a copy of them before the start, to lead the service to
    // its own store and directories.
    std::map<std::string, std::string> env;
    std::vector<std::string> exec; // words, specifiers and variables not yet expanded
};

// Reads just the forms these units use: one variable on each Environment= line and a command whose
// words are separated by blanks. Quotes inside a command are not understood.
Unit readUnit(const std::string &file)
{
    Unit u;
    for (std::string l : lines(readFile(file))) {
        if (l.rfind("Environment=", 0) == 0) {
            l = l.substr(12);
            // Quotes round the whole assignment belong to the unit file and not to the value.
            if (l.size() >= 2 && l.front() == '"' && l.back() == '"')
                l = l.substr(1, l.size() - 2);
            const size_t eq = l.find('=');
            // Split at the first equals sign, so a value may hold others.
            u.env[l.substr(0, eq)] = l.substr(eq + 1);
        } else if (l.rfind("ExecStart=", 0) == 0) {
            std::istringstream words(l.substr(10));
            for (std::string w; words >> w;)
                u.exec.push_back(w);
        }
    }
    return u;
}

// ExecStart expanded as systemd does: %i, ${VAR} within a word, $VAR alone split into words.
std::vector<std::string> expand(const Unit &u, const std::map<std::string, std::string> &env,
                                const std::string &instance)
{
    std::vector<std::string> out;
    for (std::string w : u.exec) {
        for (size_t at; (at = w.find("%i")) != std::string::npos;)
            w.replace(at, 2, instance);
        if (w.size() > 1 && w[0] == '$' && w[1] != '{') {
            // at() throws for a variable the environment lacks, so a unit that names one nobody
            // sets fails the test.
            std::istringstream words(env.at(w.substr(1)));
            for (std::string x; words >> x;)
                out.push_back(x);
            continue;
        }
        // In braces the value stays inside its word, blanks and all. With V=/etc, ${V}/demo.conf
        // has at = 0 and end = 3: four characters are replaced and the result is /etc/demo.conf.
        for (size_t at; (at = w.find("${")) != std::string::npos;) {
            const size_t end = w.find('}', at);
            w.replace(at, end - at + 1, env.at(w.substr(at + 2, end - at - 2)));
        }
        out.push_back(w);
    }
    return out;
}

// The datagram socket systemd listens on for sd_notify, read all the time as systemd reads it:
// the kernel queues only a few datagrams (net.unix.max_dgram_qlen, 10 here), and a service whose
// messages nobody reads blocks in its next sd_notify.
class NotifySocket
{
  public:
    explicit NotifySocket(const std::string &path) : path_(path)
    {
        fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        struct sockaddr_un a {
        };
        a.sun_family = AF_UNIX;
        // The address has a fixed, small size and a longer path would be cut, so the socket has to
        // lie in a directory with a short name.
        std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
        bind(fd_, reinterpret_cast<struct sockaddr *>(&a), sizeof a);
        // Receiving gives up after 50 ms, so that the reader can look at done_. Without it the
        // thread could wait for ever and the destructor with it.
        struct timeval tv {
            0, 50000
        };
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        // Started last, when the socket is bound and its timeout set. reader_ is also declared
        // last, so the members the thread uses exist before it.
        reader_ = std::thread([this] { read(); });
    }
    ~NotifySocket()
    {
        // The order matters: tell the reader to end, wait for it, and only then close the socket
        // it reads from.
        done_ = true;
        reader_.join();
        close(fd_);
    }
    // Waits for a message holding text.
    bool waitFor(const std::string &text, std::chrono::seconds within = 60s)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // The condition is tested before the first wait and looks at everything received so far,
        // so a message that came before the call counts too.
        return arrived_.wait_for(lock, within,
                                 [&] { return seen_.find(text) != std::string::npos; });
    }
    // Everything received so far, a message a line.
    std::string seen() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return seen_;
    }
    const std::string &path() const { return path_; }

  private:
    void read()
    {
        while (!done_) {
            char buf[4096];
            const ssize_t n = recv(fd_, buf, sizeof buf, 0);
            // A timeout or an error: go back and look at done_.
            if (n <= 0)
                continue;
            // Taken only after something has arrived, so that the lock is not held while the
            // thread waits for the next message.
            std::lock_guard<std::mutex> lock(mutex_);
            seen_.append(buf, static_cast<size_t>(n)).append("\n");
            arrived_.notify_all();
        }
    }

    std::string path_;
    int fd_ = -1;
    // Mutable, because seen() is const and still has to lock it.
    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    std::string seen_;
    std::atomic<bool> done_{false};
    std::thread reader_;
};

// The status line of the answer to GET path on 127.0.0.1:port; "" when none came.
std::string httpStatusLine(int port, const std::string &path)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct timeval tv {
        30, 0
    };
    // Bounds each receive, so a server that accepts the connection and then says nothing cannot
    // hang the test.
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string answer;
    if (connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0) {
        const std::string req =
            "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
        // Without MSG_NOSIGNAL a server that closes early would end the whole test program with
        // SIGPIPE.
        if (send(fd, req.data(), req.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(req.size())) {
            char buf[512];
            // Reads on until the first line is complete, since it may come in pieces. The rest of
            // the answer is not needed.
            for (ssize_t n; answer.find("\r\n") == std::string::npos &&
                            (n = recv(fd, buf, sizeof buf, 0)) > 0;)
                answer.append(buf, static_cast<size_t>(n));
        }
    }
    close(fd);
    return answer.substr(0, answer.find("\r\n"));
}

// Starts argv with only env as its environment, as systemd starts a service (no HOME).
Child startAsService(const std::vector<std::string> &argv,
                     const std::map<std::string, std::string> &env, const std::string &dir,
                     const std::string &tag)
{
    // env clears its own environment and then becomes the program, keeping its pid, so signals
    // sent to the child reach the service itself.
    std::vector<std::string> args{"/usr/bin/env", "-i"};
    for (const auto &[k, v] : env)
        args.push_back(k + "=" + v);
    args.insert(args.end(), argv.begin(), argv.end());
    return spawn(args, dir, tag);
}

// The installed units pass systemd-analyze verify, and each ExecStart runs as systemd runs it:
// no HOME, the unit's environment and directories, sd_notify to NOTIFY_SOCKET.
TEST_F(ForwardTest, InstalledUnitsVerifyAndRunAsSystemdRunsThem)
{
    const std::string d = dir_.path(), prefix = d + "/prefix";
    ASSERT_EQ(std::system(("cmake --install '" JRLCTL_BUILD_DIR "' --prefix '" + prefix + "' > '" +
                           d + "/install.log' 2>&1")
                              .c_str()),
              0)
        << readFile(d + "/install.log");
    const std::string units = prefix + "/lib/systemd/system";
    // An instance of a template unit is a link with the instance in its name, as enabling it would
    // make. The target is relative, so it is found next to the link.
    ASSERT_EQ(symlink("jrlctl-forward@.service", (units + "/jrlctl-forward@demo.service").c_str()),
              0);
    // MANPATH leads the check of the units' documentation to the manual pages just installed.
    ASSERT_EQ(std::system(("cd '" + units + "' && MANPATH='" + prefix +
                           "/share/man' systemd-analyze verify ./jrlctl-forward@demo.service "
                           "./jrlctl-serve.service > '" +
                           d + "/verify.log' 2>&1")
                              .c_str()),
              0)
        << readFile(d + "/verify.log");
    EXPECT_NE(readFile(prefix + "/lib/sysusers.d/jrlctl.conf").find("u jrlctl "),
              std::string::npos);

    // forward@demo: its destination from demo.conf, its cursor in the state directory.
    seed(60);
    TempDir remoteDir;
    JournalRemote jr(remoteDir.path());
    jr.start();
    const Unit fwd = readUnit(units + "/jrlctl-forward@.service");
    // The installed unit has to name the program under the chosen prefix.
    ASSERT_EQ(fwd.exec.at(0), prefix + "/bin/jrlctl");
    // Asked before it is overwritten: setting it blindly would hide a unit that no longer defines
    // the variable.
    ASSERT_TRUE(fwd.env.count("JRLCTL_STORE"));
    std::map<std::string, std::string> env = fwd.env;
    env["JRLCTL_STORE"] = store_; // the unit's /var/lib/jrl/jrl.db, here the test's store
    // systemd would make this directory and the next and pass their paths in these variables; here
    // the test does both.
    env["STATE_DIRECTORY"] = d + "/state/jrlctl/forward";
    env["CONFIGURATION_DIRECTORY"] = d + "/etc/jrlctl/forward.d";
    env["PATH"] = "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";
    // 0.4 s in microseconds: a short limit, so that the first sign of life is due soon.
    env["WATCHDOG_USEC"] = "400000";
    ASSERT_EQ(std::system(("mkdir -p '" + env["STATE_DIRECTORY"] + "' '" +
                           env["CONFIGURATION_DIRECTORY"] + "'")
                              .c_str()),
              0);
    std::ofstream(env["CONFIGURATION_DIRECTORY"] + "/demo.conf")
        << "to = " << jr.url() << "\nhostname = bmc-unit\ninterval = 0.1\n";
    // Must be listening before the service starts, or its first message would find no socket.
    NotifySocket notify(d + "/notify");
    env["NOTIFY_SOCKET"] = notify.path();
    Child f = startAsService(expand(fwd, env, "demo"), env, d, "unit-forward");
    EXPECT_TRUE(notify.waitFor("READY=1")) << notify.seen() << readFile(f.err);
    EXPECT_TRUE(notify.waitFor("WATCHDOG=1")) << notify.seen() << readFile(f.err);
    const std::string cursor = env["STATE_DIRECTORY"] + "/demo.cursor";
    // Waits for the cursor and not for the journal: it names 60 only when the server has taken the
    // events.
    for (const auto until = std::chrono::steady_clock::now() + 60s;
         readFile(cursor).find("seq=60\n") == std::string::npos &&
         std::chrono::steady_clock::now() < until;)
        std::this_thread::sleep_for(25ms);
    EXPECT_NE(readFile(cursor).find("seq=60\n"), std::string::npos) << readFile(f.err);
    kill(f.pid, SIGTERM);
    EXPECT_EQ(waitExit(f.pid), 0) << readFile(f.err);
    // Waited for even though the process has ended, since the reader thread may not have picked up
    // the last message yet.
    EXPECT_TRUE(notify.waitFor("STOPPING=1")) << notify.seen();
    jr.stop();
    const std::vector<nlohmann::json> got = jr.entries();
    expectComplete(journalSeqs(got), 60, 0);
    // The name was given only in demo.conf, so it shows that the service found the file by its
    // instance name.
    EXPECT_EQ(got.at(0)["_HOSTNAME"], "bmc-unit");

    // serve: ready once listening.
    const Unit srv = readUnit(units + "/jrlctl-serve.service");
    std::map<std::string, std::string> senv = srv.env;
    ASSERT_TRUE(senv.count("JRLCTL_SERVE_OPTIONS"));
    const int port = freePort();
    senv["JRLCTL_STORE"] = store_;
    // One variable with four words; expand() has to split it as systemd does for the options to be
    // understood.
    senv["JRLCTL_SERVE_OPTIONS"] = "--listen 127.0.0.1 --port " + std::to_string(port);
    senv["STATE_DIRECTORY"] = d + "/state/jrlctl/serve";
    senv["PATH"] = env["PATH"];
    // Makes just the last directory: its parent is there from the mkdir -p for forward.
    ASSERT_EQ(mkdir(senv["STATE_DIRECTORY"].c_str(), 0700), 0);
    NotifySocket serveNotify(d + "/notify-serve");
    senv["NOTIFY_SOCKET"] = serveNotify.path();
    Child s = startAsService(expand(srv, senv, ""), senv, d, "unit-serve");
    EXPECT_TRUE(serveNotify.waitFor("READY=1")) << readFile(s.err);
    // Ready means answering, not only a port that takes connections.
    EXPECT_EQ(httpStatusLine(port, "/redfish/v1/"), "HTTP/1.1 200 OK") << readFile(s.err);
    kill(s.pid, SIGTERM);
    EXPECT_EQ(waitExit(s.pid), 0) << readFile(s.err);
}

// -p means what journalctl -p means: on the journal export of one log (the demo's, every
// severity in it), journalctl and jrlctl count the same events. Unspecified events go out as
// notice, which journalctl's "info" includes and jrlctl's asks for by name.
TEST(PriorityAsJournalctl, SameCountsOnTheJournalExportOfTheSameLog)
{
    TempDir dir;
    const std::string store = dir.file("demo.db"), journal = dir.file("x.journal");
    jrltest::Output demo =
        jrltest::runTool({"--store", store, "demo", "--events", "600"}, dir.path());
    ASSERT_EQ(demo.exitCode, 0) << demo.err;
    const std::string cmd = std::string(JRLCTL_BIN) + " --store '" + store +
                            "' export --format journal | " +
                            systemdProgram("systemd-journal-remote") + " -o '" + journal +
                            "' - 2>'" + dir.file("remote.err") + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << readFile(dir.file("remote.err"));
    // Both programs print one JSON object on a line, so counting the line ends counts the events.
    auto count = [&](const std::vector<std::string> &argv) {
        jrltest::Output o = jrltest::runProgram(argv, dir.path());
        EXPECT_EQ(o.exitCode, 0) << o.err;
        return std::count(o.out.begin(), o.out.end(), '\n');
    };
    auto jrlctl = [&](const std::string &p) {
        return count({JRLCTL_BIN, "--store", store, "-o", "json", "list", "-p", p});
    };
    auto journalctl = [&](const std::string &p) {
        return count({"journalctl", "--file", journal, "-o", "json", "-p", p});
    };
    struct Case {
        const char *jrl, *journal;
    };
    // The two number their severities differently: 1 here is critical, which is 2 in the journal,
    // and 2 is warning, which is 4. A range is also written the other way round.
    const Case kCases[] = {
        {"critical", "crit"},
        {"1", "2"},
        {"warning", "warning"},
        {"2", "4"},
        {"warning..critical", "crit..warning"},
        {"unspecified", "notice..notice"},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.jrl);
        EXPECT_EQ(jrlctl(c.jrl), journalctl(c.journal));
    }
    // Two empty lists would agree as well, so these two lines ask that there is something to count
    // and that the wider choice finds more.
    EXPECT_GT(jrlctl("critical"), 0);
    EXPECT_GT(jrlctl("warning"), jrlctl("critical"));
    // Unspecified events are exported as notice, which journalctl counts among "info" and above.
    // Here the two are asked for separately and added; no event is in both.
    EXPECT_EQ(jrlctl("info") + jrlctl("unspecified"), journalctl("info"));
    // "debug" leaves nothing out on the journal's side, so the widest range here has to cover the
    // whole log.
    EXPECT_EQ(jrlctl("unspecified..info"), journalctl("debug"));
}

} // namespace
