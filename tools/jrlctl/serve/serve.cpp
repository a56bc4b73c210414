// serve.cpp - the Redfish side of `jrlctl serve`: the route table, authentication, Redfish
// resources and errors, and the web page's files, over the engine of http.hpp.
//
// Rights: the service root ("/redfish", "/redfish/v1/"), $metadata, the OData service document,
// our schema files, the web page and the login (POST to the Sessions collection) need no
// credentials; every other read needs an account (ReadOnly or
// Administrator), given as HTTP Basic or as a session's X-Auth-Token; ClearLog needs
// Administrator, as do the AccountService's changes but for one's own password. After
// AccountLockoutThreshold failed logins from one address, that address must wait (HTTP 429 with
// Retry-After) before it is heard again; each failure is reported on stderr.
// The accounts file is looked at on every authentication and read again when it changed; the
// sessions of an account that went or changed end then.
#include "serve/serve.hpp"

#include "core/error.hpp"
#include "core/timespec.hpp"
#include "serve/http.hpp"
#include "serve/metrics.hpp"
#include "serve/serve_accounts.hpp"
#include "serve/serve_auth.hpp"
#include "serve/serve_events.hpp"
#include "serve/serve_filter.hpp"
#include "serve/serve_logs.hpp"
#include "serve/serve_metadata.hpp"
#include "serve/serve_protocol.hpp"
#include "serve/serve_registries.hpp"
#include "serve/web_routes.hpp"

#include "ztsim.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <systemd/sd-daemon.h>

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
// These paths feed the @odata.id, Location and nextLink values, while the route table spells the
// same paths out as literals. A path changed here has to change there too, or the service hands
// out links that no row answers.
constexpr const char kManager[] = "/redfish/v1/Managers/BMC";
constexpr const char kLogServices[] = "/redfish/v1/Managers/BMC/LogServices";
constexpr const char kSessions[] = "/redfish/v1/SessionService/Sessions";
constexpr const char kEventService[] = "/redfish/v1/EventService";
constexpr const char kEventStream[] = "/redfish/v1/EventService/SSE";
// Members per page when the client gives no $top.
constexpr uint64_t kDefaultTop = 200;
// Bodies: a login is a small JSON object; ClearLog takes an empty one.
constexpr size_t kLoginBody = 4096;
// Besides ClearLog, this is the limit bodyLimit falls back to when no row fits the request.
constexpr size_t kActionBody = 1024;
constexpr size_t kAccountBody = 4096;
// A comment: the library keeps up to 255 bytes of text.
constexpr size_t kCommentBody = 4096;

// The page's policy: our own files only, never inside another site's frame.
constexpr const char kPagePolicy[] =
    "default-src 'self'; style-src 'self'; script-src 'self'; frame-ancestors 'none'";

// ---- errors: the messages of our registry -------------------------------------------------

// The message for an HTTP status the engine or the library gave.
Msg messageForStatus(int status)
{
    // Only the message is picked here. The status that goes out is the one the registry holds for
    // that message, because sendError reads it from there. A status without a case, 507 for
    // instance, is answered as LibraryFailed. 404 becomes NoSuchEntry because it comes from log
    // reads; a path that fits no row is answered as NoSuchResource by handle itself.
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

// Fills in a whole JSON answer: status, headers and body. It may run more than once for one
// request, since finishRead calls it again with the selected properties and sendError calls it
// after a handler has already set headers.
void sendJson(Response &res, int status, const json &body)
{
    res.status = status;
    res.setHeader("OData-Version", "4.0");
    res.setHeader("Cache-Control", "no-store");
    res.setHeader("Content-Type", "application/json; charset=utf-8");
    // The Link header names the schema describing the body; a body for which describedBy finds
    // none goes out without it.
    if (auto schema = describedBy(body))
        res.setHeader("Link", *schema);
    // Indented by two spaces, with non-ASCII text left as UTF-8. The replace handler puts U+FFFD
    // in place of bytes that are not valid UTF-8; the default handler would throw instead, and one
    // odd byte in a log entry or in a quoted query value would then cost the whole answer.
    res.body = body.dump(2, ' ', false, json::error_handler_t::replace);
}

// The status comes from the registry's entry for the message, so status and message cannot
// disagree. It does not end the request: the caller has to return right after it, or a later
// sendJson would overwrite the error.
void sendError(Response &res, Msg m, const std::string &detail)
{
    const ServiceMessage &d = serviceMessage(m);
    sendJson(res, d.status, errorBody(d, detail));
}

json link(const std::string &id)
{
    return {{"@odata.id", id}};
}

// ---- request helpers ------------------------------------------------------------------

std::optional<std::string> base64Decode(const std::string &in)
{
    // Each character adds 6 bits to `value`, and a byte is taken off the top whenever 8 or more
    // are waiting. For "QTo=": Q (16) leaves 6 bits; T (19) makes 12 bits and value 1043, so 1043
    // >> 4 = 65 gives 'A' with 4 bits left; o (40) makes 10 bits, and the next byte is 58, ':'.
    // Decoding ends at the first '=', and a character outside the alphabet before it gives
    // nullopt.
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
        // At most 6 bits are left over from the round before, so 12 are the most in use; the mask
        // drops bytes already written and keeps the shift from overflowing the int on long input.
        value = ((value << 6) | d) & 0xFFFFFF;
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((value >> bits) & 0xFF);
        }
    }
    return out;
}

// Decides in cmdServe whether plain HTTP may be offered without --insecure. The text is compared
// or parsed as it stands and no name is looked up, so a host name other than "localhost" counts as
// not loopback even if it resolves to 127.0.0.1.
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
    // Nineteen digits are at most 9999999999999999999, which is below the 64-bit maximum of
    // 18446744073709551615, so std::stoull cannot throw. Signs, spaces and an empty text are
    // refused; leading zeros pass, so "007" is 7.
    if (s.empty() || s.size() > 19 || s.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    return std::stoull(s);
}

// Percent-encodes the bytes that are not unreserved in a URL, so a filter put into a nextLink
// comes back as one parameter: "Id gt 5" becomes "Id%20gt%205". Left bare, an '&' in the filter
// would end the parameter early. The unsigned char matters, as std::isalnum is undefined for
// negative values.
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
    // A given file wins over the terminal, and only its first line is the password. An empty first
    // line is returned as an empty password rather than as a failure; nullopt means that nothing
    // could be read.
    if (file) {
        std::ifstream in(*file);
        if (!in || !std::getline(in, pw))
            return std::nullopt;
        return pw;
    }
    // The old terminal settings are kept and put back right after the line is read, whether or not
    // reading worked, or the user's shell would be left without echo. TCSAFLUSH also throws away
    // input typed before the switch. The newline is printed by hand because the user's own Enter
    // was not echoed.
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
    // Each round cuts one piece off the front. For "/a//b/" the first slash is at 0, so nothing is
    // stored and one character goes; then "a" is stored, the next empty piece is skipped, and "b"
    // is stored. The std::min calls cover a last piece with no slash after it, where find gives
    // npos. The views point into the caller's text, which has to outlive them.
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
    // Filled by authenticate from a session or from a checked account. On routes that need nobody
    // it stays at its defaults, an empty name and ReadOnly.
    std::string user;
    Role role = Role::ReadOnly;
    std::string stamp; // the account's hash when it was checked
};

// There is no level for Operator: handle compares only with Administrator, so an Operator passes
// Account rows and is refused on Administrator rows just as ReadOnly is. Finer rules, such as
// one's own account or the metrics role, are left to the handlers.
enum class Need { Nobody, Account, Administrator };
enum class Takes { Nothing, Paging, EventFilter }; // the query parameters a route reads

// The query parameters of a collection, checked before its handler runs.
struct Query {
    uint64_t skip = 0, top = kDefaultTop;
    // The parsed filter and its text are kept side by side: both go to logs_.entries, and the text
    // is also needed to build a nextLink.
    std::optional<Filter> filter;
    std::string filterText;
    // Unset when the request has no $select; finishRead then leaves the body as the handler wrote
    // it.
    std::optional<std::vector<std::vector<std::string>>> select;
};

