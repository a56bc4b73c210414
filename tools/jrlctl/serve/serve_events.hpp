// serve_events.hpp - the event service's server-sent events: every new entry of the event log
// and of the SEL, as a Redfish Event, to each open stream whose $filter admits it.
//
// One watcher thread serves every stream: it asks the library where both logs end (a cheap
// call) every EventHub::kTick, reads what is new once for all streams that stand at the same
// place, and queues it on each stream's Sink; the engine writes it without a thread of its own.
// A stream whose client reads slowly is fed no more until it has taken what it was given: it
// lags behind, reading later from the store, and loses nothing.
//
// Event IDs (the SSE id: field and the Event's Id) are "E.S": E the event log's sequence number
// and S the SEL record ID of the newest entry of each log the stream has passed (0: none).
// Both places ride in every ID, so Last-Event-ID resumes both logs exactly where the client
// stopped. An event log entry moves E, a SEL record moves S. A log that was cleared since (its
// ends are behind the place, or the SEL record is gone) is sent again from its oldest entry.
#pragma once

#include "serve/http.hpp"
#include "serve/serve_auth.hpp"
#include "serve/serve_logs.hpp"

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace jrlctl::serve
{

// The place of a stream in both logs.
struct EventPlace {
    uint32_t event = 0; // the event log's sequence number passed last
    uint16_t sel = 0;   // the SEL record ID passed last (0: none)
    bool operator==(const EventPlace &) const = default;
};

std::string eventIdText(const EventPlace &p);
// An ID as eventIdText writes it; nullopt for anything else.
std::optional<EventPlace> parseEventId(std::string_view text);

// What an event carries, for the $filter of a stream.
struct EventFacts {
    std::string messageId; // "Prefix.Major.Minor.Key"
    std::string origin;    // the LogEntry's @odata.id
    std::string resourceType = "LogEntry";
};

// The $filter of a stream: comparisons of EventFormatType, MessageId, RegistryPrefix,
// ResourceType, OriginResource and SubordinateResources with eq or ne, joined by and, or, not
// and parentheses; values bare or in single quotes. OriginResource matches the origin itself,
// and with SubordinateResources eq true anything beneath it too.
class EventFilter
{
  public:
    static std::optional<EventFilter> parse(std::string_view text, std::string &error);
    bool admits(const EventFacts &e) const;

    struct Node;

  private:
    std::shared_ptr<const Node> root_;
    bool subordinates_ = false;
};

// The properties the $filter of a stream understands, as the EventService lists them.
inline constexpr const char *kSseFilterProperties[] = {"EventFormatType", "MessageId",
                                                       "OriginResource",  "RegistryPrefix",
                                                       "ResourceType",    "SubordinateResources"};

// The Redfish Event for a new entry of a log (an event log LogEntry or a SEL LogEntry), with
// id as its Id; the facts its filter is asked about.
nlohmann::ordered_json eventFor(LogKind kind, const nlohmann::ordered_json &entry,
                                const std::string &id, EventFacts &facts);

class EventHub
{
  public:
    struct Limits {
        size_t streams = 32;          // open at once
        size_t streamsPerAccount = 4; // open at once by one account
        std::chrono::seconds keepAlive{15};
    };
    static constexpr std::chrono::milliseconds kTick{50};
    // Entries read for one place in one round; more wait for the next round.
    static constexpr uint32_t kBatch = 2000;
    // A stream with more queued than this is fed nothing until it has taken it.
    static constexpr size_t kBacklog = 512 * 1024;

    EventHub(Logs &logs, Limits limits);
    ~EventHub();
    const Limits &limits() const { return limits_; }

    class Stream;
    // Who holds a stream: the account as it was when the stream was opened.
    struct Owner {
        std::string account;
        Role role = Role::ReadOnly;
        std::string stamp; // its password hash
    };
    // Called by the watcher about once a second for each stream; a stream whose owner it
    // answers false for is ended. Set before the first stream opens.
    void checkOwners(std::function<bool(const Owner &)> valid) { ownerValid_ = std::move(valid); }
    // Clears of each log the watcher has seen.
    struct Epochs {
        uint64_t event = 0, sel = 0;
    };
    enum class Refusal { None, Full, AccountFull, LogFailed };
    // A place on the hub for a new stream of account, starting after from (nullopt: after the
    // newest entries now). Null with why set when the limits are reached or the logs cannot be
    // read. The place is given back when the last holder of the pointer lets it go.
    std::shared_ptr<Stream> reserve(const Owner &owner, std::optional<EventFilter> filter,
                                    std::optional<EventPlace> from, Refusal &why);
    // Starts feeding the stream through sink.
    void attach(const std::shared_ptr<Stream> &stream, std::shared_ptr<http::Sink> sink);
    // Ends every stream and the watcher (before the engine goes).
    void stop();
    size_t openStreams() const;

  private:
    void watch();
    void round(std::chrono::steady_clock::time_point now);
    void release(const std::string &account);

    Logs &logs_;
    const Limits limits_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<std::shared_ptr<Stream>> streams_; // attached
    std::vector<std::pair<std::string, size_t>> perAccount_;
    size_t reserved_ = 0;
    bool stopping_ = false;
    std::chrono::steady_clock::time_point lastKeepAlive_, lastOwnerCheck_;
    std::function<bool(const Owner &)> ownerValid_;
    // The watcher's: where the logs ended at its last round. epochs_ is also read by reserve,
    // under mutex_.
    std::optional<LogEnds> seen_;
    Epochs epochs_;
    std::thread watcher_;
};

} // namespace jrlctl::serve
