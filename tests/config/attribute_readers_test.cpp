// Readers of the IPv4 address, the service tag and the SNMPv3 anti-hammering capability.
#include "common/dlog_capture.hpp"
#include "ztjrlwrap.h"
#include "ztsim.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{

// Sets attributes in the simulated store, calls a reader, and checks the status, the caller's
// buffer and the size the reader asked the store for. The address reader first reads the enable
// attribute and goes on to the address only when it is 1. The other two readers make a single read
// each. They differ in how they report failure: the address reader passes on the store's code for
// the address, the service tag reader replaces it with SM_STATUS_FAILURE, and the anti-hammering
// reader answers 0.
constexpr const char kEnable[] = "Varon.Embedded.1#CurrentIPv4.1#Enable";
constexpr const char kAddress[] = "Varon.Embedded.1#CurrentIPv4.1#Address";
constexpr const char kServiceTag[] = "System.Embedded.1#ServerInfo.1#ServiceTag";
constexpr const char kAntiHammering[] = "Varon.Embedded.1#SNMP.1#SNMPV3AntiHammeringCapability";

class AttributeReaders : public ::testing::Test
{
  protected:
    // Constructing the capture resets the simulator, so each test starts without attributes from
    // the one before.
    zttest::DlogCapture cap;
};

TEST_F(AttributeReaders, CurrentIPv4AddressWhenEnabled)
{
    ztsim_config_set_attr_int(kEnable, 1);
    ztsim_config_set_attr(kAddress, "198.51.100.254");
    char addr[16];
    // Filled with non-zero bytes, so the string comparison passes only if the call wrote the
    // terminator itself.
    std::memset(addr, 'x', sizeof addr);
    ASSERT_EQ(GetCurrentIPv4Addr(addr), 0);
    EXPECT_STREQ(addr, "198.51.100.254");
    int32_t kind = 0;
    ASSERT_EQ(ztsim_config_last_attr_read(kEnable, nullptr, nullptr, &kind), 1);
    EXPECT_EQ(kind, 2);
    uint32_t size = 0, bufCap = 0;
    ASSERT_EQ(ztsim_config_last_attr_read(kAddress, &size, &bufCap, nullptr), 1);
    // 16 bytes hold the longest dotted address, 15 characters, plus its terminator. Callers must
    // supply at least that much, since the reader receives no size.
    EXPECT_EQ(size, 16u);
    EXPECT_EQ(bufCap, 16u);
    EXPECT_TRUE(cap.has("GetCurrentIPv4Addr Enter\n", 9));
    EXPECT_TRUE(cap.has("GetCurrentIPv4Addr isIPv4Enabled=1\n", 9));
    EXPECT_TRUE(cap.has("GetCurrentIPv4Addr ipv4Address=198.51.100.254\n", 9));
    EXPECT_TRUE(cap.has("GetCurrentIPv4Addr Exiting\n", 9));
}

TEST_F(AttributeReaders, CurrentIPv4AddressWhenDisabledOrUnknown)
{
    struct Case {
        const char *name;
        bool readable;
        int32_t enable;
        const char *line;
    };
    // Only 1 counts as enabled; 2 is refused just like 0. An unreadable attribute is logged as 0
    // and gives SM_STATUS_FAILURE, not the store's 0x127.
    constexpr Case kCases[] = {
        {"enable reads 2", true, 2, "GetCurrentIPv4Addr isIPv4Enabled=2\n"},
        {"enable reads 0", true, 0, "GetCurrentIPv4Addr isIPv4Enabled=0\n"},
        {"enable unreadable", false, 0, "GetCurrentIPv4Addr isIPv4Enabled=0\n"},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        ztsim_reset();
        ztsim_dlog_capture(1);
        if (c.readable)
            ztsim_config_set_attr_int(kEnable, c.enable);
        else
            ztsim_config_fail_attr(kEnable, 0x127);
        // The address is readable in every row, so the refusal can come only from the enable
        // attribute.
        ztsim_config_set_attr(kAddress, "192.0.2.1");
        char addr[16] = "untouched";
        EXPECT_EQ(GetCurrentIPv4Addr(addr), SM_STATUS_FAILURE);
        EXPECT_STREQ(addr, "untouched");
        EXPECT_EQ(ztsim_config_attr_calls(kAddress), 0u);
        EXPECT_TRUE(cap.has(c.line, 9)) << cap.dump();
        EXPECT_FALSE(cap.has("GetCurrentIPv4Addr Exiting\n"));
    }
}

