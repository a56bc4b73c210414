// forward.cpp - `jrlctl forward`.
//
// Delivery: events go out in batches, oldest first, one RFC 5424 message per event with RFC 6587
// octet-counting framing, over one TCP (or TLS) session per batch. Plain syslog has no
// acknowledgement, so a batch counts as taken only when the session ends cleanly: we end our
// side (close_notify, half-close) and the collector, having read everything up to our end of
// stream, closes its side. Only then is the cursor (the last sequence number delivered) written
// to the state file, by a new file that is synced and renamed over the old one. A reset, a
// timeout or a crash of ours before that leaves the cursor where it was, and the batch is sent
// again: at least once, and at most one batch twice. Failures are retried with capped
// exponential backoff; a certificate that does not verify is not retried.
//
// The state file also keeps the time and message ID of the cursor's event. When the log no
// longer holds that event (the log was cleared and numbering began again), forwarding starts
// over at the log's first event and says so.
#include "forward/forward.hpp"

#include "core/error.hpp"
#include "core/library.hpp"
#include "core/status.hpp"
#include "forward/forward_net.hpp"

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace jrlctl
{
namespace
{

using Clock = std::chrono::steady_clock;

constexpr int kConnectTimeoutMs = 10000;
constexpr int kFinishTimeoutMs = 10000;
constexpr double kFirstBackoff = 0.25;

// Set by SIGTERM and SIGINT: stop at the next wait. A batch on its way is finished first, so a
// service manager's stop leaves a cursor that matches what the collector has.
volatile std::sig_atomic_t g_stop = 0;

void onStopSignal(int)
{
    g_stop = 1;
}

// Waits the given seconds, or less when asked to stop; false when asked to stop.
bool waitOrStop(double seconds)
{
    const auto until = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                          std::chrono::duration<double>(seconds));
    while (!g_stop && Clock::now() < until)
        std::this_thread::sleep_for(
            std::min<Clock::duration>(until - Clock::now(), std::chrono::milliseconds(50)));
    return !g_stop;
}

struct ForwardArgs {
    std::string to;
    bool once = false;
    bool follow = false;
    std::string state;
    uint32_t batch = 500;
    std::string facility = "local0";
    std::string hostname;
    std::string appName = "jrl";
    std::string enterprise = "32473";
    std::string caFile;
    std::string serverName;
    double interval = 2.0;
    double maxBackoff = 30.0;
    std::optional<uint32_t> retries;
    double maxRate = 0;
};

// The last event the collector took.
struct Cursor {
    uint32_t seq = 0;
    int64_t time = 0;
    std::string messageId;
};

std::optional<int> facilityNumber(const std::string &s)
{
    static const char *const kNames[] = {
        "kern",   "user",   "mail",     "daemon", "auth",   "syslog", "lpr",    "news",
        "uucp",   "cron",   "authpriv", "ftp",    "ntp",    "audit",  "alert",  "clock",
        "local0", "local1", "local2",   "local3", "local4", "local5", "local6", "local7"};
    for (int i = 0; i < 24; ++i)
        if (s == kNames[i])
            return i;
    char *end = nullptr;
    long n = std::strtol(s.c_str(), &end, 10);
    if (!s.empty() && *end == '\0' && n >= 0 && n <= 23)
        return static_cast<int>(n);
    return std::nullopt;
}

// RFC 5424 header fields: printable US-ASCII without spaces, at most max characters.
bool printableField(const std::string &s, size_t max)
{
    if (s.empty() || s.size() > max)
        return false;
    return std::all_of(s.begin(), s.end(), [](char c) { return c > 32 && c < 127; });
}

std::string localHostName()
{
    char buf[256] = {};
    if (gethostname(buf, sizeof buf - 1) != 0 || !printableField(buf, 255))
        return "-";
    return buf;
}

std::string defaultStatePath(const Destination &d)
{
    const char *store = std::getenv("ZTJRL_STORE");
    std::string host;
    for (char c : d.host)
        host += (std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-') ? c : '_';
    return fmt::format("{}.forward-{}-{}-{}", store ? store : "jrl.db", d.tls ? "tls" : "tcp", host,
                       d.port);
}

// The value of a text of decimal digits only (at most max), or nothing.
std::optional<uint64_t> decimal(const std::string &text, uint64_t max)
{
    if (text.empty() || text.size() > 20)
        return std::nullopt;
    uint64_t v = 0;
    for (char ch : text) {
        if (ch < '0' || ch > '9')
            return std::nullopt;
        const uint64_t digit = static_cast<uint64_t>(ch - '0');
        if (v > (max - digit) / 10)
            return std::nullopt;
        v = v * 10 + digit;
    }
    return v;
}

std::optional<Cursor> loadCursor(const std::string &path, std::string *why)
{
    struct stat st {
    };
    if (::stat(path.c_str(), &st) != 0 && errno == ENOENT)
        return std::nullopt; // no cursor yet: from the log's first event
    std::ifstream in(path);
    if (!in) {
        *why = fmt::format("cannot read the state file {}: {}", path, std::strerror(errno));
        return std::nullopt;
    }
    Cursor c;
    bool haveSeq = false;
    // A value that is not a number in range is an error, never a cursor at 0 (which would send
    // the whole log again).
    auto bad = [&](const std::string &line) {
        *why = fmt::format("the state file {} holds a damaged cursor: {}", path, line);
        return std::nullopt;
    };
    for (std::string line; std::getline(in, line);) {
        const size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (key == "seq") {
            std::optional<uint64_t> v = decimal(value, 0xFFFFFFFFu);
            if (!v)
                return bad(line);
            c.seq = static_cast<uint32_t>(*v);
            haveSeq = true;
        } else if (key == "time") {
            const bool negative = !value.empty() && value[0] == '-';
            std::optional<uint64_t> v =
                decimal(negative ? value.substr(1) : value,
                        static_cast<uint64_t>(std::numeric_limits<int64_t>::max()));
            if (!v)
                return bad(line);
            c.time = negative ? -static_cast<int64_t>(*v) : static_cast<int64_t>(*v);
        } else if (key == "msgid") {
            c.messageId = value;
        }
    }
    if (!haveSeq) {
        *why = "the state file " + path + " holds no cursor (seq=...)";
        return std::nullopt;
    }
    return c;
}

// Writes the cursor to a new file beside path, syncs it, renames it over path and syncs the
// directory, so that a crash leaves the old cursor or the new one. The new file is made under a
// name nobody can foresee and only if nothing is there (mkostemp: O_CREAT | O_EXCL, so no link
// planted beside the state file is ever followed).
bool saveCursor(const std::string &path, const Cursor &c, std::string *why)
{
    const size_t cut = path.rfind('/');
    std::string tmp = (cut == std::string::npos ? std::string() : path.substr(0, cut + 1)) + "." +
                      (cut == std::string::npos ? path : path.substr(cut + 1)) + ".XXXXXX";
    const std::string text = fmt::format(
        "# jrlctl forward: the last event the collector took\nseq={}\ntime={}\nmsgid={}\n", c.seq,
        c.time, c.messageId);
    int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0) {
        *why = fmt::format("cannot write the state file {}: {}", path, std::strerror(errno));
        return false;
    }
    bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ok = ok && ::fsync(fd) == 0;
    int err = errno;
    ::close(fd);
    if (!ok || ::rename(tmp.c_str(), path.c_str()) != 0) {
        if (ok)
            err = errno;
        *why = fmt::format("cannot write the state file {}: {}", path, std::strerror(err));
        ::unlink(tmp.c_str());
        return false;
    }
    const size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash ? slash : 1);
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return true;
}

