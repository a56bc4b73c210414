// serve.cpp - the Redfish side of `jrlctl serve`: the route table, authentication, Redfish
// resources and errors, and the web page's files, over the engine of http.hpp.
//
// Rights: the service root ("/redfish", "/redfish/v1/"), the web page and the login (POST to
// the Sessions collection) need no credentials; every other read needs an account (ReadOnly or
// Administrator), given as HTTP Basic or as a session's X-Auth-Token; ClearLog needs
// Administrator. After LoginBrake::kFree failed logins from one address, that address must wait
// (HTTP 429 with Retry-After) before it is heard again; each failure is reported on stderr.
// The accounts file is looked at on every authentication and read again when it changed; the
// sessions of an account that went or changed end then.
#include "serve/serve.hpp"

#include "core/error.hpp"
#include "core/timespec.hpp"
#include "serve/http.hpp"
#include "serve/serve_auth.hpp"
#include "serve/serve_filter.hpp"
#include "serve/serve_logs.hpp"
#include "serve/web_routes.hpp"

#include "ztsim.h"

#include <fmt/format.h>
#include <systemd/sd-daemon.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <span>
#include <sys/resource.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace jrlctl
{
namespace
{

using json = nlohmann::ordered_json;
using namespace serve;
using http::Request;
using http::Response;

constexpr const char kRoot[] = "/redfish/v1";
constexpr const char kManager[] = "/redfish/v1/Managers/BMC";
constexpr const char kLogServices[] = "/redfish/v1/Managers/BMC/LogServices";
constexpr const char kSessions[] = "/redfish/v1/SessionService/Sessions";
constexpr const char kErrorRegistry[] = "JrlServe.1.0";
// Members per page when the client gives no $top.
constexpr uint64_t kDefaultTop = 200;
// Bodies: a login is a small JSON object; ClearLog takes an empty one.
constexpr size_t kLoginBody = 4096;
constexpr size_t kActionBody = 1024;
// A comment: the library keeps up to 255 bytes of text.
constexpr size_t kCommentBody = 4096;

// The page's policy: our own files only, never inside another site's frame.
constexpr const char kPagePolicy[] =
    "default-src 'self'; style-src 'self'; script-src 'self'; frame-ancestors 'none'";

// ---- errors: the messages of our registry -------------------------------------------------

enum class Msg {
    MalformedRequest,
    QueryValueInvalid,
    FilterInvalid,
    QueryNotSupportedHere,
    LoginMalformed,
    CredentialsNeeded,
    CredentialsWrong,
    SessionInvalid,
    RoleTooLow,
    NoSuchResource,
    NoSuchEntry,
    NoSuchSession,
    MethodNotAllowed,
    RequestTimedOut,
    BodyTooLarge,
    TargetTooLong,
    HeadTooLarge,
    LoginsBraked,
    QueryNotSupported,
    ServiceBusy,
    SessionsFull,
    LibraryFailed,
};

struct MessageDef {
    Msg msg;
    const char *name;
    int status;
    const char *resolution; // empty: none given
};

constexpr MessageDef kMessages[] = {
    {Msg::MalformedRequest, "MalformedRequest", 400, "Send a well-formed HTTP/1.1 request."},
    {Msg::QueryValueInvalid, "QueryValueInvalid", 400, ""},
    {Msg::FilterInvalid, "FilterInvalid", 400,
     "Use Severity, Created, MessageId, EntryType, Id, Agent, Category or Message with eq ne gt "
     "ge lt le, and, "
     "or, not, and parentheses."},
    {Msg::QueryNotSupportedHere, "QueryNotSupportedHere", 400,
     "Page and filter only the Entries collections."},
    {Msg::LoginMalformed, "LoginMalformed", 400, ""},
    {Msg::CredentialsNeeded, "CredentialsNeeded", 401,
     "Log in with an account made by jrlctl serve --add-user."},
    {Msg::CredentialsWrong, "CredentialsWrong", 401, ""},
    {Msg::SessionInvalid, "SessionInvalid", 401, "Log in again."},
    {Msg::RoleTooLow, "RoleTooLow", 403, ""},
    {Msg::NoSuchResource, "NoSuchResource", 404, ""},
    {Msg::NoSuchEntry, "NoSuchEntry", 404, ""},
    {Msg::NoSuchSession, "NoSuchSession", 404, ""},
    {Msg::MethodNotAllowed, "MethodNotAllowed", 405, ""},
    {Msg::RequestTimedOut, "RequestTimedOut", 408, "Send the whole request at once."},
    {Msg::BodyTooLarge, "BodyTooLarge", 413, ""},
    {Msg::TargetTooLong, "TargetTooLong", 414, ""},
    {Msg::HeadTooLarge, "HeadTooLarge", 431, ""},
    {Msg::LoginsBraked, "LoginsBraked", 429, ""},
    {Msg::QueryNotSupported, "QueryNotSupported", 501, ""},
    {Msg::ServiceBusy, "ServiceBusy", 503, "Try again later."},
    {Msg::SessionsFull, "SessionsFull", 503, "Log out unused sessions."},
    {Msg::LibraryFailed, "LibraryFailed", 500, ""},
};

const MessageDef &messageDef(Msg m)
{
    for (const MessageDef &d : kMessages)
        if (d.msg == m)
            return d;
    return kMessages[std::size(kMessages) - 1];
}

// The message for an HTTP status the engine or the library gave.
Msg messageForStatus(int status)
{
    switch (status) {
    case 400:
        return Msg::MalformedRequest;
    case 404:
        return Msg::NoSuchEntry;
    case 408:
        return Msg::RequestTimedOut;
    case 413:
        return Msg::BodyTooLarge;
    case 414:
        return Msg::TargetTooLong;
    case 431:
        return Msg::HeadTooLarge;
    case 503:
        return Msg::ServiceBusy;
    default:
        return Msg::LibraryFailed;
    }
}

void sendJson(Response &res, int status, const json &body)
{
    res.status = status;
    res.setHeader("OData-Version", "4.0");
    res.setHeader("Cache-Control", "no-store");
    res.setHeader("Content-Type", "application/json; charset=utf-8");
    res.body = body.dump(2, ' ', false, json::error_handler_t::replace);
}

void sendError(Response &res, Msg m, const std::string &message)
{
    const MessageDef &d = messageDef(m);
    const std::string id = fmt::format("{}.{}", kErrorRegistry, d.name);
    const char *severity = d.status >= 500 ? "Critical" : "Warning";
    json info = {{"@odata.type", "#Message.v1_1_1.Message"},
                 {"MessageId", id},
                 {"Message", message},
                 {"MessageArgs", json::array()},
                 {"Severity", severity},
                 {"MessageSeverity", severity}};
    if (*d.resolution)
        info["Resolution"] = d.resolution;
    sendJson(res, d.status,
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
        value = ((value << 6) | d) & 0xFFFFFF;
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

// The segments of a path without its empty ones ("/a//b/" -> a, b).
std::vector<std::string_view> segments(std::string_view path)
{
    std::vector<std::string_view> out;
    while (!path.empty()) {
        const size_t slash = std::min(path.find('/'), path.size());
        if (slash > 0)
            out.push_back(path.substr(0, slash));
        path.remove_prefix(std::min(slash + 1, path.size()));
    }
    return out;
}

// ---- the service ----------------------------------------------------------------------

struct Caller {
    std::string user;
    Role role = Role::ReadOnly;
};

enum class Need { Nobody, Account, Administrator };
enum class Takes { Nothing, Paging }; // the query parameters a route reads

// The query parameters of a collection, checked before its handler runs.
struct Query {
    uint64_t skip = 0, top = kDefaultTop;
    std::optional<Filter> filter;
    std::string filterText;
};

class Service;

// What a handler gets: the request, the answer to fill, the path's {values} in order, the
// caller (empty user when the route needs nobody) and the checked query.
struct Call {
    const Request &req;
    Response &res;
    std::vector<std::string> values;
    Caller caller;
    Query query;
};

struct Route {
    const char *path; // segments; "{name}" stands for any one segment
    const char *methods;
    Need need;
    Takes takes;
    size_t body; // largest request body taken
    void (Service::*handler)(Call &);
};

class Service
{
  public:
    Service(std::string accountsPath, std::string uuid)
        : accounts_(std::move(accountsPath)), uuid_(std::move(uuid))
    {
    }

    bool load(std::string &error) { return accounts_.refresh(error); }
    size_t accountCount() { return accounts_.size(); }

    void handle(const Request &req, Response &res)
    {
        std::string path = req.path;
        while (path.size() > 1 && path.back() == '/')
            path.pop_back();
        if (req.method == "GET" || req.method == "HEAD") {
            if (const WebAsset *asset = findWebAsset(path)) {
                res.setHeader("Cache-Control", "no-cache");
                res.setHeader("X-Content-Type-Options", "nosniff");
                res.setHeader("X-Frame-Options", "DENY");
                res.setHeader("Content-Security-Policy", kPagePolicy);
                res.setHeader("Content-Type", asset->contentType);
                res.body = std::string(asset->body);
                return;
            }
        }
        const std::vector<std::string_view> parts = segments(path);
        const Route *found = nullptr;
        std::string allowed;
        std::vector<std::string> values;
        const std::string method = req.method == "HEAD" ? "GET" : req.method;
        for (const Route &r : routes()) {
            std::vector<std::string> v;
            if (!matches(r, parts, v))
                continue;
            if (methodListed(r.methods, method)) {
                found = &r;
                values = std::move(v);
                break;
            }
            allowed += allowed.empty() ? r.methods : std::string(", ") + r.methods;
        }
        if (!found) {
            if (allowed.empty())
                return sendError(res, Msg::NoSuchResource,
                                 fmt::format("there is no resource {}", req.path));
            res.setHeader("Allow", allowed);
            return sendError(
                res, Msg::MethodNotAllowed,
                fmt::format("{} is not allowed on {}; allowed: {}", req.method, req.path, allowed));
        }
        Call call{req, res, std::move(values), {}, {}};
        if (found->need != Need::Nobody) {
            auto caller = authenticate(req, res);
            if (!caller)
                return;
            if (found->need == Need::Administrator && caller->role != Role::Administrator)
                return sendError(res, Msg::RoleTooLow,
                                 fmt::format("{} needs the Administrator role; {} is {}", req.path,
                                             caller->user, roleName(caller->role)));
            call.caller = std::move(*caller);
        }
        if (!checkQuery(*found, req, res, call.query))
            return;
        (this->*found->handler)(call);
    }

    // The largest body the request's route takes; a request no route takes may bring a small
    // one, read and dropped before it is answered 404 or 405.
    size_t bodyLimit(const Request &req) const
    {
        const std::vector<std::string_view> parts = segments(req.path);
        for (const Route &r : routes()) {
            std::vector<std::string> v;
            if (matches(r, parts, v) && methodListed(r.methods, req.method))
                return r.body;
        }
        return kActionBody;
    }

  private:
    // The route table, defined below the class.
    static std::span<const Route> routes();

    static bool matches(const Route &r, const std::vector<std::string_view> &parts,
                        std::vector<std::string> &values)
    {
        const std::vector<std::string_view> want = segments(r.path);
        if (want.size() != parts.size())
            return false;
        for (size_t i = 0; i < want.size(); ++i) {
            if (want[i].size() > 2 && want[i].front() == '{' && want[i].back() == '}')
                values.emplace_back(parts[i]);
            else if (want[i] != parts[i])
                return false;
        }
        return true;
    }

    static bool methodListed(std::string_view methods, std::string_view method)
    {
        size_t at = 0;
        while (at < methods.size()) {
            const size_t end = std::min(methods.find(", ", at), methods.size());
            if (methods.substr(at, end - at) == method)
                return true;
            at = end + 2;
        }
        return false;
    }

    // Reads the query parameters the route takes; answers 400 or 501 for any other.
    static bool checkQuery(const Route &r, const Request &req, Response &res, Query &q)
    {
        for (const auto &[name, value] : req.params) {
            const bool paging = name == "$skip" || name == "$top" || name == "$filter";
            if (paging && r.takes != Takes::Paging) {
                sendError(res, Msg::QueryNotSupportedHere,
                          fmt::format("{} is not supported on {}", name, req.path));
                return false;
            }
            if (name == "$skip" || name == "$top") {
                auto n = queryNumber(value);
                if (!n || (name == "$top" && *n == 0)) {
                    sendError(res, Msg::QueryValueInvalid,
                              fmt::format("{} takes a whole number{}, not '{}'", name,
                                          name == "$top" ? " above 0" : "", value));
                    return false;
                }
                (name == "$skip" ? q.skip : q.top) = *n;
            } else if (name == "$filter") {
                std::string error;
                q.filter = Filter::parse(value, error);
                if (!q.filter) {
                    sendError(res, Msg::FilterInvalid, "$filter: " + error);
                    return false;
                }
                q.filterText = value;
            } else if (!name.empty() && name[0] == '$') {
                sendError(res, Msg::QueryNotSupported,
                          fmt::format("the query parameter {} is not supported", name));
                return false;
            }
        }
        return true;
    }

    std::optional<Caller> authenticate(const Request &req, Response &res)
    {
        if (req.hasHeader("X-Auth-Token")) {
            std::string ignored;
            accounts_.refresh(ignored);
            dropStaleSessions();
            if (auto s = sessions_.byToken(req.header("X-Auth-Token"))) {
                if (accounts_.stillHolds(s->user, s->role, s->accountStamp))
                    return Caller{s->user, s->role};
                sessions_.close(s->id);
            }
            sendError(res, Msg::SessionInvalid,
                      "the session token is not valid (expired, logged out or its account "
                      "changed)");
            return std::nullopt;
        }
        const std::string auth = req.header("Authorization");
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
        res.setHeader("WWW-Authenticate", "Basic realm=\"jrlctl serve\", charset=\"UTF-8\"");
        sendError(res, Msg::CredentialsNeeded,
                  "credentials are needed (HTTP Basic or a session's X-Auth-Token)");
        return std::nullopt;
    }

    // Ends the sessions of accounts that went or changed since they logged in.
    void dropStaleSessions()
    {
        const uint64_t generation = accounts_.generation();
        if (generation == sessionsChecked_.load())
            return;
        sessionsChecked_ = generation;
        sessions_.closeIf([this](const Session &s) {
            return !accounts_.stillHolds(s.user, s.role, s.accountStamp);
        });
    }

    // Checks a name and password, minding the brake; answers the request when they fail.
    std::optional<Account> checkLogin(const Request &req, Response &res, const std::string &name,
                                      const std::string &password)
    {
        const std::string &from = req.remoteAddress;
        if (long wait = brake_.waitFor(from); wait > 0) {
            res.setHeader("Retry-After", std::to_string(wait));
            sendError(res, Msg::LoginsBraked,
                      fmt::format("too many failed logins from {}; try again in {} s", from, wait));
            return std::nullopt;
        }
        std::string error;
        if (!accounts_.refresh(error))
            std::fprintf(stderr, "jrlctl serve: %s (the accounts read before stay)\n",
                         error.c_str());
        dropStaleSessions();
        if (auto acc = accounts_.verify(name, password)) {
            brake_.succeeded(from);
            return acc;
        }
        brake_.failed(from);
        std::fprintf(stderr, "jrlctl serve: failed login for '%s' from %s\n",
                     printable(name).c_str(), from.c_str());
        res.setHeader("WWW-Authenticate", "Basic realm=\"jrlctl serve\", charset=\"UTF-8\"");
        sendError(res, Msg::CredentialsWrong, "the user name or password is wrong");
        return std::nullopt;
    }

    static std::string printable(const std::string &s)
    {
        std::string out;
        for (unsigned char c : s.substr(0, 64))
            out += (c >= 0x20 && c < 0x7f) ? static_cast<char>(c) : '?';
        return out;
    }

  public:
    // ---- handlers, one per row of the route table ----

    void versions(Call &c) { sendJson(c.res, 200, {{"v1", "/redfish/v1/"}}); }

    void serviceRoot(Call &c)
    {
        sendJson(c.res, 200,
                 {{"@odata.id", "/redfish/v1/"},
                  {"@odata.type", "#ServiceRoot.v1_5_0.ServiceRoot"},
                  {"@odata.context", "/redfish/v1/$metadata#ServiceRoot.ServiceRoot"},
                  {"Id", "RootService"},
                  {"Name", "jrlctl Redfish Service"},
                  {"RedfishVersion", "1.6.0"},
                  {"UUID", uuid_},
                  {"Managers", link("/redfish/v1/Managers")},
                  {"SessionService", link("/redfish/v1/SessionService")},
                  {"Links", {{"Sessions", link(kSessions)}}}});
    }

    void login(Call &c)
    {
        json body = json::parse(c.req.body, nullptr, false);
        if (!body.is_object() || !body.contains("UserName") || !body["UserName"].is_string() ||
            !body.contains("Password") || !body["Password"].is_string())
            return sendError(c.res, Msg::LoginMalformed,
                             "a login takes a JSON object with UserName and Password");
        auto acc = checkLogin(c.req, c.res, body["UserName"].get<std::string>(),
                              body["Password"].get<std::string>());
        if (!acc) {
            // No challenge here: it would make a browser open its own login dialog over the
            // page's form (and a headless one wait for it).
            std::erase_if(c.res.headers,
                          [](const auto &h) { return h.first == "WWW-Authenticate"; });
            return;
        }
        auto opened = sessions_.open(*acc);
        if (!opened)
            return sendError(c.res, Msg::SessionsFull, "too many open sessions");
        const auto &[session, token] = *opened;
        c.res.setHeader("X-Auth-Token", token);
        c.res.setHeader("Location", fmt::format("{}/{}", kSessions, session.id));
        sendJson(c.res, 201, sessionJson(session));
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

    void managers(Call &c)
    {
        sendJson(c.res, 200,
                 {{"@odata.id", "/redfish/v1/Managers"},
                  {"@odata.type", "#ManagerCollection.ManagerCollection"},
                  {"@odata.context", "/redfish/v1/$metadata#ManagerCollection.ManagerCollection"},
                  {"Name", "Manager Collection"},
                  {"Members", {link(kManager)}},
                  {"Members@odata.count", 1}});
    }

    void manager(Call &c)
    {
        sendJson(c.res, 200,
                 {{"@odata.id", kManager},
                  {"@odata.type", "#Manager.v1_10_0.Manager"},
                  {"@odata.context", "/redfish/v1/$metadata#Manager.Manager"},
                  {"Id", "BMC"},
                  {"Name", "Management Controller"},
                  {"ManagerType", "BMC"},
                  {"UUID", uuid_},
                  {"DateTime", isoTime(std::time(nullptr))},
                  {"LogServices", link(kLogServices)},
                  {"Status", {{"State", "Enabled"}, {"Health", "OK"}}}});
    }

    void logServices(Call &c)
    {
        sendJson(c.res, 200,
                 {{"@odata.id", kLogServices},
                  {"@odata.type", "#LogServiceCollection.LogServiceCollection"},
                  {"@odata.context", "/redfish/v1/$metadata#LogServiceCollection."
                                     "LogServiceCollection"},
                  {"Name", "Log Service Collection"},
                  {"Members",
                   {link(std::string(kLogServices) + "/EventLog"),
                    link(std::string(kLogServices) + "/SEL")}},
                  {"Members@odata.count", 2}});
    }

    // The log named by the route's first value; answers 404 when there is no such log.
    static std::optional<LogKind> logOf(Call &c)
    {
        if (c.values[0] == "EventLog")
            return LogKind::Event;
        if (c.values[0] == "SEL")
            return LogKind::Sel;
        sendError(c.res, Msg::NoSuchResource, fmt::format("there is no resource {}", c.req.path));
        return std::nullopt;
    }

    void logService(Call &c)
    {
        const auto kind = logOf(c);
        if (!kind)
            return;
        const bool sel = *kind == LogKind::Sel;
        const std::string id = std::string(kLogServices) + "/" + c.values[0];
        const std::string now = isoTime(std::time(nullptr));
        sendJson(c.res, 200,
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

    void collection(Call &c)
    {
        const auto kind = logOf(c);
        if (!kind)
            return;
        const std::string id = std::string(kLogServices) + "/" + c.values[0] + "/Entries";
        const Query &q = c.query;
        Failure failure;
        auto page = logs_.entries(*kind, id, q.filter ? &*q.filter : nullptr, q.filterText, q.skip,
                                  q.top, failure);
        if (!page)
            return sendError(c.res, messageForStatus(failure.status), failure.message);
        json out = {{"@odata.id", id},
                    {"@odata.type", "#LogEntryCollection.LogEntryCollection"},
                    {"@odata.context", "/redfish/v1/$metadata#LogEntryCollection."
                                       "LogEntryCollection"},
                    {"Name", *kind == LogKind::Sel ? "SEL Entries" : "Event Log Entries"},
                    {"Members@odata.count", page->total},
                    {"Members", std::move(page->members)}};
        if (page->more) {
            std::string next =
                fmt::format("{}?$skip={}&$top={}", id, q.skip + out["Members"].size(), q.top);
            if (q.filter)
                next += "&$filter=" + encodeQueryValue(q.filterText);
            out["Members@odata.nextLink"] = next;
        }
        sendJson(c.res, 200, out);
    }

    void oneEntry(Call &c)
    {
        const auto kind = logOf(c);
        if (!kind)
            return;
        const std::string base = std::string(kLogServices) + "/" + c.values[0] + "/Entries";
        const std::string &idText = c.values[1];
        auto n = queryNumber(idText);
        Failure failure{404, fmt::format("there is no entry {} in this log", printable(idText))};
        std::optional<json> e;
        if (n && *n <= UINT32_MAX)
            e = logs_.entry(*kind, base, static_cast<uint32_t>(*n), failure);
        if (!e)
            return sendError(c.res, messageForStatus(failure.status), failure.message);
        web::addExplanation(*e);
        sendJson(c.res, 200, *e);
    }

    void clearLog(Call &c)
    {
        const auto kind = logOf(c);
        if (!kind)
            return;
        Failure failure;
        if (!logs_.clear(*kind, c.caller.user, c.req.remoteAddress, failure))
            return sendError(c.res, messageForStatus(failure.status), failure.message);
        std::fprintf(stderr, "jrlctl serve: %s cleared by %s from %s\n",
                     *kind == LogKind::Sel ? "the SEL" : "the event log", c.caller.user.c_str(),
                     c.req.remoteAddress.c_str());
        c.res.status = 204;
    }

    void sessionService(Call &c)
    {
        sendJson(c.res, 200,
                 {{"@odata.id", "/redfish/v1/SessionService"},
                  {"@odata.type", "#SessionService.v1_1_8.SessionService"},
                  {"Id", "SessionService"},
                  {"Name", "Session Service"},
                  {"ServiceEnabled", true},
                  {"SessionTimeout", std::chrono::seconds(Sessions::kIdleLimit).count()},
                  {"Sessions", link(kSessions)}});
    }

    void sessionList(Call &c)
    {
        json members = json::array();
        for (const auto &[id, s] : sessions_.all())
            if (c.caller.role == Role::Administrator || s.user == c.caller.user)
                members.push_back(link(fmt::format("{}/{}", kSessions, id)));
        const size_t n = members.size();
        sendJson(
            c.res, 200,
            {{"@odata.id", kSessions},
             {"@odata.type", "#SessionCollection.SessionCollection"},
             {"Name", "Session Collection"},
             {"Members", std::move(members)},
             {"Members@odata.count", n},
             {"Oem",
              {{"Jrlctl", {{"UserName", c.caller.user}, {"Role", roleName(c.caller.role)}}}}}});
    }

    void oneSession(Call &c)
    {
        const std::string &id = c.values[0];
        auto s = sessions_.byId(id);
        if (!s || (c.caller.role != Role::Administrator && s->user != c.caller.user))
            return sendError(c.res, Msg::NoSuchSession,
                             fmt::format("there is no session {}", printable(id)));
        if (c.req.method == "DELETE") {
            sessions_.close(id);
            c.res.status = 204;
            return;
        }
        sendJson(c.res, 200, sessionJson(*s));
    }

    // ---- the web page's own requests (web_routes.hpp) ----

    static std::string param(const Request &req, std::string_view name)
    {
        for (const auto &[n, v] : req.params)
            if (n == name)
                return v;
        return {};
    }

    // The pages of the view the request's $filter selects.
    web::PageSource viewPages(Call &c, LogKind kind)
    {
        const std::string base = std::string(kLogServices) + "/" + c.values[0] + "/Entries";
        return [this, &c, kind, base](uint64_t skip, uint64_t top, Failure &failure) {
            const Query &q = c.query;
            return logs_.entries(kind, base, q.filter ? &*q.filter : nullptr, q.filterText, skip,
                                 top, failure);
        };
    }

    void favicon(Call &c)
    {
        c.res.setHeader("Content-Type", web::kFaviconType);
        c.res.setHeader("Cache-Control", "max-age=86400");
        c.res.setHeader("X-Content-Type-Options", "nosniff");
        c.res.setHeader("Content-Security-Policy", "default-src 'none'");
        c.res.body = std::string(web::favicon());
    }

    void exportView(Call &c)
    {
        const auto kind = logOf(c);
        if (!kind)
            return;
        const std::string name = param(c.req, "format");
        const auto format = web::exportFormat(name.empty() ? "csv" : name);
        if (!format)
            return sendError(c.res, Msg::QueryValueInvalid,
                             fmt::format("format takes csv or jsonl, not '{}'", printable(name)));
        Failure failure;
        auto body = web::exportView(*format, viewPages(c, *kind), failure);
        if (!body)
            return sendError(c.res, messageForStatus(failure.status), failure.message);
        c.res.setHeader("Content-Type", web::exportContentType(*format));
        c.res.setHeader("Cache-Control", "no-store");
        c.res.setHeader("Content-Disposition",
                        fmt::format("attachment; filename=\"{}.{}\"", c.values[0],
                                    web::exportExtension(*format)));
        c.res.body = std::move(*body);
    }

    void timeline(Call &c)
    {
        const auto kind = logOf(c);
        if (!kind)
            return;
        std::optional<int64_t> bounds[2];
        const char *names[] = {"from", "to"};
        for (int i = 0; i < 2; ++i) {
            const std::string text = param(c.req, names[i]);
            if (text.empty())
                continue;
            bounds[i] = parseIsoTime(text);
            if (!bounds[i])
                return sendError(
                    c.res, Msg::QueryValueInvalid,
                    fmt::format("{} takes an ISO 8601 time, not '{}'", names[i], printable(text)));
        }
        const std::string b = param(c.req, "buckets");
        const auto buckets = b.empty() ? std::optional<uint64_t>(60) : queryNumber(b);
        if (!buckets || *buckets == 0)
            return sendError(
                c.res, Msg::QueryValueInvalid,
                fmt::format("buckets takes a whole number above 0, not '{}'", printable(b)));
        Failure failure;
        auto out =
            web::timeline(viewPages(c, *kind), bounds[0], bounds[1],
                          static_cast<unsigned>(std::min<uint64_t>(*buckets, 1000)), failure);
        if (!out)
            return sendError(c.res, messageForStatus(failure.status), failure.message);
        sendJson(c.res, 200, *out);
    }

    void addComment(Call &c)
    {
        const auto kind = logOf(c);
        if (!kind)
            return;
        const auto n = queryNumber(c.values[1]);
        const std::string base = std::string(kLogServices) + "/" + c.values[0] + "/Entries";
        Failure failure{404,
                        fmt::format("there is no entry {} in this log", printable(c.values[1]))};
        if (*kind != LogKind::Event || !n || *n > UINT32_MAX ||
            !logs_.entry(*kind, base, static_cast<uint32_t>(*n), failure))
            return sendError(c.res, messageForStatus(failure.status), failure.message);
        json body = json::parse(c.req.body, nullptr, false);
        if (!body.is_object() || !body.contains("Text") || !body["Text"].is_string() ||
            body["Text"].get<std::string>().empty() || body["Text"].get<std::string>().size() > 255)
            return sendError(c.res, Msg::MalformedRequest,
                             "a comment takes a JSON object with Text (1 to 255 bytes)");
        if (!web::addComment(static_cast<uint32_t>(*n), c.caller.user,
                             body["Text"].get<std::string>(), failure))
            return sendError(c.res, messageForStatus(failure.status), failure.message);
        c.res.status = 204;
    }

  private:
    AccountBook accounts_;
    std::string uuid_;
    Sessions sessions_;
    std::atomic<uint64_t> sessionsChecked_{0};
    LoginBrake brake_;
    Logs logs_;
};

// Every resource, its methods, who may use it, the query it takes and its largest body. The
// first row whose path and method fit answers; a path that fits with another method is 405.
constexpr Route kRoutes[] = {
    {"/redfish", "GET", Need::Nobody, Takes::Nothing, 0, &Service::versions},
    {"/redfish/v1", "GET", Need::Nobody, Takes::Nothing, 0, &Service::serviceRoot},
    {"/redfish/v1/Managers", "GET", Need::Account, Takes::Nothing, 0, &Service::managers},
    {"/redfish/v1/Managers/BMC", "GET", Need::Account, Takes::Nothing, 0, &Service::manager},
    {"/redfish/v1/Managers/BMC/LogServices", "GET", Need::Account, Takes::Nothing, 0,
     &Service::logServices},
    {"/redfish/v1/Managers/BMC/LogServices/{log}", "GET", Need::Account, Takes::Nothing, 0,
     &Service::logService},
    {"/redfish/v1/Managers/BMC/LogServices/{log}/Entries", "GET", Need::Account, Takes::Paging, 0,
     &Service::collection},
    {"/redfish/v1/Managers/BMC/LogServices/{log}/Entries/{id}", "GET", Need::Account,
     Takes::Nothing, 0, &Service::oneEntry},
    {"/redfish/v1/Managers/BMC/LogServices/{log}/Actions/LogService.ClearLog", "POST",
     Need::Administrator, Takes::Nothing, kActionBody, &Service::clearLog},
    {"/redfish/v1/SessionService", "GET", Need::Account, Takes::Nothing, 0,
     &Service::sessionService},
    {"/redfish/v1/SessionService/Sessions", "POST", Need::Nobody, Takes::Nothing, kLoginBody,
     &Service::login},
    {"/redfish/v1/SessionService/Sessions", "GET", Need::Account, Takes::Nothing, 0,
     &Service::sessionList},
    {"/redfish/v1/SessionService/Sessions/{id}", "GET, DELETE", Need::Account, Takes::Nothing, 0,
     &Service::oneSession},
    // The web page's own: its icon, the view exported, counts over time, a comment added.
    {"/favicon.ico", "GET", Need::Nobody, Takes::Nothing, 0, &Service::favicon},
    {"/redfish/v1/Managers/BMC/LogServices/{log}/Oem/Jrlctl/Export", "GET", Need::Account,
     Takes::Paging, 0, &Service::exportView},
    {"/redfish/v1/Managers/BMC/LogServices/{log}/Oem/Jrlctl/Timeline", "GET", Need::Account,
     Takes::Paging, 0, &Service::timeline},
    {"/redfish/v1/Managers/BMC/LogServices/{log}/Entries/{id}/Actions/Oem/"
     "JrlctlLogEntry.AddComment",
     "POST", Need::Administrator, Takes::Nothing, kCommentBody, &Service::addComment},
};

std::span<const Route> Service::routes()
{
    return kRoutes;
}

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
    Service service(accountsPath, serviceUuid(store));
    std::string error;
    if (!service.load(error))
        return failText(error);
    if (service.accountCount() == 0)
        std::fprintf(stderr,
                     "jrlctl serve: no accounts in %s: only the service root and the web page "
                     "answer; add one with jrlctl serve --add-user NAME --role ROLE\n",
                     accountsPath.c_str());
    // The simulator's debug-log capture keeps every line; nothing here reads it while serving.
    ztsim_dlog_capture(0);
    ztsim_dlog_clear();
    // Idle connections cost a descriptor each: take all the process may have.
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }

    http::Options options;
    options.address = a.listen;
    options.port = a.port;
    options.cert = a.cert;
    options.key = a.key;
    http::Handlers handlers;
    handlers.handle = [&service](const Request &req, Response &res) { service.handle(req, res); };
    handlers.bodyLimit = [&service](const Request &req) { return service.bodyLimit(req); };
    handlers.refused = [](int status, const std::string &why, Response &res) {
        sendError(res, messageForStatus(status), why);
    };
    http::Server server(options, handlers);
    const int port = server.listen(error);
    if (port <= 0) {
        if (error.rfind("cannot use the certificate", 0) == 0)
            return failText(error);
        return failText(fmt::format("cannot listen on {}:{}: {}", a.listen, a.port, error));
    }
    if (!a.portFile.empty()) {
        const std::string tmp = a.portFile + ".tmp";
        std::ofstream(tmp) << port << "\n";
        std::rename(tmp.c_str(), a.portFile.c_str());
    }
    const bool v6 = a.listen.find(':') != std::string::npos;
    std::fprintf(stderr, "jrlctl serve: listening on %s://%s%s%s:%d/ (store %s)\n",
                 tls ? "https" : "http", v6 ? "[" : "", a.listen.c_str(), v6 ? "]" : "", port,
                 store.c_str());
    sd_notify(0, "READY=1"); // systemd's Type=notify: listening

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
        server.stop();
    });
    const bool ok = server.run();
    // Wake the stopper when the server ended on its own.
    pthread_kill(stopper.native_handle(), SIGTERM);
    stopper.join();
    std::fprintf(stderr, "jrlctl serve: stopped\n");
    return ok ? kExitOk : kExitFailed;
}

} // namespace jrlctl
