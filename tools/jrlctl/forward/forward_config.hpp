// forward_config.hpp - a destination's options in a file, as the forward service reads them
// (/etc/jrlctl/forward.d/NAME.conf): one "KEY = VALUE" a line, KEY the long option without its
// dashes (to, follow, save-every, ca...), VALUE as on the command line (quotes optional;
// true/false for flags); '#' begins a comment line. An option given on the command line wins.
#pragma once

#include <string>

namespace CLI
{
class App;
}

namespace jrlctl
{

// Adds --config FILE to cmd: the file's keys become cmd's options before their checks run. An
// unknown key, a key given twice or a line without '=' is an error naming file and line.
void addConfigFileOption(CLI::App &cmd);

} // namespace jrlctl
