// configresults.hpp - reading the ConfigResults attribute of log entries back from the cache.
#pragma once

#include "ztjrlwrap/filter.h"

#include <cstdint>
#include <string>

namespace JRLWrapers
{

// Copies the ConfigResults text of entry seqNumber into text (capacity *size bytes, 0 = 32768),
// always NUL-terminated; *size becomes the text length when it fits, else keeps its value.
// 0 when found; -1 for a sequence number outside the log, an unreadable entry, more than 32
// attributes or no ConfigResults attribute (size 0, text empty); the range read's status when
// the range cannot be read. Exceptions of the data access pass to the caller.
int GetConfigResultsFromSeqNumber(uint32_t seqNumber, char *text, uint32_t *size);

// Appends to list (a zero-filled block of JRL_CONFIG_RESULTS_LIST_SIZE bytes) the sequence
// numbers, ascending, of every entry whose ConfigResults text holds "<JobID>" jobId
// "</JobID>". 0 when at least one was found; -1 when the log cannot be loaded or is empty, an
// entry has more than 32 attributes, or none names the job. At most JRL_CONFIG_RESULTS_MAX_SEQ
// numbers are stored; further matches are logged once and left out.
template <typename List> int GetConfigResultsFromJobId(std::string jobId, List *list);

template <>
int GetConfigResultsFromJobId<_JRLogConfigResultsList>(std::string jobId,
                                                       _JRLogConfigResultsList *list);

} // namespace JRLWrapers
