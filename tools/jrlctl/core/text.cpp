/*
 * Converts texts and times between the form the log or a byte stream has and the form people read:
 * XML entities, UTF-8, Base64 and calendar times. The functions share no changing state and build
 * new strings. Input that cannot be converted gives an empty optional, a plain number of seconds
 * or replacement characters, depending on the function. One UTF-8 sequence checker serves both
 * validation and repair, and one alphabet serves Base64 in both directions.
 */
#include "core/text.hpp"

#include "zt_support.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>

namespace jrlctl
{
namespace
{

// Writes the lead byte with the top bits, then six bits per following byte: U+20AC becomes E2 82
// AC. It checks nothing itself; the caller must pass a valid code point, which numericReference()
// ensures.
void appendUtf8(std::string &out, uint32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// The code point of a numeric reference body ("#38", "#x26"), if it is a valid one.
std::optional<uint32_t> numericReference(std::string_view body)
{
    if (body.size() < 2 || body[0] != '#')
        return std::nullopt;
    const bool hex = body[1] == 'x' || body[1] == 'X';
    std::string_view digits = body.substr(hex ? 2 : 1);
    // Eight digits at most keep v from overflowing: FFFFFFFF just fits 32 bits, and leading zeros
    // count too.
    if (digits.empty() || digits.size() > 8)
        return std::nullopt;
    uint32_t v = 0;
    for (char c : digits) {
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (hex && c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            return std::nullopt;
        v = v * (hex ? 16 : 10) + static_cast<uint32_t>(d);
    }
    // NUL, surrogates and values past Unicode are not characters.
    if (v == 0 || (v >= 0xD800 && v <= 0xDFFF) || v > 0x10FFFF)
        return std::nullopt;
    return v;
}

// The result means something only when ok is true; a year that does not fit struct tm makes the
// conversion fail.
struct tm brokenDown(int64_t t, bool utc, bool &ok)
{
    time_t tt = static_cast<time_t>(t);
    struct tm tm {
    };
    ok = (utc ? gmtime_r(&tt, &tm) : localtime_r(&tt, &tm)) != nullptr;
    return tm;
}

} // namespace

// One pass, and decoded output is not scanned again: "&amp;lt;" becomes "&lt;", not "<".
std::string decodeEntities(std::string_view s)
{
    static constexpr std::pair<std::string_view, char> kNamed[] = {
        {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '&') {
            out += s[i];
            continue;
        }
        const size_t semi = s.find(';', i + 1);
        // Entities are short; a far ';' belongs to something else.
        if (semi == std::string_view::npos || semi - i > 12) {
            out += '&';
            continue;
        }
        const std::string_view body = s.substr(i + 1, semi - i - 1);
        bool done = false;
        for (const auto &[name, c] : kNamed) {
            if (body == name) {
                out += c;
                done = true;
                break;
            }
        }
        if (!done) {
            if (auto cp = numericReference(body)) {
                appendUtf8(out, *cp);
                done = true;
            }
        }
        // On success i lands on the ';' and the loop steps past it. Otherwise only the '&' is
        // copied and scanning goes on right behind it, so an entity inside the failed span is
        // still found: "&x&lt;" gives "&x<".
        if (done)
            i = semi;
        else
            out += '&';
    }
    return out;
}

std::optional<std::string> escapeLikeStore(const std::string &s)
{
    uint32_t len = 0;
    // The escaper's buffer must go back through SMFreeMem, which the deleter does on every return
    // path.
    std::unique_ptr<char, decltype(&SMFreeMem)> escaped(SMXGEscapeXMLUTF8Str(s.c_str(), &len, 0),
                                                        &SMFreeMem);
    if (!escaped)
        return std::nullopt;
    return std::string(escaped.get(), len);
}

std::optional<std::string> isoTimeIfKnown(int64_t t, bool utc)
{
    bool ok = false;
    struct tm tm = brokenDown(t, utc, ok);
    if (!ok)
        return std::nullopt;
    char buf[40];
    if (strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm) == 0)
        return std::nullopt;
    const long off = utc ? 0 : tm.tm_gmtoff;
    // The sign is printed separately, so the divisions need a positive value: -12600 s gives 3 and
    // 30, hence "-03:30".
    const long a = off < 0 ? -off : off;
    char zone[48];
    snprintf(zone, sizeof zone, "%c%02ld:%02ld", off < 0 ? '-' : '+', a / 3600, (a / 60) % 60);
    return std::string(buf) + zone;
}

std::string isoTime(int64_t t, bool utc)
{
    return isoTimeIfKnown(t, utc).value_or(std::to_string(t));
}

std::string zonedTime(int64_t t, bool utc)
{
    bool ok = false;
    struct tm tm = brokenDown(t, utc, ok);
    if (!ok)
        return std::to_string(t);
    char buf[64];
    size_t n =
        strftime(buf, sizeof buf, utc ? "%Y-%m-%d %H:%M:%S UTC" : "%Y-%m-%d %H:%M:%S %Z", &tm);
    return n ? std::string(buf, n) : std::to_string(t);
}

namespace
{

// Length of the well-formed UTF-8 sequence at the start of s, or 0 when there is none.
size_t utf8SequenceLength(std::string_view s)
{
    const auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char c = b(0);
    if (c < 0x80)
        return 1;
    size_t n = 0;
    unsigned char lo = 0x80, hi = 0xBF; // the second byte's range
    // C0 and C1 are left out because they could only start overlong forms; 80 to BF are
    // continuation bytes and cannot start a sequence.
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        if (c == 0xE0)
            lo = 0xA0; // no overlong forms
        else if (c == 0xED)
            hi = 0x9F; // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        if (c == 0xF0)
            lo = 0x90;
        else if (c == 0xF4)
            hi = 0x8F; // nothing past U+10FFFF
    } else {
        return 0;
    }
    // The size test comes first so that a sequence cut off at the end is not read past.
    if (s.size() < n || b(1) < lo || b(1) > hi)
        return 0;
    for (size_t i = 2; i < n; ++i)
        if (b(i) < 0x80 || b(i) > 0xBF)
            return 0;
    return n;
}

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

} // namespace

bool validUtf8(std::string_view s)
{
    while (!s.empty()) {
        const size_t n = utf8SequenceLength(s);
        if (n == 0)
            return false;
        s.remove_prefix(n);
    }
    return true;
}

std::string utf8Replaced(std::string_view s)
{
    std::string out;
    out.reserve(s.size());
    while (!s.empty()) {
        const size_t n = utf8SequenceLength(s);
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            // Drops one byte only, so that a valid character right after a broken sequence
            // survives: E2 82 41 gives two U+FFFD and then "A".
            s.remove_prefix(1);
        } else {
            out.append(s.substr(0, n));
            s.remove_prefix(n);
        }
    }
    return out;
}