// The event with sequence number seq, when the log holds it.
std::optional<ForwardEvent> eventAt(uint32_t seq)
{
    std::vector<ForwardEvent> one;
    if (readEvents(seq, seq, one) != SM_STATUS_SUCCESS || one.empty() || one.front().seq != seq)
        return std::nullopt;
    return one.front();
}

class Forwarder
{
  public:
    Forwarder(const ForwardArgs &a, Destination d, SyslogOptions so)
        : a_(a), dest_(std::move(d)), syslog_(std::move(so))
    {
        tls_.caFile = a.caFile;
        tls_.serverName = a.serverName;
        statePath_ = a.state.empty() ? defaultStatePath(dest_) : a.state;
    }

    int run()
    {
        std::string why;
        if (auto c = loadCursor(statePath_, &why))
            cursor_ = *c;
        else if (!why.empty())
            return failText(why);
        const auto started = Clock::now();
        for (;;) {
            int rc = pass();
            if (rc != kExitOk || !a_.follow)
                break;
            if (!waitOrStop(a_.interval))
                break;
        }
        if (rc_ == kExitOk && g_stop) {
            fmt::print(stderr, "jrlctl: forward: stopped; the cursor is at {} ({})\n", cursor_.seq,
                       statePath_);
            return a_.follow ? kExitOk : kExitFailed;
        }
        if (rc_ == kExitOk && !a_.follow) {
            const double secs = std::chrono::duration<double>(Clock::now() - started).count();
            fmt::print("forwarded {} event{} to {} in {:.2f} s; the cursor is at {} ({})\n", sent_,
                       sent_ == 1 ? "" : "s", dest_.text, secs, cursor_.seq, statePath_);
        }
        return rc_;
    }

