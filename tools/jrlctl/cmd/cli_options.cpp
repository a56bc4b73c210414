// cli_options.cpp - the options and validators the commands share.
#include "cmd/cli_options.hpp"

#include "core/text.hpp"
#include "core/timespec.hpp"
#include "output/terminal.hpp"

#include "ztjrlwrap.h"

#include <algorithm>
#include <cctype>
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

AsciiTextValidator::AsciiTextValidator(size_t max, bool escaped)
{
    name_ = "TEXT";
    func_ = [max, escaped](std::string &s) -> std::string {
        for (size_t i = 0; i < s.size(); ++i)
            if (s[i] < 0x20 || s[i] > 0x7e)
                return "only printable ASCII is stored here; character " + std::to_string(i + 1) +
                       " is not";
        if (s.size() > max)
            return "at most " + std::to_string(max) + " characters, not " +
                   std::to_string(s.size());
        if (escaped) {
            const size_t stored = escapeLikeStore(s).value_or(s).size();
            if (stored > max)
                return "at most " + std::to_string(max) +
                       " characters as stored, where & < > \" ' take 4 to 6 each: this one "
                       "takes " +
                       std::to_string(stored);
        }
        return std::string();
    };
}

MessageIdValidator::MessageIdValidator()
{
    name_ = "MSGID";
    func_ = [](std::string &s) -> std::string {
        size_t letters = 0, digits = 0;
        while (letters < s.size() && std::isalpha(static_cast<unsigned char>(s[letters])))
            ++letters;
        while (letters + digits < s.size() &&
               std::isdigit(static_cast<unsigned char>(s[letters + digits])))
            ++digits;
        if (letters >= 1 && letters <= 4 && digits <= 4 && letters + digits == s.size())
            return std::string();
        return "a message ID is 1 to 4 letters followed by 0 to 4 digits (ZTA0101, LOG006): " + s;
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
                if (p.size() > 4)
                    return "a message-ID prefix has at most 4 characters: " + p;
                for (char c : p)
                    if (c < 0x20 || c > 0x7e)
                        return "a message-ID prefix is printable ASCII: " + p;
                return std::string();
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
    // As journalctl's -g, with smart case; several must all match.
    cmd->add_option("-g,--grep", greps,
                    "PCRE2 regular expression matched against the message ID and the message "
                    "text; case-insensitive unless it holds an upper-case letter; repeated, "
                    "every one must match")
        ->check(
            [](const std::string &p) {
                std::string why;
                return GrepPattern::compile(p, why) ? std::string() : why;
            },
            "REGEX");
}

void FilterOptions::check() const
{
    const int64_t now = commandLineNow();
    const int64_t from = since.empty() ? 0 : parseTimeSpec(since, now).value_or(0);
    const int64_t to = until.empty() ? 0 : parseTimeSpec(until, now).value_or(0);
    // The library compares only bounds that are both set (positive).
    if (from > 0 && to > 0 && from > to)
        throw CLI::ValidationError("--since", "the window ends before it starts: --since " + since +
                                                  " is after --until " + until);
    size_t area = 0;
    for (const std::string &p : filter.prefixes)
        area += p.size() + 1;
    if (area > JRL_FILTER_PREFIX_AREA_SIZE - 1)
        throw CLI::ValidationError("--prefix", "the prefixes take " + std::to_string(area) +
                                                   " bytes with their ends; at most " +
                                                   std::to_string(JRL_FILTER_PREFIX_AREA_SIZE - 1) +
                                                   " fit");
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
    return filter;
}

std::vector<GrepPattern> FilterOptions::patterns() const
{
    std::vector<GrepPattern> out;
    std::string why;
    for (const std::string &g : greps)
        out.push_back(*GrepPattern::compile(g, why)); // checked while parsing
    return out;
}

Format family()
{
    return familyOf(display().mode);
}

} // namespace jrlctl
