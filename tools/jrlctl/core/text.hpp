// text.hpp - texts as people read and type them: the entities the log stores decoded, keywords
// escaped the way the store escapes texts, and ISO 8601 times. Shared by every jrlctl output.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace jrlctl
{

// s with the XML entities the log stores decoded: &amp; &lt; &gt; &quot; &apos; and numeric
// references (&#38; &#x26;, written back as UTF-8). Anything else, including an unknown or
// unterminated entity, is kept as it is.
std::string decodeEntities(std::string_view s);

// s escaped as the library escapes the texts it stores (through the support library's XML
// escaper), so that a keyword finds what was submitted; empty when the escaper fails.
std::optional<std::string> escapeLikeStore(const std::string &s);

// "2026-11-02T08:00:00+01:00": ISO 8601 (RFC 3339) with the offset of the local zone, or
// "+00:00" in UTC; the one ISO formatter of jrlctl. Empty when the time cannot be broken down
// (far outside what time_t's calendar reaches), so that each output can say so its own way.
std::optional<std::string> isoTimeIfKnown(int64_t t, bool utc);
// The same, the plain number of seconds when the time cannot be broken down.
std::string isoTime(int64_t t, bool utc = false);

// True when s is well-formed UTF-8 (no overlong forms, surrogates or code points past U+10FFFF).
bool validUtf8(std::string_view s);
// s with every byte that is not part of a well-formed UTF-8 sequence replaced by U+FFFD.
std::string utf8Replaced(std::string_view s);

// Base64 (RFC 4648, with padding) of the bytes of s, and back; nothing when text is not such
// an encoding.
std::string base64(std::string_view s);
std::optional<std::string> fromBase64(std::string_view text);

// "2026-11-02 08:00:00 CET": the local time (or UTC) with the zone's abbreviation.
std::string zonedTime(int64_t t, bool utc);

} // namespace jrlctl
