// jrlctl serve against careless and hostile clients: many slow or idle connections, request
// heads far beyond the limits, and the latency of keep-alive answers. Each case watches that a
// normal client is still answered in time and that the server does not grow.
#include "run_tool.hpp"
#include "serve/http_client.hpp"
#include "serve/serve_server.hpp"

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <regex>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using jrltest::Output;
using jrltest::runTool;
using jrltest::Server;
using jrltest::TempDir;
using Clock = std::chrono::steady_clock;

namespace
{

constexpr const char kEntries[] = "/redfish/v1/Managers/BMC/LogServices/EventLog/Entries";
constexpr const char kReaderPw[] = "reader-pass-2290";

// Memory bounds grow under the sanitizers, whose shadow memory follows every allocation.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr long kMemoryFactor = 4;
#else
constexpr long kMemoryFactor = 1;
#endif

// A TCP connection to the server, closed when it goes.
class Socket
{
  public:
    explicit Socket(int port) : fd_(jrltest::connectLoopback(port)) {}
    ~Socket()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    Socket(Socket &&o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
    bool ok() const { return fd_ >= 0; }
    // False once the peer no longer takes bytes.
    bool send(const std::string &s)
    {
        for (size_t done = 0; done < s.size();) {
            const ssize_t n = ::send(fd_, s.data() + done, s.size() - done, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            done += static_cast<size_t>(n);
        }
        return true;
    }
    // What the peer sent until it closed or stayed silent for the time given.
    std::string receive(std::chrono::milliseconds quiet = std::chrono::milliseconds(3000))
    {
        timeval tv{static_cast<time_t>(quiet.count() / 1000),
                   static_cast<suseconds_t>(quiet.count() % 1000 * 1000)};
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        std::string out;
        char buf[4096];
        for (ssize_t n; (n = ::recv(fd_, buf, sizeof buf, 0)) > 0;)
            out.append(buf, static_cast<size_t>(n));
        return out;
    }

  private:
    int fd_ = -1;
};

class ServeLoadTest : public ::testing::Test
{
  protected:
    static void SetUpTestSuite()
    {
        // A thousand connections and more need the descriptors for them.
        rlimit files{};
        getrlimit(RLIMIT_NOFILE, &files);
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
        dir_ = new TempDir;
        store_ = dir_->file("log.db");
        ASSERT_EQ(tool({"demo", "--events", "400", "--seed", "5"}).exitCode, 0);
        const std::string pw = dir_->file("pw");
        std::ofstream(pw) << kReaderPw << "\n";
        ASSERT_EQ(tool({"serve", "--add-user", "reader", "--password-file", pw}).exitCode, 0);
        server_ = new Server(store_, dir_->path());
        ASSERT_GT(server_->port(), 0) << server_->log();
        // A session, as the web page keeps: Basic costs a password hash on every request.
        httplib::Client cli("127.0.0.1", server_->port());
        auto in =
            cli.Post("/redfish/v1/SessionService/Sessions",
                     std::string("{\"UserName\":\"reader\",\"Password\":\"") + kReaderPw + "\"}",
                     "application/json");
        ASSERT_TRUE(in);
        ASSERT_EQ(in->status, 201);
        token_ = in->get_header_value("X-Auth-Token");
    }
    static void TearDownTestSuite()
    {
        if (server_) {
            EXPECT_EQ(server_->stop(), 0) << server_->log();
        }
        delete server_;
        delete dir_;
        server_ = nullptr;
        dir_ = nullptr;
    }
    static Output tool(std::vector<std::string> args)
    {
        args.insert(args.begin(), {"--store", store_});
        return runTool(args, dir_->path());
    }

    // Milliseconds of each of n keep-alive requests of a normal client, or -1 for a request
    // that was not answered 200.
    static std::vector<double> normalClient(int n, const std::string &path)
    {
        httplib::Client cli("127.0.0.1", server_->port());
        cli.set_keep_alive(true);
        cli.set_read_timeout(5, 0);
        const httplib::Headers headers{{"X-Auth-Token", token_}};
        std::vector<double> ms;
        for (int i = 0; i < n; ++i) {
            const auto t0 = Clock::now();
            auto res = cli.Get(path.c_str(), headers);
            const double took =
                std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
            ms.push_back(res && res->status == 200 ? took : -1);
        }
        return ms;
    }

    static inline TempDir *dir_ = nullptr;
    static inline std::string store_;
    static inline Server *server_ = nullptr;
    static inline std::string token_;
};

TEST_F(ServeLoadTest, SlowAndIdleConnectionsLeaveNormalClientsServed)
{
    const long rssBefore = server_->rssKiB();
    // 1,000 connections that send nothing, and 200 that drip a request head a byte at a time.
    std::vector<Socket> idle, slow;
    for (int i = 0; i < 1000; ++i) {
        idle.emplace_back(server_->port());
        ASSERT_TRUE(idle.back().ok()) << i;
    }
    for (int i = 0; i < 200; ++i) {
        slow.emplace_back(server_->port());
        ASSERT_TRUE(slow.back().ok()) << i;
    }
    std::atomic<bool> dripping{true};
    std::thread drip([&] {
        const std::string head = "GET /redfish/v1/ HTTP/1.1\r\nHost: x\r\nX-Slow: ";
        for (size_t at = 0; dripping; ++at) {
            for (Socket &s : slow)
                s.send(std::string(1, head[std::min(at, head.size() - 1)]));
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const std::vector<double> root = normalClient(10, "/redfish/v1/");
    const std::vector<double> page = normalClient(10, std::string(kEntries) + "?$top=20");
    dripping = false;
    drip.join();
    for (const auto &ms : {root, page})
        for (double m : ms) {
            EXPECT_GE(m, 0) << "a request was not answered";
            EXPECT_LT(m, 1000);
        }
    // Each waiting connection costs a little memory, not a thread's stack.
    EXPECT_LT(server_->rssKiB() - rssBefore, kMemoryFactor * 64 * 1024);
}

TEST_F(ServeLoadTest, OversizedHeadsAreRefusedWithoutGrowthOrCrash)
{
    const long rssBefore = server_->rssKiB();
    struct Case {
        const char *name;
        std::string head; // sent as far as the server takes it
        const char *status;
    };
    std::string manyHeaders = "GET /redfish/v1/ HTTP/1.1\r\nHost: x\r\n";
    for (int i = 0; i < 1'000'000; ++i)
        manyHeaders += "A: b\r\n";
    manyHeaders += "\r\n";
    std::string hundredAndOne = "GET /redfish/v1/ HTTP/1.1\r\nHost: x\r\n";
    for (int i = 0; i < 101; ++i)
        hundredAndOne += "A: b\r\n";
    hundredAndOne += "\r\n";
    const Case cases[] = {
        {"1,000,000 header fields", manyHeaders, "HTTP/1.1 431"},
        {"101 header fields", hundredAndOne, "HTTP/1.1 431"},
        {"a path segment of 64 KiB",
         std::string("GET ") + kEntries + "/" + std::string(64 * 1024, 'a') +
             " HTTP/1.1\r\nHost: x\r\n\r\n",
         "HTTP/1.1 414"},
        // One field past the head's limit: once the request line is whole the parser has
        // taken it from the buffer, and only the parser can tell it was the fields' fault.
        {"one header field of 17 KiB",
         "GET /redfish/v1/ HTTP/1.1\r\nHost: x\r\nX-Long: " + std::string(17 * 1024, 'a') +
             "\r\n\r\n",
         "HTTP/1.1 431"},
        {"one header field of 256 KiB",
         "GET /redfish/v1/ HTTP/1.1\r\nHost: x\r\nX-Long: " + std::string(256 * 1024, 'a') +
             "\r\n\r\n",
         "HTTP/1.1 431"},
        {"a body larger than the login takes",
         "POST /redfish/v1/SessionService/Sessions HTTP/1.1\r\nHost: x\r\nContent-Length: "
         "10000000\r\n\r\n",
         "HTTP/1.1 413"},
        {"not HTTP", "HELLO THERE\r\n\r\n", "HTTP/1.1 400"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Sixteen at once, as a careless client farm would.
        std::vector<std::string> replies(16);
        std::vector<std::thread> senders;
        for (std::string &reply : replies)
            senders.emplace_back([&] {
                Socket s(server_->port());
                s.send(c.head);
                reply = s.receive();
            });
        for (std::thread &t : senders)
            t.join();
        for (const std::string &reply : replies)
            EXPECT_EQ(reply.substr(0, 12), c.status) << reply.substr(0, 200);
    }
    // Still serving, and no bigger than a few buffers more.
    const std::vector<double> after = normalClient(3, "/redfish/v1/");
    for (double m : after)
        EXPECT_GE(m, 0);
    EXPECT_LT(server_->rssKiB() - rssBefore, kMemoryFactor * 32 * 1024);
}

TEST_F(ServeLoadTest, KeepAliveAnswersDoNotWaitForDelayedAcks)
{
    // The delayed ACK of a client holds a reply written in two parts for about 40 ms; the
    // service root needs no library call, so its time is the transport's.
    std::vector<double> ms = normalClient(200, "/redfish/v1/");
    ASSERT_FALSE(ms.empty());
    for (double m : ms)
        ASSERT_GE(m, 0);
    std::sort(ms.begin(), ms.end());
    EXPECT_LT(ms[ms.size() / 2], 5.0) << "p50";
    EXPECT_LT(ms[ms.size() * 9 / 10], 20.0) << "p90";
}

TEST_F(ServeLoadTest, ParallelReadersAgreeWithOneReader)
{
    // The same pages read by 16 clients at once are those one client reads alone.
    const std::string path = std::string(kEntries) + "?$top=50&$skip=7";
    httplib::Client one("127.0.0.1", server_->port());
    one.set_basic_auth("reader", kReaderPw);
    auto alone = one.Get(path.c_str());
    ASSERT_TRUE(alone);
    ASSERT_EQ(alone->status, 200);
    std::vector<std::string> bodies(16);
    std::vector<std::thread> readers;
    for (std::string &body : bodies)
        readers.emplace_back([&] {
            httplib::Client cli("127.0.0.1", server_->port());
            cli.set_basic_auth("reader", kReaderPw);
            cli.set_keep_alive(true);
            for (int i = 0; i < 5; ++i)
                if (auto r = cli.Get(path.c_str()); r && r->status == 200)
                    body = r->body;
        });
    for (std::thread &t : readers)
        t.join();
    for (const std::string &body : bodies)
        EXPECT_EQ(body, alone->body);
}

// The figure of a gauge in a /metrics text; -1 when it is not there.
double gauge(const std::string &metrics, const std::string &name)
{
    std::smatch m;
    if (!std::regex_search(metrics, m, std::regex("\n" + name + " ([0-9.e+]+)\n")))
        return -1;
    return std::stod(m[1]);
}

TEST(ServeExport, TwentyThousandEntriesArriveWholeInBoundedParts)
{
    TempDir dir;
    const std::string store = dir.file("log.db");
    ASSERT_EQ(runTool({"--store", store, "demo", "--events", "20000", "--seed", "9"}, dir.path())
                  .exitCode,
              0);
    const std::string pw = dir.file("pw");
    std::ofstream(pw) << kReaderPw << "\n";
    ASSERT_EQ(runTool({"--store", store, "serve", "--add-user", "reader", "--password-file", pw},
                      dir.path())
                  .exitCode,
              0);
    Server server(store, dir.path());
    ASSERT_GT(server.port(), 0) << server.log();
    const auto get = [&](const std::string &path) {
        return jrltest::get(dir.path(), server.url(path), "reader", kReaderPw);
    };
    const std::string exportPath =
        "/redfish/v1/Managers/BMC/LogServices/EventLog/Oem/Jrlctl/Export";

    // Each line is the collection's member at its place, newest first.
    const jrltest::Reply jsonl = get(exportPath + "?format=jsonl");
    ASSERT_EQ(jsonl.status, 200);
    EXPECT_EQ(jsonl.exitCode, 0);
    EXPECT_EQ(jsonl.header("Transfer-Encoding"), "chunked");
    const std::vector<std::string> lines = jrltest::lines(jsonl.body);
    size_t at = 0, total = 0, deepJobs = 0;
    for (size_t skip = 0;; skip += 1000) {
        const jrltest::Reply page =
            get(std::string(kEntries) + "?$top=1000&$skip=" + std::to_string(skip));
        ASSERT_EQ(page.status, 200);
        const nlohmann::json d = page.data();
        total = d["Members@odata.count"];
        for (nlohmann::json m : d["Members"]) {
            ASSERT_LT(at, lines.size());
            // The first thousand come from a walk from the newest entry, deeper pages (and the
            // export's pages of 2000) from the skip-counted listing: the same entries either way,
            // a job's ConfigResults included.
            const nlohmann::json line = nlohmann::json::parse(lines[at]);
            ASSERT_EQ(line, m) << "line " << at;
            deepJobs += at >= 1000 && m["Oem"]["Jrlctl"].contains("ConfigResults");
            ++at;
        }
        if (!d.contains("Members@odata.nextLink"))
            break;
    }
    EXPECT_GT(total, 20000u);
    EXPECT_EQ(lines.size(), total);
    EXPECT_GT(deepJobs, 0u) << "no job's entry past the walked pages to compare";
    const jrltest::Reply csv = get(exportPath + "?format=csv");
    EXPECT_EQ(csv.exitCode, 0);
    EXPECT_EQ(jrltest::lines(csv.body).size(), total + 1);

    // The server held a part of the body at a time (64 KiB and a line), and holds none now.
    const std::string metrics = get("/metrics").body;
    EXPECT_GT(gauge(metrics, "jrlctl_serve_body_part_max_bytes"), 0) << metrics;
    EXPECT_LE(gauge(metrics, "jrlctl_serve_body_part_max_bytes"), 64 * 1024 + 8 * 1024);
    EXPECT_EQ(gauge(metrics, "jrlctl_serve_body_part_bytes"), 0);
}

TEST(ServeTls, AConnectionPastTheLimitIsAnswered503AfterTheHandshake)
{
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
    ASSERT_GT(files.rlim_cur, 2200u);
    TempDir dir;
    const std::string store = dir.file("log.db");
    ASSERT_EQ(runTool({"--store", store, "demo", "--events", "5"}, dir.path()).exitCode, 0);
    const std::string cert = dir.file("cert.pem"), key = dir.file("key.pem");
    ASSERT_EQ(jrltest::selfSignedCertificate(dir.path(), cert, key).exitCode, 0);
    Server server(store, dir.path(), {"--cert", cert, "--key", key});
    ASSERT_GT(server.port(), 0) << server.log();
    // The 2048 connections one address may hold, silent (they wait for their handshake).
    std::vector<Socket> held;
    for (int i = 0; i < 2048; ++i) {
        held.emplace_back(server.port());
        ASSERT_TRUE(held.back().ok()) << i;
    }
    const jrltest::Reply refused = jrltest::curl(
        dir.path(), {"--cacert", cert, "-m", "30",
                     "https://127.0.0.1:" + std::to_string(server.port()) + "/redfish/v1/"});
    EXPECT_EQ(refused.status, 503) << refused.headers;
    EXPECT_EQ(refused.header("Retry-After"), "1");
    // Once they go, it is served.
    held.clear();
    EXPECT_EQ(jrltest::curl(dir.path(),
                            {"--cacert", cert, "--retry", "5", "--retry-all-errors",
                             "https://127.0.0.1:" + std::to_string(server.port()) + "/redfish/v1/"})
                  .status,
              200);
}

} // namespace
