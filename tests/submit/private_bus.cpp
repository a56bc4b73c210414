// private_bus.cpp - starting and stopping the private bus and the stand-in service.
#include "private_bus.hpp"

#include <systemd/sd-bus.h>

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#ifndef ZTTEST_DBUS_DAEMON
#error "ZTTEST_DBUS_DAEMON must name the dbus-daemon program"
#endif
#ifndef ZTTEST_BUS_CONF
#error "ZTTEST_BUS_CONF must name the bus configuration"
#endif
#ifndef ZTTEST_TESTSVC
#error "ZTTEST_TESTSVC must name the stand-in service program"
#endif

namespace zttest
{
namespace
{

constexpr const char kAddressVar[] = "DBUS_SYSTEM_BUS_ADDRESS";
constexpr const char kServiceName[] = "com.kest.varon.jrlmanager";
constexpr const char kObjectPath[] = "/com/kest/varon/jrlmanager/JRL";
constexpr const char kTestInterface[] = "com.kest.varon.jrlmanager.Test";
// Upper bounds only: a healthy daemon or service takes milliseconds, but a sanitizer build on
// a small, busy machine (the service's leak check runs at its exit) can take seconds, and
// running out of either counts as a failure.
constexpr auto kStartTimeout = std::chrono::seconds(60);
constexpr auto kStopGrace = std::chrono::seconds(30);

// Starts argv[0] with stdout on a pipe and stderr appended to logPath; the child dies with
// this process. Returns the pid and the pipe's read end, or -1.
pid_t spawn(const std::vector<std::string> &argv, const std::string &logPath, int *readFd)
{
    int fds[2];
    // Close-on-exec keeps a later child, such as the service, from inheriting this pipe. The copy
    // that dup2 puts on stdout does not carry the flag, so it survives the exec.
    if (pipe2(fds, O_CLOEXEC) != 0)
        return -1;
    // Taken before the fork so that the child has a value to compare with getppid().
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The death signal covers only a parent that dies after prctl. If it died earlier, the
        // child already has another parent and must leave by itself.
        if (getppid() != parent)
            _exit(127);
        dup2(fds[1], STDOUT_FILENO);
        // The daemon and the service share this log, and O_APPEND keeps one from overwriting the
        // other. If the open fails, the child keeps the inherited stderr.
        int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (log >= 0)
            dup2(log, STDERR_FILENO);
        std::vector<char *> args;
        for (const std::string &a : argv)
            args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        // Reached only when execv fails. _exit skips the exit handlers and stdio buffers copied
        // from the parent, which then sees end of file on the pipe.
        _exit(127);
    }
    // While the parent held a write end, a dead child would give no end of file and readFirstLine
    // would wait for its whole time-out.
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return -1;
    }
    *readFd = fds[0];
    return pid;
}

// Reads the first line the child writes (without its newline); empty on time-out or EOF.
std::string readFirstLine(int fd)
{
    std::string line;
    auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        // The cast drops fractions of a millisecond, so 0.4 ms left becomes 0; the 1 added below
        // turns that into a short wait instead of a busy loop.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // A time-out or an interrupted poll goes back to the loop condition, which alone decides
        // when to give up.
        if (poll(&p, 1, static_cast<int>(left.count()) + 1) <= 0)
            continue;
        char c;
        ssize_t n = read(fd, &c, 1);
        // A child that exits also wakes poll, and read then returns 0. A partly read line is
        // dropped, so callers see the same empty result as after a time-out.
        if (n <= 0)
            return {};
        if (c == '\n')
            return line;
        line += c;
    }
    return {};
}

// SIGTERM, then SIGKILL when the process has not ended within the grace period; always reaped.
// True when the process ended by itself with status 0.
bool stop(pid_t pid)
{
    // -1 marks a process that was not started or is already stopped. It must not reach kill, where
    // -1 addresses every process the caller may signal and 0 the caller's own group.
    if (pid <= 0)
        return true;
    kill(pid, SIGTERM);
    auto deadline = std::chrono::steady_clock::now() + kStopGrace;
    int status = 0;
    // With WNOHANG the result is 0 while the child still runs; its pid comes back once it has
    // ended and been reaped.
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Supplies the children's log for start's error messages; a file that cannot be opened gives an
// empty text.
std::string fileText(const std::string &path)
{
    std::string text;
    if (FILE *f = std::fopen(path.c_str(), "r")) {
        char buf[512];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
            text.append(buf, n);
        std::fclose(f);
    }
    return text;
}

struct BusCloser {
    void operator()(sd_bus *b) const noexcept { sd_bus_flush_close_unref(b); }
};
struct MessageUnref {
    void operator()(sd_bus_message *m) const noexcept { sd_bus_message_unref(m); }
};

} // namespace

// Keys may repeat in a call, so this gathers all matches rather than the first; an unknown key
// gives an empty vector.
std::vector<std::string> ReceivedCall::values(const std::string &key) const
{
    std::vector<std::string> out;
    for (const auto &[k, v] : entries)
        if (k == key)
            out.push_back(v);
    return out;
}

