// cli_options.cpp - the options and validators the commands share.
#include "cmd/cli_options.hpp"

#include "core/text.hpp"
#include "core/timespec.hpp"
#include "output/terminal.hpp"

#include <algorithm>
#include <ctime>

namespace jrlctl
{

int64_t commandLineNow()
{
    static const int64_t now = static_cast<int64_t>(std::time(nullptr));
    return now;
}

TimeValidator::TimeValidator()
{
    name_ = "TIME";
    func_ = [](std::string &s) -> std::string {
        return parseTimeSpec(s, commandLineNow())
                   ? std::string()
                   : "not a time (try 'today', '-2h', '1 hour ago', '2026-11-02 08:00', "
                     "'2026-11-02T08:00:00+01:00' or seconds): " +
                         s;
    };
}

LevelValidator::LevelValidator(std::span<const LevelName> names, uint16_t max, bool ranges)
{
    name_ = "LEVEL";
    func_ = [names, max, ranges](std::string &s) -> std::string {
        std::string why;
        auto v = parseLevels(s, names, max, why);
        if (!v)
            return why;
        if (!ranges && s.find("..") != std::string::npos)
            return "a single value is wanted here, not a range: " + s;
        if (!ranges)
            s = std::to_string(v->front());
        return std::string();
    };
}

namespace
{

// Every value the words name, in the order given, without repeats.
std::vector<uint16_t> levelsOf(const std::vector<std::string> &words,
                               std::span<const LevelName> names, uint16_t max)
{
    std::vector<uint16_t> out;
    std::string why;
    for (const std::string &w : words)
        for (uint16_t v : parseLevels(w, names, max, why).value_or(std::vector<uint16_t>{}))
            if (std::find(out.begin(), out.end(), v) == out.end())
                out.push_back(v);
    return out;
}

} // namespace

void FilterOptions::addTo(CLI::App *cmd)
{
    static const TimeValidator kTime;
    static const LevelValidator kCategory(categoryNames(), 6, true);
    static const LevelValidator kSeverity(severityNames(), 3, true);
    cmd->add_option("--category", categories,
                    "Wanted category: unspecified, health, storage, configuration, audit, updates "
                    "or 0..6, or a range A..B (repeatable, at most 6 values)")
        ->check(kCategory);
    cmd->add_option("-p,--severity", severities,
                    "Wanted severity: critical, warning, info or 0..3, or a range such as "
                    "warning..critical (repeatable, at most 3 values)")
        ->check(kSeverity);
    cmd->add_option("--prefix", filter.prefixes,
                    "Message-ID prefix of at most 4 characters (repeatable)");
    cmd->add_option("--agent", filter.agent, "Wanted agent ID 1..77 (0 = any)");
    cmd->add_option("--since", since,
                    "Oldest time: now, today, yesterday, -2h, '1 hour ago', "
                    "'YYYY-MM-DD[ HH:MM[:SS]]' local time, ISO 8601 with an offset, or "
                    "seconds")
        ->check(kTime);
    cmd->add_option("--until", until, "Newest time, in the same forms as --since")->check(kTime);
    cmd->add_option("-g,--grep", keyword,
                    "Keyword in the message ID or message text (case-insensitive), as typed");
}

const FilterArgs &FilterOptions::resolved()
{
    filter.since = since.empty() ? 0 : *parseTimeSpec(since, commandLineNow());
    filter.until = until.empty() ? 0 : *parseTimeSpec(until, commandLineNow());
    filter.severities = levelsOf(severities, severityNames(), 3);
    filter.categories = levelsOf(categories, categoryNames(), 6);
    // The log stores texts XML-escaped; the keyword is escaped the same way, so that
    // "90 & r" finds "90 &amp; rising".
    filter.keyword = keyword ? escapeLikeStore(*keyword).value_or(*keyword) : keyword;
    return filter;
}

Format family()
{
    return familyOf(display().mode);
}

} // namespace jrlctl
