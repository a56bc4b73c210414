// directbus_entries.hpp - turning a built record's TLVs into the direct bus path's entry table.
#pragma once

#include "submit/directbus_call.hpp"
#include "ztjrlwrap/record.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ztjrl::directbus
{

// Output buffer of the RawEventData conversion.
inline constexpr uint32_t kRawTextBufferSize = 1024;

// Visits the TLVs of the record (as many as its count says, from offset 36) and adds one entry
// per convertible TLV to table, logging each. Returns false, having logged the TLV, when a TLV
// head or value would lie beyond the record's size field; the table may then hold entries
// already and must not be submitted.
bool collectEntries(const uint8_t *record, EntryTable &table);

// The Comment entry: the comment text behind the 8-byte time stamp and the user information's
// NUL, up to the next NUL or the value's end. No value for 8 bytes or fewer, or when no NUL
// follows the time stamp.
std::optional<std::string> commentText(std::string_view value);

// The PreviousSequenceOfLogs entry: all bytes, each NUL replaced by ';'.
std::string previousSequenceText(std::string_view value);

// The MessageArguments entry: the arguments as a JSON array in a buffer of 16 + 6 * length
// bytes from SMAllocMem; characters are written only while more than 7 bytes stay free behind
// them, so an argument that does not fit is cut and the array still closes. NULL when the
// buffer cannot be allocated.
SMHolder<char> argumentsJson(std::string_view value);

} // namespace ztjrl::directbus
