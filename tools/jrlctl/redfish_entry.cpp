/*
 * Builds Redfish JSON from events: one object per event, and a collection that embeds those
 * objects in the order given. The registry is consulted for each entry to add a recommended
 * action.
 */
#include "redfish_entry.hpp"

#include "event_text.hpp"
#include "registry.hpp"
#include "text.hpp"

namespace jrlctl
{

const char *redfishSeverity(uint16_t severity)
{
    switch (severity) {
    case 1:
        return "Critical";
    case 2:
        return "Warning";
    default:
        return "OK";
    }
}

nlohmann::ordered_json redfishLogEntry(const EventView &e, bool utc, const std::string &entriesPath)
{
    // The sequence number serves as both the Id and the last path segment: seq 42 gives an
    // @odata.id ending in "/Entries/42" under the default path.
    const std::string id = std::to_string(e.seq);
    nlohmann::ordered_json j = {{"@odata.id", entriesPath + "/" + id},
                                {"@odata.type", "#LogEntry.v1_15_0.LogEntry"},
                                {"Id", id},
                                {"Name", "Log Entry " + id},
                                {"EntryType", "Event"},
                                {"Created", isoTime(e.timestamp, utc)},
                                {"Severity", redfishSeverity(e.severity)},
                                {"Message", eventMessage(e)},
                                {"MessageId", e.messageId},
                                {"MessageArgs", eventArguments(e)}};
    // A message can be known and still have no action, so both are tested and the key is left out
    // rather than sent empty.
    if (auto help = lookupMessage(e.messageId); help && !help->action.empty())
        j["Resolution"] = help->action;
    return j;
}

nlohmann::ordered_json redfishCollection(const std::vector<EventView> &events, bool utc,
                                         const std::string &entriesPath)
{
    // Created explicitly as an array so that no events yield [] instead of null.
    nlohmann::ordered_json members = nlohmann::ordered_json::array();
    for (const EventView &e : events)
        members.push_back(redfishLogEntry(e, utc, entriesPath));
    // Braced lists are evaluated left to right, so the count must stay ahead of the move; after
    // it, members would report size 0.
    return {{"@odata.id", entriesPath},
            {"@odata.type", "#LogEntryCollection.LogEntryCollection"},
            {"Name", "Log Entry Collection"},
            {"Members@odata.count", members.size()},
            {"Members", std::move(members)}};
}

} // namespace jrlctl
