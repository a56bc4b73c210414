// sel_cli.hpp - the SEL subcommands list, info, show by record ID and time.
#pragma once

#include "cmd/commands.hpp"

#include <cstdint>
#include <optional>

namespace jrlctl
{

struct SelListArgs {
    std::optional<uint32_t> first, lastIndex; // an index range (the last one optional)
    std::optional<uint32_t> last;             // --last N: the newest N records
    bool raw = false;                         // add the raw bytes as the last column
};

int cmdSelList(const SelListArgs &a, Format f);
// Entries, the records' format, the last addition, erasure and overflow as the records tell
// them; what only the controller could tell (free space) is said to be unknown.
int cmdSelInfo(Format f);
// sel time get / set: refused, the controller's SEL clock is out of the library's reach.
int cmdSelTime(bool set);
// The record with this record ID, shown as sel show --index shows an index.
int cmdSelShowId(uint16_t recordId, Format f);

} // namespace jrlctl
