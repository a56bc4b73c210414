// sink.hpp - checked output. Every write to stdout is checked: a reader that went away (a closed
// pipe) ends the command quietly, any other write failure (a full disk, say) ends it with one
// line naming the cause.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>

namespace jrlctl
{

// Exit code of a command whose reader closed the pipe: 128 + SIGPIPE, what a shell reports for
// a pipeline stage that a closed pipe ended (git and journalctl end the same way).
inline constexpr int kExitBrokenPipe = 141;

// Writes n bytes to out; a failed write throws std::system_error carrying errno, like fmt::print.
void writeBytes(std::FILE *out, const void *p, size_t n);

// The exit code for a failed write with errno err: kExitBrokenPipe without a word for EPIPE,
// otherwise "jrlctl: cannot write the output: <cause>" on stderr and 1.
int outputFailure(int err);

// Flushes stdout at the end of a command: rc when everything reached its reader, otherwise the
// failure's exit code (see outputFailure).
int finishOutput(int rc);

// The JSON text of j, on one line or indented by indent spaces. Text that is not valid UTF-8 (the
// library stores the bytes callers submit) has each bad byte replaced by U+FFFD, so the output
// always parses.
std::string jsonText(const nlohmann::ordered_json &j, int indent = -1);

// Installs the last-resort handler for exceptions that end the program through
// std::terminate: it prints one line and exits 1.
void installLastResort();

// The message and exit code for an exception that reached main.
int uncaught(const std::exception &e);

} // namespace jrlctl
