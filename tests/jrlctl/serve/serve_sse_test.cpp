// The event service's server-sent events against a running `jrlctl serve`: a Python http.client
// stream (sse_client.py) takes 10,000 events submitted at full speed, resumes after a break,
// filters and meets its limit; curl checks how streams are refused.
#include "run_tool.hpp"
#include "serve/http_client.hpp"
#include "serve/serve_server.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <thread>
#include <unistd.h>

using jrltest::Output;
using jrltest::runProgram;
using jrltest::runTool;
using jrltest::Server;
using jrltest::TempDir;
using json = nlohmann::json;

namespace
{

// Checks the server-sent event stream from the client's side. Before each test the fixture fills a
// new store, makes an admin and a reader account and starts a server on them, so a test may change
// passwords or events without touching the next one. The tests then hand the server's port or URL
// to an outside client and judge its output, its exit code or the reply's status. Changes go in
// through separate runs of the tool on the same store while the server runs.
constexpr const char kSse[] = "/redfish/v1/EventService/SSE";

class ServeEventsTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        store_ = dir_.file("log.db");
        ASSERT_EQ(tool({"demo", "--events", "40"}).exitCode, 0);
        for (const auto &[name, role] :
             {std::pair{"admin", "Administrator"}, std::pair{"reader", "ReadOnly"}}) {
            const std::string pw = dir_.file(std::string("pw.") + name);
            std::ofstream(pw) << name << "-pass-5150\n";
            ASSERT_EQ(
                tool({"serve", "--add-user", name, "--role", role, "--password-file", pw}).exitCode,
                0);
        }
        // The accounts exist before the server starts. Keep-alives come every second, the value
        // the last test reads back. The constructor waits up to 200 x 25 ms for the port, so port
        // 0 here means the server did not come up in about 5 s.
        server_ = std::make_unique<Server>(store_, dir_.path(),
                                           std::vector<std::string>{"--event-keepalive", "1"});
        ASSERT_GT(server_->port(), 0) << server_->log();
    }

    Output tool(std::vector<std::string> args)
    {
        args.insert(args.begin(), {"--store", store_});
        return runTool(args, dir_.path());
    }

    // Members are destroyed in reverse order: the server is stopped first, while the store and the
    // directory it works in are still there.
    TempDir dir_;
    std::string store_;
    std::unique_ptr<Server> server_;
};

TEST_F(ServeEventsTest, StreamsEveryEntryOnceInOrderAndResumes)
{
    Output o = runProgram({"/usr/bin/python3", SSE_CLIENT, std::to_string(server_->port()), "admin",
                           "admin-pass-5150", JRLCTL_BIN, store_},
                          dir_.path());
    EXPECT_EQ(o.exitCode, 0) << o.err;
    const std::vector<std::string> lines = jrltest::lines(o.out);
    // Fatal, and with both outputs shown: a script that stopped early prints fewer lines, and
    // those it did print could still begin with "ok ".
    ASSERT_EQ(lines.size(), 5u) << o.out << o.err;
    for (const std::string &line : lines)
        EXPECT_EQ(line.rfind("ok ", 0), 0u) << line;
    EXPECT_NE(server_->log().find("listening"), std::string::npos);
}

