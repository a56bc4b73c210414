// selection.hpp - the attribute filters (--user, --address) the library does not have, over a
// walk of the log with the library's filters; used where a listing must see every match: the
// attribute filters (so that totals and skip counts stay right) and follow.
#pragma once

#include "core/walk.hpp"

#include <optional>
#include <string>
#include <vector>

namespace jrlctl
{

// Attributes an event must carry, compared with the decoded stored text.
struct AttrFilter {
    std::optional<std::string> user;    // Username, exact
    std::optional<std::string> address; // IPAddress, exact
    bool any() const { return user || address; }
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
int32_t selectEvents(const FilterArgs &f, const AttrFilter &af, uint32_t start, uint32_t stopAt,
                     uint32_t count, Selection &out);

} // namespace jrlctl
