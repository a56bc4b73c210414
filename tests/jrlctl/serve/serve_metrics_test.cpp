// GET /metrics of `jrlctl serve`: the exposition read back by the Prometheus client library's
// parser (Debian's python3-prometheus-client), the families and their types, counters that
// move with the requests made between two scrapes, the logs' gauges, and who may read it.
#include "run_tool.hpp"
#include "serve/http_client.hpp"
#include "serve/serve_server.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <map>

using jrltest::Output;
using jrltest::runProgram;
using jrltest::runTool;
using jrltest::Server;
using jrltest::TempDir;
using json = nlohmann::json;

namespace
{

constexpr const char kEntries[] = "/redfish/v1/Managers/BMC/LogServices/EventLog/Entries";
constexpr const char kEntriesRoute[] = "/redfish/v1/Managers/BMC/LogServices/{log}/Entries";
constexpr const char kAdminPw[] = "metrics-admin-5521";
constexpr const char kReaderPw[] = "metrics-reader-8804";

// One scrape, parsed: family name -> its type and samples.
struct Scrape {
    std::map<std::string, std::string> types;
    json samples = json::array(); // [name, labels, value] of every family

    // The value of the sample of that name whose labels include these; -1 when there is none.
    double value(const std::string &name, const json &labels = json::object()) const
    {
        for (const json &s : samples) {
            if (s[0] != name)
                continue;
            bool all = true;
            for (const auto &[k, v] : labels.items())
                all = all && s[1].contains(k) && s[1][k] == v;
            if (all)
                return s[2].get<double>();
        }
        return -1;
    }
};

class ServeMetricsTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        store_ = dir_.file("log.db");
        ASSERT_EQ(tool({"demo", "--events", "120", "--seed", "5"}).exitCode, 0);
        addUser("admin", "Administrator", kAdminPw);
        addUser("reader", "ReadOnly", kReaderPw);
    }

    Output tool(std::vector<std::string> args)
    {
        args.insert(args.begin(), {"--store", store_});
        return runTool(args, dir_.path());
    }
    void addUser(const std::string &name, const std::string &role, const std::string &pw)
    {
        const std::string file = dir_.file("pw." + name);
        std::ofstream(file) << pw << "\n";
        Output o = tool({"serve", "--add-user", name, "--role", role, "--password-file", file});
        ASSERT_EQ(o.exitCode, 0) << o.err;
    }
    jrltest::Reply get(const Server &s, const std::string &path, const std::string &user,
                       const std::string &pw)
    {
        return jrltest::get(dir_.path(), s.url(path), user, pw);
    }
    // Scrapes the server as the reader and parses the answer with the Prometheus parser.
    Scrape scrape(const Server &s)
    {
        auto r = get(s, "/metrics", "reader", kReaderPw);
        Scrape out;
        EXPECT_EQ(r.status, 200) << r.body;
        EXPECT_EQ(r.header("Content-Type"), "text/plain; version=0.0.4; charset=utf-8");
        Output p = runProgram({"/usr/bin/python3", PARSE_METRICS}, dir_.path(), r.body);
        EXPECT_EQ(p.exitCode, 0) << p.err << "\n" << r.body;
        for (const json &f : json::parse(p.out, nullptr, false)) {
            out.types[f["name"]] = f["type"];
            for (const json &sample : f["samples"])
                out.samples.push_back(sample);
        }
        return out;
    }

    TempDir dir_;
    std::string store_;
};

TEST_F(ServeMetricsTest, FamiliesParseWithTheirTypes)
{
    Server s(store_, dir_.path());
    ASSERT_GT(s.port(), 0) << s.log();
    get(s, kEntries, "reader", kReaderPw); // one route with a latency
    const Scrape m = scrape(s);
    // The parser names a counter's family without its _total.
    const std::map<std::string, std::string> want = {
        {"jrlctl_serve_requests", "counter"},
        {"jrlctl_serve_request_duration_seconds", "histogram"},
        {"jrlctl_serve_login_failures", "counter"},
        {"jrlctl_serve_open_connections", "gauge"},
        {"jrlctl_serve_body_part_bytes", "gauge"},
        {"jrlctl_serve_body_part_max_bytes", "gauge"},
        {"jrlctl_log_entries", "gauge"},
        {"jrlctl_log_newest_sequence_number", "gauge"},
    };
    for (const auto &[name, type] : want) {
        ASSERT_TRUE(m.types.count(name)) << name;
        EXPECT_EQ(m.types.at(name), type) << name;
    }
    // The scrape's own connection is open while it is answered.
    EXPECT_GE(m.value("jrlctl_serve_open_connections"), 1);
}

