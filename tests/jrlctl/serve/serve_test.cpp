// End-to-end runs of `jrlctl serve` against real clients: curl for the protocol's details,
// Debian's redfishtool and python3-sushy as Redfish clients, headless Chromium for the web page,
// and a load of 32 concurrent keep-alive clients. Each server is started on a free loopback
// port and stopped by PID.
#include "run_tool.hpp"
#include "serve/http_client.hpp"
#include "serve/serve_server.hpp"

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <regex>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using jrltest::curl;
using jrltest::Output;
using jrltest::readFile;
using jrltest::Reply;
using jrltest::runProgram;
using jrltest::runTool;
using jrltest::Server;
using jrltest::TempDir;
using json = nlohmann::json;

namespace
{

// Drives the server from outside and compares its answers with what the command line tool says
// about the same store. ServeTest holds one store, two accounts and one server for a whole suite,
// and its tests leave the log and the accounts as they are. ServeChangesTest builds on it for
// tests that change data, provoke lockouts or need other options, and these start servers of their
// own. Many tests are tables: each row is turned into a curl call, and its status, headers or
// error body are checked. The helpers up to the fixture build URLs and credentials and check a
// message against its registry.
constexpr const char kServices[] = "/redfish/v1/Managers/BMC/LogServices";
constexpr const char kEntries[] = "/redfish/v1/Managers/BMC/LogServices/EventLog/Entries";
constexpr const char kSchemas[] = "/redfish/v1/Schemas/";
constexpr const char kAdminPw[] = "admin-pass-7781";
constexpr const char kReaderPw[] = "reader-pass-2290";

// A message (an entry or an error's extended info) as its registry has it: the registry holds
// the ID, takes as many arguments as it carries, and its text filled with them is the message.
void expectResolves(const json &registry, const std::string &prefix, const json &message,
                    bool ownSeverity = false)
{
    // The prefix ends with its dot, so cutting it off leaves the key in Messages:
    // "JrlEvents.1.0.TSV0001" without "JrlEvents.1.0." is "TSV0001". The ASSERTs leave only this
    // function, so a caller's loop goes on with its next message.
    const std::string id = message["MessageId"];
    ASSERT_EQ(id.rfind(prefix, 0), 0u) << id;
    const json &entry = registry["Messages"][id.substr(prefix.size())];
    ASSERT_TRUE(entry.is_object()) << id << " is not in the registry";
    const json &args = message["MessageArgs"];
    ASSERT_EQ(args.size(), entry["NumberOfArgs"].get<size_t>()) << id;
    std::string text = entry["Message"];
    // Counts down so that a long mark is filled before a shorter one that begins it: with ten
    // arguments "%10" is replaced first, otherwise "%1" would match inside it. The test comes
    // before the decrement, so two arguments give i = 1, then 0, and an empty list skips the loop
    // without the unsigned index wrapping.
    for (size_t i = args.size(); i-- > 0;) {
        const std::string mark = "%" + std::to_string(i + 1);
        for (size_t at; (at = text.find(mark)) != std::string::npos;)
            text.replace(at, mark.size(), args[i].get<std::string>());
    }
    EXPECT_EQ(message["Message"], text) << id;
    // An event's severity is the submitter's: the registry's is only the message's usual one.
    if (!ownSeverity) {
        // Errors of the server itself are compared here too. Log entries are checked with
        // ownSeverity set, because the same message may be submitted with another severity.
        EXPECT_EQ(message["Severity"], entry["Severity"]) << id;
    }
}

// The format must take exactly two strings. The result is cut to 511 characters, which is enough
// for a line of test output but makes this no general formatter.
std::string fmt(const char *format, const char *a, const char *b)
{
    char buf[512];
    std::snprintf(buf, sizeof buf, format, a, b);
    return buf;
}

// Keeps the unreserved characters of a URI and writes each other byte as % and two hex digits:
// "Severity eq 'OK'" becomes "Severity%20eq%20%27OK%27". It must be given a single value and not a
// whole query, as it would encode & and = too.
std::string percentEncoded(const std::string &s)
{
    std::string out;
    // Unsigned, because isalnum() is undefined for negative values other than EOF, and because a
    // negative char would print as more than two hex digits.
    for (unsigned char c : s) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            // Room for the percent sign, two digits and the closing NUL.
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02X", c);
            out += buf;
        }
    }
    return out;
}

// Encodes any bytes, NUL included, which is why the tests can build an Authorization header for a
// password that curl's -u could not carry: a program argument ends at its first NUL.
std::string base64(const std::string &in)
{
    static const char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // bits is the number of unread bits in value, less 6, so a full group of six is ready whenever
    // it is 0 or more. For "M" (77) it goes from -6 to 2, 77 >> 2 = 19 gives "T", and it falls to
    // -4.
    int value = 0, bits = -6;
    for (unsigned char c : in) {
        value = (value << 8) + c;
        bits += 8;
        while (bits >= 0) {
            out += kAlphabet[(value >> bits) & 0x3F];
            bits -= 6;
        }
    }
    // Left-over bits are padded with zeros to a last group; -6 means there are none, as after
    // every third byte. For "M" bits is -4: (77 << 8) >> 4 = 1232, whose low six bits are 16, "Q".
    // The padding below then makes it "TQ==".
    if (bits > -6)
        out += kAlphabet[((value << 8) >> (bits + 8)) & 0x3F];
    while (out.size() % 4)
        out += '=';
    return out;
}

// The path and query of one page, without host and port, so it can go to get() or to a server's
// url(). An empty filter leaves the parameter out altogether, which is a different request from an
// empty $filter. Callers pass the filter as plain text, since it is encoded here and would
// otherwise be encoded twice.
std::string entriesQuery(const std::string &filter, uint64_t skip, uint64_t top)
{
    return std::string(kEntries) + "?$skip=" + std::to_string(skip) +
           "&$top=" + std::to_string(top) +
           (filter.empty() ? "" : "&$filter=" + percentEncoded(filter));
}

// One server is started per suite and not per test. The tests therefore share its log, accounts
// and login failures: a test that submits an event, adds an account or piles up wrong passwords
// here would change what the others see. Such tests belong in ServeChangesTest.
class ServeTest : public ::testing::Test
{
  protected:
    static void SetUpTestSuite()
    {
        // The order matters: the store must be there before events go in, and the accounts before
        // the server is started and asked. A failed ASSERT returns at once and leaves the later
        // pointers null, which the tear-down allows for.
        dir_ = new TempDir;
        store_ = dir_->file("log.db");
        ASSERT_EQ(tool({"demo", "--events", "400", "--seed", "11"}).exitCode, 0);
        // The one event with known contents, found again by its ID TSV0001. Its text and user name
        // hold >, &, spaces and a quote, so the tests can see whether JSON, CSV, the web page and
        // the filters carry such characters unharmed.
        ASSERT_EQ(tool({"submit", "TSV0001", "Temp > 90 & rising", "--severity", "2", "--user",
                        "o'neil", "--ip", "192.0.2.10"})
                      .exitCode,
                  0);
        addUser(store_, "admin", "Administrator", kAdminPw);
        addUser(store_, "reader", "ReadOnly", kReaderPw);
        server_ = new Server(store_, dir_->path());
        // The constructor reports no failure itself: a port still 0 after its wait is the sign,
        // and the server's error output says why.
        ASSERT_GT(server_->port(), 0) << server_->log();
    }
    static void TearDownTestSuite()
    {
        // Stopped here and not just by the destructor, so that the exit code can be checked: a
        // server that handles SIGTERM ends with 0. The destructor's own stop() then finds no
        // process and does nothing.
        if (server_) {
            EXPECT_EQ(server_->stop(), 0) << server_->log();
        }
        delete server_;
        delete dir_;
        // A derived suite runs this set-up and tear-down again on the same static members. Left as
        // they were, the pointers would be deleted a second time if that suite's set-up failed
        // early.
        server_ = nullptr;
        dir_ = nullptr;
    }

    // The default store is read at each call, not when the function is declared, so it is the path
    // the set-up has chosen. --store goes in front of the subcommand, as it is an option of the
    // whole tool.
    static Output tool(std::vector<std::string> args, const std::string &store = store_)
    {
        args.insert(args.begin(), {"--store", store});
        return runTool(args, dir_->path());
    }
    static void addUser(const std::string &store, const std::string &name, const std::string &role,
                        const std::string &password)
    {
        // The password goes through a file, one per user name, that is written anew on each call.
        // The stream is a temporary: it is closed at the end of its statement, so the text is on
        // file before the tool reads it. Calling this for an existing name gives that account the
        // new password.
        const std::string pwFile = dir_->file("pw." + name);
        std::ofstream(pwFile) << password << "\n";
        Output o =
            tool({"serve", "--add-user", name, "--role", role, "--password-file", pwFile}, store);
        // Leaves only addUser: the caller goes on unless it wraps the call in
        // ASSERT_NO_FATAL_FAILURE. The accounts land beside the store, in a file with ".accounts"
        // added to the store's name.
        ASSERT_EQ(o.exitCode, 0) << o.err;
    }
    static Reply get(const std::string &path, const std::string &user = "reader",
                     const std::string &pw = kReaderPw)
    {
        return jrltest::get(dir_->path(), server_->url(path), user, pw);
    }
    // Sequence numbers that `jrlctl list` prints for args, newest first.
    static std::vector<uint32_t> listed(std::vector<std::string> args)
    {
        // This is the yardstick for the server's answers: the same log read by another way,
        // without HTTP. -n 0 lifts the limit on the number of entries, and the output is one JSON
        // object per line, so each line is parsed by itself.
        args.insert(args.begin(), {"-o", "json", "list", "-n", "0"});
        Output o = tool(args);
        // EXPECT and not ASSERT, because an ASSERT can only be used in a function that returns
        // nothing.
        EXPECT_EQ(o.exitCode, 0) << o.err;
        std::vector<uint32_t> seqs;
        for (const std::string &line : jrltest::lines(o.out))
            seqs.push_back(json::parse(line)["seq"].get<uint32_t>());
        return seqs;
    }
    // Every Id of the collection, following nextLink from a first page of `top`.
    static std::vector<uint32_t> walk(const std::string &filter, uint64_t top, uint64_t &count)
    {
        // Returns the Ids in the order the pages gave them, so a caller can find a gap, a repeat
        // or a wrong order by comparing it with listed(). count is set anew by each page and ends
        // as the last page's total.
        std::vector<uint32_t> ids;
        std::string next = entriesQuery(filter, 0, top);
        // The walk ends with the page that has no nextLink. The limit of 1000 pages is there for a
        // server whose links lead in a circle; the test then fails on the Ids instead of running
        // on.
        for (int pages = 0; !next.empty() && pages < 1000; ++pages) {
            Reply r = get(next);
            EXPECT_EQ(r.status, 200) << r.body;
            json d = r.data();
            count = d["Members@odata.count"].get<uint64_t>();
            for (const json &m : d["Members"])
                ids.push_back(static_cast<uint32_t>(std::stoul(m["Id"].get<std::string>())));
            next = d.contains("Members@odata.nextLink")
                       ? d["Members@odata.nextLink"].get<std::string>()
                       : "";
        }
        return ids;
    }

    // Static, as the suite's set-up and tear-down are static functions and gtest makes a new
    // fixture object for each test. Pointers let the server and directory be made and removed at
    // those two points.
    static inline TempDir *dir_ = nullptr;
    static inline std::string store_;
    static inline Server *server_ = nullptr;
};

