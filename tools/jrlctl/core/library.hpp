// library.hpp - small owners and helpers around the library's C interface.
#pragma once

#include "core/record_view.hpp"

#include "ztjrlwrap.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace jrlctl
{

// Owns a block the library handed out (lists, records, page tables, SEL and job-log buffers).
struct LibFree {
    void operator()(void *p) const { ZTJRLWRAPFreeGeneric(p); }
};
template <typename T> using LibBlock = std::unique_ptr<T, LibFree>;

// Owns a TLV list from ZTJRLWRAPCreateTLVList.
struct TLVListFree {
    void operator()(TLVList *p) const { ZTJRLWRAPFreeTLVList(p); }
};
using TLVListHolder = std::unique_ptr<TLVList, TLVListFree>;

// Pointers to the strings of v, valid while v lives unchanged.
std::vector<const char *> cStrings(const std::vector<std::string> &v);

// The records of a result list the library returned.
std::vector<EventView> eventsOf(const _JRLogList *list);
// The records of a skip-counted listing's block.
std::vector<EventView> eventsOf(const _JRLogFilteredCountList *list);

// The log's first and last sequence numbers; false when the log has none (empty) or the range
// cannot be read.
bool logRange(uint32_t &first, uint32_t &last);

// Seconds by which the library moves the time bounds of filtered listings back while summer
// time is in effect now (3600 then, else 0). jrlctl adds them first, so that a bound means the
// time the user wrote.
int64_t summerTimeShift();

} // namespace jrlctl
