// bench_files.hpp - what the store and page benchmarks both build around a log: a private
// directory for their files, a wall-clock timer, and a journal holding the same entries.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>

namespace ztbench
{

// A directory of its own under the temporary directory, made on first use and removed with
// everything in it when the program ends; prefix names it ("store-bench" gives
// /tmp/store-bench-XXXXXX). The first call's prefix holds for the program.
std::filesystem::path benchDir(const char *prefix);

// Wall-clock seconds that f takes.
double seconds(const std::function<void()> &f);

// Writes the entries first..last of the log in the simulator (getJRLEntry, so whatever store is
// in use) in the journal export format and has systemd-journal-remote make the journal file
// dir/bench.journal of them (dir is created). Each entry carries MESSAGE, JRL_MESSAGE_ID,
// PRIORITY (= severity), JRL_AGENT, JRL_CATEGORY and JRL_SEQ, its time stamp as the real time.
// Returns false (and says why on stderr) when systemd-journal-remote fails.
bool writeJournalOfLog(uint32_t first, uint32_t last, const std::filesystem::path &dir);

} // namespace ztbench
