// forward_status.hpp - what a running `jrlctl forward` last did, in a file beside its cursor
// (STATE.status), for `jrlctl forward --status` and for monitoring that reads files: the last
// time the collector took events, the last error, retries, the rate of the last pass.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace jrlctl
{

struct ForwardStatus {
    std::string destination;
    int64_t updated = 0;       // when the file was written (seconds since the epoch)
    int64_t lastSuccess = 0;   // when the collector last took events (0: not in this run)
    int64_t lastErrorTime = 0; // 0: no error in this run
    std::string lastError;
    uint64_t retries = 0;       // in this run
    uint64_t retriesInARow = 0; // since the last success
    uint64_t eventsSent = 0;    // taken by the collector in this run
    uint64_t passEvents = 0;    // taken in the last pass that sent any
    double passSeconds = 0;     // how long that pass took
    int pid = 0;
};

// The status file of a cursor file.
std::string statusPath(const std::string &statePath);

// Writes st to path through a new file renamed over it (no sync: a lost status costs nothing).
bool writeStatus(const std::string &path, const ForwardStatus &st, std::string *why);

// The status in path; nothing when there is none or it does not parse.
std::optional<ForwardStatus> readStatus(const std::string &path);

} // namespace jrlctl
