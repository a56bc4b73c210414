/*
 * Fills a command's options from a file of KEY = VALUE lines while the command line is being
 * parsed. The --config callback hands the path to applyConfigFile, which goes through the lines
 * once, finds the option for each key and adds the value to it as if it had been typed. Errors
 * leave as CLI11 exceptions, and lines applied before the bad one stay applied.
 */
#include "forward/forward_config.hpp"

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <set>

namespace jrlctl
{
namespace
{

// Dropping \r as well lets files with CRLF line ends work. A blank string gives "".
std::string trimmed(const std::string &s)
{
    const size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos)
        return {};
    return s.substr(b, s.find_last_not_of(" \t\r") - b + 1);
}

void applyConfigFile(CLI::App &cmd, const std::string &path)
{
    std::ifstream in(path);
    if (!in)
        throw CLI::FileError(fmt::format("cannot read {}: {}", path, std::strerror(errno)));
    std::set<std::string> seen;
    int n = 0;
    for (std::string line; std::getline(in, line);) {
        ++n;
        line = trimmed(line);
        if (line.empty() || line[0] == '#')
            continue;
        const auto where = [&] { return fmt::format("{} line {}", path, n); };
        const size_t eq = line.find('=');
        if (eq == std::string::npos)
            throw CLI::ConversionError(where() + ": not KEY = VALUE: " + line);
        const std::string key = trimmed(line.substr(0, eq));
        std::string value = trimmed(line.substr(eq + 1));
        // Quotes go after trimming, so " a " in quotes keeps its inner spaces. A lone quote stays
        // as the value.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        CLI::Option *op = key.empty() || key == "config" || key == "help"
                              ? nullptr
                              : cmd.get_option_no_throw("--" + key);
        if (!op)
            throw CLI::ConversionError(where() + ": no such option: " + key);
        // Checked before op->count(): the first occurrence raises that count, so a repeat would
        // otherwise pass for a command-line option and be skipped silently.
        if (!seen.insert(key).second)
            throw CLI::ConversionError(where() + ": " + key + " is given twice");
        if (op->count() > 0)
            continue; // the command line wins
        if (op->get_expected_min() == 0) {
            if (value != "true" && value != "false")
                throw CLI::ConversionError(where() + ": " + key + " is true or false");
            if (value == "false")
                continue;
            op->add_result(op->get_flag_value("--" + key, "true"));
        } else {
            op->add_result(value);
        }
        try {
            // Converts and checks the value now, while the line number is still known for the
            // message.
            op->run_callback();
        } catch (const CLI::Error &e) {
            throw CLI::ValidationError(where() + ": " + e.what());
        }
    }
}

} // namespace

void addConfigFileOption(CLI::App &cmd)
{
    // The callback holds cmd by reference, so cmd must outlive the parsing.
    cmd.add_option_function<std::string>(
           "--config", [&cmd](const std::string &path) { applyConfigFile(cmd, path); },
           "Read the options from FILE: KEY = VALUE lines, KEY an option without its dashes")
        ->type_name("FILE");
}

} // namespace jrlctl
