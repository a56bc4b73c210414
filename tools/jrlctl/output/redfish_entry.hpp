// redfish_entry.hpp - events as Redfish LogEntry objects and a LogEntryCollection of them.
#pragma once

#include "core/record_view.hpp"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace jrlctl
{

// Where the entries live in the Redfish tree; the collection's @odata.id.
inline constexpr const char kRedfishEntriesPath[] =
    "/redfish/v1/Managers/BMC/LogServices/EventLog/Entries";

// The registry our message IDs belong to, as Redfish names messages: Registry.Major.Minor.ID.
inline constexpr const char kEventRegistry[] = "JrlEvents.1.0";

// "Critical" (1), "Warning" (2), "OK" (3, informational); nullptr for unspecified (0) and any
// other value, whose LogEntry then has no Severity.
const char *redfishSeverity(uint16_t severity);

// The Message of an event's LogEntry: its own text decoded, else the registry's text filled
// with args (the decoded arguments), else "".
std::string redfishMessage(const EventView &e, const std::vector<std::string> &args);

// One LogEntry, as `jrlctl serve` and `-o redfish` both give it: @odata.id (entriesPath/seq),
// @odata.type, Id, Name, EntryType "Event", Created (ISO 8601 with the local offset, or UTC),
// Severity (absent when unspecified), Message, MessageId in registry form (JrlEvents.1.0.ID),
// MessageArgs (decoded); Resolution when the registry has a recommended action; and Oem/Jrlctl with
// the bare message ID, sequence number, agent, category, event severity, the text attributes the
// event has and its comment.
nlohmann::ordered_json redfishLogEntry(const EventView &e, bool utc,
                                       const std::string &entriesPath = kRedfishEntriesPath);

// A LogEntryCollection with Members and Members@odata.count.
nlohmann::ordered_json redfishCollection(const std::vector<EventView> &events, bool utc,
                                         const std::string &entriesPath = kRedfishEntriesPath);

} // namespace jrlctl
