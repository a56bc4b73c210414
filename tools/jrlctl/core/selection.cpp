#include "core/selection.hpp"

#include "core/event_text.hpp"

#include "ztjrlwrap.h"

#include <fmt/format.h>

#include <algorithm>

namespace jrlctl
{
namespace
{

// Events asked of the library per call: well below its 1 MiB list limit for ordinary events.
constexpr uint32_t kChunk = 256;

// The bounds as the filtered listing wants them: it takes an hour off while summer time is in
// effect, so that hour is added first and a bound means the time written.
std::pair<int64_t, int64_t> shiftedBounds(const FilterArgs &f)
{
    const int64_t shift = summerTimeShift();
    return {f.since != 0 ? f.since + shift : 0, f.until != 0 ? f.until + shift : 0};
}

int32_t listChunk(const FilterArgs &f, uint32_t start, uint32_t count, _JRLogList **list)
{
    if (!f.any())
        return ZTJRLWRAPGetEvents(start, count, list);
    std::vector<const char *> prefixes = cStrings(f.prefixes);
    const auto [since, until] = shiftedBounds(f);
    return ZTJRLWRAPGetEventsWithMultipleFilter(
        f.agent, f.categories.data(), static_cast<uint32_t>(f.categories.size()), prefixes.data(),
        static_cast<uint32_t>(prefixes.size()), f.severities.data(),
        static_cast<uint32_t>(f.severities.size()), f.keyword ? f.keyword->c_str() : nullptr, since,
        until, start, count, list);
}

} // namespace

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
    uint32_t first = 0, last = 0;
    if (!logRange(first, last))
        return SM_STATUS_SUCCESS; // empty log (a store that cannot be read fails below)
    uint32_t cur = start == 0 || start > last ? last : start;
    while (cur >= first && cur > stopAt) {
        // Without attribute filters the library's count is the one wanted.
        uint32_t want = kChunk;
        if (!af.any() && count != 0)
            want = std::min<uint32_t>(kChunk, count - static_cast<uint32_t>(out.events.size()));
        _JRLogList *raw = nullptr;
        int32_t st = listChunk(f, cur, want, &raw);
        LibBlock<void> block(raw);
        if (st != SM_STATUS_SUCCESS) {
            // A log cleared meanwhile has nothing more to give.
            uint32_t a = 0, b = 0;
            return logRange(a, b) ? st : SM_STATUS_SUCCESS;
        }
        std::vector<EventView> chunk = eventsOf(raw);
        if (chunk.empty())
            break;
        out.blocks.push_back(std::move(block));
        for (EventView &e : chunk) {
            if (e.seq <= stopAt)
                return SM_STATUS_SUCCESS;
            if (!af.matches(e))
                continue;
            out.events.push_back(std::move(e));
            if (count != 0 && out.events.size() >= count)
                return SM_STATUS_SUCCESS;
        }
        const uint32_t oldest = chunk.back().seq;
        if (oldest <= first)
            break;
        cur = oldest - 1;
    }
    return SM_STATUS_SUCCESS;
}

} // namespace jrlctl
