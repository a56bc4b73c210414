// command.hpp - a row of jrlctl's command table (main.cpp): what a command is called, what it
// adds to the command line, how it uses the store and whether it pages, and what runs it; and
// the functions of every row.
#pragma once

#include "core/store_check.hpp"

#include <string>
#include <string_view>

namespace CLI
{
class App;
}

namespace jrlctl
{

// What the whole command line decided beyond a command's own options; the store is known only
// once every word is parsed, before the command runs.
struct Invocation {
    std::string store;    // the store's path
    bool noPager = false; // this run prints no pages after all (list --follow)
    bool noStore = false; // this run leaves the store alone (serve --add-user)
};

struct Command {
    std::string_view name;        // its words: "list", "sel clear"
    std::string_view description; // one line for --help
    // Adds the command's arguments and options to its subcommand; their values live with the
    // command (the command line is parsed once per process).
    void (*options)(CLI::App &cmd, Invocation &inv);
    StoreUse store; // None, Read (needs an existing store) or Write (may create it)
    bool pages;     // goes through a pager on a terminal
    int (*run)(const Invocation &inv);
};

// The rows' functions, by the file that holds them: <name>Options adds a command's arguments
// and options, <name>Run runs it.

// cmd/event_cli.cpp: submit, comment, clear, test-event, validate.
void submitOptions(CLI::App &cmd, Invocation &inv);
int submitRun(const Invocation &inv);
void commentOptions(CLI::App &cmd, Invocation &inv);
int commentRun(const Invocation &inv);
void clearOptions(CLI::App &cmd, Invocation &inv);
int clearRun(const Invocation &inv);
void testEventOptions(CLI::App &cmd, Invocation &inv);
int testEventRun(const Invocation &inv);
void validateOptions(CLI::App &cmd, Invocation &inv);
int validateRun(const Invocation &inv);

// cmd/list_cli.cpp: list, pages, show, range, config-results, job, job-log.
void listOptions(CLI::App &cmd, Invocation &inv);
int listRun(const Invocation &inv);
void pagesOptions(CLI::App &cmd, Invocation &inv);
int pagesRun(const Invocation &inv);
void showOptions(CLI::App &cmd, Invocation &inv);
int showRun(const Invocation &inv);
void rangeOptions(CLI::App &cmd, Invocation &inv);
int rangeRun(const Invocation &inv);
void configResultsOptions(CLI::App &cmd, Invocation &inv);
int configResultsRun(const Invocation &inv);
void jobOptions(CLI::App &cmd, Invocation &inv);
int jobRun(const Invocation &inv);
void jobLogOptions(CLI::App &cmd, Invocation &inv);
int jobLogRun(const Invocation &inv);

// cmd/export_cli.cpp: export, size, forward.
void exportOptions(CLI::App &cmd, Invocation &inv);
int exportRun(const Invocation &inv);
void sizeOptions(CLI::App &cmd, Invocation &inv);
int sizeRun(const Invocation &inv);
void forwardOptions(CLI::App &cmd, Invocation &inv);
int forwardRun(const Invocation &inv);

// cmd/import.cpp: import.
void importOptions(CLI::App &cmd, Invocation &inv);
int importRun(const Invocation &inv);

// cmd/sel_cli.cpp: sel count, sel info, sel show, sel list, sel clear.
void selCountOptions(CLI::App &cmd, Invocation &inv);
int selCountRun(const Invocation &inv);
void selInfoOptions(CLI::App &cmd, Invocation &inv);
int selInfoRun(const Invocation &inv);
void selShowOptions(CLI::App &cmd, Invocation &inv);
int selShowRun(const Invocation &inv);
void selListOptions(CLI::App &cmd, Invocation &inv);
int selListRun(const Invocation &inv);
void selTimeOptions(CLI::App &cmd, Invocation &inv);
int selTimeRun(const Invocation &inv);
void selClearOptions(CLI::App &cmd, Invocation &inv);
int selClearRun(const Invocation &inv);

// cmd/demo.cpp: demo.
void demoOptions(CLI::App &cmd, Invocation &inv);
int demoRun(const Invocation &inv);

// cmd/serve_cli.cpp: serve.
void serveOptions(CLI::App &cmd, Invocation &inv);
int serveRun(const Invocation &inv);

// cmd/spool.cpp: spool list, spool replay.
void spoolListOptions(CLI::App &cmd, Invocation &inv);
int spoolListRun(const Invocation &inv);
void spoolReplayOptions(CLI::App &cmd, Invocation &inv);
int spoolReplayRun(const Invocation &inv);

// cmd/version.cpp: version, the program's version.
void addVersionOptions(CLI::App &cmd, Invocation &inv);
int runVersion(const Invocation &inv);

} // namespace jrlctl
