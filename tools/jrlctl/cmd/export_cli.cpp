// export_cli.cpp - the commands that carry the log out: export (the service's export or
// the journal's), size and forward.
#include "cmd/command.hpp"
#include "cmd/commands.hpp"
#include "forward/forward.hpp"

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

namespace jrlctl
{

namespace export_cmd
{
// CLI11 stores the parsed values straight into these variables, so they have to outlive
// exportOptions; exportRun reads them later. Without a FILE argument the optional stays empty and
// is handed on that way.
static std::optional<std::string> file;
static int16_t option = 1;
// option already holds 1 before parsing, so its value cannot show whether --option was typed;
// optionGiven records that.
static bool legacy = false, optionGiven = false;
static std::string format = "service", identifier = "jrl";
static uint32_t after = 0;
static bool afterGiven = false;
} // namespace export_cmd

void exportOptions(CLI::App &c, Invocation &)
{
    using namespace export_cmd;
    c.add_option("file", file, "Destination file, or - for stdout");
    c.add_option("--option", option, "Export option")->capture_default_str();
    c.add_flag("--legacy-xml", legacy, "Export in the legacy XML form");
    c.add_option("--format", format,
                 "service (the service's export) or journal (Journal Export Format, to FILE or "
                 "stdout)")
        ->check(CLI::IsMember({"service", "journal"}))
        ->capture_default_str();
    c.add_option("--identifier", identifier, "SYSLOG_IDENTIFIER of journal entries")
        ->capture_default_str();
    auto *afterOpt =
        c.add_option("--after", after, "Journal format: only the events after sequence number SEQ");
    // The counts are taken in the callback because nothing has been parsed while the options are
    // being registered. c is captured by reference and must still exist when parsing ends.
    c.callback([&c, afterOpt] {
        optionGiven = c.count("--option") > 0;
        afterGiven = afterOpt->count() > 0;
    });
}

int exportRun(const Invocation &i)
{
    using namespace export_cmd;
    // Tests the flag, not the number: --after 0 with the service format is refused too, though 0
    // is the default.
    if (format != "journal" && afterGiven) {
        fmt::print(stderr, "jrlctl: --after is for --format journal\n");
        return kExitUsage;
    }
    if (format != "journal")
        return cmdExport(file, option, legacy, i.store);
    // Only the journal format gets this far. Even --option 1, which equals the default, is a usage
    // error here.
    if (legacy || optionGiven) {
        fmt::print(stderr, "jrlctl: --option and --legacy-xml are for --format service\n");
        return kExitUsage;
    }
    return cmdExportJournal(file, identifier, after, i.store);
}

void sizeOptions(CLI::App &, Invocation &)
{
}

int sizeRun(const Invocation &)
{
    return cmdSize();
}

void forwardOptions(CLI::App &c, Invocation &)
{
    addForwardOptions(c);
}

int forwardRun(const Invocation &i)
{
    return runForward(i.store);
}

} // namespace jrlctl
