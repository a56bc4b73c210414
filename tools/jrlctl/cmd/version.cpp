// version.cpp - `jrlctl version`: the program's version, as --version prints it, or as JSON.
#include "cmd/command.hpp"

#include "core/error.hpp"
#include "output/terminal.hpp"

#include <fmt/format.h>

namespace jrlctl
{

void addVersionOptions(CLI::App &, Invocation &)
{
}

int runVersion(const Invocation &)
{
    if (familyOf(display().mode) == Format::Json)
        fmt::print("{{\"jrlctl\":\"{}\"}}\n", JRLCTL_VERSION);
    else
        fmt::print("jrlctl {}\n", JRLCTL_VERSION);
    return kExitOk;
}

} // namespace jrlctl
