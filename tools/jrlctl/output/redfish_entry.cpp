#include "output/redfish_entry.hpp"

#include "core/event_text.hpp"
#include "core/registry.hpp"
#include "core/text.hpp"

#include "ztjrlwrap.h"

#include <utility>

namespace jrlctl
{
namespace
{

// The stored texts of an event, decoded for the Oem block.
std::string oemText(const EventView &e, uint16_t tag)
{
    const Attribute *a = findAttribute(e, tag);
    return a ? decodeEntities(valueText(*a)) : std::string();
}

} // namespace

const char *redfishSeverity(uint16_t severity)
{
    switch (severity) {
    case 1:
        return "Critical";
    case 2:
        return "Warning";
    case 3:
        return "OK";
    default:
        return nullptr;
    }
}

std::string redfishMessage(const EventView &e, const std::vector<std::string> &args)
{
    if (findAttribute(e, TLV_TAG_JRL_Message))
        return eventText(e, TLV_TAG_JRL_Message);
    return registryText(e.messageId, args).value_or("");
}

nlohmann::ordered_json redfishLogEntry(const EventView &e, bool utc, const std::string &entriesPath)
{
    const std::string id = std::to_string(e.seq);
    const std::vector<std::string> args = eventArguments(e);

    nlohmann::ordered_json oem = {{"@odata.type", "#JrlctlLogEntry.v1_0_0.LogEntry"},
                                  {"SequenceNumber", e.seq},
                                  {"MessageId", e.messageId},
                                  {"Agent", e.agent},
                                  {"Category", e.category},
                                  {"EventSeverity", e.severity}};
    const std::pair<const char *, uint16_t> texts[] = {{"FQDD", TLV_TAG_JRL_FQDD},
                                                       {"JobId", TLV_TAG_JRL_JobID},
                                                       {"ConfigResults", TLV_TAG_JRL_ConfigResults},
                                                       {"UserName", TLV_TAG_JRL_UserName},
                                                       {"IPAddress", TLV_TAG_JRL_Ipaddress},
                                                       {"Component", TLV_TAG_JRL_Component}};
    for (const auto &[name, tag] : texts)
        if (findAttribute(e, tag))
            oem[name] = oemText(e, tag);
    if (const Attribute *c = findAttribute(e, TLV_TAG_JRL_Comment))
        if (auto cm = comment(*c))
            oem["Comment"] = {{"Created", isoTime(cm->time, utc)},
                              {"UserName", decodeEntities(cm->user)},
                              {"Text", decodeEntities(cm->text)}};

    nlohmann::ordered_json j = {{"@odata.id", entriesPath + "/" + id},
                                {"@odata.type", "#LogEntry.v1_9_0.LogEntry"},
                                {"Id", id},
                                {"Name", "Log Entry " + id},
                                {"EntryType", "Event"},
                                {"Created", isoTime(e.timestamp, utc)},
                                {"Severity", nullptr},
                                {"Message", redfishMessage(e, args)},
                                {"MessageId", std::string(kEventRegistry) + "." + e.messageId},
                                {"MessageArgs", args}};
    // An event of no (or an unknown) severity says nothing rather than claim OK.
    if (const char *severity = redfishSeverity(e.severity))
        j["Severity"] = severity;
    else
        j.erase("Severity");
    if (auto help = lookupMessage(e.messageId); help && !help->action.empty())
        j["Resolution"] = help->action;
    j["Oem"] = {{"Jrlctl", std::move(oem)}};
    return j;
}

nlohmann::ordered_json redfishCollection(const std::vector<EventView> &events, bool utc,
                                         const std::string &entriesPath)
{
    nlohmann::ordered_json members = nlohmann::ordered_json::array();
    for (const EventView &e : events)
        members.push_back(redfishLogEntry(e, utc, entriesPath));
    return {{"@odata.id", entriesPath},
            {"@odata.type", "#LogEntryCollection.LogEntryCollection"},
            {"Name", "Log Entry Collection"},
            {"Members@odata.count", members.size()},
            {"Members", std::move(members)}};
}

} // namespace jrlctl
