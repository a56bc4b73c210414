// filter.cpp - validation, compilation and matching of the three filter records.
#include "query/filter.hpp"

#include "common/dlog.hpp"
#include "ztjrlwrap/toolkit.h"

#include <algorithm>
#include <string>

using DataAbstraction::JRLEntry_gen;

// ---- FilterAccess ---------------------------------------------------------------------------

namespace filter_access
{
// Each vector backs one list of one multi-value record type, so the category span and the severity
// span of a record can be in use together. Refilling a vector may move its storage, which leaves
// earlier spans over it dangling.
thread_local std::vector<uint16_t> mutipleFilterCategories;
thread_local std::vector<uint16_t> mutipleFilterSeverities;
thread_local std::vector<uint16_t> mutipleFilterSkipCategories;
thread_local std::vector<uint16_t> mutipleFilterSkipSeverities;
// Single-value fields are copied into these slots so that the returned span points at an aligned
// uint16_t, not into the record.
thread_local uint16_t eventFilterCategory = 0;
thread_local uint16_t eventFilterSeverity = 0;
thread_local uint16_t passThruCategory = 0;
thread_local uint16_t passThruSeverity = 0;
} // namespace filter_access

namespace
{

constexpr const char kValidateStep[] = "validateFilter";

// Copies the first count values of a packed u16 array of capacity values (never more than it
// holds) into buffer. The array is read bytewise: inside a packed record it may be unaligned.
std::span<const uint16_t> fillFromArray(std::vector<uint16_t> &buffer, const void *array,
                                        size_t capacity, uint32_t count)
{
    // A count above capacity is cut silently here, so a caller that must refuse it has to compare
    // the counts itself, as validateMulti does through refuseOversizedCounts.
    const size_t n = std::min<size_t>(count, capacity);
    buffer.resize(n);
    // An empty vector may return a null data(), and memcpy must not get a null pointer even for
    // zero bytes.
    if (n > 0)
        std::memcpy(buffer.data(), array, n * sizeof(uint16_t));
    return {buffer.data(), buffer.size()};
}

std::span<const uint16_t> singleValue(uint16_t &slot, uint16_t value)
{
    // The slot is written even for 0, so a span left over from an earlier call on this thread sees
    // the new value. The result for 0 is empty, which callers read as no restriction.
    slot = value;
    return value != 0 ? std::span<const uint16_t>(&slot, 1) : std::span<const uint16_t>();
}

} // namespace

std::span<const uint16_t>
FilterAccess<_JRLogEventMutipleFilter>::categories(const _JRLogEventMutipleFilter &f)
{
    return fillFromArray(filter_access::mutipleFilterCategories, f.categories,
                         JRL_FILTER_MAX_CATEGORIES, f.numCategories);
}
std::span<const uint16_t>
FilterAccess<_JRLogEventMutipleFilter>::severities(const _JRLogEventMutipleFilter &f)
{
    return fillFromArray(filter_access::mutipleFilterSeverities, f.severities,
                         JRL_FILTER_MAX_SEVERITIES, f.numSeverities);
}
std::span<const uint16_t>
FilterAccess<_JRLogEventMutipleFilterSkip>::categories(const _JRLogEventMutipleFilterSkip &f)
{
    return fillFromArray(filter_access::mutipleFilterSkipCategories, f.categories,
                         JRL_FILTER_MAX_CATEGORIES, f.numCategories);
}
std::span<const uint16_t>
FilterAccess<_JRLogEventMutipleFilterSkip>::severities(const _JRLogEventMutipleFilterSkip &f)
{
    return fillFromArray(filter_access::mutipleFilterSkipSeverities, f.severities,
                         JRL_FILTER_MAX_SEVERITIES, f.numSeverities);
}
std::span<const uint16_t> FilterAccess<_JRLogEventFilter>::categories(const _JRLogEventFilter &f)
{
    return singleValue(filter_access::eventFilterCategory, f.category);
}
std::span<const uint16_t> FilterAccess<_JRLogEventFilter>::severities(const _JRLogEventFilter &f)
{
    return singleValue(filter_access::eventFilterSeverity, f.severity);
}
std::span<const uint16_t> FilterAccess<_JRLogPassThruOpts>::categories(const _JRLogPassThruOpts &r)
{
    return singleValue(filter_access::passThruCategory, r.category);
}
std::span<const uint16_t> FilterAccess<_JRLogPassThruOpts>::severities(const _JRLogPassThruOpts &r)
{
    return singleValue(filter_access::passThruSeverity, r.severity);
}

