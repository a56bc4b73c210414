// error.hpp - jrlctl's exit codes and its two ways of saying why a command failed.
#pragma once

#include <cstdint>
#include <string>

namespace jrlctl
{

// Exit codes: 0 success, 1 the library refused or failed, 2 bad command line.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

// Prints "jrlctl: <what>: <STATUS_NAME (0x...)>: <meaning>" to stderr (and the store's own
// report when the store could not be used) and returns kExitFailed.
int fail(const std::string &what, int32_t status);
// Prints "jrlctl: <what>" to stderr and returns kExitFailed.
int failText(const std::string &what);

} // namespace jrlctl
