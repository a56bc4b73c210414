// The public header included from C++, with the same layout as C sees.
#include "ztjrlwrap.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <type_traits>

// C linkage keeps the name unmangled, so that it matches the symbol the C file defines. Without it
// the test program would not link.
extern "C" int ztjrl_headertest_c_sizes(void);

static_assert(sizeof(JRLogEventHeader) == 40);
static_assert(offsetof(JRLogEventHeader, seqNum) == 4);
// The operand of decltype is not evaluated, so nothing is freed here. The line holds only if the
// function accepts a null pointer constant and returns void.
static_assert(std::is_same_v<decltype(ZTJRLWRAPFreeGeneric(nullptr)), void>);

// The static_assert above fixes the size for C++, and the call brings in the number that C
// computed, so both sides are held to 40.
TEST(PublicHeader, CAndCxxAgreeOnLayout)
{
    EXPECT_EQ(ztjrl_headertest_c_sizes(), 40);
}

TEST(PublicHeader, StatusCodesKeepTheirValues)
{
    // The expected values are unsigned because the generic failure is negative: cast to 32
    // unsigned bits, -1 becomes 0xFFFFFFFF, while the other codes keep their small positive
    // values.
    struct Case {
        const char *name;
        int32_t value;
        uint32_t expected;
    };
    constexpr Case kCases[] = {
        {"SM_STATUS_SUCCESS", SM_STATUS_SUCCESS, 0x0},
        {"SM_STATUS_FAILURE", SM_STATUS_FAILURE, 0xFFFFFFFFu},
        {"SM_STATUS_BAD_ARGUMENT", SM_STATUS_BAD_ARGUMENT, 0x2},
        {"SM_STATUS_REQUEST_FAILED", SM_STATUS_REQUEST_FAILED, 0x8},
        {"SM_STATUS_ALLOCATION_FAILED", SM_STATUS_ALLOCATION_FAILED, 0xF},
        {"SM_STATUS_BUFFER_TOO_SMALL", SM_STATUS_BUFFER_TOO_SMALL, 0x10},
        {"SM_STATUS_NOT_AVAILABLE", SM_STATUS_NOT_AVAILABLE, 0x100},
        {"SM_STATUS_INVALID_PARAMETER", SM_STATUS_INVALID_PARAMETER, 0x10F},
        {"SM_STATUS_NO_MEMORY", SM_STATUS_NO_MEMORY, 0x110},
        {"SM_STATUS_KEY_NOT_FOUND", SM_STATUS_KEY_NOT_FOUND, 0x127},
        {"SM_STATUS_DATA_OUT_OF_RANGE", SM_STATUS_DATA_OUT_OF_RANGE, 0x10C9},
        {"SM_STATUS_INVALID_COUNT", SM_STATUS_INVALID_COUNT, 0x2403},
        {"JRL_STATUS_TLVLIST_FULL", JRL_STATUS_TLVLIST_FULL, 0x2C01},
        {"JRL_STATUS_TAG_NOT_FOUND", JRL_STATUS_TAG_NOT_FOUND, 0x2C02},
        {"JRL_STATUS_INVALID_STRING", JRL_STATUS_INVALID_STRING, 0x2C09},
        {"JRL_STATUS_TOO_MANY_FILTER_VALUES", JRL_STATUS_TOO_MANY_FILTER_VALUES, 0x2C0A},
        {"JRL_STATUS_FILE_COPY_FAILED", JRL_STATUS_FILE_COPY_FAILED, 0x2C0F},
        {"JRL_STATUS_MSGARGS_TOO_LARGE", JRL_STATUS_MSGARGS_TOO_LARGE, 0x2C10},
        {"JRL_STATUS_INVALID_CATEGORY", JRL_STATUS_INVALID_CATEGORY, 0x2C11},
        {"JRL_STATUS_INVALID_SEVERITY", JRL_STATUS_INVALID_SEVERITY, 0x2C12},
        {"JRL_STATUS_INVALID_MESSAGE_ID_LENGTH", JRL_STATUS_INVALID_MESSAGE_ID_LENGTH, 0x2C13},
        {"JRL_STATUS_INVALID_MESSAGE_ID", JRL_STATUS_INVALID_MESSAGE_ID, 0x2C14},
        {"JRL_STATUS_KEYWORD_TOO_LONG", JRL_STATUS_KEYWORD_TOO_LONG, 0x2C15},
        {"JRL_STATUS_INVALID_PAGE_COUNT", JRL_STATUS_INVALID_PAGE_COUNT, 0x2C16},
        {"JRL_STATUS_INVALID_SEQUENCE", JRL_STATUS_INVALID_SEQUENCE, 0x2C18},
        {"JRL_STATUS_INVALID_TLV_COUNT", JRL_STATUS_INVALID_TLV_COUNT, 0x2C1B},
        {"JRL_STATUS_INVALID_TIME_RANGE", JRL_STATUS_INVALID_TIME_RANGE, 0x3128},
    };
    for (const Case &c : kCases) {
        // Names the row in a failure message, since the expectations below are the same source
        // lines for all rows.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(static_cast<uint32_t>(c.value), c.expected);
        // The all-ones pattern belongs to the generic failure alone. Another code that took this
        // value could not be told from it by a caller.
        if (c.value != SM_STATUS_FAILURE) {
            EXPECT_NE(static_cast<uint32_t>(c.value), 0xFFFFFFFFu);
        }
    }
}
