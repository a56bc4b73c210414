// filter_fill.cpp - building filter records from call arguments.
#include "jrlwrapintfimp/filter_fill.hpp"

#include "common/dlog.hpp"

#include <cstdint>
#include <cstring>
#include <ctime>
#include <sys/time.h>

namespace ztjrl::filter
{

namespace
{

constexpr int64_t kDstShiftSeconds = 3600;

template <typename Record> SMHolder<Record> allocRecord()
{
    SMHolder<Record> rec(static_cast<Record *>(SMAllocMem(sizeof(Record))));
    if (rec)
        std::memset(rec.get(), 0, sizeof(Record));
    return rec;
}

// The checks that come before anything is allocated.
int32_t checkCounts(const MultiFilterArgs &a, const FillLog &log)
{
    if (a.numCategories > JRL_FILTER_MAX_CATEGORIES) {
        dlog_printf(8, kDlogModule, "JRLWRAP: %s:  Too many values for categories\n", log.func);
        return JRL_STATUS_TOO_MANY_FILTER_VALUES;
    }
    if (a.numSeverities > JRL_FILTER_MAX_SEVERITIES) {
        dlog_printf(8, kDlogModule, "JRLWRAP: %s: Too many values for severity\n", log.func);
        return JRL_STATUS_TOO_MANY_FILTER_VALUES;
    }
    if (a.keyword != nullptr) {
        const size_t len = strnlen(a.keyword, DEF_MAXLEN_KEYWORD_STR + 1);
        if (len > DEF_MAXLEN_KEYWORD_STR) {
            if (log.keywordLengthLine)
                dlog_printf(8, kDlogModule,
                            "JRLWRAP: %s: keyword length %zu exceeds DEF_MAXLEN_KEYWORD_STR\n",
                            log.func, strlen(a.keyword));
            else
                dlog_printf(8, kDlogModule,
                            "JRLWRAP: %s: strlen(pKeywordStr) > DEF_MAXLEN_KEYWORD_STR\n",
                            log.func);
            return JRL_STATUS_KEYWORD_TOO_LONG;
        }
    }
    return 0;
}

// Appends the caller's prefixes to the area; false when they would need more than 512 bytes.
bool copyPrefixes(char (&area)[JRL_FILTER_PREFIX_AREA_SIZE], const char *const *prefixes,
                  uint32_t count)
{
    if (count == 0 || prefixes == nullptr)
        return true;
    size_t used = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const char *p = prefixes[i] != nullptr ? prefixes[i] : "";
        // Measured no further than the room left, so an unterminated text cannot be overread
        // beyond what the limit needs.
        const size_t room = JRL_FILTER_PREFIX_AREA_USED - used;
        const size_t len = strnlen(p, room);
        if (len + 1 > room)
            return false;
        std::memcpy(area + used, p, len);
        area[used + len] = '\0';
        used += len + 1;
    }
    return true;
}

// Fills the fields both multi-value records share (everything but offset 22's meaning, the
// page size and tlvSkip).
template <typename Record>
bool fillCommon(Record &rec, const MultiFilterArgs &a, int64_t startTime, int64_t endTime)
{
    rec.agentID = a.agentID;
    rec.startTime = startTime;
    rec.endTime = endTime;
    rec.reqCount = a.second;
    rec.numCategories = a.numCategories;
    rec.numSeverities = a.numSeverities;
    rec.numMsgIdPrefixes = a.numPrefixes;
    if (a.numCategories != 0 && a.categories != nullptr)
        std::memcpy(rec.categories, a.categories, a.numCategories * sizeof(uint16_t));
    if (a.numSeverities != 0 && a.severities != nullptr)
        std::memcpy(rec.severities, a.severities, a.numSeverities * sizeof(uint16_t));
    if (a.keyword != nullptr) {
        const size_t len = strnlen(a.keyword, DEF_MAXLEN_KEYWORD_STR);
        std::memcpy(rec.keywordStr, a.keyword, len);
        rec.keywordStr[len] = '\0';
    }
    return copyPrefixes(rec.msgIdPrefixes, a.prefixes, a.numPrefixes);
}

void logAllocFailure(const FillLog &log)
{
    dlog_printf(8, kDlogModule, "JRLWRAP: %s:%s", log.func, log.allocFailure);
}

void logPrefixOverflow(const FillLog &log)
{
    dlog_printf(8, kDlogModule, "JRLWRAP: %s: Too many values for Mesg ID Prefix\n", log.func);
}

// The steps of both multi-value records: the count checks, the daylight-saving shift by rule,
// the zeroed record, setOwn(record) for the fields only that record has, then the shared
// fields. Returns the record, or nullptr with *status set and the failure logged for log.func.
template <typename Record, typename SetOwn>
SMHolder<Record> fillMultiValueRecord(const MultiFilterArgs &args, DstShift rule,
                                      const FillLog &log, int32_t *status, SetOwn &&setOwn)
{
    *status = checkCounts(args, log);
    if (*status != 0)
        return nullptr;
    int64_t startTime = args.startTime;
    int64_t endTime = args.endTime;
    applyDstShift(rule, log.func, startTime, endTime);
    auto rec = allocRecord<Record>();
    if (!rec) {
        logAllocFailure(log);
        *status = SM_STATUS_NO_MEMORY;
        return nullptr;
    }
    setOwn(*rec);
    if (!fillCommon(*rec, args, startTime, endTime)) {
        logPrefixOverflow(log);
        *status = JRL_STATUS_TOO_MANY_FILTER_VALUES;
        return nullptr;
    }
    return rec;
}

} // namespace