  private:
    // Sends everything newer than the cursor. kExitOk when the log's newest event went out.
    int pass()
    {
        // Also forgets the debug-log lines captured since the last pass, so that following for
        // months does not pile them up.
        if (auto problem = storeProblem())
            return rc_ = failText(*problem);
        uint32_t first = 0, last = 0;
        if (!logRange(first, last)) {
            if (storeProblem())
                return rc_ = fail("cannot read the log's range", SM_STATUS_FAILURE);
            if (cursor_.seq != 0)
                restartAfterClear(0);
            return kExitOk; // an empty log
        }
        checkCursor(first, last);
        uint32_t next = std::max(cursor_.seq + 1, first);
        if (cursor_.seq != 0 && cursor_.seq + 1 < first)
            fmt::print(stderr,
                       "jrlctl: forward: events {}..{} left the log before they were forwarded\n",
                       cursor_.seq + 1, first - 1);
        while (next <= last && next != 0) {
            if (g_stop)
                return kExitOk;
            const uint32_t hi = last - next + 1 > a_.batch ? next + a_.batch - 1 : last;
            std::vector<ForwardEvent> events;
            if (int32_t st = readEvents(next, hi, events); st != SM_STATUS_SUCCESS)
                return rc_ = fail(fmt::format("cannot read events {}..{}", next, hi), st);
            if (!events.empty()) {
                if (int rc = deliver(events); rc != kExitOk)
                    return rc;
            } else {
                Cursor c{hi, cursor_.time, cursor_.messageId};
                if (int rc = commit(c, 0); rc != kExitOk)
                    return rc;
            }
            next = hi + 1;
        }
        return kExitOk;
    }

    // The log was cleared since the cursor's event went out when the log ends below it or holds
    // another event under its number.
    void checkCursor(uint32_t first, uint32_t last)
    {
        if (cursor_.seq == 0)
            return;
        if (cursor_.seq > last) {
            restartAfterClear(first);
            return;
        }
        if (cursor_.seq < first || cursor_.messageId.empty())
            return;
        if (auto e = eventAt(cursor_.seq);
            e && (e->time != cursor_.time || e->messageId != cursor_.messageId))
            restartAfterClear(first);
    }

    void restartAfterClear(uint32_t first)
    {
        fmt::print(stderr,
                   "jrlctl: forward: the log no longer holds event {} (it was cleared); starting "
                   "again at {}\n",
                   cursor_.seq,
                   first ? fmt::format("its first event, {}", first)
                         : std::string("the first event it gets"));
        cursor_ = Cursor{};
    }

