#include "core/event_text.hpp"

#include "core/registry.hpp"
#include "core/text.hpp"

#include "ztjrlwrap.h"

namespace jrlctl
{

std::vector<std::string> eventArguments(const EventView &e)
{
    std::vector<std::string> out;
    if (const Attribute *a = findAttribute(e, TLV_TAG_JRL_MessageArguments))
        for (const std::string &s : messageArguments(*a))
            out.push_back(decodeEntities(s));
    return out;
}

std::string eventMessage(const EventView &e)
{
    if (const Attribute *msg = findAttribute(e, TLV_TAG_JRL_Message))
        if (std::string text = decodeEntities(valueText(*msg)); !text.empty())
            return text;
    if (auto text = registryText(e.messageId, eventArguments(e)))
        return *text;
    return e.messageId;
}

bool storedEscaped(uint16_t tag)
{
    return tag == TLV_TAG_JRL_Message || tag == TLV_TAG_JRL_FQDD ||
           tag == TLV_TAG_JRL_MessageArguments || tag == TLV_TAG_JRL_Comment;
}

std::string asSubmitted(uint16_t tag, const std::string &stored)
{
    return storedEscaped(tag) ? decodeEntities(stored) : stored;
}

std::string eventText(const EventView &e, uint16_t tag)
{
    const Attribute *a = findAttribute(e, tag);
    return a ? asSubmitted(tag, valueText(*a)) : "";
}

} // namespace jrlctl
