// cli_options.hpp - what the commands' option functions share: the command line's clock, the
// validators of times and levels, the filter options of list and pages, and the display's
// family of output.
#pragma once

#include "core/names.hpp"
#include "core/selection.hpp"
#include "output/output_mode.hpp"

#include <CLI/CLI.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace jrlctl
{

// One clock for the whole command line, so that "now" and "-1h" agree.
int64_t commandLineNow();

// CLI11 validator for the times of parseTimeSpec.
struct TimeValidator : CLI::Validator {
    TimeValidator();
};

// CLI11 validator for severity or category words (names, numbers, ranges); ranges only where
// the option takes several values.
struct LevelValidator : CLI::Validator {
    LevelValidator(std::span<const LevelName> names, uint16_t max, bool ranges);
};

// The filter options of list and pages; the times are checked while parsing and converted by
// resolved().
struct FilterOptions {
    FilterArgs filter;
    std::string since, until;
    std::vector<std::string> severities, categories;
    std::optional<std::string> keyword, priority;

    void addTo(CLI::App *cmd);
    const FilterArgs &resolved();
};

// The display's family of output, for the commands that print other things than events.
Format family();

} // namespace jrlctl
