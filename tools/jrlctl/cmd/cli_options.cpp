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

// What -p names: a range exactly; one severity with every more severe one (1 critical is the
// most severe); unspecified (0) stands outside that order and comes only when named.
std::vector<uint16_t> orMoreSevere(const std::string &word)
{
    std::string why;
    std::vector<uint16_t> v =
        parseLevels(word, severityNames(), 3, why).value_or(std::vector<uint16_t>{});
    if (word.find("..") != std::string::npos || v.size() != 1 || v.front() == 0)
        return v;
    std::vector<uint16_t> out;
    for (uint16_t s = 1; s <= v.front(); ++s)
        out.push_back(s);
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
                    "or 0..6, or a range A..B (repeatable)")
        ->check(kCategory);
    // As journalctl's -p: a severity and every more severe one, or exactly a range.
    auto *priorityOpt =
        cmd->add_option("-p,--priority", priority,
                        "This severity and the more severe ones (critical, warning, info or "
                        "1..3; unspecified or 0 alone), or a range such as info..critical")
            ->check(kSeverity);
    cmd->add_option("--severity", severities,
                    "Exactly this severity: unspecified, critical, warning, info or 0..3, or a "
                    "range A..B (repeatable)")
        ->check(kSeverity)
        ->excludes(priorityOpt);
    cmd->add_option("--prefix", filter.prefixes,
                    "Message-ID prefix of at most 4 characters (repeatable)")
        ->check(
            [](const std::string &p) {
                return p.size() <= 4 ? std::string()
                                     : "a message-ID prefix has at most 4 characters: " + p;
            },
            "PREFIX");
    cmd->add_option("--agent", filter.agent, "Wanted agent ID 1..77 (0 = any)")
        ->check(CLI::Range(0, 77));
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
    filter.severities =
        priority ? orMoreSevere(*priority) : levelsOf(severities, severityNames(), 3);
    filter.categories = levelsOf(categories, categoryNames(), 6);
    // Every value is no filter at all; the library takes at most 3 severities and 6 categories.
    if (filter.severities.size() == 3 + 1)
        filter.severities.clear();
    if (filter.categories.size() == 6 + 1)
        filter.categories.clear();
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
