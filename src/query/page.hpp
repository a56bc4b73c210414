// page.hpp - the page-data engine: how the entries matching a multi-value filter divide into
// pages, without copying any event.
#pragma once

#include "ztjrlwrap/filter.h"

namespace JRLWrapers
{

// Fills the caller's zero-filled page block from the filter (both read only / written in
// place). 0 on success; -1 for NULL pointers, an unreadable range, a refused start sequence or
// an exception in the walk; a validation status otherwise. A page size of 0 is refused with
// JRL_STATUS_INVALID_PAGE_COUNT (it cannot divide the matches into pages). Standard exceptions
// from validation and compilation pass to the caller.
template <typename Filter, typename PageData>
int GetPageData(const Filter *filter, PageData *pageData);

template <>
int GetPageData<_JRLogEventMutipleFilter, _JRLogPageData>(const _JRLogEventMutipleFilter *filter,
                                                          _JRLogPageData *pageData);

} // namespace JRLWrapers
