// floor.hpp - the data-access floor the benchmarks time the library against, and the event
// count of a result list.
#pragma once

#include "ztjrlwrap.h"

#include <cstdint>

namespace ztbench
{

// Reads count entries with makeKey + getJRLEntry from fromSeq downwards, the way the library's
// walks read them, and nothing else.
void floorWalk(uint32_t fromSeq, uint32_t count);

// The event count of a result list; 0 for NULL.
uint32_t listEventCount(const _JRLogList *list);

} // namespace ztbench
