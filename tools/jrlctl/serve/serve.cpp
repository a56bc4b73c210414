// serve.cpp - the HTTP side of `jrlctl serve`: routing, authentication, Redfish resources and
// errors, and the web page's files.
//
// Rights: the service root ("/redfish", "/redfish/v1/"), the web page and the login (POST to
// the Sessions collection) need no credentials; every other read needs an account (ReadOnly or
// Administrator), given as HTTP Basic or as a session's X-Auth-Token; ClearLog needs
// Administrator. After LoginBrake::kFree failed logins from one address, that address must wait
// (HTTP 429 with Retry-After) before it is heard again; each failure is reported on stderr.
#include "serve/serve.hpp"

#include "core/error.hpp"
#include "serve/serve_auth.hpp"
#include "serve/serve_filter.hpp"
#include "serve/serve_logs.hpp"

#include <httplib.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <regex>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace jrlctl
{
namespace
{

using json = nlohmann::ordered_json;
using namespace serve;

constexpr const char kRoot[] = "/redfish/v1";
constexpr const char kManager[] = "/redfish/v1/Managers/BMC";
constexpr const char kLogServices[] = "/redfish/v1/Managers/BMC/LogServices";
constexpr const char kSessions[] = "/redfish/v1/SessionService/Sessions";
constexpr const char kErrorRegistry[] = "JrlServe.1.0";
// Members per page when the client gives no $top.
constexpr uint64_t kDefaultTop = 200;
// Connections served at once.
constexpr size_t kWorkers = 64;

// ---- errors ---------------------------------------------------------------------------

const char *errorName(int status)
{
    switch (status) {
    case 400:
        return "InvalidRequest";
    case 401:
        return "NoValidCredentials";
    case 403:
        return "InsufficientPrivilege";
    case 404:
        return "ResourceNotFound";
    case 405:
        return "MethodNotAllowed";
    case 429:
        return "TooManyLoginFailures";
    case 501:
        return "NotImplemented";
    case 503:
        return "ServiceBusy";
    default:
        return "InternalError";
    }
}

void sendJson(httplib::Response &res, int status, const json &body)
{
    res.status = status;
    res.set_header("OData-Version", "4.0");
    res.set_header("Cache-Control", "no-store");
    res.set_content(body.dump(2, ' ', false, json::error_handler_t::replace),
                    "application/json; charset=utf-8");
}

void sendError(httplib::Response &res, int status, const std::string &message,
               const std::string &resolution = "")
{
    const std::string id = fmt::format("{}.{}", kErrorRegistry, errorName(status));
    json info = {{"@odata.type", "#Message.v1_1_1.Message"},
                 {"MessageId", id},
                 {"Message", message},
                 {"MessageArgs", json::array()},
                 {"Severity", status >= 500 ? "Critical" : "Warning"},
                 {"MessageSeverity", status >= 500 ? "Critical" : "Warning"}};
    if (!resolution.empty())
        info["Resolution"] = resolution;
    sendJson(res, status,
             {{"error", {{"code", id}, {"message", message}, {"@Message.ExtendedInfo", {info}}}}});
}

json link(const std::string &id)
{
    return {{"@odata.id", id}};
}

// ---- request helpers ------------------------------------------------------------------

std::optional<std::string> base64Decode(const std::string &in)
{
    std::string out;
    int bits = 0, value = 0;
    for (char c : in) {
        int d;
        if (c >= 'A' && c <= 'Z')
            d = c - 'A';
        else if (c >= 'a' && c <= 'z')
            d = c - 'a' + 26;
        else if (c >= '0' && c <= '9')
            d = c - '0' + 52;
        else if (c == '+')
            d = 62;
        else if (c == '/')
            d = 63;
        else if (c == '=')
            break;
        else
            return std::nullopt;
        value = (value << 6) | d;
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((value >> bits) & 0xFF);
        }
    }
    return out;
}

bool isLoopback(const std::string &address)
{
    if (address == "localhost" || address == "::1")
        return true;
    in_addr a{};
    return inet_pton(AF_INET, address.c_str(), &a) == 1 && (ntohl(a.s_addr) >> 24) == 127;
}

// Whole decimal number of a query parameter; nullopt when malformed.
std::optional<uint64_t> queryNumber(const std::string &s)
{
    if (s.empty() || s.size() > 19 || s.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    return std::stoull(s);
}

std::string encodeQueryValue(const std::string &s)
{
    std::string out;
    for (unsigned char c : s) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~')
            out += static_cast<char>(c);
        else
            out += fmt::format("%{:02X}", c);
    }
    return out;
}

// Reads a password: from the file, else from the terminal without echo, else one line of
// standard input.
std::optional<std::string> readPassword(const std::optional<std::string> &file)
{
    std::string pw;
    if (file) {
        std::ifstream in(*file);
        if (!in || !std::getline(in, pw))
            return std::nullopt;
        return pw;
    }
    if (isatty(STDIN_FILENO)) {
        termios old{};
        tcgetattr(STDIN_FILENO, &old);
        termios quiet = old;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        std::fprintf(stderr, "Password: ");
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
        const bool got = static_cast<bool>(std::getline(std::cin, pw));
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &old);
        std::fprintf(stderr, "\n");
        return got ? std::optional<std::string>(pw) : std::nullopt;
    }
    if (!std::getline(std::cin, pw))
        return std::nullopt;
    return pw;
}

