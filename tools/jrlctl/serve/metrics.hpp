// metrics.hpp - what `jrlctl serve` counts of itself, written out in Prometheus's text format
// (version 0.0.4) for GET /metrics.
//
// Requests are counted by route (the path of the route table's row, "web" for the page's files,
// "none" when no row fits), method and status; their latency, from the arrival of the request
// head to the answer handed to the socket, goes into a histogram per route. Gauges the server
// reads when the metrics are asked for (open connections, the logs' sizes) come in as Gauges.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace jrlctl::serve
{

class Metrics
{
  public:
    // Upper bounds of the latency buckets, in seconds; the last bucket (+Inf) takes the rest.
    static constexpr double kBuckets[] = {0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025, 0.05,
                                          0.1,    0.25,  0.5,    1,     2.5,  5,     10};

    // Read when the metrics are written; an unset figure is left out.
    struct Gauges {
        size_t connections = 0;
        size_t partBytes = 0, largestPart = 0; // answers in parts (http::Server)
        std::optional<size_t> streams;         // open event streams, where the server has them
        std::optional<uint64_t> eventEntries, eventNewest, selEntries;
    };

    void answered(std::string_view route, std::string_view method, int status, double seconds);
    void loginFailed();

    // The exposition, every family with its HELP and TYPE lines.
    std::string render(const Gauges &g) const;
    // The content type of render()'s text.
    static constexpr const char kContentType[] = "text/plain; version=0.0.4; charset=utf-8";

  private:
    struct Latency {
        std::vector<uint64_t> buckets = std::vector<uint64_t>(std::size(kBuckets), 0);
        uint64_t count = 0;
        double sum = 0;
    };
    mutable std::mutex mutex_;
    std::map<std::tuple<std::string, std::string, int>, uint64_t> requests_;
    std::map<std::string, Latency> latency_;
    uint64_t loginFailures_ = 0;
};

// A label value with backslash, double quote and line feed escaped.
std::string metricLabel(std::string_view value);

} // namespace jrlctl::serve
