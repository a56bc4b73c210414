#include "core/timespec.hpp"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <string_view>

namespace jrlctl
{
namespace
{

std::string lower(std::string s)
{
    for (char &c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string trim(const std::string &s)
{
    size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos)
        return "";
    size_t e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

// Seconds of one unit word, 0 when it names none.
int64_t unitSeconds(std::string_view u)
{
    struct Unit {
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
    while (i < s.size()) {
        while (i < s.size() && s[i] == ' ')
            ++i;
        if (i == s.size())
            break;
        size_t d = i;
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])))
            ++i;
        if (d == i || i - d > 9)
            return std::nullopt;
        const int64_t n = std::strtoll(std::string(s.substr(d, i - d)).c_str(), nullptr, 10);
        while (i < s.size() && s[i] == ' ')
            ++i;
        size_t u = i;
        while (i < s.size() && std::isalpha(static_cast<unsigned char>(s[i])))
            ++i;
        const int64_t unit = unitSeconds(s.substr(u, i - u));
        if (unit == 0)
            return std::nullopt;
        total += n * unit;
        any = true;
    }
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
    tm.tm_mday += days;
    tm.tm_isdst = -1;
    time_t m = mktime(&tm);
    return m == static_cast<time_t>(-1) ? std::nullopt : std::optional<int64_t>(m);
}

// ISO 8601 date-time with 'T' (or a space) and an optional fraction and zone designator.
std::optional<int64_t> iso8601(const std::string &s)
{
    struct tm tm {
    };
    const char *rest = strptime(s.c_str(), "%Y-%m-%dT%H:%M", &tm);
    if (!rest)
        rest = strptime(s.c_str(), "%Y-%m-%d %H:%M", &tm);
    if (!rest)
        return std::nullopt;
    if (*rest == ':') {
        if (!std::isdigit(static_cast<unsigned char>(rest[1])) ||
            !std::isdigit(static_cast<unsigned char>(rest[2])))
            return std::nullopt;
        tm.tm_sec = (rest[1] - '0') * 10 + (rest[2] - '0');
        rest += 3;
        if (*rest == '.' || *rest == ',') {
            ++rest;
            if (!std::isdigit(static_cast<unsigned char>(*rest)))
                return std::nullopt;
            while (std::isdigit(static_cast<unsigned char>(*rest)))
                ++rest;
        }
    }
    if (*rest == '\0') {
        tm.tm_isdst = -1;
        time_t t = mktime(&tm);
        return t == static_cast<time_t>(-1) ? std::nullopt : std::optional<int64_t>(t);
    }
    long offset = 0;
    if ((*rest == 'Z' || *rest == 'z') && rest[1] == '\0') {
        offset = 0;
    } else if (*rest == '+' || *rest == '-') {
        const int sign = *rest == '-' ? -1 : 1;
        std::string z(rest + 1);
        if (z.size() == 5 && z[2] == ':')
            z.erase(2, 1);
        if (z.size() != 4 && z.size() != 2)
            return std::nullopt;
        for (char c : z)
            if (!std::isdigit(static_cast<unsigned char>(c)))
                return std::nullopt;
        const long hh = std::stol(z.substr(0, 2));
        const long mm = z.size() == 4 ? std::stol(z.substr(2, 2)) : 0;
        if (hh > 23 || mm > 59)
            return std::nullopt;
        offset = sign * (hh * 3600 + mm * 60);
    } else {
        return std::nullopt;
    }
    time_t t = timegm(&tm);
    if (t == static_cast<time_t>(-1))
        return std::nullopt;
    return static_cast<int64_t>(t) - offset;
}

} // namespace

std::optional<int64_t> parseTime(const std::string &text)
{
    if (text.empty())
        return std::nullopt;
    char *end = nullptr;
    errno = 0;
    long long secs = std::strtoll(text.c_str(), &end, 10);
    if (errno == 0 && end && *end == '\0')
        return secs;
    static const char *const kForms[] = {"%Y-%m-%d %H:%M:%S", "%Y-%m-%dT%H:%M:%S", "%Y-%m-%d %H:%M",
                                         "%Y-%m-%d"};
    for (const char *form : kForms) {
        struct tm tm {
        };
        const char *rest = strptime(text.c_str(), form, &tm);
        if (rest && *rest == '\0') {
            tm.tm_isdst = -1;
            time_t t = mktime(&tm);
            if (t != static_cast<time_t>(-1))
                return static_cast<int64_t>(t);
        }
    }
    return std::nullopt;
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
        errno = 0;
        long long v = std::strtoll(s.c_str() + 1, &end, 10);
        if (errno == 0 && *end == '\0')
            return v;
        return std::nullopt;
    }
    if (s[0] == '-' || s[0] == '+') {
        if (auto d = duration(std::string_view(s).substr(1)))
            return s[0] == '-' ? now - *d : now + *d;
    }
    constexpr std::string_view kAgo = " ago";
    if (s.size() > kAgo.size() && s.ends_with(kAgo)) {
        if (auto d = duration(std::string_view(s).substr(0, s.size() - kAgo.size())))
            return now - *d;
        return std::nullopt;
    }
    if (auto t = parseTime(trim(text)))
        return t;
    return iso8601(trim(text));
}

} // namespace jrlctl