// ---- the service ----------------------------------------------------------------------

struct Caller {
    std::string user;
    Role role = Role::ReadOnly;
};

class Service
{
  public:
    Service(Accounts accounts, std::string uuid) : accounts_(std::move(accounts)), uuid_(uuid) {}

    void handle(const httplib::Request &req, httplib::Response &res)
    {
        std::string path = req.path;
        while (path.size() > 1 && path.back() == '/')
            path.pop_back();
        if (req.method == "GET" || req.method == "HEAD") {
            if (const WebAsset *asset = findWebAsset(path == "" ? "/" : path)) {
                res.set_header("Cache-Control", "no-cache");
                res.set_header("X-Content-Type-Options", "nosniff");
                res.set_header("Content-Security-Policy",
                               "default-src 'self'; style-src 'self'; script-src 'self'");
                res.set_content(std::string(asset->body), asset->contentType);
                return;
            }
        }
        if (path == "/redfish")
            return only(req, res, "GET", [&] { sendJson(res, 200, {{"v1", "/redfish/v1/"}}); });
        if (path == kRoot)
            return only(req, res, "GET", [&] { sendJson(res, 200, serviceRoot()); });
        if (path == kSessions && req.method == "POST")
            return login(req, res);

        const std::optional<Caller> caller = authenticate(req, res);
        if (!caller)
            return;
        route(req, res, path, *caller);
    }

  private:
    // Runs f when the request's method is the resource's, else answers 405.
    void only(const httplib::Request &req, httplib::Response &res, const char *allowed,
              const std::function<void()> &f)
    {
        const std::string allow = allowed;
        const std::string method = req.method == "HEAD" ? "GET" : req.method;
        for (size_t at = 0; at < allow.size();) {
            const size_t end = std::min(allow.find(", ", at), allow.size());
            if (allow.compare(at, end - at, method) == 0) {
                f();
                return;
            }
            at = end + 2;
        }
        res.set_header("Allow", allow);
        sendError(res, 405,
                  fmt::format("{} is not allowed on {}; allowed: {}", req.method, req.path, allow));
    }

    std::optional<Caller> authenticate(const httplib::Request &req, httplib::Response &res)
    {
        if (req.has_header("X-Auth-Token")) {
            if (auto s = sessions_.byToken(req.get_header_value("X-Auth-Token")))
                return Caller{s->user, s->role};
            sendError(res, 401, "the session token is not valid (expired or logged out)",
                      "Log in again.");
            return std::nullopt;
        }
        const std::string auth = req.get_header_value("Authorization");
        if (auth.rfind("Basic ", 0) == 0) {
            const auto decoded = base64Decode(auth.substr(6));
            const size_t colon = decoded ? decoded->find(':') : std::string::npos;
            if (colon != std::string::npos) {
                if (auto acc =
                        checkLogin(req, res, decoded->substr(0, colon), decoded->substr(colon + 1)))
                    return Caller{acc->name, acc->role};
                return std::nullopt;
            }
        }
        res.set_header("WWW-Authenticate", "Basic realm=\"jrlctl serve\", charset=\"UTF-8\"");
        sendError(res, 401, "credentials are needed (HTTP Basic or a session's X-Auth-Token)",
                  "Log in with an account made by jrlctl serve --add-user.");
        return std::nullopt;
    }

