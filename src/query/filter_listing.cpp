// filter_listing.cpp - the two instantiations of the filtered listing engine.
#include "query/filter_listing.hpp"

namespace JRLWrapers
{

template int GetEventsWithMultipleFilter<_JRLogList, _JRLogEventFilter>(const _JRLogEventFilter *,
                                                                        _JRLogList **);
template int
GetEventsWithMultipleFilter<_JRLogList, _JRLogEventMutipleFilter>(const _JRLogEventMutipleFilter *,
                                                                  _JRLogList **);

} // namespace JRLWrapers
