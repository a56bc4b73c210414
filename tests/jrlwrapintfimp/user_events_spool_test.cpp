// The records the special events build, byte for byte: the service is unreachable, so each
// record lands in the spool file, whose entries are read back here. Runs in a private mount
// namespace with an empty /var/run/jrlpop.
#include "common/dlog_capture.hpp"
#include "ztjrlwrap.h"
#include "ztsim.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace
{

constexpr const char kSpool[] = "/var/run/jrlpop/DMDownJRLog";

struct Attribute {
    uint16_t tag;
    std::string value;
};

struct Record {
    uint16_t agent = 0, category = 0, severity = 0;
    std::string msgID;
    std::vector<Attribute> attrs;
};

// Copies the bytes out, since a field may start at an offset that is not aligned for T. It takes
// host byte order and does not check the range: the caller has to know that at + sizeof(T) lies
// within b.
template <typename T> T readAt(const std::string &b, size_t at)
{
    T v{};
    std::memcpy(&v, b.data() + at, sizeof v);
    return v;
}

// The event records of the spool file, in order.
std::vector<Record> spooledRecords()
{
    // A spool file that does not exist reads as an empty string, so the result is then an empty
    // vector.
    std::ifstream in(kSpool, std::ios::binary);
    std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<Record> out;
    size_t at = 0;
    while (at + 8 <= file.size()) {
        // The length counts the 4-byte kind and the record but not itself. For a 100-byte record
        // it is 104: the record starts at at + 8, and the next entry at at + 108.
        uint32_t len = readAt<uint32_t>(file, at);
        EXPECT_EQ(readAt<uint32_t>(file, at + 4), 0u); // a new event
        std::string rec = file.substr(at + 8, len - 4);
        at += 4 + len;
        Record r;
        // A record starts with its own total size, which must agree with what the entry's length
        // leaves for it.
        EXPECT_EQ(readAt<uint16_t>(rec, 0), rec.size());
        r.category = readAt<uint16_t>(rec, 2);
        r.agent = readAt<uint16_t>(rec, 8);
        r.severity = readAt<uint16_t>(rec, 10);
        // Going through c_str() ends the ID at its first NUL, so the fields after it do not become
        // part of the text.
        r.msgID = std::string(rec.c_str() + 20);
        uint32_t count = readAt<uint32_t>(rec, 32);
        size_t p = 36;
        for (uint32_t i = 0; i < count && p + 4 <= rec.size(); ++i) {
            uint16_t tag = readAt<uint16_t>(rec, p);
            uint16_t n = readAt<uint16_t>(rec, p + 2);
            r.attrs.push_back({tag, rec.substr(p + 4, n)});
            // Attributes follow each other without padding: a 4-byte header of tag and length,
            // then n bytes of value. A value of 8 bytes moves p by 12.
            p += 4 + n;
        }
        out.push_back(std::move(r));
    }
    return out;
}

class SpooledSpecialEvents : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        std::remove(kSpool);
        // Submission throws from here on, which sends the records to the spool file. The file is
        // removed first, so that the entries read back come from this test alone.
        ztsim_fault("JRL::SubmitJRLog", ZTSIM_FAULT_THROW, 0, "bus down", 0);
    }
    void TearDown() override { std::remove(kSpool); }

    zttest::DlogCapture cap;
};

// Built from a count, because a "\0" literal converted to std::string would give an empty string.
const std::string kNul(1, '\0');

TEST_F(SpooledSpecialEvents, TestInstanceCarriesEveryTestArgument)
{
    ztsim_registry_set_test_args("AB12", "a;b;;c");
    char id[] = "AB12";
    // A spooled record counts as not submitted, so there is no follow-up.
    EXPECT_EQ(ZTJRLWRAPGenerateTestEvent(id), SM_STATUS_FAILURE);
    std::vector<Record> recs = spooledRecords();
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0].agent, 60);
    EXPECT_EQ(recs[0].category, 0);
    EXPECT_EQ(recs[0].severity, 0);
    EXPECT_EQ(recs[0].msgID, "AB12");
    ASSERT_EQ(recs[0].attrs.size(), 1u);
    EXPECT_EQ(recs[0].attrs[0].tag, TLV_TAG_JRL_MessageArguments);
    // Each argument ends with a NUL and one more closes the list: 2 + 2 + 1 + 2 + 1 = 8 bytes. The
    // empty third argument leaves a lone NUL. The explicit length is needed to keep the bytes
    // after the first NUL.
    EXPECT_EQ(recs[0].attrs[0].value, std::string("a\0b\0\0c\0\0", 8));
}

