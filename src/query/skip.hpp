// skip.hpp - the skip-counted listing engine: the matches that follow the first skipCount
// matches, and the number of matches in the whole log, from one snapshot of the cache.
#pragma once

#include "ztjrlwrap/filter.h"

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