TEST_F(ServeTest, RightsAndErrorsFollowRedfish)
{
    struct Case {
        const char *name;
        std::vector<std::string> curlArgs; // before the URL
        std::string path;
        int status;
        const char *header; // a header the reply must carry, or nullptr
    };
    const std::string reader = std::string("reader:") + kReaderPw;
    const std::string service = std::string(kServices) + "/EventLog";
    // Each row is one request that stands alone, so rows may be added or moved freely. Wrong
    // passwords are the exception to watch: failed logins from one address are counted by the
    // server, and a further few here could turn an expected 401 into 429.
    const Case cases[] = {
        {"service root without credentials", {}, "/redfish/v1/", 200, "OData-Version"},
        {"version document", {}, "/redfish", 200, nullptr},
        {"collection without credentials", {}, "/redfish/v1/Managers", 401, "WWW-Authenticate"},
        {"wrong password", {"-u", "reader:nope"}, "/redfish/v1/Managers", 401, nullptr},
        {"unknown user", {"-u", "mallory:x"}, "/redfish/v1/Managers", 401, nullptr},
        {"stale session token", {"-H", "X-Auth-Token: 00ff"}, "/redfish/v1/Managers", 401, nullptr},
        {"reader reads", {"-u", reader}, service, 200, nullptr},
        {"unknown resource", {"-u", reader}, "/redfish/v1/Nothing", 404, nullptr},
        {"no such entry", {"-u", reader}, std::string(kEntries) + "/4000000000", 404, nullptr},
        {"entry Id not a number", {"-u", reader}, std::string(kEntries) + "/abc", 404, nullptr},
        {"PATCH on entries", {"-u", reader, "-X", "PATCH", "-d", "{}"}, kEntries, 405, "Allow"},
        {"DELETE on a log service", {"-u", reader, "-X", "DELETE"}, service, 405, "Allow"},
        {"GET on an action",
         {"-u", reader},
         service + "/Actions/LogService.ClearLog",
         405,
         "Allow"},
        {"ClearLog as reader",
         {"-u", reader, "-X", "POST", "-d", "{}"},
         service + "/Actions/LogService.ClearLog",
         403,
         nullptr},
        {"bad $filter property",
         {"-u", reader},
         entriesQuery("Colour eq 'red'", 0, 5),
         400,
         nullptr},
        {"bad $filter syntax",
         {"-u", reader},
         entriesQuery("(Severity eq 'OK'", 0, 5),
         400,
         nullptr},
        {"bad severity name",
         {"-u", reader},
         entriesQuery("Severity eq 'Bad'", 0, 5),
         400,
         nullptr},
        {"bad date-time",
         {"-u", reader},
         entriesQuery("Created gt 'yesterday'", 0, 5),
         400,
         nullptr},
        {"$top of 0", {"-u", reader}, std::string(kEntries) + "?$top=0", 400, nullptr},
        {"$skip not a number", {"-u", reader}, std::string(kEntries) + "?$skip=-3", 400, nullptr},
        {"unsupported $expand", {"-u", reader}, std::string(kEntries) + "?$expand=.", 501, nullptr},
        {"paging a resource that is no collection",
         {"-u", reader},
         std::string(kServices) + "?$top=3",
         400,
         nullptr},
        // Compared whole: what follows a NUL is not dropped.
        {"password with a NUL and more",
         {"-H", "Authorization: Basic " +
                    base64(std::string("reader:") + kReaderPw + std::string("\0anything", 9))},
         "/redfish/v1/Managers",
         401,
         nullptr},
        {"password ending in a NUL",
         {"-H", "Authorization: Basic " +
                    base64(std::string("reader:") + kReaderPw + std::string("\0", 1))},
         "/redfish/v1/Managers",
         401,
         nullptr},
        {"right password as Basic",
         {"-H", "Authorization: Basic " + base64(std::string("reader:") + kReaderPw)},
         "/redfish/v1/Managers",
         200,
         nullptr},
        {"month 0",
         {"-u", reader},
         entriesQuery("Created eq '2026-00-10T00:00:00Z'", 0, 5),
         400,
         nullptr},
        {"February 30",
         {"-u", reader},
         entriesQuery("Created ge '2026-02-30T00:00:00Z'", 0, 5),
         400,
         nullptr},
        {"April 31",
         {"-u", reader},
         entriesQuery("Created lt '2026-04-31T00:00:00Z'", 0, 5),
         400,
         nullptr},
        {"offset +99:99",
         {"-u", reader},
         entriesQuery("Created lt '2026-04-01T00:00:00+99:99'", 0, 5),
         400,
         nullptr},
        {"second 99",
         {"-u", reader},
         entriesQuery("Created lt '2026-04-01T08:00:99Z'", 0, 5),
         400,
         nullptr},
        {"a segment of 3000 bytes",
         {"-u", reader},
         std::string(kEntries) + "/" + std::string(3000, '7'),
         404,
         nullptr},
        {"a segment of 64 KiB",
         {"-u", reader},
         std::string(kEntries) + "/" + std::string(64 * 1024, 'a'),
         414,
         nullptr},
        {"a login too large to read",
         {"-X", "POST", "-H", "Content-Type: application/json", "-d",
          "{\"UserName\":\"" + std::string(8000, 'x') + "\"}"},
         "/redfish/v1/SessionService/Sessions",
         413,
         nullptr},
    };
    // Read once before the loop, as the rows need it to judge their errors. If it cannot be had,
    // the test stops here rather than fail in each row for the same reason.
    const json registry = get("/redfish/v1/Registries/JrlServe.1.0.0/JrlServe.1.0.0").data();
    ASSERT_TRUE(registry.contains("Messages"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = c.curlArgs;
        args.insert(args.begin(), {"-g"}); // brackets and braces as they are
        args.push_back(server_->url(c.path));
        Reply r = curl(dir_->path(), args);
        EXPECT_EQ(r.status, c.status) << r.body;
        // Only the presence of the header is asked here; ProtocolRulesHold looks at the values.
        if (c.header) {
            EXPECT_FALSE(r.header(c.header).empty()) << r.headers;
        }
        // Every refusal in the table must have the same body: an error with a code and exactly one
        // extended message. That message is filled in again from the registry the server hands
        // out, so a status with a wrong or outdated text fails too, as does one with another
        // severity.
        if (c.status >= 400) {
            json e = r.data();
            ASSERT_TRUE(e.contains("error")) << r.body;
            EXPECT_TRUE(e["error"]["code"].is_string());
            ASSERT_EQ(e["error"]["@Message.ExtendedInfo"].size(), 1u);
            const json &info = e["error"]["@Message.ExtendedInfo"][0];
            EXPECT_TRUE(info["Message"].is_string());
            expectResolves(registry, "JrlServe.1.0.", info);
        }
    }
}

// The curl table of the protocol's rules, each checked on a resource it applies to.
TEST_F(ServeTest, ProtocolRulesHold)
{
    struct Case {
        const char *name;
        std::vector<std::string> curlArgs; // before the URL
        std::string path;
        int status;
        std::vector<std::pair<const char *, const char *>> headers; // name, a part of its value
    };
    // The credentials in curl's own form, name:password, for the rows that need them.
    const std::string reader = std::string("reader:") + kReaderPw;
    const std::string bmc = "/redfish/v1/Managers/BMC";
    const std::string service = std::string(kServices) + "/EventLog";
    // A login body as raw JSON, used by two rows: one logs in at the Members path and gets 201,
    // the other is refused with 400 because a POST takes no $select, though its credentials are
    // right.
    const std::string login =
        std::string("{\"UserName\":\"reader\",\"Password\":\"") + kReaderPw + "\"}";
    // A header may be listed twice to ask for two parts of its value, as with Link, where the
    // schema's address and rel=describedby are looked for separately. The parts need not be next
    // to each other, so the server may put other text around them.
    const Case cases[] = {
        {"unknown method", {"-X", "FAKEMETHODFORTEST"}, "/redfish/v1/", 501, {}},
        {"unknown method on a resource", {"-u", reader, "-X", "BREW"}, bmc, 501, {}},
        {"known method not allowed",
         {"-u", reader, "-X", "DELETE"},
         bmc,
         405,
         {{"Allow", "GET, HEAD, OPTIONS"}}},
        {"OPTIONS on the service root",
         {"-X", "OPTIONS"},
         "/redfish/v1/",
         200,
         {{"Allow", "GET, HEAD, OPTIONS"}}},
        {"OPTIONS on Sessions",
         {"-X", "OPTIONS"},
         "/redfish/v1/SessionService/Sessions",
         200,
         {{"Allow", "GET, HEAD, POST, OPTIONS"}}},
        {"OPTIONS on an unknown resource", {"-X", "OPTIONS"}, "/redfish/v1/Nothing", 404, {}},
        {"GET has Allow and Link",
         {"-u", reader},
         bmc,
         200,
         {{"Allow", "GET"},
          {"Link", "<http://redfish.dmtf.org/schemas/v1/Manager.v1_10_0.json>"},
          {"Link", "rel=describedby"}}},
        {"HEAD has Allow and Link",
         {"-u", reader, "-I"},
         kEntries,
         200,
         {{"Allow", "GET"}, {"Link", "LogEntryCollection.json"}}},
        {"GET of an action target",
         {"-u", reader},
         service + "/Actions/LogService.ClearLog",
         405,
         {{"Allow", "POST, OPTIONS"}}},
        {"OData-Version 4.0", {"-u", reader, "-H", "OData-Version: 4.0"}, bmc, 200, {}},
        {"OData-Version 4.1", {"-u", reader, "-H", "OData-Version: 4.1"}, bmc, 412, {}},
        {"login at Sessions/Members",
         {"-X", "POST", "-H", "Content-Type: application/json", "-d", login},
         "/redfish/v1/SessionService/Sessions/Members",
         201,
         {{"X-Auth-Token", ""}}},
        {"bad X-Auth-Token",
         {"-H", "X-Auth-Token: 00ff"},
         bmc,
         401,
         {{"WWW-Authenticate", "Basic"}}},
        {"$select on a resource", {"-u", reader}, bmc + "?$select=Id,Status/Health", 200, {}},
        {"$select malformed", {"-u", reader}, bmc + "?$select=Id,,Name", 400, {}},
        {"$select on a POST",
         {"-X", "POST", "-H", "Content-Type: application/json", "-d", login},
         "/redfish/v1/SessionService/Sessions?$select=Id",
         400,
         {}},
        {"$expand", {"-u", reader}, bmc + "?$expand=*", 501, {}},
        {"$top on a resource no collection",
         {"-u", reader},
         kServices + std::string("?$top=1"),
         400,
         {}},
        {"$metadata without credentials",
         {},
         "/redfish/v1/$metadata",
         200,
         {{"Content-Type", "application/xml"}, {"OData-Version", "4.0"}}},
        {"odata without credentials", {}, "/redfish/v1/odata", 200, {}},
        {"OEM CSDL without credentials",
         {},
         "/redfish/v1/Schemas/JrlctlLogEntry_v1.xml",
         200,
         {{"Content-Type", "application/xml"}}},
        {"registries need credentials", {}, "/redfish/v1/Registries", 401, {}},
        {"registries",
         {"-u", reader},
         "/redfish/v1/Registries",
         200,
         {{"Link", "rel=describedby"}}},
        {"JSON schemas", {"-u", reader}, "/redfish/v1/JsonSchemas", 200, {{"ETag", "\""}}},
        {"no such registry", {"-u", reader}, "/redfish/v1/Registries/Base.1.0.0", 404, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = c.curlArgs;
        args.insert(args.begin(), {"-g"});
        args.push_back(server_->url(c.path));
        Reply r = curl(dir_->path(), args);
        EXPECT_EQ(r.status, c.status) << r.headers << r.body;
        // Collects the values of the checked headers, so that the line printed below shows for
        // each row what the server really answered, also when the test passes.
        std::string shown;
        for (const auto &[name, part] : c.headers) {
            EXPECT_NE(r.header(name).find(part), std::string::npos)
                << name << ": " << r.header(name) << "\n"
                << r.headers;
            shown += fmt(" | %s: %s", name, r.header(name).c_str());
        }
        std::printf("%-36s %3d%s\n", c.name, r.status, shown.c_str());
    }

    // $select keeps what it names and the annotations.
    json selected = get(bmc + "?$select=Id,Status/Health").data();
    // Compared whole, so a property that $select should have dropped fails the test as well as one
    // that is lost. Status/Health names a nested property: Status stays, with Health alone inside
    // it. The list of pairs in braces is read by the JSON library as an object.
    EXPECT_EQ(selected, json({{"@odata.id", bmc},
                              {"@odata.type", "#Manager.v1_10_0.Manager"},
                              {"@odata.context", "/redfish/v1/$metadata#Manager.Manager"},
                              {"Id", "BMC"},
                              {"Status", {{"Health", "OK"}}}}));
    // On a collection $select works on the members and not on the collection around them: count
    // and nextLink must survive. The store holds far more than three entries, so a nextLink is
    // due.
    json members = get(std::string(kEntries) + "?$top=3&$select=Created").data();
    ASSERT_EQ(members["Members"].size(), 3u);
    EXPECT_TRUE(members.contains("Members@odata.count"));
    EXPECT_TRUE(members.contains("Members@odata.nextLink"));
    for (const json &m : members["Members"]) {
        EXPECT_TRUE(m.contains("Created") && m.contains("@odata.id")) << m;
        EXPECT_FALSE(m.contains("Message")) << m;
    }
}

// ETags: one on every read, 304 for If-None-Match with it, and If-Match guarding a change.
TEST_F(ServeTest, EntityTagsGuardReadsAndChanges)
{
    const std::string reader = std::string("reader:") + kReaderPw;
    const std::string sessions = server_->url("/redfish/v1/SessionService/Sessions");
    Reply first = get(kServices);
    const std::string tag = first.header("ETag");
    ASSERT_FALSE(tag.empty()) << first.headers;
    // Two reads with no change in between. If the tag depended on anything but the contents, say
    // the time of the request, a client could never get a 304.
    EXPECT_EQ(get(kServices).header("ETag"), tag) << "the same representation, the same tag";
    Reply same =
        curl(dir_->path(), {"-u", reader, "-H", "If-None-Match: " + tag, server_->url(kServices)});
    EXPECT_EQ(same.status, 304);
    // A 304 has no body, as the client is to use the copy it holds.
    EXPECT_TRUE(same.body.empty());
    // A list of two tags, one strong and one weak, neither of them the current one. The server has
    // to read the whole list, find no match and send the full answer.
    Reply other = curl(dir_->path(), {"-u", reader, "-H", "If-None-Match: \"0\", W/\"1\"",
                                      server_->url(kServices)});
    EXPECT_EQ(other.status, 200);

    Reply in = curl(dir_->path(),
                    {"-X", "POST", "-H", "Content-Type: application/json", "-d",
                     std::string("{\"UserName\":\"reader\",\"Password\":\"") + kReaderPw + "\"}",
                     sessions});
    ASSERT_EQ(in.status, 201) << in.body;
    // The whole header line, ready for curl's -H; from here on the session itself is the
    // credential.
    const std::string token = "X-Auth-Token: " + in.header("X-Auth-Token");
    const std::string where = server_->url(in.header("Location"));
    json session = in.data();
    EXPECT_EQ(session["Oem"]["Jrlctl"]["@odata.type"], "#JrlctlSession.v1_0_0.Session");
    // Gives the session's current tag, which the DELETE further down sends back. The GET in
    // between must leave the tag as it is, so merely using a session may not count as changing it.
    Reply read = curl(dir_->path(), {"-H", token, where});
    ASSERT_EQ(read.status, 200);
    Reply stale =
        curl(dir_->path(), {"-X", "DELETE", "-H", token, "-H", "If-Match: \"0000\"", where});
    EXPECT_EQ(stale.status, 412) << stale.body;
    // A 412 must mean that nothing was done. If the refused DELETE had closed the session all the
    // same, its token would get 401 here.
    EXPECT_EQ(curl(dir_->path(), {"-H", token, where}).status, 200) << "still open";
    // The same request with the tag that was read a moment ago goes through, so the 412 came from
    // the tag and not from the user's rights.
    Reply gone = curl(dir_->path(), {"-X", "DELETE", "-H", token, "-H",
                                     "If-Match: " + read.header("ETag"), where});
    EXPECT_EQ(gone.status, 204) << gone.body;
}

// What a validator does: walk every resource from the service root, and resolve each
// @odata.type against $metadata, each Oem.Jrlctl field against our JSON Schema, and each
// entry's MessageId against the registry the service serves.
TEST_F(ServeTest, TypesAndMessageIdsResolve)
{
    Reply meta = curl(dir_->path(), {server_->url("/redfish/v1/$metadata")});
    ASSERT_EQ(meta.status, 200);
    const std::string metaFile = dir_->file("metadata.xml");
    // Written to a file for xmllint, which checks that the document is well formed; --nonet keeps
    // it from fetching anything over the network. The names are then taken from the body with a
    // regular expression and not from a parsed tree.
    std::ofstream(metaFile) << meta.body;
    Output lint = runProgram({"xmllint", "--noout", "--nonet", metaFile}, dir_->path());
    EXPECT_EQ(lint.exitCode, 0) << lint.err;
    std::set<std::string> namespaces;
    // Takes the value of each Namespace attribute, dots and version included, such as
    // "LogEntry.v1_9_0". This is the form the type names are cut down to later on.
    const std::regex include("Namespace=\"([A-Za-z0-9_.]+)\"");
    for (auto it = std::sregex_iterator(meta.body.begin(), meta.body.end(), include);
         it != std::sregex_iterator(); ++it)
        namespaces.insert((*it)[1]);

    // seen holds the paths that were asked for, and types each @odata.type met in any answer; as
    // sets, both drop repeats.
    std::set<std::string> seen, types;
    std::vector<std::string> queue{"/redfish/v1/"};
    std::vector<json> entries;
    // A std::function, so that the lambda can call itself by name. It notes types and queues links
    // at any depth of a document. A link with # points into another resource and is not followed,
    // nor is the Uri of a schema file; both fall to the last branch, which does nothing with a
    // plain string.
    std::function<void(const json &)> collect = [&](const json &j) {
        if (j.is_object()) {
            for (const auto &[key, value] : j.items()) {
                if (key == "@odata.type")
                    types.insert(value.get<std::string>());
                else if (key == "@odata.id" && value.is_string() &&
                         value.get<std::string>().find('#') == std::string::npos)
                    queue.push_back(value);
                else if (key == "Uri" && value.is_string() &&
                         value.get<std::string>().rfind(kSchemas, 0) != 0)
                    queue.push_back(value); // a registry's Location
                else
                    collect(value);
            }
        } else if (j.is_array()) {
            for (const json &v : j)
                collect(v);
        }
    };
    // Takes the newest link first and goes on until no link is left or 200 resources were read, so
    // a service whose links never end cannot hang the test.
    while (!queue.empty() && seen.size() < 200) {
        const std::string path = queue.back();
        queue.pop_back();
        // Single entries are left out, as they are judged through the members of their collection;
        // following each would use up the limit of 200. insert() returns false in second for a
        // path already seen, which keeps links that lead back from being read again.
        if (path.find("/Entries/") != std::string::npos || !seen.insert(path).second)
            continue;
        Reply r = get(path);
        ASSERT_EQ(r.status, 200) << path << r.body;
        const json d = r.data();
        // nextLink is not among the keys that are queued, so of each Entries collection only the
        // first page is read and kept for the checks below.
        collect(d);
        if (path.size() > 8 && path.substr(path.size() - 8) == "/Entries")
            for (const json &m : d["Members"])
                entries.push_back(m);
    }
    // Proof that the walk reached the far ends of the tree. Without it a missing link would simply
    // mean fewer checks, and the test would still pass.
    for (const char *expected : {"/redfish/v1/Registries/JrlEvents.1.0.0/JrlEvents.1.0.0",
                                 "/redfish/v1/JsonSchemas/JrlctlLogEntry.v1_0_0",
                                 "/redfish/v1/Managers/BMC/LogServices/SEL/Entries"})
        EXPECT_TRUE(seen.count(expected)) << expected;
    for (const std::string &type : types) {
        SCOPED_TRACE(type);
        ASSERT_EQ(type[0], '#');
        // Cuts off the leading # and the last part: in "#LogEntry.v1_9_0.LogEntry" the last dot is
        // at 16, so 15 characters from position 1 leave "LogEntry.v1_9_0". That namespace must be
        // named in $metadata.
        EXPECT_TRUE(namespaces.count(type.substr(1, type.rfind('.') - 1)));
    }

    const json events = get("/redfish/v1/Registries/JrlEvents.1.0.0/JrlEvents.1.0.0").data();
    // The schema is found the way a client finds it, from its JsonSchemas resource through the
    // Location, and not by a path written here.
    json fileOf = get("/redfish/v1/JsonSchemas/JrlctlLogEntry.v1_0_0").data();
    const json schema = get(fileOf["Location"][0]["Uri"].get<std::string>()).data();
    // Refers into schema, which therefore has to live as long as the loop below.
    const json &fields = schema["definitions"]["LogEntry"]["properties"];
    ASSERT_GT(entries.size(), 100u);
    size_t resolved = 0;
    for (const json &e : entries) {
        SCOPED_TRACE(e["@odata.id"].get<std::string>());
        for (const auto &[key, value] : e["Oem"]["Jrlctl"].items())
            EXPECT_TRUE(fields.contains(key)) << key;
        if (!e.contains("MessageId") || e["Oem"]["Jrlctl"]["MessageId"] == "TSV0001")
            continue; // SEL records have none; the test's own submission is in no registry
        expectResolves(events, "JrlEvents.1.0.", e, true);
        ++resolved;
    }
    // The loop may skip entries, so this makes sure it did not skip nearly all of them and pass
    // without having checked anything.
    EXPECT_GT(resolved, 100u);
}

TEST_F(ServeTest, CountIsTheTrueNumberOfMatchesAfterFiltering)
{
    // The expected numbers come from the command line tool on the same store, not from constants,
    // so the test holds for whatever mix of events the demo makes.
    const std::vector<uint32_t> all = listed({});
    const std::vector<uint32_t> critical = listed({"--severity", "1"});
    const std::vector<uint32_t> warning = listed({"--severity", "2"});
    const std::vector<uint32_t> informational = listed({"--severity", "3"});
    const std::vector<uint32_t> since = listed({"--since", "2026-12-20"});
    ASSERT_FALSE(critical.empty());
    ASSERT_FALSE(warning.empty());
    ASSERT_FALSE(since.empty());
    // Severity 0 is unspecified: not OK, and no Severity the filter names; the library's
    // filters cannot select it, the server can.
    const size_t unspecified = all.size() - critical.size() - warning.size() - informational.size();
    ASSERT_GT(unspecified, 0u);
    struct Case {
        std::string filter;
        size_t count;
    };
    // Severity is ordered OK, Warning, Critical, so ge 'Warning' takes the last two. An entry
    // without severity matches no comparison by eq or ge, yet it does match ne and not. 01:00 at
    // +01:00 is midnight UTC, so that row must count the same as the one before it. all[3] is the
    // fourth newest entry, picked for an Id that surely exists.
    const Case cases[] = {
        {"", all.size()},
        {"Severity eq 'Critical'", critical.size()},
        {"Severity eq 'Critical' or Severity eq 'Warning'", critical.size() + warning.size()},
        {"Severity ge 'Warning'", critical.size() + warning.size()},
        {"Severity eq 'OK'", informational.size()},
        {"Severity ne 'OK'", all.size() - informational.size()},
        {"not (Severity ge 'OK')", unspecified},
        {"not (Severity eq 'Critical')", all.size() - critical.size()},
        {"Created ge '2026-12-20T00:00:00Z'", since.size()},
        {"Created ge '2026-12-20T01:00:00+01:00' and EntryType eq 'Event'", since.size()},
        {"Created lt '2026-12-20T00:00:00Z' or Created ge '2026-12-20T00:00:00Z'", all.size()},
        {"EntryType eq 'SEL'", 0},
        {"Id eq " + std::to_string(all[3]), 1},
        {"MessageId eq 'TSV0001'", 1},
        {"MessageId eq 'JrlEvents.1.0.TSV0001'", 1},
        {"startswith(MessageId,'tsv')", 1},
        {"contains(Message,'90 & rising')", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.filter);
        // Asks for three entries only, so the count cannot be the number of members sent: the
        // server has to count beyond the page.
        Reply r = get(entriesQuery(c.filter, 0, 3));
        ASSERT_EQ(r.status, 200) << r.body;
        json d = r.data();
        EXPECT_EQ(d["Members@odata.count"].get<size_t>(), c.count);
        EXPECT_EQ(d["Members"].size(), std::min<size_t>(3, c.count));
        // A link is due just when something is left. With 3 matches or fewer the first page is
        // also the last; with no match there are neither members nor a link.
        EXPECT_EQ(d.contains("Members@odata.nextLink"), c.count > 3);
    }
}

TEST_F(ServeTest, PagesHoldEveryMatchOnceNewestFirst)
{
    // Pairs a filter with the tool's options for the same entries. Above OK and not Critical
    // leaves Warning, so the third row must give the same list as the second by a different
    // expression.
    struct Case {
        std::string filter;
        std::vector<std::string> listArgs; // the same selection for jrlctl list
    };
    const Case cases[] = {
        {"", {}},
        {"Severity eq 'Warning'", {"--severity", "2"}},
        {"Severity gt 'OK' and Severity ne 'Critical'", {"--severity", "2"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.filter);
        uint64_t count = 0;
        // Pages of 37 cut the list at places that have no meaning in the data. Comparing the whole
        // lists then shows an entry lost or repeated at a page's edge as well as a wrong order.
        const std::vector<uint32_t> ids = walk(c.filter, 37, count);
        const std::vector<uint32_t> expected = listed(c.listArgs);
        EXPECT_EQ(ids, expected);
        EXPECT_EQ(count, expected.size());
    }
    // A page beyond the end is empty and still counts every match.
    Reply r = get(entriesQuery("", 100000, 10));
    // Skipping too far is no error: the answer is 200 with an empty list, so a client whose log
    // has shrunk meanwhile still gets the true count.
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(r.data()["Members"].size(), 0u);
    EXPECT_EQ(r.data()["Members@odata.count"].get<size_t>(), listed({}).size());
}

TEST_F(ServeTest, EntriesCarryTheirFieldsAsTyped)
{
    Reply r = get(entriesQuery("MessageId eq 'TSV0001'", 0, 1));
    ASSERT_EQ(r.status, 200);
    // Copied out of the reply, as data() is called on it just here and e is compared again further
    // down.
    const json e = r.data()["Members"][0];
    EXPECT_EQ(e["@odata.type"], "#LogEntry.v1_9_0.LogEntry");
    EXPECT_EQ(e["EntryType"], "Event");
    EXPECT_EQ(e["Severity"], "Warning");
    EXPECT_EQ(e["Message"], "Temp > 90 & rising");
    EXPECT_EQ(e["MessageId"], "JrlEvents.1.0.TSV0001");
    EXPECT_EQ(e["Oem"]["Jrlctl"]["MessageId"], "TSV0001");
    EXPECT_EQ(e["Oem"]["Jrlctl"]["UserName"], "o'neil");
    EXPECT_EQ(e["Oem"]["Jrlctl"]["IPAddress"], "192.0.2.10");
    // Created is ISO 8601 with its offset (TZ=UTC0 here).
    EXPECT_EQ(e["Created"].get<std::string>().size(), 25u);
    EXPECT_EQ(e["Created"].get<std::string>().substr(19), "+00:00");
    // The single resource is the collection's member.
    Reply one = get(e["@odata.id"].get<std::string>());
    ASSERT_EQ(one.status, 200);
    // Equal as a whole, link and tag-like annotations included. This holds for TSV0001, which is
    // in no registry; the single resource of a registered event also carries the registry's
    // Explanation.
    EXPECT_EQ(one.data(), e);
    // The log service describes itself.
    Reply svc = get(std::string(kServices) + "/EventLog");
    ASSERT_EQ(svc.status, 200);
    const json s = svc.data();
    EXPECT_EQ(s["ServiceEnabled"], true);
    EXPECT_EQ(s["Entries"]["@odata.id"], kEntries);
    EXPECT_TRUE(s.contains("MaxNumberOfRecords"));
    EXPECT_TRUE(s.contains("OverWritePolicy"));
    EXPECT_EQ(s["DateTime"].get<std::string>().substr(19), "+00:00");
}

TEST_F(ServeTest, SessionsLogInAndOut)
{
    const std::string sessions = server_->url("/redfish/v1/SessionService/Sessions");
    // A user name that is a number is a malformed request, so 400 is due and not the 401 of a
    // failed login.
    Reply bad = curl(dir_->path(), {"-X", "POST", "-H", "Content-Type: application/json", "-d",
                                    "{\"UserName\":1}", sessions});
    EXPECT_EQ(bad.status, 400);
    Reply in = curl(dir_->path(),
                    {"-X", "POST", "-H", "Content-Type: application/json", "-d",
                     std::string("{\"UserName\":\"reader\",\"Password\":\"") + kReaderPw + "\"}",
                     sessions});
    ASSERT_EQ(in.status, 201) << in.body;
    // Both come as headers: the token is sent with the requests that follow, and Location is the
    // path of the session, to be deleted at logout.
    const std::string token = in.header("X-Auth-Token");
    const std::string where = in.header("Location");
    ASSERT_FALSE(token.empty());
    ASSERT_EQ(where.rfind("/redfish/v1/SessionService/Sessions/", 0), 0u);
    EXPECT_EQ(in.data()["UserName"], "reader");
    Reply use = curl(dir_->path(), {"-H", "X-Auth-Token: " + token, server_->url(kEntries)});
    EXPECT_EQ(use.status, 200);
    // The session is deleted with its own token and no password, which is how a client logs out.
    Reply out =
        curl(dir_->path(), {"-X", "DELETE", "-H", "X-Auth-Token: " + token, server_->url(where)});
    EXPECT_EQ(out.status, 204);
    Reply after = curl(dir_->path(), {"-H", "X-Auth-Token: " + token, server_->url(kEntries)});
    // The same request got 200 before the logout, so the 401 shows that the token died with the
    // session.
    EXPECT_EQ(after.status, 401);
}

TEST_F(ServeTest, RedfishtoolListsTheLogServicesAndEntries)
{
    const std::string host = "127.0.0.1:" + std::to_string(server_->port());
    // -S Never keeps the tool on plain HTTP, which is all this server speaks. The output is
    // searched for text, so the exact spacing after "Id" is part of what is expected.
    Output services = runProgram({"redfishtool", "-r", host, "-S", "Never", "-u", "reader", "-p",
                                  kReaderPw, "Managers", "-I", "BMC", "Logs", "list"},
                                 dir_->path());
    ASSERT_EQ(services.exitCode, 0) << services.err;
    EXPECT_NE(services.out.find("\"Id\": \"EventLog\""), std::string::npos) << services.out;
    EXPECT_NE(services.out.find("\"Id\": \"SEL\""), std::string::npos) << services.out;
    Output entries =
        runProgram({"redfishtool", "-r", host, "-S", "Never", "-u", "reader", "-p", kReaderPw,
                    "Managers", "-I", "BMC", "Logs", "-i", "EventLog", "-E"},
                   dir_->path());
    ASSERT_EQ(entries.exitCode, 0) << entries.err;
    // The last argument turns exceptions off: output that is no JSON gives a discarded value, and
    // the ASSERT below then shows that output.
    json d = json::parse(entries.out, nullptr, false);
    ASSERT_TRUE(d.is_object()) << entries.out;
    EXPECT_EQ(d["Members@odata.count"].get<size_t>(), listed({}).size());
}

TEST_F(ServeTest, RedfishtoolAndSushyReadAccountsRolesAndRegistries)
{
    const std::string host = "127.0.0.1:" + std::to_string(server_->port());
    // Runs the tool as admin, since a reader would be shown only its own account. Returns the
    // parsed answer; bad output becomes a value that is no object, so a caller should check before
    // it looks inside.
    auto redfishtool = [&](std::vector<std::string> args) {
        std::vector<std::string> argv{"redfishtool", "-r",    host, "-S",    "Never",
                                      "-u",          "admin", "-p", kAdminPw};
        argv.insert(argv.end(), args.begin(), args.end());
        Output o = runProgram(argv, dir_->path());
        EXPECT_EQ(o.exitCode, 0) << o.err;
        return json::parse(o.out, nullptr, false);
    };
    json accounts = redfishtool({"AccountService", "Accounts", "list"});
    ASSERT_TRUE(accounts.is_object());
    std::set<std::string> names;
    for (const json &m : accounts["Members"])
        names.insert(m["UserName"].get<std::string>());
    // Exactly the two accounts of the set-up: a test of this suite that added one to the shared
    // store would break this check.
    EXPECT_EQ(names, (std::set<std::string>{"admin", "reader"}));
    json roles = redfishtool({"AccountService", "Roles", "list"});
    ASSERT_EQ(roles["Members"].size(), 3u) << roles;
    for (const json &m : roles["Members"])
        EXPECT_EQ(m["IsPredefined"], true) << m;
    json registry =
        redfishtool({"raw", "GET", "/redfish/v1/Registries/JrlServe.1.0.0/JrlServe.1.0.0"});
    EXPECT_EQ(registry["RegistryPrefix"], "JrlServe");
    EXPECT_TRUE(registry["Messages"].contains("EventStreamsFull")) << registry;

    Output o = runProgram(
        {"/usr/bin/python3", SUSHY_ACCOUNTS_SCRIPT, server_->url("/redfish/v1"), "admin", kAdminPw},
        dir_->path());
    ASSERT_EQ(o.exitCode, 0) << o.err;
    const std::vector<std::string> lines = jrltest::lines(o.out);
    // The lines the script must print first, in this order. The role lines spell out each role's
    // privileges, so a change of rights in the server shows up here.
    const std::vector<std::string> want = {
        "accountservice 8 5",
        "account admin Administrator True",
        "account reader ReadOnly True",
        "role Administrator "
        "Login,ConfigureManager,ConfigureUsers,ConfigureComponents,ConfigureSelf",
        "role Operator Login,ConfigureComponents,ConfigureSelf",
        "role ReadOnly Login,ConfigureSelf",
    };
    // Checked before the lines are compared, because the range taken below must not run past the
    // end. The two extra lines are the least that the registries have to add.
    ASSERT_GE(lines.size(), want.size() + 2) << o.out;
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + want.size()), want);
    // What follows must be about one of the two registries, in either order.
    for (size_t i = want.size(); i < lines.size(); ++i)
        EXPECT_TRUE(lines[i].rfind("registry JrlEvents 1.0.0 ", 0) == 0 ||
                    lines[i].rfind("registry JrlServe 1.0.0 ", 0) == 0)
            << lines[i];
}

TEST_F(ServeTest, SushyReadsTheLogServiceAndItsEntries)
{
    Output o = runProgram({"/usr/bin/python3", SUSHY_SCRIPT, server_->url("/redfish/v1"), "reader",
                           kReaderPw, std::string(kServices) + "/SEL"},
                          dir_->path());
    ASSERT_EQ(o.exitCode, 0) << o.err;
    const std::vector<std::string> lines = jrltest::lines(o.out);
    ASSERT_GE(lines.size(), 3u) << o.out;
    EXPECT_EQ(lines[0], "managers 1");
    EXPECT_EQ(lines[1], "service SEL True 65535");
    uint32_t selCount = 0;
    // The number of SEL records comes from the tool itself and is the yardstick for what the
    // client library saw; stoul() stops at the line's end.
    Output count = tool({"sel", "count"});
    ASSERT_EQ(count.exitCode, 0);
    selCount = static_cast<uint32_t>(std::stoul(count.out));
    EXPECT_EQ(lines[2], "members " + std::to_string(selCount));
    // Three lines of heading, then one per record, so a client that lost or repeated an entry
    // gives another number of lines.
    EXPECT_EQ(lines.size(), 3u + selCount);
    for (size_t i = 3; i < lines.size(); ++i)
        EXPECT_EQ(lines[i].rfind("entry ", 0), 0u) << lines[i];
}

TEST_F(ServeTest, WebPageShowsTheNewestEntriesInChromium)
{
    Reply in = curl(dir_->path(),
                    {"-X", "POST", "-H", "Content-Type: application/json", "-d",
                     std::string("{\"UserName\":\"reader\",\"Password\":\"") + kReaderPw + "\"}",
                     server_->url("/redfish/v1/SessionService/Sessions")});
    ASSERT_EQ(in.status, 201);
    // The token is passed behind the #, so the page's script can take it up without a login form.
    // Browsers do not send that part to the server.
    const std::string page = server_->url("/#token=" + in.header("X-Auth-Token"));
    // Both runs below share these options. The profile goes into the test's own directory, away
    // from that of the user, and the background services are off so that the browser makes no
    // connections of its own. The virtual time budget gives the page's script time to fetch and
    // draw the entries before the result is taken.
    std::vector<std::string> chromium{"chromium",
                                      "--headless",
                                      "--disable-gpu",
                                      "--disable-quic",
                                      "--no-first-run",
                                      "--disable-background-networking",
                                      "--disable-component-update",
                                      "--disable-sync",
                                      "--user-data-dir=" + dir_->file("chromium"),
                                      "--virtual-time-budget=5000",
                                      "--window-size=1280,900"};
    if (geteuid() == 0)
        chromium.push_back("--no-sandbox"); // Chromium refuses to start as root otherwise
    std::vector<std::string> dump = chromium;
    // Prints the document as it stands after the scripts have run, not the HTML that was sent.
    dump.insert(dump.end(), {"--dump-dom", page});
    Output dom = runProgram(dump, dir_->path());
    ASSERT_EQ(dom.exitCode, 0) << dom.err;
    // The first page holds the 50 newest entries in order, with the true total.
    const std::vector<uint32_t> newest = listed({});
    std::vector<uint32_t> rows;
    for (size_t at = 0; (at = dom.out.find("data-id=\"", at)) != std::string::npos;) {
        // Steps over the 9 characters of data-id=" to the number itself, where stoul() reads up to
        // the closing quote. It also moves the next search past this match; without it the loop
        // would find the same row forever.
        at += 9;
        rows.push_back(static_cast<uint32_t>(std::stoul(dom.out.substr(at))));
    }
    // Fatal, because the comparison after it takes its length from rows alone and needs at least
    // as many entries in newest.
    ASSERT_EQ(rows.size(), 50u) << dom.out;
    EXPECT_TRUE(std::equal(rows.begin(), rows.end(), newest.begin()));
    EXPECT_NE(dom.out.find(std::to_string(newest.size()) + " matching entries"), std::string::npos);
    // The dump is HTML again, so text that the page put in as text appears escaped. Had it been
    // inserted as markup, the characters could look different here.
    EXPECT_NE(dom.out.find("Temp &gt; 90 &amp; rising"), std::string::npos);
    // A screenshot for people to look at, kept in the build tree.
    std::vector<std::string> shot = chromium;
    // A second run of the browser with the same page and token; the session is still open, as
    // nothing has logged it out.
    shot.insert(shot.end(), {std::string("--screenshot=") + SCREENSHOT, page});
    Output s = runProgram(shot, dir_->path());
    EXPECT_EQ(s.exitCode, 0) << s.err;
    EXPECT_GT(readFile(SCREENSHOT).size(), 10000u);
}

// What the web page asks beyond the Redfish resources: a failed login it can show itself (no
// challenge, which would open the browser's dialog), its icon without credentials, the view
// exported whole and counted over time.
TEST_F(ServeTest, WebPageRequestsAnswerWithoutDialogs)
{
    Reply login = curl(dir_->path(), {"-X", "POST", "-H", "Content-Type: application/json", "-d",
                                      R"({"UserName":"reader","Password":"nope"})",
                                      server_->url("/redfish/v1/SessionService/Sessions")});
    EXPECT_EQ(login.status, 401);
    // The header must be absent or empty here, but present when a resource is asked for with a
    // wrong password: a browser answers that challenge with a dialog, while other clients rely on
    // it.
    EXPECT_EQ(login.header("WWW-Authenticate"), "") << login.headers;
    Reply resource = get("/redfish/v1/Managers", "reader", "nope");
    EXPECT_EQ(resource.status, 401);
    EXPECT_NE(resource.header("WWW-Authenticate"), "") << resource.headers;

    Reply icon = get("/favicon.ico", "");
    EXPECT_EQ(icon.status, 200);
    EXPECT_EQ(icon.header("Content-Type"), "image/svg+xml");
    EXPECT_EQ(icon.body.rfind("<svg", 0), 0u);

    const std::string logBase = std::string(kServices) + "/EventLog/Oem/Jrlctl/";
    for (const std::string filter : {"", "Severity eq 'Warning'", "contains(Message,'90 & ris')"}) {
        SCOPED_TRACE(filter);
        const std::string q = filter.empty() ? "" : "$filter=" + percentEncoded(filter);
        // The collection's own count is what the exports and the timeline are measured against,
        // filter by filter.
        const size_t total = get(entriesQuery(filter, 0, 1)).data()["Members@odata.count"];
        // Without a filter q is empty and the query ends in &, which the server has to accept.
        Reply csv = get(logBase + "Export?format=csv&" + q);
        ASSERT_EQ(csv.status, 200) << csv.body;
        EXPECT_EQ(csv.header("Content-Type"), "text/csv; charset=utf-8");
        // A header line, then one line per entry (no text of the demo holds a line break).
        EXPECT_EQ(jrltest::lines(csv.body).size(), total + 1);
        Reply jsonl = get(logBase + "Export?format=jsonl&" + q);
        ASSERT_EQ(jsonl.status, 200) << jsonl.body;
        // A set, so that an entry exported twice is counted once and the number then falls short
        // of the total.
        std::set<std::string> ids;
        for (const std::string &line : jrltest::lines(jsonl.body))
            ids.insert(json::parse(line)["Id"].get<std::string>());
        EXPECT_EQ(ids.size(), total);
        Reply counts = get(logBase + "Timeline?buckets=17&" + q);
        ASSERT_EQ(counts.status, 200) << counts.body;
        json t = counts.data();
        // Adding up every bucket and severity must give the total again: an event on the border of
        // two buckets may be neither lost nor counted in both, and one without severity has a
        // column of its own.
        size_t sum = 0;
        for (const json &b : t["Buckets"])
            for (const char *sev : {"Critical", "Warning", "OK", "Unspecified"})
                sum += b[sev].get<size_t>();
        EXPECT_EQ(sum, total);
        EXPECT_EQ(t["Total"].get<size_t>(), total);
        // At most, not exactly: the number asked for is an upper limit.
        EXPECT_LE(t["Buckets"].size(), 17u);
    }
    // The texts as submitted, each in its column.
    Reply one =
        get(logBase + "Export?format=csv&$filter=" + percentEncoded("MessageId eq 'TSV0001'"));
    // The commas on both sides show that the text fills its column unquoted; >, & and ' need no
    // quoting in CSV.
    EXPECT_NE(one.body.find(",Temp > 90 & rising,"), std::string::npos) << one.body;
    EXPECT_NE(one.body.find(",o'neil,192.0.2.10,"), std::string::npos) << one.body;
    // A window narrows the count to what lies inside it.
    Reply all = get(logBase + "Timeline");
    ASSERT_EQ(all.status, 200);
    // The start of the second bucket is a time that lies inside the log. The timeline from there
    // on must count the same entries as Created ge that time, so both take in the moment itself.
    // It is encoded because a + in a query may be read as a space.
    const std::string from = all.data()["Buckets"][1]["Start"];
    Reply later = get(logBase + "Timeline?from=" + percentEncoded(from));
    const size_t since =
        get(entriesQuery("Created ge '" + from + "'", 0, 1)).data()["Members@odata.count"];
    EXPECT_EQ(later.data()["Total"].get<size_t>(), since);

    struct Refused {
        const char *name;
        std::string path, user;
        int status;
    };
    const Refused refused[] = {
        {"export without credentials", logBase + "Export", "", 401},
        {"export of an unknown format", logBase + "Export?format=xml", "reader", 400},
        {"timeline with a bad time", logBase + "Timeline?from=yesterday", "reader", 400},
        {"timeline of no buckets", logBase + "Timeline?buckets=0", "reader", 400},
        {"export of a bad filter", logBase + "Export?$filter=Colour%20eq%201", "reader", 400},
        {"export of no such log", std::string(kServices) + "/Nothing/Oem/Jrlctl/Export", "reader",
         404},
    };
    for (const Refused &r : refused) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(get(r.path, r.user).status, r.status);
    }
    // An event of no severity says nothing rather than claim OK.
    Reply unspecified = get(entriesQuery("not (Severity ge 'OK')", 0, 3));
    ASSERT_EQ(unspecified.status, 200);
    const json members = unspecified.data()["Members"];
    ASSERT_FALSE(members.empty());
    for (const json &m : members) {
        // The property is left out altogether; the raw 0 can still be seen in the Oem part.
        EXPECT_FALSE(m.contains("Severity")) << m.dump();
        EXPECT_EQ(m["Oem"]["Jrlctl"]["EventSeverity"], 0);
    }
}

