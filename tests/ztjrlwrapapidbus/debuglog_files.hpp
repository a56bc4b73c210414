// debuglog_files.hpp - the controller's persistent debug-log paths (the private namespace's own
// /mnt) and whole-file reads and writes, for the tests of the log and debug-log copies.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace zttest
{

inline constexpr char kDebugDir[] = "/mnt/persistent_data/mmc1/mas024";
inline constexpr char kDebugLog1[] = "/mnt/persistent_data/mmc1/mas024/debuglog-1.json";
inline constexpr char kDebugLog2[] = "/mnt/persistent_data/mmc1/mas024/debuglog-2.json";

inline std::string readFile(const std::filesystem::path &p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void writeFile(const std::filesystem::path &p, const std::string &text)
{
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << text;
}

} // namespace zttest