TEST_F(ServeEventsTest, RefusesStreamsItCannotServe)
{
    const std::string url = server_->url(kSse);
    struct Case {
        const char *name;
        std::vector<std::string> args;
        std::string query;
        int status;
        const char *messageId; // of the error, "" for none
    } const kCases[] = {
        {"no credentials", {}, "", 401, "JrlServe.1.0.CredentialsNeeded"},
        {"filter on an unknown property",
         {"-u", "reader:reader-pass-5150"},
         "?$filter=Severity%20eq%20OK",
         400,
         "JrlServe.1.0.FilterInvalid"},
        {"filter not closed",
         {"-u", "reader:reader-pass-5150"},
         "?$filter=(MessageId%20eq%20x",
         400,
         "JrlServe.1.0.FilterInvalid"},
        {"resume after an ID never given",
         {"-u", "reader:reader-pass-5150", "-H", "Last-Event-ID: 17"},
         "",
         400,
         "JrlServe.1.0.EventIdUnknown"},
        {"paging",
         {"-u", "reader:reader-pass-5150"},
         "?$top=3",
         400,
         "JrlServe.1.0.QueryNotSupportedHere"},
        {"HEAD: the head alone", {"-u", "reader:reader-pass-5150", "-I"}, "", 200, ""},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        // A stream has no end of its own, so a request accepted by mistake would hang the test; -m
        // 5 makes curl give up after 5 s.
        std::vector<std::string> args{"-m", "5"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back(url + c.query);
        const jrltest::Reply r = jrltest::curl(dir_.path(), args);
        EXPECT_EQ(r.status, c.status) << r.headers << r.body;
        if (*c.messageId) {
            EXPECT_EQ(r.data()["error"]["code"], c.messageId) << r.body;
        } else {
            EXPECT_NE(r.header("Content-Type").find("text/event-stream"), std::string::npos)
                << r.headers;
        }
    }
    // A ReadOnly account may read the stream: it answers with its opening comment.
    const jrltest::Reply open =
        jrltest::curl(dir_.path(), {"-N", "-m", "1", "-u", "reader:reader-pass-5150", url});
    // curl is cut off after 1 s, as the stream would go on. Only the start is compared, since
    // events or keep-alives may follow it.
    EXPECT_EQ(open.body.rfind(": jrlctl event stream\n", 0), 0u) << open.body;
}

TEST_F(ServeEventsTest, AStreamEndsWithItsAccount)
{
    // A reader's stream is open; then its password changes on the host.
    const std::string out = dir_.file("stream.out");
    jrltest::Streams streams;
    streams.out = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const auto started = std::chrono::steady_clock::now();
    const pid_t curl = jrltest::startProgram(
        {"curl", "-s", "-N", "-m", "20", "-u", "reader:reader-pass-5150", server_->url(kSse)},
        streams);
    ::close(streams.out);
    // Waits up to 100 x 20 ms for the opening comment. Without this the password could change
    // before curl has logged in, and the test would see a refused login instead of an open stream
    // being ended.
    for (int i = 0; i < 100 && jrltest::readFile(out).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(jrltest::readFile(out).rfind(": jrlctl event stream", 0), 0u);
    const std::string pw = dir_.file("pw.new");
    std::ofstream(pw) << "reader-pass-6160\n";
    ASSERT_EQ(tool({"serve", "--add-user", "reader", "--password-file", pw}).exitCode, 0);
    // curl ends when the server ends the stream, long before its own 20 s.
    EXPECT_EQ(jrltest::waitProgram(curl).code, 0);
    // The clock started before curl did, so the 10 s cover the wait and the password change as
    // well. A curl that ran into its own limit would exit with 28, not 0.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
}

TEST_F(ServeEventsTest, TheServiceSaysWhereAndHowMany)
{
    const jrltest::Reply r = jrltest::get(dir_.path(), server_->url("/redfish/v1/EventService"),
                                          "reader", "reader-pass-5150");
    // As d is not const, operator[] on a missing key yields null, which fails the comparison below
    // instead of stopping the test.
    json d = r.data();
    ASSERT_TRUE(d.is_object()) << r.body;
    EXPECT_EQ(d["ServerSentEventUri"], kSse);
    EXPECT_EQ(d["Oem"]["Jrlctl"]["MaxStreamsPerAccount"], 4); // sse_client.py meets it
    EXPECT_EQ(d["Oem"]["Jrlctl"]["KeepAliveSeconds"], 1);
    for (const char *p : {"MessageId", "RegistryPrefix", "ResourceType", "OriginResource"})
        EXPECT_EQ(d["SSEFilterPropertiesSupported"][p], true) << p;
}

} // namespace