std::string base64(std::string_view s)
{
    std::string out;
    out.reserve((s.size() + 2) / 3 * 4);
    for (size_t i = 0; i < s.size(); i += 3) {
        // The casts to unsigned char keep bytes from 0x80 up from being sign-extended over the
        // neighbouring bits.
        uint32_t v = static_cast<uint32_t>(static_cast<unsigned char>(s[i])) << 16;
        if (i + 1 < s.size())
            v |= static_cast<uint32_t>(static_cast<unsigned char>(s[i + 1])) << 8;
        if (i + 2 < s.size())
            v |= static_cast<unsigned char>(s[i + 2]);
        out += kBase64[(v >> 18) & 63];
        out += kBase64[(v >> 12) & 63];
        // Missing input bytes become padding: "Ma" makes v 0x4D6100 and gives "TWE=".
        out += i + 1 < s.size() ? kBase64[(v >> 6) & 63] : '=';
        out += i + 2 < s.size() ? kBase64[v & 63] : '=';
    }
    return out;
}

std::optional<std::string> fromBase64(std::string_view text)
{
    if (text.size() % 4 != 0)
        return std::nullopt;
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (size_t i = 0; i < text.size(); i += 4) {
        uint32_t v = 0;
        int pad = 0;
        for (size_t k = 0; k < 4; ++k) {
            const char c = text[i + k];
            int d = -1;
            // Padding counts only as the third or fourth character of the last group. After one
            // '=' only another is accepted, so "TW=E" is refused.
            if (c == '=' && i + 4 == text.size() && k >= 2) {
                ++pad;
                d = 0;
            } else if (pad == 0) {
                const char *at = std::strchr(kBase64, c);
                // strchr also finds the alphabet's terminating NUL, so a NUL in the input has to
                // be excluded by hand.
                d = c != '\0' && at ? static_cast<int>(at - kBase64) : -1;
            }
            if (d < 0)
                return std::nullopt;
            v = v << 6 | static_cast<uint32_t>(d);
        }
        out += static_cast<char>((v >> 16) & 0xFF);
        // Each '=' stands for one byte less: "TWE=" yields two bytes, "TQ==" one.
        if (pad < 2)
            out += static_cast<char>((v >> 8) & 0xFF);
        if (pad < 1)
            out += static_cast<char>(v & 0xFF);
    }
    return out;
}

} // namespace jrlctl
