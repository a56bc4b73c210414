// record.hpp - the interface layer's own record helpers.
#pragma once

#include <cstdint>

// The interface layer's message-argument builder: like JRLOGSUPTBuildMsgArgsBuffer, but the
// count arguments are NUL-terminated strings stored back to back in pStrings. On entry *pSize is
// the capacity of pMsgArgsBuf; on success the bytes written (every argument with its NUL, then
// one more NUL). Each argument is read up to 256 bytes at most. Returns 0,
// SM_STATUS_INVALID_COUNT (count < 1), SM_STATUS_INVALID_PARAMETER (a NULL pointer),
// JRL_STATUS_INVALID_STRING (an argument longer than 255 characters), SM_STATUS_FAILURE (the
// escaper failed), the ASCII check's code for the escaped text, or JRL_STATUS_MSGARGS_TOO_LARGE.
// On failure the buffer holds the arguments copied so far and *pSize the capacity left.
int32_t BuildMsgArgsBuffer(const char *pStrings, int32_t count, char *pMsgArgsBuf, uint32_t *pSize);