// Route holds a pointer to a member of Service, and Service reads the table of Routes, so the name
// has to be known before either is defined.
class Service;

// What a handler gets: the request, the answer to fill, the path's {values} in order, the
// caller (empty user when the route needs nobody) and the checked query.
struct Call {
    // References only: both objects must live as long as the Call. What a handler leaves behind
    // for later, as the event stream and the export do, must not capture the Call or the request.
    const Request &req;
    Response &res;
    std::vector<std::string> values;
    Caller caller;
    Query query;
};

// One row of the table that drives routing, rights, query checks and body limits. The fields are
// given by position there, so their order matters.
struct Route {
    const char *path; // segments; "{name}" stands for any one segment
    // Names are separated by exactly a comma and a space, as in "GET, DELETE"; methodListed splits
    // on that pair of characters. HEAD is not listed, as handle looks it up as GET.
    const char *methods;
    Need need;
    Takes takes;
    size_t body; // largest request body taken
    void (Service::*handler)(Call &);
};

// Holds what the requests share (accounts, sessions, login brake, logs, event streams, counters)
// and turns each request into an answer. The engine calls handle, bodyLimit and answered; a
// handler only sees requests whose route, caller and query handle has already checked.
class Service
{
  public:
    // The hub's callback captures `this`, so a Service must not be moved or copied once built.
    Service(std::string accountsPath, std::string uuid, Role metricsRole, EventHub::Limits events)
        : accounts_(std::move(accountsPath)), uuid_(std::move(uuid)), metricsRole_(metricsRole),
          events_(logs_, events)
    {
        // A stream ends with its account: removed, disabled, or with a new password or role.
        events_.checkOwners([this](const EventHub::Owner &o) {
            // The accounts are refreshed first so that a change made to the file from outside, by
            // --add-user for instance, also ends streams while no request comes in. The error text
            // is dropped here; checkLogin and refreshAccounts are the places that report it.
            std::string ignored;
            accounts_.refresh(ignored);
            return accounts_.stillHolds(o.account, o.role, o.stamp);
        });
    }

    // Ends the event streams; before the engine goes.
    void stopEvents() { events_.stop(); }

    // Counts every answer; called by the engine as each goes out.
    void answered(const Request &req, const Response &res, std::chrono::nanoseconds took)
    {
        // The label is the row's pattern and not the requested path, so .../Entries/5 and
        // .../Entries/6 are counted together and made-up paths add no new routes. handle sets the
        // route before it authenticates, so a 401 counts for its row, while 404, 405 and OPTIONS
        // answers leave earlier and count as "none".
        metrics_.answered(res.route.empty() ? "none" : res.route,
                          req.method.empty() ? "none" : req.method, res.status,
                          std::chrono::duration<double>(took).count());
    }
    // The engine's figures (connections, answers in parts), for /metrics.
    void readEngine(std::function<void(Metrics::Gauges &)> f) { engine_ = std::move(f); }

    // Read once at the start, where a failure ends the program. During service a failed refresh is
    // only reported or passed over, and the accounts read before stay in use.
    bool load(std::string &error) { return accounts_.refresh(error); }
    size_t accountCount() { return accounts_.size(); }

