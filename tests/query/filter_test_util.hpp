// filter_test_util.hpp - seeding the simulated cache and reading result blocks back.
#pragma once

#include "common/record_view.hpp"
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

// One record of a result block: the header fields the filter tests compare and its tags in
// order, taken from the record as zttest::decodeRecord reads it.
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

inline Record toRecord(const zttest::RecordView &v)
{
    Record r{v.size, v.category, v.seq, v.agent, v.severity, v.timestamp, v.messageId(), {}};
    for (const zttest::TlvView &t : v.tlvs)
        r.tags.push_back(t.tag);
    return r;
}

inline std::vector<Record> toRecords(const std::vector<zttest::RecordView> &views)
{
    std::vector<Record> out;
    for (const zttest::RecordView &v : views)
        out.push_back(toRecord(v));
    return out;
}

// count records back to back from p.
inline std::vector<Record> readRecords(const uint8_t *p, uint32_t count)
{
    return toRecords(zttest::decodeRecords(p, count));
}

// The records of a _JRLogList (u32 count, then records).
inline std::vector<Record> listRecords(const void *list)
{
    return toRecords(zttest::decodeList(static_cast<const _JRLogList *>(list)));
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
