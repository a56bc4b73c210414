// The event service's own rules, without a server: event IDs and the $filter of a stream.
#include "serve/serve_events.hpp"

#include <gtest/gtest.h>

using namespace jrlctl::serve;

namespace
{

// An ID is two decimal numbers joined by a dot. The largest place, 4294967295 and 65535, must
// survive the round trip, while one more in either part is refused instead of wrapping round to
// another event's ID. Signs, blanks and a third part are refused as well.
TEST(EventIds, ReadBackWhatTheyWriteAndNothingElse)
{
    for (const EventPlace p : {EventPlace{0, 0}, EventPlace{41, 7}, EventPlace{4294967295u, 65535}})
        EXPECT_EQ(parseEventId(eventIdText(p)), p) << eventIdText(p);
    for (const char *bad : {"", "12", "12.", ".3", "1.2.3", "a.1", "1.65536", "4294967296.0",
                            "-1.0", " 1.0", "1.0 ", "+1.0"})
        EXPECT_FALSE(parseEventId(bad)) << "'" << bad << "'";
}

constexpr const char kEntries[] = "/redfish/v1/Managers/BMC/LogServices/EventLog/Entries/12";
constexpr const char kSelEntry[] = "/redfish/v1/Managers/BMC/LogServices/SEL/Entries/3";

// Tries each filter on two events that differ in registry, message and log, so the expected pair
// shows what was admitted and also what was kept out. The message ID may omit the version, but a
// version that is given must agree: 1.1 does not admit the 1.0 event.
TEST(EventFilters, AdmitWhatTheyName)
{
    const EventFacts fan{"JrlEvents.1.0.TSV0001", kEntries};
    const EventFacts sel{"JrlServe.1.0.SelRecordAdded", kSelEntry};
    struct Case {
        const char *filter;
        bool fan, sel;
    } const kCases[] = {
        {"MessageId eq 'JrlEvents.1.0.TSV0001'", true, false},
        {"MessageId eq JrlEvents.1.0.TSV0001", true, false},
        {"MessageId eq 'JrlEvents.TSV0001'", true, false}, // without the version
        {"MessageId eq 'JrlEvents.1.1.TSV0001'", false, false},
        {"MessageId eq 'TSV0001'", false, false},
        {"MessageId ne 'JrlEvents.1.0.TSV0001'", false, true},
        {"RegistryPrefix eq JrlServe", false, true},
        {"RegistryPrefix eq 'JrlEvents' or RegistryPrefix eq 'JrlServe'", true, true},
        {"ResourceType eq LogEntry", true, true},
        {"ResourceType eq '#LogEntry'", true, true},
        {"ResourceType eq Manager", false, false},
        {"OriginResource eq '/redfish/v1/Managers/BMC/LogServices/SEL/Entries/3'", false, true},
        // A log service names its entries only with SubordinateResources.
        {"OriginResource eq /redfish/v1/Managers/BMC/LogServices/SEL", false, false},
        {"OriginResource eq /redfish/v1/Managers/BMC/LogServices/SEL and SubordinateResources eq "
         "true",
         false, true},
        {"SubordinateResources eq true and OriginResource eq /redfish/v1/Managers/BMC/", true,
         true},
        // A prefix of a segment is not a parent.
        {"OriginResource eq /redfish/v1/Managers/BMC/LogServices/SE and SubordinateResources eq "
         "true",
         false, false},
        {"not (RegistryPrefix eq JrlServe)", true, false},
        {"(MessageId eq JrlEvents.1.0.TSV0001 or RegistryPrefix eq JrlServe) and ResourceType eq "
         "LogEntry",
         true, true},
        {"RegistryPrefix eq JrlEvents and MessageId eq JrlServe.1.0.SelRecordAdded", false, false},
        {"EventFormatType eq Event", true, true},
        {"EventFormatType eq MetricReport", false, false},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.filter);
        std::string error;
        auto f = EventFilter::parse(c.filter, error);
        // ASSERT and not EXPECT, because the checks below dereference the filter.
        ASSERT_TRUE(f) << error;
        EXPECT_EQ(f->admits(fan), c.fan);
        EXPECT_EQ(f->admits(sel), c.sel);
    }
}

// Covers expressions that break off, unknown properties and operators, unbalanced brackets or
// quotes, and a value that is not a boolean.
TEST(EventFilters, RefuseWhatTheyCannotRead)
{
    for (const char *bad :
         {"", "MessageId", "MessageId eq", "MessageId gt 'x'", "Severity eq OK",
          "MessageId eq 'unclosed", "(MessageId eq x", "MessageId eq x)", "MessageId eq x and",
          "MessageId eq x xor y", "SubordinateResources eq maybe", "not"}) {
        // Declared afresh for each case, so a reason left by the previous one cannot satisfy the
        // check that a refusal explains itself.
        std::string error;
        EXPECT_FALSE(EventFilter::parse(bad, error)) << "'" << bad << "'";
        EXPECT_FALSE(error.empty()) << "'" << bad << "'";
    }
}

} // namespace
