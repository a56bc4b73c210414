// spool.hpp - what submit asks of the spool (cmd/spool.cpp, whose rows of the command table list
// the entries of the offline spool file and replay them to the log service).
#pragma once

namespace jrlctl
{

// True when the spool file now holds a whole entry that ends beyond sizeBefore bytes (the
// size before a submission; -1 when there was no file): the failed submission was kept.
bool spoolGainedWholeEntry(long long sizeBefore);

} // namespace jrlctl
