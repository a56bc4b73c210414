// jrlctl's one time parser (core/timespec): the ISO forms every command and serve's $filter
// take, and the relative words of --since/--until. Run with TZ=UTC0, so local time is UTC.
#include "core/timespec.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

using jrlctl::parseIsoTime;
using jrlctl::parseTimeSpec;

namespace
{

// Midnight UTC, so a date given without a time must give exactly this value; the other expected
// values are built from it by adding or subtracting seconds.
constexpr int64_t kDec1 = 1796083200;        // 2026-12-01T00:00:00Z
constexpr int64_t kDec1At10 = kDec1 + 36000; // 2026-12-01T10:00:00Z

TEST(ParseIsoTime, Accepted)
{
    // An offset is taken off the written time to reach UTC: 10:00+01:00 is 09:00 UTC, 3600 s less,
    // and 10:00-05:30 is 15:30 UTC, 19800 s more. Fractions are dropped and not rounded, so ",5"
    // leaves second 5 as ".123" does.
    const struct {
        const char *text;
        int64_t seconds;
    } cases[] = {
        {"2026-12-01", kDec1},
        {"2026-12-01 10:00", kDec1At10},
        {"2026-12-01T10:00", kDec1At10},
        {"2026-12-01t10:00", kDec1At10},
        {"2026-12-01T10:00:05", kDec1At10 + 5},
        {"2026-1-2 3:04", 1767323040},
        {"2026-12-01T10:00:05.123", kDec1At10 + 5},
        {"2026-12-01T10:00:05,5", kDec1At10 + 5},
        {"2026-12-01T10:00:05Z", kDec1At10 + 5},
        {"2026-12-01T10:00:05z", kDec1At10 + 5},
        {"2026-12-01T10:00+01:00", kDec1At10 - 3600},
        {"2026-12-01T10:00+0100", kDec1At10 - 3600},
        {"2026-12-01T10:00+01", kDec1At10 - 3600},
        {"2026-12-01T10:00-05:30", kDec1At10 + 5 * 3600 + 1800},
        {"2026-12-01T10:00+23:59", kDec1At10 - 23 * 3600 - 59 * 60},
        {"2026-12-01T10:00:00-23:59", kDec1At10 + 23 * 3600 + 59 * 60},
        {"2024-02-29", 1709164800},
        {"2026-12-31T23:59:59Z", 1798761599},
        {"1970-01-01T00:00:00Z", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        // Comparing optionals makes a refusal show as a plain mismatch; nothing is read from an
        // empty result.
        EXPECT_EQ(parseIsoTime(c.text), std::optional<int64_t>(c.seconds));
    }
}

TEST(ParseIsoTime, Refused)
{
    // A date may stand alone, but an hour needs its minutes. Offsets end at 23:59 and want two
    // digits in each part, and anything left over after a complete time, even one blank, refuses
    // the whole text.
    const char *const cases[] = {
        "",
        "2026",
        "2026-12",
        "26-12-01",
        "12026-12-01",
        "2026/12/01",
        "2026-13-01",
        "2026-00-10",
        "2026-12-00",
        "2026-12-32",
        "2026-12-01T",
        "2026-12-01T10",
        "2026-12-01T10:",
        "2026-12-01T24:00",
        "2026-12-01T10:60",
        "2026-12-01T10:00:61",
        "2026-12-01T10:00:",
        "2026-12-01T10:00:05.",
        "2026-12-01X10:00",
        "2026-12-01T10:00 ",
        "2026-12-01T10:00ZZ",
        "2026-12-01T10:00Z+01",
        "2026-12-01T10:00+24:00",
        "2026-12-01T10:00+01:60",
        "2026-12-01T10:00+1",
        "2026-12-01T10:00+01:0",
        "2026-12-01T10:00+01:00:00",
        "2026-12-01T10:00 +01:00",
        " 2026-12-01",
        "today",
    };
    for (const char *text : cases) {
        // The quotes make a leading or trailing blank visible in a failure's trace.
        SCOPED_TRACE(std::string("'") + text + "'");
        EXPECT_EQ(parseIsoTime(text), std::nullopt);
    }
}

TEST(ParseTimeSpec, WordsAndOffsetsFromNow)
{
    // Not midnight, so that words meaning a day and offsets from now cannot give the same answer
    // by chance: today is 36005 s before this.
    const int64_t now = kDec1At10 + 5; // 2026-12-01 10:00:05
    // One sign covers a whole offset: -1d12h is 24 + 12 = 36 hours back. Digits alone are epoch
    // seconds, with or without the @.
    const struct {
        const char *text;
        std::optional<int64_t> seconds;
    } cases[] = {
        {"now", now},
        {"  NOW ", now},
        {"today", kDec1},
        {"yesterday", kDec1 - 86400},
        {"tomorrow", kDec1 + 86400},
        {"-2h", now - 7200},
        {"+30min", now + 1800},
        {"-1d12h", now - 36 * 3600},
        {"1 hour ago", now - 3600},
        {"3 days ago", now - 3 * 86400},
        {"90 min ago", now - 5400},
        {"@1793606400", 1793606400},
        {"1793606400", 1793606400},
        {"2026-12-01 10:00", kDec1At10},
        {"2026-12-01T10:00:00+01:00", kDec1At10 - 3600},
        {"", std::nullopt},
        {"-2x", std::nullopt},
        {"ago", std::nullopt},
        {"2 fortnights ago", std::nullopt},
        {"@", std::nullopt},
        {"@12x", std::nullopt},
        {"12x", std::nullopt},
        {"-1234567890h", std::nullopt}, // more than 9 digits in one number
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string("'") + c.text + "'");
        // The present is handed in and not read from a clock, so the relative words have fixed
        // answers.
        EXPECT_EQ(parseTimeSpec(c.text, now), c.seconds);
    }
}

} // namespace
