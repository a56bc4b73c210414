/*
 * Turns a status number from the library into text for messages by searching a fixed table of
 * constants, falling back to the bare hex value when none matches.
 */
#include "status.hpp"

#include "ztjrlwrap.h"

#include <fmt/format.h>

namespace jrlctl {
namespace {

struct StatusName {
    int32_t value;
    const char *name;
};

// Stringizing with # takes the argument unexpanded, so the text stays the constant's spelling even
// if the constant is itself a macro.
#define ZT_STATUS(n) {n, #n}
// A code left out of this table still prints, but only as a number.
constexpr StatusName kStatusNames[] = {
    ZT_STATUS(SM_STATUS_SUCCESS),
    ZT_STATUS(SM_STATUS_FAILURE),
    ZT_STATUS(SM_STATUS_BAD_ARGUMENT),
    ZT_STATUS(SM_STATUS_REQUEST_FAILED),
    ZT_STATUS(SM_STATUS_ALLOCATION_FAILED),
    ZT_STATUS(SM_STATUS_BUFFER_TOO_SMALL),
    ZT_STATUS(SM_STATUS_NOT_AVAILABLE),
    ZT_STATUS(SM_STATUS_INVALID_PARAMETER),
    ZT_STATUS(SM_STATUS_NO_MEMORY),
    ZT_STATUS(SM_STATUS_KEY_NOT_FOUND),
    ZT_STATUS(SM_STATUS_DATA_OUT_OF_RANGE),
    ZT_STATUS(SM_STATUS_INVALID_COUNT),
    ZT_STATUS(JRL_STATUS_TLVLIST_FULL),
    ZT_STATUS(JRL_STATUS_TAG_NOT_FOUND),
    ZT_STATUS(JRL_STATUS_INVALID_STRING),
    ZT_STATUS(JRL_STATUS_TOO_MANY_FILTER_VALUES),
    ZT_STATUS(JRL_STATUS_FILE_COPY_FAILED),
    ZT_STATUS(JRL_STATUS_MSGARGS_TOO_LARGE),
    ZT_STATUS(JRL_STATUS_INVALID_CATEGORY),
    ZT_STATUS(JRL_STATUS_INVALID_SEVERITY),
    ZT_STATUS(JRL_STATUS_INVALID_MESSAGE_ID_LENGTH),
    ZT_STATUS(JRL_STATUS_INVALID_MESSAGE_ID),
    ZT_STATUS(JRL_STATUS_KEYWORD_TOO_LONG),
    ZT_STATUS(JRL_STATUS_INVALID_PAGE_COUNT),
    ZT_STATUS(JRL_STATUS_INVALID_SEQUENCE),
    ZT_STATUS(JRL_STATUS_INVALID_TLV_COUNT),
    ZT_STATUS(JRL_STATUS_INVALID_TIME_RANGE),
};
#undef ZT_STATUS

} // namespace

std::string statusText(int32_t status)
{
    // Hex formatting of a negative int32_t would print a minus sign; as unsigned, -1 gives
    // 0xFFFFFFFF.
    const auto u = static_cast<uint32_t>(status);
    // The first match wins, so if two constants share a value, the earlier entry's name is shown.
    for (const StatusName &s : kStatusNames)
        if (s.value == status)
            return fmt::format("{} (0x{:X})", s.name, u);
    return fmt::format("status 0x{:X}", u);
}

} // namespace jrlctl
