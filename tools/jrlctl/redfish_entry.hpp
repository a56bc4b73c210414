// redfish_entry.hpp - events as Redfish LogEntry objects and a LogEntryCollection of them.
#pragma once

#include "record_view.hpp"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace jrlctl
{

// Where the entries live in the Redfish tree; the collection's @odata.id.
inline constexpr const char kRedfishEntriesPath[] =
    "/redfish/v1/Managers/1/LogServices/JRL/Entries";

// "Critical" (1), "Warning" (2), "OK" (everything else).
const char *redfishSeverity(uint16_t severity);

// One LogEntry: @odata.id, @odata.type, Id, Name, EntryType "Event", Created (ISO 8601 with the
// local offset, or UTC), Severity, Message (decoded, or filled from the registry), MessageId,
// MessageArgs; Resolution when the registry has a recommended action.
nlohmann::ordered_json redfishLogEntry(const EventView &e, bool utc,
                                       const std::string &entriesPath = kRedfishEntriesPath);

// A LogEntryCollection with Members and Members@odata.count.
nlohmann::ordered_json redfishCollection(const std::vector<EventView> &events, bool utc,
                                         const std::string &entriesPath = kRedfishEntriesPath);

} // namespace jrlctl
