// A reference model of the query rules, fed random logs and random queries, compared call by
// call with the library: every status, total, page table and sequence number of the plain,
// filtered (single- and multi-value), skip-counted (both calls), page-data and job queries.
//
// The model is written from the rules as the calls document them and shares no code with the
// library: it keeps the log as a plain map and answers each query by looking at every entry.
// The logs have gaps, entries outside the log object's range, unreadable ranges, zero, negative
// and repeated time stamps, message IDs sharing prefixes, keywords in IDs and messages,
// comments and job results; the queries run in several time zones, with and without summer
// time in effect, so the summer-time shift of the bounds is covered both ways.
//
// ZTJRL_MODEL_QUERIES sets the number of queries (default 4000, spread over 40 logs);
// ZTJRL_MODEL_SEED the seed (default fixed). The test runs over the memory cache and, with
// ZTJRL_STORE set, over the SQLite store and its indexes.
#include "common/record_view.hpp"
#include "ztjrlwrap.h"
#include "ztsim.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace
{

// ---- The log as the model keeps it ----------------------------------------------------------

struct ModelEntry {
    // Sequence number, repeated as the key of ModelLog::entries. randomLog starts counting one
    // past its low bound, so 0 is never stored.
    uint32_t seq = 0;
    uint16_t category = 0;
    uint16_t severity = 0;
    uint16_t agent = 0;
    int64_t timestamp = 0;
    std::string messageId;
    // One value per name, so lookups of Message or ConfigResults have a single answer.
    std::map<std::string, std::string> attrs;
};

// Valid is the only kind a walk can use. The other three are different ways for the log object to
// give no usable range, and they must all make the range-based queries fail in the same way.
enum class RangeKind { Valid, Absent, NoValidRange, Reversed };

// The entries and the range are independent: the range may leave out stored entries or be unusable
// while entries exist. The plain, filtered and page-data answers go through the range; the
// skip-counted and job answers look at all entries and ignore it.
struct ModelLog {
    std::map<uint32_t, ModelEntry> entries;
    RangeKind range = RangeKind::Valid;
    uint32_t first = 0;
    uint32_t last = 0;
    bool rangeReadable() const { return range == RangeKind::Valid; }
};

// ---- One query's arguments ------------------------------------------------------------------

struct Query {
    uint16_t agent = 0;
    std::vector<uint16_t> categories; // as passed; count may exceed what the record holds
    bool categoriesNull = false;      // count given, pointer NULL
    std::vector<uint16_t> severities;
    bool severitiesNull = false;
    std::vector<std::optional<std::string>> prefixes; // nullopt: a NULL entry
    std::optional<std::string> keyword;
    int64_t start = 0;
    int64_t end = 0;
    uint32_t a = 0; // start sequence or skip count
    uint32_t b = 0; // count or events per page
    // Single-value call.
    uint16_t category = 0;
    uint16_t severity = 0;
    std::optional<std::string> prefix;
};

// Goes into the trace of each query, so a difference can be understood from the test output alone.
// NULL arguments are written differently from empty ones because the two can take different paths.
std::string describe(const Query &q)
{
    std::ostringstream o;
    o << "agent=" << q.agent << " cats=[";
    for (auto c : q.categories)
        o << c << ",";
    o << "]" << (q.categoriesNull ? "(NULL)" : "") << " sevs=[";
    for (auto s : q.severities)
        o << s << ",";
    o << "]" << (q.severitiesNull ? "(NULL)" : "") << " prefixes=[";
    for (auto &p : q.prefixes)
        o << (p ? "'" + *p + "'" : "NULL") << ",";
    o << "] kw=" << (q.keyword ? "'" + *q.keyword + "'" : "NULL") << " start=" << q.start
      << " end=" << q.end << " a=" << q.a << " b=" << q.b << " cat=" << q.category
      << " sev=" << q.severity << " prefix=" << (q.prefix ? "'" + *q.prefix + "'" : "NULL");
    return o.str();
}

// ---- The rules --------------------------------------------------------------------------------

constexpr int32_t kFailure = -1;
// These statuses are compared exactly with what the library returns, so a query with several
// faults must also report the same one first. That makes the order of the checks in fillStatus and
// validate part of the rules.
constexpr int32_t kTooMany = 0x2C0A;
constexpr int32_t kKeywordTooLong = 0x2C15;
constexpr int32_t kBadCategory = 0x2C11;
constexpr int32_t kBadSeverity = 0x2C12;
constexpr int32_t kOutOfRange = 0x10C9;
constexpr int32_t kInvalidParameter = 0x10F;
constexpr int32_t kTimeRange = 0x3128;
constexpr int32_t kPageCount = 0x2C16;

// Folds ASCII letters only and ignores the locale. Bytes of a multi-byte character pass unchanged,
// so the two bytes of an accented letter match only the same two bytes.
char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string folded(const std::string &s)
{
    std::string out = s;
    for (char &c : out)
        c = lower(c);
    return out;
}

// Asks about the present moment, not about the time a bound names, so one query's bounds are both
// shifted or both left. tzset comes first because localtime_r need not notice a changed TZ by
// itself. A negative tm_isdst means unknown and counts as no summer time.
bool summerTimeNow()
{
    const time_t now = time(nullptr);
    struct tm local {
    };
    tzset();
    return localtime_r(&now, &local) != nullptr && local.tm_isdst > 0;
}

// Zero means "no bound" and must stay zero. A small positive bound can stop being one: 3600
// becomes 0 and 1800 becomes -1800, and matches treats both as unlimited.
int64_t hourEarlier(int64_t bound)
{
    if (bound == 0)
        return 0;
    // Stops at the lowest value instead of overflowing: INT64_MIN + 1800 gives INT64_MIN, while
    // INT64_MIN + 3600 reaches it by plain subtraction.
    return bound < INT64_MIN + 3600 ? INT64_MIN : bound - 3600;
}

// What a multi-value filter compiles to.
struct Compiled {
    uint16_t agent = 0;
    int64_t start = 0;
    int64_t end = 0;
    std::set<uint16_t> categories;
    std::set<uint16_t> severities;
    std::vector<std::string> prefixes; // empty list = any
    std::string keyword;               // empty = none
};

// The interface's checks before the record exists: counts, keyword length, prefix room.
int32_t fillStatus(const Query &q)
{
    // Counts are judged before anyone looks at the pointers, so seven categories are refused even
    // when the array itself is NULL.
    if (q.categories.size() > 6 || q.severities.size() > 3)
        return kTooMany;
    if (q.keyword && q.keyword->size() > 80)
        return kKeywordTooLong;
    // Each prefix uses its length plus one byte for the terminator, and a NULL entry uses that one
    // byte. With two-letter prefixes 170 fit (510 bytes) and the 171st, at 513, is refused.
    size_t used = 0;
    for (const auto &p : q.prefixes) {
        used += (p ? p->size() : 0) + 1;
        if (used > 512)
            return kTooMany;
    }
    return 0;
}

// Length is checked before content: "ABCDE" is out of range, while "A\x01" is short enough and
// fails as an invalid parameter. Bytes from 0x80 up fail whether char is signed or not, being
// either below 0x20 or above 0x7E.
int32_t prefixStatus(const std::string &p)
{
    if (p.size() > 4)
        return kOutOfRange;
    for (char c : p)
        if (c < 0x20 || c > 0x7E)
            return kInvalidParameter;
    return 0;
}

// Returns the first fault in a fixed order: categories, agent, severities, prefixes, time range.
// Zero passes each of the number checks. The bounds in c must already be shifted when this is
// called.
int32_t validate(const Compiled &c, const std::vector<uint16_t> &cats,
                 const std::vector<uint16_t> &sevs)
{
    for (uint16_t v : cats)
        if (v != 0 && v > 6)
            return kBadCategory;
    if (c.agent != 0 && (c.agent < 1 || c.agent > 77))
        return kOutOfRange;
    for (uint16_t v : sevs)
        if (v != 0 && v > 3)
            return kBadSeverity;
    for (const std::string &p : c.prefixes)
        if (int32_t st = prefixStatus(p); st != 0)
            return st;
    // Only two positive bounds can contradict each other. Start 4000 with end 3000 is refused as
    // it stands, but after the summer-time shift it is 400 and -600, which passes because an end
    // below zero is no limit.
    if (c.start > 0 && c.end > 0 && c.start > c.end)
        return kTimeRange;
    return 0;
}

// How a call moves its time bounds while summer time is in effect. With start 5000 and end 0,
// EachNonZero moves the start to 1400, whereas BothSet and None leave it at 5000. The multi-value
// listing uses the first, the skip-counted listings the second and page data the third.
enum class Shift { EachNonZero, BothSet, None };

// The multi-value record of q (after the summer-time shift of rule) and its validation.
int32_t compileMulti(const Query &q, Shift rule, Compiled &c)
{
    // The checks on counts and lengths come before everything else, so a query with too many
    // values and a bad category reports the former.
    if (int32_t st = fillStatus(q); st != 0)
        return st;
    c.agent = q.agent;
    c.start = q.start;
    c.end = q.end;
    const bool shift =
        rule == Shift::EachNonZero || (rule == Shift::BothSet && q.start != 0 && q.end != 0);
    if (shift && summerTimeNow()) {
        c.start = hourEarlier(c.start);
        c.end = hourEarlier(c.end);
    }
    // Copies, because a NULL array with a count stands for that many zeros and q must stay as it
    // was passed to the library.
    std::vector<uint16_t> cats = q.categories, sevs = q.severities;
    if (q.categoriesNull)
        std::fill(cats.begin(), cats.end(), 0);
    if (q.severitiesNull)
        std::fill(sevs.begin(), sevs.end(), 0);
    // Zero is kept as an ordinary value here: a list holding only 0 accepts only entries of
    // category 0. Only an empty list accepts them all, unlike the single-value call, where 0 means
    // any.
    c.categories.insert(cats.begin(), cats.end());
    c.severities.insert(sevs.begin(), sevs.end());
    // A NULL entry becomes the empty prefix, which every message ID starts with, so one such entry
    // lifts the prefix condition for the whole list.
    for (const auto &p : q.prefixes)
        c.prefixes.push_back(p ? *p : "");
    c.keyword = q.keyword ? *q.keyword : "";
    return validate(c, cats, sevs);
}

// The single-value rules differ from compileMulti: the bounds are never shifted, there is no
// keyword, and zero for category or severity adds nothing to the set and so means any. An overlong
// prefix is caught by validate, as fillStatus is not run.
int32_t compileSingle(const Query &q, Compiled &c)
{
    c.agent = q.agent;
    c.start = q.start;
    c.end = q.end;
    if (q.category != 0)
        c.categories.insert(q.category);
    if (q.severity != 0)
        c.severities.insert(q.severity);
    c.prefixes.push_back(q.prefix ? *q.prefix : "");
    return validate(c, {q.category}, {q.severity});
}

// All conditions must hold together, while the values within one list are alternatives. Expects c
// to have passed validate.
bool matches(const ModelEntry &e, const Compiled &c)
{
    if (c.agent != 0 && c.agent != e.agent)
        return false;
    // A negative time stamp counts as 0 against the start, so a start of zero or below lets every
    // entry through and a start of 1 rejects entries stamped 0 or earlier.
    if (c.start > std::max<int64_t>(e.timestamp, 0))
        return false;
    // The end is compared with the stamp as stored, so negative stamps pass any positive end. An
    // end of zero or below sets no limit.
    if (c.end > 0 && e.timestamp > c.end)
        return false;
    if (!c.categories.empty() && !c.categories.count(e.category))
        return false;
    if (!c.severities.empty() && !c.severities.count(e.severity))
        return false;
    // Prefixes compare without regard to ASCII case and have no wildcards: "F%" accepts "F%N1" but
    // not "FAN7". An ID shorter than the prefix never matches.
    if (!c.prefixes.empty() &&
        std::none_of(c.prefixes.begin(), c.prefixes.end(), [&](const std::string &p) {
            return e.messageId.size() >= p.size() &&
                   folded(e.messageId.substr(0, p.size())) == folded(p);
        }))
        return false;
    // The keyword may be in the message ID or the Message text. Other attributes do not count, so
    // an FQDD of "disk/bay-3" is not found by "disk". An entry without a Message is judged by its
    // ID alone.
    if (!c.keyword.empty()) {
        const std::string kw = folded(c.keyword);
        auto message = e.attrs.find("Message");
        if (folded(e.messageId).find(kw) == std::string::npos &&
            (message == e.attrs.end() || folded(message->second).find(kw) == std::string::npos))
            return false;
    }
    return true;
}

// On failure seqs stays empty. Success with no sequence numbers is a separate, valid answer, for
// example when no entry in the range is accepted.
struct ListAnswer {
    int32_t status = 0;
    std::vector<uint32_t> seqs;
};

// The walk over the log object's range from startSeq (0 = the last) down to the first.
ListAnswer walkRange(const ModelLog &log, uint32_t startSeq, uint32_t reqCount,
                     const std::function<bool(const ModelEntry &)> &accept)
{
    ListAnswer out;
    if (!log.rangeReadable() || (startSeq != 0 && (startSeq < log.first || startSeq > log.last))) {
        out.status = kFailure;
        return out;
    }
    // Since 0 stands for the newest number in the range, it cannot be used to ask for sequence 0
    // itself.
    const uint32_t start = startSeq != 0 ? startSeq : log.last;
    // Only accepted entries use up the count; gaps and rejected entries do not. With entries 3, 5
    // and 6, range 3..6 and a count of 2, an unfiltered walk gives 6 and 5. A count of 0 becomes
    // the number of positions left, computed in 64 bits so that a full 32-bit range does not wrap
    // to zero.
    uint64_t wanted = reqCount != 0 ? reqCount : uint64_t{start} - log.first + 1;
    for (uint64_t seq = start; seq + 1 > log.first && wanted > 0; --seq) {
        auto it = log.entries.find(static_cast<uint32_t>(seq));
        if (it != log.entries.end() && accept(it->second)) {
            out.seqs.push_back(it->first);
            --wanted;
        }
        // With a range starting at 0 the loop condition stays true at seq 0, and the decrement
        // would wrap, so the walk has to end here.
        if (seq == 0)
            break;
    }
    return out;
}

// total counts all matches in the log, not just those in seqs, which holds the part selected by
// the skip and the count.
struct SkipAnswer {
    int32_t status = 0;
    uint32_t total = 0;
    std::vector<uint32_t> seqs;
};

// Goes through all stored entries from newest to oldest, whatever the log object's range says. A
// bad filter is reported before an empty log.
SkipAnswer skipListing(const ModelLog &log, const Query &q)
{
    SkipAnswer out;
    Compiled c;
    if ((out.status = compileMulti(q, Shift::BothSet, c)) != 0)
        return out;
    if (log.entries.empty()) {
        out.status = kFailure;
        return out;
    }
    const uint64_t n = log.entries.size();
    // A skip larger than the whole log succeeds with total 0, even if entries match. With 10
    // matching entries, a skip of 11 gives total 0, but a skip of 10 gives total 10 and no events.
    if (n < q.a)
        return out;
    const uint64_t wanted = q.b != 0 ? q.b : n;
    for (auto it = log.entries.rbegin(); it != log.entries.rend(); ++it) {
        if (!matches(it->second, c))
            continue;
        // total is the number of matches seen before this one, so it serves as the position to
        // compare. A skip of 2 and a count of 3 take matches 2, 3 and 4, counted from zero, and
        // counting goes on afterwards to complete the total.
        if (out.total >= q.a && out.total < q.a + wanted)
            out.seqs.push_back(it->first);
        ++out.total;
    }
    return out;
}

// starts holds the sequence number of the first event on each page, newest page first.
struct PageAnswer {
    int32_t status = 0;
    uint32_t total = 0;
    std::vector<uint32_t> starts;
};

// The page size is checked before the filter, and the filter before the range. The walk begins at
// q.a, so total covers only matches from there down to the first number of the range.
PageAnswer pageData(const ModelLog &log, const Query &q)
{
    PageAnswer out;
    if (q.b == 0) {
        out.status = kPageCount;
        return out;
    }
    Compiled c;
    if ((out.status = compileMulti(q, Shift::None, c)) != 0)
        return out;
    ListAnswer walk = walkRange(log, q.a, 0, [&](const ModelEntry &e) { return matches(e, c); });
    if ((out.status = walk.status) != 0)
        return out;
    out.total = static_cast<uint32_t>(walk.seqs.size());
    // Every q.b-th match opens a page: 7 matches at 3 per page give positions 0, 3 and 6. The loop
    // ends only because a page size of 0 was refused above.
    for (size_t i = 0; i < walk.seqs.size(); i += q.b)
        out.starts.push_back(walk.seqs[i]);
    return out;
}

// The surrounding tags are part of the search text, so JID_1 does not find JID_12, and case
// matters. Results are in ascending order, unlike the listings, and finding nothing is a failure.
ListAnswer jobQuery(const ModelLog &log, const std::string &job)
{
    ListAnswer out;
    const std::string needle = "<JobID>" + job + "</JobID>";
    for (const auto &[seq, e] : log.entries) {
        auto it = e.attrs.find("ConfigResults");
        if (it != e.attrs.end() && it->second.find(needle) != std::string::npos)
            out.seqs.push_back(seq);
    }
    if (out.seqs.empty())
        out.status = kFailure;
    return out;
}

// ---- Random logs and queries ----------------------------------------------------------------

const char *const kMessageIds[] = {"DSK1",  "DSK12", "dsk3", "DS",   "D",    "ZTA1",
                                   "ZTA12", "ztb2",  "FAN7", "F%N1", "AB_1", "Q\"X9"};
// The messages hold percent signs, underscores and quotes, which must be matched literally, along
// with mixed case, an empty text and a two-byte character.
const char *const kMessages[] = {
    "Disk 3 failed",  "disk removed", "Fan 3 slow",   "fan ok",        "50% done",
    "quote \" here",  "under_score",  "DISK and fan", "nothing",       "",
    "caf\xc3\xa9 on", "ab",           "isk",          "A disk? A FAN!"};
const char *const kKeywords[] = {
    "disk", "DISK", "isk", "a",  "ab",          "fan 3",    "50%",  "\"",
    "_sc",  "dsk1", "zta", "n7", "caf\xc3\xa9", "\xc3\xa9", "q\"x", "nothing at all"};
// No prefix here is longer than four characters, so these all pass validation; the faulty ones are
// added separately in randomQuery.
const char *const kPrefixes[] = {"", "d", "DS", "dsk", "ZTA1", "zt", "F%", "Z", "ab_", "q\""};
// One ID is the beginning of another and one differs only in case, so a search that is too loose
// finds too much.
const char *const kJobs[] = {"JID_1", "JID_12", "jid_1", "JID_7"};
// The first two zones have no summer time and the third has it all year, so both cases are covered
// on any date. The last two have it in opposite seasons.
const char *const kZones[] = {"UTC0", "XST3", "EST5EDT,0/0,J365/25", "CET-1CEST,M3.5.0,M10.5.0/3",
                              "AEST-10AEDT,M10.1.0,M4.1.0/3"};

// The single source of chance for a run. Each draw advances the generator, so adding, removing or
// reordering a draw changes all later logs and queries for the same seed.
class Random
{
  public:
    explicit Random(uint64_t seed) : gen_(seed) {}
    // Gives 0 to n - 1. n must not be 0, since n - 1 would wrap to the largest value. The standard
    // does not fix how the distribution maps its input, so a seed may give other queries with
    // another standard library.
    uint64_t below(uint64_t n) { return std::uniform_int_distribution<uint64_t>(0, n - 1)(gen_); }
    bool chance(unsigned percent) { return below(100) < percent; }
    template <typename T, size_t N> const T &pick(const T (&list)[N]) { return list[below(N)]; }

  private:
    std::mt19937_64 gen_;
};

constexpr int64_t kBase = 5000; // time stamps near it; the summer-time hour moves bounds past it

// Half the stamps lie in 5000..8999. The rest are split evenly between zero, -4000..-1, a repeat
// of the previous stamp, and 0..3699, where shifted bounds tend to fall.
int64_t randomTimestamp(Random &r, int64_t previous)
{
    switch (r.below(8)) {
    case 0:
        return 0;
    case 1:
        return -static_cast<int64_t>(r.below(4000)) - 1;
    case 2:
        return previous; // repeated
    case 3:
        return static_cast<int64_t>(r.below(3700));
    default:
        return kBase + static_cast<int64_t>(r.below(4000));
    }
}

ModelLog randomLog(Random &r)
{
    ModelLog log;
    const uint32_t low = r.chance(20) ? 0 : static_cast<uint32_t>(r.below(50));
    const uint32_t n = static_cast<uint32_t>(r.below(60));
    int64_t ts = kBase;
    uint32_t seq = low;
    for (uint32_t i = 0; i < n; ++i) {
        // A step of 1 to 4 leaves up to three numbers unused.
        seq += r.chance(15) ? 1 + static_cast<uint32_t>(r.below(4)) : 1; // gaps
        ModelEntry e;
        e.seq = seq;
        e.category = static_cast<uint16_t>(r.below(7));
        e.severity = static_cast<uint16_t>(r.below(4));
        // Stored agents run from 1 to 6, since 0 in a filter means any agent.
        e.agent = static_cast<uint16_t>(1 + r.below(6));
        ts = e.timestamp = randomTimestamp(r, ts);
        e.messageId = r.pick(kMessageIds);
        if (r.chance(85))
            e.attrs["Message"] = r.pick(kMessages);
        if (r.chance(20))
            e.attrs["Comment"] = R"(["2024-07-01T12:00:00","tech","seen"])";
        if (r.chance(20))
            e.attrs["ConfigResults"] =
                std::string("<Job><JobID>") + r.pick(kJobs) + "</JobID></Job>";
        if (r.chance(20))
            e.attrs["PreviousSequenceOfLogs"] = "0A0B";
        if (r.chance(20))
            e.attrs["FQDD"] = "disk/bay-" + std::to_string(r.below(9));
        log.entries[seq] = e;
    }
    // An empty log still gets the range 1..1, so a walk over it can succeed and return nothing.
    const uint32_t lo = log.entries.empty() ? 1 : log.entries.begin()->first;
    const uint32_t hi = log.entries.empty() ? 1 : log.entries.rbegin()->first;
    switch (r.below(14)) {
    case 0:
        log.range = RangeKind::Absent;
        break;
    case 1:
        log.range = RangeKind::NoValidRange;
        break;
    case 2:
        log.range = RangeKind::Reversed;
        // hi + 1 is always above lo, so the pair is reversed even for a log with one entry.
        log.first = hi + 1;
        log.last = lo;
        break;
    case 3: // the range lags: newest entries outside it, oldest too
        log.first = lo + static_cast<uint32_t>(r.below(3));
        // With entries 1..10 the range starts at 1 to 3 and ends at 8 to 10. The newest end moves
        // only when there are more than four numbers to spare; for shorter logs the first number
        // is pulled back instead, so the range stays in order.
        log.last = hi > lo + 3 ? hi - static_cast<uint32_t>(r.below(3)) : hi;
        if (log.first > log.last)
            log.first = log.last;
        break;
    default:
        log.first = lo;
        log.last = hi;
    }
    return log;
}

// Must return void because ASSERT_EQ is used here. A failed assertion leaves only this function,
// so the caller has to check for it.
void store(const ModelLog &log)
{
    ztsim_reset();
    for (const auto &[seq, e] : log.entries) {
        std::vector<const char *> attrs;
        for (const auto &[name, value] : e.attrs) {
            attrs.push_back(name.c_str());
            attrs.push_back(value.c_str());
        }
        // The list is name, value, name, value and a closing null. The pointers refer to strings
        // in log, which outlives the call.
        attrs.push_back(nullptr);
        ASSERT_EQ(ztsim_jrl_put(seq, e.category, e.severity, e.agent, e.timestamp,
                                e.messageId.c_str(), attrs.data()),
                  0);
    }
    switch (log.range) {
    case RangeKind::Absent:
        ztsim_jrl_clear_range();
        break;
    case RangeKind::NoValidRange:
        ztsim_jrl_set_range(0xFFFFFFFFu, 0xFFFFFFFFu);
        break;
    // Reversed takes this path too, with its first number above its last.
    default:
        ztsim_jrl_set_range(log.first, log.last);
    }
}

// Nearly half the bounds are unset. The extremes sit around the point where hourEarlier stops at
// INT64_MIN, and the ordinary ones run from 1400 to 9399, on both sides of the usual time stamps
// even after a shift.
int64_t randomBound(Random &r)
{
    switch (r.below(16)) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
        return 0;
    case 7:
        return INT64_MIN + static_cast<int64_t>(r.below(3) * 1800);
    case 8:
        return -static_cast<int64_t>(r.below(5000));
    case 9:
    case 10:
        return 1 + static_cast<int64_t>(r.below(3600)); // the summer-time hour may end it
    case 11:
        return INT64_MAX - static_cast<int64_t>(r.below(2));
    default:
        return kBase - 3600 + static_cast<int64_t>(r.below(8000));
    }
}

