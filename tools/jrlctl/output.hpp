// output.hpp - how jrlctl prints events: aligned tables, JSON lines, or the packed records.
#pragma once

#include "record_view.hpp"

#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace jrlctl
{

enum class Format { Table, Json, Raw };

// Terminal width for cutting long texts: $COLUMNS, else the terminal's, else 0 (no cutting,
// e.g. when the output goes to a pipe).
size_t terminalWidth();
// s cut to width characters, the last three of them "..." (width 0 = no cut).
std::string cutToWidth(const std::string &s, size_t width);

// Every field and every attribute of one event, decoded; hex adds the record's bytes.
void printDetail(std::FILE *out, const EventView &e, bool hex);
// The event as one JSON object with every attribute decoded.
nlohmann::ordered_json toJson(const EventView &e);
// The events in the chosen format; all but raw as the display options say (formats.hpp).
void printEvents(std::FILE *out, const std::vector<EventView> &events, Format f);
// A hex dump with offsets and ASCII, 16 bytes a line.
void hexDump(std::FILE *out, const uint8_t *p, size_t n);

} // namespace jrlctl
