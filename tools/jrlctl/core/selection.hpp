// selection.hpp - walking the log in chunks with the library's filters, plus the attribute
// filters (--user, --address) the library does not have; used where a listing must see every
// match: the attribute filters (so that totals and skip counts stay right) and follow.
#pragma once

#include "commands.hpp"
#include "library.hpp"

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

// list with --user/--address: the same output as list, totals and skip counts included.
int cmdListAttributes(const ListArgs &a, const AttrFilter &af, Format f);

// list --follow: the last count matching events (10 when count is 0), oldest first, then each
// new one as it is stored, until Ctrl-C, SIGTERM or a closed stdout.
int cmdFollow(const ListArgs &a, const AttrFilter &af, Format f);

} // namespace jrlctl
