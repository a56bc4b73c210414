// sel_cli.hpp - the SEL subcommands list, info and show --id.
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
int cmdSelInfo(Format f);
// The record with this record ID, shown as sel show shows an index.
int cmdSelShowId(uint16_t recordId, Format f);

} // namespace jrlctl
