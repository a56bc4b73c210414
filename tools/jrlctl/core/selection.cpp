#include "core/selection.hpp"

#include "core/event_text.hpp"

#include "ztjrlwrap.h"

#include <algorithm>
#include <cctype>

namespace jrlctl
{
namespace
{

// The pattern whose keyword narrows the walk most (the longest), or null.
const GrepPattern *prefilterOf(const AttrFilter &af)
{
    const GrepPattern *best = nullptr;
    for (const GrepPattern &p : af.grep)
        if (p.keyword() && (!best || p.keyword()->size() > best->keyword()->size()))
            best = &p;
    return best;
}

std::string folded(std::string s)
{
    for (char &c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The prefixes a message ID must start with to start with one of a and one of b (an empty list
// = any): the longer of each pair where one begins the other.
std::vector<std::string> bothPrefixes(const std::vector<std::string> &a,
                                      const std::vector<std::string> &b)
{
    if (a.empty())
        return b;
    std::vector<std::string> out;
    for (const std::string &x : a)
        for (const std::string &y : b) {
            const std::string fx = folded(x), fy = folded(y);
            if (fx.compare(0, fy.size(), fy) == 0 || fy.compare(0, fx.size(), fx) == 0) {
                const std::string &longer = x.size() >= y.size() ? x : y;
                if (std::find(out.begin(), out.end(), longer) == out.end())
                    out.push_back(longer);
            }
        }
    return out;
}

// The keyword filter sees the message ID and
// the stored text only: an event that reads its registry's text (no stored text) escapes it. When
// any of the walk's events could be such an event whose text matches, that would take a second
// walk over the message-ID families concerned, and two library walks cost more than one scan
// here (1.4-1.5x on 200,000 events), so the scan is kept; otherwise the keyword walk alone reads
// about 0.55x a scan.
bool keywordWalkIsExact(const FilterArgs &f, const GrepPattern &p)
{
    return bothPrefixes(f.prefixes, registryPrefixesFor(p)).empty();
}

} // namespace

FilterArgs walkFilters(const FilterArgs &f, const AttrFilter &af)
{
    const GrepPattern *p = prefilterOf(af);
    if (!p || f.keyword || !keywordWalkIsExact(f, *p))
        return f;
    FilterArgs narrowed = f;
    narrowed.keyword = p->keyword();
    return narrowed;
}

bool AttrFilter::matches(const EventView &e) const
{
    if (user && eventText(e, TLV_TAG_JRL_UserName) != *user)
        return false;
    if (address && eventText(e, TLV_TAG_JRL_Ipaddress) != *address)
        return false;
    if ((user && !findAttribute(e, TLV_TAG_JRL_UserName)) ||
        (address && !findAttribute(e, TLV_TAG_JRL_Ipaddress)))
        return false;
    return matchesAll(grep, e);
}

int32_t selectEvents(const FilterArgs &f, const AttrFilter &af, uint32_t start, uint32_t stopAt,
                     uint32_t count, Selection &out, bool prefilter)
{
    LogWalk walk(prefilter ? walkFilters(f, af) : f, start, stopAt);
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
