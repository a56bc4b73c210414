// names.hpp - names of event severities and categories, for input and output.
//
// The names are the public header's (ztjrl_severity_name, ztjrl_category_name); jrlctl adds the
// short labels of its table columns.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace jrlctl
{

struct LevelName {
    uint16_t value;
    const char *name;  // full name, in JSON and detail output
    const char *label; // short form for table columns; also accepted as input
};

std::span<const LevelName> severityNames();
std::span<const LevelName> categoryNames();

// "critical", or the number as text for a value without a name.
std::string severityName(uint16_t v);
std::string severityLabel(uint16_t v);
std::string categoryName(uint16_t v);
std::string categoryLabel(uint16_t v);

// The values one --severity or --category word selects: a number, a name (full, short or an
// unambiguous beginning, any case), or a range of two of those ("warning..critical",
// "1..2", either order). A single number is taken as it is (the library judges it); a range
// must stay within 0..max. Empty with a reason in why otherwise.
std::optional<std::vector<uint16_t>> parseLevels(const std::string &word,
                                                 std::span<const LevelName> names, uint16_t max,
                                                 std::string &why);

} // namespace jrlctl
