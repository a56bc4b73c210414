// grep.hpp - -g: a PCRE2 regular expression over an event's message ID and its text, with
// journalctl's smart case, and the plain run of characters every match must contain, which the
// library's keyword filter can then look for first.
#pragma once

#include "core/record_view.hpp"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace jrlctl
{

class GrepPattern
{
  public:
    // The compiled pattern, or empty with why set to PCRE2's message and the offset. As
    // journalctl's -g: case-insensitive unless the pattern holds an upper-case letter A-Z (an
    // escape such as \S counts, as it does there).
    static std::optional<GrepPattern> compile(const std::string &pattern, std::string &why);

    // Whether the pattern matches the message ID or the event's text (eventMessage).
    bool matches(const EventView &e) const;
    bool matchesText(std::string_view text) const;

    const std::string &pattern() const { return pattern_; }
    bool caseless() const { return caseless_; }
    // A text that every match holds and that the library's keyword filter finds wherever the
    // pattern could match the message ID or the stored message text; empty when there is none.
    const std::optional<std::string> &keyword() const { return keyword_; }

  private:
    std::string pattern_;
    bool caseless_ = true;
    std::optional<std::string> keyword_;
    std::shared_ptr<void> code_; // pcre2_code_8
};

// The longest run of characters that every match of pattern contains, as the library's
// keyword filter can look for it: none under an alternation at the top, inline options or
// \Q..\E; groups, classes, escapes and quantified characters end a run; a character the store
// keeps escaped (& < > " ') or any byte outside printable ASCII ends it too, and so, when the
// pattern is caseless, do k and s (Unicode folds U+212A and U+017F onto them, the library's
// folding only A-Z). At most the library's 80 characters.
std::optional<std::string> mandatoryLiteral(std::string_view pattern, bool caseless);

// Whether all patterns match (several -g: each must match).
bool matchesAll(const std::vector<GrepPattern> &patterns, const EventView &e);

// The message-ID prefixes (4 characters, any case) of the registry's messages whose text, with
// any arguments, one of these patterns could match: the events without a stored text that the
// keyword filter cannot see. Empty when none can.
std::vector<std::string> registryPrefixesFor(const GrepPattern &p);

} // namespace jrlctl