uint32_t randomSeqArg(Random &r, const ModelLog &log)
{
    if (r.chance(40))
        return 0;
    // Reaches up to four past the newest entry, so start numbers beyond the range are tried. The
    // same value serves as the skip count, where it can exceed the number of entries.
    const uint32_t hi = log.entries.empty() ? 5 : log.entries.rbegin()->first;
    return static_cast<uint32_t>(r.below(uint64_t{hi} + 5));
}

Query randomQuery(Random &r, const ModelLog &log)
{
    Query q;
    // 78 is one above the highest agent validate accepts. In the same way, the 7 categories, 4
    // severities and 81-character keyword below are each one over their limit.
    q.agent = r.chance(70) ? 0 : static_cast<uint16_t>(r.chance(5) ? 78 : 1 + r.below(6));
    const size_t nc = r.chance(60) ? 0 : r.chance(3) ? 7 : 1 + r.below(3);
    for (size_t i = 0; i < nc; ++i)
        q.categories.push_back(static_cast<uint16_t>(r.chance(3) ? 9 : r.below(7)));
    // A NULL array is only of interest with a nonzero count, where it has to be read as zeros.
    q.categoriesNull = nc != 0 && r.chance(5);
    const size_t ns = r.chance(60) ? 0 : r.chance(3) ? 4 : 1 + r.below(2);
    for (size_t i = 0; i < ns; ++i)
        q.severities.push_back(static_cast<uint16_t>(r.chance(3) ? 5 : r.below(4)));
    q.severitiesNull = ns != 0 && r.chance(5);
    const size_t np = r.chance(55) ? 0 : 1 + r.below(3);
    for (size_t i = 0; i < np; ++i) {
        if (r.chance(5))
            q.prefixes.push_back(std::nullopt);
        else if (r.chance(3))
            q.prefixes.push_back(r.chance(50) ? "ABCDE" : "A\x01");
        else
            q.prefixes.push_back(r.pick(kPrefixes));
    }
    if (r.chance(2))
        q.prefixes.assign(200, std::string("ab")); // 600 bytes: more than the area holds
    if (r.chance(40))
        q.keyword = r.chance(2) ? std::string(81, 'k') : std::string(r.pick(kKeywords));
    q.start = randomBound(r);
    q.end = randomBound(r);
    q.a = randomSeqArg(r, log);
    // Zero means no limit for the listings but is refused for page data, so it is drawn often.
    q.b = r.chance(40) ? 0 : static_cast<uint32_t>(r.below(12));
    q.category = static_cast<uint16_t>(r.chance(60) ? 0 : r.chance(5) ? 8 : r.below(7));
    q.severity = static_cast<uint16_t>(r.chance(60) ? 0 : r.chance(5) ? 4 : r.below(4));
    if (r.chance(50))
        q.prefix = r.chance(5) ? std::string("TOOLONG") : std::string(r.pick(kPrefixes));
    return q;
}

