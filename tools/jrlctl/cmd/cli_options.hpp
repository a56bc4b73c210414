// cli_options.hpp - what the commands' option functions share: the command line's clock, the
// validators of times and levels, the filter options of list and pages, and the display's
// family of output.
#pragma once

#include "core/grep.hpp"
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

// CLI11 validator for a text the library takes only as printable ASCII of at most max
// characters (escaped: also after the store's XML escaping, as message arguments are).
struct AsciiTextValidator : CLI::Validator {
    AsciiTextValidator(size_t max, bool escaped = false);
};

// CLI11 validator for a message ID: 1 to 4 letters followed by 0 to 4 digits.
struct MessageIdValidator : CLI::Validator {
    MessageIdValidator();
};

// The filter options of list and pages; the times are checked while parsing and converted by
// resolved(), the patterns of -g compiled by patterns().
struct FilterOptions {
    FilterArgs filter;
    std::string since, until;
    std::vector<std::string> severities, categories, greps;
    std::optional<std::string> priority;

    void addTo(CLI::App *cmd);
    // Throws CLI's ValidationError (a usage error) for what the library would refuse of the
    // options together: a window that ends before it starts, prefixes past the filter's area.
    // The command's callback calls it.
    void check() const;
    const FilterArgs &resolved();
    std::vector<GrepPattern> patterns() const;
};

// The display's family of output, for the commands that print other things than events.
Format family();

} // namespace jrlctl
