// pty_run.hpp - runs jrlctl on a pseudo-terminal of a given width, as a user's shell would.
#pragma once

#include "run_tool.hpp"

#include <string>
#include <utility>
#include <vector>

namespace jrltest
{

// Runs jrlctl with args on a new pseudo-terminal of cols columns (COLUMNS unset, env added);
// out is everything the terminal showed, with the terminal's "\r\n" turned back into "\n".
Output runInPty(const std::vector<std::string> &args, unsigned short cols,
                const std::vector<std::pair<std::string, std::string>> &env);

} // namespace jrltest
