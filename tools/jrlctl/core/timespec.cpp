/*
 * Turns a time as typed on a command line into seconds since the epoch, or nothing when the text
 * fits no accepted form. parseTimeSpec tries the forms in a fixed order: day words, @seconds,
 * signed durations, durations ending in "ago", a bare number, and last parseIsoTime, which can
 * also be called by itself. The small scanners share one convention: an index into the text moves
 * forward only past what was accepted. Times without a zone go through the process's local time
 * zone, and relative ones count from the now passed in.
 */
#include "core/timespec.hpp"

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string_view>

namespace jrlctl
{
namespace
{

std::string lower(std::string s)
{
    // The cast to unsigned char matters: tolower is undefined for negative values, which a plain
    // char above 127 can have.
    for (char &c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string trim(const std::string &s)
{
    size_t b = s.find_first_not_of(" \t");
    // Blank text gives an empty string, which parseTimeSpec turns down.
    if (b == std::string::npos)
        return "";
    size_t e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

// Seconds of one unit word, 0 when it names none.
int64_t unitSeconds(std::string_view u)
{
    struct Unit {
        // Rows with fewer than four names are padded with empty strings. The search skips these,
        // so a number without a unit gets 0 rather than a padded row's seconds.
        std::string_view names[4];
        int64_t seconds;
    };
    static constexpr Unit kUnits[] = {
        {{"s", "sec", "second", "seconds"}, 1},  {{"secs", "", "", ""}, 1},
        {{"m", "min", "minute", "minutes"}, 60}, {{"mins", "", "", ""}, 60},
        {{"h", "hr", "hour", "hours"}, 3600},    {{"hrs", "", "", ""}, 3600},
        {{"d", "day", "days", ""}, 86400},       {{"w", "week", "weeks", ""}, 7 * 86400},
    };
    for (const Unit &unit : kUnits)
        for (std::string_view n : unit.names)
            if (!n.empty() && n == u)
                return unit.seconds;
    return 0;
}

// "2h", "1d 12h", "90 min": a sum of numbers with units; empty when s is not one.
std::optional<int64_t> duration(std::string_view s)
{
    int64_t total = 0;
    size_t i = 0;
    bool any = false;
    // Each round reads one number and its unit, with optional spaces around them. "1d 12h" gives 1
    // * 86400 + 12 * 3600 = 129600.
    while (i < s.size()) {
        while (i < s.size() && s[i] == ' ')
            ++i;
        if (i == s.size())
            break;
        size_t d = i;
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])))
            ++i;
        // No digits, or more than nine, is refused. The cap keeps the conversion and the product
        // with the largest unit, a week, far inside 64 bits.
        if (d == i || i - d > 9)
            return std::nullopt;
        const int64_t n = std::strtoll(std::string(s.substr(d, i - d)).c_str(), nullptr, 10);
        while (i < s.size() && s[i] == ' ')
            ++i;
        // The unit is the whole run of letters, so "1d12h" splits correctly without a space.
        size_t u = i;
        while (i < s.size() && std::isalpha(static_cast<unsigned char>(s[i])))
            ++i;
        const int64_t unit = unitSeconds(s.substr(u, i - u));
        if (unit == 0)
            return std::nullopt;
        total += n * unit;
        any = true;
    }
    // Text without a single term is no duration, as opposed to one of zero length such as "0s".
    return any ? std::optional<int64_t>(total) : std::nullopt;
}

// Local midnight at the start of the day of now, moved by days.
std::optional<int64_t> midnight(int64_t now, int days)
{
    time_t t = static_cast<time_t>(now);
    struct tm tm {
    };
    if (!localtime_r(&t, &tm))
        return std::nullopt;
    tm.tm_hour = tm.tm_min = tm.tm_sec = 0;
    // mktime normalizes a day out of range: day 0 of March becomes the last day of February.
    tm.tm_mday += days;
    // -1 makes mktime work out summer time for the target day, which may differ from today's.
    // Subtracting 86400 seconds instead would miss midnight across a clock change.
    tm.tm_isdst = -1;
    time_t m = mktime(&tm);
    return m == static_cast<time_t>(-1) ? std::nullopt : std::optional<int64_t>(m);
}

// n digits of s at i (n = 2: one or two), as a number; i moves past them.
std::optional<int> digits(std::string_view s, size_t &i, size_t least, size_t most)
{
    size_t n = 0;
    int v = 0;
    // Stops after most digits even if more follow; the caller's next check then meets the leftover
    // digit.
    while (n < most && i + n < s.size() && std::isdigit(static_cast<unsigned char>(s[i + n])))
        v = v * 10 + (s[i + n++] - '0');
    // On failure i has not moved.
    if (n < least)
        return std::nullopt;
    i += n;
    return v;
}

bool take(std::string_view s, size_t &i, char c)
{
    if (i < s.size() && s[i] == c) {
        ++i;
        return true;
    }
    return false;
}

// Days of a month of the Gregorian calendar (0 for no month).
int daysInMonth(int year, int month)
{
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // 2000 and 2024 are leap years, 1900 is not.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : month >= 1 && month <= 12 ? kDays[month - 1] : 0;
}

} // namespace

