// bus_test.hpp - the GoogleTest fixture that gives each test its own bus and log manager.
#pragma once

#include "private_bus.hpp"

#include "common/dlog_capture.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace zttest
{

// SetUp starts a private bus (with the stand-in service unless withService() says otherwise)
// and points the system bus address at it; TearDown stops both whatever the test did. The
// library must not keep the thread's default bus connection between calls: if it did, the
// next test's calls would still go to this test's (then dead) bus, so both ends check that no
// default connection is cached.
class PrivateBusTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(noDefaultSystemBus()) << "a default bus connection is still cached";
        std::string error;
        bus_ = PrivateBus::start(withService(), &error);
        ASSERT_TRUE(bus_) << error;
    }
    void TearDown() override
    {
        EXPECT_TRUE(noDefaultSystemBus()) << "the library kept its bus reference";
        if (bus_) {
            EXPECT_TRUE(bus_->stopService()) << "the test service did not exit cleanly";
        }
        bus_.reset();
    }
    virtual PrivateBus::With withService() const { return PrivateBus::With::Service; }

    std::vector<ReceivedCall> takeCalls()
    {
        auto calls = bus_->takeCalls();
        EXPECT_TRUE(calls.has_value()) << "the test service did not answer";
        return calls ? *calls : std::vector<ReceivedCall>{};
    }
    // The single call the service received; fails the test when there was not exactly one.
    ReceivedCall onlyCall()
    {
        auto calls = takeCalls();
        EXPECT_EQ(calls.size(), 1u);
        return calls.empty() ? ReceivedCall{} : calls.front();
    }

    DlogCapture cap_;
    std::unique_ptr<PrivateBus> bus_;
};

} // namespace zttest