TEST_F(ServeMetricsTest, CountersMoveWithRequests)
{
    Server s(store_, dir_.path());
    ASSERT_GT(s.port(), 0) << s.log();
    const Scrape before = scrape(s);
    const json ok = {{"route", kEntriesRoute}, {"method", "GET"}, {"code", "200"}};
    const json refused = {{"route", kEntriesRoute}, {"code", "401"}};
    const json unrouted = {{"route", "none"}, {"code", "404"}};
    const json route = {{"route", kEntriesRoute}};
    const std::string total = "jrlctl_serve_requests_total";
    const std::string count = "jrlctl_serve_request_duration_seconds_count";
    const std::string failures = "jrlctl_serve_login_failures_total";
    auto was = [&](const std::string &name, const json &labels) {
        return std::max(0.0, before.value(name, labels));
    };

    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(get(s, kEntries, "reader", kReaderPw).status, 200);
    ASSERT_EQ(get(s, kEntries, "reader", "wrong").status, 401);
    ASSERT_EQ(get(s, kEntries, "nobody", "wrong").status, 401);
    ASSERT_EQ(get(s, kEntries, "", "").status, 401); // no credentials: no failed login
    ASSERT_EQ(get(s, "/redfish/v1/NoSuchThing", "reader", kReaderPw).status, 404);
    ASSERT_EQ(tool({"submit", "ZTA0101", "after the first scrape", "--severity", "3"}).exitCode, 0);

    const Scrape after = scrape(s);
    EXPECT_EQ(after.value(total, ok), was(total, ok) + 5);
    EXPECT_EQ(after.value(total, refused), was(total, refused) + 3);
    EXPECT_EQ(after.value(total, unrouted), was(total, unrouted) + 1);
    EXPECT_EQ(after.value(failures), was(failures, json::object()) + 2);
    // The first scrape is counted under its own route by the second.
    EXPECT_GE(after.value(total, {{"route", "/metrics"}, {"code", "200"}}), 1);

    // The histogram: every request of the route in it, its buckets cumulative up to +Inf.
    EXPECT_EQ(after.value(count, route), was(count, route) + 8);
    double last = 0;
    for (const json &sample : after.samples) {
        if (sample[0] != "jrlctl_serve_request_duration_seconds_bucket" ||
            sample[1]["route"] != kEntriesRoute)
            continue;
        EXPECT_GE(sample[2].get<double>(), last) << sample;
        last = sample[2].get<double>();
        if (sample[1]["le"] == "+Inf") {
            EXPECT_EQ(last, after.value(count, route));
        }
    }
    EXPECT_GT(after.value("jrlctl_serve_request_duration_seconds_sum", route), 0);

    // The log's gauges follow the submission made by another process.
    const json events = {{"log", "EventLog"}};
    EXPECT_EQ(after.value("jrlctl_log_entries", events),
              before.value("jrlctl_log_entries", events) + 1);
    EXPECT_EQ(after.value("jrlctl_log_newest_sequence_number", events),
              before.value("jrlctl_log_newest_sequence_number", events) + 1);
    EXPECT_GE(after.value("jrlctl_log_entries", {{"log", "SEL"}}), 0);
}

TEST_F(ServeMetricsTest, ReadByTheRoleGiven)
{
    struct Case {
        std::vector<std::string> args;
        std::string user, pw;
        int status;
    };
    const Case cases[] = {
        {{}, "reader", kReaderPw, 200},
        {{}, "admin", kAdminPw, 200},
        {{}, "", "", 401},
        {{}, "reader", "wrong", 401},
        {{"--metrics-role", "Administrator"}, "reader", kReaderPw, 403},
        {{"--metrics-role", "Administrator"}, "admin", kAdminPw, 200},
        {{"--metrics-role", "ReadOnly"}, "reader", kReaderPw, 200},
    };
    for (const Case &c : cases) {
        Server s(store_, dir_.path(), c.args);
        ASSERT_GT(s.port(), 0) << s.log();
        auto r = get(s, "/metrics", c.user, c.pw);
        EXPECT_EQ(r.status, c.status) << c.user << " " << (c.args.empty() ? "" : c.args[1]);
        if (c.status != 200) {
            EXPECT_EQ(r.body.find("jrlctl_serve_requests_total"), std::string::npos);
        }
    }
    Output o = tool({"serve", "--port", "0", "--metrics-role", "Root"});
    EXPECT_NE(o.exitCode, 0);
    EXPECT_NE(o.err.find("--metrics-role takes ReadOnly, Operator or Administrator"),
              std::string::npos)
        << o.err;
}

} // namespace