// ---- The library's answers ------------------------------------------------------------------

struct Args {
    std::vector<const char *> prefixes;
    const char *keyword = nullptr;
    const uint16_t *categories = nullptr;
    const uint16_t *severities = nullptr;
    // Keeps pointers into q without copying any text, so q must outlive this object and stay
    // unchanged.
    explicit Args(const Query &q)
    {
        for (const auto &p : q.prefixes)
            prefixes.push_back(p ? p->c_str() : nullptr);
        keyword = q.keyword ? q.keyword->c_str() : nullptr;
        categories = q.categoriesNull ? nullptr : q.categories.data();
        severities = q.severitiesNull ? nullptr : q.severities.data();
    }
};

// A missing list reads as no events, which lets a failed call be compared with the model's empty
// answer.
std::vector<uint32_t> listSeqs(const _JRLogList *list)
{
    return list != nullptr ? zttest::sequenceNumbers(list) : std::vector<uint32_t>{};
}

class QueryModel : public ::testing::Test
{
  protected:
    // Per kind of query: answers with status 0, and those with at least one event in them (so a
    // run shows that it compared more than refusals).
    uint64_t answered_[7] = {};
    // The seven places correspond to the kinds in compare and to kKinds in the test; a new kind
    // needs all three changed.
    uint64_t nonEmpty_[7] = {};
    void tally(unsigned kind, int32_t status, size_t events)
    {
        answered_[kind] += status == 0;
        nonEmpty_[kind] += status == 0 && events != 0;
    }

