// serve_logs.hpp - the event log and the SEL as Redfish LogEntry resources: reading them through
// the library, filtering and paging collections, and clearing.
#pragma once

#include "serve/serve_filter.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace jrlctl::serve
{

// Agent ID of the Redfish front end, under which the service records what it does.
inline constexpr uint16_t kRedfishAgent = 75;
// The event recorded after the event log has been cleared through the service.
inline constexpr const char kLogClearedId[] = "ZTR0902";

enum class LogKind { Event, Sel };

// A failure to answer, as an HTTP status and a message for the client.
struct Failure {
    int status = 500;
    std::string message;
};

struct Page {
    uint64_t total = 0;
    nlohmann::ordered_json members = nlohmann::ordered_json::array();
    bool more = false; // entries remain after this page
};

// Every read and change of the library goes through here, one call at a time: the simulated
// controller's store serves one caller per process at a time.
class Logs
{
  public:
    // base: the collection's @odata.id ("/redfish/v1/Managers/BMC/LogServices/EventLog/Entries").
    // Entries [skip, skip + top) of those the filter (if any) admits, newest first.
    std::optional<Page> entries(LogKind kind, const std::string &base, const Filter *filter,
                                uint64_t skip, uint64_t top, Failure &failure);
    // One entry; nullopt with status 404 when there is none with that Id.
    std::optional<nlohmann::ordered_json> entry(LogKind kind, const std::string &base, uint32_t id,
                                                Failure &failure);
    // Number of entries the log holds now.
    std::optional<uint64_t> count(LogKind kind, Failure &failure);
    // Clears the log, recording who did it (the event log gets an event of ours, the SEL the
    // library's own clearing event).
    bool clear(LogKind kind, const std::string &user, const std::string &address, Failure &failure);
};

} // namespace jrlctl::serve
