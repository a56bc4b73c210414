// Failures of the SubmitJRLog call's building steps: each is logged with the system's text,
// sends nothing and releases the bus and the half-built message (LeakSanitizer sees the rest).
#include "bus_test.hpp"

#include "submit/directbus_faults.hpp"
#include "ztjrlwrap.h"

#include <cerrno>

namespace
{

using ztjrl::directbus::BusStep;

// Makes one building step at a time fail with an injected error and checks the returned status,
// the logged line and that no default connection stays cached. The injected fault is state shared
// by the whole process, so it is cleared before each case, before the final good call and again in
// TearDown.
class DirectBusFaults : public zttest::PrivateBusTest
{
  protected:
    void TearDown() override
    {
        // Goes first, so that no fault outlives the test however its body ended.
        ztjrl::directbus::clearBusFaults();
        PrivateBusTest::TearDown();
    }
};

TEST_F(DirectBusFaults, EachFailingStepIsLoggedAndSendsNothing)
{
    struct StepCase {
        const char *name;
        BusStep step;
        int32_t expected;
        const char *line;
    };
    // Creating the call is the odd one out: it returns its own status and logs no system text,
    // while the other steps give the general failure and the text of EIO.
    constexpr StepCase kCases[] = {
        {"create the call", BusStep::NewMethodCall, SM_STATUS_NOT_AVAILABLE,
         "sd_bus_message_new_method_call failed\n"},
        {"fixed arguments", BusStep::AppendFixed, SM_STATUS_FAILURE,
         "Failed to append fixed args: Input/output error\n"},
        {"open the array", BusStep::OpenArray, SM_STATUS_FAILURE,
         "Failed to open a{ss} container: Input/output error\n"},
        {"open an entry", BusStep::OpenEntry, SM_STATUS_FAILURE,
         "Failed to open dict entry: Input/output error\n"},
        {"append a key", BusStep::AppendKey, SM_STATUS_FAILURE,
         "Failed to append dict key: Input/output error\n"},
        {"append a value", BusStep::AppendValue, SM_STATUS_FAILURE,
         "Failed to append dict value: Input/output error\n"},
        {"close an entry", BusStep::CloseEntry, SM_STATUS_FAILURE,
         "Failed to close dict entry: Input/output error\n"},
        {"close the array", BusStep::CloseArray, SM_STATUS_FAILURE,
         "Failed to close a{ss} container: Input/output error\n"},
    };
    for (const StepCase &c : kCases) {
        SCOPED_TRACE(c.name);
        cap_.clear();
        ztjrl::directbus::clearBusFaults();
        ztjrl::directbus::injectBusFault(c.step, -EIO);
        // The list is null, yet the entry steps are still reached, because "m" and "f" each become
        // a dictionary entry.
        EXPECT_EQ(JRLOGCMNSubmitEvent(2, 1, 2, "TST1", "m", "f", nullptr), c.expected);
        EXPECT_TRUE(cap_.has(c.line, 4)) << cap_.dump();
        EXPECT_TRUE(
            cap_.has("JRLOGCMNSubmitEvent: exit, returning " + std::to_string(c.expected) + "\n"));
        EXPECT_TRUE(zttest::noDefaultSystemBus()) << "bus reference kept after a failure";
    }
    // Asked once after the loop, so a call sent in any of the eight cases would show here.
    EXPECT_TRUE(takeCalls().empty());

    // With the faults gone the same call goes through on the same bus.
    ztjrl::directbus::clearBusFaults();
    EXPECT_EQ(JRLOGCMNSubmitEvent(2, 1, 2, "TST1", "m", "f", nullptr), SM_STATUS_SUCCESS);
    EXPECT_EQ(takeCalls().size(), 1u);
}

} // namespace