    // Checks a name and password, minding the brake; answers the request when they fail.
    std::optional<Account> checkLogin(const httplib::Request &req, httplib::Response &res,
                                      const std::string &name, const std::string &password)
    {
        if (long wait = brake_.waitFor(req.remote_addr); wait > 0) {
            res.set_header("Retry-After", std::to_string(wait));
            sendError(res, 429,
                      fmt::format("too many failed logins from {}; try again in {} s",
                                  req.remote_addr, wait));
            return std::nullopt;
        }
        if (auto acc = accounts_.verify(name, password)) {
            brake_.succeeded(req.remote_addr);
            return acc;
        }
        brake_.failed(req.remote_addr);
        std::fprintf(stderr, "jrlctl serve: failed login for '%s' from %s\n",
                     printable(name).c_str(), req.remote_addr.c_str());
        res.set_header("WWW-Authenticate", "Basic realm=\"jrlctl serve\", charset=\"UTF-8\"");
        sendError(res, 401, "the user name or password is wrong");
        return std::nullopt;
    }

    static std::string printable(const std::string &s)
    {
        std::string out;
        for (unsigned char c : s.substr(0, 64))
            out += (c >= 0x20 && c < 0x7f) ? static_cast<char>(c) : '?';
        return out;
    }

    void login(const httplib::Request &req, httplib::Response &res)
    {
        json body = json::parse(req.body, nullptr, false);
        if (!body.is_object() || !body.contains("UserName") || !body["UserName"].is_string() ||
            !body.contains("Password") || !body["Password"].is_string())
            return sendError(res, 400, "a login takes a JSON object with UserName and Password");
        auto acc = checkLogin(req, res, body["UserName"].get<std::string>(),
                              body["Password"].get<std::string>());
        if (!acc)
            return;
        auto opened = sessions_.open(*acc);
        if (!opened)
            return sendError(res, 503, "too many open sessions", "Log out unused sessions.");
        const auto &[session, token] = *opened;
        res.set_header("X-Auth-Token", token);
        res.set_header("Location", fmt::format("{}/{}", kSessions, session.id));
        sendJson(res, 201, sessionJson(session));
    }

    json sessionJson(const Session &s)
    {
        return {{"@odata.id", fmt::format("{}/{}", kSessions, s.id)},
                {"@odata.type", "#Session.v1_3_0.Session"},
                {"Id", s.id},
                {"Name", "User Session"},
                {"UserName", s.user},
                {"Oem", {{"Jrlctl", {{"Role", roleName(s.role)}}}}}};
    }

    json serviceRoot()
    {
        return {{"@odata.id", "/redfish/v1/"},
                {"@odata.type", "#ServiceRoot.v1_5_0.ServiceRoot"},
                {"@odata.context", "/redfish/v1/$metadata#ServiceRoot.ServiceRoot"},
                {"Id", "RootService"},
                {"Name", "jrlctl Redfish Service"},
                {"RedfishVersion", "1.6.0"},
                {"UUID", uuid_},
                {"Managers", link("/redfish/v1/Managers")},
                {"SessionService", link("/redfish/v1/SessionService")},
                {"Links", {{"Sessions", link(kSessions)}}}};
    }