TEST_F(ServeTest, ManyConcurrentClientsAllAnswered)
{
    Reply in = curl(dir_->path(),
                    {"-X", "POST", "-H", "Content-Type: application/json", "-d",
                     std::string("{\"UserName\":\"reader\",\"Password\":\"") + kReaderPw + "\"}",
                     server_->url("/redfish/v1/SessionService/Sessions")});
    ASSERT_EQ(in.status, 201);
    // One login for all clients, so the 32 threads use the same session at the same time.
    const std::string token = in.header("X-Auth-Token");
    constexpr int kClients = 32, kRequests = 200;
    // Each thread writes only to the element with its own number, so no lock is needed. Both
    // vectors get their full size before the first thread starts; growing them later would move
    // elements that are in use.
    std::vector<std::vector<double>> latencies(kClients);
    std::vector<int> failures(kClients, 0);
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c)
        clients.emplace_back([&, c] {
            // Each thread has its own client and so its own connection, which is kept open over
            // its 200 requests.
            httplib::Client cli("127.0.0.1", server_->port());
            cli.set_keep_alive(true);
            const httplib::Headers headers{{"X-Auth-Token", token}};
            for (int i = 0; i < kRequests; ++i) {
                // Every request asks for another page, as i is the number of entries to skip, and
                // every second one has a filter. So 400 different queries are mixed, not one
                // answer repeated.
                const std::string path =
                    i % 2 ? entriesQuery("Severity eq 'Warning'", i, 20) : entriesQuery("", i, 20);
                const auto t0 = std::chrono::steady_clock::now();
                auto res = cli.Get(path.c_str(), headers);
                latencies[c].push_back(
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                        .count());
                // An empty result means there was no answer at all, such as a broken connection;
                // it counts as a failure like any status but 200. It is only counted here and
                // checked after the threads have ended.
                if (!res || res->status != 200)
                    ++failures[c];
            }
        });
    for (std::thread &t : clients)
        t.join();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::vector<double> all;
    for (const auto &l : latencies)
        all.insert(all.end(), l.begin(), l.end());
    std::sort(all.begin(), all.end());
    for (int c = 0; c < kClients; ++c)
        EXPECT_EQ(failures[c], 0) << "client " << c;
    // The figures are printed but not judged, so a slow machine does not fail the test. With 32 x
    // 200 = 6400 sorted times, p50 is at index 3200, p95 at 6080 and p99 at 6336.
    std::printf("load: %d clients x %d requests in %.2f s (%.0f requests/s); latency ms p50 "
                "%.2f p95 %.2f p99 %.2f max %.2f\n",
                kClients, kRequests, seconds, all.size() / seconds, all[all.size() / 2],
                all[all.size() * 95 / 100], all[all.size() * 99 / 100], all.back());
}

