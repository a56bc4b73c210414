// filter_test_util.hpp - seeding the simulated cache and reading result blocks back.
#pragma once

#include "ztjrlwrap.h"
#include "ztsim.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

namespace filtertest
{

struct Entry {
    uint32_t seq;
    uint16_t category;
    uint16_t severity;
    uint16_t agent;
    int64_t timestamp;
    std::string messageId;
    std::vector<std::pair<std::string, std::string>> attrs;
};

inline void put(const Entry &e)
{
    std::vector<const char *> attrs;
    for (const auto &[name, value] : e.attrs) {
        attrs.push_back(name.c_str());
        attrs.push_back(value.c_str());
    }
    attrs.push_back(nullptr);
    ztsim_jrl_put(e.seq, e.category, e.severity, e.agent, e.timestamp, e.messageId.c_str(),
                  attrs.data());
}

// Stores the entries and sets the log object to the lowest .. highest sequence number.
inline void seed(const std::vector<Entry> &entries)
{
    uint32_t first = UINT32_MAX;
    uint32_t last = 0;
    for (const Entry &e : entries) {
        put(e);
        first = std::min(first, e.seq);
        last = std::max(last, e.seq);
    }
    ztsim_jrl_set_range(first, last);
}

// One record of a result block, read field by field from its packed bytes.
struct Record {
    uint16_t size = 0;
    uint16_t category = 0;
    uint32_t seq = 0;
    uint16_t agent = 0;
    uint16_t severity = 0;
    int64_t timestamp = 0;
    std::string messageId;
    std::vector<uint16_t> tags;
};

inline Record readRecord(const uint8_t *p)
{
    Record r;
    std::memcpy(&r.size, p + 0, 2);
    std::memcpy(&r.category, p + 2, 2);
    std::memcpy(&r.seq, p + 4, 4);
    std::memcpy(&r.agent, p + 8, 2);
    std::memcpy(&r.severity, p + 10, 2);
    std::memcpy(&r.timestamp, p + 12, 8);
    r.messageId.assign(reinterpret_cast<const char *>(p + 20),
                       strnlen(reinterpret_cast<const char *>(p + 20), 12));
    uint32_t count = 0;
    std::memcpy(&count, p + 32, 4);
    size_t off = 36;
    for (uint32_t i = 0; i < count && off + 4 <= r.size; ++i) {
        uint16_t tag = 0;
        uint16_t len = 0;
        std::memcpy(&tag, p + off, 2);
        std::memcpy(&len, p + off + 2, 2);
        r.tags.push_back(tag);
        off += 4u + len;
    }
    return r;
}

// count records back to back from p.
inline std::vector<Record> readRecords(const uint8_t *p, uint32_t count)
{
    std::vector<Record> out;
    for (uint32_t i = 0; i < count; ++i) {
        out.push_back(readRecord(p));
        p += out.back().size;
    }
    return out;
}

// The records of a _JRLogList (u32 count, then records).
inline std::vector<Record> listRecords(const void *list)
{
    if (list == nullptr)
        return {};
    const auto *p = static_cast<const uint8_t *>(list);
    uint32_t count = 0;
    std::memcpy(&count, p, 4);
    return readRecords(p + 4, count);
}

inline std::vector<uint32_t> seqs(const std::vector<Record> &records)
{
    std::vector<uint32_t> out;
    for (const Record &r : records)
        out.push_back(r.seq);
    return out;
}

inline std::vector<uint32_t> listSeqs(const void *list)
{
    return seqs(listRecords(list));
}

// The records of a skip-counted result (u32 total, u32 count, then records).
inline std::vector<Record> countListRecords(const _JRLogFilteredCountList *list)
{
    if (list == nullptr)
        return {};
    return readRecords(reinterpret_cast<const uint8_t *>(list) + 8, list->numEvents);
}

// Pins the time zone for the length of a scope, so that "is daylight-saving time in effect
// now" has a fixed answer whatever today's date.
class ScopedTZ
{
  public:
    explicit ScopedTZ(const char *tz)
    {
        const char *old = getenv("TZ");
        if (old != nullptr) {
            had_ = true;
            old_ = old;
        }
        setenv("TZ", tz, 1);
        tzset();
    }
    ~ScopedTZ()
    {
        if (had_)
            setenv("TZ", old_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    ScopedTZ(const ScopedTZ &) = delete;
    ScopedTZ &operator=(const ScopedTZ &) = delete;

  private:
    bool had_ = false;
    std::string old_;
};

// Daylight-saving time from 1 January 00:00 to 31 December 25:00: in effect all year.
inline constexpr const char kAlwaysDst[] = "EST5EDT,0/0,J365/25";
// No daylight-saving rule at all.
inline constexpr const char kNeverDst[] = "XST3";

} // namespace filtertest
