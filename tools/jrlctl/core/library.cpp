#include "core/library.hpp"

#include <ctime>
#include <sys/time.h>

namespace jrlctl
{
namespace
{

// The size of a result block is not recorded in it; the walk is bounded by the records' own
// size fields and the count, which the library wrote.
constexpr size_t kUnboundedList = SIZE_MAX / 2;

} // namespace

std::vector<const char *> cStrings(const std::vector<std::string> &v)
{
    std::vector<const char *> out;
    out.reserve(v.size());
    for (const std::string &s : v)
        out.push_back(s.c_str());
    return out;
}

std::vector<EventView> eventsOf(const _JRLogList *list)
{
    return decodeList(reinterpret_cast<const uint8_t *>(list), kUnboundedList);
}

std::vector<EventView> eventsOf(const _JRLogFilteredCountList *list)
{
    // The records follow the two counters; the second one is the record count.
    const auto *base = reinterpret_cast<const uint8_t *>(list);
    return decodeList(base + offsetof(_JRLogFilteredCountList, numEvents), kUnboundedList);
}

bool logRange(uint32_t &first, uint32_t &last)
{
    return ZTJRLWRAPGetEventRange(&first, &last) == SM_STATUS_SUCCESS;
}

int64_t summerTimeShift()
{
    constexpr int64_t kHour = 3600;
    // The same clock the library reads when it decides, so both agree at a change of zone.
    struct timeval tv {
    };
    gettimeofday(&tv, nullptr);
    time_t now = tv.tv_sec;
    struct tm tm {
    };
    return localtime_r(&now, &tm) && tm.tm_isdst > 0 ? kHour : 0;
}

} // namespace jrlctl