    void route(const httplib::Request &req, httplib::Response &res, const std::string &path,
               const Caller &caller)
    {
        static const std::regex kService(
            "/redfish/v1/Managers/BMC/LogServices/(EventLog|SEL)(/Entries(/([^/]+))?|/Actions/"
            "LogService\\.ClearLog)?");
        static const std::regex kSession("/redfish/v1/SessionService/Sessions/([0-9a-f]+)");
        std::smatch m;
        if (path == "/redfish/v1/Managers")
            return only(req, res, "GET", [&] {
                sendJson(res, 200,
                         {{"@odata.id", "/redfish/v1/Managers"},
                          {"@odata.type", "#ManagerCollection.ManagerCollection"},
                          {"@odata.context", "/redfish/v1/$metadata#ManagerCollection."
                                             "ManagerCollection"},
                          {"Name", "Manager Collection"},
                          {"Members", {link(kManager)}},
                          {"Members@odata.count", 1}});
            });
        if (path == kManager)
            return only(req, res, "GET", [&] { sendJson(res, 200, manager()); });
        if (path == kLogServices)
            return only(req, res, "GET", [&] {
                sendJson(res, 200,
                         {{"@odata.id", kLogServices},
                          {"@odata.type", "#LogServiceCollection.LogServiceCollection"},
                          {"@odata.context", "/redfish/v1/$metadata#LogServiceCollection."
                                             "LogServiceCollection"},
                          {"Name", "Log Service Collection"},
                          {"Members",
                           {link(std::string(kLogServices) + "/EventLog"),
                            link(std::string(kLogServices) + "/SEL")}},
                          {"Members@odata.count", 2}});
            });
        if (std::regex_match(path, m, kService)) {
            const LogKind kind = m[1] == "SEL" ? LogKind::Sel : LogKind::Event;
            const std::string service = std::string(kLogServices) + "/" + m[1].str();
            if (!m[2].matched)
                return only(req, res, "GET", [&] { logService(res, kind, service); });
            if (m[2].str().rfind("/Actions", 0) == 0)
                return only(req, res, "POST", [&] { clearLog(req, res, kind, caller); });
            if (!m[4].matched)
                return only(req, res, "GET",
                            [&] { collection(req, res, kind, service + "/Entries"); });
            return only(req, res, "GET", [&] { oneEntry(res, kind, service + "/Entries", m[4]); });
        }
        if (path == "/redfish/v1/SessionService")
            return only(req, res, "GET", [&] {
                sendJson(res, 200,
                         {{"@odata.id", "/redfish/v1/SessionService"},
                          {"@odata.type", "#SessionService.v1_1_8.SessionService"},
                          {"Id", "SessionService"},
                          {"Name", "Session Service"},
                          {"ServiceEnabled", true},
                          {"SessionTimeout", std::chrono::seconds(Sessions::kIdleLimit).count()},
                          {"Sessions", link(kSessions)}});
            });
        if (path == kSessions)
            return only(req, res, "GET, POST", [&] { sessionList(res, caller); });
        if (std::regex_match(path, m, kSession))
            return only(req, res, req.method == "DELETE" ? "DELETE" : "GET, DELETE",
                        [&] { oneSession(req, res, m[1], caller); });
        sendError(res, 404, fmt::format("there is no resource {}", req.path));
    }

    json manager()
    {
        return {{"@odata.id", kManager},
                {"@odata.type", "#Manager.v1_10_0.Manager"},
                {"@odata.context", "/redfish/v1/$metadata#Manager.Manager"},
                {"Id", "BMC"},
                {"Name", "Management Controller"},
                {"ManagerType", "BMC"},
                {"UUID", uuid_},
                {"DateTime", isoTime(std::time(nullptr))},
                {"LogServices", link(kLogServices)},
                {"Status", {{"State", "Enabled"}, {"Health", "OK"}}}};
    }

    void logService(httplib::Response &res, LogKind kind, const std::string &id)
    {
        const bool sel = kind == LogKind::Sel;
        const std::string now = isoTime(std::time(nullptr));
        sendJson(res, 200,
                 {{"@odata.id", id},
                  {"@odata.type", "#LogService.v1_1_3.LogService"},
                  {"@odata.context", "/redfish/v1/$metadata#LogService.LogService"},
                  {"Id", sel ? "SEL" : "EventLog"},
                  {"Name", sel ? "IPMI System Event Log" : "Event Log"},
                  {"Description", sel ? "The IPMI system event log of the controller"
                                      : "The controller's event log"},
                  {"ServiceEnabled", true},
                  {"DateTime", now},
                  {"DateTimeLocalOffset", now.substr(now.size() - 6)},
                  {"MaxNumberOfRecords", sel ? 65535u : 4294967295u},
                  {"OverWritePolicy", "Unknown"},
                  {"LogEntryType", sel ? "SEL" : "Event"},
                  {"Entries", link(id + "/Entries")},
                  {"Actions",
                   {{"#LogService.ClearLog", {{"target", id + "/Actions/LogService.ClearLog"}}}}},
                  {"Status", {{"State", "Enabled"}, {"Health", "OK"}}}});
    }

