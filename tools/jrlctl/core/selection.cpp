#include "core/selection.hpp"

#include "core/event_text.hpp"

#include "ztjrlwrap.h"

#include <algorithm>
#include <cctype>
#include <optional>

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

// One walk of a prefiltered selection, read a block at a time as the merge needs its events;
// the blocks go to out, where the views taken from them point.
class MergeInput
{
  public:
    MergeInput(const FilterArgs &f, uint32_t start, uint32_t stopAt, Selection &out)
        : walk_(f, start, stopAt), out_(out)
    {
    }
    // The newest event not yet taken, or null at the end of the walk or on a failure (status()
    // tells which). The event stays valid until the next call.
    EventView *head()
    {
        while (!done_ && pos_ == events_.size()) {
            pos_ = 0;
            done_ = !walk_.next(events_);
            if (!done_)
                out_.blocks.emplace_back(walk_.keep());
        }
        return done_ ? nullptr : &events_[pos_];
    }
    void pop() { ++pos_; }
    int32_t status() const { return walk_.status(); }

  private:
    LogWalk walk_;
    Selection &out_;
    std::vector<EventView> events_;
    size_t pos_ = 0;
    bool done_ = false;
};

// The events of -g through the library's keyword filter: those whose message ID or stored text
// holds the keyword, and those without a stored text whose registry text could match (read by
// their message-ID prefixes), merged newest first. Every match of p is among them. Both walks
// advance only as far as the merge has taken events, so a listing of count events stops as soon
// as it has them, as a scan would.
int32_t selectPrefiltered(const FilterArgs &f, const AttrFilter &af, const GrepPattern &p,
                          uint32_t start, uint32_t stopAt, uint32_t count, Selection &out)
{
    FilterArgs byKeyword = f;
    byKeyword.keyword = p.keyword();
    FilterArgs byRegistry = f;
    byRegistry.prefixes = bothPrefixes(f.prefixes, registryPrefixesFor(p));
    MergeInput a(byKeyword, start, stopAt, out);
    std::optional<MergeInput> b;
    if (!byRegistry.prefixes.empty())
        b.emplace(byRegistry, start, stopAt, out);
    for (;;) {
        EventView *x = a.head();
        if (!x && a.status() != SM_STATUS_SUCCESS)
            return a.status();
        EventView *y = b ? b->head() : nullptr;
        if (!y && b && b->status() != SM_STATUS_SUCCESS)
            return b->status();
        if (!x && !y)
            return SM_STATUS_SUCCESS;
        EventView *e = y;
        if (x && (!y || x->seq >= y->seq)) {
            e = x;
            a.pop();
            if (y && y->seq == x->seq)
                b->pop(); // in both walks
        } else {
            b->pop();
        }
        if (!af.matches(*e))
            continue;
        out.events.push_back(std::move(*e));
        if (count != 0 && out.events.size() >= count)
            return SM_STATUS_SUCCESS;
    }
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
