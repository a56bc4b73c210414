// filter_fill.hpp - filling the filter records from the arguments of the interface functions.
#pragma once

#include "common/heap.hpp"
#include "ztjrlwrap/filter.h"

#include <cstdint>

namespace ztjrl::filter
{

// The argument group shared by the multi-value interface functions. first/second are the two
// query-specific values (start sequence and count, skip and count, start sequence and page
// size).
struct MultiFilterArgs {
    uint16_t agentID;
    const uint16_t *categories;
    uint32_t numCategories;
    const char *const *prefixes;
    uint32_t numPrefixes;
    const uint16_t *severities;
    uint32_t numSeverities;
    const char *keyword;
    int64_t startTime;
    int64_t endTime;
    uint32_t first;
    uint32_t second;
};

// How a calling function moves the time bounds while daylight-saving time is in effect.
enum class DstShift {
    EachNonZeroBound, // every bound that is not 0 moves 3600 s earlier
    BothBoundsSet,    // only when both bounds are non-zero: both move 3600 s earlier
    None,
};

// How the calling function names itself and its allocation failure in its log lines.
struct FillLog {
    const char *func;         // "ZTJRLWRAPIntf..." as it heads every line
    const char *allocFailure; // text after "JRLWRAP: <func>:" when the record is not obtained
    bool keywordLengthLine;   // report the keyword length instead of the strlen(...) text
};

// True when the local broken-down form of now has a daylight-saving flag above 0. Logs the
// "pTime" lines under func when func is not NULL.
bool daylightSavingNow(const char *func);

// Moves the bounds by the rule (logging under func).
void applyDstShift(DstShift rule, const char *func, int64_t &startTime, int64_t &endTime);

// A new zero-filled record filled from args, or NULL with *status set: too many categories or
// severities, a keyword over 80 characters, prefixes over 512 bytes
// (JRL_STATUS_TOO_MANY_FILTER_VALUES / JRL_STATUS_KEYWORD_TOO_LONG), or no memory
// (SM_STATUS_NO_MEMORY). The record is owned by the holder; tlvSkip is stored in the skip
// record only.
SMHolder<_JRLogEventMutipleFilter> fillMultiFilter(const MultiFilterArgs &args, DstShift rule,
                                                   const FillLog &log, int32_t *status);
SMHolder<_JRLogEventMutipleFilterSkip> fillSkipFilter(const MultiFilterArgs &args, uint8_t tlvSkip,
                                                      const FillLog &log, int32_t *status);

// A new zero-filled single-value record (no checks), or NULL when it cannot be allocated. A
// prefix longer than the field holds is cut to 512 characters.
SMHolder<_JRLogEventFilter> fillSingleFilter(uint16_t agentID, uint16_t category,
                                             const char *pMsgIdPrefix, uint16_t severity,
                                             int64_t startTime, int64_t endTime, uint32_t startSeq,
                                             uint32_t reqCount);

} // namespace ztjrl::filter