    // Takes a request through fixed stages, each of which may answer and stop: method, OData
    // version, page files, route, OPTIONS, 405, credentials and role, query, If-Match, handler,
    // and last the ETag and $select work for reads. Handlers rely on this order: by the time they
    // run, `values` has one entry per {placeholder}, the caller is known where the row needs one,
    // and the query is checked.
    void handle(const Request &req, Response &res)
    {
        // The lookup of page files compares whole paths, so trailing slashes go first; "/" itself
        // stays. Route matching would not need this, as segments drops empty pieces anyway.
        std::string path = req.path;
        while (path.size() > 1 && path.back() == '/')
            path.pop_back();
        if (!knownMethod(req.method))
            return sendError(res, Msg::MethodUnknown,
                             fmt::format("{} is not an HTTP method", printable(req.method)));
        if (!odataVersionAccepted(req.header("OData-Version")))
            return sendError(res, Msg::ODataVersionUnsupported,
                             fmt::format("OData-Version {}; the service speaks 4.0",
                                         printable(req.header("OData-Version"))));
        // Page files are answered before the table is looked at and need no credentials, so the
        // login form can load. They return here and skip finishRead, and so get no ETag.
        if (req.method == "GET" || req.method == "HEAD") {
            if (const WebAsset *asset = findWebAsset(path)) {
                res.route = "web";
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
        const Route *reader = nullptr; // the path's GET row, for If-Match
        std::vector<std::string> rows; // the methods of every row of the path
        std::vector<std::string> values;
        // HEAD runs the GET handler. Handlers for which that matters look at req.method, which
        // still says HEAD.
        const std::string method = req.method == "HEAD" ? "GET" : req.method;
        // The loop goes on after a row is found, because Allow has to name the methods of every
        // row of the path. For /redfish/v1/AccountService a PATCH finds the second row, `reader`
        // is the first, and Allow covers both.
        for (const Route &r : routes()) {
            // A fresh list for each row, because matches may have stored values before it finds
            // that the row does not fit.
            std::vector<std::string> v;
            if (!matches(r, parts, v))
                continue;
            rows.emplace_back(r.methods);
            if (!reader && methodListed(r.methods, "GET"))
                reader = &r;
            if (!found && methodListed(r.methods, method)) {
                found = &r;
                values = std::move(v);
            }
        }
        if (rows.empty())
            return sendError(res, Msg::NoSuchResource,
                             fmt::format("there is no resource {}", req.path));
        // Set before the method is judged, so that OPTIONS and 405 carry it, and other answers on
        // a known path as well.
        const std::string allowed = allowHeader(rows);
        res.setHeader("Allow", allowed);
        if (req.method == "OPTIONS") {
            res.status = 200;
            return;
        }
        if (!found)
            return sendError(
                res, Msg::MethodNotAllowed,
                fmt::format("{} is not allowed on {}; allowed: {}", req.method, req.path, allowed));
        // Must come before authenticate: refused requests are then counted under the route they
        // asked for.
        res.route = found->path;
        Call call{req, res, std::move(values), {}, {}};
        // The role check here covers Administrator rows only. authenticate has filled in the
        // answer when it gives no caller, so nothing may be sent after that.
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
        // Checked after the rights, as the check runs the GET handler with this caller's eyes. A
        // path with no GET row, such as ClearLog, has no representation to compare, so the header
        // has no effect there.
        if (req.hasHeader("If-Match") && method != "GET" && reader && !currentTagIs(*reader, call))
            return;
        (this->*found->handler)(call);
        // Only a finished 200 body can be tagged or narrowed. Streams and answers in parts have no
        // body yet at this point, and errors must not get an ETag or turn into a 304.
        if (method == "GET" && res.status == 200 && !res.stream && !res.parts)
            finishRead(req, res, call.query);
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
    // Whether the resource's current representation (its GET row's answer) has the ETag of
    // If-Match; answers 412 when not.
    bool currentTagIs(const Route &reader, const Call &call)
    {
        // The copy is made to look like a plain GET. That is essential for oneSession, which
        // serves GET and DELETE: with the method left as it was, the probe itself would close the
        // session. The parameters go too, so that the tag is the one of the unfiltered resource.
        Request probe = call.req;
        probe.method = "GET";
        probe.params.clear();
        Response current;
        // The values and the caller are copied, since the real handler still needs them. The query
        // is a default one, as the GET row may take other parameters than the request brought.
        Call read{probe, current, call.values, call.caller, {}};
        (this->*reader.handler)(read);
        // A resource that cannot be read has no tag, and the test for an empty tag below then
        // answers 412 whatever the header lists.
        const std::string tag = current.status == 200 ? tagOf(current) : "";
        if (tagListed(call.req.header("If-Match"), tag) && !tag.empty())
            return true;
        sendError(call.res, Msg::ETagMismatch,
                  fmt::format("If-Match {} is not the ETag of {}",
                              printable(call.req.header("If-Match")), call.req.path));
        return false;
    }

    // The ETag of an answer: the handler's own when it set one (for what changes unseen in the
    // body, as a password), else the body's.
    static std::string tagOf(const Response &r)
    {
        // The name is compared letter by letter, so a handler that sets its own tag must write
        // "ETag" just so, as sendAccount does.
        for (const auto &[name, value] : r.headers)
            if (name == "ETag")
                return value;
        return entityTag(r.body);
    }

    // A read's $select, ETag and If-None-Match (304).
    static void finishRead(const Request &req, Response &res, const Query &q)
    {
        // The handler's text is parsed again and cut down, so handlers need not know about
        // $select. The third argument keeps a failed parse from throwing; text that is not a JSON
        // object, such as the metrics or the XML metadata, is refused with an error instead.
        if (q.select) {
            const json whole = json::parse(res.body, nullptr, false);
            if (!whole.is_object())
                return sendError(res, Msg::QueryNotSupportedHere,
                                 fmt::format("$select does not apply to {}", req.path));
            sendJson(res, 200, selectProperties(whole, *q.select));
        }
        // Taken after the selection, so two different $select lists of one resource get different
        // tags, unless the handler set a tag of its own, which then stands for both.
        const std::string tag = tagOf(res);
        res.setHeader("ETag", tag);
        if (req.hasHeader("If-None-Match") && tagListed(req.header("If-None-Match"), tag)) {
            // The client has this representation already. The ETag set above stays in the 304, but
            // the body must go.
            res.status = 304;
            res.body.clear();
        }
    }

    // The route table, defined below the class.
    static std::span<const Route> routes();

    // A row fits when it has as many segments as the path and each literal one is equal, case
    // included; each placeholder adds its segment to `values`. For .../LogServices/SEL/Entries/5
    // on the row {log}/Entries/{id} the values are "SEL" and "5". On a false return `values` may
    // be partly filled.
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

    // Compares whole names, so a method that is only part of a listed one does not pass. In "GET,
    // DELETE" the first name ends at 3, the next starts at 5 and ends at 11, and 13 lies past the
    // end and stops the loop.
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
        // Parameters are taken in the order given, so of a repeated one the last stands. Names
        // that do not begin with '$' pass through unread; the export's format and the timeline's
        // from, to and buckets depend on that.
        for (const auto &[name, value] : req.params) {
            if (name == "$select") {
                // Selection is done by finishRead, which runs for reads alone, so on another
                // method the parameter would be lost without a word.
                if (req.method != "GET" && req.method != "HEAD") {
                    sendError(res, Msg::QueryNotSupportedHere,
                              fmt::format("$select applies to GET, not {}", req.method));
                    return false;
                }
                q.select = parseSelect(value);
                if (!q.select) {
                    sendError(res, Msg::QueryValueInvalid,
                              fmt::format("$select takes property names separated by commas, "
                                          "not '{}'",
                                          value.substr(0, 200)));
                    return false;
                }
                continue;
            }
            // Left alone because the stream has a filter language of its own, EventFilter, while
            // the other branch parses for log entries with Filter.
            if (name == "$filter" && r.takes == Takes::EventFilter)
                continue; // read by the stream's handler
            const bool paging = name == "$skip" || name == "$top" || name == "$filter";
            if (paging && r.takes != Takes::Paging) {
                sendError(res, Msg::QueryNotSupportedHere,
                          fmt::format("{} is not supported on {}", name, req.path));
                return false;
            }
            if (name == "$skip" || name == "$top") {
                auto n = queryNumber(value);
                // A $top of 0 is refused, as a page with no members could never lead on to the
                // next one; a $skip of 0 is simply the start.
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

    // A token, when present, decides alone: if it fails, Basic credentials in the same request are
    // not tried. When it returns nullopt the answer has been filled in already.
    std::optional<Caller> authenticate(const Request &req, Response &res)
    {
        if (req.hasHeader("X-Auth-Token")) {
            std::string ignored;
            accounts_.refresh(ignored);
            dropStaleSessions();
            // The account is checked once more although stale sessions were just dropped. Another
            // thread may have noted the new generation and still be at work closing sessions, in
            // which case dropStaleSessions returns at once here and this session may be one of
            // those to be closed.
            if (auto s = sessions_.byToken(req.header("X-Auth-Token"))) {
                if (accounts_.stillHolds(s->user, s->role, s->accountStamp))
                    return Caller{s->user, s->role, s->accountStamp};
                sessions_.close(s->id);
            }
            res.setHeader("WWW-Authenticate", "Basic realm=\"jrlctl serve\", charset=\"UTF-8\"");
            sendError(res, Msg::SessionInvalid,
                      "the session token is not valid (expired, logged out or its account "
                      "changed)");
            return std::nullopt;
        }
        const std::string auth = req.header("Authorization");
        if (auth.rfind("Basic ", 0) == 0) {
            const auto decoded = base64Decode(auth.substr(6));
            // Split at the first colon, so a password may contain colons: "bob:a:b" is user "bob"
            // with password "a:b". Text that does not decode, or has no colon, counts as no
            // credentials at all and does not touch the brake.
            const size_t colon = decoded ? decoded->find(':') : std::string::npos;
            if (colon != std::string::npos) {
                // Basic credentials are checked anew on each request and open no session. The
                // account's hash goes along as the stamp, so that an event stream opened this way
                // ends when the password changes.
                if (auto acc =
                        checkLogin(req, res, decoded->substr(0, colon), decoded->substr(colon + 1)))
                    return Caller{acc->name, acc->role, acc->hash};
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
        // The sweep runs once for each generation of the accounts, so in the usual case this is
        // one comparison. The number is read before the sweep: should the accounts change again
        // during it, the next call sees a newer one and sweeps again.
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
        // Asked before the password is looked at: while an address has to wait, even the right
        // password is refused, and such tries neither count as failures nor lengthen the wait
        // through failed().
        if (long wait = brake_.waitFor(from); wait > 0) {
            res.setHeader("Retry-After", std::to_string(wait));
            sendError(res, Msg::LoginsBraked,
                      fmt::format("too many failed logins from {}; try again in {} s", from, wait));
            return std::nullopt;
        }
        std::string error;
        // Read before verifying, so an account just added can log in without a restart. If the
        // file cannot be read, the login goes on against the accounts known from before.
        if (!accounts_.refresh(error))
            std::fprintf(stderr, "jrlctl serve: %s (the accounts read before stay)\n",
                         error.c_str());
        dropStaleSessions();
        if (auto acc = accounts_.verify(name, password)) {
            // Tells the brake of the success, where a failure is told to it below.
            brake_.succeeded(from);
            return acc;
        }
        brake_.failed(from);
        metrics_.loginFailed();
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
                  {"@odata.type", "#ServiceRoot.v1_6_0.ServiceRoot"},
                  {"@odata.context", "/redfish/v1/$metadata#ServiceRoot.ServiceRoot"},
                  {"Id", "RootService"},
                  {"Name", "jrlctl Redfish Service"},
                  {"RedfishVersion", "1.6.0"},
                  {"UUID", uuid_},
                  {"Managers", link("/redfish/v1/Managers")},
                  {"SessionService", link("/redfish/v1/SessionService")},
                  {"EventService", link(kEventService)},
                  {"AccountService", link(kAccountService)},
                  {"Registries", link("/redfish/v1/Registries")},
                  {"JsonSchemas", link("/redfish/v1/JsonSchemas")},
                  {"ProtocolFeaturesSupported",
                   protocolFeatures({.filter = true, .select = true, .topSkip = true})},
                  {"Links", {{"Sessions", link(kSessions)}}}});
    }

    // ---- what the service says about itself (serve_metadata, serve_registries) ----

    void metadata(Call &c)
    {
        // Built without sendJson because the body is XML; the version header is therefore set by
        // hand.
        c.res.setHeader("OData-Version", "4.0");
        c.res.setHeader("Content-Type", "application/xml");
        c.res.body = metadataDocument();
    }

    void odata(Call &c) { sendJson(c.res, 200, odataDocument()); }

    void schemaFileOf(Call &c)
    {
        auto file = schemaFile(c.values[0]);
        if (!file)
            return sendError(c.res, Msg::NoSuchResource,
                             fmt::format("there is no resource {}", c.req.path));
        c.res.setHeader("Content-Type", file->contentType);
        c.res.body = std::move(file->body);
    }

    void jsonSchemas(Call &c) { sendJson(c.res, 200, jsonSchemaCollection()); }
    void registries(Call &c) { sendJson(c.res, 200, registryCollection()); }

    // Answers with the resource, or 404 when there is none.
    void found(Call &c, std::optional<json> resource)
    {
        if (!resource)
            return sendError(c.res, Msg::NoSuchResource,
                             fmt::format("there is no resource {}", c.req.path));
        sendJson(c.res, 200, *resource);
    }
    void jsonSchema(Call &c) { found(c, jsonSchemaFile(c.values[0])); }
    void registryFileOf(Call &c) { found(c, registryFile(c.values[0])); }
    void registryOf(Call &c)
    {
        // A registry's file is named like the registry itself, so id and file have to be the same;
        // any other pair is a 404 without a lookup.
        found(c, c.values[0] == c.values[1] ? messageRegistry(c.values[0]) : std::nullopt);
    }

    void login(Call &c)
    {
        // With exceptions turned off, a failed parse gives a discarded value, for which is_object
        // is false, so one test covers broken JSON and JSON of another kind. The type tests must
        // come before get<std::string>, which throws on anything but a string.
        json body = json::parse(c.req.body, nullptr, false);
        if (!body.is_object() || !body.contains("UserName") || !body["UserName"].is_string() ||
            !body.contains("Password") || !body["Password"].is_string())
            return sendError(c.res, Msg::LoginMalformed,
                             "a login takes a JSON object with UserName and Password");
        // This route needs nobody, so c.caller is empty here and the user is known only from
        // checkLogin's result.
        auto acc = checkLogin(c.req, c.res, body["UserName"].get<std::string>(),
                              body["Password"].get<std::string>());
        if (!acc) {
            // No challenge here: it would make a browser open its own login dialog over the
            // page's form (and a headless one wait for it).
            std::erase_if(c.res.headers,
                          [](const auto &h) { return h.first == "WWW-Authenticate"; });
            return;
        }
        // Opening can fail although the password was right. Nothing is told of the session then,
        // and the client has to try again.
        auto opened = sessions_.open(*acc);
        if (!opened)
            return sendError(c.res, Msg::SessionsFull, "too many open sessions");
        const auto &[session, token] = *opened;
        // The token is sent in this header alone; sessionJson leaves it out of the body, and so
        // out of later reads of the session.
        c.res.setHeader("X-Auth-Token", token);
        c.res.setHeader("Location", fmt::format("{}/{}", kSessions, session.id));
        sendJson(c.res, 201, sessionJson(session));
    }

    json sessionJson(const Session &s)
    {
        return {
            {"@odata.id", fmt::format("{}/{}", kSessions, s.id)},
            {"@odata.type", "#Session.v1_3_0.Session"},
            {"Id", s.id},
            {"Name", "User Session"},
            {"UserName", s.user},
            {"Oem", {{"Jrlctl", {{"@odata.type", kSessionOemType}, {"Role", roleName(s.role)}}}}}};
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
        // Names are matched exactly, so "sel" is a 404. Once this has succeeded, c.values[0] is
        // one of two fixed texts, and the handlers build ids and file names from it.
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
        // The time is taken once so that DateTime and its offset belong together, also across a
        // change of daylight saving time. The offset is the last six characters, as in "+02:00",
        // so isoTime has to end in that form.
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

    // Answers one page of a log's entries. The reading, filtering and counting are done by
    // logs_.entries; this adds the collection's frame and the link to the next page.
    void collection(Call &c)
    {
        const auto kind = logOf(c);
        if (!kind)
            return;
        const std::string id = std::string(kLogServices) + "/" + c.values[0] + "/Entries";
        const Query &q = c.query;
        Failure failure;
        // A null filter means that no $filter was given. The pointer is into c.query, which lives
        // until the call returns.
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
        // The next page starts after the members actually sent: with $skip=400 and 200 members
        // returned, the link says $skip=600. The count is read from `out`, because the members
        // were moved there from the page. $top and the filter are repeated so that the client can
        // follow the link without adding anything.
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
        // The failure starts out as a 404 because logs_.entry is not called when the id is not a
        // number or is above 4294967295. Without that bound the cast would wrap, and 4294967296
        // would read entry 0.
        Failure failure{404, fmt::format("there is no entry {} in this log", printable(idText))};
        std::optional<json> e;
        if (n && *n <= UINT32_MAX)
            e = logs_.entry(*kind, base, static_cast<uint32_t>(*n), failure);
        if (!e)
            return sendError(c.res, messageForStatus(failure.status), failure.message);
        // Added only here, so a single entry can carry more than the same entry does as a member
        // of the collection.
        web::addExplanation(*e);
        sendJson(c.res, 200, *e);
    }

    void clearLog(Call &c)
    {
        const auto kind = logOf(c);
        if (!kind)
            return;
        // The body is checked before anything is cleared, so a request of the wrong type or form
        // leaves the log as it was.
        if (auto problem = actionBodyProblem(c.req.header("Content-Type"), c.req.body))
            return sendError(
                c.res, problem->wrongType ? Msg::BodyTypeUnsupported : Msg::ActionBodyMalformed,
                problem->detail);
        Failure failure;
        // The user and the address are handed on with the order to clear; the line on stderr is
        // written only after it has succeeded.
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
        // Built as an array from the start, so that a caller with no sessions, for instance one
        // using Basic, gets [] and not null.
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

    // Serves both reading and logging out. Another user's session is answered like a missing one,
    // so a caller without the Administrator role cannot tell the two apart.
    void oneSession(Call &c)
    {
        const std::string &id = c.values[0];
        auto s = sessions_.byId(id);
        if (!s || (c.caller.role != Role::Administrator && s->user != c.caller.user))
            return sendError(c.res, Msg::NoSuchSession,
                             fmt::format("there is no session {}", printable(id)));
        // Only DELETE is singled out; GET and HEAD fall through to the representation. Closing
        // one's own session here is how a client logs out.
        if (c.req.method == "DELETE") {
            sessions_.close(id);
            c.res.status = 204;
            return;
        }
        sendJson(c.res, 200, sessionJson(*s));
    }

    // ---- the account service ----

    void accountService(Call &c) { sendJson(c.res, 200, accountServiceJson(brake_.policy())); }

    void changeAccountService(Call &c)
    {
        BodyFault fault;
        // The policy in force goes in along with the body, and the outcome replaces it in brake_,
        // which is also what checkLogin asks; no restart is needed for it to take effect.
        auto p = parsePolicyChange(c.req.body, brake_.policy(), fault);
        if (!p)
            return sendError(c.res, fault.msg, fault.detail);
        brake_.setPolicy(*p);
        std::fprintf(stderr, "jrlctl serve: account settings changed by %s\n",
                     c.caller.user.c_str());
        sendJson(c.res, 200, accountServiceJson(*p));
    }

    void roles(Call &c) { sendJson(c.res, 200, roleCollection()); }

    void oneRole(Call &c)
    {
        for (const RoleDef &r : roleDefs())
            if (c.values[0] == roleName(r.role))
                return sendJson(c.res, 200, roleJson(r));
        sendError(c.res, Msg::NoSuchResource, fmt::format("there is no resource {}", c.req.path));
    }

    // Everyone sees their own account; an Administrator sees all.
    void accountList(Call &c)
    {
        // The file may have been changed by --add-user since the last request, so it is looked at
        // again before listing.
        refreshAccounts();
        json members = json::array();
        for (const Account &a : accounts_.all())
            if (c.caller.role == Role::Administrator || a.name == c.caller.user)
                members.push_back(link(fmt::format("{}/{}", kAccounts, a.name)));
        const size_t n = members.size();
        sendJson(c.res, 200,
                 {{"@odata.id", kAccounts},
                  {"@odata.type", "#ManagerAccountCollection.ManagerAccountCollection"},
                  {"Name", "Accounts"},
                  {"Members", std::move(members)},
                  {"Members@odata.count", n}});
    }

    // The account of the route, when the caller may see it; answers the request when not.
    std::optional<Account> visibleAccount(Call &c)
    {
        // Returns a copy of the account as it was at this moment. To change an account one has to
        // go through editAccounts, which works on the accounts read for the edit; a change to this
        // copy would reach nobody.
        refreshAccounts();
        const std::string &name = c.values[0];
        auto a = accounts_.find(name);
        if (!a) {
            sendError(c.res, Msg::NoSuchResource,
                      fmt::format("there is no account {}", printable(name)));
            return std::nullopt;
        }
        if (c.caller.role != Role::Administrator && a->name != c.caller.user) {
            sendError(c.res, Msg::RoleTooLow,
                      fmt::format("the account {} is another's; {} is {}", a->name, c.caller.user,
                                  roleName(c.caller.role)));
            return std::nullopt;
        }
        return a;
    }

    // sendJson must come first, as the tag is made from the body it writes. finishRead finds this
    // tag and keeps it, and currentTagIs compares If-Match with it, so a client holding the tag
    // from before a password change gets a 412.
    void sendAccount(Call &c, int status, const Account &a)
    {
        sendJson(c.res, status, accountJson(a));
        // A new password changes the account, not its representation: the tag covers it.
        c.res.setHeader("ETag", entityTag(c.res.body + a.hash));
    }

    void oneAccount(Call &c)
    {
        if (auto a = visibleAccount(c))
            sendAccount(c, 200, *a);
    }

    // Changes the accounts file; answers the request when the change is refused or fails.
    bool editAccounts(Call &c, const Accounts::Change &change)
    {
        // Tells a refusal from a failure to read or write the file: the lambda sets it for changes
        // that are not allowed, and when edit fails without it the trouble lies with the file.
        // `change` may therefore return false only for a reason the client should be told, given
        // in `why`.
        std::optional<BodyFault> refused;
        std::string error;
        const bool done = Accounts::edit(
            accounts_.path(),
            [&](std::map<std::string, Account> &all, std::string &why) {
                // Noted before the change, as only the step from some enabled Administrator to
                // none is refused. Disabling, demoting or deleting the last one is caught here for
                // each kind of change, while accounts that had no Administrator to begin with can
                // still be edited.
                const bool hadAdministrator = hasAdministrator(all);
                if (!change(all, why)) {
                    refused = BodyFault{Msg::PropertyInvalid, why};
                    return false;
                }
                if (hadAdministrator && !hasAdministrator(all)) {
                    refused = BodyFault{Msg::LastAdministrator,
                                        "no enabled Administrator account would remain"};
                    return false;
                }
                return true;
            },
            error);
        if (!done) {
            if (refused)
                sendError(c.res, refused->msg, refused->detail);
            else
                sendError(c.res, Msg::AccountsNotWritten, error);
            return false;
        }
        // Takes the new accounts in before the answer goes out, so the client's next request
        // already meets them. It also ends the sessions the change made stale, which can include
        // the caller's own after a change of password.
        refreshAccounts();
        return true;
    }

    void createAccount(Call &c)
    {
        BodyFault fault;
        auto want = parseNewAccount(c.req.body, brake_.policy(), fault);
        if (!want)
            return sendError(c.res, fault.msg, fault.detail);
        // Hashed before the edit begins, so a failure here leaves the accounts file alone.
        const std::string hash = hashPassword(want->password);
        if (hash.empty())
            return sendError(c.res, Msg::AccountsNotWritten, "cannot hash the password");
        const Account made{want->name, want->role, hash, want->enabled};
        // Looked up inside the edit, where two requests creating the same name meet the same set
        // of accounts. The lambda returns true even when the name is taken: a false would be
        // answered as PropertyInvalid, while AccountExists is what is meant. The existing account
        // is not overwritten.
        bool exists = false;
        if (!editAccounts(c, [&](std::map<std::string, Account> &all, std::string &) {
                exists = all.count(made.name) != 0;
                if (!exists)
                    all[made.name] = made;
                return true;
            }))
            return;
        if (exists)
            return sendError(c.res, Msg::AccountExists,
                             fmt::format("there is an account {} already", made.name));
        std::fprintf(stderr, "jrlctl serve: account %s (%s) created by %s\n", made.name.c_str(),
                     roleName(made.role), c.caller.user.c_str());
        c.res.setHeader("Location", fmt::format("{}/{}", kAccounts, made.name));
        sendAccount(c, 201, made);
    }

    void changeAccount(Call &c)
    {
        auto before = visibleAccount(c);
        if (!before)
            return;
        BodyFault fault;
        auto change = parseAccountChange(c.req.body, brake_.policy(), fault);
        if (!change)
            return sendError(c.res, fault.msg, fault.detail);
        // It counts that the property was sent, not that it differs: a user who sends their
        // present role along with a new password is refused as well, and the password is not
        // changed either.
        if (c.caller.role != Role::Administrator && (change->role || change->enabled))
            return sendError(c.res, Msg::RoleTooLow,
                             fmt::format("changing RoleId or Enabled needs the Administrator "
                                         "role; {} is {}",
                                         c.caller.user, roleName(c.caller.role)));
        // Stays empty when no password was sent, and the edit below takes empty as "keep the old
        // hash". That is why a failed hashing has to stop the request here.
        std::string hash;
        if (change->password) {
            hash = hashPassword(*change->password);
            if (hash.empty())
                return sendError(c.res, Msg::AccountsNotWritten, "cannot hash the password");
        }
        std::optional<Account> after;
        if (!editAccounts(c, [&](std::map<std::string, Account> &all, std::string &why) {
                // `before` gives only the name; the account is looked up again, as it may have
                // been deleted since. Working on the current entry also keeps changes another
                // request made in between: properties not sent keep the value they have now.
                auto it = all.find(before->name);
                if (it == all.end()) {
                    why = "the account went meanwhile";
                    return false;
                }
                Account &a = it->second;
                if (!hash.empty())
                    a.hash = hash;
                a.role = change->role.value_or(a.role);
                a.enabled = change->enabled.value_or(a.enabled);
                // Set just before the one path that returns true, so it is filled wherever it is
                // dereferenced below.
                after = a;
                return true;
            }))
            return;
        std::fprintf(stderr, "jrlctl serve: account %s changed (%s%s%s) by %s\n",
                     after->name.c_str(), change->password ? "password " : "",
                     change->role ? "role " : "", change->enabled ? "state" : "",
                     c.caller.user.c_str());
        sendAccount(c, 200, *after);
    }

    void deleteAccount(Call &c)
    {
        const std::string &name = c.values[0];
        // As in createAccount, the lambda returns true also when there was nothing to erase, and
        // the missing name is answered afterwards as a 404. An Administrator may delete their own
        // account, as long as another enabled one remains.
        bool found = false;
        if (!editAccounts(c, [&](std::map<std::string, Account> &all, std::string &) {
                found = all.erase(name) != 0;
                return true;
            }))
            return;
        if (!found)
            return sendError(c.res, Msg::NoSuchResource,
                             fmt::format("there is no account {}", printable(name)));
        std::fprintf(stderr, "jrlctl serve: account %s deleted by %s\n", name.c_str(),
                     c.caller.user.c_str());
        c.res.status = 204;
    }

    void refreshAccounts()
    {
        std::string error;
        if (!accounts_.refresh(error))
            std::fprintf(stderr, "jrlctl serve: %s (the accounts read before stay)\n",
                         error.c_str());
        dropStaleSessions();
    }

    // ---- the event service ----

    void eventService(Call &c)
    {
        const EventHub::Limits &l = events_.limits();
        json filterProps = json::array();
        for (const char *p : kSseFilterProperties)
            filterProps.push_back(p);
        json sseProps = json::object();
        // What is supported is told as true or false for each property. The list served here and
        // what EventFilter accepts have to be kept in step.
        for (const char *p : {"EventFormatType", "MessageId", "OriginResource", "RegistryPrefix",
                              "ResourceType", "SubordinateResources"})
            sseProps[p] = true;
        sseProps["EventType"] = false;
        sseProps["MetricReportDefinition"] = false;
        sendJson(c.res, 200,
                 {{"@odata.id", kEventService},
                  {"@odata.type", "#EventService.v1_5_0.EventService"},
                  {"@odata.context", "/redfish/v1/$metadata#EventService.EventService"},
                  {"Id", "EventService"},
                  {"Name", "Event Service"},
                  {"Description", "New entries of the event log and the SEL as server-sent "
                                  "events; no push subscriptions"},
                  {"ServiceEnabled", true},
                  {"ServerSentEventUri", kEventStream},
                  {"SSEFilterPropertiesSupported", sseProps},
                  {"EventFormatTypes", json::array({"Event"})},
                  {"RegistryPrefixes", json::array({"JrlEvents", "JrlServe"})},
                  {"ResourceTypes", json::array({"LogEntry"})},
                  {"IncludeOriginOfConditionSupported", false},
                  {"Status", {{"State", "Enabled"}, {"Health", "OK"}}},
                  {"Oem",
                   {{"Jrlctl",
                     {{"@odata.type", kEventServiceOemType},
                      {"MaxStreams", l.streams},
                      {"MaxStreamsPerAccount", l.streamsPerAccount},
                      {"KeepAliveSeconds", l.keepAlive.count()},
                      {"EventIdFormat", "EVENTLOGSEQUENCE.SELRECORDID"}}}}}});
    }

    void eventStream(Call &c)
    {
        // checkQuery lets $filter through on this route, so it is parsed and refused here. An
        // empty optional means that no filter was given.
        std::optional<EventFilter> filter;
        for (const auto &[name, value] : c.req.params) {
            if (name != "$filter")
                continue;
            std::string error;
            filter = EventFilter::parse(value, error);
            if (!filter)
                return sendError(c.res, Msg::FilterInvalid, "$filter: " + error);
        }
        // Where a reconnecting client wants to go on. Unset, the client has no earlier place; a
        // header that cannot be read is an error, as starting elsewhere could leave a gap the
        // client would not notice.
        std::optional<EventPlace> from;
        if (c.req.hasHeader("Last-Event-ID")) {
            from = parseEventId(c.req.header("Last-Event-ID"));
            if (!from)
                return sendError(c.res, Msg::EventIdUnknown,
                                 fmt::format("'{}' is not of the form SEQUENCE.RECORD",
                                             printable(c.req.header("Last-Event-ID"))));
        }
        c.res.setHeader("Content-Type", "text/event-stream; charset=utf-8");
        c.res.setHeader("Cache-Control", "no-store");
        c.res.setHeader("OData-Version", "4.0");
        // Asks a proxy such as nginx not to hold the answer back in a buffer, which would delay
        // events.
        c.res.setHeader("X-Accel-Buffering", "no");
        // HEAD ends before a place is reserved, so it shows the headers without using up one of
        // the streams the account may have.
        if (c.req.method == "HEAD")
            return;
        EventHub::Refusal why = EventHub::Refusal::None;
        // The place is reserved while an error status can still be sent; once the stream has begun
        // there is only the event text. Name, role and stamp go along so that the hub can ask,
        // through the callback set in the constructor, whether the account still holds.
        auto stream = events_.reserve({c.caller.user, c.caller.role, c.caller.stamp},
                                      std::move(filter), from, why);
        if (!stream) {
            const EventHub::Limits &l = events_.limits();
            if (why == EventHub::Refusal::LogFailed)
                return sendError(c.res, Msg::LibraryFailed, "the logs cannot be read");
            c.res.setHeader("Retry-After", "5");
            return sendError(
                c.res, Msg::EventStreamsFull,
                why == EventHub::Refusal::AccountFull
                    ? fmt::format("{} has {} open, the most one account may have", c.caller.user,
                                  l.streamsPerAccount)
                    : fmt::format("{} are open, the most the service holds", l.streams));
        }
        // The lambda runs after this handler has returned and `c` is gone, so it captures the
        // service and the reserved stream, the latter by value. A set `stream` also makes handle
        // skip finishRead.
        c.res.stream = [this, stream](std::shared_ptr<http::Sink> sink) {
            events_.attach(stream, std::move(sink));
        };
    }

    // ---- the web page's own requests (web_routes.hpp) ----

    static std::string param(const Request &req, std::string_view name)
    {
        // Gives the first match and an empty text when there is none, so a parameter sent empty is
        // treated like one left out.
        for (const auto &[n, v] : req.params)
            if (n == name)
                return v;
        return {};
    }

    // The pages of the view the request's $filter selects; it holds the query, so it may
    // outlive the call (an export in parts).
    web::PageSource viewPages(Call &c, LogKind kind)
    {
        const std::string base = std::string(kLogServices) + "/" + c.values[0] + "/Entries";
        // The query is moved into a shared, constant object which the returned function holds,
        // because a std::function has to be copyable and the filter pointer has to stay valid.
        // Only the filter is taken from it: skip and top come from whoever asks for pages.
        auto q = std::make_shared<const Query>(std::move(c.query));
        return [this, q, kind, base](uint64_t skip, uint64_t top, Failure &failure) {
            return logs_.entries(kind, base, q->filter ? &*q->filter : nullptr, q->filterText, skip,
                                 top, failure);
        };
    }

    void favicon(Call &c)
    {
        c.res.setHeader("Content-Type", web::kFaviconType);
        // Browsers may keep the icon for a day (86400 seconds), unlike the page's files, which
        // they have to check each time.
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
        // The first part is read here, so a log that cannot be read at all is answered with
        // an error; after it the body goes in parts, and a failure can only cut it short.
        auto walk = std::make_shared<web::ExportWalk>(*format, viewPages(c, *kind));
        std::string first;
        Failure failure;
        const web::ExportWalk::Step step = walk->next(first, failure);
        if (step == web::ExportWalk::Step::Failed)
            return sendError(c.res, messageForStatus(failure.status), failure.message);
        c.res.setHeader("Content-Type", web::exportContentType(*format));
        c.res.setHeader("Cache-Control", "no-store");
        c.res.setHeader("Content-Disposition",
                        fmt::format("attachment; filename=\"{}.{}\"", c.values[0],
                                    web::exportExtension(*format)));
        // Put together now, since the request and the caller will be gone when a later part fails
        // and the line is written.
        const std::string what = fmt::format("export of {} for {} from {}", c.values[0],
                                             c.caller.user, c.req.remoteAddress);
        // The first call hands out the part read above together with the step that came with it;
        // later calls read on. An export that fits in one part has `step` Last and ends after that
        // single call. The lambda is mutable because it clears `pending` and moves `first` away.
        c.res.parts = [walk, what, step, first = std::move(first),
                       pending = true](std::string &part) mutable {
            web::ExportWalk::Step said = step;
            Failure failure;
            if (pending) {
                pending = false;
                part = std::move(first);
            } else {
                said = walk->next(part, failure);
            }
            switch (said) {
            case web::ExportWalk::Step::More:
                return http::Part::More;
            case web::ExportWalk::Step::Last:
                return http::Part::Last;
            case web::ExportWalk::Step::Failed:
                break;
            }
            // Reached only from a later part, since a failure of the first was answered with an
            // error above. The status has already been sent by then, so stderr is the one place to
            // say why the export is short.
            std::fprintf(stderr, "jrlctl serve: %s cut short after %llu entries: %s\n",
                         what.c_str(), static_cast<unsigned long long>(walk->written()),
                         failure.message.c_str());
            return http::Part::Failed;
        };
    }

    void timeZone(Call &c) { sendJson(c.res, 200, web::serverZone()); }

    void timeline(Call &c)
    {
        const auto kind = logOf(c);
        if (!kind)
            return;
        // A bound left out, or sent empty, stays unset and is passed on that way. Index 0 is
        // `from` and 1 is `to`, in line with `names`.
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
        // Sixty buckets when none are asked for. A number above 1000 is not refused but cut down,
        // so 5000 gives 1000; the std::min is done in 64 bits before the cast, or a huge number
        // could wrap to a small one.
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
        // Only the event log takes comments, so on the SEL even an existing entry gives the 404
        // prepared here. The entry is read first for its existence alone; the || chain makes sure
        // that the number is present and fits 32 bits before it is used.
        const auto n = queryNumber(c.values[1]);
        const std::string base = std::string(kLogServices) + "/" + c.values[0] + "/Entries";
        Failure failure{404,
                        fmt::format("there is no entry {} in this log", printable(c.values[1]))};
        if (*kind != LogKind::Event || !n || *n > UINT32_MAX ||
            !logs_.entry(*kind, base, static_cast<uint32_t>(*n), failure))
            return sendError(c.res, messageForStatus(failure.status), failure.message);
        json body = json::parse(c.req.body, nullptr, false);
        // The limit counts bytes, not letters: a text of 128 two-byte UTF-8 letters is 256 bytes
        // and is refused.
        if (!body.is_object() || !body.contains("Text") || !body["Text"].is_string() ||
            body["Text"].get<std::string>().empty() || body["Text"].get<std::string>().size() > 255)
            return sendError(c.res, Msg::MalformedRequest,
                             "a comment takes a JSON object with Text (1 to 255 bytes)");
        if (!web::addComment(static_cast<uint32_t>(*n), c.caller.user,
                             body["Text"].get<std::string>(), failure))
            return sendError(c.res, messageForStatus(failure.status), failure.message);
        c.res.status = 204;
    }

    // The figures of metrics.hpp; the role --metrics-role names reads them.
    void metrics(Call &c)
    {
        // Roles rank ReadOnly < Operator < Administrator.
        if (c.caller.role < metricsRole_)
            return sendError(c.res, Msg::RoleTooLow,
                             fmt::format("{} needs the {} role here; {} is {}", c.req.path,
                                         roleName(metricsRole_), c.caller.user,
                                         roleName(c.caller.role)));
        // The engine's figures are read through engine_, which is empty until readEngine is
        // called; the gauges then keep their defaults. Failures to read a log are passed over, so
        // that the remaining figures still get out.
        Metrics::Gauges g;
        if (engine_)
            engine_(g);
        Failure ignored;
        g.eventEntries = logs_.count(LogKind::Event, ignored);
        g.eventNewest = logs_.newest(ignored);
        g.selEntries = logs_.count(LogKind::Sel, ignored);
        c.res.setHeader("Cache-Control", "no-store");
        c.res.setHeader("Content-Type", Metrics::kContentType);
        c.res.body = metrics_.render(g);
    }

  private:
    // The order of the members matters: events_ is built from logs_ and so has to come after it,
    // and its callback uses accounts_. As the last member, events_ is also the first to be
    // destroyed, while accounts_ and logs_ are still there.
    AccountBook accounts_;
    std::string uuid_;
    Role metricsRole_;
    Metrics metrics_;
    std::function<void(Metrics::Gauges &)> engine_;
    Sessions sessions_;
    // The accounts' generation for which sessions were last swept; see dropStaleSessions. Atomic,
    // as requests may come to it from several threads at once.
    std::atomic<uint64_t> sessionsChecked_{0};
    LoginBrake brake_;
    Logs logs_;
    EventHub events_;
};

// Every resource, its methods, who may use it, the query it takes and its largest body. The
// first row whose path and method fit answers; a path that fits with another method is 405.
constexpr Route kRoutes[] = {
    {"/metrics", "GET", Need::Account, Takes::Nothing, 0, &Service::metrics},
    {"/redfish", "GET", Need::Nobody, Takes::Nothing, 0, &Service::versions},
    {"/redfish/v1", "GET", Need::Nobody, Takes::Nothing, 0, &Service::serviceRoot},
    {"/redfish/v1/$metadata", "GET", Need::Nobody, Takes::Nothing, 0, &Service::metadata},
    {"/redfish/v1/odata", "GET", Need::Nobody, Takes::Nothing, 0, &Service::odata},
    {"/redfish/v1/Schemas/{file}", "GET", Need::Nobody, Takes::Nothing, 0, &Service::schemaFileOf},
    {"/redfish/v1/JsonSchemas", "GET", Need::Account, Takes::Nothing, 0, &Service::jsonSchemas},
    {"/redfish/v1/JsonSchemas/{id}", "GET", Need::Account, Takes::Nothing, 0, &Service::jsonSchema},
    {"/redfish/v1/Registries", "GET", Need::Account, Takes::Nothing, 0, &Service::registries},
    {"/redfish/v1/Registries/{id}", "GET", Need::Account, Takes::Nothing, 0,
     &Service::registryFileOf},
    {"/redfish/v1/Registries/{id}/{file}", "GET", Need::Account, Takes::Nothing, 0,
     &Service::registryOf},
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
    {"/redfish/v1/AccountService", "GET", Need::Account, Takes::Nothing, 0,
     &Service::accountService},
    {"/redfish/v1/AccountService", "PATCH", Need::Administrator, Takes::Nothing, kAccountBody,
     &Service::changeAccountService},
    {"/redfish/v1/AccountService/Accounts", "GET", Need::Account, Takes::Nothing, 0,
     &Service::accountList},
    {"/redfish/v1/AccountService/Accounts", "POST", Need::Administrator, Takes::Nothing,
     kAccountBody, &Service::createAccount},
    // Everyone may read and change their own account (its password); the handlers see to it.
    {"/redfish/v1/AccountService/Accounts/{name}", "GET", Need::Account, Takes::Nothing, 0,
     &Service::oneAccount},
    {"/redfish/v1/AccountService/Accounts/{name}", "PATCH", Need::Account, Takes::Nothing,
     kAccountBody, &Service::changeAccount},
    {"/redfish/v1/AccountService/Accounts/{name}", "DELETE", Need::Administrator, Takes::Nothing, 0,
     &Service::deleteAccount},
    {"/redfish/v1/AccountService/Roles", "GET", Need::Account, Takes::Nothing, 0, &Service::roles},
    {"/redfish/v1/AccountService/Roles/{id}", "GET", Need::Account, Takes::Nothing, 0,
     &Service::oneRole},
    {"/redfish/v1/EventService", "GET", Need::Account, Takes::Nothing, 0, &Service::eventService},
    {"/redfish/v1/EventService/SSE", "GET", Need::Account, Takes::EventFilter, 0,
     &Service::eventStream},
    {"/redfish/v1/SessionService", "GET", Need::Account, Takes::Nothing, 0,
     &Service::sessionService},
    {"/redfish/v1/SessionService/Sessions", "POST", Need::Nobody, Takes::Nothing, kLoginBody,
     &Service::login},
    // Some clients log in at the collection's Members, as OData names a collection's members.
    {"/redfish/v1/SessionService/Sessions/Members", "POST", Need::Nobody, Takes::Nothing,
     kLoginBody, &Service::login},
    {"/redfish/v1/SessionService/Sessions", "GET", Need::Account, Takes::Nothing, 0,
     &Service::sessionList},
    {"/redfish/v1/SessionService/Sessions/{id}", "GET, DELETE", Need::Account, Takes::Nothing, 0,
     &Service::oneSession},
    // The web page's own: its icon, the view exported, counts over time, a comment added.
    {"/favicon.ico", "GET", Need::Nobody, Takes::Nothing, 0, &Service::favicon},
    {"/redfish/v1/Managers/BMC/LogServices/{log}/Oem/Jrlctl/Export", "GET", Need::Account,
     Takes::Paging, 0, &Service::exportView},
    {"/redfish/v1/Managers/BMC/Oem/Jrlctl/TimeZone", "GET", Need::Account, Takes::Nothing, 0,
     &Service::timeZone},
    {"/redfish/v1/Managers/BMC/LogServices/{log}/Oem/Jrlctl/Timeline", "GET", Need::Account,
     Takes::Paging, 0, &Service::timeline},
    {"/redfish/v1/Managers/BMC/LogServices/{log}/Entries/{id}/Actions/Oem/"
     "JrlctlLogEntry.AddComment",
     "POST", Need::Administrator, Takes::Nothing, kCommentBody, &Service::addComment},
};

// The table takes the addresses of handlers and so can only stand after the class; the members
// reach it through this function, which is declared inside.
std::span<const Route> Service::routes()
{
    return kRoutes;
}

// A stable UUID for the service, from the store's path.
std::string serviceUuid(const std::string &store)
{
    // Two running 64-bit values are mixed from the bytes of the path, wrapping on overflow. They
    // depend on the text alone, so the same store gives the same UUID at each start, and the same
    // file under another spelling of its path gives a different one.
    uint64_t h1 = 1469598103934665603ull, h2 = 1099511628211ull;
    for (unsigned char c : store) {
        h1 = (h1 ^ c) * 1099511628211ull;
        h2 = (h2 + c) * 6364136223846793005ull + 1442695040888963407ull;
    }
    // Laid out as a version 4 UUID: 32 and 16 bits of h1, the fixed digit 4 with h1's low 12 bits,
    // then the variant group and 48 bits of h2. 0x8000 | (14 bits) runs from 8000 to bfff, which
    // sets the two variant bits to binary 10.
    return fmt::format("{:08x}-{:04x}-4{:03x}-{:04x}-{:012x}", h1 >> 32, (h1 >> 16) & 0xffff,
                       h1 & 0xfff, 0x8000 | ((h2 >> 48) & 0x3fff), h2 & 0xffffffffffffull);
}

int addUser(const ServeArgs &a, const std::string &accountsPath)
{
    // The role is checked before the password is asked for, so a mistyped role does not cost the
    // user a prompt.
    auto role = roleFromName(a.role);
    if (!role)
        return failText("--role takes ReadOnly, Operator or Administrator, not " + a.role);
    auto pw = readPassword(a.passwordFile);
    if (!pw)
        return failText(a.passwordFile ? "cannot read the password from " + *a.passwordFile
                                       : "no password given on standard input");
    // Accounts::addUser also changes an existing account, and reports through this flag which of
    // the two it did.
    bool replaced = false;
    std::string error;
    if (!Accounts::addUser(accountsPath, *a.addUser, *role, *pw, replaced, error))
        return failText(error);
    fmt::print("{} account {} ({}) in {}\n", replaced ? "changed" : "added", *a.addUser,
               roleName(*role), accountsPath);
    return kExitOk;
}

} // namespace

// Either adds an account and returns, or runs the server until it is stopped. The arguments are
// checked first, then the signals are set up, the accounts loaded and the socket opened; readiness
// is announced only after that.
int cmdServe(const ServeArgs &a, const std::string &store)
{
    const std::string accountsPath = a.accounts.empty() ? store + ".accounts" : a.accounts;
    if (a.addUser)
        return addUser(a, accountsPath);

    // Either option alone asks for TLS, and the next test then demands both. Otherwise a forgotten
    // --key would quietly start plain HTTP.
    const bool tls = !a.cert.empty() || !a.key.empty();
    if (tls && (a.cert.empty() || a.key.empty()))
        return failText("--cert and --key go together");
    if (!tls && !isLoopback(a.listen) && !a.insecure)
        return failText(fmt::format("plain HTTP on {} would send passwords in clear; give "
                                    "--cert and --key, or --insecure to do it anyway",
                                    a.listen));
    const auto metricsRole = roleFromName(a.metricsRole);
    if (!metricsRole)
        return failText("--metrics-role takes ReadOnly, Operator or Administrator, not " +
                        a.metricsRole);
    // SIGINT and SIGTERM end the server: one thread waits for them, the others never see them.
    // They are blocked before any thread starts (each inherits the mask), so a stop that comes
    // as soon as the server says it is ready waits for that thread instead of killing it.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // Writing to a connection the client has closed then fails with EPIPE; by default the signal
    // would end the whole process.
    std::signal(SIGPIPE, SIG_IGN);
    EventHub::Limits events;
    events.keepAlive = std::chrono::seconds(a.eventKeepAlive);
    // Declared before the server, so it is destroyed after it: the engine's handlers below hold
    // references to it.
    Service service(accountsPath, serviceUuid(store), *metricsRole, events);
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
    // Raises the soft limit to the hard one, which needs no privileges: 1024 with a hard limit of
    // 4096 becomes 4096. If that fails, the server runs with the limit it had.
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
    // For requests the engine turns down itself, such as one with too large a head. They never
    // reach Service::handle, but get the same kind of JSON error as the rest.
    handlers.refused = [](int status, const std::string &why, Response &res) {
        sendError(res, messageForStatus(status), why);
    };
    handlers.answered = [&service](const Request &req, const Response &res,
                                   std::chrono::nanoseconds took) {
        service.answered(req, res, took);
    };
    http::Server server(options, handlers);
    // Set only now, since the server did not exist when the service was built. The function holds
    // a reference to the server and so may only be called while the server lives.
    service.readEngine([&server](Metrics::Gauges &g) {
        g.connections = server.openConnections();
        g.partBytes = server.partBytes();
        g.largestPart = server.largestPart();
    });
    const int port = server.listen(error);
    if (port <= 0) {
        // A certificate that cannot be used has nothing to do with the address, so that message
        // goes out without "cannot listen on". The test depends on how the engine words the error.
        if (error.rfind("cannot use the certificate", 0) == 0)
            return failText(error);
        return failText(fmt::format("cannot listen on {}:{}: {}", a.listen, a.port, error));
    }
    // The port written is the one listen returned. The unnamed stream is closed at the end of its
    // statement, so the text is complete before the rename, and a script waiting for the file
    // finds it either absent, old or whole.
    if (!a.portFile.empty()) {
        const std::string tmp = a.portFile + ".tmp";
        std::ofstream(tmp) << port << "\n";
        std::rename(tmp.c_str(), a.portFile.c_str());
    }
    // An IPv6 address needs brackets in a URL to keep its colons apart from the port's: "::1" with
    // port 8080 is shown as [::1]:8080.
    const bool v6 = a.listen.find(':') != std::string::npos;
    std::fprintf(stderr, "jrlctl serve: listening on %s://%s%s%s:%d/ (store %s)\n",
                 tls ? "https" : "http", v6 ? "[" : "", a.listen.c_str(), v6 ? "]" : "", port,
                 store.c_str());
    // Sent only once the socket is open, so units ordered after this one can connect right away.
    // Outside systemd, with no NOTIFY_SOCKET set, the call does nothing.
    sd_notify(0, "READY=1"); // systemd's Type=notify: listening

    // sigwait takes the blocked signal as an ordinary return value, so server.stop() runs in a
    // normal thread and not in a signal handler, where hardly anything may be called.
    std::thread stopper([&] {
        int sig = 0;
        sigwait(&stopSignals, &sig);
        server.stop();
    });
    const bool ok = server.run();
    // Comes after run has returned and before `server` goes out of scope, as open streams still
    // hold sinks from the engine.
    service.stopEvents();
    // Wake the stopper when the server ended on its own.
    pthread_kill(stopper.native_handle(), SIGTERM);
    stopper.join();
    std::fprintf(stderr, "jrlctl serve: stopped\n");
    return ok ? kExitOk : kExitFailed;
}

} // namespace jrlctl
