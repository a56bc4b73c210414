#include "core/walk.hpp"

#include "core/status.hpp"

#include "ztjrlwrap.h"

namespace jrlctl
{
namespace
{

// How a listing call moves the time bounds back while summer time is in effect.
enum class Shift {
    None,          // the page table
    EachBound,     // the filtered listing
    BothBoundsSet, // the skip-counted listing: only a pair of bounds
};

// The bounds to hand to a listing call so that, after the library's shift, they mean the times
// the user wrote: the hour it takes off is added first.
std::pair<int64_t, int64_t> boundsFor(const FilterArgs &f, Shift rule)
{
    const int64_t shift = rule == Shift::None ? 0 : summerTimeShift();
    if (shift == 0 || (rule == Shift::BothBoundsSet && (f.since == 0 || f.until == 0)))
        return {f.since, f.until};
    return {f.since != 0 ? f.since + shift : 0, f.until != 0 ? f.until + shift : 0};
}

// The library's filter arguments of f, and the pointers into them.
struct CallArgs {
    explicit CallArgs(const FilterArgs &f, Shift rule)
        : prefixes(cStrings(f.prefixes)), keyword(f.keyword ? f.keyword->c_str() : nullptr),
          bounds(boundsFor(f, rule))
    {
    }
    std::vector<const char *> prefixes;
    const char *keyword;
    std::pair<int64_t, int64_t> bounds;
    uint32_t prefixCount() const { return static_cast<uint32_t>(prefixes.size()); }
};

uint32_t countOf(const std::vector<uint16_t> &v)
{
    return static_cast<uint32_t>(v.size());
}

} // namespace

int32_t listBlock(const FilterArgs &f, uint32_t start, uint32_t count, LibBlock<_JRLogList> &out)
{
    _JRLogList *raw = nullptr;
    int32_t st;
    if (!f.any()) {
        st = ZTJRLWRAPGetEvents(start, count, &raw);
    } else {
        CallArgs c(f, Shift::EachBound);
        st = ZTJRLWRAPGetEventsWithMultipleFilter(
            f.agent, f.categories.data(), countOf(f.categories), c.prefixes.data(), c.prefixCount(),
            f.severities.data(), countOf(f.severities), c.keyword, c.bounds.first, c.bounds.second,
            start, count, &raw);
    }
    out.reset(raw);
    return st;
}

int32_t listSkipped(const FilterArgs &f, uint32_t skip, uint32_t count, uint32_t &total,
                    LibBlock<_JRLogFilteredCountList> &out)
{
    CallArgs c(f, Shift::BothBoundsSet);
    auto call = [&](uint32_t s, uint32_t n, _JRLogFilteredCountList **list) {
        return ZTJRLWRAPGetEventsWithMultipleFilterAndSkip(
            f.agent, f.categories.data(), countOf(f.categories), c.prefixes.data(), c.prefixCount(),
            f.severities.data(), countOf(f.severities), c.keyword, c.bounds.first, c.bounds.second,
            s, n, &total, list);
    };
    _JRLogFilteredCountList *raw = nullptr;
    total = 0;
    const int32_t st = call(skip, count, &raw);
    out.reset(raw);
    if (st == SM_STATUS_SUCCESS && total == 0 && skip > 0) {
        // One more call that skips nothing and returns one event counts the matches.
        _JRLogFilteredCountList *probe = nullptr;
        if (call(0, 1, &probe) == SM_STATUS_SUCCESS)
            ZTJRLWRAPFreeGeneric(probe);
    }
    return st;
}

int32_t listPages(const FilterArgs &f, uint32_t start, uint32_t perPage,
                  LibBlock<_JRLogPageData> &out)
{
    CallArgs c(f, Shift::None);
    _JRLogPageData *raw = nullptr;
    const int32_t st =
        ZTJRLWRAPGetPageData(f.agent, f.categories.data(), countOf(f.categories), c.prefixes.data(),
                             c.prefixCount(), f.severities.data(), countOf(f.severities), c.keyword,
                             c.bounds.first, c.bounds.second, start, perPage, &raw);
    out.reset(raw);
    return st;
}

LogWalk::LogWalk(FilterArgs f, uint32_t start, uint32_t stopAt)
    : filter_(std::move(f)), next_(start), stopAt_(stopAt)
{
}

bool LogWalk::next(std::vector<EventView> &events, uint32_t want)
{
    events.clear();
    block_.reset();
    while (!done_) {
        uint32_t first = 0, last = 0;
        const bool range = logRange(first, last);
        if (!first_ && (!range || next_ < first || next_ == 0)) {
            done_ = true; // past the oldest, or cleared meanwhile
            break;
        }
        if (range && next_ > last)
            next_ = last;
        if (next_ != 0 && next_ <= stopAt_) {
            done_ = true;
            break;
        }
        first_ = false;
        const int32_t st = listBlock(filter_, next_, want, block_);
        if (st != SM_STATUS_SUCCESS) {
            // An empty log has no range and fails every listing; so does one cleared meanwhile.
            // Either has nothing (more) to give, unless the store itself is at fault. A log that
            // was empty when the walk looked is empty for it, even if its first event has come
            // since (a store being made by another process).
            done_ = true;
            uint32_t a = 0, b = 0;
            if ((range && logRange(a, b)) || storeProblem())
                status_ = st;
            block_.reset();
            break;
        }
        const uint32_t top = next_;
        std::vector<EventView> got = eventsOf(block_.get());
        if (got.empty()) {
            done_ = true;
            break;
        }
        for (EventView &e : got) {
            if (top != 0 && e.seq > top)
                continue; // not below the start: a listing never hands these, but be sure
            if (e.seq <= stopAt_) {
                done_ = true;
                break;
            }
            events.push_back(std::move(e));
        }
        const uint32_t oldest = got.back().seq;
        if (oldest <= 1)
            done_ = true;
        next_ = oldest - 1;
        if (!events.empty())
            return true;
    }
    return false;
}

int32_t walkLog(const FilterArgs &f, uint32_t start, uint32_t stopAt,
                const std::function<bool(const EventView &)> &visit)
{
    LogWalk walk(f, start, stopAt);
    std::vector<EventView> events;
    while (walk.next(events))
        for (const EventView &e : events)
            if (!visit(e))
                return SM_STATUS_SUCCESS;
    return walk.status();
}

int32_t readWindow(uint32_t from, uint32_t to, const std::function<void(const EventView &)> &visit)
{
    // The walk goes down; the window's events are kept with their blocks and handed over from
    // the oldest up.
    LogWalk walk({}, to, from > 0 ? from - 1 : 0);
    std::vector<LibBlock<_JRLogList>> blocks;
    std::vector<EventView> all, events;
    while (walk.next(events)) {
        all.insert(all.end(), events.begin(), events.end());
        blocks.push_back(walk.keep());
    }
    if (walk.status() != SM_STATUS_SUCCESS)
        return walk.status();
    for (auto it = all.rbegin(); it != all.rend(); ++it)
        visit(*it);
    return SM_STATUS_SUCCESS;
}

} // namespace jrlctl
