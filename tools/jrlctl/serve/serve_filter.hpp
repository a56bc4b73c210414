// serve_filter.hpp - the Redfish $filter expressions jrlctl serve understands, parsed once per
// request and evaluated against log entries; plus the part of an expression the library's own
// filtered listings can apply before paging.
//
// Grammar (OData's, the part Redfish clients use):
//   expr    := or
//   or      := and ("or" and)*
//   and     := unary ("and" unary)*
//   unary   := "not" unary | "(" expr ")" | compare | call
//   compare := PROPERTY OP literal        OP: eq ne gt ge lt le
//   call    := ("contains" | "startswith") "(" PROPERTY "," STRING ")"
//   literal := 'text' (a doubled '' stands for one ') | number | true | false
// Properties: Id (number), Created (date-time in quotes, ISO 8601 with or without offset),
// Severity ('OK' < 'Warning' < 'Critical'), MessageId ('Registry.Major.Minor.ID' or the bare
// ID), EntryType ('Event' or 'SEL'), Message (text; contains and startswith only).
// contains and startswith ignore the case of the letters A to Z, as the library's keyword and
// prefix filters do.
#pragma once

#include "core/text.hpp"
#include "core/timespec.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace jrlctl::serve
{

// What a filter is evaluated against: one LogEntry's properties.
struct EntryFields {
    uint32_t id = 0;
    int64_t created = 0;
    int severityRank = 0;  // -1 unspecified, 0 OK, 1 Warning, 2 Critical
    std::string messageId; // bare ID, empty for SEL records
    std::string registryMessageId;
    std::string entryType; // "Event" or "SEL"
    std::string message;
    int64_t agent = -1, category = -1; // -1: none (SEL records)
};

// The library-side part of a filter: what the filtered listings can select. exact tells whether
// the selection is the filter itself (so the library's totals are the answer) or only a
// superset that every entry must still be tested against.
struct LibrarySelection {
    std::vector<uint16_t> severities;  // empty = any
    std::vector<std::string> prefixes; // empty = any
    int64_t since = 0, until = 0;      // 0 = no bound
    bool exact = true;
    bool none = false; // nothing can match (e.g. EntryType eq 'SEL' over the event log)
};

class Filter
{
  public:
    ~Filter();
    Filter(Filter &&) noexcept;
    Filter &operator=(Filter &&) noexcept;

    // Parses text; on a syntax or type error returns nothing and sets error to a message for
    // the client ("unknown property 'Foo'", "expected ')' at 17", ...).
    static std::optional<Filter> parse(const std::string &text, std::string &error);

    bool matches(const EntryFields &e) const;

    // The selection the event log's filtered listings can make for this filter.
    LibrarySelection librarySelection() const;

    struct Node;

  private:
    explicit Filter(std::unique_ptr<Node> root);
    std::unique_ptr<Node> root_;
};

// The times of $filter and of the resources, as everywhere in jrlctl.
using jrlctl::isoTime;
using jrlctl::parseIsoTime;

} // namespace jrlctl::serve
