#include "core/selection.hpp"

#include "core/event_text.hpp"

#include "ztjrlwrap.h"

namespace jrlctl
{

bool AttrFilter::matches(const EventView &e) const
{
    if (user && eventText(e, TLV_TAG_JRL_UserName) != *user)
        return false;
    if (address && eventText(e, TLV_TAG_JRL_Ipaddress) != *address)
        return false;
    if ((user && !findAttribute(e, TLV_TAG_JRL_UserName)) ||
        (address && !findAttribute(e, TLV_TAG_JRL_Ipaddress)))
        return false;
    return true;
}

int32_t selectEvents(const FilterArgs &f, const AttrFilter &af, uint32_t start, uint32_t stopAt,
                     uint32_t count, Selection &out)
{
    LogWalk walk(f, start, stopAt);
    std::vector<EventView> events;
    // Without attribute filters the library's count is the one wanted.
    auto wanted = [&] {
        return af.any() || count == 0 ? 0 : count - static_cast<uint32_t>(out.events.size());
    };
    while (walk.next(events, wanted())) {
        out.blocks.emplace_back(walk.keep());
        for (EventView &e : events) {
            if (!af.matches(e))
                continue;
            out.events.push_back(std::move(e));
            if (count != 0 && out.events.size() >= count)
                return SM_STATUS_SUCCESS;
        }
    }
    return walk.status();
}

} // namespace jrlctl
