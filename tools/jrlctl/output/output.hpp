// output.hpp - how jrlctl prints events: aligned tables, JSON lines, or the packed records.
#pragma once

#include "core/record_view.hpp"
#include "output/output_mode.hpp"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace jrlctl
{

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
// Prints a listing that arrives in blocks (newest first) as one: a table has one header line and
// the same column widths throughout. Raw records and, one at a time, the other formats go out as
// their blocks arrive; oldest first (-r) and a Redfish collection are printed at the end, from a
// copy of the records.
class EventStream;
class ListingOutput
{
  public:
    ListingOutput(std::FILE *out, Format f);
    ~ListingOutput();
    void add(const std::vector<EventView> &events);
    // Ends the listing: one that had no events says so ("-- No entries --" in a table).
    void end();
    size_t count() const { return count_; }

  private:
    std::FILE *out_;
    Format format_;
    bool collect_ = false;
    size_t count_ = 0;
    std::unique_ptr<EventStream> stream_;
    std::vector<std::vector<uint8_t>> kept_;
};

// A hex dump with offsets and ASCII, 16 bytes a line.
void hexDump(std::FILE *out, const uint8_t *p, size_t n);

} // namespace jrlctl