TEST_F(ServeTest, WebPageRefusesToBeFramed)
{
    Reply page = get("/", "");
    ASSERT_EQ(page.status, 200);
    // Both headers forbid showing the page in a frame: frame-ancestors is the rule in current
    // browsers, X-Frame-Options serves those that do not know it. Only the one directive is looked
    // for, so the rest of the policy may change.
    EXPECT_NE(page.header("Content-Security-Policy").find("frame-ancestors 'none'"),
              std::string::npos)
        << page.headers;
    EXPECT_EQ(page.header("X-Frame-Options"), "DENY");
}

TEST_F(ServeTest, PostWithoutContentLengthIsAnsweredAtOnce)
{
    // curl -X POST without -d sends neither Content-Length nor a body.
    const auto t0 = std::chrono::steady_clock::now();
    // Sent as the reader, so the answer is 403 and the shared log stays whole. The time limit is
    // the point: a server that waited for a body would answer only after its own timeout. The time
    // measured includes starting curl.
    Reply r =
        curl(dir_->path(),
             {"-u", std::string("reader:") + kReaderPw, "-X", "POST",
              server_->url(std::string(kServices) + "/EventLog/Actions/LogService.ClearLog")});
    const auto took = std::chrono::steady_clock::now() - t0;
    EXPECT_EQ(r.status, 403) << r.body;
    EXPECT_LT(took, std::chrono::seconds(1));
}

