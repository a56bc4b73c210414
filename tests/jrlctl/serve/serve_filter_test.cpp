// The $filter language of jrlctl serve: what parses, what it matches, and which part of it the
// library's own filtered listings are trusted with (TZ=UTC0).
#include "serve/serve_filter.hpp"

#include <gtest/gtest.h>

namespace
{

using jrlctl::serve::EntryFields;
using jrlctl::serve::Filter;
using jrlctl::serve::LibrarySelection;
using jrlctl::serve::parseIsoTime;

// 2026-12-01T10:00:00Z
constexpr int64_t kTen = 1796119200;

// Builds an event entry whose registry ID is the short one with "JrlEvents.1.0." in front. In the
// ranks used here 1 is Warning and -1 is unspecified. Agent and category keep their defaults,
// which the filter treats as absent.
EntryFields entry(uint32_t id, int64_t created, int rank, const std::string &msgId,
                  const std::string &message)
{
    EntryFields e;
    e.id = id;
    e.created = created;
    e.severityRank = rank;
    e.messageId = msgId;
    e.registryMessageId = "JrlEvents.1.0." + msgId;
    e.entryType = "Event";
    e.message = message;
    return e;
}

// Compares whole messages, position included. Positions count characters from 1 and point at the
// start of the offending token: in "Severity eq 'Fatal'" the opening quote is character 13. Where
// the text runs out too early, the message says "at the end" instead.
TEST(ServeFilter, ParseErrorsSayWhere)
{
    struct Case {
        const char *text;
        const char *error;
    };
    const Case cases[] = {
        {"", "empty filter"},
        {"Severity", "expected eq, ne, gt, ge, lt or le at the end"},
        {"Colour eq 'red'", "unknown property 'Colour' at 1"},
        {"Severity eq 'Fatal'", "Severity takes 'OK', 'Warning' or 'Critical' at 13"},
        {"Severity eq 'OK' and", "expected a property name at the end"},
        {"(Severity eq 'OK'", "expected ')' at the end"},
        {"Severity eq 'OK')", "expected 'and', 'or' or the end at 17"},
        {"MessageId gt 'A'", "this property takes eq or ne only at 11"},
        {"Created ge 5", "Created takes a date-time in quotes that the calendar has, e.g. "
                         "'2026-12-01T10:00:00Z', not '5' at 12"},
        {"Created ge '2026-13-01'",
         "Created takes a date-time in quotes that the calendar has, e.g. "
         "'2026-12-01T10:00:00Z', not '2026-13-01' at 12"},
        {"Created ge '2026-02-30'",
         "Created takes a date-time in quotes that the calendar has, e.g. "
         "'2026-12-01T10:00:00Z', not '2026-02-30' at 12"},
        {"Id eq 'x'", "Id takes a whole number at 7"},
        {"Message eq 'x'", "Message is matched with contains() or startswith() at 1"},
        {"contains(Severity,'x')", "contains takes Message or MessageId at 10"},
        {"contains(Message,'x'", "expected ')' at the end"},
        {"MessageId eq 'unterminated", "unterminated string starting at 14"},
        {"Id eq 1 ; drop", "unexpected character ';' at 9"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        std::string error;
        EXPECT_FALSE(Filter::parse(c.text, error));
        EXPECT_EQ(error, c.error);
    }
    // Deep nesting is refused, not recursed into without end.
    std::string deep(10000, '(');
    std::string error;
    // The brackets are never closed, so this text would be refused in any case; only the wording
    // checked next shows that the depth limit stopped it.
    EXPECT_FALSE(Filter::parse(deep + "Id eq 1", error));
    EXPECT_NE(error.find("nested too deeply"), std::string::npos);
}

// Tries every filter on one entry: Id 42, a Warning, created at 10:00:00 UTC.
TEST(ServeFilter, MatchesAsODataReadsIt)
{
    // The apostrophe in the message is there for the contains case, where a doubled quote inside a
    // literal stands for one quote and letter case is ignored.
    const EntryFields e = entry(42, kTen, 1, "ZTP0007", "Fan 2 at 900 RPM, it's slow");
    struct Case {
        const char *text;
        bool match;
    };
    // The times all come down to whole seconds since the epoch: 11:00 at +01:00 is 10:00 UTC, the
    // fraction .750 is dropped, and a bare date means its midnight, ten hours before the entry.
    // Severities compare by rank, with OK below Warning and Warning below Critical.
    const Case cases[] = {
        {"Id eq 42", true},
        {"Id gt 42", false},
        {"Severity eq 'Warning'", true},
        {"Severity gt 'OK' and Severity lt 'Critical'", true},
        {"not Severity eq 'Warning'", false},
        {"Severity eq 'OK' or Severity eq 'Critical'", false},
        {"Severity eq 'OK' or (Severity eq 'Warning' and Id le 42)", true},
        {"Created eq '2026-12-01T10:00:00Z'", true},
        {"Created eq '2026-12-01T11:00:00+01:00'", true},
        {"Created eq '2026-12-01T10:00:00.750Z'", true},
        {"Created gt '2026-12-01T10:00:00Z'", false},
        {"Created ge '2026-12-01'", true},
        {"MessageId eq 'ZTP0007'", true},
        {"MessageId eq 'JrlEvents.1.0.ZTP0007'", true},
        {"MessageId ne 'ZTP0007'", false},
        {"EntryType eq 'Event'", true},
        {"startswith(MessageId,'ztp')", true},
        {"startswith(MessageId,'JrlEvents.1.0.ZTP')", true},
        {"contains(Message,'IT''S SLOW')", true},
        {"contains(Message,'fast')", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        std::string error;
        auto f = Filter::parse(c.text, error);
        ASSERT_TRUE(f) << error;
        EXPECT_EQ(f->matches(e), c.match);
    }
}

// Agent and Category, which SEL records lack, and an event of unspecified severity, which is
// no severity a filter names.
TEST(ServeFilter, AgentCategoryAndUnspecifiedSeverity)
{
    // Rank -1 lies below OK, yet the entry must not act as a very low severity: eq and ge 'OK'
    // both fail on it, and only the negated comparison takes it in.
    EntryFields event = entry(7, kTen, -1, "ZTP0007", "Fan 2 at 900 RPM");
    event.agent = 12;
    event.category = 4;
    // Agent and category stay unset here. An absent value differs from every number, so "Agent ne
    // 12" matches, but it has no order, so "Category gt 4" does not.
    EntryFields sel = entry(8, kTen, 1, "", "Fan 2 lower critical");
    sel.entryType = "SEL";
    struct Case {
        const char *text;
        bool event, sel;
    };
    const Case cases[] = {
        {"Agent eq 12", true, false},
        {"Agent ne 12", false, true},
        {"Category eq 4 and Agent eq 12", true, false},
        {"Category gt 4", false, false},
        {"Severity eq 'OK'", false, false},
        {"not (Severity eq 'OK')", true, true},
        {"Severity ge 'OK'", false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        std::string error;
        auto f = Filter::parse(c.text, error);
        ASSERT_TRUE(f) << error;
        EXPECT_EQ(f->matches(event), c.event);
        EXPECT_EQ(f->matches(sel), c.sel);
    }
    std::string error;
    EXPECT_FALSE(Filter::parse("Agent eq 'x'", error));
    EXPECT_NE(error.find("Agent takes a whole number"), std::string::npos) << error;
}

// Checks which part of a filter is handed to the library as severities, message prefixes and a
// time range. When exact is true that selection equals the filter; otherwise it may be wider and
// the entries still need matches().
TEST(ServeFilter, LibraryGetsOnlyWhatItSelectsExactly)
{
    struct Case {
        const char *text;
        // These are the library's severity numbers, which run the other way from the ranks above:
        // 1 is Critical, 2 Warning and 3 OK. An empty list sets no limit.
        std::vector<uint16_t> severities;
        std::vector<std::string> prefixes;
        // Both ends are inclusive and 0 leaves an end open. "Created gt" 10:00:00 therefore
        // becomes kTen + 1, while "le" a day later stays kTen + 86400.
        int64_t since, until;
        bool exact, none;
    };
    // An "and" can be handed over in part: with "Agent eq 12 and Severity eq 'Critical'" the
    // library narrows to severity 1 and the agent is tested afterwards. An "or" with Id cannot,
    // since entry 3 may have any severity and narrowing would lose it.
    const Case cases[] = {
        {"Severity eq 'Critical'", {1}, {}, 0, 0, true, false},
        {"Severity ge 'Warning'", {2, 1}, {}, 0, 0, true, false},
        // Unspecified (severity 0) is not OK, and the library's filters read 0 as "any": "not
        // OK" takes it in and is tested here.
        {"not (Severity eq 'OK')", {}, {}, 0, 0, false, false},
        {"Severity eq 'OK'", {3}, {}, 0, 0, true, false},
        {"Severity ne 'OK' and Severity ge 'Warning'", {2, 1}, {}, 0, 0, true, false},
        {"Agent eq 12 and Severity eq 'Critical'", {1}, {}, 0, 0, false, false},
        {"Severity eq 'OK' and Severity eq 'Critical'", {}, {}, 0, 0, true, true},
        {"startswith(MessageId,'ZTP') or startswith(MessageId,'ZTH')",
         {},
         {"ZTP", "ZTH"},
         0,
         0,
         true,
         false},
        {"startswith(MessageId,'ZTPX0')", {}, {}, 0, 0, false, false},
        {"Created gt '2026-12-01T10:00:00Z' and Created le '2026-12-02T10:00:00Z'",
         {},
         {},
         kTen + 1,
         kTen + 86400,
         true,
         false},
        {"Created eq '2026-12-01T10:00:00Z'", {}, {}, kTen, kTen, true, false},
        {"Created ne '2026-12-01T10:00:00Z'", {}, {}, 0, 0, false, false},
        {"Created gt '2026-12-02T00:00:00Z' and Created lt '2026-12-01T00:00:00Z'",
         {},
         {},
         0,
         0,
         true,
         true},
        {"EntryType eq 'SEL'", {}, {}, 0, 0, true, true},
        {"EntryType ne 'SEL' and Severity eq 'Warning'", {2}, {}, 0, 0, true, false},
        {"Severity eq 'Critical' or Id eq 3", {}, {}, 0, 0, false, false},
        {"contains(Message,'fan')", {}, {}, 0, 0, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        std::string error;
        auto f = Filter::parse(c.text, error);
        ASSERT_TRUE(f) << error;
        const LibrarySelection s = f->librarySelection();
        EXPECT_EQ(s.none, c.none);
        // A filter that no library entry can meet leaves nothing to list, so the other fields
        // carry no meaning. The flag has to be looked at first: the empty severity list of "OK and
        // Critical" would otherwise read as no limit at all.
        if (c.none)
            continue;
        EXPECT_EQ(s.exact, c.exact);
        EXPECT_EQ(s.severities, c.severities);
        EXPECT_EQ(s.prefixes, c.prefixes);
        EXPECT_EQ(s.since, c.since);
        EXPECT_EQ(s.until, c.until);
    }
}

// Seconds may be left out, and an offset is taken off to reach UTC: 05:30 at -04:30 is 10:00.
// Refused are an hour without minutes, a one-digit offset, hour 24 and anything after a complete
// time.
TEST(ServeFilter, IsoTimes)
{
    EXPECT_EQ(parseIsoTime("2026-12-01T10:00:00Z"), kTen);
    EXPECT_EQ(parseIsoTime("2026-12-01T10:00Z"), kTen);
    EXPECT_EQ(parseIsoTime("2026-12-01T05:30:00-04:30"), kTen);
    EXPECT_EQ(parseIsoTime("2026-12-01 10:00:00"), kTen); // local time, TZ=UTC0
    for (const char *bad : {"2026-12-01T10", "2026-12-01T10:00:00+1", "2026-12-01T24:00:00Z",
                            "2026-12-01X", "12/01/2026", "2026-12-01T10:00:00Zjunk"})
        EXPECT_FALSE(parseIsoTime(bad)) << bad;
    // Written times carry a numeric offset, even for UTC, where the parser also takes "Z".
    EXPECT_EQ(jrlctl::serve::isoTime(kTen), "2026-12-01T10:00:00+00:00");
}

} // namespace