// Every resource is stored in the object as soon as it exists, so an early return lets the
// destructor undo just the steps already taken.
std::unique_ptr<PrivateBus> PrivateBus::start(With with, std::string *error)
{
    std::unique_ptr<PrivateBus> bus(new PrivateBus);
    // Saved before the first step that can fail, because the destructor restores the variable on
    // every path and unsets it when nothing was saved.
    if (const char *old = std::getenv(kAddressVar))
        bus->savedAddress_ = old;
    char tmpl[] = "/tmp/jrlbus.XXXXXX";
    if (!mkdtemp(tmpl)) {
        *error = std::string("mkdtemp: ") + std::strerror(errno);
        return nullptr;
    }
    bus->dir_ = tmpl;
    std::string log = bus->dir_ + "/children.log";
    std::string socketAddress = "unix:path=" + bus->dir_ + "/bus";

    int fd = -1;
    bus->daemon_ =
        spawn({ZTTEST_DBUS_DAEMON, "--nofork", "--nosyslog", "--config-file=" ZTTEST_BUS_CONF,
               "--address=" + socketAddress, "--print-address=1"},
              log, &fd);
    if (bus->daemon_ < 0) {
        *error = "cannot start dbus-daemon";
        return nullptr;
    }
    // The daemon prints its address once it listens.
    std::string printed = readFirstLine(fd);
    close(fd);
    // Only the start is compared, since the daemon adds its guid behind the path. The empty line
    // of a time-out or an early exit fails here too.
    if (printed.rfind(socketAddress, 0) != 0) {
        *error = "dbus-daemon did not come up: " + fileText(log);
        return nullptr;
    }
    bus->address_ = socketAddress;
    // Must come before the service is spawned: the child inherits the environment and finds the
    // private bus through this variable.
    setenv(kAddressVar, socketAddress.c_str(), 1);

    if (with == With::Service) {
        bus->service_ = spawn({ZTTEST_TESTSVC}, log, &fd);
        if (bus->service_ < 0) {
            *error = "cannot start the test service";
            return nullptr;
        }
        std::string ready = readFirstLine(fd);
        close(fd);
        // The service prints this after it owns its name, so a call made once start returns finds
        // it on the bus.
        if (ready != "ready") {
            *error = "the test service did not come up: " + fileText(log);
            return nullptr;
        }
    }
    return bus;
}

bool PrivateBus::stopService()
{
    bool clean = stop(service_);
    // Keeps the destructor from signalling a pid that has been reaped and may by then belong to
    // another process.
    service_ = -1;
    return clean;
}

PrivateBus::~PrivateBus()
{
    // The service goes first, while its bus is still up, so that it can flush and close its
    // connection in the normal way.
    stop(service_);
    stop(daemon_);
    if (savedAddress_)
        setenv(kAddressVar, savedAddress_->c_str(), 1);
    else
        unsetenv(kAddressVar);
    // Empty when mkdtemp failed. The error_code form of remove_all reports a file system error
    // without throwing out of the destructor.
    if (!dir_.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
}

// One path for both control methods: how decides whether arguments are passed, and it must agree
// with types. "si" needs how and value, while "" goes with a null how.
bool PrivateBus::control(const char *member, const char *types, std::string *reply, const char *how,
                         int32_t value)
{
    // A connection of its own, never the thread's default one that the library uses.
    sd_bus *raw = nullptr;
    if (sd_bus_new(&raw) < 0)
        return false;
    std::unique_ptr<sd_bus, BusCloser> conn(raw);
    // Marking the connection as a bus client makes sd_bus_start send the Hello call that a message
    // bus expects before other traffic.
    if (sd_bus_set_address(conn.get(), address_.c_str()) < 0 ||
        sd_bus_set_bus_client(conn.get(), 1) < 0 || sd_bus_start(conn.get()) < 0)
        return false;
    sd_bus_error err = SD_BUS_ERROR_NULL;
    sd_bus_message *rawReply = nullptr;
    int r = how ? sd_bus_call_method(conn.get(), kServiceName, kObjectPath, kTestInterface, member,
                                     &err, &rawReply, types, how, value)
                : sd_bus_call_method(conn.get(), kServiceName, kObjectPath, kTestInterface, member,
                                     &err, &rawReply, types);
    sd_bus_error_free(&err);
    std::unique_ptr<sd_bus_message, MessageUnref> replyMsg(rawReply);
    if (r < 0)
        return false;
    if (reply) {
        const char *text = nullptr;
        // The text belongs to the reply message, so it is copied into *reply before replyMsg
        // releases it.
        if (sd_bus_message_read(replyMsg.get(), "s", &text) < 0)
            return false;
        *reply = text;
    }
    return true;
}

bool PrivateBus::setReply(const std::string &how, int32_t value)
{
    return control("SetReply", "si", nullptr, how.c_str(), value);
}

// The service forgets its records as it answers, so a second take returns only newer calls. An
// empty vector means no calls came in; nullopt means the question itself failed.
std::optional<std::vector<ReceivedCall>> PrivateBus::takeCalls()
{
    std::string text;
    if (!control("TakeCalls", "", &text, nullptr, 0))
        return std::nullopt;
    std::vector<ReceivedCall> calls;
    for (const auto &j : nlohmann::json::parse(text)) {
        ReceivedCall c;
        // The key names must match those the service writes in onSubmit; at() throws when one is
        // absent.
        c.signature = j.at("signature");
        c.interface = j.at("interface");
        c.kind = j.at("kind");
        c.size = j.at("size");
        c.category = j.at("category");
        c.seq = j.at("seq");
        c.agent = j.at("agent");
        c.severity = j.at("severity");
        c.timestamp = j.at("timestamp");
        c.messageID = j.at("messageID");
        c.tlvCount = j.at("tlvCount");
        for (const auto &e : j.at("entries"))
            c.entries.emplace_back(e.at(0), e.at(1));
        calls.push_back(std::move(c));
    }
    return calls;
}

bool noDefaultSystemBus()
{
    // With a NULL out pointer sd_bus_default_system only reports whether one exists.
    return sd_bus_default_system(nullptr) == 0;
}

} // namespace zttest