// Changes and lockouts get servers of their own, so the shared one stays as it was.
class ServeChangesTest : public ServeTest
{
  protected:
    // A store of the test's own: events demo events, and the shared server's two accounts.
    static void ownStore(const std::string &store, int events)
    {
        // As a derived suite, this one also runs the inherited set-up, so dir_, store_ and a
        // server on it exist beside the store made here. Failures end only this function; callers
        // use ASSERT_NO_FATAL_FAILURE to stop with it.
        ASSERT_EQ(tool({"demo", "--events", std::to_string(events)}, store).exitCode, 0);
        addUser(store, "admin", "Administrator", kAdminPw);
        addUser(store, "reader", "ReadOnly", kReaderPw);
    }
};

// A service manager may stop the server the moment it says it is ready (its port is known):
// that is a clean stop, never death by the signal's default action.
TEST_F(ServeChangesTest, StopsCleanlyTheMomentItIsReady)
{
    const std::string portFile = dir_->file("quick.port");
    // Repeated because the gap between writing the port file and being ready for the signal may be
    // tiny: a single round could pass by luck.
    for (int i = 0; i < 20; ++i) {
        // The file of the round before would otherwise look like the new server's, and the signal
        // would go too early.
        unlink(portFile.c_str());
        const pid_t pid = jrltest::startProgram(
            {JRLCTL_BIN, "--store", store_, "serve", "--port", "0", "--port-file", portFile}, {});
        // Fatal, because kill() with 0 or -1 would signal the test's own process group or every
        // process it may reach.
        ASSERT_GT(pid, 0);
        // The signal goes as soon as the port file is there, without a pause in between.
        struct stat st{};
        // Tries again without sleeping, as a pause would give the server the very time this test
        // wants to deny it. After 60 s it gives up, and the signal is sent anyway so that the
        // process can be waited for.
        for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
             stat(portFile.c_str(), &st) != 0 && std::chrono::steady_clock::now() < deadline;)
            std::this_thread::yield();
        kill(pid, SIGTERM);
        const jrltest::Exit r = jrltest::waitProgram(pid);
        // Two separate facts: signal 0 says that the process was not killed, and code 0 that it
        // ended as after a normal stop.
        EXPECT_EQ(r.signal, 0) << "round " << i;
        EXPECT_EQ(r.code, 0) << "round " << i;
    }
}