bool daylightSavingNow(const char *func)
{
    struct timeval now {
    };
    gettimeofday(&now, nullptr);
    const time_t t = now.tv_sec;
    struct tm local {
    };
    tzset();
    if (localtime_r(&t, &local) == nullptr)
        return false;
    if (func != nullptr)
        dlog_printf(9, kDlogModule, "JRLWRAP: %s: pTime is not NULL\n", func);
    return local.tm_isdst > 0;
}

// Moves a bound that is not 0 back by the summer-time hour, stopping at the lowest value
// rather than wrapping. What the moved bound means is the filter's rule: one that ends at 0 or
// below is no bound any more.
static void shiftBound(int64_t &bound)
{
    if (bound == 0)
        return;
    bound = bound < INT64_MIN + kDstShiftSeconds ? INT64_MIN : bound - kDstShiftSeconds;
}

void applyDstShift(DstShift rule, const char *func, int64_t &startTime, int64_t &endTime)
{
    if (rule == DstShift::None)
        return;
    if (rule == DstShift::BothBoundsSet && (startTime == 0 || endTime == 0))
        return;
    if (!daylightSavingNow(func))
        return;
    dlog_printf(9, kDlogModule, "JRLWRAP: %s: pTime->tm_isdst > 0\n", func);
    shiftBound(startTime);
    shiftBound(endTime);
}

SMHolder<_JRLogEventMutipleFilter> fillMultiFilter(const MultiFilterArgs &args, DstShift rule,
                                                   const FillLog &log, int32_t *status)
{
    return fillMultiValueRecord<_JRLogEventMutipleFilter>(
        args, rule, log, status, [&](_JRLogEventMutipleFilter &rec) { rec.startSeq = args.first; });
}

SMHolder<_JRLogEventMutipleFilterSkip> fillSkipFilter(const MultiFilterArgs &args, uint8_t tlvSkip,
                                                      const FillLog &log, int32_t *status)
{
    return fillMultiValueRecord<_JRLogEventMutipleFilterSkip>(
        args, DstShift::BothBoundsSet, log, status, [&](_JRLogEventMutipleFilterSkip &rec) {
            rec.skipCount = args.first;
            rec.tlvSkip = tlvSkip;
        });
}

SMHolder<_JRLogEventFilter> fillSingleFilter(uint16_t agentID, uint16_t category,
                                             const char *pMsgIdPrefix, uint16_t severity,
                                             int64_t startTime, int64_t endTime, uint32_t startSeq,
                                             uint32_t reqCount)
{
    auto rec = allocRecord<_JRLogEventFilter>();
    if (!rec)
        return nullptr;
    rec->agentID = agentID;
    rec->category = category;
    rec->severity = severity;
    rec->startTime = startTime;
    rec->endTime = endTime;
    rec->startSeq = startSeq;
    rec->reqCount = reqCount;
    if (pMsgIdPrefix != nullptr) {
        const size_t len = strnlen(pMsgIdPrefix, JRL_FILTER_PREFIX_AREA_USED);
        std::memcpy(rec->msgIdPrefix, pMsgIdPrefix, len);
        rec->msgIdPrefix[len] = '\0';
    }
    return rec;
}

} // namespace ztjrl::filter
