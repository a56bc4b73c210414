// error.cpp - failure messages on stderr.
#include "core/error.hpp"

#include "core/status.hpp"

#include <fmt/format.h>

namespace jrlctl
{

int fail(const std::string &what, int32_t status)
{
    std::string meaning = statusMeaning(status);
    fmt::print(stderr, "jrlctl: {}: {}{}{}\n", what, statusText(status),
               meaning.empty() ? "" : ": ", meaning);
    if (auto problem = storeProblem())
        fmt::print(stderr, "jrlctl: {}\n", *problem);
    return kExitFailed;
}

int failText(const std::string &what)
{
    fmt::print(stderr, "jrlctl: {}\n", what);
    return kExitFailed;
}

} // namespace jrlctl