TEST_F(ServeChangesTest, ClearLogRecordsWhoClearedIt)
{
    const std::string store = dir_->file("clear.db");
    ASSERT_NO_FATAL_FAILURE(ownStore(store, 50));
    Server server(store, dir_->path());
    ASSERT_GT(server.port(), 0) << server.log();
    const std::string admin = std::string("admin:") + kAdminPw;
    const std::string events = std::string(kServices) + "/EventLog";

    Reply denied = curl(dir_->path(), {"-u", std::string("reader:") + kReaderPw, "-X", "POST", "-d",
                                       "", server.url(events + "/Actions/LogService.ClearLog")});
    EXPECT_EQ(denied.status, 403);
    // A refusal alone is not enough; the log is read by the tool to show that it still has
    // entries.
    EXPECT_NE(tool({"range"}, store).out, "the log is empty\n");
    // An action takes a JSON object, or nothing; any other body is refused and nothing cleared.
    struct Refused {
        std::vector<std::string> body;
        int status;
    } const refusals[] = {
        {{"-d", "this is not JSON"}, 415}, // curl sends it as a form
        {{"-H", "Content-Type: text/plain", "-d", "{}"}, 415},
        {{"-H", "Content-Type: application/json", "-d", "this is not JSON"}, 400},
        {{"-H", "Content-Type: application/json", "-d", "[]"}, 400},
        {{"-H", "Content-Type: application/json", "-d", "{\"a\":"}, 400},
    };
    // Taken once and compared after each refusal, so the row that did harm is the one that fails.
    const std::string before = tool({"range"}, store).out;
    for (const Refused &r : refusals) {
        SCOPED_TRACE(r.body.back());
        std::vector<std::string> args{"-u", admin, "-X", "POST"};
        args.insert(args.end(), r.body.begin(), r.body.end());
        args.push_back(server.url(events + "/Actions/LogService.ClearLog"));
        Reply reply = curl(dir_->path(), args);
        EXPECT_EQ(reply.status, r.status) << reply.body;
        EXPECT_EQ(tool({"range"}, store).out, before);
    }

    Reply cleared =
        curl(dir_->path(), {"-u", admin, "-X", "POST", "-H", "Content-Type: application/json", "-d",
                            "{}", server.url(events + "/Actions/LogService.ClearLog")});
    EXPECT_EQ(cleared.status, 204) << cleared.body;
    Reply after = curl(dir_->path(), {"-u", admin, server.url(kEntries)});
    ASSERT_EQ(after.status, 200);
    json d = after.data();
    // One entry, not none: the record of the clearing is written after the log is emptied, so it
    // survives. Its arguments are the account and the address the request came from.
    ASSERT_EQ(d["Members@odata.count"], 1) << after.body;
    EXPECT_EQ(d["Members"][0]["Oem"]["Jrlctl"]["MessageId"], "ZTR0902");
    EXPECT_EQ(d["Members"][0]["MessageArgs"], json({"admin", "127.0.0.1"}));
    EXPECT_EQ(d["Members"][0]["Message"], "Event log cleared by admin from 127.0.0.1.");

    // Clearing the SEL empties the SEL only, and the event log records who did it.
    Reply sel = curl(dir_->path(),
                     {"-u", admin, "-X", "POST", "-d", "",
                      server.url(std::string(kServices) + "/SEL/Actions/LogService.ClearLog")});
    EXPECT_EQ(sel.status, 204) << sel.body;
    EXPECT_EQ(tool({"sel", "count"}, store).out, "0\n");
    Reply last = curl(dir_->path(), {"-u", admin, server.url(entriesQuery("", 0, 5))});
    ASSERT_EQ(last.status, 200);
    json l = last.data();
    // The record of the first clearing and, as the newest, that of the SEL: clearing one log did
    // not empty the other.
    ASSERT_EQ(l["Members@odata.count"], 2) << last.body;
    EXPECT_EQ(l["Members"][0]["Oem"]["Jrlctl"]["MessageId"], "SEL0014");
    EXPECT_EQ(l["Members"][0]["MessageArgs"], json({"admin", "127.0.0.1"}));
    EXPECT_NE(server.log().find("cleared by admin from 127.0.0.1"), std::string::npos);
}

TEST_F(ServeChangesTest, AdministratorsCommentOnEvents)
{
    const std::string store = dir_->file("comment.db");
    ASSERT_NO_FATAL_FAILURE(ownStore(store, 20));
    Server server(store, dir_->path());
    ASSERT_GT(server.port(), 0) << server.log();
    const std::string admin = std::string("admin:") + kAdminPw;
    const std::string reader = std::string("reader:") + kReaderPw;
    // The action belongs to a single entry, so its address is built from the entry's Id.
    auto action = [&](const std::string &id) {
        return server.url(std::string(kEntries) + "/" + id +
                          "/Actions/Oem/JrlctlLogEntry.AddComment");
    };
    struct Case {
        const char *name;
        std::string user, id, body;
        int status;
    };
    // The refused rows come first and most aim at event 5 too, so a comment stored by one of them
    // would only be replaced by the last row. The store has 20 events, so 900 does not exist. 256
    // characters are too many for a comment.
    const Case cases[] = {
        {"reader", reader, "5", R"({"Text":"seen"})", 403},
        {"no such event", admin, "900", R"({"Text":"seen"})", 404},
        {"no text", admin, "5", R"({"Note":"seen"})", 400},
        {"empty text", admin, "5", R"({"Text":""})", 400},
        {"too long", admin, "5", R"({"Text":")" + std::string(256, 'x') + "\"}", 400},
        {"administrator", admin, "5", R"({"Text":"fan swapped <ok>"})", 204},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Reply r =
            curl(dir_->path(), {"-u", c.user, "-X", "POST", "-H", "Content-Type: application/json",
                                "-d", c.body, action(c.id)});
        EXPECT_EQ(r.status, c.status) << r.body;
    }
    Reply e = curl(dir_->path(), {"-u", reader, server.url(std::string(kEntries) + "/5")});
    ASSERT_EQ(e.status, 200);
    // Read back as the reader, who may see a comment but not write one. The text returns with its
    // < and > unchanged, and the name is that of the login, as the request carried none.
    const json comment = e.data()["Oem"]["Jrlctl"]["Comment"];
    EXPECT_EQ(comment["Text"], "fan swapped <ok>") << e.body;
    EXPECT_EQ(comment["UserName"], "admin");
    // The entry alone carries the registry's explanation beside its Resolution.
    const json oem = e.data()["Oem"]["Jrlctl"];
    EXPECT_TRUE(oem["Explanation"].is_string() && !oem["Explanation"].empty()) << e.body;
}

TEST_F(ServeChangesTest, FailedLoginsAreBrakedAndLogged)
{
    // The failures are made against a server of this test's own, so the one shared by the suite
    // does not hold back the other tests, which come from the same address.
    Server server(store_, dir_->path());
    ASSERT_GT(server.port(), 0);
    std::vector<int> statuses;
    for (int i = 0; i < 7; ++i)
        statuses.push_back(curl(dir_->path(), {"-u", "reader:wrong", server.url(kEntries)}).status);
    // Five wrong passwords are each answered with 401; from the sixth on the server no longer
    // gives a verdict but says 429.
    EXPECT_EQ(statuses, (std::vector<int>{401, 401, 401, 401, 401, 429, 429}));
    // Even the right password waits until the brake lets go.
    Reply right =
        curl(dir_->path(), {"-u", std::string("reader:") + kReaderPw, server.url(kEntries)});
    // If the right password were let through, someone trying passwords would still learn which one
    // is right. Retry-After tells a client how long to wait.
    EXPECT_EQ(right.status, 429);
    EXPECT_FALSE(right.header("Retry-After").empty());
    EXPECT_NE(server.log().find("failed login for 'reader' from 127.0.0.1"), std::string::npos);
}

