// The one time parser: only dates the calendar has and times a clock shows, offsets of at most
// 23:59; mktime and timegm would roll the others into a later day without a word.
#include "core/timespec.hpp"

#include <gtest/gtest.h>

namespace
{

using jrlctl::parseIsoTime;
using jrlctl::parseTimeSpec;

TEST(TimeSpec, DatesTheCalendarDoesNotHaveAreRefused)
{
    struct Case {
        const char *text;
        bool valid;
    };
    const Case cases[] = {
        {"2026-00-10T00:00:00Z", false}, // month 0
        {"2026-13-01T00:00:00Z", false},
        {"2026-02-29T00:00:00Z", false}, // 2026 is no leap year
        {"2028-02-29T00:00:00Z", true},
        {"2100-02-29", false}, // a century is a leap year only every 400 years
        {"2000-02-29", true},
        {"2026-02-30", false},
        {"2026-04-31T10:00:00", false},
        {"2026-04-30T10:00:00", true},
        {"2026-12-31T23:59:59Z", true},
        {"2026-12-00", false},
        {"2026-12-01T24:00:00Z", false},
        {"2026-12-01T10:60:00Z", false},
        {"2026-12-01T08:00:99Z", false},
        {"2026-12-01T08:00:60Z", false},
        {"2026-12-01T10:00:00+23:59", true},
        {"2026-12-01T10:00:00-23:59", true},
        {"2026-12-01T10:00:00+24:00", false},
        {"2026-12-01T10:00:00+99:99", false},
        {"2026-12-01T10:00:00+01:60", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parseIsoTime(c.text).has_value(), c.valid);
        // --since and --until take the same.
        EXPECT_EQ(parseTimeSpec(c.text, 1'800'000'000).has_value(), c.valid);
    }
}

TEST(TimeSpec, ValidTimesKeepTheirValue)
{
    EXPECT_EQ(parseIsoTime("2028-02-29T00:00:00Z"), 1835395200);
    EXPECT_EQ(parseIsoTime("2026-12-01T10:00:00+23:59"), 1796119200 - (23 * 3600 + 59 * 60));
}

} // namespace
