// Cache access: entry keys, the log's sequence range, single entries and the whole collection.
#include "common/dlog_capture.hpp"
#include "query/cache.hpp"
#include "ztjrlwrap/query.h"
#include "ztsim.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace
{

constexpr const char kDbus[] = "ztjrlwrapapidbus";
// These 36 characters plus ten digits give the key length of 46 that the first test expects.
const std::string kPrefix = "/com/kest/varon/jrlmanager/jrlentry/";

TEST(EntryKey, TenDigitsWithLeadingZeros)
{
    struct Case {
        uint32_t seq;
        const char *digits;
    };
    // The values sit on both sides of the step from nine to ten digits. The largest uint32_t,
    // 4294967295, itself has ten digits, so the width holds for the whole type without cutting.
    constexpr Case kCases[] = {{0, "0000000000"},
                               {42, "0000000042"},
                               {999999999, "0999999999"},
                               {1000000000, "1000000000"},
                               {4294967295u, "4294967295"}};
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.seq);
        const std::string key = generic_helper::makeKey(c.seq);
        EXPECT_EQ(key, kPrefix + c.digits);
        EXPECT_EQ(key.size(), 46u);
    }
}

TEST(EntryKey, KeyOrderIsSequenceOrder)
{
    // Keys are compared as text. Without the leading zeros "10" would sort before "9", and a map
    // ordered by key would no longer run in sequence order, which the collection test below relies
    // on.
    EXPECT_LT(generic_helper::makeKey(9), generic_helper::makeKey(10));
    EXPECT_LT(generic_helper::makeKey(99999), generic_helper::makeKey(100000));
    EXPECT_LT(generic_helper::makeKey(4294967294u), generic_helper::makeKey(4294967295u));
}

TEST(SequenceRange, Reads)
{
    struct Case {
        const char *name;
        bool present;
        uint32_t first;
        uint32_t last;
        int32_t status;
        const char *line; // form-2 text and level, or nullptr
        int level;
    };
    // A range fails when first is above last (10 and 5) or when either end is 0xFFFFFFFF. The line
    // shows the first number in both cases, printed as signed, so 0xFFFFFFFF appears as -1. Equal
    // ends and a first number of 0 are valid.
    constexpr Case kCases[] = {
        {"ordinary", true, 101, 200, 0, nullptr, 0},
        {"one event", true, 7, 7, 0, nullptr, 0},
        {"first sequence 0", true, 0, 5, 0, nullptr, 0},
        {"inverted", true, 10, 5, -1, "Invalid sequence : 10", 1},
        {"last invalid shows the first", true, 3, 0xFFFFFFFFu, -1, "Invalid sequence : 3", 1},
        {"first invalid", true, 0xFFFFFFFFu, 9, -1, "Invalid sequence : -1", 1},
        {"no log object", false, 0, 0, -1, "No objects found for com.kest.varon.jrlmanager.JRL", 4},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        zttest::DlogCapture cap;
        if (c.present)
            ztsim_jrl_set_range(c.first, c.last);
        else
            ztsim_jrl_clear_range();
        // Marker values that no case uses: a failed read must leave both outputs exactly as the
        // caller set them.
        uint32_t first = 1111, last = 2222;
        ASSERT_EQ(Get_Start_End_Seq_Number_DC(&first, &last), c.status);
        if (c.status == 0) {
            EXPECT_EQ(first, c.first);
            EXPECT_EQ(last, c.last);
        } else {
            EXPECT_EQ(first, 1111u);
            EXPECT_EQ(last, 2222u);
            EXPECT_TRUE(cap.hasForm2(kDbus, "Get_Start_End_Seq_Number_DC", c.line, c.level))
                << cap.dump();
        }
        // The entry line is expected for good and bad ranges alike, so it stands outside the
        // branch.
        EXPECT_TRUE(cap.hasForm2(kDbus, "Get_Start_End_Seq_Number_DC",
                                 "Entry Get_Start_End_Seq_Number_DC", 4));
    }
}