TEST_F(ServeChangesTest, AccountServiceChangesTheAccountsFile)
{
    const std::string store = dir_->file("account-service.db");
    ASSERT_NO_FATAL_FAILURE(ownStore(store, 5));
    Server server(store, dir_->path());
    ASSERT_GT(server.port(), 0) << server.log();
    const std::string admin = std::string("admin:") + kAdminPw;
    const std::string reader = std::string("reader:") + kReaderPw;
    const std::string accounts = "/redfish/v1/AccountService/Accounts";
    // One request as the given user, written as name:password. The content type is sent only with
    // a body, and extra carries further headers such as If-Match.
    auto call = [&](const std::string &user, const std::string &method, const std::string &path,
                    const std::string &body = "", std::vector<std::string> extra = {}) {
        std::vector<std::string> args{"-u", user, "-X", method};
        if (!body.empty())
            args.insert(args.end(), {"-H", "Content-Type: application/json", "-d", body});
        args.insert(args.end(), extra.begin(), extra.end());
        args.push_back(server.url(path));
        return curl(dir_->path(), args);
    };
    // The rows are a story and must stay in order: "op" is created, logs in, is refused, is
    // disabled and then deleted, and each row relies on those before it. messageId tells apart
    // refusals with the same status, such as the two kinds of 409.
    struct Step {
        const char *name;
        std::string user, method, path, body;
        int status;
        const char *messageId; // of the error; "" for none
    } const kSteps[] = {
        {"a reader lists only itself", reader, "GET", accounts, "", 200, ""},
        {"a reader reads no other account", reader, "GET", accounts + "/admin", "", 403,
         "JrlServe.1.0.RoleTooLow"},
        {"a reader creates none", reader, "POST", accounts,
         R"({"UserName":"x","Password":"long-enough-1"})", 403, "JrlServe.1.0.RoleTooLow"},
        {"a reader deletes none", reader, "DELETE", accounts + "/admin", "", 403,
         "JrlServe.1.0.RoleTooLow"},
        {"a reader changes no settings", reader, "PATCH", "/redfish/v1/AccountService",
         R"({"MinPasswordLength":4})", 403, "JrlServe.1.0.RoleTooLow"},
        {"a reader raises not its role", reader, "PATCH", accounts + "/reader",
         R"({"RoleId":"Administrator"})", 403, "JrlServe.1.0.RoleTooLow"},
        {"too short a password", admin, "POST", accounts,
         R"({"UserName":"op","Password":"abc123","RoleId":"Operator"})", 400,
         "JrlServe.1.0.PasswordRejected"},
        {"created", admin, "POST", accounts,
         R"({"UserName":"op","Password":"operator-pass-1","RoleId":"Operator"})", 201, ""},
        {"created once", admin, "POST", accounts,
         R"({"UserName":"op","Password":"operator-pass-2"})", 409, "JrlServe.1.0.AccountExists"},
        {"the new account logs in", "op:operator-pass-1", "GET", accounts + "/op", "", 200, ""},
        {"an Operator manages no accounts", "op:operator-pass-1", "POST", accounts,
         R"({"UserName":"y","Password":"long-enough-1"})", 403, "JrlServe.1.0.RoleTooLow"},
        {"disabled", admin, "PATCH", accounts + "/op", R"({"Enabled":false})", 200, ""},
        {"a disabled account cannot log in", "op:operator-pass-1", "GET", accounts + "/op", "", 401,
         "JrlServe.1.0.CredentialsWrong"},
        {"the last Administrator stays one", admin, "PATCH", accounts + "/admin",
         R"({"RoleId":"ReadOnly"})", 409, "JrlServe.1.0.LastAdministrator"},
        {"and stays", admin, "DELETE", accounts + "/admin", "", 409,
         "JrlServe.1.0.LastAdministrator"},
        {"unknown property", admin, "PATCH", accounts + "/op", R"({"Locked":false})", 400,
         "JrlServe.1.0.PropertyInvalid"},
        {"deleted", admin, "DELETE", accounts + "/op", "", 204, ""},
        {"gone", admin, "GET", accounts + "/op", "", 404, "JrlServe.1.0.NoSuchResource"},
        {"roles for every account", reader, "GET", "/redfish/v1/AccountService/Roles/Operator", "",
         200, ""},
    };
    for (const Step &s : kSteps) {
        SCOPED_TRACE(s.name);
        Reply r = call(s.user, s.method, s.path, s.body);
        EXPECT_EQ(r.status, s.status) << r.body;
        if (*s.messageId) {
            EXPECT_EQ(r.data()["error"]["code"], s.messageId) << r.body;
        }
        // No answer repeats a password it was sent.
        for (const char *pw : {"abc123", "operator-pass-1", "operator-pass-2", "long-enough-1"})
            EXPECT_EQ(r.body.find(pw), std::string::npos) << r.body;
    }
    // The reader's list is compared whole: a single member, with nothing about the admin account
    // in it.
    EXPECT_EQ(call(reader, "GET", accounts).data()["Members"],
              json::array({{{"@odata.id", accounts + "/reader"}}}));

    // A user changes its own password, guarded by the account's ETag.
    Reply mine = call(reader, "GET", accounts + "/reader");
    const std::string tag = mine.header("ETag");
    ASSERT_FALSE(tag.empty());
    // Refused for its tag although user and body are right; the password must still be the old
    // one, as the next request logs in with it.
    EXPECT_EQ(call(reader, "PATCH", accounts + "/reader", R"({"Password":"reader-new-pass"})",
                   {"-H", "If-Match: \"stale\""})
                  .status,
              412);
    Reply changed = call(reader, "PATCH", accounts + "/reader", R"({"Password":"reader-new-pass"})",
                         {"-H", "If-Match: " + tag});
    EXPECT_EQ(changed.status, 200) << changed.body;
    // A password is not shown in the account, so its tag must depend on more than what a reader of
    // the resource can see. Otherwise two changes made at the same time would not notice each
    // other.
    EXPECT_NE(changed.header("ETag"), tag) << "a new password is a new version";
    // The old password fails and the new one works from the next request on, without a restart.
    EXPECT_EQ(call(reader, "GET", accounts + "/reader").status, 401);
    EXPECT_EQ(call("reader:reader-new-pass", "GET", accounts + "/reader").status, 200);

    // The file: hashes only, mode 0600, and --add-user still adds to it.
    const std::string file = store + ".accounts";
    struct stat st {
    };
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // Only the permission bits count here, as st_mode also holds the file's type. 0600 lets nobody
    // but the owner read the hashes.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const std::string text = readFile(file);
    EXPECT_EQ(text.find("reader-new-pass"), std::string::npos);
    // The deleted account must be gone from the file too, not merely hidden by the server.
    EXPECT_EQ(text.find("op:"), std::string::npos) << text;
    addUser(store, "late", "Operator", "late-pass-1234");
    // admin, reader and late: the running server has picked up an account that another process
    // added.
    EXPECT_EQ(call(admin, "GET", accounts).data()["Members@odata.count"], 3);

    // The brake follows the settings: two failures, then the address waits.
    Reply set =
        call(admin, "PATCH", "/redfish/v1/AccountService", R"({"AccountLockoutThreshold":2})");
    ASSERT_EQ(set.status, 200) << set.body;
    EXPECT_EQ(set.data()["AccountLockoutThreshold"], 2);
    // Wrong passwords for admin this time. The refused logins made earlier in this test must not
    // count towards the new limit of 2, or the first of these two would already get 429.
    EXPECT_EQ(call("admin:wrong-1", "GET", accounts).status, 401);
    EXPECT_EQ(call("admin:wrong-2", "GET", accounts).status, 401);
    // Sent with the right password, so the 429 comes from the brake and not from the credentials.
    Reply braked = call(admin, "GET", accounts);
    EXPECT_EQ(braked.status, 429) << braked.body;
    EXPECT_FALSE(braked.header("Retry-After").empty());
}

