// entry_index.hpp - asking the data cache's index, when it keeps one, for the counts and the
// page of a filter instead of walking every entry.
//
// The index decides the fields it indexes (agent, category and severity sets, time bounds,
// message-ID prefixes) by the filter's own rules; for a keyword it hands over candidates, which
// are searched here with the filter's KeywordSearcher, so the answer is exactly what a walk
// with matchesFilter gives.
#pragma once

#include "dataabstraction.hpp"
#include "query/filter.hpp"

#include <cstdint>

namespace ztjrl::query
{

// The index query of a multi-value record: its agent, bounds and keyword, the sets' categories,
// severities and prefixes. skip and take are left 0.
DataAbstraction::EntryIndexQuery indexQueryOf(const _JRLogEventMutipleFilterSkip &filter,
                                              const filter::FilterSets &sets);

// True with answer filled when the data cache has an index that answered query; false when it
// has none, cannot answer this query or cannot be read (the caller then walks, which reports
// what there is to report). Exceptions of the data-access library pass through.
bool askIndex(const DataAbstraction::EntryIndexQuery &query, const filter::FilterSets &sets,
              DataAbstraction::EntryIndexAnswer &answer);

} // namespace ztjrl::query
