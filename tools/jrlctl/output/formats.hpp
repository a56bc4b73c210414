// formats.hpp - the event outputs chosen with -o: table (columns fitted to the terminal, the
// message taking the rest), short-iso, cat, json, json-pretty, json-seq and redfish, with
// --output-fields, -x, -r, --utc and colour as the display options say.
#pragma once

#include "core/record_view.hpp"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <string>
#include <vector>

namespace jrlctl
{

// Prints events in the format of display(); false (nothing printed) for the raw format, which
// the caller writes itself.
bool printFormatted(std::FILE *out, std::vector<EventView> events);

// One event as JSON: the record's fields, names of severity and category, the time in ISO 8601
// beside the seconds, the message and every attribute decoded; with explain the registry's
// explanation and recommended action. Texts that are not UTF-8 print with U+FFFD for their bad
// bytes, and "base64" holds them as they are, in the event's shape (see import).
nlohmann::ordered_json eventJson(const EventView &e, bool utc, bool explain);

// The names --output-fields accepts; false (with the unknown one in bad) otherwise.
bool checkFields(const std::vector<std::string> &fields, std::string &bad);

struct Column;
// A table's columns and their widths.
struct TableLayout {
    std::vector<const Column *> columns;
    std::vector<size_t> widths;
};

// Prints events one at a time, for listings that go on (follow): the table's columns are laid
// out once, from a first batch and a highest sequence number to expect, as the header shows
// them; each line is fitted to the width of its moment.
class EventStream
{
  public:
    EventStream(std::FILE *out, const std::vector<EventView> &sample, uint32_t maxSeq);
    void header();
    void event(const EventView &e);

  private:
    std::FILE *out_;
    TableLayout table_;
};

} // namespace jrlctl
