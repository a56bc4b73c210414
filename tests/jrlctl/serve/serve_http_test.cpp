// The HTTP engine in this process, on answers sent in parts: whole over plain HTTP and TLS with
// the connection kept, one part held at a time however slow the client, a failure mid-body seen
// by the client as a cut transfer, a client gone mid-body ending the walk, and no time limit
// cutting a download that moves. Then the export's walk over pages of the view.
#include "serve/http.hpp"
#include "serve/http_client.hpp"
#include "serve/web_routes.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace http = jrlctl::serve::http;
namespace web = jrlctl::serve::web;
using jrltest::Reply;
using jrltest::TempDir;
using Clock = std::chrono::steady_clock;

namespace
{

constexpr size_t kPart = 64 * 1024;

// What the handler's parts did: how many were asked for, and whether their source is still held.
struct Walk {
    std::atomic<size_t> asked{0};
    std::atomic<bool> held{false};
};

// GET /parts?n=N&fail=K&throw=K: N parts of kPart bytes (part i all of letter 'a' + i % 26), the
// K-th failing or throwing instead when given.
void partsHandler(const http::Request &req, http::Response &res, std::shared_ptr<Walk> walk)
{
    size_t n = 1, fail = SIZE_MAX, toss = SIZE_MAX;
    for (const auto &[name, value] : req.params) {
        const size_t v = std::stoul(value);
        (name == "n" ? n : name == "fail" ? fail : toss) = v;
    }
    res.setHeader("Content-Type", "text/plain");
    struct Source {
        std::shared_ptr<Walk> walk;
        explicit Source(std::shared_ptr<Walk> w) : walk(std::move(w)) { walk->held = true; }
        ~Source() { walk->held = false; }
    };
    auto source = std::make_shared<Source>(walk);
    res.parts = [source, n, fail, toss, i = size_t(0)](std::string &part) mutable {
        const size_t at = i++;
        ++source->walk->asked;
        if (at == fail)
            return http::Part::Failed;
        if (at == toss)
            throw std::runtime_error("the source broke");
        part.assign(kPart, static_cast<char>('a' + at % 26));
        return at + 1 == n ? http::Part::Last : http::Part::More;
    };
}

// A server on a thread of its own, answering /parts.
class Engine
{
  public:
    explicit Engine(http::Options options = {})
        : walk(std::make_shared<Walk>()), server_(std::move(options), handlers(walk))
    {
        std::string error;
        port_ = server_.listen(error);
        EXPECT_GT(port_, 0) << error;
        thread_ = std::thread([this] { server_.run(); });
    }
    ~Engine()
    {
        server_.stop();
        thread_.join();
    }
    std::string url(const std::string &path, bool tls = false) const
    {
        return std::string(tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + path;
    }
    int port() const { return port_; }
    http::Server &server() { return server_; }

    std::shared_ptr<Walk> walk;

  private:
    static http::Handlers handlers(std::shared_ptr<Walk> walk)
    {
        http::Handlers h;
        h.handle = [walk](const http::Request &req, http::Response &res) {
            partsHandler(req, res, walk);
        };
        h.refused = [](int status, const std::string &why, http::Response &res) {
            res.status = status;
            res.body = why;
        };
        return h;
    }
    http::Server server_;
    int port_ = -1;
    std::thread thread_;
};

// Waits until done() holds, up to a generous deadline; whether it did.
template <class F> bool waitFor(F done, std::chrono::seconds deadline = std::chrono::seconds(60))
{
    const auto until = Clock::now() + deadline;
    while (!done()) {
        if (Clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// Whether body is n parts as partsHandler writes them.
bool wholeParts(const std::string &body, size_t n)
{
    if (body.size() != n * kPart)
        return false;
    for (size_t i = 0; i < n; ++i)
        if (body.find_first_not_of(static_cast<char>('a' + i % 26), i * kPart) < (i + 1) * kPart)
            return false;
    return true;
}

// A client socket that reads only when told to.
class RawClient
{
  public:
    explicit RawClient(int port) : fd_(jrltest::connectLoopback(port)), ok_(fd_ >= 0) {}
    ~RawClient() { hangUp(); }
    bool send(const std::string &s)
    {
        return ok_ &&
               ::send(fd_, s.data(), s.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(s.size());
    }
    // Up to max bytes of what has arrived (waits for the first); empty at the end.
    std::string read(size_t max)
    {
        std::string buf(max, '\0');
        const ssize_t n = ::recv(fd_, buf.data(), max, 0);
        buf.resize(n > 0 ? static_cast<size_t>(n) : 0);
        return buf;
    }
    // Whether something (or the end) arrived within the time.
    bool waitReadable(std::chrono::milliseconds within)
    {
        pollfd p{fd_, POLLIN, 0};
        return ok_ && ::poll(&p, 1, static_cast<int>(within.count())) == 1;
    }
    void hangUp()
    {
        if (fd_ >= 0)
            close(fd_);
        fd_ = -1;
    }

  private:
    int fd_ = -1;
    bool ok_ = false;
};

// A request turned away before it was read whole: its client may still be sending when the
// answer goes out, and must be able to finish and then read the answer. A close with the rest
// unread would reset the connection under it (curl then reports a send failure, not the 431).
TEST(EngineRefusals, AClientStillSendingFinishesAndReadsTheAnswer)
{
    Engine e;
    RawClient c(e.port());
    const std::string field(32 * 1024, 'a'); // twice the head's limit
    ASSERT_TRUE(c.send("GET /parts HTTP/1.1\r\nHost: x\r\nX-Long: " + field));
    ASSERT_TRUE(c.waitReadable(std::chrono::seconds(60))) << "no answer";
    // The server has answered; had it closed with bytes unread, its reset would be here by now.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(c.send(field + "\r\n\r\n")) << "the rest of the request could not be sent: "
                                            << std::strerror(errno);
    std::string answer;
    for (std::string piece; !(piece = c.read(4096)).empty();)
        answer += piece;
    EXPECT_EQ(answer.substr(0, 12), "HTTP/1.1 431") << answer.substr(0, 200);
}

TEST(EngineParts, ArriveWholeAndTheConnectionGoesOn)
{
    TempDir dir;
    const std::string cert = dir.file("cert.pem"), key = dir.file("key.pem");
    const jrltest::Output made = jrltest::selfSignedCertificate(dir.path(), cert, key);
    ASSERT_EQ(made.exitCode, 0) << made.err;
    for (const bool tls : {false, true}) {
        SCOPED_TRACE(tls ? "TLS" : "plain");
        http::Options o;
        if (tls) {
            o.cert = cert;
            o.key = key;
        }
        Engine e(o);
        // 20 MiB, twice on one connection: the second answer follows the first's last chunk.
        const std::string url = e.url("/parts?n=320", tls);
        const jrltest::Output two =
            jrltest::runProgram({"curl", "-s", "--cacert", cert, "-o", dir.file("one"), "-o",
                                 dir.file("two"), "-w", "%{http_code} %{num_connects}\n", url, url},
                                dir.path());
        EXPECT_EQ(two.exitCode, 0) << two.err;
        EXPECT_EQ(two.out, "200 1\n200 0\n");
        EXPECT_TRUE(wholeParts(jrltest::readFile(dir.file("one")), 320));
        EXPECT_TRUE(wholeParts(jrltest::readFile(dir.file("two")), 320));
        EXPECT_EQ(e.walk->asked, 640u);
        EXPECT_EQ(e.server().largestPart(), kPart);
        EXPECT_TRUE(waitFor([&] { return e.server().partBytes() == 0; }));
        // HEAD: the head alone, and nothing asked of the source.
        const Reply head = jrltest::curl(dir.path(), {"--cacert", cert, "-I", url});
        EXPECT_EQ(head.status, 200);
        EXPECT_EQ(head.header("Transfer-Encoding"), "chunked") << head.headers;
        EXPECT_EQ(e.walk->asked, 640u);
    }
}

TEST(EngineParts, AFailureCutsTheTransferShort)
{
    TempDir dir;
    Engine e;
    for (const char *how : {"fail", "throw"}) {
        SCOPED_TRACE(how);
        const Reply cut =
            jrltest::curl(dir.path(), {e.url("/parts?n=10&" + std::string(how) + "=3")});
        EXPECT_EQ(cut.status, 200);
        // curl: "transfer closed with outstanding read data remaining".
        EXPECT_EQ(cut.exitCode, 18);
        EXPECT_EQ(cut.body.size(), 3 * kPart);
        EXPECT_TRUE(waitFor([&] { return !e.walk->held; }));
        // The server serves on.
        const Reply next = jrltest::curl(dir.path(), {e.url("/parts?n=2")});
        EXPECT_EQ(next.exitCode, 0);
        EXPECT_TRUE(wholeParts(next.body, 2));
    }
}

TEST(EngineParts, ASlowClientHoldsOnePartAndAClientGoneEndsTheWalk)
{
    TempDir dir;
    Engine e;
    RawClient slow(e.port());
    // 256 MiB, far beyond what the sockets' buffers take, and never read.
    ASSERT_TRUE(slow.send("GET /parts?n=4096 HTTP/1.1\r\nHost: x\r\n\r\n"));
    ASSERT_TRUE(waitFor([&] { return e.walk->asked > 0; }));
    // The walk stops once the buffers are full: asked stays put for a while.
    size_t before = 0;
    ASSERT_TRUE(waitFor([&] {
        const size_t now = e.walk->asked;
        if (now != before) {
            before = now;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        return e.walk->asked == now;
    }));
    EXPECT_LT(e.walk->asked, 4096u);
    EXPECT_LE(e.server().partBytes(), kPart);
    // Others are served meanwhile.
    const Reply other = jrltest::curl(dir.path(), {e.url("/parts?n=1")});
    EXPECT_EQ(other.exitCode, 0);
    EXPECT_TRUE(wholeParts(other.body, 1));
    // The slow one reads a little: the walk moves on, a part at a time.
    const size_t stalledAt = e.walk->asked;
    for (size_t got = 0; got < 8 * kPart;)
        got += slow.read(kPart).size();
    EXPECT_TRUE(waitFor([&] { return e.walk->asked > stalledAt; }));
    EXPECT_LE(e.server().partBytes(), kPart);
    // It goes: the source is let go, and nothing more is asked of it.
    slow.hangUp();
    ASSERT_TRUE(waitFor([&] { return !e.walk->held; }));
    EXPECT_LT(e.walk->asked, 4096u);
    EXPECT_TRUE(waitFor([&] { return e.server().partBytes() == 0; }));
}

TEST(EngineParts, ADownloadThatMovesOutlastsTheTimeLimits)
{
    http::Options o;
    o.limits.idle = std::chrono::milliseconds(300);
    o.limits.write = std::chrono::milliseconds(2000);
    Engine e(o);
    RawClient client(e.port());
    ASSERT_TRUE(client.send("GET /parts?n=400 HTTP/1.1\r\nHost: x\r\n\r\n"));
    // 25 MiB at about 5 MiB/s: some five seconds, longer than either limit.
    const auto started = Clock::now();
    std::string tail; // the last bytes received
    size_t got = 0;
    while (tail.size() < 5 || tail.compare(tail.size() - 5, 5, "0\r\n\r\n") != 0) {
        const std::string data = client.read(256 * 1024);
        if (data.empty())
            break; // the server closed the connection
        got += data.size();
        tail = (tail + data).substr(std::max<size_t>(tail.size() + data.size(), 5) - 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_GT(Clock::now() - started, o.limits.write);
    ASSERT_EQ(tail, "0\r\n\r\n") << "the body did not end with its final chunk";
    // The head and 400 chunks of kPart with their size lines.
    EXPECT_GT(got, 400 * kPart);
    EXPECT_EQ(e.walk->asked, 400u);
}

// ---- the export's walk ----

// A view of n entries in pages, failing from the entry failAt on.
web::PageSource view(size_t n, size_t failAt = SIZE_MAX)
{
    return [n, failAt](uint64_t skip, uint64_t top, jrlctl::serve::Failure &failure) {
        std::optional<jrlctl::serve::Page> page;
        if (skip >= failAt) {
            failure = {500, "the log went away"};
            return page;
        }
        page.emplace();
        page->total = n;
        for (uint64_t i = skip; i < std::min<uint64_t>(n, skip + top); ++i)
            page->members.push_back({{"Id", std::to_string(n - i)},
                                     {"Created", "2030-01-01T00:00:00+00:00"},
                                     {"Message", i % 7 == 0 ? "a, \"quoted\" text" : "plain"},
                                     {"Oem", {{"Jrlctl", {{"MessageId", "TST0001"}}}}}});
        page->more = skip + top < n;
        return page;
    };
}

TEST(ExportWalk, WritesEveryEntryOnceInBoundedParts)
{
    struct Case {
        const char *name;
        web::ExportFormat format;
        size_t entries;
        size_t lines; // in the whole body
    } const cases[] = {
        {"CSV of an empty view: the header alone", web::ExportFormat::Csv, 0, 1},
        {"JSON lines of an empty view: nothing", web::ExportFormat::JsonLines, 0, 0},
        {"CSV over several pages", web::ExportFormat::Csv, 5001, 5002},
        {"JSON lines over several pages", web::ExportFormat::JsonLines, 5001, 5001},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        web::ExportWalk walk(c.format, view(c.entries));
        std::string body;
        jrlctl::serve::Failure failure;
        for (int parts = 0;; ++parts) {
            ASSERT_LT(parts, 10000);
            std::string part;
            const auto step = walk.next(part, failure);
            ASSERT_NE(step, web::ExportWalk::Step::Failed) << failure.message;
            // A part stops at the first line that reaches the bound.
            EXPECT_LT(part.size(), web::ExportWalk::kPartBytes + 1024);
            body += part;
            if (step == web::ExportWalk::Step::Last)
                break;
        }
        const std::vector<std::string> lines = jrltest::lines(body);
        ASSERT_EQ(lines.size(), c.lines);
        EXPECT_EQ(walk.written(), c.entries);
        if (c.entries == 0)
            continue;
        if (c.format == web::ExportFormat::Csv) {
            EXPECT_EQ(lines[0].rfind("Id,Created,Severity,MessageId,Message,", 0), 0u);
            EXPECT_EQ(lines[1].rfind(
                          "5001,2030-01-01T00:00:00+00:00,,TST0001,\"a, \"\"quoted\"\" text\",", 0),
                      0u)
                << lines[1];
            EXPECT_EQ(lines.back().rfind("1,", 0), 0u);
            EXPECT_EQ(body.substr(body.size() - 2), "\r\n");
        } else {
            const nlohmann::ordered_json first = nlohmann::ordered_json::parse(lines[0]);
            EXPECT_EQ(first["Id"], "5001");
            EXPECT_EQ(first["Message"], "a, \"quoted\" text");
            EXPECT_EQ(nlohmann::json::parse(lines.back())["Id"], "1");
        }
    }
}

TEST(ExportWalk, AFailedPageEndsTheWalkAfterWhatWasWritten)
{
    web::ExportWalk walk(web::ExportFormat::JsonLines, view(5000, 2000));
    jrlctl::serve::Failure failure;
    web::ExportWalk::Step step = web::ExportWalk::Step::More;
    for (int parts = 0; step == web::ExportWalk::Step::More && parts < 1000; ++parts) {
        std::string part;
        step = walk.next(part, failure);
    }
    EXPECT_EQ(step, web::ExportWalk::Step::Failed);
    EXPECT_EQ(failure.message, "the log went away");
    EXPECT_EQ(walk.written(), 2000u); // the first page, and nothing of the second
}

} // namespace