std::optional<int64_t> parseIsoTime(std::string_view s)
{
    struct tm tm {
    };
    size_t i = 0;
    const auto year = digits(s, i, 4, 4);
    if (!year || !take(s, i, '-'))
        return std::nullopt;
    const auto month = digits(s, i, 1, 2);
    if (!month || !take(s, i, '-'))
        return std::nullopt;
    const auto day = digits(s, i, 1, 2);
    if (!day)
        return std::nullopt;
    // struct tm counts years from 1900 and months from 0, so 2026-12-01 is stored as 126, 11, 1.
    tm.tm_year = *year - 1900;
    tm.tm_mon = *month - 1;
    tm.tm_mday = *day;
    // A bare date skips this block and keeps the zeroed clock fields, which means midnight.
    if (i < s.size()) {
        if (s[i] != 'T' && s[i] != 't' && s[i] != ' ')
            return std::nullopt;
        ++i;
        const auto hour = digits(s, i, 1, 2);
        if (!hour || !take(s, i, ':'))
            return std::nullopt;
        const auto minute = digits(s, i, 1, 2);
        if (!minute)
            return std::nullopt;
        tm.tm_hour = *hour;
        tm.tm_min = *minute;
        if (take(s, i, ':')) {
            const auto second = digits(s, i, 1, 2);
            if (!second)
                return std::nullopt;
            tm.tm_sec = *second;
            if (take(s, i, '.') || take(s, i, ',')) {
                if (!digits(s, i, 1, SIZE_MAX)) // fractions are dropped
                    return std::nullopt;
            }
        }
    }
    // A day the calendar has and a time the clock shows: mktime and timegm would move
    // February 30 or 08:00:99 on without a word.
    if (tm.tm_mon < 0 || tm.tm_mon > 11 || tm.tm_mday < 1 ||
        tm.tm_mday > daysInMonth(*year, *month) || tm.tm_hour > 23 || tm.tm_min > 59 ||
        tm.tm_sec > 59)
        return std::nullopt;
    // Nothing left means no zone was given, so the fields are local time and mktime decides
    // whether summer time applies.
    if (i == s.size()) {
        tm.tm_isdst = -1;
        const time_t t = mktime(&tm);
        return t == static_cast<time_t>(-1) ? std::nullopt : std::optional<int64_t>(t);
    }
    int64_t offset = 0;
    if ((s[i] == 'Z' || s[i] == 'z') && i + 1 == s.size()) {
        offset = 0;
    } else if (s[i] == '+' || s[i] == '-') {
        // +HH, +HHMM or +HH:MM
        const int sign = s[i] == '-' ? -1 : 1;
        // j scans the offset while i stays on the sign.
        size_t j = i + 1;
        const auto hh = digits(s, j, 2, 2);
        if (!hh)
            return std::nullopt;
        int mm = 0;
        if (j < s.size()) {
            // The result is ignored because the colon is optional. For "+0530" or "+05:30" hh is 5
            // and mm 30, giving 19800 seconds.
            take(s, j, ':');
            const auto m = digits(s, j, 2, 2);
            if (!m || j != s.size())
                return std::nullopt;
            mm = *m;
        }
        if (*hh > 23 || mm > 59)
            return std::nullopt;
        offset = sign * (*hh * 3600 + mm * 60);
    } else {
        return std::nullopt;
    }
    // timegm reads the fields as UTC, so the offset has to come off afterwards: 10:00+01:00 is
    // 09:00 UTC.
    const time_t t = timegm(&tm);
    if (t == static_cast<time_t>(-1))
        return std::nullopt;
    return static_cast<int64_t>(t) - offset;
}

std::optional<int64_t> parseTimeSpec(const std::string &text, int64_t now)
{
    const std::string s = lower(trim(text));
    if (s.empty())
        return std::nullopt;
    if (s == "now")
        return now;
    if (s == "today")
        return midnight(now, 0);
    if (s == "yesterday")
        return midnight(now, -1);
    if (s == "tomorrow")
        return midnight(now, 1);
    if (s[0] == '@' && s.size() > 1) {
        char *end = nullptr;
        // strtoll sets errno on overflow but does not clear it on success, so an old value would
        // look like a failure.
        errno = 0;
        long long v = std::strtoll(s.c_str() + 1, &end, 10);
        if (errno == 0 && *end == '\0')
            return v;
        return std::nullopt;
    }
    // A signed text that is no duration is not refused here: "-90" has no unit and goes on to be
    // read as plain seconds below.
    if (s[0] == '-' || s[0] == '+') {
        if (auto d = duration(std::string_view(s).substr(1)))
            return s[0] == '-' ? now - *d : now + *d;
    }
    constexpr std::string_view kAgo = " ago";
    if (s.size() > kAgo.size() && s.ends_with(kAgo)) {
        if (auto d = duration(std::string_view(s).substr(0, s.size() - kAgo.size())))
            return now - *d;
        // Once the text ends in "ago" no other form can match, so a bad duration ends the search.
        return std::nullopt;
    }
    const std::string t = trim(text);
    char *end = nullptr;
    errno = 0;
    const long long secs = std::strtoll(t.c_str(), &end, 10);
    // The number must use up the whole text. "2026-12-01" stops at the first dash and goes on to
    // parseIsoTime, while "20261201" is taken as seconds, not as a date.
    if (errno == 0 && end != t.c_str() && *end == '\0')
        return secs;
    return parseIsoTime(t);
}

} // namespace jrlctl
