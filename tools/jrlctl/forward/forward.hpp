// forward.hpp - `jrlctl forward`: sends the log to a syslog collector from a persisted cursor,
// and `jrlctl export --format journal`: the log in the systemd Journal Export Format.
#pragma once

#include "forward/syslog_format.hpp"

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

// Adds the options of the forward command to its subcommand; runForward runs it with them, the
// log's store being store.
void addForwardOptions(CLI::App &cmd);
int runForward(const std::string &store);

// Appends to out the readable events with sequence numbers from..to (from <= to, both inside
// the log's range), oldest first. Numbers without a readable event are passed over. Returns the
// library's status (0 on success).
int32_t readEvents(uint32_t from, uint32_t to, std::vector<ForwardEvent> &out);

// Writes the events of the log after sequence number after (0: all), oldest first, in the
// Journal Export Format to file (stdout when not given or "-"), with this host's _HOSTNAME and
// _BOOT_ID. identifier is the SYSLOG_IDENTIFIER; a file that is the store (its path store) or
// one of its companion files is refused.
int cmdExportJournal(const std::optional<std::string> &file, const std::string &identifier,
                     uint32_t after, const std::string &store);

} // namespace jrlctl
