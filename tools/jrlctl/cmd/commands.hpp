// commands.hpp - the jrlctl subcommands. Each returns the process exit code.
#pragma once

#include "core/error.hpp"
#include "core/selection.hpp"
#include "output/output.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace jrlctl
{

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
// file "-" writes the export to stdout; a file that is the store (its path store) or one of its
// companion files is refused.
int cmdExport(const std::optional<std::string> &file, int16_t option, bool legacy,
              const std::string &store);
int cmdSize();
int cmdClear();
int cmdSelCount();
int cmdSelShow(uint32_t index, Format f);
int cmdSelClear(const std::optional<std::string> &user, const std::optional<std::string> &ip,
                uint16_t agent);
int cmdTestEvent(const std::string &msgId, bool enhanced);
int cmdValidate(const std::string &msgId, uint16_t value);
int cmdDemo(uint32_t events, uint32_t seed);
// list with --user/--address: the same output as list, totals and skip counts included.
int cmdListAttributes(const ListArgs &a, const AttrFilter &af, Format f);
// list --follow: the last count matching events (10 when count is 0), oldest first, then each
// new one as it is stored, until Ctrl-C, SIGTERM or a closed stdout.
int cmdFollow(const ListArgs &a, const AttrFilter &af, Format f, const std::string &store);

} // namespace jrlctl
