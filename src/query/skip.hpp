// skip.hpp - the skip-counted listing engine: the matches that follow the first skipCount
// matches, and the number of matches in the whole log, from one snapshot of the cache.
#pragma once

#include "dataabstraction.hpp"
#include "query/filter.hpp"
#include "ztjrlwrap/filter.h"

#include <map>
#include <string>

namespace ztjrl::skip
{

using Snapshot = std::map<std::string, DataAbstraction::JRLEntry_gen>;

// The walk-and-copy step of the skip listing over a loaded snapshot: the counting pass, the
// block allocation and the copying pass. True with *ppList set (the caller's, calloc'd); false
// with *ppList NULL when the block is not obtained or an exception ended the copying pass
// before any record was copied.
bool walkSnapshot(const Snapshot &snapshot, const _JRLogEventMutipleFilterSkip &filter,
                  const filter::FilterSets &sets, _JRLogFilteredCountList **ppList);

} // namespace ztjrl::skip

namespace JRLWrapers
{

// On 0, *ppList is a new calloc'd block (at least 304 bytes) for the caller. -1 for NULL
// pointers, an unloadable or empty log, a result block not obtained or an exception before the
// first record was copied (*ppList NULL); a validation status otherwise. Standard exceptions
// from validation, compilation and loading pass to the caller.
template <typename List, typename Filter>
int GetMultipleFilterAndMultipleSkip(const Filter *filter, List **ppList);

template <>
int GetMultipleFilterAndMultipleSkip<_JRLogFilteredCountList, _JRLogEventMutipleFilterSkip>(
    const _JRLogEventMutipleFilterSkip *filter, _JRLogFilteredCountList **ppList);

} // namespace JRLWrapers
