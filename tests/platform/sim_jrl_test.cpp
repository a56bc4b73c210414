// The simulated event-log service and its data-cache reads.
#include "sim_test_util.hpp"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace simtest;

namespace
{

// Exercises the simulated event log from both sides: entries arrive through service submissions or
// direct ztsim_jrl_put calls, and are read back through cache lookups by key or prefix and through
// the ztsim accessors. The stored entries and the log's first and last numbers are separate state,
// so a test can set up one without the other. Later tests inject faults per operation and submit
// from several threads. The simulator outlives a single test, which is why the fixture resets it
// on both sides.
class SimJrl : public ::testing::Test
{
  protected:
    void SetUp() override { ztsim_reset(); }
    void TearDown() override { ztsim_reset(); }
};

// Attribute lists alternate name and value and end with a null pointer.
const char *const kTwoAttrs[] = {"FQDD", "board/bmc", "Message", "hello", nullptr};

TEST_F(SimJrl, EmptyLogHasObjectWithoutValidRangeAndNoEntries)
{
    Range r = cacheRange();
    EXPECT_EQ(r.rc, 0);
    // 0xFFFFFFFF in both ends means the log object exists but has no valid range.
    EXPECT_EQ(r.first, 0xFFFFFFFFu);
    EXPECT_EQ(r.last, 0xFFFFFFFFu);
    DA::JRLEntry_gen e;
    EXPECT_NE(DA::JRLEntry::get_object(key("0000000001"), e), 0);
    EXPECT_EQ(ztsim_jrl_count(), 0u);
}

TEST_F(SimJrl, SubmitStoresEventsAtConsecutiveNumbersAndMovesRange)
{
    DA::PropertyMap props{{"FQDD", "nic-1"}, {"Message", "first"}};
    // After the path come kind, size, category, sequence number, agent id, severity, timestamp,
    // message id, attribute count and properties. Kind 0 adds a new event.
    ASSERT_EQ(DA::JRL::SubmitJRLog(kJrlService, kJrlPath, 0, 77, 3, 999, 12, 2, 1700000001,
                                   "ZTN1101", 2, props),
              0);

    DA::JRLEntry_gen e;
    ASSERT_EQ(DA::JRLEntry::get_object(key("0000000001"), e), 0);
    EXPECT_EQ(e.seqNumber(), 1u); // the caller's 999 is not used
    EXPECT_EQ(e.category(), 3);
    EXPECT_EQ(e.agentID(), 12);
    EXPECT_EQ(e.severity(), 2);
    EXPECT_EQ(e.timestamp(), 1700000001);
    EXPECT_EQ(e.messageID(), "ZTN1101");
    EXPECT_EQ(e.additionalDataRef(), props);
    Range r = cacheRange();
    // The first submission moves both ends from the no-range value to 1; the second below moves
    // only the last.
    EXPECT_EQ(r.first, 1u);
    EXPECT_EQ(r.last, 1u);

    ASSERT_EQ(submitEvent("second"), 0);
    ASSERT_EQ(DA::JRLEntry::get_object(key("0000000002"), e), 0);
    EXPECT_EQ(e.additionalDataRef().at("Message"), "second");
    r = cacheRange();
    EXPECT_EQ(r.first, 1u);
    EXPECT_EQ(r.last, 2u);
}

TEST_F(SimJrl, SubmitRecordsTheLastCallsArguments)
{
    // The return value is the number of submissions so far, and a null output pointer is accepted.
    EXPECT_EQ(ztsim_jrl_last_submit(nullptr), 0u);
    DA::PropertyMap props{{"Comment", "[\"t\",\"u\",\"c\"]"}, {"Message", "m"}};
    // The attribute count of 7 deliberately disagrees with the two properties passed, so the
    // checks can tell the recorded argument from the counted properties.
    DA::JRL::SubmitJRLog(kJrlService, kJrlPath, 0, 52, 4, 1234, 9, 3, 0x1122334455ull, "ABCD1234",
                         7, props);
    ztsim_jrl_submit_call c{};
    ASSERT_EQ(ztsim_jrl_last_submit(&c), 1u);
    EXPECT_EQ(c.kind, 0);
    EXPECT_EQ(c.size, 52);
    EXPECT_EQ(c.category, 4);
    EXPECT_EQ(c.seq, 1234u);
    EXPECT_EQ(c.agent_id, 9);
    EXPECT_EQ(c.severity, 3);
    EXPECT_EQ(c.timestamp, 0x1122334455ull);
    EXPECT_STREQ(c.message_id, "ABCD1234");
    EXPECT_EQ(c.attribute_count, 7);
    EXPECT_EQ(c.property_count, 2u);
    EXPECT_STREQ(ztsim_jrl_last_submit_prop("Message"), "m");
    EXPECT_EQ(ztsim_jrl_last_submit_prop("FQDD"), nullptr);
    const char *name = nullptr;
    EXPECT_STREQ(ztsim_jrl_last_submit_prop_at(0, &name), "[\"t\",\"u\",\"c\"]");
    EXPECT_STREQ(name, "Comment");
    // Two properties occupy positions 0 and 1, so position 2 is past the end and gives null.
    EXPECT_EQ(ztsim_jrl_last_submit_prop_at(2, &name), nullptr);
}

TEST_F(SimJrl, NextNumberFollowsRangeAndStoredEntries)
{
    // seed prepares the log, then one submission is made; wantSeq is the number it should get and
    // wantFirst the start of the range afterwards. The seeds capture nothing, which lets them
    // convert to plain function pointers.
    struct Case {
        const char *name;
        void (*seed)();
        uint32_t wantSeq;
        uint32_t wantFirst;
    };
    // The new number is one above the larger of the range's last number and the highest stored
    // entry. The first number is kept when the range was valid, otherwise it becomes the new
    // number.
    static const Case kCases[] = {
        {"empty log", [] {}, 1, 1},
        {"range only", [] { ztsim_jrl_set_range(10, 20); }, 21, 10},
        {"entry above range",
         [] {
             // The range ends at 20 but entry 50 exists, so the next number is 51, not 21, which
             // would leave 50 to be overwritten later.
             ztsim_jrl_set_range(10, 20);
             ztsim_jrl_put(50, 0, 0, 1, 0, "X1", nullptr);
         },
         51, 10},
        {"entries without log object",
         [] {
             // With no log object, entry 7 still pushes the number to 8, yet the range starts at 8
             // and does not reach back to 7.
             ztsim_jrl_clear_range();
             ztsim_jrl_put(7, 0, 0, 1, 0, "X1", nullptr);
         },
         8, 8},
        {"invalid range restarts first",
         [] {
             // A first number of 30 above a last number of 5 is no valid range, so the start is
             // not kept: both ends become 6.
             ztsim_jrl_set_range(30, 5);
             ztsim_jrl_put(5, 0, 0, 1, 0, "X1", nullptr);
         },
         6, 6},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        // SetUp runs once for the whole table, so each row needs its own reset.
        ztsim_reset();
        c.seed();
        ASSERT_EQ(submitEvent("m"), 0);
        uint32_t first = 0, last = 0;
        ASSERT_EQ(ztsim_jrl_range(&first, &last), 0);
        EXPECT_EQ(last, c.wantSeq);
        EXPECT_EQ(first, c.wantFirst);
        EXPECT_STREQ(ztsim_jrl_attr(c.wantSeq, "Message"), "m");
    }
}

TEST_F(SimJrl, FullLogRefusesSubmission)
{
    // The next number would be 0xFFFFFFFF, which the range uses to mean that there is none, so the
    // submission is refused and the range stays put.
    ztsim_jrl_set_range(1, 0xFFFFFFFE);
    EXPECT_EQ(submitEvent("m"), ZTSIM_JRL_LOG_FULL);
    EXPECT_EQ(ztsim_jrl_count(), 0u);
    uint32_t last = 0;
    ztsim_jrl_range(nullptr, &last);
    EXPECT_EQ(last, 0xFFFFFFFEu);
}

TEST_F(SimJrl, CommentSubmissionSetsCommentOfNamedEntry)
{
    ztsim_jrl_put(1234, 1, 1, 1, 100, "A1", kTwoAttrs);
    DA::PropertyMap comment{{"Comment", "[\"2024-01-01T00:00:00\",\"u\",\"c\"]"}};
    // With kind 8 the sequence number is used, unlike for a new event: it names the entry that
    // receives the Comment property.
    EXPECT_EQ(DA::JRL::SubmitJRLog(kJrlService, kJrlPath, 8, 52, 0, 1234, 0, 0, 0, "", 1, comment),
              0);
    EXPECT_STREQ(ztsim_jrl_attr(1234, "Comment"), "[\"2024-01-01T00:00:00\",\"u\",\"c\"]");
    EXPECT_STREQ(ztsim_jrl_attr(1234, "Message"), "hello");
    // The two attributes stored at the start plus the new Comment make three.
    EXPECT_EQ(ztsim_jrl_attr_count(1234), 3u);
    EXPECT_EQ(ztsim_jrl_count(), 1u); // no new entry

    EXPECT_EQ(DA::JRL::SubmitJRLog(kJrlService, kJrlPath, 8, 52, 0, 99, 0, 0, 0, "", 1, comment),
              ZTSIM_JRL_NO_SUCH_ENTRY);
    // The entry exists, but the properties hold no Comment, so the request is rejected as
    // malformed.
    EXPECT_EQ(DA::JRL::SubmitJRLog(kJrlService, kJrlPath, 8, 52, 0, 1234, 0, 0, 0, "", 1,
                                   DA::PropertyMap{{"Message", "x"}}),
              ZTSIM_JRL_BAD_REQUEST);
    // Entry and comment are both valid here, which leaves kind 3 as the reason for the rejection.
    EXPECT_EQ(DA::JRL::SubmitJRLog(kJrlService, kJrlPath, 3, 52, 0, 1234, 0, 0, 0, "", 1, comment),
              ZTSIM_JRL_BAD_REQUEST);
}

TEST_F(SimJrl, ServiceCallsToWrongEndpointThrow)
{
    // The three calls cover a wrong service with the right path, a wrong path with the right
    // service, and the SEL service with the log's path.
    EXPECT_THROW(
        DA::JRL::SubmitJRLog("com.kest.varon.other", kJrlPath, 0, 36, 0, 0, 1, 0, 0, "A1", 0, {}),
        std::runtime_error);
    EXPECT_THROW(DA::JRL::ClearJRLog(kJrlService, "/wrong"), std::runtime_error);
    EXPECT_THROW(DA::JRL::SubmitJRLogXml(kSelService, kJrlPath, "<x/>", 1), std::runtime_error);
    EXPECT_EQ(ztsim_jrl_count(), 0u);
}

TEST_F(SimJrl, XmlSubmissionKeepsDocumentAndKind)
{
    // Before any submission there is no document, so the result is null.
    uint16_t kind = 99;
    EXPECT_EQ(ztsim_xml_last(&kind), nullptr);
    EXPECT_EQ(DA::JRL::SubmitJRLogXml(kJrlService, kJrlPath, "<Event/>", 1), 0);
    EXPECT_EQ(DA::JRL::SubmitJRLogXml(kJrlService, kJrlPath, "<Other/>", 5), 0);
    // Only the latest document and its kind are kept, while the count covers both submissions.
    EXPECT_STREQ(ztsim_xml_last(&kind), "<Other/>");
    EXPECT_EQ(kind, 5);
    EXPECT_EQ(ztsim_xml_count(), 2u);
}

TEST_F(SimJrl, ClearEmptiesLogAndRestartsNumbering)
{
    submitEvent("a");
    submitEvent("b");
    EXPECT_EQ(DA::JRL::ClearJRLog(kJrlService, kJrlPath), 0);
    EXPECT_EQ(ztsim_jrl_count(), 0u);
    Range r = cacheRange();
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.first, 0xFFFFFFFFu);
    EXPECT_EQ(r.last, 0xFFFFFFFFu);
    // Entries 1 and 2 existed before the clear; the new event gets number 1 again because neither
    // they nor the old range count any more.
    submitEvent("c");
    EXPECT_STREQ(ztsim_jrl_attr(1, "Message"), "c");
}

