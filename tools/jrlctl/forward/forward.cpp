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
#include "core/walk.hpp"
#include "forward/forward_config.hpp"
#include "forward/forward_net.hpp"
#include "forward/forward_status.hpp"
#include "forward/journal_transport.hpp"
#include "forward/service_notify.hpp"
#include "forward/syslog_append.hpp"
#include "forward/transport.hpp"

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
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
    while (!g_stop && Clock::now() < until) {
        notifyWatchdog();
        std::this_thread::sleep_for(
            std::min<Clock::duration>(until - Clock::now(), std::chrono::milliseconds(50)));
    }
    return !g_stop;
}

struct ForwardArgs {
    std::string to;
    bool once = false;
    bool follow = false;
    std::string state;
    uint32_t batch = 500;
    uint64_t sessionEvents = 20000;
    uint32_t window = 128;
    uint32_t saveEvery = 5000;
    uint32_t saveIntervalMs = 1000;
    std::string facility = "local0";
    std::string hostname;
    std::string appName = "jrl";
    std::string enterprise = "32473";
    std::string caFile;
    std::string serverName;
    std::string certFile;
    std::string keyFile;
    double interval = 2.0;
    double maxBackoff = 30.0;
    std::optional<uint32_t> retries;
    double maxRate = 0;
    bool status = false; // print what the last run did and how far behind the cursor is
    bool dryRun = false; // print what would go out; send nothing, leave the cursor
    std::string store;   // the log's store, beside which the cursor file lies by default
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

std::string defaultStatePath(const Destination &d, const std::string &store)
{
    std::string host;
    for (char c : d.host)
        host += (std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-') ? c : '_';
    return fmt::format("{}.forward-{}-{}-{}", store.empty() ? "jrl.db" : store,
                       d.journal ? (d.tls ? "journal-https" : "journal-http")
                       : d.relp  ? (d.tls ? "relp-tls" : "relp")
                       : d.tls   ? "tls"
                                 : "tcp",
                       host, d.port);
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
        TransportOptions to;
        to.tls.caFile = a.caFile;
        to.tls.serverName = a.serverName;
        to.tls.certFile = a.certFile;
        to.tls.keyFile = a.keyFile;
        to.connectTimeoutMs = kConnectTimeoutMs;
        to.finishTimeoutMs = kFinishTimeoutMs;
        to.tcpSessionEvents = a.sessionEvents;
        to.relpWindow = static_cast<int>(a.window);
        transport_ = makeTransport(dest_, to);
        statePath_ = a.state.empty() ? defaultStatePath(dest_, a.store) : a.state;
        journal_.identifier = syslog_.appName;
        if (syslog_.hostname != "-")
            journal_.hostname = syslog_.hostname;
        bootId_ = hostBootId();
        status_.destination = dest_.text;
        status_.pid = static_cast<int>(getpid());
    }

    const std::string &statePath() const { return statePath_; }

    int run()
    {
        std::string why;
        if (auto c = loadCursor(statePath_, &why))
            saved_ = taken_ = *c;
        else if (!why.empty())
            return failText(why);
        if (a_.dryRun)
            return dryRun();
        // What earlier runs did stays until this one does better; counts are this run's.
        if (auto prev = readStatus(statusPath(statePath_))) {
            status_.lastSuccess = prev->lastSuccess;
            status_.lastError = prev->lastError;
            status_.lastErrorTime = prev->lastErrorTime;
            status_.passEvents = prev->passEvents;
            status_.passSeconds = prev->passSeconds;
        }
        notifyReady(fmt::format("forwarding to {} from event {}", dest_.text, taken_.seq + 1));
        const auto started = Clock::now();
        lastSave_ = started;
        double backoff = kFirstBackoff;
        for (;;) {
            const uint32_t before = taken_.seq;
            std::optional<NetError> err;
            int rc = pass(err);
            if (rc == kExitOk && err) {
                transport_->abort();
                pending_.clear();
                sessionEvents_ = 0;
                if (taken_.seq != before) {
                    failures_ = 0;
                    backoff = kFirstBackoff;
                }
                rc = retryOrGiveUp(*err, backoff);
                if (rc == kExitOk)
                    continue;
            }
            if (rc == kExitOk && !g_stop)
                failures_ = 0, backoff = kFirstBackoff;
            if (rc != kExitOk || !a_.follow || g_stop)
                break;
            if (!waitOrStop(a_.interval))
                break;
        }
        notifyStopping();
        if (transport_->isOpen())
            transport_->abort();
        if (rc_ == kExitOk && taken_.seq != saved_.seq)
            saveNow();
        writeStatusFile();
        if (rc_ == kExitOk && g_stop) {
            fmt::print(stderr, "jrlctl: forward: stopped; the cursor is at {} ({})\n", saved_.seq,
                       statePath_);
            return a_.follow ? kExitOk : kExitFailed;
        }
        if (rc_ == kExitOk && !a_.follow) {
            const double secs = std::chrono::duration<double>(Clock::now() - started).count();
            fmt::print("forwarded {} event{} to {} in {:.2f} s; the cursor is at {} ({})\n", sent_,
                       sent_ == 1 ? "" : "s", dest_.text, secs, saved_.seq, statePath_);
        }
        return rc_;
    }

  private:
    // Waits before the next try, or gives up; kExitOk to try again.
    int retryOrGiveUp(const NetError &err, double &backoff)
    {
        status_.lastError = err.text;
        status_.lastErrorTime = wallNow();
        status_.retriesInARow = failures_;
        writeStatusFile();
        notifyStatus("failing: " + err.text);
        if (err.fatal) {
            fmt::print(stderr, "jrlctl: forward: {}\n", err.text);
            return rc_ = kExitFailed;
        }
        if (a_.retries && failures_ >= *a_.retries) {
            fmt::print(stderr, "jrlctl: forward: {}; giving up{}\n", err.text,
                       failures_ ? fmt::format(" after {} retries", failures_) : "");
            return rc_ = kExitFailed;
        }
        ++failures_;
        ++retriesTotal_;
        status_.retries = retriesTotal_;
        status_.retriesInARow = failures_;
        fmt::print(stderr, "jrlctl: forward: {}; retrying from event {} in {:.2g} s\n", err.text,
                   taken_.seq + 1, backoff);
        if (!waitOrStop(backoff)) {
            fmt::print(stderr, "jrlctl: forward: stopped; the cursor stays at {}\n", taken_.seq);
            return rc_ = kExitFailed;
        }
        backoff = std::min(backoff * 2, a_.maxBackoff);
        return kExitOk;
    }

    // Sends everything newer than the cursor, in blocks read from the log, over one session
    // where the transport allows. kExitOk with err empty when the log's newest event was
    // taken; kExitOk with err set when the collector failed (the caller retries).
    int pass(std::optional<NetError> &err)
    {
        // Also forgets the debug-log lines captured since the last pass, so that following for
        // months does not pile them up.
        if (auto problem = storeProblem())
            return rc_ = failText(*problem);
        uint32_t first = 0, last = 0;
        if (!logRange(first, last)) {
            if (storeProblem())
                return rc_ = fail("cannot read the log's range", SM_STATUS_FAILURE);
            if (taken_.seq != 0)
                restartAfterClear(0);
            return kExitOk; // an empty log
        }
        checkCursor(first, last);
        passStart_ = Clock::now();
        passSent_ = sent_;
        uint32_t next = std::max(taken_.seq + 1, first);
        if (taken_.seq != 0 && taken_.seq + 1 < first && !reportedGapBelow_) {
            fmt::print(stderr,
                       "jrlctl: forward: events {}..{} left the log before they were forwarded\n",
                       taken_.seq + 1, first - 1);
            reportedGapBelow_ = true;
        }
        std::vector<ForwardEvent> events;
        while (next <= last && next != 0) {
            if (g_stop)
                break;
            notifyWatchdog();
            const uint32_t hi = last - next + 1 > a_.batch ? next + a_.batch - 1 : last;
            events.clear();
            if (int32_t st = readEvents(next, hi, events); st != SM_STATUS_SUCCESS)
                return rc_ = fail(fmt::format("cannot read events {}..{}", next, hi), st);
            if (!events.empty()) {
                if ((err = send(events)))
                    return kExitOk;
            } else if (pending_.empty()) {
                taken_ = Cursor{hi, taken_.time, taken_.messageId};
            }
            if (int rc = maybeSave(false); rc != kExitOk)
                return rc;
            next = hi + 1;
        }
        if ((err = finishSession()))
            return kExitOk;
        if (sent_ != passSent_) {
            status_.passEvents = sent_ - passSent_;
            status_.passSeconds = std::chrono::duration<double>(Clock::now() - passStart_).count();
        }
        const int rc = maybeSave(true);
        writeStatusFile();
        return rc;
    }

    // Prints what a pass would send, as it would go (one syslog message a line, or the journal
    // entries); connects nowhere and leaves the cursor and the status file alone.
    int dryRun()
    {
        if (auto problem = storeProblem())
            return failText(*problem);
        uint32_t first = 0, last = 0;
        size_t count = 0;
        uint32_t from = 0, to = 0;
        if (logRange(first, last)) {
            checkCursor(first, last);
            std::vector<ForwardEvent> events;
            std::string out;
            for (uint32_t next = std::max(taken_.seq + 1, first); next <= last && next != 0;) {
                const uint32_t hi = last - next + 1 > a_.batch ? next + a_.batch - 1 : last;
                events.clear();
                if (int32_t st = readEvents(next, hi, events); st != SM_STATUS_SUCCESS)
                    return fail(fmt::format("cannot read events {}..{}", next, hi), st);
                out.clear();
                for (const ForwardEvent &e : events) {
                    format(out, e, false);
                    if (!dest_.journal)
                        out += '\n';
                    from = from ? from : e.seq;
                    to = e.seq;
                }
                std::fwrite(out.data(), 1, out.size(), stdout);
                count += events.size();
                next = hi + 1;
            }
        } else if (storeProblem()) {
            return fail("cannot read the log's range", SM_STATUS_FAILURE);
        }
        std::fflush(stdout);
        fmt::print(stderr,
                   "jrlctl: forward: dry run: {} event{}{} would go to {}; nothing was sent, "
                   "the cursor stays at {} ({})\n",
                   count, count == 1 ? "" : "s",
                   count ? fmt::format(" ({}..{})", from, to) : std::string(), dest_.text,
                   saved_.seq, statePath_);
        return kExitOk;
    }

    // One event as the destination takes it.
    void format(std::string &out, const ForwardEvent &e, bool framed)
    {
        if (dest_.journal)
            appendShippedEntry(out, e, journal_, bootId_);
        else if (framed)
            appendRfc5424Framed(out, e, syslog_, stamps_);
        else
            appendRfc5424(out, e, syslog_, stamps_);
    }

    static int64_t wallNow() { return static_cast<int64_t>(std::time(nullptr)); }

    void writeStatusFile()
    {
        status_.updated = wallNow();
        status_.eventsSent = sent_;
        std::string why;
        if (!writeStatus(statusPath(statePath_), status_, &why) && !statusWarned_) {
            fmt::print(stderr, "jrlctl: forward: {}\n", why);
            statusWarned_ = true;
        }
    }

    // Formats and sends one block; moves taken_ by what the transport reports taken.
    std::optional<NetError> send(const std::vector<ForwardEvent> &events)
    {
        pace(events.size());
        batch_.clear();
        const bool framed = transport_->framed();
        for (const ForwardEvent &e : events) {
            format(batch_.bytes, e, framed);
            batch_.ends.push_back(batch_.bytes.size());
        }
        if (!transport_->isOpen()) {
            if (auto e = transport_->open())
                return e;
            sessionTaken_ = 0;
            sessionEvents_ = 0;
        }
        for (const ForwardEvent &e : events)
            pending_.push_back(Cursor{e.seq, e.time, e.messageId});
        sessionEvents_ += events.size();
        // What was taken counts even when the session broke part way through the block.
        uint64_t taken = 0;
        auto err = transport_->send(batch_, &taken);
        takeUpTo(taken);
        if (err)
            return err;
        const uint64_t limit = transport_->sessionLimit();
        if (limit && sessionEvents_ >= limit)
            return finishSession();
        return std::nullopt;
    }

    // The collector took the session's messages up to number n (counted from the first).
    void takeUpTo(uint64_t n)
    {
        const size_t before = sent_;
        while (sessionTaken_ < n && !pending_.empty()) {
            taken_ = std::move(pending_.front());
            pending_.pop_front();
            ++sessionTaken_;
            ++sent_;
        }
        if (sent_ != before) {
            status_.lastSuccess = wallNow();
            status_.retriesInARow = 0;
        }
    }

    std::optional<NetError> finishSession()
    {
        if (!transport_->isOpen())
            return std::nullopt;
        if (auto e = transport_->finish())
            return e;
        takeUpTo(UINT64_MAX);
        sessionEvents_ = 0;
        return std::nullopt;
    }

    // Writes the cursor when enough was taken since the last write (--save-every events or
    // --save-interval ms), or always with force.
    int maybeSave(bool force)
    {
        if (taken_.seq == saved_.seq && taken_.messageId == saved_.messageId)
            return kExitOk;
        const auto now = Clock::now();
        const bool due =
            force || taken_.seq - saved_.seq >= a_.saveEvery ||
            now - lastSave_ >= std::chrono::milliseconds(static_cast<int64_t>(a_.saveIntervalMs));
        if (!due)
            return kExitOk;
        return saveNow();
    }

    int saveNow()
    {
        std::string why;
        if (!saveCursor(statePath_, taken_, &why))
            return rc_ = failText(why);
        const uint32_t moved = taken_.seq - saved_.seq;
        saved_ = taken_;
        lastSave_ = Clock::now();
        if (a_.follow && moved)
            fmt::print("forwarded events up to {}\n", saved_.seq);
        std::fflush(stdout);
        return kExitOk;
    }

    // The log was cleared since the cursor's event went out when the log ends below it or holds
    // another event under its number.
    void checkCursor(uint32_t first, uint32_t last)
    {
        if (taken_.seq == 0)
            return;
        if (taken_.seq > last) {
            restartAfterClear(first);
            return;
        }
        if (taken_.seq < first || taken_.messageId.empty())
            return;
        if (auto e = eventAt(taken_.seq);
            e && (e->time != taken_.time || e->messageId != taken_.messageId))
            restartAfterClear(first);
    }

    void restartAfterClear(uint32_t first)
    {
        fmt::print(stderr,
                   "jrlctl: forward: the log no longer holds event {} (it was cleared); starting "
                   "again at {}\n",
                   taken_.seq,
                   first ? fmt::format("its first event, {}", first)
                         : std::string("the first event it gets"));
        taken_ = Cursor{};
        reportedGapBelow_ = false;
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
    JournalOptions journal_;
    std::string bootId_;
    ForwardStatus status_;
    bool statusWarned_ = false;
    Clock::time_point passStart_;
    size_t passSent_ = 0;
    std::unique_ptr<Transport> transport_;
    std::string statePath_;
    Cursor saved_;               // as the state file has it
    Cursor taken_;               // the last event the collector is known to have taken
    std::deque<Cursor> pending_; // sent on this session, not yet known taken, oldest first
    uint64_t sessionTaken_ = 0;  // messages of this session known taken
    uint64_t sessionEvents_ = 0; // messages sent on this session
    Clock::time_point lastSave_;
    Batch batch_;
    StampCache stamps_;
    size_t sent_ = 0;
    uint32_t failures_ = 0;
    uint64_t retriesTotal_ = 0;
    bool reportedGapBelow_ = false;
    int rc_ = kExitOk;
    double paced_ = 0;
    Clock::time_point paceStart_;
};

// "2026-11-02T08:00:06+00:00 (3 min ago)", or "never" for 0.
std::string whenText(int64_t t, int64_t now)
{
    if (t == 0)
        return "never";
    const int64_t ago = now - t;
    const std::string rel = ago < 0        ? "in the future"
                            : ago < 120    ? fmt::format("{} s ago", ago)
                            : ago < 7200   ? fmt::format("{} min ago", ago / 60)
                            : ago < 172800 ? fmt::format("{} h ago", ago / 3600)
                                           : fmt::format("{} days ago", ago / 86400);
    return fmt::format("{} ({})", rfc3339(t), rel);
}

// `forward --status`: the cursor against the log's newest event, and what the last run wrote
// to its status file.
int cmdForwardStatus(const ForwardArgs &a, const Destination &d)
{
    const std::string state = a.state.empty() ? defaultStatePath(d, a.store) : a.state;
    std::string why;
    const std::optional<Cursor> c = loadCursor(state, &why);
    if (!c && !why.empty())
        return failText(why);
    if (auto problem = storeProblem())
        return failText(*problem);
    uint32_t first = 0, last = 0;
    const bool any = logRange(first, last);
    if (!any && storeProblem())
        return fail("cannot read the log's range", SM_STATUS_FAILURE);
    const std::optional<ForwardEvent> newest = any ? eventAt(last) : std::nullopt;
    const int64_t now = static_cast<int64_t>(std::time(nullptr));
    const auto row = [](const char *name, const std::string &value) {
        fmt::print("{:<14}{}\n", name, value);
    };
    row("destination:", d.text);
    row("cursor file:", state);
    row("cursor:", c ? fmt::format("event {}, {} ({})", c->seq, rfc3339(c->time), c->messageId)
                     : std::string("none yet: the next run starts at the log's first event"));
    row("newest event:",
        newest ? fmt::format("{}, {} ({})", newest->seq, rfc3339(newest->time), newest->messageId)
               : std::string(any ? std::to_string(last) : "none: the log is empty"));
    const uint32_t at = c ? c->seq : 0;
    if (any && at > last) {
        row("lag:", "the log ends below the cursor (it was cleared); the next run starts again");
    } else if (any) {
        const uint32_t from = std::max(at + 1, first);
        const uint32_t behind = last >= from ? last - from + 1 : 0;
        std::string lag = fmt::format("{} event{}", behind, behind == 1 ? "" : "s");
        if (behind && c && newest)
            lag += fmt::format(", {} s of the log's time", newest->time - c->time);
        row("lag:", lag);
    } else {
        row("lag:", "0 events");
    }
    const std::optional<ForwardStatus> st = readStatus(statusPath(state));
    if (!st) {
        row("last run:", "no status file (" + statusPath(state) + "): not run yet");
        return kExitOk;
    }
    row("updated:", whenText(st->updated, now) + fmt::format(" by process {}", st->pid));
    row("last success:", whenText(st->lastSuccess, now));
    row("last error:", st->lastErrorTime ? whenText(st->lastErrorTime, now) + ": " + st->lastError
                                         : std::string("none"));
    row("retries:", fmt::format("{} in a row, {} in the run", st->retriesInARow, st->retries));
    row("sent:",
        fmt::format("{} event{} in the run", st->eventsSent, st->eventsSent == 1 ? "" : "s"));
    row("events/s:", st->passSeconds > 0
                         ? fmt::format("{:.0f} (the last pass that sent: {} events in {:.3f} s)",
                                       static_cast<double>(st->passEvents) / st->passSeconds,
                                       st->passEvents, st->passSeconds)
                         : std::string("- (nothing sent yet)"));
    return kExitOk;
}

int cmdForward(const ForwardArgs &a)
{
    std::string why;
    auto dest = parseDestination(a.to, &why);
    if (!dest) {
        fmt::print(stderr, "jrlctl: {}\n", why);
        return kExitUsage;
    }
    if (a.status)
        return cmdForwardStatus(a, *dest);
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
    // The walk goes down from `to`, asking for no more events than the window still holds:
    // a listing asked for "as many as fit" reads a whole 1 MiB block even for a small window.
    LogWalk walk({}, to, from > 0 ? from - 1 : 0);
    std::vector<EventView> events;
    const size_t base = out.size();
    uint32_t left = to - from + 1;
    while (left > 0 && walk.next(events, left)) {
        for (const EventView &v : events)
            out.push_back(forwardEvent(v));
        left = events.size() >= left ? 0 : left - static_cast<uint32_t>(events.size());
    }
    if (walk.status() != SM_STATUS_SUCCESS)
        return walk.status();
    std::reverse(out.begin() + static_cast<std::ptrdiff_t>(base), out.end());
    return SM_STATUS_SUCCESS;
}

namespace
{

// The options of the one forward command a process runs.
ForwardArgs gArgs;

} // namespace

void addForwardOptions(CLI::App &cmd)
{
    ForwardArgs &a = gArgs;
    CLI::App *c = &cmd;
    addConfigFileOption(cmd);
    c->add_option("--to", a.to,
                  "Collector: syslog+tcp://HOST[:PORT], syslog+tls://HOST[:PORT], "
                  "relp://HOST:PORT, relp+tls://HOST:PORT, journal+http://HOST[:PORT]/upload or "
                  "journal+https://...")
        ->required();
    auto *once = c->add_flag("--once", a.once, "Stop when the newest event has gone out");
    auto *follow = c->add_flag("--follow", a.follow, "Keep going: send new events as they come");
    once->excludes(follow);
    auto *status = c->add_flag("--status", a.status,
                               "Print the cursor, the lag behind the log and what the last run "
                               "did; send nothing");
    auto *dry = c->add_flag("--dry-run", a.dryRun,
                            "Print what would be sent; send nothing, leave the cursor");
    status->excludes(dry);
    c->add_option("--state", a.state,
                  "Cursor file (default: beside the store, named after the destination)");
    c->add_option("--batch", a.batch, "Events read from the log and written at a time")
        ->check(CLI::Range(1u, 5000u))
        ->capture_default_str();
    c->add_option("--session-events", a.sessionEvents,
                  "Plain syslog: events per session; the collector's clean close confirms them")
        ->check(CLI::Range(uint64_t{1}, uint64_t{10000000}))
        ->capture_default_str();
    c->add_option("--window", a.window, "RELP: messages that may wait for an answer at once")
        ->check(CLI::Range(2u, 10000u))
        ->capture_default_str();
    c->add_option("--save-every", a.saveEvery,
                  "Write the cursor once this many more events were taken")
        ->check(CLI::Range(1u, 10000000u))
        ->capture_default_str();
    c->add_option("--save-interval", a.saveIntervalMs,
                  "... or once this many milliseconds passed since the last write")
        ->check(CLI::Range(0u, 3600000u))
        ->capture_default_str();
    c->add_option("--facility", a.facility, "Syslog facility: a name (local0, daemon...) or 0..23")
        ->check([](const std::string &s) {
            return facilityNumber(s) ? std::string() : "not a syslog facility: " + s;
        })
        ->capture_default_str();
    c->add_option(
         "--hostname", a.hostname,
         "HOSTNAME (syslog) or _HOSTNAME (journal) of the messages (default: this host's name)")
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
    auto *cert = c->add_option("--cert", a.certFile,
                               "Our own certificate (PEM, with its chain) for a collector that "
                               "asks for one (TLS; with --key)")
                     ->check(CLI::ExistingFile);
    auto *key = c->add_option("--key", a.keyFile, "The private key of --cert (PEM)")
                    ->check(CLI::ExistingFile);
    cert->needs(key);
    key->needs(cert);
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
}

int runForward(const std::string &store)
{
    ForwardArgs &a = gArgs;
    if (!a.once && !a.follow && !a.status && !a.dryRun) {
        fmt::print(stderr, "jrlctl: forward: say --once or --follow\n");
        return kExitUsage;
    }
    a.store = store;
    return cmdForward(a);
}

} // namespace jrlctl