    void collection(const httplib::Request &req, httplib::Response &res, LogKind kind,
                    const std::string &id)
    {
        uint64_t skip = 0, top = kDefaultTop;
        std::optional<Filter> filter;
        std::string filterText;
        for (const auto &[name, value] : req.params) {
            if (name == "$skip" || name == "$top") {
                auto n = queryNumber(value);
                if (!n || (name == "$top" && *n == 0))
                    return sendError(res, 400,
                                     fmt::format("{} takes a whole number{}, not '{}'", name,
                                                 name == "$top" ? " above 0" : "", value));
                (name == "$skip" ? skip : top) = *n;
            } else if (name == "$filter") {
                std::string error;
                filter = Filter::parse(value, error);
                if (!filter)
                    return sendError(res, 400, "$filter: " + error,
                                     "Use Severity, Created, MessageId, EntryType, Id or Message "
                                     "with eq ne gt ge lt le, and, or, not, and parentheses.");
                filterText = value;
            } else if (!name.empty() && name[0] == '$') {
                return sendError(res, 501,
                                 fmt::format("the query parameter {} is not supported", name));
            }
        }
        Failure failure;
        auto page = logs_.entries(kind, id, filter ? &*filter : nullptr, skip, top, failure);
        if (!page)
            return sendError(res, failure.status, failure.message);
        json out = {{"@odata.id", id},
                    {"@odata.type", "#LogEntryCollection.LogEntryCollection"},
                    {"@odata.context", "/redfish/v1/$metadata#LogEntryCollection."
                                       "LogEntryCollection"},
                    {"Name", kind == LogKind::Sel ? "SEL Entries" : "Event Log Entries"},
                    {"Members@odata.count", page->total},
                    {"Members", std::move(page->members)}};
        if (page->more) {
            std::string next =
                fmt::format("{}?$skip={}&$top={}", id, skip + out["Members"].size(), top);
            if (filter)
                next += "&$filter=" + encodeQueryValue(filterText);
            out["Members@odata.nextLink"] = next;
        }
        sendJson(res, 200, out);
    }

    void oneEntry(httplib::Response &res, LogKind kind, const std::string &base,
                  const std::string &idText)
    {
        auto n = queryNumber(idText);
        Failure failure{404, fmt::format("there is no entry {} in this log", idText)};
        std::optional<json> e;
        if (n && *n <= UINT32_MAX)
            e = logs_.entry(kind, base, static_cast<uint32_t>(*n), failure);
        if (!e)
            return sendError(res, failure.status, failure.message);
        sendJson(res, 200, *e);
    }

    void clearLog(const httplib::Request &req, httplib::Response &res, LogKind kind,
                  const Caller &caller)
    {
        if (caller.role != Role::Administrator)
            return sendError(res, 403,
                             fmt::format("clearing a log needs the Administrator role; {} is {}",
                                         caller.user, roleName(caller.role)));
        Failure failure;
        if (!logs_.clear(kind, caller.user, req.remote_addr, failure))
            return sendError(res, failure.status, failure.message);
        std::fprintf(stderr, "jrlctl serve: %s cleared by %s from %s\n",
                     kind == LogKind::Sel ? "the SEL" : "the event log", caller.user.c_str(),
                     req.remote_addr.c_str());
        res.status = 204;
    }

    void sessionList(httplib::Response &res, const Caller &caller)
    {
        json members = json::array();
        for (const auto &[id, s] : sessions_.all())
            if (caller.role == Role::Administrator || s.user == caller.user)
                members.push_back(link(fmt::format("{}/{}", kSessions, id)));
        const size_t n = members.size();
        sendJson(res, 200,
                 {{"@odata.id", kSessions},
                  {"@odata.type", "#SessionCollection.SessionCollection"},
                  {"Name", "Session Collection"},
                  {"Members", std::move(members)},
                  {"Members@odata.count", n}});
    }

    void oneSession(const httplib::Request &req, httplib::Response &res, const std::string &id,
                    const Caller &caller)
    {
        auto s = sessions_.byId(id);
        if (!s || (caller.role != Role::Administrator && s->user != caller.user))
            return sendError(res, 404, fmt::format("there is no session {}", id));
        if (req.method == "DELETE") {
            sessions_.close(id);
            res.status = 204;
            return;
        }
        sendJson(res, 200, sessionJson(*s));
    }

    Accounts accounts_;
    std::string uuid_;
    Sessions sessions_;
    LoginBrake brake_;
    Logs logs_;
};

// A stable UUID for the service, from the store's path.
std::string serviceUuid(const std::string &store)
{
    uint64_t h1 = 1469598103934665603ull, h2 = 1099511628211ull;
    for (unsigned char c : store) {
        h1 = (h1 ^ c) * 1099511628211ull;
        h2 = (h2 + c) * 6364136223846793005ull + 1442695040888963407ull;
    }
    return fmt::format("{:08x}-{:04x}-4{:03x}-{:04x}-{:012x}", h1 >> 32, (h1 >> 16) & 0xffff,
                       h1 & 0xfff, 0x8000 | ((h2 >> 48) & 0x3fff), h2 & 0xffffffffffffull);
}

