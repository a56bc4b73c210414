// -g: the run of characters the library's keyword filter may look for first, smart case, and
// the prefiltered selection against a scan of every event on random logs and patterns.
#include "core/grep.hpp"
#include "core/selection.hpp"

#include "run_tool.hpp"
#include "ztsim.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace
{

using jrlctl::GrepPattern;
using jrlctl::mandatoryLiteral;

TEST(GrepLiteral, OnlyRunsEveryMatchHolds)
{
    struct Case {
        const char *name;
        const char *pattern;
        bool caseless;
        std::optional<std::string> literal;
    };
    const std::string eighty(80, 'x');
    const std::string longer = eighty + "yyyy";
    const Case kCases[] = {
        {"plain", "rear-", true, "rear-"},
        {"class ends a run", "rear-[12]", true, "rear-"},
        {"longest run wins", "fan [a-z]+ turn below", true, " turn below"},
        {"alternation at the top", "fan|power", true, std::nullopt},
        {"alternation inside a group", "(fan|power) unit", true, " unit"},
        {"optional character dropped", "colou?r", true, "colo"},
        {"star", "ab*c", true, "a"},
        {"plus, lazy", "ab+?cd", true, "cd"},
        {"counted", "ab{2,3}cd", true, "cd"},
        {"a brace that counts nothing is plain", "a{b", true, "a{b"},
        {"escaped punctuation is plain", "1\\.5 V", true, "1.5 V"},
        {"letter escapes end a run", "fa\\d+rpm", true, "rpm"},
        {"hex escape with braces", "ab\\x{41}cd", true, "ab"},
        {"dot and anchors", "^power.unit$", true, "power"},
        {"group quantified", "(ab)?cde", true, "cde"},
        {"class holding a bracket and a bar", "[]|]xyz", true, "xyz"},
        {"inline options", "(?-i)power", true, std::nullopt},
        {"quoted run", "\\Qa.b\\E", true, std::nullopt},
        {"k and s fold to non-ASCII when caseless", "disk missing", true, " mi"},
        {"k and s kept when case matters", "Disk missing", false, "Disk missing"},
        {"stored escaped characters end a run", "90 & rate", true, " rate"},
        {"non-ASCII ends a run", "caf\xc3\xa9 menu", true, " menu"},
        {"nothing plain", "\\d+", true, std::nullopt},
        {"empty", "", true, std::nullopt},
        {"cut to the keyword's 80 characters", longer.c_str(), true, eighty},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(mandatoryLiteral(c.pattern, c.caseless), c.literal);
    }
}

TEST(GrepPattern, SmartCaseAndErrors)
{
    struct Case {
        const char *pattern;
        const char *text;
        bool matches;
    };
    const Case kCases[] = {
        {"power unit", "Power Unit 1", true},   // lower case only: any case
        {"Power", "power unit", false},         // an upper-case letter: exact case
        {"\\Sower", "Power", true},             // as journalctl: \S counts as upper case
        {"\\Sower", "POWER", false},            //
        {"k", "\xe2\x84\xaa", true},            // KELVIN SIGN folds onto k
        {"rear-[12]", "fan rear-2 slow", true}, //
        {"rear-[12]", "fan rear-3 slow", false},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(std::string(c.pattern) + " / " + c.text);
        std::string why;
        auto p = GrepPattern::compile(c.pattern, why);
        ASSERT_TRUE(p) << why;
        EXPECT_EQ(p->matchesText(c.text), c.matches);
    }
    std::string why;
    EXPECT_FALSE(GrepPattern::compile("fan (rear", why));
    EXPECT_EQ(why, "not a regular expression (missing closing parenthesis at offset 9): fan (rear");
    EXPECT_FALSE(GrepPattern::compile("\xff", why)) << "invalid UTF-8 in the pattern";
}

// Random logs: stored texts in any case (some with the characters the store escapes, the
// Kelvin sign and the long s, an empty text), events that carry only their arguments and read the
// registry's text, message IDs of the registry in any case and unknown ones; random patterns built
// from the same words. The prefiltered selection must give exactly the events of the full scan.
class GrepPrefilter : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        setenv("ZTJRL_STORE", dir_.file("store.db").c_str(), 1);
        ztsim_reset();
    }
    jrltest::TempDir dir_;
};