    // Sends one batch until the collector takes it, then moves the cursor past it.
    int deliver(const std::vector<ForwardEvent> &events)
    {
        std::string data;
        data.reserve(events.size() * 320);
        for (const ForwardEvent &e : events)
            appendOctetCounted(data, rfc5424Message(e, syslog_));
        pace(events.size());
        double backoff = kFirstBackoff;
        uint32_t failures = 0;
        for (;;) {
            std::optional<NetError> err = conn_.open(dest_, tls_, kConnectTimeoutMs);
            if (!err)
                err = conn_.send(data);
            if (!err)
                err = conn_.finish(kFinishTimeoutMs);
            if (!err)
                break;
            conn_.close();
            if (err->fatal) {
                fmt::print(stderr, "jrlctl: forward: {}\n", err->text);
                return rc_ = kExitFailed;
            }
            if (a_.retries && failures >= *a_.retries) {
                fmt::print(stderr, "jrlctl: forward: {}; giving up{}\n", err->text,
                           failures ? fmt::format(" after {} retries", failures) : "");
                return rc_ = kExitFailed;
            }
            ++failures;
            fmt::print(stderr, "jrlctl: forward: {}; retrying from event {} in {:.2g} s\n",
                       err->text, events.front().seq, backoff);
            if (!waitOrStop(backoff)) {
                fmt::print(stderr, "jrlctl: forward: stopped; the cursor stays at {}\n",
                           cursor_.seq);
                return rc_ = kExitFailed;
            }
            backoff = std::min(backoff * 2, a_.maxBackoff);
        }
        const ForwardEvent &lastEvent = events.back();
        return commit(Cursor{lastEvent.seq, lastEvent.time, lastEvent.messageId}, events.size());
    }

    int commit(const Cursor &c, size_t delivered)
    {
        std::string why;
        if (!saveCursor(statePath_, c, &why))
            return rc_ = failText(why);
        cursor_ = c;
        sent_ += delivered;
        if (a_.follow && delivered)
            fmt::print("forwarded events up to {} ({} in this batch)\n", c.seq, delivered);
        std::fflush(stdout);
        return kExitOk;
    }

    // Keeps the average below --max-rate events per second.
    void pace(size_t n)
    {
        if (a_.maxRate <= 0)
            return;
        if (paced_ == 0)
            paceStart_ = Clock::now();
        const auto due = paceStart_ + std::chrono::duration_cast<Clock::duration>(
                                          std::chrono::duration<double>(paced_ / a_.maxRate));
        paced_ += n;
        std::this_thread::sleep_until(due);
    }

    const ForwardArgs &a_;
    Destination dest_;
    SyslogOptions syslog_;
    TlsOptions tls_;
    std::string statePath_;
    Cursor cursor_;
    Connection conn_;
    size_t sent_ = 0;
    int rc_ = kExitOk;
    double paced_ = 0;
    Clock::time_point paceStart_;
};

int cmdForward(const ForwardArgs &a)
{
    std::string why;
    auto dest = parseDestination(a.to, &why);
    if (!dest) {
        fmt::print(stderr, "jrlctl: {}\n", why);
        return kExitUsage;
    }
    SyslogOptions so;
    so.facility = *facilityNumber(a.facility);
    so.hostname = a.hostname.empty() ? localHostName() : a.hostname;
    so.appName = a.appName;
    so.enterprise = a.enterprise;
    std::signal(SIGPIPE, SIG_IGN);
    struct sigaction sa {
    };
    sa.sa_handler = onStopSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    Forwarder f(a, std::move(*dest), std::move(so));
    return f.run();
}

} // namespace

