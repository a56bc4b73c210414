// selection.hpp - the filters the library does not have (--user, --address, -g), over a walk of
// the log with the library's filters; used where a listing must see every match: these filters
// (so that totals and skip counts stay right) and follow.
#pragma once

#include "core/grep.hpp"
#include "core/walk.hpp"

#include <optional>
#include <string>
#include <vector>

namespace jrlctl
{

// Attributes an event must carry, compared with the decoded stored text, and the patterns its
// message ID or text must match (each of them).
struct AttrFilter {
    std::optional<std::string> user;    // Username, exact
    std::optional<std::string> address; // IPAddress, exact
    std::vector<GrepPattern> grep;      // -g, all of them
    bool any() const { return user || address || !grep.empty(); }
    bool matches(const EventView &e) const;
};

// Events with the blocks that hold them.
struct Selection {
    std::vector<LibBlock<void>> blocks;
    std::vector<EventView> events; // newest first
};

// The events matching f and af, newest first, from sequence number start (0 = the newest) down
// to, not including, stopAt (0 = the oldest), at most count of them (0 = all). Returns the
// library's status of a failed call (SM_STATUS_SUCCESS otherwise; an empty log is no failure).
// The walk has the filters of walkFilters(); prefilter false scans every event instead, with the
// same result.
int32_t selectEvents(const FilterArgs &f, const AttrFilter &af, uint32_t start, uint32_t stopAt,
                     uint32_t count, Selection &out, bool prefilter = true);

// The library's filters of selectEvents' walk: f, with the keyword() of a -g pattern for the
// library to look for first (unless f has a keyword of its own) where every match holds it, the
// keyword filter sees every match (no event that could match reads its registry's text) and one
// walk of it therefore replaces the scan.
FilterArgs walkFilters(const FilterArgs &f, const AttrFilter &af);

} // namespace jrlctl
