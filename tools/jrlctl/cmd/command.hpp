// command.hpp - a row of jrlctl's command table (main.cpp): what a command is called, what it
// adds to the command line, how it uses the store and whether it pages, and what runs it.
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

// jrlctl version: the program's version (cmd/version.cpp).
void addVersionOptions(CLI::App &cmd, Invocation &inv);
int runVersion(const Invocation &inv);

} // namespace jrlctl
