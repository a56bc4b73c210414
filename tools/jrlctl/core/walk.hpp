// walk.hpp - the one way jrlctl reaches the event log's listings: the filter, the listing calls
// that apply it (the summer-time shift of the time bounds is made here and nowhere else), and a
// walk over the log from one event down, block after block, with the library's own block size.
#pragma once

#include "core/library.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace jrlctl
{

// The filters the library's listings apply (list, pages, follow, serve).
struct FilterArgs {
    uint16_t agent = 0;
    std::vector<uint16_t> categories;
    std::vector<uint16_t> severities;
    std::vector<std::string> prefixes;
    std::optional<std::string> keyword;
    int64_t since = 0;
    int64_t until = 0;
    bool any() const
    {
        return agent || !categories.empty() || !severities.empty() || !prefixes.empty() ||
               keyword || since > 0 || until > 0;
    }
};

// One block of the listing: at most count events (0 = as many as one call returns, which is at
// most 1 MiB of records) from start down (0 = the newest), newest first, through the filtered
// listing when f has a filter. Returns the library's status.
int32_t listBlock(const FilterArgs &f, uint32_t start, uint32_t count, LibBlock<_JRLogList> &out);

// The skip-counted listing: at most count events (0 = one call's worth) after passing over skip
// matches, and in total the number of every match. A skip past the last match gets an empty
// answer without a total from the library; the total is then counted with a second call.
int32_t listSkipped(const FilterArgs &f, uint32_t skip, uint32_t count, uint32_t &total,
                    LibBlock<_JRLogFilteredCountList> &out);

// How the matching events divide into pages of perPage, from start down (0 = the newest).
int32_t listPages(const FilterArgs &f, uint32_t start, uint32_t perPage,
                  LibBlock<_JRLogPageData> &out);

// A walk over the log, newest first, from start (0 = the newest; past the newest = the newest)
// down to, not including, stopAt (0 = to the oldest), one listing block at a time. A log that is
// empty, or cleared during the walk, ends it without a failure.
class LogWalk
{
  public:
    explicit LogWalk(FilterArgs f = {}, uint32_t start = 0, uint32_t stopAt = 0);
    // The events of the next block, newest first; false (events empty) at the end or on a
    // failure, which status() then tells. want is how many events the caller still wants
    // (0 = no bound): no more are asked for. The views point into the block, which lives until
    // the next call unless keep() takes it.
    bool next(std::vector<EventView> &events, uint32_t want = 0);
    // Takes the block the last events point into.
    LibBlock<_JRLogList> keep() { return std::move(block_); }
    // SM_STATUS_SUCCESS, or the library's status of the call that failed.
    int32_t status() const { return status_; }

  private:
    FilterArgs filter_;
    uint32_t next_;   // the start of the next call (0 = the newest)
    uint32_t stopAt_; // events at or below it end the walk
    bool first_ = true, done_ = false;
    int32_t status_ = 0;
    LibBlock<_JRLogList> block_;
};

// Calls visit for every event of a walk (as LogWalk), newest first, until it returns false.
// Returns the walk's status.
int32_t walkLog(const FilterArgs &f, uint32_t start, uint32_t stopAt,
                const std::function<bool(const EventView &)> &visit);

// Events read in windows of this many sequence numbers by those who go oldest first (forward,
// journal export): a window is walked down and handed over in the order of the log.
inline constexpr uint32_t kOldestFirstWindow = 500;

// Calls visit for the readable events with sequence numbers from..to (from <= to), oldest first;
// numbers without a readable event are passed over. Returns the library's status.
int32_t readWindow(uint32_t from, uint32_t to, const std::function<void(const EventView &)> &visit);

} // namespace jrlctl
