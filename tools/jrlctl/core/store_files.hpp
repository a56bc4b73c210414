// store_files.hpp - the files a store keeps beside it, named as the store names them.
#pragma once

#include "ztsim.h"

#include <string>

namespace jrlctl
{

// The path of the store's companion file which (ZTSIM_STORE_WAL, ...: SQLite's write-ahead log,
// shared-memory index and rollback journal, the writers' queue).
inline std::string companionFile(const std::string &store, ztsim_store_companion which)
{
    return store + ztsim_store_companion_suffix(which);
}

} // namespace jrlctl