TEST_F(SpooledSpecialEvents, EnhancedTestInstanceCarriesTheFixedAttributesWithTheirNuls)
{
    ztsim_registry_set_test_args("AB12", "x");
    // The arguments are registered under the upper-case ID, so they are found only if the call
    // changes the case before it asks the registry.
    char id[] = "ab12";
    EXPECT_EQ(ZTJRLWRAPGenerateEnhancedEvent(id), SM_STATUS_FAILURE);
    std::vector<Record> recs = spooledRecords();
    ASSERT_EQ(recs.size(), 1u);
    // The NUL belongs to each value's length. The message arguments have a second one that closes
    // their list; the other attributes are single strings and do not.
    const std::vector<std::pair<uint16_t, std::string>> expected = {
        {TLV_TAG_JRL_MessageArguments, "x" + kNul + kNul},
        {TLV_TAG_JRL_UserName, "Test-User" + kNul},
        {TLV_TAG_JRL_Ipaddress, "192.168.0.123" + kNul},
        {TLV_TAG_JRL_Component, "TEST-TOOL" + kNul},
    };
    ASSERT_EQ(recs[0].attrs.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(recs[0].attrs[i].tag, expected[i].first);
        EXPECT_EQ(recs[0].attrs[i].value, expected[i].second);
    }
}

TEST_F(SpooledSpecialEvents, UserEventArgumentsInOrder)
{
    JRLogEnhancedLOG r;
    std::memset(&r, 0, sizeof r);
    r.Interface = LOCAL_QORADM_INTERFACE;
    std::strcpy(r.UserName, "root");
    std::strcpy(r.IPAddress, "192.0.2.3");
    std::strcpy(r.MesgID, "JCP040");
    std::strcpy(r.JCP040Arg, "JID_001");
    std::strcpy(r.Config_JobName, "Export");
    EXPECT_EQ(EnhancedUserLOGSubmitEvent(&r), SM_STATUS_FAILURE);
    std::vector<Record> recs = spooledRecords();
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0].agent, 65);
    EXPECT_EQ(recs[0].category, 4);
    EXPECT_EQ(recs[0].severity, 3);
    ASSERT_EQ(recs[0].attrs.size(), 1u);
    // User, address, job ID, job name and the name of the interface, in that order, then the empty
    // string that ends the list. The interface name is derived from r.Interface, which also
    // selects agent 65.
    EXPECT_EQ(recs[0].attrs[0].value, "root" + kNul + "192.0.2.3" + kNul + "JID_001" + kNul +
                                          "Export" + kNul + "Local QORADM" + kNul + kNul);
}

TEST_F(SpooledSpecialEvents, SelClearedArguments)
{
    JRLogClearSELRequest r;
    std::memset(&r, 0, sizeof r);
    std::strcpy(r.UserName, "admin");
    std::strcpy(r.IPAddress, "192.0.2.7");
    r.AgentID = 30;
    // The event is spooled and not submitted, so the call reports failure. The agent in the record
    // is the one the caller put into the request.
    EXPECT_EQ(ZTJRLWRAPClearSEL_WithJRL(&r), SM_STATUS_FAILURE);
    std::vector<Record> recs = spooledRecords();
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0].agent, 30);
    EXPECT_EQ(recs[0].msgID, "SEL0014");
    ASSERT_EQ(recs[0].attrs.size(), 1u);
    EXPECT_EQ(recs[0].attrs[0].value, "admin" + kNul + "192.0.2.7" + kNul + kNul);
}

} // namespace