TEST_F(SimJrl, LogObjectReadNeedsExactKeyAndPresentObject)
{
    // Sets a range with no entries behind it, which shows that the log object is read
    // independently of what is stored.
    ztsim_jrl_set_range(3, 9);
    Range r = cacheRange();
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.first, 3u);
    EXPECT_EQ(r.last, 9u);

    // Starts with known values so that the failed reads below can be seen to leave the object
    // alone.
    DA::JRL_gen obj(1, 2);
    // One trailing slash is enough to miss, as the key is compared exactly.
    EXPECT_NE(DA::JRL::get_object(kJrlPath + "/", obj), 0);
    ztsim_jrl_clear_range();
    EXPECT_NE(DA::JRL::get_object(kJrlPath, obj), 0);
    EXPECT_EQ(obj.startSeqNum(), 1u); // untouched on failure
    EXPECT_EQ(ztsim_jrl_range(nullptr, nullptr), -1);
}

TEST_F(SimJrl, EntryReadMatchesOnlyWellFormedKeys)
{
    // Stores the two extremes of the 32-bit number as well as an ordinary one, so the boundary
    // keys in the table have entries to find.
    ztsim_jrl_put(42, 1, 1, 1, 0, "A1", nullptr);
    ztsim_jrl_put(0, 1, 1, 1, 0, "A1", nullptr);
    ztsim_jrl_put(4294967295u, 1, 1, 1, 0, "A1", nullptr);
    struct Case {
        const char *name;
        std::string key;
        bool found;
    };
    // A key is the fixed prefix followed by exactly ten decimal digits whose value fits in 32
    // bits. Several bad keys would still lead to entry 42 if parsed loosely, for example with nine
    // digits, eleven digits or a plus sign. 4294967296 is one above the largest value and would
    // wrap to 0, an entry that exists.
    const Case kCases[] = {
        {"ten digits", key("0000000042"), true},
        {"zero", key("0000000000"), true},
        {"largest u32", key("4294967295"), true},
        {"nine digits", key("000000042"), false},
        {"eleven digits", key("00000000042"), false},
        {"not a digit", key("00000000x2"), false},
        {"sign", key("+000000042"), false},
        {"above u32", key("4294967296"), false},
        {"other prefix", "/com/kest/varon/jrlmanager/jrlentrx/0000000042", false},
        {"absent entry", key("0000000043"), false},
        {"empty", "", false},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        DA::JRLEntry_gen e;
        EXPECT_EQ(DA::JRLEntry::get_object(c.key, e) == 0, c.found);
    }
}

