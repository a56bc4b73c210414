// event_text.hpp - an event's texts as people read them: entities decoded, and the registry's
// text for events that carry only their arguments.
#pragma once

#include "core/record_view.hpp"

#include <string>
#include <vector>

namespace jrlctl
{

// The message arguments, decoded (empty when the event has none).
std::vector<std::string> eventArguments(const EventView &e);
// The one text of an event, for every output (tables, show, JSON, the journal export, syslog,
// Redfish, the web page) and for -g: the stored message text, decoded; for an event without
// one (or with an empty one), the registry's text of its message ID with the arguments filled
// in; for a message the registry does not know, the message ID.
std::string eventMessage(const EventView &e);
// Whether the library stores the attribute XML-escaped: message, FQDD, message arguments and
// comments are; user name, address, job, component and configuration results are stored as
// given, so they are shown as given.
bool storedEscaped(uint16_t tag);
// A text attribute as it was submitted (decoded where the store escaped it), "" when the event
// has none.
std::string eventText(const EventView &e, uint16_t tag);
// A text value of an attribute with this tag, as it was submitted.
std::string asSubmitted(uint16_t tag, const std::string &stored);

} // namespace jrlctl