int32_t readEvents(uint32_t from, uint32_t to, std::vector<ForwardEvent> &out)
{
    // The listing walks down from its start and passes over numbers without a readable event; it
    // may also stop early at its limit on the size of a list (1 MiB). So: ask for the window,
    // keep what lies inside it, and ask again below the lowest event kept until the window is
    // covered or the walk went below it.
    std::vector<ForwardEvent> got;
    uint32_t top = to;
    while (top >= from) {
        _JRLogList *raw = nullptr;
        int32_t st = ZTJRLWRAPGetEvents(top, top - from + 1, &raw);
        LibBlock<_JRLogList> block(raw);
        if (st != SM_STATUS_SUCCESS)
            return st;
        std::vector<EventView> views = eventsOf(raw);
        if (views.empty())
            break;
        bool below = false;
        uint32_t lowest = top;
        size_t kept = 0;
        for (const EventView &v : views) {
            if (v.seq < from || v.seq > top) {
                below = below || v.seq < from;
                continue;
            }
            got.push_back(forwardEvent(v));
            lowest = std::min(lowest, v.seq);
            ++kept;
        }
        if (below || kept == 0 || kept == top - from + 1 || lowest <= from)
            break;
        top = lowest - 1;
    }
    std::sort(got.begin(), got.end(),
              [](const ForwardEvent &x, const ForwardEvent &y) { return x.seq < y.seq; });
    out.insert(out.end(), std::make_move_iterator(got.begin()), std::make_move_iterator(got.end()));
    return SM_STATUS_SUCCESS;
}

void addForwardCommand(CLI::App &app, std::function<int()> &run)
{
    static ForwardArgs a;
    auto *c = app.add_subcommand(
        "forward", "Send the log to a syslog collector, from where the last run stopped");
    c->add_option("--to", a.to, "Collector: syslog+tcp://HOST[:PORT] or syslog+tls://HOST[:PORT]")
        ->required();
    auto *once = c->add_flag("--once", a.once, "Stop when the newest event has gone out");
    auto *follow = c->add_flag("--follow", a.follow, "Keep going: send new events as they come");
    once->excludes(follow);
    c->add_option("--state", a.state,
                  "Cursor file (default: beside the store, named after the destination)");
    c->add_option("--batch", a.batch, "Events per batch (one session each)")
        ->check(CLI::Range(1u, 5000u))
        ->capture_default_str();
    c->add_option("--facility", a.facility, "Syslog facility: a name (local0, daemon...) or 0..23")
        ->check([](const std::string &s) {
            return facilityNumber(s) ? std::string() : "not a syslog facility: " + s;
        })
        ->capture_default_str();
    c->add_option("--hostname", a.hostname, "HOSTNAME of the messages (default: this host's name)")
        ->check([](const std::string &s) {
            return printableField(s, 255) ? std::string()
                                          : "1..255 printable characters without spaces";
        });
    c->add_option("--app-name", a.appName, "APP-NAME of the messages")
        ->check([](const std::string &s) {
            return printableField(s, 48) ? std::string()
                                         : "1..48 printable characters without spaces";
        })
        ->capture_default_str();
    c->add_option("--enterprise", a.enterprise,
                  "Private enterprise number of the structured-data element jrl@N")
        ->check([](const std::string &s) {
            const bool ok = !s.empty() && s.size() <= 24 && std::isdigit(s.front()) &&
                            std::isdigit(s.back()) && s.find("..") == std::string::npos &&
                            s.find_first_not_of("0123456789.") == std::string::npos;
            return ok ? std::string() : "digits, or digits separated by dots: " + s;
        })
        ->capture_default_str();
    c->add_option("--ca", a.caFile,
                  "CA certificates (PEM) that sign the collector's certificate (TLS; default: "
                  "the system's)")
        ->check(CLI::ExistingFile);
    c->add_option("--server-name", a.serverName,
                  "Name the collector's certificate must carry (default: the host of --to)");
    c->add_option("--interval", a.interval, "Seconds between looks for new events (--follow)")
        ->check(CLI::Range(0.01, 3600.0))
        ->capture_default_str();
    c->add_option("--max-backoff", a.maxBackoff, "Longest wait in seconds between retries")
        ->check(CLI::Range(0.25, 3600.0))
        ->capture_default_str();
    c->add_option("--retries", a.retries,
                  "Give up after this many retries in a row (default: never)");
    c->add_option("--max-rate", a.maxRate, "At most this many events per second (0 = no limit)")
        ->check(CLI::NonNegativeNumber);
    c->callback([&run] {
        run = [] {
            if (!a.once && !a.follow) {
                fmt::print(stderr, "jrlctl: forward: say --once or --follow\n");
                return kExitUsage;
            }
            return cmdForward(a);
        };
    });
}

} // namespace jrlctl