TEST_F(AttributeReaders, CurrentIPv4AddressUnreadableGivesTheStoresCode)
{
    ztsim_config_set_attr_int(kEnable, 1);
    ztsim_config_fail_attr(kAddress, 0x4321);
    char addr[16] = "";
    // Unlike a refusal on the enable attribute, a failed address read still logs the exit line;
    // only the line with the address is left out.
    EXPECT_EQ(GetCurrentIPv4Addr(addr), 0x4321);
    EXPECT_TRUE(cap.has("GetCurrentIPv4Addr Exiting\n", 9));
    EXPECT_EQ(cap.dump().find("ipv4Address="), std::string::npos);

    // An address that does not fit the 16-byte buffer is the store's failure, not an overrun.
    ztsim_config_fail_attr(kAddress, 0);
    // 16 characters need 17 bytes with the terminator, one more than the reader offers. Index 16
    // of the larger guard buffer is the first byte past that limit and must keep its fill.
    ztsim_config_set_attr(kAddress, "1234567890123456");
    char guard[32];
    std::memset(guard, 'g', sizeof guard);
    EXPECT_NE(GetCurrentIPv4Addr(guard), 0);
    EXPECT_EQ(guard[16], 'g');
}

TEST_F(AttributeReaders, CurrentIPv4AddressIntoNullIsRefused)
{
    // Enabled and readable, so the null pointer is the only reason left to refuse, and the address
    // is not even read.
    ztsim_config_set_attr_int(kEnable, 1);
    ztsim_config_set_attr(kAddress, "192.0.2.1");
    EXPECT_EQ(GetCurrentIPv4Addr(nullptr), SM_STATUS_FAILURE);
    EXPECT_EQ(ztsim_config_attr_calls(kAddress), 0u);
}

TEST_F(AttributeReaders, ServiceTag)
{
    ztsim_config_set_attr(kServiceTag, "7XK2Q93");
    char tag[64];
    ASSERT_EQ(GetSysServiceTag(tag), 0);
    EXPECT_STREQ(tag, "7XK2Q93");
    uint32_t size = 0, bufCap = 0;
    ASSERT_EQ(ztsim_config_last_attr_read(kServiceTag, &size, &bufCap, nullptr), 1);
    EXPECT_EQ(size, 64u);
    EXPECT_EQ(bufCap, 64u);
    EXPECT_TRUE(cap.has("GetSysServiceTag Enter\n", 9));
    EXPECT_TRUE(cap.has("GetSysServiceTag Exiting\n", 9));

    // Drops the lines of the successful call; its exit line would otherwise make the check for a
    // missing one fail.
    cap.clear();
    ztsim_config_fail_attr(kServiceTag, 0x55);
    EXPECT_EQ(GetSysServiceTag(tag), SM_STATUS_FAILURE);
    EXPECT_TRUE(cap.has("GetSysServiceTag Enter\n", 9));
    EXPECT_FALSE(cap.has("GetSysServiceTag Exiting\n"));
    EXPECT_EQ(GetSysServiceTag(nullptr), SM_STATUS_FAILURE);
}

TEST_F(AttributeReaders, AntiHammeringOnlyForExactlyOne)
{
    struct Case {
        const char *name;
        const char *value; // nullptr: unreadable
        int32_t expected;
    };
    // The value is compared as a whole string: "10" starts with 1 but gives 0. The long value
    // exceeds the 19 characters that fit in 20 bytes with a terminator, so it also reads as 0.
    constexpr Case kCases[] = {
        {"one", "1", 1},
        {"ten", "10", 0},
        {"zero", "0", 0},
        {"empty", "", 0},
        {"unreadable", nullptr, 0},
        {"too long for the buffer", "1111111111111111111111111", 0},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        ztsim_reset();
        ztsim_dlog_capture(1);
        if (c.value)
            ztsim_config_set_attr(kAntiHammering, c.value);
        EXPECT_EQ(SnmpV3AntiHammeringEnabledDisabled(), c.expected);
        uint32_t size = 0, bufCap = 0;
        ASSERT_EQ(ztsim_config_last_attr_read(kAntiHammering, &size, &bufCap, nullptr), 1);
        EXPECT_EQ(size, 20u);
        EXPECT_EQ(bufCap, 20u);
        // This reader logs nothing on any path. Capture was turned on again after the reset, so
        // the zero count is meaningful.
        EXPECT_EQ(ztsim_dlog_count(), 0u) << cap.dump();
    }
}

} // namespace