    // The test sets TZ for each log, so it is removed here, and the simulated log emptied, before
    // another test runs in the same process.
    void TearDown() override
    {
        unsetenv("TZ");
        tzset();
        ztsim_reset();
    }

    // One query of kind through the library and the model; false on a difference.
    bool compare(const ModelLog &log, const Query &q, unsigned kind)
    {
        const Args args(q);
        const uint32_t nc = static_cast<uint32_t>(q.categories.size());
        const uint32_t ns = static_cast<uint32_t>(q.severities.size());
        const uint32_t np = static_cast<uint32_t>(q.prefixes.size());
        switch (kind) {
        case 0: { // plain listing
            _JRLogList *list = nullptr;
            const int32_t st = ZTJRLWRAPGetEvents(q.a, q.b, &list);
            const ListAnswer want =
                walkRange(log, q.a, q.b, [](const ModelEntry &) { return true; });
            // The numbers are copied out before the list is freed. The other cases follow the same
            // order.
            const std::vector<uint32_t> got = listSeqs(list);
            ZTJRLWRAPFreeGeneric(list);
            tally(kind, st, got.size());
            EXPECT_EQ(st, want.status) << "plain";
            EXPECT_EQ(got, want.seqs) << "plain";
            return st == want.status && got == want.seqs;
        }
        case 1: { // multi-value filtered listing
            _JRLogList *list = nullptr;
            const int32_t st = ZTJRLWRAPGetEventsWithMultipleFilter(
                q.agent, args.categories, nc, args.prefixes.data(), np, args.severities, ns,
                args.keyword, q.start, q.end, q.a, q.b, &list);
            Compiled c;
            ListAnswer want;
            // The filter is judged before the range, so a bad filter on an unreadable range
            // reports the filter's status.
            want.status = compileMulti(q, Shift::EachNonZero, c);
            if (want.status == 0)
                want = walkRange(log, q.a, q.b, [&](const ModelEntry &e) { return matches(e, c); });
            const std::vector<uint32_t> got = listSeqs(list);
            ZTJRLWRAPFreeGeneric(list);
            tally(kind, st, got.size());
            EXPECT_EQ(st, want.status) << "multi";
            EXPECT_EQ(got, want.seqs) << "multi";
            return st == want.status && got == want.seqs;
        }
        case 2: { // single-value filtered listing
            _JRLogList *list = nullptr;
            const int32_t st = ZTJRLWRAPGetEventsWithFilter(
                q.agent, q.category, q.prefix ? q.prefix->c_str() : nullptr, q.severity, q.start,
                q.end, q.a, q.b, &list);
            Compiled c;
            ListAnswer want;
            want.status = compileSingle(q, c);
            if (want.status == 0)
                want = walkRange(log, q.a, q.b, [&](const ModelEntry &e) { return matches(e, c); });
            const std::vector<uint32_t> got = listSeqs(list);
            ZTJRLWRAPFreeGeneric(list);
            tally(kind, st, got.size());
            EXPECT_EQ(st, want.status) << "single";
            EXPECT_EQ(got, want.seqs) << "single";
            return st == want.status && got == want.seqs;
        }
        case 3:
        case 4: { // skip-counted listings
            const bool multipleSkip = kind == 4;
            // Both calls take the same arguments, so one pointer serves for either. Apart from the
            // tags their records carry, the model expects the same answer from both.
            auto fn = multipleSkip ? &ZTJRLWRAPGetEventsWithMultipleFilterAndMultipleSkip
                                   : &ZTJRLWRAPGetEventsWithMultipleFilterAndSkip;
            // A marker value: a failed call must leave the caller's total untouched, which is
            // checked through wantTotal below.
            uint32_t total = 0xDEAD;
            _JRLogFilteredCountList *list = nullptr;
            const int32_t st =
                fn(q.agent, args.categories, nc, args.prefixes.data(), np, args.severities, ns,
                   args.keyword, q.start, q.end, q.a, q.b, &total, &list);
            const SkipAnswer want = skipListing(log, q);
            std::vector<uint32_t> got;
            bool tagsRight = true;
            if (list != nullptr) {
                // The records begin after two 32-bit numbers, the total and the count, hence the 8
                // bytes.
                for (const zttest::RecordView &v : zttest::decodeRecords(
                         reinterpret_cast<const uint8_t *>(list) + 8, list->numEvents)) {
                    got.push_back(v.seq);
                    const auto &attrs = log.entries.at(v.seq).attrs;
                    // No record may carry ConfigResults. PreviousSequenceOfLogs must be present
                    // exactly when the entry has it, and only in the call without multiple skip.
                    tagsRight = tagsRight && v.find(TLV_TAG_JRL_ConfigResults) == nullptr &&
                                (v.find(TLV_TAG_JRL_PreviousSequenceOfLogs) != nullptr) ==
                                    (!multipleSkip && attrs.count("PreviousSequenceOfLogs") != 0);
                }
                EXPECT_EQ(list->totalFiltered, want.total) << "skip";
            }
            ZTJRLWRAPFreeGeneric(list);
            const uint32_t wantTotal = want.status == 0 ? want.total : 0xDEAD;
            // A skip past the last match returns no events but still a total, and that counts as
            // an answer with something in it.
            tally(kind, st, got.size() + (total != 0 && total != 0xDEAD));
            EXPECT_EQ(st, want.status) << "skip";
            EXPECT_EQ(total, wantTotal) << "skip";
            EXPECT_EQ(got, want.seqs) << "skip";
            EXPECT_TRUE(tagsRight) << "skip";
            return st == want.status && total == wantTotal && got == want.seqs && tagsRight;
        }
        case 5: { // page data
            _JRLogPageData *page = nullptr;
            const int32_t st = ZTJRLWRAPGetPageData(q.agent, args.categories, nc,
                                                    args.prefixes.data(), np, args.severities, ns,
                                                    args.keyword, q.start, q.end, q.a, q.b, &page);
            const PageAnswer want = pageData(log, q);
            uint32_t total = 0;
            std::vector<uint32_t> starts;
            if (page != nullptr) {
                total = page->totalEvents;
                for (uint32_t i = 0; i < page->pageCount; ++i) {
                    const uint32_t seq = page->pageStartSeq[i];
                    starts.push_back(seq);
                }
            }
            ZTJRLWRAPFreeGeneric(page);
            tally(kind, st, total);
            EXPECT_EQ(st, want.status) << "page";
            EXPECT_EQ(total, want.total) << "page";
            EXPECT_EQ(starts, want.starts) << "page";
            return st == want.status && total == want.total && starts == want.starts;
        }
        default: { // job query
            // Reuses the count argument to choose a job. Since that is often 0, the first job
            // comes up most.
            const std::string job = kJobs[q.b % std::size(kJobs)];
            _JRLogConfigResultsList *list = nullptr;
            const int32_t st = ZTJRLWRAPGetConfigResultsInstancesFromJobID(job.c_str(), &list);
            const ListAnswer want = jobQuery(log, job);
            std::vector<uint32_t> got;
            if (list != nullptr)
                for (uint32_t i = 0; i < list->count; ++i) {
                    const uint32_t seq = list->seqNumbers[i];
                    got.push_back(seq);
                }
            ZTJRLWRAPFreeGeneric(list);
            tally(kind, st, got.size());
            EXPECT_EQ(st, want.status) << "job";
            // The numbers are compared only after a success; for a refused query the status alone
            // decides.
            if (st == 0) {
                EXPECT_EQ(got, want.seqs) << "job";
            }
            return st == want.status && (st != 0 || got == want.seqs);
        }
        }
    }
};