TEST_F(SimJrl, EntryReadReplacesEverythingTheEntryHeld)
{
    const char *const one[] = {"Message", "m", nullptr};
    ztsim_jrl_put(5, 2, 3, 4, 55, "NEW1", one);
    DA::JRLEntry_gen e;
    // Fills the entry with old values first. The stored entry has only a Message, so Comment and
    // FQDD must vanish; a read that merged attributes would leave them behind.
    e.setHeader(9, 9, 9, 9, 9, "OLD99999");
    e.mutableAttributes() = {{"Comment", "old"}, {"FQDD", "old"}, {"Message", "old text"}};
    ASSERT_EQ(DA::JRLEntry::get_object(key("0000000005"), e), 0);
    EXPECT_EQ(e.seqNumber(), 5u);
    EXPECT_EQ(e.messageID(), "NEW1");
    EXPECT_EQ(e.additionalDataRef(), (DA::JRLEntry_gen::AttributeMap{{"Message", "m"}}));

    // A failed read leaves the caller's entry as it was.
    EXPECT_EQ(DA::JRLEntry::get_object(key("0000000006"), e), ZTSIM_CACHE_NOT_FOUND);
    EXPECT_EQ(e.seqNumber(), 5u);
}

TEST_F(SimJrl, PrefixReadSelectsMatchingKeys)
{
    // 12 and 19 share their first nine digits once padded to ten, while 20 does not, and
    // 4000000000 fills all ten digits.
    for (uint32_t seq : {5u, 12u, 19u, 20u, 4000000000u})
        ztsim_jrl_put(seq, 0, 0, 1, seq, "A1", nullptr);
    struct Case {
        const char *name;
        std::string prefix;
        std::vector<uint32_t> want;
    };
    // The prefix is matched as text against the zero-padded key, so it may stop anywhere. The
    // digits 000000001 cover 10 to 19 and select 12 and 19. A leading 5 would need at least
    // 5000000000, which no 32-bit number reaches. A prefix that can match nothing is no error: the
    // call returns 0 and adds no entries.
    const Case kCases[] = {
        {"empty prefix", "", {5, 12, 19, 20, 4000000000u}},
        {"part of the fixed text", "/com/kest", {5, 12, 19, 20, 4000000000u}},
        {"fixed text", kEntryPrefix, {5, 12, 19, 20, 4000000000u}},
        {"leading digits", key("000000001"), {12, 19}},
        {"whole key", key("0000000020"), {20}},
        {"high digit", key("4"), {4000000000u}},
        {"beyond u32", key("5"), {}},
        {"longer than a key", key("00000000200"), {}},
        {"non-digit", key("00000000a"), {}},
        {"other text", "/other", {}},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        std::map<std::string, DA::JRLEntry_gen> got;
        ASSERT_EQ(DA::JRLEntry::get_map_by_key_prefix(c.prefix, got), 0);
        std::vector<uint32_t> seqs;
        for (const auto &kv : got) {
            DA::JRLEntry_gen direct;
            // A returned key must work as it stands in a single read and lead to the same entry.
            EXPECT_EQ(DA::JRLEntry::get_object(kv.first, direct), 0) << kv.first;
            EXPECT_EQ(direct.seqNumber(), kv.second.seqNumber());
            seqs.push_back(kv.second.seqNumber());
        }
        // The map sorts keys as text, and zero padding makes that the numeric order, so the
        // expected lists are ascending.
        EXPECT_EQ(seqs, c.want);
    }
}

