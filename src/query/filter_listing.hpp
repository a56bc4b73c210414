// filter_listing.hpp - the filtered listing engine, JRLWrapers::GetEventsWithMultipleFilter,
// for the single-value and the multi-value filter record. It validates and compiles the record
// once and runs the shared walk-and-copy step with matchesFilter as its predicate.
#pragma once

#include "common/dlog.hpp"
#include "query/filter.hpp"
#include "query/listing_engine.hpp"
#include "ztjrlwrap/filter.h"

#include <exception>

namespace JRLWrapers
{

// Returns 0 with the list in *ppList (the caller's, released with SMFreeMem); -1 for a NULL
// argument, a failed walk or a standard exception while the filter is compiled (*ppList NULL
// once the walk has begun); the validation status for a refused record.
template <typename List, typename Filter>
int GetEventsWithMultipleFilter(const Filter *filter, List **ppList)
{
    using ztjrl::kDbusFile;
    static constexpr const char kFunc[] = "GetEventsWithMultipleFilter";
    ZT_LOG2_AT(4, kDbusFile, kFunc, "Entry");
    if (filter == nullptr || ppList == nullptr) {
        ZT_LOG2_AT(1, kDbusFile, kFunc, "Invalid input pointers");
        return -1;
    }
    if (const int32_t status = ztjrl::filter::validateFilter(filter); status != 0) {
        ZT_LOG2_AT(1, kDbusFile, kFunc, "Invalid filter");
        return status;
    }
    try {
        const ztjrl::filter::FilterSets sets = ztjrl::filter::buildFilterSets(*filter);
        auto accept = [&](const DataAbstraction::JRLEntry_gen &entry) {
            return ztjrl::filter::matchesFilter(entry, *filter, sets);
        };
        if (ztjrl::query::enumerateAndCopy(filter->startSeq, filter->reqCount,
                                           ztjrl::query::kTlvSkipNone, accept, ppList) != 0) {
            ZT_LOG2_AT(1, kDbusFile, kFunc, "enumerateAndCopy failed");
            return -1;
        }
    } catch (const std::exception &e) {
        ZT_LOG2_AT(1, kDbusFile, kFunc, "std::standard_error: %s", e.what());
        return -1;
    }
    ZT_LOG2_AT(4, kDbusFile, kFunc, "Exit");
    return 0;
}

extern template int
GetEventsWithMultipleFilter<_JRLogList, _JRLogEventFilter>(const _JRLogEventFilter *,
                                                           _JRLogList **);
extern template int
GetEventsWithMultipleFilter<_JRLogList, _JRLogEventMutipleFilter>(const _JRLogEventMutipleFilter *,
                                                                  _JRLogList **);

} // namespace JRLWrapers