// An unset or empty variable gives the fallback. Text that does not begin with a number reads as
// 0, which for the query count means that no query runs.
uint64_t envNumber(const char *name, uint64_t fallback)
{
    const char *v = std::getenv(name);
    return v != nullptr && *v != '\0' ? std::strtoull(v, nullptr, 10) : fallback;
}

TEST_F(QueryModel, LibraryAgreesWithTheModelOnRandomQueries)
{
    const uint64_t queries = envNumber("ZTJRL_MODEL_QUERIES", 4000);
    const uint64_t seed = envNumber("ZTJRL_MODEL_SEED", 20250125);
    // With the default of 4000 queries this makes 40 logs.
    constexpr uint64_t kQueriesPerLog = 100;
    constexpr unsigned kKinds = 7;
    Random r(seed);
    uint64_t done = 0, differing = 0;
    // Which way the skip listings went: the cache's index (the SQLite store) or the walk.
    uint64_t indexed = 0, walked = 0;
    // Adds up the call counts of one log. It is called before store resets the simulator, and once
    // more after the loop for the last log.
    auto countWays = [&] {
        indexed += ztsim_calls("JRLEntryIndex::query");
        walked += ztsim_calls("JRLEntry::for_each_newest_first");
    };
    for (uint64_t logNo = 0; done < queries; ++logNo) {
        const ModelLog log = randomLog(r);
        countWays();
        store(log);
        // A failed assertion in store does not end this function, and comparing against a
        // half-filled log would only report false differences.
        if (::testing::Test::HasFatalFailure())
            return;
        const char *zone = r.pick(kZones);
        // Set once per log, before any query, so that the library and summerTimeNow work in the
        // same zone.
        setenv("TZ", zone, 1);
        tzset();
        for (uint64_t i = 0; i < kQueriesPerLog && done < queries; ++i, ++done) {
            const Query q = randomQuery(r, log);
            const unsigned kind = static_cast<unsigned>(r.below(kKinds));
            SCOPED_TRACE("seed " + std::to_string(seed) + ", log " + std::to_string(logNo) +
                         ", zone " + zone + ", kind " + std::to_string(kind) + ": " + describe(q));
            // compare has already recorded the failure, so the run goes on to show whether
            // differences share a pattern, but stops at the tenth to keep the output readable.
            if (!compare(log, q, kind) && ++differing >= 10)
                FAIL() << "stopping after 10 differences";
        }
    }
    countWays();
    std::printf("query model: %llu index queries, %llu walks\n",
                static_cast<unsigned long long>(indexed), static_cast<unsigned long long>(walked));
    std::printf("query model: %llu queries, %llu differences (seed %llu); answered (with events)"
                " by kind:",
                static_cast<unsigned long long>(done), static_cast<unsigned long long>(differing),
                static_cast<unsigned long long>(seed));
    for (unsigned k = 0; k < kKinds; ++k)
        std::printf(" %llu (%llu)", static_cast<unsigned long long>(answered_[k]),
                    static_cast<unsigned long long>(nonEmpty_[k]));
    std::printf("\n");
}

} // namespace
