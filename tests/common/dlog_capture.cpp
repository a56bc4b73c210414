/*
 * Lets a test check which log lines were written while a DlogCapture object exists. The
 * constructor resets the simulation and turns capturing on, and the destructor turns it off. The
 * lines are kept behind the ztsim calls, not in the object, so has, hasForm2 and dump each take a
 * new snapshot through lines().
 */
#include "common/dlog_capture.hpp"

#include "ztsim.h"

#include <cctype>

namespace zttest
{

DlogCapture::DlogCapture()
{
    ztsim_reset();
    ztsim_dlog_capture(1);
}

DlogCapture::~DlogCapture()
{
    ztsim_dlog_capture(0);
}

std::vector<LogLine> DlogCapture::lines() const
{
    std::vector<LogLine> out;
    size_t n = ztsim_dlog_count();
    out.reserve(n);
    for (size_t i = 0; i < n; ++i)
        out.push_back({ztsim_dlog_text(i), ztsim_dlog_level(i), ztsim_dlog_module(i)});
    return out;
}

// The text must match in full; a negative level accepts any level.
bool DlogCapture::has(const std::string &text, int level) const
{
    for (const LogLine &l : lines())
        if (l.text == text && (level < 0 || l.level == level))
            return true;
    return false;
}

bool DlogCapture::hasForm2(const std::string &file, const std::string &func,
                           const std::string &text, int level) const
{
    for (const LogLine &l : lines())
        if (isForm2(l.text, file, func, text) && (level < 0 || l.level == level))
            return true;
    return false;
}

std::string DlogCapture::dump() const
{
    std::string s;
    for (const LogLine &l : lines()) {
        s += "[" + std::to_string(l.level) + "] " + l.text;
        if (s.empty() || s.back() != '\n')
            s += '\n';
    }
    return s;
}

void DlogCapture::clear()
{
    ztsim_dlog_clear();
}

// For file "a.cpp", function "f" and text "Entry" this accepts "JRLWRAP: a.cpp.42.f: Entry" with
// any line number.
bool isForm2(const std::string &line, const std::string &file, const std::string &func,
             const std::string &text)
{
    const std::string head = "JRLWRAP: " + file + ".";
    if (line.compare(0, head.size(), head) != 0)
        return false;
    size_t i = head.size();
    size_t digits = i;
    while (i < line.size() && std::isdigit(static_cast<unsigned char>(line[i])))
        ++i;
    // At least one digit is required between the dots.
    if (i == digits)
        return false;
    const std::string tail = "." + func + ": " + text;
    // Compares to the end of the line, so a trailing newline must be part of text.
    return line.compare(i, std::string::npos, tail) == 0;
}

} // namespace zttest
