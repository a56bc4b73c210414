// serve_bench - `jrlctl serve` under keep-alive clients: p50, p99 and requests/s of the
// top-50 Entries page at 1, 8 and 32 clients, the same page made by `jrlctl -o redfish list
// -n 50`, and a soak of mixed requests with the server's RSS along the way. With --old PATH
// another jrlctl (an earlier build) is measured in the same run, on the same store.
//
//   serve_bench [--events N] [--seconds S] [--old PATH] [--soak N]
#include "run_tool.hpp"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{

using Clock = std::chrono::steady_clock;
// The top of 50 matches the -n 50 of the command timed in main, so both figures are for a page of
// the same size.
constexpr const char kPage[] = "/redfish/v1/Managers/BMC/LogServices/EventLog/Entries?$top=50";
// main writes this to the password file and startServe posts it, so both must use the same text.
// It goes into the JSON body unescaped and must hold no quote or backslash.
constexpr const char kPw[] = "bench-reader-pw";

// One keep-alive HTTP/1.1 connection that reads answers by their Content-Length. A server
// ends a connection after so many requests: the next request then opens a new one.
class Conn
{
  public:
    explicit Conn(int port) : port_(port) { open(); }
    ~Conn()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    // The status of the answer, 0 when the request failed on a new connection too.
    int request(const std::string &method, const std::string &path, const std::string &headers,
                const std::string &body, std::string *out = nullptr)
    {
        // Any nonzero status counts as an answer, a 404 included; only 0, a broken exchange, leads
        // to the second try on a fresh socket.
        if (int status = once(method, path, headers, body, out))
            return status;
        ++reconnects_;
        open();
        return once(method, path, headers, body, out);
    }
    long reconnects() const { return reconnects_; }

  private:
    void open()
    {
        if (fd_ >= 0)
            close(fd_);
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port_));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // After a failed connect the -1 makes once() return 0 without sending, and keeps the
        // destructor from closing the descriptor again.
        if (connect(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
            close(fd_);
            fd_ = -1;
        }
    }
    int once(const std::string &method, const std::string &path, const std::string &headers,
             const std::string &body, std::string *out)
    {
        // The caller's headers must be empty or whole lines ending in CRLF, because the next
        // header or the closing blank line is appended straight after them.
        std::string req = method + " " + path + " HTTP/1.1\r\nHost: bench\r\n" + headers;
        if (!body.empty())
            req +=
                "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                "\r\n";
        req += "\r\n" + body;
        // MSG_NOSIGNAL turns a write to a connection the server has closed into an error return
        // instead of a SIGPIPE that would end the benchmark. A short send counts as a failure too.
        if (fd_ < 0 || ::send(fd_, req.data(), req.size(), MSG_NOSIGNAL) != ssize_t(req.size()))
            return 0;
        // The buffer starts empty for each request, which works because a connection has only one
        // request outstanding at a time.
        std::string got;
        size_t headEnd;
        while ((headEnd = got.find("\r\n\r\n")) == std::string::npos)
            if (!more(got))
                return 0;
        size_t length = 0;
        // The check against headEnd keeps the same words inside a body from being taken for the
        // header. Without the header the length stays 0 and the answer ends with its head.
        for (const char *name : {"Content-Length: ", "content-length: "})
            if (size_t at = got.find(name); at != std::string::npos && at < headEnd)
                length = std::stoul(got.substr(at + std::strlen(name)));
        // The 4 is the blank line's CRLF CRLF: with headEnd 150 and a length of 2000, reading goes
        // on until 2154 bytes are there.
        while (got.size() < headEnd + 4 + length)
            if (!more(got))
                return 0;
        if (out)
            *out = got.substr(0, headEnd + 4 + length);
        // The status code starts at offset 9, after "HTTP/1.1 ", and atoi stops at the space
        // behind it.
        return got.size() > 12 ? std::atoi(got.c_str() + 9) : 0;
    }

    // Appends whatever one recv delivers, at most 64 KiB, so callers loop until they have enough.
    // An orderly close and an error both give false.
    bool more(std::string &got)
    {
        char buf[65536];
        const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
        if (n <= 0)
            return false;
        got.append(buf, static_cast<size_t>(n));
        return true;
    }
    int port_;
    int fd_ = -1;
    long reconnects_ = 0;
};

struct Serving {
    pid_t pid = -1;
    int port = 0;
    std::string token;
};