// ---- Shared pieces --------------------------------------------------------------------------

namespace ztjrl::filter
{

bool prefixMatches(std::string_view prefix, std::string_view messageId) noexcept
{
    // This check comes first because the loop indexes messageId by the prefix's length. An ID
    // shorter than the prefix cannot start with it.
    if (messageId.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (KeywordSearcher::fold(static_cast<unsigned char>(prefix[i])) !=
            KeywordSearcher::fold(static_cast<unsigned char>(messageId[i])))
            return false;
    }
    return true;
}

} // namespace ztjrl::filter

namespace
{

using ztjrl::filter::FilterSets;
using ztjrl::filter::forEachPrefix;

// A string field read no further than its end, as a terminated copy of at most max characters
// (more than max characters are kept as max + 1, enough for a length check to fail).
std::string boundedText(const char *field, size_t fieldSize, size_t max)
{
    // With max 4 and a field of at least five bytes, "ABCDEF" comes back as "ABCDE": five
    // characters, one over the limit. A field without a terminator ends at fieldSize.
    const size_t len = strnlen(field, std::min(fieldSize, max + 1));
    return std::string(field, len);
}

int32_t validatePrefix(std::string_view prefix)
{
    // Five characters decide the validator's length check, four its character check.
    const std::string copy(prefix.substr(0, 5));
    // The copy supplies the terminator that the C function needs and a string_view does not
    // promise.
    return JRLOGSUPTValidateMessagePrefix(copy.c_str());
}

int32_t validateCategories(std::span<const uint16_t> values)
{
    for (uint16_t v : values) {
        // A 0 passes without a call to the validator. The first other value that is refused ends
        // the loop with its status.
        if (v == 0)
            continue;
        if (const int32_t st = JRLOGSUPTValidateCategory(v); st != 0)
            return st;
    }
    return 0;
}

int32_t validateSeverities(std::span<const uint16_t> values)
{
    for (uint16_t v : values) {
        if (v == 0)
            continue;
        if (const int32_t st = JRLOGSUPTValidateSeverity(v); st != 0)
            return st;
    }
    return 0;
}

int32_t validateAgent(uint16_t agentID)
{
    // Agent 0 means any agent, as in matches, so there is nothing to check.
    return agentID != 0 ? JRLOGSUPTValidateAgentID(agentID) : 0;
}

int32_t validateTimeRange(int64_t startTime, int64_t endTime)
{
    // Only two positive bounds are compared, because matches treats a start or end of 0 or less as
    // open. Start 200 with end 100 is refused, start 200 with end 0 passes, and equal bounds are
    // valid since both ends are inclusive.
    if (startTime > 0 && endTime > 0 && startTime > endTime) {
        ZT_LOG2_AT(1, ztjrl::kDbusFile, kValidateStep, "startTime > endTime");
        return JRL_STATUS_INVALID_TIME_RANGE;
    }
    return 0;
}

int32_t refuseOversizedCounts(uint32_t numCategories, uint32_t numSeverities)
{
    // This has to look at the raw counts: the lists from FilterAccess are already cut to the array
    // size and would hide an excess.
    if (numCategories > JRL_FILTER_MAX_CATEGORIES || numSeverities > JRL_FILTER_MAX_SEVERITIES) {
        ZT_LOG2_AT(1, ztjrl::kDbusFile, kValidateStep,
                   "validateFilter: too many values (categories=%u, severities=%u)", numCategories,
                   numSeverities);
        return JRL_STATUS_TOO_MANY_FILTER_VALUES;
    }
    return 0;
}

int32_t validatePrefixArea(const char *area, uint32_t count)
{
    int32_t st = 0;
    // The callback cannot stop forEachPrefix, so st keeps the first failure and later prefixes are
    // walked but no longer validated.
    const bool complete =
        forEachPrefix(area, JRL_FILTER_PREFIX_AREA_SIZE, count, [&](std::string_view p) {
            if (st == 0)
                st = validatePrefix(p);
        });
    // A bad prefix takes precedence over a short area. If three prefixes are announced, two are
    // present and the second is invalid, the caller gets the second one's status.
    if (st != 0)
        return st;
    if (!complete) {
        ZT_LOG2_AT(1, ztjrl::kDbusFile, kValidateStep,
                   "validateFilter: prefix area holds fewer than %u prefixes", count);
        return JRL_STATUS_TOO_MANY_FILTER_VALUES;
    }
    return 0;
}

// Taking the array by reference keeps its size for sizeof. A field filled to the last byte without
// a terminator reads as DEF_MAXLEN_KEYWORD_STR + 1 characters and is refused; exactly
// DEF_MAXLEN_KEYWORD_STR characters plus the terminator pass.
int32_t validateKeyword(const char (&field)[DEF_MAXLEN_KEYWORD_STR + 1])
{
    const std::string keyword = boundedText(field, sizeof field, DEF_MAXLEN_KEYWORD_STR);
    if (keyword.size() > DEF_MAXLEN_KEYWORD_STR) {
        ZT_LOG2_AT(1, ztjrl::kDbusFile, kValidateStep, "keywordStr exceeds maxLen: %s",
                   keyword.c_str());
        return JRL_STATUS_KEYWORD_TOO_LONG;
    }
    ZT_LOG2_AT(4, ztjrl::kDbusFile, kValidateStep, "keywordStr = %s", keyword.c_str());
    return 0;
}

// Serves both multi-value records, which share these field names. The order of the checks is
// visible to callers: a record with several faults reports the first one in this sequence, and the
// counts must come before any list is read.
template <typename Multi> int32_t validateMulti(const Multi *f)
{
    if (f == nullptr) {
        ZT_LOG2_AT(1, ztjrl::kDbusFile, kValidateStep, "validateFilter: filter is NULL");
        return SM_STATUS_FAILURE;
    }
    if (int32_t st = refuseOversizedCounts(f->numCategories, f->numSeverities); st != 0)
        return st;
    if (int32_t st = validateCategories(FilterAccess<Multi>::categories(*f)); st != 0)
        return st;
    if (int32_t st = validateAgent(f->agentID); st != 0)
        return st;
    if (int32_t st = validateSeverities(FilterAccess<Multi>::severities(*f)); st != 0)
        return st;
    if (int32_t st = validatePrefixArea(f->msgIdPrefixes, f->numMsgIdPrefixes); st != 0)
        return st;
    if (int32_t st = validateKeyword(f->keywordStr); st != 0)
        return st;
    return validateTimeRange(f->startTime, f->endTime);
}

// Expects a record that validateMulti has accepted. Each FilterAccess span is used up within its
// own loop, so nothing in the result depends on the per-thread storage. Repeated categories or
// severities collapse in the sets, while repeated prefixes stay and only cost an extra comparison.
template <typename Multi> FilterSets buildMulti(const Multi &f)
{
    FilterSets sets;
    for (uint16_t c : FilterAccess<Multi>::categories(f))
        sets.categories.insert(c);
    for (uint16_t s : FilterAccess<Multi>::severities(f))
        sets.severities.insert(s);
    // The result can be ignored because validation has already refused an area with too few
    // strings. The views point into f, so f must not be a temporary.
    forEachPrefix(f.msgIdPrefixes, JRL_FILTER_PREFIX_AREA_SIZE, f.numMsgIdPrefixes,
                  [&](std::string_view p) { sets.prefixes.push_back(p); });
    // The searcher folds the keyword into a string of its own, so unlike the prefixes it does not
    // refer to the record. An empty keyword leaves hasKeyword false, which spares matches the text
    // search.
    const size_t kwLen = strnlen(f.keywordStr, sizeof f.keywordStr);
    if (kwLen > 0) {
        sets.hasKeyword = true;
        sets.keyword = std::make_unique<KeywordSearcher>(f.keywordStr, kwLen);
    }
    return sets;
}

// The keyword may occur in the message ID or in the "Message" attribute. The ID is tried first,
// which saves the attribute lookup on a hit, and an entry without that attribute simply does not
// match.
bool keywordOccurs(const KeywordSearcher &kw, const JRLEntry_gen &entry, std::string_view messageId)
{
    if (kw.find(messageId) != KeywordSearcher::npos)
        return true;
    // Static, so the key string is built once and not for each entry.
    static const std::string kMessage = "Message";
    const auto &attrs = entry.additionalDataRef();
    const auto it = attrs.find(kMessage);
    return it != attrs.end() && kw.find(it->second) != KeywordSearcher::npos;
}

// The predicate shared by the three record types; their fields agree in name and meaning.
template <typename F> bool matches(const JRLEntry_gen &entry, const F &f, const FilterSets &sets)
{
    const uint16_t agentID = f.agentID;
    if (agentID != 0 && agentID != entry.agentID())
        return false;
    const int64_t ts = entry.timestamp();
    const int64_t startTime = f.startTime;
    const int64_t endTime = f.endTime;
    // A negative timestamp counts as 0 here. For ts -5, startTime 1 rejects the entry (1 > 0) and
    // startTime 0 lets it through. The end test below uses the timestamp unchanged.
    if (startTime > (ts < 0 ? 0 : ts))
        return false;
    if (endTime > 0 && ts > endTime)
        return false;
    if (!sets.categories.empty() && !sets.categories.contains(entry.category()))
        return false;
    if (!sets.severities.empty() && !sets.severities.contains(entry.severity()))
        return false;
    // The numeric tests are done, so the message ID string is made only for entries that passed
    // them and only if a prefix or keyword needs it.
    if (sets.prefixes.empty() && !sets.hasKeyword)
        return true;
    const std::string messageId = entry.messageID();
    // One matching prefix is enough, but a keyword must then match as well: the different criteria
    // are combined with AND, the values within one with OR.
    if (!sets.prefixes.empty() &&
        std::none_of(sets.prefixes.begin(), sets.prefixes.end(), [&](std::string_view p) {
            return ztjrl::filter::prefixMatches(p, messageId);
        }))
        return false;
    if (sets.hasKeyword && !keywordOccurs(*sets.keyword, entry, messageId))
        return false;
    return true;
}

} // namespace

