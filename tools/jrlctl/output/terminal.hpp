// terminal.hpp - how jrlctl behaves towards a terminal: the display choices of the command
// line, colour, and a pager when stdout is one.
#pragma once

#include "output/output_mode.hpp"

#include <string>
#include <sys/types.h>
#include <vector>

namespace jrlctl
{

// What the global options chose; set once in main before a command runs.
struct DisplayOptions {
    OutputMode mode = OutputMode::Table; // -o
    bool utc = false;                    // times in UTC instead of the local zone
    bool color = false;                  // escape codes by severity
    bool reverse = false;                // oldest first
    bool explain = false;                // add the registry's explanation and action
    bool single = false;                 // one event asked for (show): redfish gives no collection
    std::vector<std::string> fields;     // --output-fields, empty = the format's own
};
DisplayOptions &display();

// Whether to colour stdout for --color=mode ("auto", "always", "never"): auto colours a
// terminal unless NO_COLOR is set (non-empty) or TERM is "dumb".
bool colorWanted(const std::string &mode);

// Escape codes that start the colour of a severity ("" for none) and that end it.
const char *severityColor(uint16_t severity);
inline constexpr const char kColorReset[] = "\033[0m";

// Pipes stdout through a pager while it lives: $JRLCTL_PAGER, else $PAGER, else "less -FRSX"
// (when less is installed); none when stdout is no terminal or the command is empty or "cat".
// COLUMNS is set to the terminal's width first, so that tables keep fitting it.
class Pager
{
  public:
    Pager() = default;
    ~Pager();
    Pager(const Pager &) = delete;
    Pager &operator=(const Pager &) = delete;
    void start();
    // Flushes stdout, closes the pipe and waits for the pager to end.
    void finish();

  private:
    pid_t pid_ = -1;
};

} // namespace jrlctl
