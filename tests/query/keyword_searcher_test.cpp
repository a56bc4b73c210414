// The keyword searcher against a plain reference: both sides folded, then std::string::find.
#include "query/filter_keyword.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace
{

// Moves only A to Z, and by range tests instead of tolower, so the result does not depend on the
// locale. The string comes in by value, so the caller's copy keeps its case.
std::string foldAscii(std::string s)
{
    for (char &c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// An empty keyword gives 0, as std::string::find does. The searcher has its own npos, so a miss is
// translated before the two results are compared.
uint64_t referenceFind(const std::string &keyword, const std::string &text)
{
    const auto pos = foldAscii(text).find(foldAscii(keyword));
    return pos == std::string::npos ? KeywordSearcher::npos : pos;
}

// A small alphabet makes near-misses and overlapping partial matches common; the bytes next to
// the letter ranges ('@', '[', '`', '{') and high bytes must not fold.
constexpr char kAlphabet[] = {'a', 'A', 'b', 'B', 'c', '@', '[', '`', '{', '\xC1', '\xE1', '\0'};

std::string randomText(std::mt19937 &rng, size_t n)
{
    // The distribution includes both ends, hence the minus 1. The array has no hidden terminator,
    // so its last index is the listed NUL byte.
    std::uniform_int_distribution<size_t> pick(0, sizeof kAlphabet - 1);
    std::string s(n, ' ');
    for (char &c : s)
        c = kAlphabet[pick(rng)];
    return s;
}

// Flips the case of some letters so the planted copy differs from the keyword in case only.
std::string recase(std::mt19937 &rng, std::string s)
{
    std::bernoulli_distribution flip(0.5);
    for (char &c : s) {
        // The else keeps a letter that was just raised from being lowered again. A capital fails
        // the first test whatever the draw, so the second draw alone decides it.
        if (flip(rng) && c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        else if (flip(rng) && c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return s;
}

TEST(KeywordSearcher, AgreesWithReferenceForEveryLengthAndPosition)
{
    std::mt19937 rng(12345);
    for (size_t m = 0; m <= 12; ++m) {
        for (int round = 0; round < 20; ++round) {
            const std::string keyword = randomText(rng, m);
            // One searcher serves all texts of a round, so a search that left state behind would
            // show up as a wrong later result.
            const KeywordSearcher searcher(keyword);
            for (size_t n = 0; n <= 40; n += 3) {
                const std::string background = randomText(rng, n);
                SCOPED_TRACE("m=" + std::to_string(m) + " n=" + std::to_string(n));
                EXPECT_EQ(searcher.find(background), referenceFind(keyword, background));
                for (size_t pos = 0; pos + m <= n; ++pos) {
                    std::string text = background;
                    text.replace(pos, m, recase(rng, keyword));
                    SCOPED_TRACE("pos=" + std::to_string(pos));
                    // The expected value comes from the reference and not from pos, because the
                    // background may already match further left. The planted copy has the
                    // keyword's length, so the text stays n bytes long.
                    ASSERT_EQ(searcher.find(text), referenceFind(keyword, text));
                }
            }
        }
    }
}

TEST(KeywordSearcher, ShortKeywordsAndTexts)
{
    struct Case {
        const char *name;
        // Held as std::string so that the row with embedded NUL bytes keeps its full length.
        std::string keyword;
        std::string text;
        uint64_t expected;
    };
    // '[' and '{' differ by 0x20, just as the two cases of a letter do. A fold that set that bit
    // blindly would find "[x" in "{x[X" at 0 instead of 2.
    const Case kCases[] = {
        {"empty keyword in empty text", "", "", 0},
        {"empty keyword in text", "", "abc", 0},
        {"keyword longer than text", "abcd", "abc", KeywordSearcher::npos},
        {"one byte, folded", "D", "xxd", 2},
        {"one byte absent", "q", "abc", KeywordSearcher::npos},
        {"two bytes at the very end", "Yz", "abcyZ", 3},
        {"two bytes, only a partial match", "ab", "xa", KeywordSearcher::npos},
        {"match equals whole text", "DiSk", "disk", 0},
        {"first of two occurrences", "disk", "Disk failure on DISK 2", 0},
        {"bracket does not fold to brace", "[x", "{x[X", 2},
        {"at sign does not fold to backtick", "@", "`", KeywordSearcher::npos},
        {"high bytes are compared as they are", "\xC1", "\xE1\xC1", 1},
        {"embedded NUL bytes are ordinary", std::string("a\0b", 3), std::string("xa\0B", 4), 1},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(KeywordSearcher(c.keyword).find(c.text), c.expected);
    }
}

TEST(KeywordSearcher, ShiftTableUsesLastOccurrenceBeforeTheFinalByte)
{
    // The folded pattern is "abcab". A shift is 4 minus the last position among the first four
    // bytes: a at 3 gives 1, b at 1 gives 3, c at 2 gives 2. Bytes not found there give the full
    // length 5. Counting the final b would give a shift of 0, and a search could not advance.
    const KeywordSearcher s("AbCaB");
    EXPECT_EQ(s.pattern(), "abcab");
    EXPECT_EQ(s.length(), 5u);
    EXPECT_EQ(s.shift('a'), 1u); // position 3 overwrites position 0
    EXPECT_EQ(s.shift('b'), 3u); // the final b does not count
    EXPECT_EQ(s.shift('c'), 2u);
    EXPECT_EQ(s.shift('A'), 5u); // the table is indexed by folded bytes only
    EXPECT_EQ(s.shift('z'), 5u);
}

} // namespace