int addUser(const ServeArgs &a, const std::string &accountsPath)
{
    auto role = roleFromName(a.role);
    if (!role)
        return failText("--role takes ReadOnly or Administrator, not " + a.role);
    auto pw = readPassword(a.passwordFile);
    if (!pw)
        return failText(a.passwordFile ? "cannot read the password from " + *a.passwordFile
                                       : "no password given on standard input");
    bool replaced = false;
    std::string error;
    if (!Accounts::addUser(accountsPath, *a.addUser, *role, *pw, replaced, error))
        return failText(error);
    fmt::print("{} account {} ({}) in {}\n", replaced ? "changed" : "added", *a.addUser,
               roleName(*role), accountsPath);
    return kExitOk;
}

} // namespace

int cmdServe(const ServeArgs &a, const std::string &store)
{
    const std::string accountsPath = a.accounts.empty() ? store + ".accounts" : a.accounts;
    if (a.addUser)
        return addUser(a, accountsPath);

    const bool tls = !a.cert.empty() || !a.key.empty();
    if (tls && (a.cert.empty() || a.key.empty()))
        return failText("--cert and --key go together");
    if (!tls && !isLoopback(a.listen) && !a.insecure)
        return failText(fmt::format("plain HTTP on {} would send passwords in clear; give "
                                    "--cert and --key, or --insecure to do it anyway",
                                    a.listen));
    Accounts accounts;
    std::string error;
    if (!accounts.load(accountsPath, error))
        return failText(error);
    if (accounts.size() == 0)
        std::fprintf(stderr,
                     "jrlctl serve: no accounts in %s: only the service root and the web page "
                     "answer; add one with jrlctl serve --add-user NAME --role ROLE\n",
                     accountsPath.c_str());

    std::unique_ptr<httplib::Server> server;
    if (tls) {
        auto s = std::make_unique<httplib::SSLServer>(a.cert.c_str(), a.key.c_str());
        if (!s->is_valid())
            return failText(fmt::format("cannot use the certificate {} and key {}", a.cert, a.key));
        server = std::move(s);
    } else {
        server = std::make_unique<httplib::Server>();
    }
    Service service(std::move(accounts), serviceUuid(store));
    auto handler = [&service](const httplib::Request &req, httplib::Response &res) {
        try {
            service.handle(req, res);
        } catch (const std::exception &e) {
            sendError(res, 500, e.what());
        }
    };
    for (auto add : {&httplib::Server::Get, &httplib::Server::Post, &httplib::Server::Put,
                     &httplib::Server::Patch, &httplib::Server::Delete})
        (server.get()->*add)(".*", handler);
    server->set_error_handler([](const httplib::Request &req, httplib::Response &res) {
        if (res.body.empty() && res.status == 404)
            sendError(res, 404, fmt::format("there is no resource {}", req.path));
    });
    server->set_payload_max_length(64 * 1024);
    server->set_keep_alive_max_count(10000);
    server->set_read_timeout(5, 0);
    // Every keep-alive connection holds a worker while it lasts: room for many clients at once.
    server->new_task_queue = [] { return new httplib::ThreadPool(kWorkers); };

    int port = a.port;
    if (port == 0)
        port = server->bind_to_any_port(a.listen);
    else if (!server->bind_to_port(a.listen, port))
        port = -1;
    if (port <= 0)
        return failText(
            fmt::format("cannot listen on {}:{}: {}", a.listen, a.port, std::strerror(errno)));
    if (!a.portFile.empty()) {
        const std::string tmp = a.portFile + ".tmp";
        std::ofstream(tmp) << port << "\n";
        std::rename(tmp.c_str(), a.portFile.c_str());
    }
    const bool v6 = a.listen.find(':') != std::string::npos;
    std::fprintf(stderr, "jrlctl serve: listening on %s://%s%s%s:%d/ (store %s)\n",
                 tls ? "https" : "http", v6 ? "[" : "", a.listen.c_str(), v6 ? "]" : "", port,
                 store.c_str());

    // SIGINT and SIGTERM end the server: a thread waits for them, the others never see them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    std::thread stopper([&] {
        int sig = 0;
        sigwait(&stopSignals, &sig);
        server->stop();
    });
    const bool ok = server->listen_after_bind();
    // Wake the stopper when the server ended on its own.
    pthread_kill(stopper.native_handle(), SIGTERM);
    stopper.join();
    std::fprintf(stderr, "jrlctl serve: stopped\n");
    return ok ? kExitOk : kExitFailed;
}

} // namespace jrlctl