TEST_F(GrepPrefilter, EqualsTheFullScan)
{
    const char *const kWords[] = {"fan",
                                  "Rear-1",
                                  "rear-2",
                                  "POWER",
                                  "unit",
                                  "lost",
                                  "input",
                                  "disk",
                                  "Kelvin",
                                  "kelvin",
                                  "\xe2\x84\xaa"
                                  "elvin",
                                  "di\xc5\xbf"
                                  "k",
                                  "&amp;",
                                  "90",
                                  "feed",
                                  "speed",
                                  "warning",
                                  "&lt;ok&gt;",
                                  "Air"};
    const char *const kIds[] = {"ZTC0101", "ztc0102", "ZTP0301", "ZTT0201", "ZTX1001",
                                "ZTX0007", "ABC1",    "FANX01",  "LOG006"};
    const char *const kArgs[] = {"[\"rear-1\"]", "[\"1\"]", "[\"front-2\"]", "[\"disk 3\"]"};
    const unsigned seed = std::getenv("GREP_SEED") ? std::atoi(std::getenv("GREP_SEED")) : 20270102;
    std::mt19937 rng(seed);
    auto pick = [&](auto &arr) { return arr[rng() % std::size(arr)]; };
    auto randomCase = [&](std::string s) {
        for (char &c : s)
            if (rng() % 3 == 0 && c >= 'a' && c <= 'z')
                c = static_cast<char>(c - 'a' + 'A');
        return s;
    };
    constexpr uint32_t kEvents = 400;
    for (uint32_t seq = 1; seq <= kEvents; ++seq) {
        std::string text;
        for (unsigned w = 1 + rng() % 5; w > 0; --w)
            text += (text.empty() ? "" : " ") + randomCase(pick(kWords));
        const std::string args = pick(kArgs);
        std::vector<const char *> attrs;
        switch (rng() % 4) {
        case 0: // only arguments: the registry's text, or the message ID
            attrs = {"MessageArguments", args.c_str()};
            break;
        case 1:
            attrs = {"Message", "", "MessageArguments", args.c_str()};
            break;
        default:
            attrs = {"Message", text.c_str()};
        }
        attrs.push_back(nullptr);
        ASSERT_EQ(
            ztsim_jrl_put(seq, 1, 1 + rng() % 3, 14, 1793700000 + seq, pick(kIds), attrs.data()),
            0);
    }
    ztsim_jrl_set_range(1, kEvents);

    const char *const kShapes[] = {"%s",  "%s [0-9]", "(%s|unit) %s", "%s|%s", "%s.*%s",
                                   "%s?", "^%s",      "[a-z]+ %s",    "%s\\b", "%s\\d*"};
    size_t prefiltered = 0, matched = 0;
    for (int round = 0; round < 150; ++round) {
        std::string shape = pick(kShapes), pattern;
        for (size_t i = 0; i < shape.size(); ++i) {
            if (shape.compare(i, 2, "%s") == 0) {
                std::string w = pick(kWords);
                w = w.substr(rng() % 2, std::string::npos); // sometimes a word's tail
                pattern += rng() % 2 ? randomCase(w) : w;
                ++i;
            } else {
                pattern += shape[i];
            }
        }
        SCOPED_TRACE("seed " + std::to_string(seed) + ", pattern " + pattern);
        std::string why;
        auto p = GrepPattern::compile(pattern, why);
        if (!p)
            continue;
        jrlctl::AttrFilter af;
        af.grep.push_back(*p);
        jrlctl::FilterArgs f;
        // Families of the registry (whose events can read its text) and others: the keyword
        // walk stands in for the scan only where no event can read a matching registry text.
        if (round % 5 == 0)
            f.prefixes = {"ZT"};
        else if (round % 5 == 1)
            f.prefixes = {"ABC", "fanx"};
        else if (round % 5 == 2)
            f.prefixes = {"LOG0", "ZTX1"};
        if (round % 7 == 0)
            f.severities = {1, 2};
        // All matches, or the newest few (the merge of the two walks stops early), from the
        // newest or from within the log.
        const uint32_t count = round % 3 == 0 ? 0 : 1 + rng() % 20;
        const uint32_t start = round % 4 == 0 ? 1 + rng() % kEvents : 0;
        SCOPED_TRACE("count " + std::to_string(count) + ", start " + std::to_string(start));
        prefiltered += jrlctl::walkFilters(f, af).keyword.has_value();
        jrlctl::Selection fast, full;
        ASSERT_EQ(jrlctl::selectEvents(f, af, start, 0, count, fast, true), 0);
        ASSERT_EQ(jrlctl::selectEvents(f, af, start, 0, count, full, false), 0);
        std::vector<uint32_t> a, b;
        for (const auto &e : fast.events)
            a.push_back(e.seq);
        for (const auto &e : full.events)
            b.push_back(e.seq);
        EXPECT_EQ(a, b);
        matched += !b.empty();
    }
    // The comparison means something only if the keyword walk was taken and events matched.
    EXPECT_GT(prefiltered, 20u);
    EXPECT_GT(matched, 50u);
}

} // namespace