namespace ztjrl::filter
{

// ---- validateFilter -------------------------------------------------------------------------

int32_t validateFilter(const _JRLogEventMutipleFilter *filter)
{
    return validateMulti(filter);
}
int32_t validateFilter(const _JRLogEventMutipleFilterSkip *filter)
{
    return validateMulti(filter);
}

// The single-value counterpart of validateMulti, in the same order but without counts or a keyword
// to check. The prefix goes to the validator even when it is empty.
int32_t validateFilter(const _JRLogEventFilter *f)
{
    if (f == nullptr) {
        ZT_LOG2_AT(1, ztjrl::kDbusFile, kValidateStep, "validateFilter: filter is NULL");
        return SM_STATUS_FAILURE;
    }
    if (int32_t st = validateCategories(FilterAccess<_JRLogEventFilter>::categories(*f)); st != 0)
        return st;
    if (int32_t st = validateAgent(f->agentID); st != 0)
        return st;
    if (int32_t st = validateSeverities(FilterAccess<_JRLogEventFilter>::severities(*f)); st != 0)
        return st;
    const std::string prefix = boundedText(f->msgIdPrefix, sizeof f->msgIdPrefix, 4);
    if (int32_t st = JRLOGSUPTValidateMessagePrefix(prefix.c_str()); st != 0)
        return st;
    ZT_LOG2_AT(4, ztjrl::kDbusFile, kValidateStep, "keywordStr = %s", "");
    return validateTimeRange(f->startTime, f->endTime);
}

// ---- buildFilterSets ------------------------------------------------------------------------

FilterSets buildFilterSets(const _JRLogEventMutipleFilter &filter)
{
    return buildMulti(filter);
}
FilterSets buildFilterSets(const _JRLogEventMutipleFilterSkip &filter)
{
    return buildMulti(filter);
}

FilterSets buildFilterSets(const _JRLogEventFilter &f)
{
    FilterSets sets;
    if (f.category != 0)
        sets.categories.insert(f.category);
    if (f.severity != 0)
        sets.severities.insert(f.severity);
    // The prefix is added even when empty. An empty view matches every ID, so the outcome is the
    // same as with no prefix, though matches then fetches the message ID for entries that reach
    // that step. The view points into f.
    sets.prefixes.emplace_back(f.msgIdPrefix, strnlen(f.msgIdPrefix, sizeof f.msgIdPrefix));
    return sets;
}

// ---- matchesFilter --------------------------------------------------------------------------

bool matchesFilter(const JRLEntry_gen &entry, const _JRLogEventFilter &filter,
                   const FilterSets &sets)
{
    // The sets must have been built from this same filter, since agent and times are read from the
    // record and the rest from the sets.
    return matches(entry, filter, sets);
}
bool matchesFilter(const JRLEntry_gen &entry, const _JRLogEventMutipleFilter &filter,
                   const FilterSets &sets)
{
    return matches(entry, filter, sets);
}
bool matchesFilter(const JRLEntry_gen &entry, const _JRLogEventMutipleFilterSkip &filter,
                   const FilterSets &sets)
{
    return matches(entry, filter, sets);
}

} // namespace ztjrl::filter
