// sim_store_vfs.hpp - the SQLite file system layer of the log store: the system's own, with the
// writes of each commit to the WAL gathered into one.
#pragma once

namespace ztsim
{

// The name to open the store's connections with (sqlite3_open_v2's zVfs); nullptr (the
// default layer) when it could not be set up.
const char *store_vfs_name();

} // namespace ztsim
