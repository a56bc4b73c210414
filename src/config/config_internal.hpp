// config_internal.hpp - internals of the alert-filter wrappers and the object lookup that
// white-box tests reach through the static internal library. Nothing here is exported.
#pragma once

#include <cstdint>

namespace ztjrl::config
{

// The partial key whose objects show that the configuration store holds the controller's
// configuration.
inline constexpr const char kVaronBaseKey[] = "Varon.Embedded.1#";

// Forgets the four resolved configuration-function addresses, as at load time. For tests
// only: the product never forgets them.
void forgetResolvedFunctionsForTests() noexcept;

// Empties the object identifier cache (gBGlobalOIDSet and gJRLObjId), as at load time. For
// tests only: the product never clears it.
void forgetObjectIdForTests() noexcept;

} // namespace ztjrl::config