TEST_F(ServeChangesTest, RefusesUnsafeOrBrokenSetUps)
{
    struct Case {
        const char *name;
        std::vector<std::string> args;
        const char *message;
    };
    // Written by the set-up for the reader. It is a good password file for the last two rows, so
    // only the role or the name can be at fault there, and it is no certificate for the rows on
    // TLS.
    const std::string pw = dir_->file("pw.reader");
    const Case cases[] = {
        {"plain HTTP on another address", {"serve", "--listen", "0.0.0.0"}, "--insecure"},
        {"certificate without key", {"serve", "--cert", pw}, "--cert and --key go together"},
        {"unreadable certificate",
         {"serve", "--cert", pw, "--key", pw},
         "cannot use the certificate"},
        {"bad role",
         {"serve", "--add-user", "x", "--role", "Root", "--password-file", pw},
         "--role"},
        {"bad user name", {"serve", "--add-user", "a:b", "--password-file", pw}, "user name"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Output o = tool(c.args);
        // Each of these must end by itself with an error; had one been accepted for serving, the
        // tool would keep running instead of returning.
        EXPECT_EQ(o.exitCode, 1);
        EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
    }
    // The password of --add-user may come on standard input, for scripts.
    Output o = runProgram({JRLCTL_BIN, "--store", store_, "serve", "--add-user", "script",
                           "--accounts", dir_->file("other.accounts")},
                          dir_->path(), "from-stdin-4411\n");
    EXPECT_EQ(o.exitCode, 0) << o.err;
    const std::string accounts = readFile(dir_->file("other.accounts"));
    // Without --role the account is ReadOnly. $y$ is the mark of a yescrypt hash, so the file
    // holds that and not the password, as the next check confirms. --accounts sends this to a file
    // of its own, away from the shared accounts.
    EXPECT_NE(accounts.find("script:ReadOnly:$y$"), std::string::npos) << accounts;
    EXPECT_EQ(accounts.find("from-stdin"), std::string::npos);
    // Making an account needs no store and makes none.
    const std::string none = dir_->file("no-such.db");
    Output made = tool({"serve", "--add-user", "x", "--password-file", pw}, none);
    EXPECT_EQ(made.exitCode, 0) << made.err;
    // access() gives 0 for a file that exists and -1 for one that does not: the accounts file was
    // made, the store was not.
    EXPECT_NE(access((none + ".accounts").c_str(), F_OK), -1);
    EXPECT_EQ(access(none.c_str(), F_OK), -1);
}

TEST_F(ServeChangesTest, AccountChangesTakeEffectWhileServing)
{
    const std::string store = dir_->file("accounts.db");
    ASSERT_EQ(tool({"demo", "--events", "20"}, store).exitCode, 0);
    addUser(store, "keeper", "ReadOnly", "keeper-pw-1");
    addUser(store, "leaver", "ReadOnly", "leaver-pw-1");
    Server server(store, dir_->path());
    ASSERT_GT(server.port(), 0) << server.log();
    const std::string url = server.url("/redfish/v1/Managers");
    auto basic = [&](const std::string &user, const std::string &pw) {
        return curl(dir_->path(), {"-u", user + ":" + pw, url}).status;
    };
    // Opens a session and returns its token. Its check is an EXPECT, as the lambda returns a
    // value; after a failure the token is empty.
    auto login = [&](const std::string &user, const std::string &pw) {
        Reply in =
            curl(dir_->path(), {"-X", "POST", "-H", "Content-Type: application/json", "-d",
                                "{\"UserName\":\"" + user + "\",\"Password\":\"" + pw + "\"}",
                                server.url("/redfish/v1/SessionService/Sessions")});
        EXPECT_EQ(in.status, 201) << in.body;
        return in.header("X-Auth-Token");
    };
    auto withToken = [&](const std::string &token) {
        return curl(dir_->path(), {"-H", "X-Auth-Token: " + token, url}).status;
    };
    const std::string keeperToken = login("keeper", "keeper-pw-1");
    const std::string leaverToken = login("leaver", "leaver-pw-1");
    // Shows that the token works now, so the 401 later on is the effect of removing the account.
    ASSERT_EQ(withToken(leaverToken), 200);

    // An account added while serving can log in at once.
    addUser(store, "newcomer", "ReadOnly", "newcomer-pw-1");
    EXPECT_EQ(basic("newcomer", "newcomer-pw-1"), 200);

    // A changed password: the new one works, the old one and its sessions no longer.
    addUser(store, "keeper", "ReadOnly", "keeper-pw-2");
    EXPECT_EQ(basic("keeper", "keeper-pw-2"), 200);
    EXPECT_EQ(basic("keeper", "keeper-pw-1"), 401);
    // Sessions opened with the old password end too, otherwise someone who knew it could stay
    // logged in after the change.
    EXPECT_EQ(withToken(keeperToken), 401);

    // A removed account: neither Basic nor its session is taken any more.
    const std::string accounts = store + ".accounts";
    std::string kept;
    // Copies every line but the one that begins with the name and its colon; the colon keeps a
    // longer name with the same start from being dropped with it.
    for (const std::string &line : jrltest::lines(readFile(accounts)))
        if (line.rfind("leaver:", 0) != 0)
            kept += line + "\n";
    // Written beside the old file and then renamed over it. rename() swaps the file in one step,
    // so the server sees either the old accounts or the new ones and no half-written file. The
    // stream is closed before that, at the end of this statement.
    std::ofstream(accounts + ".new") << kept;
    ASSERT_EQ(std::rename((accounts + ".new").c_str(), accounts.c_str()), 0);
    EXPECT_EQ(withToken(leaverToken), 401);
    EXPECT_EQ(basic("leaver", "leaver-pw-1"), 401);
    // The other accounts go on working after the whole file has been replaced.
    EXPECT_EQ(basic("newcomer", "newcomer-pw-1"), 200);
}

TEST_F(ServeChangesTest, ConcurrentAddUsersAllLand)
{
    const std::string accounts = dir_->file("crowd.accounts");
    const std::string pw = dir_->file("pw.crowd");
    std::ofstream(pw) << "crowd-pw-5150\n";
    constexpr int kWriters = 20;
    std::vector<pid_t> pids;
    // All are started before the first is waited for, so they run at the same time and compete for
    // one file. If two read it and each wrote back its own copy, one account would be lost.
    for (int i = 0; i < kWriters; ++i)
        pids.push_back(jrltest::startProgram({JRLCTL_BIN, "--store", store_, "serve", "--add-user",
                                              "user" + std::to_string(i), "--accounts", accounts,
                                              "--password-file", pw},
                                             {}));
    for (pid_t p : pids)
        EXPECT_EQ(jrltest::waitProgram(p).code, 0);
    const std::string text = readFile(accounts);
    // The colon after the number keeps "user1" from being found in "user11". The newline in front
    // asks for a whole name at the start of a line; it also means that the accounts come after
    // some first line of the file.
    for (int i = 0; i < kWriters; ++i)
        EXPECT_NE(text.find("\nuser" + std::to_string(i) + ":ReadOnly:$y$"), std::string::npos)
            << "user" << i << " lost:\n"
            << text;
}

TEST_F(ServeChangesTest, ALogChangeIsSeenOnTheNextRequest)
{
    const std::string store = dir_->file("changes.db");
    ASSERT_EQ(tool({"demo", "--events", "60"}, store).exitCode, 0);
    addUser(store, "reader", "ReadOnly", kReaderPw);
    Server server(store, dir_->path());
    ASSERT_GT(server.port(), 0) << server.log();
    const std::string reader = std::string("reader:") + kReaderPw;
    auto count = [&](const std::string &filter) {
        Reply r = curl(dir_->path(), {"-u", reader, server.url(entriesQuery(filter, 0, 5))});
        EXPECT_EQ(r.status, 200) << r.body;
        return r.data()["Members@odata.count"].get<uint64_t>();
    };
    for (const std::string filter : {"", "Severity eq 'Warning'", "contains(Message,'x')"}) {
        SCOPED_TRACE(filter);
        // Asking twice fills whatever the server remembers for this filter, so the request after
        // the change would show an outdated number if that were not dropped.
        const uint64_t before = count(filter);
        EXPECT_EQ(count(filter), before); // remembered, and the same
        // Made to match all three filters: it is a Warning and its text has an x. So each count
        // must grow by exactly one, and the next round starts from the new number.
        ASSERT_EQ(tool({"submit", "TSV0001", "xx warm", "--severity", "2"}, store).exitCode, 0);
        EXPECT_EQ(count(filter), before + 1);
        // A second page of a remembered count holds what a walk finds.
        Reply page = curl(dir_->path(), {"-u", reader, server.url(entriesQuery(filter, 1, 2))});
        ASSERT_EQ(page.status, 200);
        EXPECT_EQ(page.data()["Members@odata.count"].get<uint64_t>(), before + 1);
        // One entry of before + 1 is skipped, which leaves before of them, and the page holds two
        // at most.
        EXPECT_EQ(page.data()["Members"].size(), std::min<uint64_t>(2, before));
    }
}

TEST_F(ServeChangesTest, ServesHttpsAndClientsCheckTheCertificate)
{
    const std::string key = dir_->file("key.pem"), cert = dir_->file("cert.pem");
    Output made = jrltest::selfSignedCertificate(dir_->path(), cert, key);
    ASSERT_EQ(made.exitCode, 0) << made.err;
    const std::string otherKey = dir_->file("other-key.pem"), otherCert = dir_->file("other.pem");
    // A second certificate that has nothing to do with the server, used below as the wrong
    // authority.
    ASSERT_EQ(jrltest::selfSignedCertificate(dir_->path(), otherCert, otherKey, false).exitCode, 0);
    Server server(store_, dir_->path(), {"--cert", cert, "--key", key});
    ASSERT_GT(server.port(), 0) << server.log();
    const std::string url = "https://127.0.0.1:" + std::to_string(server.port()) + kEntries;
    Reply ok =
        curl(dir_->path(), {"--cacert", cert, "-u", std::string("reader:") + kReaderPw, url});
    EXPECT_EQ(ok.status, 200);
    // The connection fails while the certificate is checked, before any request is sent, so no
    // credentials are given.
    Output wrongCa =
        runProgram({"curl", "-s", "-o", "/dev/null", "--cacert", otherCert, url}, dir_->path());
    EXPECT_EQ(wrongCa.exitCode, 60); // curl: peer certificate cannot be authenticated
    // -S Always makes the tool use HTTPS from the first request. The variable hides the fixture's
    // tool() for the rest of this test.
    Output tool = runProgram({"redfishtool", "-r", "127.0.0.1:" + std::to_string(server.port()),
                              "-S", "Always", "-u", "reader", "-p", kReaderPw, "Managers", "-I",
                              "BMC", "Logs", "list"},
                             dir_->path());
    EXPECT_EQ(tool.exitCode, 0) << tool.err;
    EXPECT_NE(tool.out.find("EventLog"), std::string::npos);

    // TLS 1.2 with forward secrecy and AEAD only; older versions not at all.
    struct Suite {
        std::vector<std::string> args;
        bool accepted;
    };
    // The accepted TLS 1.2 suites name ECDSA, so the server's certificate must have an EC key;
    // with another kind these rows would fail. In the last row SECLEVEL=0 lets the openssl client
    // offer TLS 1.1, so the refusal is the server's and not its own.
    const Suite suites[] = {
        {{"-tls1_2", "-cipher", "ECDHE-ECDSA-AES128-GCM-SHA256"}, true},
        {{"-tls1_2", "-cipher", "ECDHE-ECDSA-CHACHA20-POLY1305"}, true},
        {{"-tls1_2", "-cipher", "ECDHE-ECDSA-AES128-SHA256"}, false}, // CBC
        {{"-tls1_2", "-cipher", "ECDHE-ECDSA-AES256-SHA"}, false},    // CBC
        {{"-tls1_2", "-cipher", "AES128-GCM-SHA256"}, false},         // no forward secrecy
        {{"-tls1_3"}, true},
        {{"-tls1_1", "-cipher", "ALL:@SECLEVEL=0"}, false},
    };
    for (const Suite &suite : suites) {
        std::vector<std::string> argv{"openssl", "s_client", "-connect",
                                      "127.0.0.1:" + std::to_string(server.port())};
        argv.insert(argv.end(), suite.args.begin(), suite.args.end());
        SCOPED_TRACE(suite.args.back());
        // With empty input s_client ends after the handshake, and its exit code says whether the
        // handshake succeeded.
        Output o = runProgram(argv, dir_->path(), "");
        EXPECT_EQ(o.exitCode == 0, suite.accepted) << o.out << o.err;
    }
}

// A request the HTTP layer turns away spoils nothing for the next one on the same TLS
// connection: curl --next sends both over one keep-alive connection (or opens a new one, if
// the server closed the first), and the valid one is answered as usual.
TEST_F(ServeChangesTest, HttpsConnectionServesAfterARejectedRequest)
{
    const std::string key = dir_->file("key.pem"), cert = dir_->file("cert.pem");
    ASSERT_EQ(
        runProgram({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                    "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", key, "-out", cert, "-days",
                    "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"},
                   dir_->path())
            .exitCode,
        0);
    Server server(store_, dir_->path(), {"--cert", cert, "--key", key});
    ASSERT_GT(server.port(), 0) << server.log();
    const std::string url = "https://127.0.0.1:" + std::to_string(server.port()) + "/redfish/v1/";
    struct Case {
        const char *what;
        std::vector<std::string> args; // of the rejected request
    };
    // Three ways to be turned away: by the method, by a header's form and by its size. None of
    // them needs credentials, as the service root can be read without any.
    const Case cases[] = {
        {"unknown method", {"-X", "FAKEMETHODFORTEST"}},
        {"space in a header's name", {"-H", "Bad Name: x"}},
        {"header over the limit", {"-H", "X-Long: " + std::string(64 * 1024, 'a')}},
    };
    for (const Case &c : cases) {
        std::vector<std::string> argv{
            "curl", "-s",        "--cacert", cert,
            "-o",   "/dev/null", "-w",       "%{http_code} %{num_connects}\n"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        // curl forgets the options of the first request at --next, so the certificate, the output
        // file and the format are given again. That also keeps the bad method or header out of the
        // second request.
        for (const std::string &a :
             {std::string(url), std::string("--next"), std::string("-s"), std::string("--cacert"),
              cert, std::string("-o"), std::string("/dev/null"), std::string("-w"),
              std::string("%{http_code} %{num_connects}\n"), url})
            argv.push_back(a);
        Output o = runProgram(argv, dir_->path());
        std::istringstream lines(o.out);
        // Each request prints its status and the number of connections it opened. The zeros stand
        // for what is not printed, so a curl that gave up after the first request fails the check
        // for 200.
        int firstStatus = 0, firstConnects = 0, secondStatus = 0, secondConnects = 0;
        lines >> firstStatus >> firstConnects >> secondStatus >> secondConnects;
        EXPECT_GE(firstStatus, 400) << c.what << ": " << o.out << o.err;
        // Whether the second request came over the old connection (0 new ones) or a new one is
        // left to the server; the number only helps to explain a failure.
        EXPECT_EQ(secondStatus, 200) << c.what << ": the next request got " << secondStatus << " ("
                                     << secondConnects << " new connections)";
    }
}

} // namespace
