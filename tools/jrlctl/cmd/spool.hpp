// spool.hpp - the spool subcommands: list the entries of the offline spool file, and replay
// them to the log service once it is reachable again.
#pragma once

#include <CLI/CLI.hpp>

#include <functional>

namespace jrlctl
{

// Adds "spool list", "spool replay" and "spool replay --dry-run" to app; their callbacks set
// run.
// spool list and spool replay [--dry-run].
int runSpoolList();
int runSpoolReplay(bool dryRun);

// True when the spool file now holds a whole entry that ends beyond sizeBefore bytes (the
// size before a submission; -1 when there was no file): the failed submission was kept.
bool spoolGainedWholeEntry(long long sizeBefore);

} // namespace jrlctl