TEST_F(SimJrl, PrefixReadAddsToCallersMap)
{
    ztsim_jrl_put(1, 0, 0, 1, 0, "NEW1", nullptr);
    std::map<std::string, DA::JRLEntry_gen> got;
    // An unrelated key must survive, and the key that is also found in the log must be
    // overwritten. Clearing the map first would lose "keep"; a plain insert would leave "OLD1" in
    // place.
    got["keep"] = DA::JRLEntry_gen();
    got[key("0000000001")].setHeader(1, 0, 0, 0, 0, "OLD1");
    ASSERT_EQ(DA::JRLEntry::get_map_by_key_prefix("", got), 0);
    EXPECT_EQ(got.size(), 2u);
    EXPECT_EQ(got.at(key("0000000001")).messageID(), "NEW1");
}

TEST_F(SimJrl, PutReplacesEraseRemovesAndRangeStays)
{
    ztsim_jrl_set_range(1, 1);
    ASSERT_EQ(ztsim_jrl_put(1, 1, 2, 3, 4, "A1", kTwoAttrs), 0);
    const char *const other[] = {"JobID", "JID_1", nullptr};
    // Putting the same number again replaces the header and the whole attribute list: FQDD and
    // Message disappear and only JobID is left.
    ASSERT_EQ(ztsim_jrl_put(1, 5, 6, 7, 8, "B2", other), 0);
    uint16_t cat = 0, sev = 0, agent = 0;
    int64_t ts = 0;
    char mid[64] = "";
    ASSERT_EQ(ztsim_jrl_header(1, &cat, &sev, &agent, &ts, mid), 0);
    EXPECT_EQ(cat, 5);
    EXPECT_EQ(sev, 6);
    EXPECT_EQ(agent, 7);
    EXPECT_EQ(ts, 8);
    EXPECT_STREQ(mid, "B2");
    EXPECT_EQ(ztsim_jrl_attr_count(1), 1u);
    EXPECT_EQ(ztsim_jrl_attr(1, "Message"), nullptr);
    EXPECT_STREQ(ztsim_jrl_attr(1, "JobID"), "JID_1");

    ztsim_jrl_erase(1);
    // Output pointers the caller does not need may be null.
    EXPECT_EQ(ztsim_jrl_header(1, &cat, nullptr, nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(ztsim_jrl_attr_count(1), 0u);
    uint32_t first = 0, last = 0;
    EXPECT_EQ(ztsim_jrl_range(&first, &last), 0);
    // Erasing the entry does not shrink the range, so the log object still reports number 1.
    EXPECT_EQ(last, 1u);

    // The name Message is followed by the terminator where its value should be, so the put is
    // refused and stores nothing.
    const char *const odd[] = {"Message", nullptr};
    EXPECT_EQ(ztsim_jrl_put(2, 0, 0, 1, 0, "A1", odd), -1);
    EXPECT_EQ(ztsim_jrl_count(), 0u);
}

TEST_F(SimJrl, PutInAnyOrderKeepsEntriesOrderedAndLaterPutWins)
{
    const char *const first[] = {"Message", "first", nullptr};
    const char *const second[] = {"Message", "second", nullptr};
    // Covers insertion at the end, at the front and in the middle, plus repeats. Entry 3 is put
    // twice and ends as "second"; entry 9 is put three times and ends as "first", the last value
    // given.
    ztsim_jrl_put(5, 0, 0, 1, 0, "A1", first);
    ztsim_jrl_put(3, 0, 0, 1, 0, "A1", first);
    ztsim_jrl_put(9, 0, 0, 1, 0, "A1", first);
    ztsim_jrl_put(3, 0, 0, 1, 0, "A1", second);
    ztsim_jrl_put(1, 0, 0, 1, 0, "A1", first);
    ztsim_jrl_put(9, 0, 0, 1, 0, "A1", second);
    ztsim_jrl_put(9, 0, 0, 1, 0, "A1", first);

    std::map<std::string, DA::JRLEntry_gen> all;
    ASSERT_EQ(DA::JRLEntry::get_map_by_key_prefix("", all), 0);
    std::vector<uint32_t> seqs;
    for (const auto &kv : all)
        seqs.push_back(kv.second.seqNumber());
    EXPECT_EQ(seqs, (std::vector<uint32_t>{1, 3, 5, 9}));
    EXPECT_STREQ(ztsim_jrl_attr(3, "Message"), "second");
    EXPECT_STREQ(ztsim_jrl_attr(9, "Message"), "first");

    // Newest to oldest, as a loader walking a log backwards would store them.
    ztsim_reset();
    constexpr uint32_t kCount = 3000;
    // The unsigned counter stops at 0, one step before it could wrap around. Every put lands in
    // front of the existing entries.
    for (uint32_t seq = kCount; seq >= 1; --seq)
        ASSERT_EQ(ztsim_jrl_put(seq, 0, 0, 1, seq, "A1", nullptr), 0);
    EXPECT_EQ(ztsim_jrl_count(), kCount);
    for (uint32_t seq : {1u, 1500u, kCount}) {
        int64_t ts = 0;
        ASSERT_EQ(ztsim_jrl_header(seq, nullptr, nullptr, nullptr, &ts, nullptr), 0);
        // The timestamp was set to the sequence number, so a mismatch means that the wrong entry
        // was found.
        EXPECT_EQ(ts, seq);
    }
}

TEST_F(SimJrl, SeedLoadsManyEntriesAndSetsRange)
{
    const char *const msg[] = {"Message", "bulk", nullptr};
    // Stores numbers 100 to 1099 with timestamps rising by one from 5000, so the last entry has
    // 5000 + 999 = 5999.
    ASSERT_EQ(ztsim_jrl_seed(100, 1000, 1, 2, 3, 5000, "BLK1", msg), 0);
    EXPECT_EQ(ztsim_jrl_count(), 1000u);
    uint32_t first = 0, last = 0;
    ztsim_jrl_range(&first, &last);
    EXPECT_EQ(first, 100u);
    EXPECT_EQ(last, 1099u);
    int64_t ts = 0;
    ASSERT_EQ(ztsim_jrl_header(1099, nullptr, nullptr, nullptr, &ts, nullptr), 0);
    EXPECT_EQ(ts, 5999);
    // A count of zero is refused.
    EXPECT_EQ(ztsim_jrl_seed(1, 0, 0, 0, 1, 0, "A1", nullptr), -1);
    // Two entries from 0xFFFFFFFE would use 0xFFFFFFFF, the value reserved for no range, so the
    // seed is refused.
    EXPECT_EQ(ztsim_jrl_seed(0xFFFFFFFEu, 2, 0, 0, 1, 0, "A1", nullptr), -1);
}

// Every data-access operation of the log honours its fault, counts its calls, and a RETURN
// fault has no effect on the log.
TEST_F(SimJrl, FaultsApplyAfterTheGivenNumberOfCalls)
{
    // op is the name under which the fault is set and the calls are counted; call performs that
    // same operation and passes on its status.
    struct Case {
        const char *op;
        int (*call)();
    };
    static const Case kCases[] = {
        {"JRL::SubmitJRLog", [] { return submitEvent("m"); }},
        {"JRL::SubmitJRLogXml",
         [] { return DA::JRL::SubmitJRLogXml(kJrlService, kJrlPath, "<x/>", 1); }},
        {"JRL::ClearJRLog", [] { return DA::JRL::ClearJRLog(kJrlService, kJrlPath); }},
        {"JRL::get_object",
         [] {
             DA::JRL_gen o;
             return DA::JRL::get_object(kJrlPath, o);
         }},
        {"JRLEntry::get_object",
         [] {
             DA::JRLEntry_gen e;
             return DA::JRLEntry::get_object(key("0000000001"), e);
         }},
        {"JRLEntry::get_map_by_key_prefix",
         [] {
             std::map<std::string, DA::JRLEntry_gen> m;
             return DA::JRLEntry::get_map_by_key_prefix("", m);
         }},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.op);
        ztsim_reset();
        // Gives the read of entry 1 something to find, so its first call, before the fault takes
        // effect, can return 0.
        ztsim_jrl_put(1, 0, 0, 1, 0, "A1", nullptr);

        // The last argument lets one call through before the fault starts; after that it stays in
        // force, giving 0, 77, 77.
        ztsim_fault(c.op, ZTSIM_FAULT_RETURN, 77, nullptr, 1);
        EXPECT_EQ(c.call(), 0);
        EXPECT_EQ(c.call(), 77);
        EXPECT_EQ(c.call(), 77);
        EXPECT_EQ(ztsim_calls(c.op), 3u);

        ztsim_fault(c.op, ZTSIM_FAULT_THROW, 0, "bus gone", 0);
        try {
            c.call();
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error &e) {
            EXPECT_STREQ(e.what(), "bus gone");
        }

        // This kind throws something not derived from std::exception, so only the catch-all
        // handler may see it.
        ztsim_fault(c.op, ZTSIM_FAULT_THROW_OTHER, 3, nullptr, 0);
        bool foreign = false;
        try {
            c.call();
        } catch (const std::exception &) {
        } catch (...) {
            foreign = true;
        }
        EXPECT_TRUE(foreign);

        ztsim_fault(c.op, ZTSIM_FAULT_NONE, 0, nullptr, 0);
        // Three returning calls and two throwing ones make five: calls that throw are counted, and
        // setting another fault does not restart the count.
        EXPECT_EQ(ztsim_calls(c.op), 5u);
    }
}

TEST_F(SimJrl, ReturnFaultLeavesLogUnchanged)
{
    ztsim_fault("JRL::SubmitJRLog", ZTSIM_FAULT_RETURN, -1, nullptr, 0);
    EXPECT_EQ(submitEvent("m"), -1);
    EXPECT_EQ(ztsim_jrl_count(), 0u);
    EXPECT_EQ(ztsim_jrl_last_submit(nullptr), 1u); // the call is still recorded
    ztsim_fault("JRL::ClearJRLog", ZTSIM_FAULT_RETURN, 5, nullptr, 0);
    // The direct put still works because the fault belongs to the named operation alone.
    ztsim_jrl_put(3, 0, 0, 1, 0, "A1", nullptr);
    EXPECT_EQ(DA::JRL::ClearJRLog(kJrlService, kJrlPath), 5);
    EXPECT_EQ(ztsim_jrl_count(), 1u);
}

TEST_F(SimJrl, ResetEmptiesLogObservationsAndFaults)
{
    // Leaves something behind in the entries, the range, both submission records and the faults,
    // so the checks after the reset are not met by untouched state.
    submitEvent("m");
    DA::JRL::SubmitJRLogXml(kJrlService, kJrlPath, "<x/>", 1);
    ztsim_jrl_set_range(4, 8);
    ztsim_fault("JRLEntry::get_object", ZTSIM_FAULT_RETURN, 9, nullptr, 0);
    ztsim_reset();
    EXPECT_EQ(ztsim_jrl_count(), 0u);
    EXPECT_EQ(ztsim_jrl_last_submit(nullptr), 0u);
    EXPECT_EQ(ztsim_jrl_last_submit_prop("Message"), nullptr);
    EXPECT_EQ(ztsim_xml_last(nullptr), nullptr);
    Range r = cacheRange();
    EXPECT_EQ(r.first, 0xFFFFFFFFu);
    ztsim_jrl_put(1, 0, 0, 1, 0, "A1", nullptr);
    DA::JRLEntry_gen e;
    // Were the earlier fault still set, this would return 9 although the entry exists.
    EXPECT_EQ(DA::JRLEntry::get_object(key("0000000001"), e), 0);
}

TEST_F(SimJrl, ConcurrentSubmissionsGetDistinctNumbers)
{
    constexpr int kThreads = 4;
    constexpr int kPerThread = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < kPerThread; ++i) {
                // A fatal assertion in this lambda ends only its own thread's function, not the
                // test.
                ASSERT_EQ(submitEvent("m"), 0);
                DA::JRLEntry_gen e;
                // The status is ignored, since the read is there to overlap with submissions from
                // the other threads.
                DA::JRLEntry::get_object(key("0000000001"), e);
            }
        });
    for (auto &t : threads)
        t.join();
    std::map<std::string, DA::JRLEntry_gen> all;
    ASSERT_EQ(DA::JRLEntry::get_map_by_key_prefix("", all), 0);
    // 800 distinct keys with a lowest number of 1 and a highest of 800 leave no room for a gap; a
    // number given out twice would make the map smaller.
    ASSERT_EQ(all.size(), static_cast<size_t>(kThreads * kPerThread));
    EXPECT_EQ(all.begin()->second.seqNumber(), 1u);
    EXPECT_EQ(all.rbegin()->second.seqNumber(), static_cast<uint32_t>(kThreads * kPerThread));
}

} // namespace