TEST(SequenceRange, InternalReadLetsExceptionsThrough)
{
    zttest::DlogCapture cap;
    ztsim_fault("JRL::get_object", ZTSIM_FAULT_THROW, 0, "down", 0);
    uint32_t first = 0, last = 0;
    EXPECT_THROW(ztjrl::query::readSequenceRange(&first, &last), std::exception);
    // The exported read turns it into a failure.
    EXPECT_EQ(Get_Start_End_Seq_Number_DC(&first, &last), SM_STATUS_FAILURE);
}

TEST(EntryRead, ReadsAndResets)
{
    zttest::DlogCapture cap;
    // Names and values alternate, and a null pointer ends the list.
    const char *attrs[] = {"Message", "hello", nullptr};
    ztsim_jrl_put(5, 2, 1, 9, 77, "ZTX5", attrs);
    DataAbstraction::JRLEntry_gen entry;
    ASSERT_EQ(getJRLEntry(generic_helper::makeKey(5), entry), 0);
    EXPECT_EQ(entry.seqNumber(), 5u);
    EXPECT_EQ(entry.additionalDataRef().at("Message"), "hello");

    // A missing key: the simulator's status, and nothing of entry 5 survives.
    EXPECT_EQ(getJRLEntry(generic_helper::makeKey(6), entry), ZTSIM_CACHE_NOT_FOUND);
    EXPECT_EQ(entry.seqNumber(), 0u);
    EXPECT_EQ(entry.category(), 0);
    EXPECT_EQ(entry.timestamp(), 0);
    EXPECT_EQ(entry.messageID(), "");
    EXPECT_TRUE(entry.additionalDataRef().empty());
    EXPECT_TRUE(cap.hasForm2(kDbus, "getJRLEntry", "JRLEntry retrieval failed, status=1", 1))
        << cap.dump();

    // Entry 5 is still stored, so the status can come from the injected fault alone. It reaches
    // both the caller and the log line unchanged.
    ztsim_fault("JRLEntry::get_object", ZTSIM_FAULT_RETURN, 7, nullptr, 0);
    EXPECT_EQ(getJRLEntry(generic_helper::makeKey(5), entry), 7);
    EXPECT_TRUE(cap.hasForm2(kDbus, "getJRLEntry", "JRLEntry retrieval failed, status=7", 1));
}

TEST(EntryCollection, Loads)
{
    zttest::DlogCapture cap;
    std::map<std::string, DataAbstraction::JRLEntry_gen> entries;
    // A leftover key shows that loading empties the map first, even when the load then fails.
    entries[generic_helper::makeKey(99)] = {};

    EXPECT_EQ(loadCache(entries), -1);
    EXPECT_TRUE(entries.empty());
    EXPECT_TRUE(cap.hasForm2(kDbus, "loadCache", "JRLEntry map is empty", 1)) << cap.dump();

    // Stored out of order on purpose. The result 9, 10, 1000 comes from the zero-padded keys, and
    // the leftover 99 must be gone.
    for (uint32_t s : {10u, 9u, 1000u})
        ztsim_jrl_put(s, 1, 1, 1, 0, "A1", nullptr);
    entries[generic_helper::makeKey(99)] = {};
    ASSERT_EQ(loadCache(entries), 0);
    std::vector<uint32_t> order;
    for (const auto &[key, e] : entries)
        order.push_back(e.seqNumber());
    EXPECT_EQ(order, (std::vector<uint32_t>{9, 10, 1000}));

    // Unlike getJRLEntry, loadCache doesn't hand on the status: 5 becomes -1 and shows up in the
    // log line alone. The three entries loaded before must not survive the failure.
    ztsim_fault("JRLEntry::get_map_by_key_prefix", ZTSIM_FAULT_RETURN, 5, nullptr, 0);
    EXPECT_EQ(loadCache(entries), -1);
    EXPECT_TRUE(entries.empty());
    EXPECT_TRUE(cap.hasForm2(kDbus, "loadCache", "JRLEntry map retrieval failed, status=5", 1));
}

} // namespace
