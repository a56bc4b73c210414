// filter.hpp - the filter records compiled for a query, and the per-entry predicate.
//
// Every filtered engine runs validateFilter on its record, then buildFilterSets once, then
// matchesFilter for each entry it walks. The sets hold views into the record, so the record
// must outlive them.
#pragma once

#include "query/filter_keyword.hpp"
#include "ztjrlwrap/filter.h"

#include "dataabstraction.hpp"

#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string_view>
#include <unordered_set>
#include <vector>

// Per-thread storage behind FilterAccess, one pair per record type. Exported so that other
// components of the controller see the same lists.
namespace filter_access
{
ZTJRL_API extern thread_local std::vector<uint16_t> mutipleFilterCategories;
ZTJRL_API extern thread_local std::vector<uint16_t> mutipleFilterSeverities;
ZTJRL_API extern thread_local std::vector<uint16_t> mutipleFilterSkipCategories;
ZTJRL_API extern thread_local std::vector<uint16_t> mutipleFilterSkipSeverities;
ZTJRL_API extern thread_local uint16_t eventFilterCategory;
ZTJRL_API extern thread_local uint16_t eventFilterSeverity;
ZTJRL_API extern thread_local uint16_t passThruCategory;
ZTJRL_API extern thread_local uint16_t passThruSeverity;
} // namespace filter_access

// The categories and severities of a filter record as a list of u16 values. The list lives in
// per-thread storage and stays valid until the next call for the same record type on the same
// thread. Multi-value records give their first numCategories (numSeverities) values, never more
// than the array holds; single-value records give their one value, or nothing when it is 0.
template <typename Filter> struct FilterAccess;

template <> struct FilterAccess<_JRLogEventMutipleFilter> {
    static std::span<const uint16_t> categories(const _JRLogEventMutipleFilter &filter);
    static std::span<const uint16_t> severities(const _JRLogEventMutipleFilter &filter);
};

template <> struct FilterAccess<_JRLogEventMutipleFilterSkip> {
    static std::span<const uint16_t> categories(const _JRLogEventMutipleFilterSkip &filter);
    static std::span<const uint16_t> severities(const _JRLogEventMutipleFilterSkip &filter);
};

template <> struct FilterAccess<_JRLogEventFilter> {
    static std::span<const uint16_t> categories(const _JRLogEventFilter &filter);
    static std::span<const uint16_t> severities(const _JRLogEventFilter &filter);
};

template <> struct FilterAccess<_JRLogPassThruOpts> {
    static std::span<const uint16_t> categories(const _JRLogPassThruOpts &request);
    static std::span<const uint16_t> severities(const _JRLogPassThruOpts &request);
};

namespace ztjrl::filter
{

// The compiled filter of one query.
struct FilterSets {
    std::unordered_set<uint32_t> categories; // empty = any
    std::unordered_set<uint16_t> severities; // empty = any
    std::vector<std::string_view> prefixes;  // views into the record; empty = any
    bool hasKeyword = false;
    std::unique_ptr<KeywordSearcher> keyword; // only when hasKeyword
};

// 0, or the status of the first failing check (logged under "validateFilter"). NULL:
// SM_STATUS_FAILURE. Counts above what the arrays hold, and a prefix area holding fewer strings
// than announced, give JRL_STATUS_TOO_MANY_FILTER_VALUES.
int32_t validateFilter(const _JRLogEventFilter *filter);
int32_t validateFilter(const _JRLogEventMutipleFilter *filter);
int32_t validateFilter(const _JRLogEventMutipleFilterSkip *filter);

// The compiled form of a validated record. Throws only std::bad_alloc.
FilterSets buildFilterSets(const _JRLogEventFilter &filter);
FilterSets buildFilterSets(const _JRLogEventMutipleFilter &filter);
FilterSets buildFilterSets(const _JRLogEventMutipleFilterSkip &filter);

// True when the entry satisfies the record and its sets.
bool matchesFilter(const DataAbstraction::JRLEntry_gen &entry, const _JRLogEventFilter &filter,
                   const FilterSets &sets);
bool matchesFilter(const DataAbstraction::JRLEntry_gen &entry,
                   const _JRLogEventMutipleFilter &filter, const FilterSets &sets);
bool matchesFilter(const DataAbstraction::JRLEntry_gen &entry,
                   const _JRLogEventMutipleFilterSkip &filter, const FilterSets &sets);

// True when the message ID is at least as long as the prefix and starts with it, letters A-Z
// folded on both sides. The empty prefix matches everything.
bool prefixMatches(std::string_view prefix, std::string_view messageId) noexcept;

// Calls fn(view) for each of count NUL-terminated strings in the area of size bytes; false
// (after the complete ones) when the area ends before count strings.
template <typename Fn> bool forEachPrefix(const char *area, size_t size, uint32_t count, Fn &&fn)
{
    size_t pos = 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (pos >= size)
            return false;
        const char *s = area + pos;
        const void *nul = std::memchr(s, '\0', size - pos);
        if (nul == nullptr)
            return false;
        const size_t len = static_cast<size_t>(static_cast<const char *>(nul) - s);
        fn(std::string_view(s, len));
        pos += len + 1;
    }
    return true;
}

} // namespace ztjrl::filter
