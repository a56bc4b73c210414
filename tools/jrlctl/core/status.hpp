// status.hpp - names and meanings of the library's status codes for error messages.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace jrlctl
{

// "JRL_STATUS_INVALID_SEVERITY (0x2C12)"; unknown codes print as "status 0x...".
std::string statusText(int32_t status);

// What the code means in a few words ("severity outside 0..3"), or "" for unknown codes.
std::string statusMeaning(int32_t status);

// Starts keeping the simulated controller's debug-log lines so that a failure can be explained
// by the store's own report (see storeProblem). Call before the first library call.
void watchStore();

// The simulated store's report that it cannot be used ("log store FILE unusable: ..."), when
// one was written since watchStore. Forgets the other captured lines, so that a long run does
// not pile them up.
std::optional<std::string> storeProblem();

} // namespace jrlctl