// Starts the server on port 0, learns the real port from the port file, then logs in over a
// short-lived connection. A failure at any of these steps shows as an empty token, which main
// checks.
Serving startServe(const std::string &jrlctl, const std::string &store, const std::string &dir)
{
    // The counter gives each start its own port file, so the poll below cannot pick up the port of
    // the server before.
    static int n = 0;
    Serving s;
    const std::string portFile = dir + "/port." + std::to_string(++n);
    jrltest::Streams streams;
    streams.err = open((portFile + ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    s.pid = jrltest::startProgram(
        {jrlctl, "--store", store, "serve", "--port", "0", "--port-file", portFile}, streams);
    // Polls for up to 400 times 25 ms, about 10 seconds. A file that is absent or still empty
    // leaves the port at 0 and the loop goes on.
    for (int i = 0; i < 400 && s.port == 0; ++i) {
        std::ifstream in(portFile);
        if (!(in >> s.port))
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    Conn c(s.port);
    std::string reply;
    c.request("POST", "/redfish/v1/SessionService/Sessions", "",
              std::string("{\"UserName\":\"reader\",\"Password\":\"") + kPw + "\"}", &reply);
    // The reply holds the head as well as the body, so the token can be cut from it: 14 is the
    // length of the searched text, and the value runs to the end of its line.
    const size_t at = reply.find("X-Auth-Token: ");
    if (at != std::string::npos)
        s.token = reply.substr(at + 14, reply.find("\r\n", at) - at - 14);
    return s;
}

void stopServe(Serving &s)
{
    kill(s.pid, SIGTERM);
    jrltest::waitProgram(s.pid);
}

long rssKiB(pid_t pid)
{
    // The kernel gives VmRSS in kB; atol skips the padding and stops at the unit. A process that
    // has gone yields 0.
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return 0;
}

// Sorts the caller's vector in place and takes the element at index p times size, rounded down.
// Seven samples at 0.5 give index 3, the middle one; the min keeps p = 1 inside the vector.
double percentile(std::vector<double> &v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

// clients keep-alive connections asking for the page for the time given.
void load(const char *engine, const Serving &s, int clients, double seconds)
{
    // One vector per client, sized before the threads start: each thread appends only to its own,
    // so no lock is needed, and they are read after the joins.
    std::vector<std::vector<double>> ms(static_cast<size_t>(clients));
    std::atomic<long> failed{0};
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    std::vector<std::thread> threads;
    const auto t0 = Clock::now();
    for (int c = 0; c < clients; ++c)
        threads.emplace_back([&, c] {
            Conn conn(s.port);
            const std::string headers = "X-Auth-Token: " + s.token + "\r\n";
            while (Clock::now() < end) {
                const auto r0 = Clock::now();
                // The first answer other than 200 ends this client for the level, so failed counts
                // clients, not requests. The clock started before the call, so a reconnect is part
                // of the sample.
                if (conn.request("GET", kPage, headers, "") != 200) {
                    ++failed;
                    return;
                }
                ms[static_cast<size_t>(c)].push_back(
                    std::chrono::duration<double, std::milli>(Clock::now() - r0).count());
            }
        });
    for (std::thread &t : threads)
        t.join();
    // Requests begun before the deadline still run to their end, so the rate is divided by the
    // time really taken, not by the seconds asked for.
    const double took = std::chrono::duration<double>(Clock::now() - t0).count();
    std::vector<double> all;
    for (const auto &v : ms)
        all.insert(all.end(), v.begin(), v.end());
    std::printf("%-6s %3d clients: %8.0f requests/s  p50 %8.2f ms  p99 %8.2f ms  (%zu requests, "
                "%ld failed)\n",
                engine, clients, static_cast<double>(all.size()) / took, percentile(all, 0.5),
                percentile(all, 0.99), all.size(), failed.load());
    std::fflush(stdout);
}

// Mixed requests from 8 clients; the server's RSS after every tenth of them.
void soak(const Serving &s, long total)
{
    const std::vector<std::string> paths = {
        kPage,
        "/redfish/v1/Managers/BMC/LogServices/EventLog/Entries?$top=20&$skip=300",
        "/redfish/v1/Managers/BMC/LogServices/EventLog/Entries?$top=10&$filter=Severity%20eq%20"
        "%27Warning%27",
        "/redfish/v1/Managers/BMC/LogServices/EventLog/Entries?$filter=contains(Message,%27fan%27)"
        "&$top=5",
        "/redfish/v1/Managers/BMC/LogServices/EventLog/Entries/5",
        "/redfish/v1/Managers/BMC/LogServices/SEL/Entries?$top=10",
        "/redfish/v1/",
        "/redfish/v1/Nothing/here",
        "/redfish/v1/Managers/BMC/LogServices/EventLog/Entries?$filter=Created%20gt%20%27bad%27",
    };
    std::atomic<long> done{0}, failed{0};
    // A twentieth of the total, but at least 1 so that the watcher's next mark moves on: 100000
    // requests give steps of 5000, 10 give steps of 1.
    const long step = std::max(1L, total / 20);
    std::printf("soak: %ld mixed requests from 8 clients; RSS in KiB after each %ld\n", total,
                step);
    std::thread watcher([&] {
        long next = step;
        // Prints at most one mark per 5 ms pass, so a reading can come later than the count it is
        // labelled with.
        while (done < total) {
            if (done >= next) {
                std::printf("  %8ld requests  RSS %ld\n", next, rssKiB(s.pid));
                std::fflush(stdout);
                next += step;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    std::vector<std::thread> threads;
    for (int c = 0; c < 8; ++c)
        threads.emplace_back([&, c] {
            Conn conn(s.port);
            const std::string headers = "X-Auth-Token: " + s.token + "\r\n";
            // Clients start at different paths and step by 8; as 8 and the 9 paths share no
            // factor, each client cycles through all of them, client 0 taking 0, 8, 7, 6 and so
            // on. The shared count is tested before a request, so up to 7 more than total may be
            // made.
            for (long i = c; done < total; i += 8) {
                // Error statuses are expected from some of these paths, so only a request without
                // an answer is a failure.
                if (conn.request("GET", paths[static_cast<size_t>(i) % paths.size()], headers,
                                 "") == 0)
                    ++failed;
                ++done;
            }
        });
    for (std::thread &t : threads)
        t.join();
    watcher.join();
    std::printf("  end: RSS %ld KiB, %ld connection failures\n", rssKiB(s.pid), failed.load());
}

} // namespace

int main(int argc, char **argv)
{
    long events = 10000, soakRequests = 0;
    double seconds = 5;
    std::string old;
    // Options come as name and value pairs: a last name without its value is ignored, and an
    // unknown name is skipped with its value.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--events")
            events = std::atol(argv[i + 1]);
        else if (a == "--seconds")
            seconds = std::atof(argv[i + 1]);
        else if (a == "--old")
            old = argv[i + 1];
        else if (a == "--soak")
            soakRequests = std::atol(argv[i + 1]);
    }
    jrltest::TempDir dir;
    const std::string store = dir.file("log.db");
    // Both inserts go to the front, so the program ends up first, then --store and its path, then
    // the subcommand.
    auto run = [&](std::vector<std::string> args, const std::string &bin = JRLCTL_BIN) {
        args.insert(args.begin(), {"--store", store});
        args.insert(args.begin(), bin);
        return jrltest::runProgram(args, dir.path());
    };
    if (run({"demo", "--events", std::to_string(events), "--seed", "3"}).exitCode != 0)
        return 1;
    // The temporary stream is closed at the end of this statement, so the password is on file
    // before the next command reads it.
    std::ofstream(dir.file("pw")) << kPw << "\n";
    run({"serve", "--add-user", "reader", "--password-file", dir.file("pw")});
    std::printf("serve_bench: %ld events, %g s per level\n", events, seconds);

    std::vector<double> inProcess;
    for (int i = 0; i < 7; ++i) {
        const auto t0 = Clock::now();
        run({"-o", "redfish", "list", "-n", "50"});
        inProcess.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    std::printf("in-process page (jrlctl -o redfish list -n 50, whole command): p50 %.2f ms\n",
                percentile(inProcess, 0.5));

    std::vector<std::pair<const char *, std::string>> engines = {{"new", JRLCTL_BIN}};
    if (!old.empty())
        engines.emplace_back("old", old);
    for (const auto &[name, bin] : engines) {
        Serving s = startServe(bin, store, dir.path());
        if (s.token.empty()) {
            std::fprintf(stderr, "%s: no session from %s\n", name, bin.c_str());
            return 1;
        }
        // The three levels run against one server process, so the RSS printed afterwards reflects
        // all of them, and a soak starts from that state.
        for (int clients : {1, 8, 32})
            load(name, s, clients, seconds);
        std::printf("%-6s RSS after the load: %ld KiB\n", name, rssKiB(s.pid));
        if (soakRequests > 0 && std::string(name) == "new")
            soak(s, soakRequests);
        stopServe(s);
    }
    return 0;
}
