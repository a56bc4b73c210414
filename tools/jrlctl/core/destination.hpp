// destination.hpp - checks on files jrlctl is asked to write.
#pragma once

#include <string>

namespace jrlctl
{

// kExitOk when file may receive an export; otherwise prints why and returns kExitFailed. An
// export never goes over the store (its path store, "" for none) or the files kept beside it
// (SQLite's -wal, -shm, -journal, the writers' -queue): the copy would replace what the store
// is read from or what its writers share.
int refuseStoreDestination(const std::string &store, const std::string &file);

} // namespace jrlctl
