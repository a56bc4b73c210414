#include "core/text.hpp"

#include "zt_support.h"

#include <cstdlib>
#include <ctime>
#include <memory>

namespace jrlctl
{
namespace
{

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

struct tm brokenDown(int64_t t, bool utc, bool &ok)
{
    time_t tt = static_cast<time_t>(t);
    struct tm tm {
    };
    ok = (utc ? gmtime_r(&tt, &tm) : localtime_r(&tt, &tm)) != nullptr;
    return tm;
}

} // namespace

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

} // namespace jrlctl
