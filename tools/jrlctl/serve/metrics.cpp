// metrics.cpp - the counters of `jrlctl serve` and their text exposition.
#include "serve/metrics.hpp"

#include <fmt/format.h>

#include <iterator>

namespace jrlctl::serve
{
namespace
{

// Writes the two header lines that go before a metric's samples. name and help go out unescaped,
// so they must hold no newline; the callers here pass literals.
void family(std::string &out, const char *name, const char *type, const char *help)
{
    out += fmt::format("# HELP {} {}\n# TYPE {} {}\n", name, help, name, type);
}

// A bucket bound as Prometheus writes them: shortest form, "+Inf" for the last.
std::string bound(double b)
{
    // With no precision given, fmt writes the fewest digits that read back as the same double, so
    // 0.1 gives "0.1". The "+Inf" bound never comes through here: render writes it as a literal.
    return fmt::format("{}", b);
}

} // namespace

// Escapes a value for use between the quotes of a label: a"b becomes a\"b. The backslash is
// escaped too, or a value holding a backslash and an n would read back as a newline.
std::string metricLabel(std::string_view value)
{
    std::string out;
    for (char c : value) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '"')
            out += "\\\"";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

// Counts one answer under its route, method and status, and its time under the route alone. Each
// new combination adds a series to every later render, so route should come from a small fixed
// set, not from raw request paths.
void Metrics::answered(std::string_view route, std::string_view method, int status, double seconds)
{
    std::lock_guard<std::mutex> lock(mutex_);
    ++requests_[{std::string(route), std::string(method), status}];
    Latency &l = latency_[std::string(route)];
    // Buckets are cumulative: a time counts in every bucket whose bound is not below it. With
    // bounds 0.1, 0.5 and 1, a time of 0.3 adds to the last two. A time above all bounds shows
    // only in count.
    for (size_t i = 0; i < std::size(kBuckets); ++i)
        if (seconds <= kBuckets[i])
            ++l.buckets[i];
    ++l.count;
    l.sum += seconds;
}

void Metrics::loginFailed()
{
    std::lock_guard<std::mutex> lock(mutex_);
    ++loginFailures_;
}

std::string Metrics::render(const Gauges &g) const
{
    std::string out;
    // Held to the end, so a route's buckets, sum and count agree with each other; answered and
    // loginFailed wait meanwhile.
    std::lock_guard<std::mutex> lock(mutex_);

    family(out, "jrlctl_serve_requests_total", "counter",
           "Requests answered, by route, method and status.");
    for (const auto &[key, n] : requests_) {
        const auto &[route, method, status] = key;
        out += fmt::format("jrlctl_serve_requests_total{{route=\"{}\",method=\"{}\",code=\"{}\"}} "
                           "{}\n",
                           metricLabel(route), metricLabel(method), status, n);
    }

    family(out, "jrlctl_serve_request_duration_seconds", "histogram",
           "Time from a request's head to its answer, by route.");
    for (const auto &[route, l] : latency_) {
        const std::string r = metricLabel(route);
        for (size_t i = 0; i < std::size(kBuckets); ++i)
            out += fmt::format(
                "jrlctl_serve_request_duration_seconds_bucket{{route=\"{}\",le=\"{}\"}} {}\n", r,
                bound(kBuckets[i]), l.buckets[i]);
        // The +Inf bucket takes every time, so it is the count itself and needs no slot in
        // buckets.
        out += fmt::format(
            "jrlctl_serve_request_duration_seconds_bucket{{route=\"{}\",le=\"+Inf\"}} {}\n", r,
            l.count);
        out +=
            fmt::format("jrlctl_serve_request_duration_seconds_sum{{route=\"{}\"}} {}\n", r, l.sum);
        out += fmt::format("jrlctl_serve_request_duration_seconds_count{{route=\"{}\"}} {}\n", r,
                           l.count);
    }

    family(out, "jrlctl_serve_login_failures_total", "counter",
           "Logins refused for a wrong user name or password (Basic or a session login).");
    out += fmt::format("jrlctl_serve_login_failures_total {}\n", loginFailures_);

    family(out, "jrlctl_serve_open_connections", "gauge", "Client connections open now.");
    out += fmt::format("jrlctl_serve_open_connections {}\n", g.connections);
    family(out, "jrlctl_serve_body_part_bytes", "gauge",
           "Bytes of answers sent in parts (exports) held now, waiting to be written.");
    out += fmt::format("jrlctl_serve_body_part_bytes {}\n", g.partBytes);
    family(out, "jrlctl_serve_body_part_max_bytes", "gauge",
           "The most one part of an answer sent in parts has held since the server started.");
    out += fmt::format("jrlctl_serve_body_part_max_bytes {}\n", g.largestPart);
    // An unset gauge is left out altogether, header included, while a set one holding 0 is still
    // written.
    if (g.streams) {
        family(out, "jrlctl_serve_open_event_streams", "gauge", "Event streams open now.");
        out += fmt::format("jrlctl_serve_open_event_streams {}\n", *g.streams);
    }

    // Both logs are samples of one metric, whose header may appear only once, so it is written
    // ahead of either.
    if (g.eventEntries || g.selEntries) {
        family(out, "jrlctl_log_entries", "gauge", "Entries a log holds now.");
        if (g.eventEntries)
            out += fmt::format("jrlctl_log_entries{{log=\"EventLog\"}} {}\n", *g.eventEntries);
        if (g.selEntries)
            out += fmt::format("jrlctl_log_entries{{log=\"SEL\"}} {}\n", *g.selEntries);
    }
    if (g.eventNewest) {
        family(out, "jrlctl_log_newest_sequence_number", "gauge",
               "Sequence number of the event log's newest entry (0: the log is empty).");
        out += fmt::format("jrlctl_log_newest_sequence_number{{log=\"EventLog\"}} {}\n",
                           *g.eventNewest);
    }
    return out;
}

} // namespace jrlctl::serve
