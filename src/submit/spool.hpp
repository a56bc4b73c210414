// spool.hpp - the offline spool file's entries as the submit paths build them.
//
// An entry is a little-endian u32 payload length followed by the payload; every payload this
// library writes starts with the submission kind as a little-endian u32, then the body (an event
// record, or an XML document and one NUL). SerializeJRservicedown (ztjrlwrap/submit.h) appends
// one entry under an exclusive lock.
#pragma once

#include "ztjrlwrap/submit.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace ztjrl::submit
{

inline constexpr size_t kSpoolKindSize = sizeof(uint32_t);
inline constexpr size_t kSpoolPathBufferSize = 256;

// Bytes of a payload that carries body behind its kind, plus one NUL when terminated.
constexpr size_t spoolPayloadSize(size_t bodySize, bool terminated)
{
    return kSpoolKindSize + bodySize + (terminated ? 1 : 0);
}

// Writes kind, body and (when terminated) a NUL into out, which holds
// spoolPayloadSize(body.size(), terminated) bytes.
void fillSpoolPayload(uint8_t *out, uint32_t kind, std::span<const uint8_t> body, bool terminated);

} // namespace ztjrl::submit
