// bench_files.cpp - the benchmarks' directory, timer and journal of the log.
#include "common/bench_files.hpp"

#include "query/cache.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace ztbench
{

namespace fs = std::filesystem;

namespace
{

// Never destroyed: the clean-up at exit still needs it.
const fs::path *g_dir = nullptr;

// Its destructor runs at normal program exit and deletes the directory benchDir made; if benchDir
// was never called, g_dir is still null and nothing is removed.
struct Cleanup {
    ~Cleanup()
    {
        // The error_code overload reports a failed removal here instead of throwing, since an
        // exception leaving a destructor would end the program.
        std::error_code ec;
        if (g_dir != nullptr)
            fs::remove_all(*g_dir, ec);
    }
} g_cleanup;

} // namespace

fs::path benchDir(const char *prefix)
{
    if (g_dir == nullptr) {
        std::string templ = (fs::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
        // mkdtemp replaces the X's inside templ itself, so the path is stored only after this
        // call.
        if (!mkdtemp(templ.data()))
            std::abort();
        g_dir = new fs::path(templ);
    }
    return *g_dir;
}

double seconds(const std::function<void()> &f)
{
    // steady_clock is unaffected by changes to the system time during f.
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

bool writeJournalOfLog(uint32_t first, uint32_t last, const fs::path &dir)
{
    fs::create_directories(dir);
    const fs::path exportFile = dir.parent_path() / (dir.filename().string() + ".export");
    {
        // The inner block closes and flushes the stream before the command below reads the file.
        std::ofstream out(exportFile, std::ios::binary);
        const char boot[] = "2b1e5c0f4d6a4f7e9c3b8a7d6e5f4a3b";
        DataAbstraction::JRLEntry_gen e;
        for (uint32_t seq = first; seq <= last; ++seq) {
            // Sequence numbers that cannot be read leave gaps and do not fail the export.
            if (getJRLEntry(generic_helper::makeKey(seq), e) != 0)
                continue;
            const auto &attrs = e.additionalDataRef();
            auto message = attrs.find("Message");
            // Seconds become microseconds, with seq filling the fraction so that neighbours within
            // one second differ: time 1766000000 and seq 1000019 give 1766000000000019.
            out << "__REALTIME_TIMESTAMP=" << e.timestamp() * 1000000 + seq % 1000000 << '\n'
                << "__MONOTONIC_TIMESTAMP=" << seq << '\n'
                << "_BOOT_ID=" << boot << '\n'
                << "MESSAGE=" << (message != attrs.end() ? message->second : "") << '\n'
                << "JRL_MESSAGE_ID=" << e.messageID() << '\n'
                << "PRIORITY=" << e.severity() << '\n'
                << "JRL_AGENT=" << e.agentID() << '\n'
                << "JRL_CATEGORY=" << e.category() << '\n'
                << "JRL_SEQ=" << seq << "\n\n";
        }
    }
    const std::string cmd = "/lib/systemd/systemd-journal-remote --output=" +
                            (dir / "bench.journal").string() + " " + exportFile.string() +
                            " >/dev/null 2>&1";
    const bool ok = std::system(cmd.c_str()) == 0;
    if (!ok)
        std::fprintf(stderr, "systemd-journal-remote failed\n");
    std::error_code ec;
    // The export file is deleted on failure too, and an error here does not change the result.
    fs::remove(exportFile, ec);
    return ok;
}

} // namespace ztbench
