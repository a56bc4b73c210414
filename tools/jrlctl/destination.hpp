// destination.hpp - checks on files jrlctl is asked to write.
#pragma once

#include <string>

namespace jrlctl
{

// kExitOk when file may receive an export; otherwise prints why and returns kExitFailed. An
// export never goes over the store (ZTJRL_STORE) or the files SQLite keeps beside it (-wal,
// -shm, -journal): the copy would replace the database the export is read from.
int refuseStoreDestination(const std::string &file);

} // namespace jrlctl
