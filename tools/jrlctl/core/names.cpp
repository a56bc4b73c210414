/*
 * Translates severity and category numbers into display text, and words typed by a user back into
 * numbers. Output looks a value up in one of two constant tables through find. Input enters at
 * parseLevels, which splits a range at ".." and hands each end to oneLevel. The caller passes in
 * the table and the upper limit, so one parser serves both kinds of level.
 */
#include "core/names.hpp"

#include "ztjrlwrap.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace jrlctl
{
namespace
{

// The names are the public header's; the labels are the short forms of the table columns.
const LevelName kSeverities[] = {
    {JRL_SEVERITY_UNSPECIFIED, ztjrl_severity_name(JRL_SEVERITY_UNSPECIFIED), "-"},
    {JRL_SEVERITY_CRITICAL, ztjrl_severity_name(JRL_SEVERITY_CRITICAL), "critical"},
    {JRL_SEVERITY_WARNING, ztjrl_severity_name(JRL_SEVERITY_WARNING), "warning"},
    {JRL_SEVERITY_INFORMATIONAL, ztjrl_severity_name(JRL_SEVERITY_INFORMATIONAL), "info"},
};

// Category 6 has no meaning assigned, so no name either: it shows as its number.
const LevelName kCategories[] = {
    {JRL_CATEGORY_UNSPECIFIED, ztjrl_category_name(JRL_CATEGORY_UNSPECIFIED), "-"},
    {JRL_CATEGORY_SYSTEM_HEALTH, ztjrl_category_name(JRL_CATEGORY_SYSTEM_HEALTH), "health"},
    {JRL_CATEGORY_STORAGE, ztjrl_category_name(JRL_CATEGORY_STORAGE), "storage"},
    {JRL_CATEGORY_CONFIGURATION, ztjrl_category_name(JRL_CATEGORY_CONFIGURATION), "config"},
    {JRL_CATEGORY_AUDIT, ztjrl_category_name(JRL_CATEGORY_AUDIT), "audit"},
    {JRL_CATEGORY_UPDATES, ztjrl_category_name(JRL_CATEGORY_UPDATES), "updates"},
};

// Null means the table has no entry for the value; the callers then show the plain number.
const LevelName *find(std::span<const LevelName> names, uint16_t v)
{
    for (const LevelName &n : names)
        if (n.value == v)
            return &n;
    return nullptr;
}

std::string lower(const std::string &s)
{
    std::string out = s;
    for (char &c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Tries digits first, then a whole name or label, then the beginning of a full name. A number only
// has to lie in 0..max, so it may be one the table does not name.
std::optional<uint16_t> oneLevel(const std::string &word, std::span<const LevelName> names,
                                 uint16_t max, std::string &why)
{
    // all_of is true for an empty word, so without the first test the missing end of "..2" would
    // read as 0.
    if (!word.empty() && std::all_of(word.begin(), word.end(), [](char c) {
            return std::isdigit(static_cast<unsigned char>(c));
        })) {
        // A number the library would refuse is refused here, with the valid range.
        const long v = word.size() > 5 ? 100000 : std::strtol(word.c_str(), nullptr, 10);
        // A word of more than five digits became 100000, above any uint16_t limit, so the cast
        // below cannot wrap. Leading zeros count as digits: "000001" is refused.
        if (v > max) {
            why = "value " + word + " is outside 0.." + std::to_string(max);
            return std::nullopt;
        }
        return static_cast<uint16_t>(v);
    }
    const std::string w = lower(word);
    const LevelName *hit = nullptr;
    bool ambiguous = false;
    for (const LevelName &n : names) {
        // A whole match wins even after several prefix hits. Only the input is lowercased, so
        // table entries must be lower case to match here.
        if (w == n.name || w == n.label)
            return n.value;
        // Every name starts with the empty string, hence the guard. A second hit makes the word
        // ambiguous, and further hits leave it so.
        if (!w.empty() && std::string_view(n.name).starts_with(w)) {
            ambiguous = hit != nullptr;
            hit = &n;
        }
    }
    if (hit && !ambiguous)
        return hit->value;
    std::string known;
    for (const LevelName &n : names)
        known += (known.empty() ? "" : ", ") + std::string(n.name);
    why = "unknown name '" + word + "' (names: " + known + "; or 0.." + std::to_string(max) + ")";
    return std::nullopt;
}

} // namespace

std::span<const LevelName> severityNames()
{
    return kSeverities;
}

std::span<const LevelName> categoryNames()
{
    return kCategories;
}

std::string severityName(uint16_t v)
{
    const LevelName *n = find(kSeverities, v);
    return n ? n->name : std::to_string(v);
}

std::string severityLabel(uint16_t v)
{
    const LevelName *n = find(kSeverities, v);
    return n ? n->label : std::to_string(v);
}

std::string categoryName(uint16_t v)
{
    const LevelName *n = find(kCategories, v);
    return n ? n->name : std::to_string(v);
}

std::string categoryLabel(uint16_t v)
{
    const LevelName *n = find(kCategories, v);
    return n ? n->label : std::to_string(v);
}

std::optional<std::vector<uint16_t>> parseLevels(const std::string &word,
                                                 std::span<const LevelName> names, uint16_t max,
                                                 std::string &why)
{
    const size_t dots = word.find("..");
    if (dots == std::string::npos) {
        auto v = oneLevel(word, names, max, why);
        if (!v)
            return std::nullopt;
        return std::vector<uint16_t>{*v};
    }
    auto a = oneLevel(word.substr(0, dots), names, max, why);
    if (!a)
        return std::nullopt;
    auto b = oneLevel(word.substr(dots + 2), names, max, why);
    if (!b)
        return std::nullopt;
    // oneLevel checks numbers against max but returns a named value as the table has it, so a name
    // can still exceed the limit here.
    if (*a > max || *b > max) {
        why = "range " + word + " reaches past " + std::to_string(max);
        return std::nullopt;
    }
    std::vector<uint16_t> out;
    // The ends may come in either order: "2..1" gives 1 and 2, "1..1" gives just 1.
    for (uint16_t v = std::min(*a, *b); v <= std::max(*a, *b); ++v)
        out.push_back(v);
    return out;
}

} // namespace jrlctl
