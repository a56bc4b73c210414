#define PCRE2_CODE_UNIT_WIDTH 8
#include "core/grep.hpp"

#include "core/catalog.hpp"
#include "core/event_text.hpp"

#include "ztjrlwrap.h"

#include <pcre2.h>

#include <algorithm>
#include <cstring>
#include <set>

namespace jrlctl
{
namespace
{

bool hasUpper(std::string_view s)
{
    return std::any_of(s.begin(), s.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Characters that stand for themselves outside a class.
bool isMeta(char c)
{
    return std::strchr("\\^$.[|()?*+{", c) != nullptr;
}

// Whether the library's keyword filter sees c as the pattern does.
bool keywordSafe(char c, bool caseless)
{
    if (c < 0x20 || c > 0x7e || std::strchr("&<>\"'", c))
        return false;
    return !(caseless && std::strchr("kKsS", c));
}

// The end of the class that starts at i ('['), or npos when it is not closed.
size_t classEnd(std::string_view p, size_t i)
{
    size_t j = i + 1;
    if (j < p.size() && p[j] == '^')
        ++j;
    if (j < p.size() && p[j] == ']')
        ++j; // a ']' first is a member
    while (j < p.size() && p[j] != ']') {
        if (p[j] == '\\')
            ++j;
        else if (p[j] == '[' && j + 1 < p.size() && p[j + 1] == ':') {
            const size_t close = p.find(":]", j + 2);
            if (close == std::string_view::npos)
                return std::string_view::npos;
            j = close + 1;
        }
        ++j;
    }
    return j < p.size() ? j : std::string_view::npos;
}

// The end of the group that starts at i ('('), or npos.
size_t groupEnd(std::string_view p, size_t i)
{
    int depth = 0;
    for (size_t j = i; j < p.size(); ++j) {
        if (p[j] == '\\') {
            ++j;
        } else if (p[j] == '[') {
            j = classEnd(p, j);
            if (j == std::string_view::npos)
                return j;
        } else if (p[j] == '(') {
            ++depth;
        } else if (p[j] == ')' && --depth == 0) {
            return j;
        }
    }
    return std::string_view::npos;
}

// The length of the quantifier at i ("", "?", "*", "+", "{n}", "{n,m}", each with a lazy or
// possessive mark), 0 for none. A '{' that does not start a quantifier is a plain character.
size_t quantifierAt(std::string_view p, size_t i)
{
    if (i >= p.size())
        return 0;
    size_t n = 0;
    if (p[i] == '?' || p[i] == '*' || p[i] == '+') {
        n = 1;
    } else if (p[i] == '{') {
        size_t j = i + 1;
        while (j < p.size() && (isDigit(p[j]) || p[j] == ',' || p[j] == ' '))
            ++j;
        if (j >= p.size() || p[j] != '}' || j == i + 1)
            return 0;
        n = j - i + 1;
    } else {
        return 0;
    }
    if (i + n < p.size() && (p[i + n] == '?' || p[i + n] == '+'))
        ++n;
    return n;
}

} // namespace

std::optional<std::string> mandatoryLiteral(std::string_view p, bool caseless)
{
    // Inline options ((?i), (?x) ...), \Q..\E and a branch at the top change what a run means;
    // leave those patterns to the full scan.
    if (p.find("(?") != std::string_view::npos || p.find("\\Q") != std::string_view::npos)
        return std::nullopt;
    std::string best, run;
    auto endRun = [&] {
        if (run.size() > best.size())
            best = run;
        run.clear();
    };
    for (size_t i = 0; i < p.size();) {
        // One atom: a plain character (possibly escaped punctuation) or something else.
        std::optional<char> literal;
        size_t next = i + 1;
        const char c = p[i];
        if (c == '|') {
            return std::nullopt;
        } else if (c == '\\') {
            if (i + 1 >= p.size())
                return std::nullopt;
            const char e = p[i + 1];
            const bool alnum = isDigit(e) || (e >= 'a' && e <= 'z') || (e >= 'A' && e <= 'Z');
            if (!alnum && e >= 0x20 && e <= 0x7e)
                literal = e;
            next = i + 2;
            if (alnum && i + 2 < p.size() && p[i + 2] == '{') // \x{..}, \p{..}, \g{..}
                next = p.find('}', i + 2) == std::string_view::npos ? p.size()
                                                                    : p.find('}', i + 2) + 1;
        } else if (c == '[') {
            const size_t end = classEnd(p, i);
            if (end == std::string_view::npos)
                return std::nullopt;
            next = end + 1;
        } else if (c == '(') {
            const size_t end = groupEnd(p, i);
            if (end == std::string_view::npos)
                return std::nullopt;
            next = end + 1;
        } else if (c == '{' && quantifierAt(p, i) == 0) {
            literal = c;
        } else if (!isMeta(c)) {
            literal = c;
        }
        const size_t q = quantifierAt(p, next);
        if (literal && q == 0 && keywordSafe(*literal, caseless)) {
            run += *literal;
        } else {
            endRun();
        }
        i = next + q;
    }
    endRun();
    if (best.empty())
        return std::nullopt;
    if (best.size() > DEF_MAXLEN_KEYWORD_STR)
        best.resize(DEF_MAXLEN_KEYWORD_STR);
    return best;
}

std::optional<GrepPattern> GrepPattern::compile(const std::string &pattern, std::string &why)
{
    GrepPattern g;
    g.pattern_ = pattern;
    g.caseless_ = !hasUpper(pattern);
    int err = 0;
    PCRE2_SIZE offset = 0;
    const uint32_t options =
        PCRE2_UTF | PCRE2_MATCH_INVALID_UTF | (g.caseless_ ? PCRE2_CASELESS : 0);
    pcre2_code *code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                     options, &err, &offset, nullptr);
    if (!code) {
        PCRE2_UCHAR msg[256];
        pcre2_get_error_message(err, msg, sizeof msg);
        why = "not a regular expression (" + std::string(reinterpret_cast<const char *>(msg)) +
              " at offset " + std::to_string(offset) + "): " + pattern;
        return std::nullopt;
    }
    g.code_ =
        std::shared_ptr<void>(code, [](void *c) { pcre2_code_free(static_cast<pcre2_code *>(c)); });
    g.keyword_ = mandatoryLiteral(pattern, g.caseless_);
    return g;
}

bool GrepPattern::matchesText(std::string_view text) const
{
    auto *code = static_cast<pcre2_code *>(code_.get());
    pcre2_match_data *md = pcre2_match_data_create_from_pattern(code, nullptr);
    if (!md)
        throw std::bad_alloc();
    const int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0, 0,
                               md, nullptr);
    pcre2_match_data_free(md);
    return rc >= 0;
}

bool GrepPattern::matches(const EventView &e) const
{
    return matchesText(e.messageId) || matchesText(eventMessage(e));
}

bool matchesAll(const std::vector<GrepPattern> &patterns, const EventView &e)
{
    return std::all_of(patterns.begin(), patterns.end(),
                       [&](const GrepPattern &p) { return p.matches(e); });
}

std::vector<std::string> registryPrefixesFor(const GrepPattern &p)
{
    std::set<std::string> out;
    for (const MessageDef &m : messageCatalog()) {
        // A text with arguments can read anything; one without reads as the registry has it.
        const bool placeholders = std::strchr(m.text, '%') != nullptr;
        if (placeholders || p.matchesText(m.text))
            out.insert(std::string(m.id).substr(0, 4));
    }
    return {out.begin(), out.end()};
}

} // namespace jrlctl
