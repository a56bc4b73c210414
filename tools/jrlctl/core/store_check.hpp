// store_check.hpp - what jrlctl checks about the store file before the library opens it.
//
// The library's store opens its file for writing and creates it when it is missing, so these
// checks come first: a command that only reads needs an existing store and creates nothing; a
// command that writes may create the file, but not missing directories (only the default
// location's); a path that is not one of our stores (a directory, FIFO, device, socket, a file
// that is not an SQLite database, a truncated one, another program's database) is refused and
// left as it was. A store another process holds locked is waited for, with a word after a
// second, for at most the --wait time.
#pragma once

#include <string>

namespace jrlctl
{

// How a command uses the store.
enum class StoreUse {
    None,  // not at all (the message registry's validation, the completion script)
    Read,  // needs an existing store
    Write, // may create it
};

// Default waiting time for a locked store, in seconds.
inline constexpr unsigned kDefaultStoreWait = 10;

// Checks the store at path for a command of the given use and waits up to waitSeconds while
// another process holds it locked. isDefault: path is the default location, whose missing
// directories a writing command creates. Returns kExitOk, or prints why not and returns the
// exit code.
int prepareStore(const std::string &path, bool isDefault, StoreUse use, unsigned waitSeconds);

// For demo, which replaces the whole store: refuses, with the reason on stderr, a store that
// holds events or SEL records. Call once the store is set up.
int checkDemoTarget(const std::string &path);

} // namespace jrlctl
