// status.hpp - names of the library's status codes for error messages.
#pragma once

#include <cstdint>
#include <string>

namespace jrlctl {

// "JRL_STATUS_INVALID_SEVERITY (0x2C12)"; unknown codes print as "status 0x...".
std::string statusText(int32_t status);

} // namespace jrlctl
