// commands.hpp - the jrlctl subcommands. Each returns the process exit code.
#pragma once

#include "output.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace CLI
{
class App;
}

namespace jrlctl
{

// Exit codes: 0 success, 1 the library refused or failed, 2 bad command line.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

// Defaults of a submitted event: the command-line interface's agent, and the category and
// severity the library gives its own user-action events.
inline constexpr uint16_t kCliAgent = 65;
inline constexpr uint16_t kUserEventCategory = 4;
inline constexpr uint16_t kUserEventSeverity = 3;

struct SubmitArgs {
    uint16_t agent = kCliAgent;
    uint16_t category = kUserEventCategory;
    uint16_t severity = kUserEventSeverity;
    std::string messageId;
    std::optional<std::string> message;
    std::optional<std::string> fqdd;
    std::vector<std::string> args;
    std::optional<std::string> user, ip, job, component, configResults;
    uint32_t repeat = 1;
    bool quiet = false;
};

// The filters shared by list and pages.
struct FilterArgs {
    uint16_t agent = 0;
    std::vector<uint16_t> categories;
    std::vector<uint16_t> severities;
    std::vector<std::string> prefixes;
    std::optional<std::string> keyword;
    int64_t since = 0;
    int64_t until = 0;
    bool any() const
    {
        return agent || !categories.empty() || !severities.empty() || !prefixes.empty() ||
               keyword || since > 0 || until > 0;
    }
};

struct ListArgs {
    uint32_t start = 0;
    uint32_t count = 0;
    std::optional<uint32_t> skip;
    FilterArgs filter;
};

int cmdSubmit(const SubmitArgs &a);
// Refuses an event that has a comment unless replace is set.
int cmdComment(uint32_t seq, const std::string &user, const std::string &text, bool replace);
int cmdList(const ListArgs &a, Format f);
int cmdPages(const FilterArgs &f, uint32_t start, uint32_t perPage, Format fmt);
int cmdShow(uint32_t seq, bool hex, Format f);
int cmdRange(Format f);
int cmdConfigResults(uint32_t seq);
int cmdJob(const std::string &jobId, Format f);
int cmdJobLog(const std::string &jobId, Format f);
// file "-" writes the export to stdout.
int cmdExport(const std::optional<std::string> &file, int16_t option, bool legacy);
int cmdSize();
int cmdClear();
int cmdSelCount();
int cmdSelShow(uint32_t index, Format f);
int cmdSelClear(const std::optional<std::string> &user, const std::optional<std::string> &ip,
                uint16_t agent);
int cmdTestEvent(const std::string &msgId, bool enhanced);
int cmdValidate(const std::string &msgId, uint16_t value);
int cmdDemo(uint32_t events, uint32_t seed);
// Adds `import` (import.cpp); its callback sets run.
void addImportCommand(CLI::App &app, std::function<int()> &run);

// "2026-12-01 10:00", "2026-12-01 10:00:05", "2026-12-01T10:00:05", "2026-12-01" (local
// time) or plain seconds since the epoch.
std::optional<int64_t> parseTime(const std::string &text);

// Prints "jrlctl: <what>: <STATUS_NAME (0x...)>: <meaning>" to stderr (and the store's own
// report when the store could not be used) and returns kExitFailed.
int fail(const std::string &what, int32_t status);
// Prints "jrlctl: <what>" to stderr and returns kExitFailed.
int failText(const std::string &what);

} // namespace jrlctl
