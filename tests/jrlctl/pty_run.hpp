// pty_run.hpp - runs jrlctl on a pseudo-terminal of a given width, as a user's shell would.
#pragma once

#include "run_tool.hpp"

#include <string>
#include <utility>
#include <vector>

namespace jrltest
{

// Runs jrlctl with args on a new pseudo-terminal of cols columns and 24 rows (COLUMNS, LESS,
// PAGER and JRLCTL_PAGER unset, env added); out is everything the terminal showed, with the
// terminal's "\r\n" turned back into "\n". keys are typed one after the other, each once the
// terminal has been quiet for a moment (a pager waiting); after 20 s the program is killed.
Output runInPty(const std::vector<std::string> &args, unsigned short cols,
                const std::vector<std::pair<std::string, std::string>> &env,
                const std::vector<std::string> &keys = {});

} // namespace jrltest
