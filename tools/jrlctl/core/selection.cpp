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

// Every event of a walk, its blocks kept in out.
int32_t collect(const FilterArgs &f, uint32_t start, uint32_t stopAt, Selection &out,
                std::vector<EventView> &events)
{
    LogWalk walk(f, start, stopAt);
    std::vector<EventView> block;
    while (walk.next(block)) {
        out.blocks.emplace_back(walk.keep());
        events.insert(events.end(), block.begin(), block.end());
    }
    return walk.status();
}

// The events of -g through the library's keyword filter: those whose message ID or stored text
// holds the keyword, and those without a stored text whose registry text could match (read by
// their message-ID prefixes), merged newest first. Every match of p is among them.
int32_t selectPrefiltered(const FilterArgs &f, const AttrFilter &af, const GrepPattern &p,
                          uint32_t start, uint32_t stopAt, uint32_t count, Selection &out)
{
    FilterArgs byKeyword = f;
    byKeyword.keyword = p.keyword();
    std::vector<EventView> a, b;
    if (int32_t st = collect(byKeyword, start, stopAt, out, a); st != SM_STATUS_SUCCESS)
        return st;
    FilterArgs byRegistry = f;
    byRegistry.prefixes = bothPrefixes(f.prefixes, registryPrefixesFor(p));
    if (!byRegistry.prefixes.empty())
        if (int32_t st = collect(byRegistry, start, stopAt, out, b); st != SM_STATUS_SUCCESS)
            return st;
    std::vector<EventView> merged;
    merged.reserve(a.size() + b.size());
    std::merge(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(merged),
               [](const EventView &x, const EventView &y) { return x.seq > y.seq; });
    uint32_t last = 0;
    for (EventView &e : merged) {
        if (e.seq == last)
            continue; // in both walks
        last = e.seq;
        if (!af.matches(e))
            continue;
        out.events.push_back(std::move(e));
        if (count != 0 && out.events.size() >= count)
            break;
    }
    return SM_STATUS_SUCCESS;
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
    return matchesAll(grep, e);
}

int32_t selectEvents(const FilterArgs &f, const AttrFilter &af, uint32_t start, uint32_t stopAt,
                     uint32_t count, Selection &out, bool prefilter)
{
    if (const GrepPattern *p = prefilterOf(af); p && prefilter && !f.keyword)
        return selectPrefiltered(f, af, *p, start, stopAt, count, out);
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
