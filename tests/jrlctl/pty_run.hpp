// pty_run.hpp - runs jrlctl on a pseudo-terminal of a given width, as a user's shell would.
#pragma once

#include "run_tool.hpp"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace jrltest
{

// Whether a pseudo-terminal can be opened here (a chroot or container may have no /dev/pts).
bool ptyAvailable();

// Runs jrlctl with args on a new pseudo-terminal of cols columns and 24 rows (COLUMNS, LESS,
// PAGER and JRLCTL_PAGER unset, env added); out is everything the terminal showed, with the
// terminal's "\r\n" turned back into "\n". keys are typed one after the other, each once the
// terminal has been quiet for a moment (a pager waiting); after 20 s the program is killed.
Output runInPty(const std::vector<std::string> &args, unsigned short cols,
                const std::vector<std::pair<std::string, std::string>> &env,
                const std::vector<std::string> &keys = {});

// As runInPty, with steps in place of keys: each is called with the terminal's master side once
// the terminal has been quiet for a moment (to type, resize it, or change the store).
using PtyStep = std::function<void(int master)>;
Output runInPtySteps(const std::vector<std::string> &args, unsigned short cols,
                     const std::vector<std::pair<std::string, std::string>> &env,
                     const std::vector<PtyStep> &steps);

// Sets the terminal's size as a resized window would.
void resizePty(int master, unsigned short cols);

} // namespace jrltest
