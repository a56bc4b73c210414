// The tag-name table in both directions.
#include "record/toolkit_internal.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace
{

using ztjrl::record::tagName;

TEST(TagNames, NameStringsMapToTheirTags)
{
    struct Case {
        const char *name;
        int tag; // 0: no value
    };
    // Tag 12 is missing because it is valid but has no name. Each hit is also looked up in the
    // other direction below, so a row checks both mappings at once.
    constexpr Case kCases[] = {
        {"MessageID", 1},
        {"Message", 2},
        {"FQDD", 3},
        {"Comment", 4},
        {"RawEventData", 5},
        {"MessageArguments", 6},
        {"ConfigResults", 7},
        {"Username", 8},
        {"IPAddress", 9},
        {"Component", 10},
        {"AgentID", 11},
        {"Severity", 13},
        {"Category", 14},
        {"JobID", 15},
        {"EvtSeqNum", 16},
        {"PreviousSequenceOfLogs", 17},
        // Exact match only: case, enumerator spellings, prefixes and padding all miss.
        {"UserName", 0},
        {"username", 0},
        {"Ipaddress", 0},
        {"messageid", 0},
        {"Message ", 0},
        {"Messag", 0},
        {"", 0},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        const auto got = TLV_Utils::jrl_tag_from_string(c.name);
        // Tag 0 marks a miss here, which works because no name maps to 0. A miss must come back as
        // an empty optional, not as a tag with value 0.
        if (c.tag == 0) {
            EXPECT_FALSE(got.has_value());
        } else {
            ASSERT_TRUE(got.has_value());
            EXPECT_EQ(static_cast<int>(*got), c.tag);
            EXPECT_STREQ(tagName(static_cast<uint16_t>(c.tag)), c.name);
        }
    }
}

TEST(TagNames, ValidUnnamedTagsHaveNoName)
{
    // 0, 22 and 0xFFFF lie outside the valid range of 1 to 21; 12 and 18 to 21 lie inside it but
    // have no name. Both kinds give a null pointer, so a caller has to check before printing.
    for (uint16_t tag : {0, 12, 18, 19, 20, 21, 22, 0xFFFF}) {
        SCOPED_TRACE(tag);
        EXPECT_EQ(tagName(tag), nullptr);
    }
}

TEST(TagNames, NameIsMatchedByLengthNotByNul)
{
    // A view that runs on past a name must not match it.
    const std::string s = "Username-extra";
    // Nine characters give "Username-", which must miss; eight give "Username", which must match
    // although no NUL follows it in memory.
    EXPECT_FALSE(TLV_Utils::jrl_tag_from_string(std::string_view(s.data(), 9)).has_value());
    EXPECT_TRUE(TLV_Utils::jrl_tag_from_string(std::string_view(s.data(), 8)) ==
                TLV_TAG_JRL_UserName);
}

TEST(TagNames, ConcurrentFirstUse)
{
    std::vector<std::thread> threads;
    // One slot per thread, sized before the threads start. No two threads write the same element,
    // so the counters need no lock.
    std::vector<int> found(8, 0);
    for (size_t i = 0; i < found.size(); ++i)
        threads.emplace_back([&found, i] {
            for (int n = 0; n < 1000; ++n)
                found[i] += TLV_Utils::jrl_tag_from_string("JobID") == TLV_TAG_JRL_JobID;
        });
    // Joining first makes the counters complete before they are read.
    for (std::thread &t : threads)
        t.join();
    for (int f : found)
        EXPECT_EQ(f, 1000);
}

} // namespace
