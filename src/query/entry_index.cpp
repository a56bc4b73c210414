// entry_index.cpp - index queries of filter records.
#include "query/entry_index.hpp"

#include <cstring>

namespace ztjrl::query
{

DataAbstraction::EntryIndexQuery indexQueryOf(const _JRLogEventMutipleFilterSkip &filter,
                                              const filter::FilterSets &sets)
{
    DataAbstraction::EntryIndexQuery q;
    q.agentID = filter.agentID;
    q.startTime = filter.startTime;
    q.endTime = filter.endTime;
    for (uint32_t c : sets.categories)
        q.categories.push_back(static_cast<uint16_t>(c));
    q.severities.assign(sets.severities.begin(), sets.severities.end());
    for (std::string_view p : sets.prefixes)
        q.msgIdPrefixes.emplace_back(p);
    if (sets.hasKeyword)
        q.keyword.assign(filter.keywordStr, strnlen(filter.keywordStr, sizeof filter.keywordStr));
    return q;
}

bool askIndex(const DataAbstraction::EntryIndexQuery &query, const filter::FilterSets &sets,
              DataAbstraction::EntryIndexAnswer &answer)
{
    if (DataAbstraction::JRLEntryIndex::query == nullptr)
        return false; // a data-access library without an index
    DataAbstraction::JRLEntryIndex::KeywordCheck check;
    if (sets.hasKeyword) {
        const KeywordSearcher &keyword = *sets.keyword;
        check = [&keyword](const std::string &messageID, const std::string &message) {
            return keyword.find(messageID) != KeywordSearcher::npos ||
                   keyword.find(message) != KeywordSearcher::npos;
        };
    }
    return DataAbstraction::JRLEntryIndex::query(query, check, {}, answer) == 0;
}

} // namespace ztjrl::query
