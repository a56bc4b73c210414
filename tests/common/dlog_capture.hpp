// dlog_capture.hpp - reading the debug-log lines the simulator captured.
#pragma once

#include <string>
#include <vector>

namespace zttest
{

struct LogLine {
    std::string text;
    int level;
    int module;
};

// Resets the simulator and turns capture on; the destructor turns it off again.
class DlogCapture
{
  public:
    DlogCapture();
    ~DlogCapture();
    DlogCapture(const DlogCapture &) = delete;
    DlogCapture &operator=(const DlogCapture &) = delete;

    std::vector<LogLine> lines() const;
    // True when some line has exactly this text (and this level, when level >= 0).
    bool has(const std::string &text, int level = -1) const;
    // True when some line is the form-2 line "JRLWRAP: <file>.<digits>.<func>: <text>" (and has
    // this level, when level >= 0).
    bool hasForm2(const std::string &file, const std::string &func, const std::string &text,
                  int level = -1) const;
    // All captured texts, one per line, for failure messages.
    std::string dump() const;
    void clear();
};

// True when line is "JRLWRAP: <file>.<digits>.<func>: <text>".
bool isForm2(const std::string &line, const std::string &file, const std::string &func,
             const std::string &text);

} // namespace zttest
