// Listings through the public interface: the walk from a start sequence number towards the
// oldest event, the index window, single events, request checks, exceptions, growth, the cap
// and the final trim.
#include "common/dlog_capture.hpp"
#include "common/record_view.hpp"
#include "log_setup.hpp"
#include "ztjrlwrap.h"
#include "ztsim.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <cstring>
#include <memory>
#include <numeric>
#include <vector>

namespace
{

using zttest::sequenceNumbers;

// First argument of the hasForm2 checks, followed by the function name, the message and the level.
// Lines that begin with "JRLWRAP:" are matched as whole strings through has instead.
constexpr const char kDbus[] = "ztjrlwrapapidbus";
// Block size a listing starts with, in bytes. The tests use it to tell an untrimmed list, which
// still has at least this much room, from a trimmed one. It is also the first of the growth steps.
constexpr uint32_t kInitialListSize = 32812;

// Lists go back through the library's own free function. unique_ptr does not call its deleter for
// a null pointer, so a test may wrap the output of a failed call as well.
struct ListFree {
    void operator()(_JRLogList *p) const { ZTJRLWRAPFreeGeneric(p); }
};
using ListPtr = std::unique_ptr<_JRLogList, ListFree>;

// Both ends are included, and from below to gives an empty vector. The break at 0 is needed when
// to is 0: s >= to then holds for any unsigned value, and --s would wrap. So descending(5, 0) ends
// with 0 after six numbers.
std::vector<uint32_t> descending(uint32_t from, uint32_t to)
{
    std::vector<uint32_t> v;
    for (uint64_t s = from; s + 1 > uint64_t{to} && s >= to; --s) {
        v.push_back(static_cast<uint32_t>(s));
        if (s == 0)
            break;
    }
    return v;
}

// Each test gets a new fixture object and so starts from a reset simulator. Tests that loop over
// cases must separate them on their own, with cap.clear() for the log lines or with ztsim_reset()
// for the stored events too. After a reset they switch the capture on again before checking lines.
class Listing : public ::testing::Test
{
  protected:
    zttest::DlogCapture cap; // resets the simulator
};

// ---- counted back from a sequence number -----------------------------------------------------

TEST_F(Listing, CountedBackFromAStart)
{
    // A start of 0 means the newest event and a count of 0 means no limit. Ten from 150 therefore
    // end at 150 - 10 + 1 = 141. Asking for 50 from 105 is no error: the walk stops at the oldest
    // event and returns the five it found.
    zttest::seedNumberedLog(101, 200);
    struct Case {
        const char *name;
        uint32_t start;
        uint32_t count;
        std::vector<uint32_t> expected;
    };
    const Case kCases[] = {
        {"everything", 0, 0, descending(200, 101)},
        {"from the middle", 150, 0, descending(150, 101)},
        {"ten from the middle", 150, 10, descending(150, 141)},
        {"the newest alone", 0, 1, {200}},
        {"the oldest", 101, 0, {101}},
        {"more than there is", 105, 50, descending(105, 101)},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        _JRLogList *raw = nullptr;
        ASSERT_EQ(ZTJRLWRAPGetEvents(c.start, c.count, &raw), SM_STATUS_SUCCESS) << cap.dump();
        ListPtr list(raw);
        EXPECT_EQ(sequenceNumbers(list.get()), c.expected);
    }
}

// The starts lie above the range, just below it and far below it. The list pointer begins as a
// non-null dummy, so the null check proves that the call itself cleared it. The messages follow
// the failure outwards, from the walk through the request function to the public entry.
TEST_F(Listing, StartOutsideTheLogFails)
{
    zttest::seedNumberedLog(101, 200);
    for (uint32_t start : {250u, 100u, 1u}) {
        SCOPED_TRACE(start);
        // Without this, the messages that do not contain the start number could be satisfied by an
        // earlier pass.
        cap.clear();
        _JRLogList *list = reinterpret_cast<_JRLogList *>(0x1);
        EXPECT_EQ(ZTJRLWRAPGetEvents(start, 0, &list), SM_STATUS_FAILURE);
        EXPECT_EQ(list, nullptr);
        EXPECT_TRUE(cap.hasForm2(kDbus, "enumerateAndCopy",
                                 "Invalid sequence number " + std::to_string(start), 1))
            << cap.dump();
        EXPECT_TRUE(cap.hasForm2(kDbus, "GetEvents", "enumerateAndCopy failed", 1));
        EXPECT_TRUE(cap.has("JRLWRAP: ZTJRLWRAPIntfGetEvents: call to "
                            "ZTJRLWRAPGetEventsDatacache() failed with -1\n",
                            8));
        EXPECT_TRUE(cap.has("JRLWRAP: ZTJRLWRAPIntfGetEvents: exit, returning -1\n", 9));
    }
}

// The three setups differ, but the caller sees the same status and message. The reset at the top
// of the loop is part of the first case, whose setup does nothing: a freshly reset log has no
// valid range. Lambdas without captures convert to the plain function pointer in Case.
TEST_F(Listing, UnreadableRangeFails)
{
    struct Case {
        const char *name;
        void (*setup)();
    };
    const Case kCases[] = {
        {"fresh log (no valid range)", [] {}},
        {"no log object", [] { ztsim_jrl_clear_range(); }},
        {"inverted range", [] { ztsim_jrl_set_range(10, 5); }},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        ztsim_reset();
        ztsim_dlog_capture(1);
        c.setup();
        _JRLogList *list = nullptr;
        EXPECT_EQ(ZTJRLWRAPGetEvents(0, 0, &list), SM_STATUS_FAILURE);
        EXPECT_EQ(list, nullptr);
        EXPECT_TRUE(
            cap.hasForm2(kDbus, "enumerateAndCopy", "Error in Get_Start_End_Seq_Number_DC", 1))
            << cap.dump();
    }
}

// The count limits the records returned, not the numbers visited. From 151 with a count of 3 the
// walk misses 150 and 149 and goes on to 147. A missing entry is logged but does not fail the
// listing, so the full listing holds 100 - 2 = 98 events.
TEST_F(Listing, GapsAreWalkedOver)
{
    zttest::seedNumberedLog(101, 200);
    ztsim_jrl_erase(150);
    ztsim_jrl_erase(149);
    _JRLogList *raw = nullptr;
    ASSERT_EQ(ZTJRLWRAPGetEvents(151, 3, &raw), SM_STATUS_SUCCESS);
    ListPtr list(raw);
    EXPECT_EQ(sequenceNumbers(list.get()), (std::vector<uint32_t>{151, 148, 147}));
    EXPECT_TRUE(cap.hasForm2(kDbus, "getJRLEntry", "JRLEntry retrieval failed, status=1", 1))
        << cap.dump();

    ASSERT_EQ(ZTJRLWRAPGetEvents(0, 0, &raw), SM_STATUS_SUCCESS);
    // The raw pointer owns nothing. The reset frees the first list and takes over the second, so
    // each is freed once.
    list.reset(raw);
    EXPECT_EQ(list->eventCount, 98u);
}

// Number 0 is a real event here, although a start of 0 still means the newest one. The walk has to
// copy event 0 and then stop, because one more step down in unsigned arithmetic would land on the
// largest number.
TEST_F(Listing, FirstSequenceZeroStopsAfterZero)
{
    zttest::seedNumberedLog(0, 5);
    _JRLogList *raw = nullptr;
    ASSERT_EQ(ZTJRLWRAPGetEvents(0, 0, &raw), SM_STATUS_SUCCESS);
    ListPtr list(raw);
    EXPECT_EQ(sequenceNumbers(list.get()), descending(5, 0));
    // A count larger than the log does not make the walk wrap below 0.
    ASSERT_EQ(ZTJRLWRAPGetEvents(2, 10, &raw), SM_STATUS_SUCCESS);
    list.reset(raw);
    EXPECT_EQ(sequenceNumbers(list.get()), descending(2, 0));
}

TEST_F(Listing, RecordsCarryEveryAttribute)
{
    const char *attrs[] = {
        "Message", "Fan 4 failed",           "FQDD", "chassis/fan/rear-2", "ConfigResults",
        "<r/>",    "PreviousSequenceOfLogs", "12",   "MessageArguments",   "[\"4\"]",
        nullptr};
    ztsim_jrl_put(7, 2, 1, 33, 1700000123, "ZTC0101", attrs);
    ztsim_jrl_set_range(7, 7);
    _JRLogList *raw = nullptr;
    ASSERT_EQ(ZTJRLWRAPGetEvents(0, 0, &raw), SM_STATUS_SUCCESS);
    ListPtr list(raw);
    const auto records = zttest::decodeList(list.get());
    ASSERT_EQ(records.size(), 1u);
    const zttest::RecordView &r = records[0];
    EXPECT_EQ(r.seq, 7u);
    EXPECT_EQ(r.category, 2);
    EXPECT_EQ(r.severity, 1);
    EXPECT_EQ(r.agent, 33);
    EXPECT_EQ(r.timestamp, 1700000123);
    EXPECT_EQ(r.messageId(), "ZTC0101");
    ASSERT_EQ(r.tlvCount, 5u);
    // Values are stored with their closing NUL, so "<r/>" takes 5 bytes and "12" takes 3. The
    // explicit lengths make the comparison include it. The message arguments are not kept as
    // written: the array with the one element 4 becomes that element, its NUL and one more NUL.
    EXPECT_EQ(r.find(TLV_TAG_JRL_ConfigResults)->value, std::string("<r/>", 5));
    EXPECT_EQ(r.find(TLV_TAG_JRL_PreviousSequenceOfLogs)->value, std::string("12", 3));
    EXPECT_EQ(r.find(TLV_TAG_JRL_MessageArguments)->value, std::string("4\0\0", 3));
}

// More distinct attribute names in one walk than the walk remembers, long ones among them:
// every entry still gets exactly its recognised attributes.
TEST_F(Listing, ManyDistinctNamesInOneWalk)
{
    std::vector<std::string> unknown;
    for (uint32_t s = 1; s <= 40; ++s) {
        unknown.push_back("UnknownAttributeWithAVeryLongName" + std::to_string(s));
        const std::string shortName = "U" + std::to_string(s);
        const std::string message = "event " + std::to_string(s);
        // Each entry has two names found nowhere else and one recognised name, Message for odd
        // numbers and FQDD for even ones. Forty entries thus bring 80 unknown names into a single
        // walk, with the known ones returning in between.
        const char *attrs[] = {
            unknown.back().c_str(), "x",    shortName.c_str(), "y", s % 2 ? "Message" : "FQDD",
            message.c_str(),        nullptr};
        ztsim_jrl_put(s, 1, 1, 1, 0, "ZTX1", attrs);
    }
    ztsim_jrl_set_range(1, 40);
    _JRLogList *raw = nullptr;
    ASSERT_EQ(ZTJRLWRAPGetEvents(0, 0, &raw), SM_STATUS_SUCCESS);
    ListPtr list(raw);
    const auto records = zttest::decodeList(list.get());
    ASSERT_EQ(records.size(), 40u);
    for (const auto &r : records) {
        SCOPED_TRACE(r.seq);
        // One TLV means that both unknown names were dropped. A name mistaken for one seen earlier
        // would change this count or the tag checked next.
        ASSERT_EQ(r.tlvCount, 1u);
        EXPECT_EQ(r.tlvs[0].tag, r.seq % 2 ? TLV_TAG_JRL_Message : TLV_TAG_JRL_FQDD);
        EXPECT_EQ(r.tlvs[0].value, "event " + std::to_string(r.seq) + std::string(1, '\0'));
    }
}

// An entry with 33 attributes is refused by the conversion. The walk logs that, moves on and does
// not charge the entry to the count, so two events from 150 are 149 and 148.
TEST_F(Listing, UnconvertibleEntriesAreSkippedWithoutCounting)
{
    zttest::seedNumberedLog(101, 200);
    std::vector<std::string> names;
    std::vector<const char *> attrs;
    for (int i = 0; i < 33; ++i)
        names.push_back("X" + std::to_string(i));
    // The pointers are taken in a second loop, after names has stopped growing. Growth moves the
    // strings, and short ones hold their text inside the string object, so pointers taken earlier
    // would dangle.
    for (const std::string &n : names) {
        attrs.push_back(n.c_str());
        attrs.push_back("v");
    }
    attrs.push_back(nullptr);
    ztsim_jrl_put(150, 1, 1, 1, 0, "ZTX1", attrs.data());
    _JRLogList *raw = nullptr;
    ASSERT_EQ(ZTJRLWRAPGetEvents(150, 2, &raw), SM_STATUS_SUCCESS);
    ListPtr list(raw);
    EXPECT_EQ(sequenceNumbers(list.get()), (std::vector<uint32_t>{149, 148}));
    EXPECT_TRUE(cap.hasForm2(kDbus, "enumerateAndCopy",
                             "CopyeventExcludingLargeTLV_DC failed for seq 150: -1, skipping event",
                             1))
        << cap.dump();
}

// ---- category and severity in a request ------------------------------------------------------

TEST_F(Listing, RequestFilters)
{
    zttest::seedNumberedLog(101, 130);
    struct Case {
        const char *name;
        uint16_t category;
        uint16_t severity;
        int32_t status;
    };
    // An invalid filter is refused with a status of its own, and the category is checked before
    // the severity, so 9 and 9 reports the category. A 0 in either field means no filter on it.
    constexpr Case kCases[] = {
        {"category 2", 2, 0, SM_STATUS_SUCCESS},
        {"severity 1", 0, 1, SM_STATUS_SUCCESS},
        {"category 3 and severity 2", 3, 2, SM_STATUS_SUCCESS},
        {"category 7", 7, 0, JRL_STATUS_INVALID_CATEGORY},
        {"severity 4", 0, 4, JRL_STATUS_INVALID_SEVERITY},
        {"both invalid: category first", 9, 9, JRL_STATUS_INVALID_CATEGORY},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        ztsim_reset();
        ztsim_dlog_capture(1);
        zttest::seedNumberedLog(101, 130);
        // The zeroed start and count ask for the whole log from the newest event, so just the
        // filters shape the result.
        _JRLogPassThruOpts req{};
        req.category = c.category;
        req.severity = c.severity;
        _JRLogList *raw = nullptr;
        // Taken right before the call. An unchanged counter afterwards shows that the filter was
        // refused before the sequence range was read.
        const unsigned long rangeReads = ztsim_calls("JRL::get_object");
        ASSERT_EQ(ZTJRLWRAPGetEventsDatacache(&req, &raw), c.status) << cap.dump();
        ListPtr list(raw);
        if (c.status != SM_STATUS_SUCCESS) {
            EXPECT_EQ(raw, nullptr);
            EXPECT_EQ(ztsim_calls("JRL::get_object"), rangeReads); // nothing was read
            EXPECT_TRUE(cap.hasForm2(kDbus, "GetEvents", "Invalid filter", 1)) << cap.dump();
            continue;
        }
        std::vector<uint32_t> expected;
        // This repeats the pattern of the numbered log: category is s % 3 + 1 and severity is s %
        // 2 + 1. Event 130 has category 2 and severity 1. Category 3 with severity 2 needs s % 6
        // == 5, which leaves 125, 119, 113, 107 and 101.
        for (uint32_t s = 130; s >= 101; --s)
            if ((c.category == 0 || s % 3 + 1 == c.category) &&
                (c.severity == 0 || s % 2 + 1 == c.severity))
                expected.push_back(s);
        EXPECT_EQ(sequenceNumbers(list.get()), expected);
    }
}

// ---- the index window ------------------------------------------------------------------------

TEST_F(Listing, IndexWindow)
{
    struct Case {
        const char *name;
        uint32_t index;
        uint32_t count;
        int32_t status;
        std::vector<uint32_t> expected;
        const char *line; // a form-1 line expected at level 8 or 9
    };
    // The index counts from 1 at the oldest event, so the window starts at 101 + index - 1. Index
    // 95 with a count of 10 starts at 195 and would end at 204, but is cut to 200 and holds 6
    // events. Index 100 is the last valid one. The window is laid out forwards, yet the records
    // still come newest first.
    const Case kCases[] = {
        {"oldest ten", 1, 10, SM_STATUS_SUCCESS, descending(110, 101),
         "JRLWRAP: ZTJRLWRAPIntfGetEventsFromCurrentStartSequence: index=1 -> forward range "
         "[101..110] (10 events, startSeq=101 endSeq=200)\n"},
        {"window cut at the newest", 95, 10, SM_STATUS_SUCCESS, descending(200, 195),
         "JRLWRAP: ZTJRLWRAPIntfGetEventsFromCurrentStartSequence: index=95 -> forward range "
         "[195..200] (6 events, startSeq=101 endSeq=200)\n"},
        {"last position", 100, 0, SM_STATUS_SUCCESS, {200}, nullptr},
        {"all from the oldest", 1, 0, SM_STATUS_SUCCESS, descending(200, 101), nullptr},
        {"past the end",
         101,
         0,
         SM_STATUS_BAD_ARGUMENT,
         {},
         "JRLWRAP: ZTJRLWRAPIntfGetEventsFromCurrentStartSequence: index 101 exceeds event count "
         "100 (range 101-200)\n"},
        {"index 0",
         0,
         5,
         SM_STATUS_BAD_ARGUMENT,
         {},
         "JRLWRAP: ZTJRLWRAPIntfGetEventsFromCurrentStartSequence: index 0 is not valid\n"},
    };
    zttest::seedNumberedLog(101, 200);
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        cap.clear();
        _JRLogList *raw = reinterpret_cast<_JRLogList *>(0x1);
        ASSERT_EQ(ZTJRLWRAPGetEventsFromCurrentStartSequence(c.index, c.count, &raw), c.status)
            << cap.dump();
        ListPtr list(raw);
        if (c.status == SM_STATUS_SUCCESS) {
            EXPECT_EQ(sequenceNumbers(list.get()), c.expected);
        } else {
            EXPECT_EQ(raw, nullptr);
        }
        if (c.line) {
            EXPECT_TRUE(cap.has(c.line)) << cap.dump();
        }
    }
}

// The window for index 11 and count 10 is 111 to 120. The walk begins at 120 and runs until it has
// ten records. Since 115 is missing, it takes 110 as the tenth, one below the window. The window
// thus fixes the starting point and the count, not a lower bound.
TEST_F(Listing, IndexWindowWithAGapReachesBelowItsStart)
{
    zttest::seedNumberedLog(101, 200);
    ztsim_jrl_erase(115);
    _JRLogList *raw = nullptr;
    ASSERT_EQ(ZTJRLWRAPGetEventsFromCurrentStartSequence(11, 10, &raw), SM_STATUS_SUCCESS);
    ListPtr list(raw);
    EXPECT_EQ(sequenceNumbers(list.get()),
              (std::vector<uint32_t>{120, 119, 118, 117, 116, 114, 113, 112, 111, 110}));
}

// A plain listing accepts this log, but the index listing refuses a first sequence number of 0.
// The range read itself succeeds, which is why the line reports a failure together with status=0.
TEST_F(Listing, IndexWindowNeedsAFirstSequenceAboveZero)
{
    zttest::seedNumberedLog(0, 5);
    _JRLogList *list = nullptr;
    EXPECT_EQ(ZTJRLWRAPGetEventsFromCurrentStartSequence(1, 0, &list), SM_STATUS_FAILURE);
    EXPECT_EQ(list, nullptr);
    EXPECT_TRUE(cap.has("JRLWRAP: ZTJRLWRAPIntfGetEventsFromCurrentStartSequence: GetEventRange "
                        "failed, status=0\n",
                        8))
        << cap.dump();
}

// This entry does not treat a start of 0 as the newest event. It changes the caller's request:
// startSeq becomes 0xFFFFFFFF, which the message prints as -1. A request must therefore be given a
// new start before it is used again. The count of 5 survives the failed call, so the second one
// returns 120 down to 116.
TEST_F(Listing, NamedStartEntryRefusesStartZero)
{
    zttest::seedNumberedLog(101, 200);
    _JRLogPassThruOpts req{};
    req.reqCount = 5;
    _JRLogList *list = nullptr;
    EXPECT_EQ(ZTJRWRAPGetEventsFromCurrentStartSequenceDatacache(&req, &list), SM_STATUS_FAILURE);
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(req.startSeq, 0xFFFFFFFFu);
    EXPECT_TRUE(cap.hasForm2(kDbus, "enumerateAndCopy", "Invalid sequence number -1", 1))
        << cap.dump();
    req.startSeq = 120;
    ASSERT_EQ(ZTJRWRAPGetEventsFromCurrentStartSequenceDatacache(&req, &list), SM_STATUS_SUCCESS);
    ListPtr owned(list);
    EXPECT_EQ(sequenceNumbers(list), descending(120, 116));
}

// ---- the range -------------------------------------------------------------------------------

TEST_F(Listing, EventRange)
{
    // On failure the two outputs keep the values the caller put there. This differs from the
    // listing calls, which set their list pointer to null.
    zttest::seedNumberedLog(101, 200);
    uint32_t first = 1, last = 2;
    ASSERT_EQ(ZTJRLWRAPGetEventRange(&first, &last), SM_STATUS_SUCCESS);
    EXPECT_EQ(first, 101u);
    EXPECT_EQ(last, 200u);
    EXPECT_TRUE(
        cap.has("JRLWRAP: ZTJRLWRAPIntfGetEventRange: StartSeqNum=101, EndSeqNum=200\n", 9));

    ztsim_jrl_set_range(10, 5);
    first = 1, last = 2;
    EXPECT_EQ(ZTJRLWRAPGetEventRange(&first, &last), SM_STATUS_FAILURE);
    EXPECT_EQ(first, 1u);
    EXPECT_EQ(last, 2u);
    EXPECT_TRUE(cap.has("JRLWRAP: ZTJRLWRAPIntfGetEventRange: exit, returning -1\n", 9));
}

// ---- single events ---------------------------------------------------------------------------

TEST_F(Listing, SingleEvent)
{
    zttest::seedNumberedLog(101, 200);
    ztsim_jrl_erase(150);
    ztsim_jrl_put(160, 1, 1, 1, 0, "BARE1", nullptr); // no attributes: a 36-byte record
    struct Case {
        const char *name;
        uint32_t seq;
        int32_t status;
        uint32_t gotSeq;
        const char *line;
    };
    // A start of 0 gives the newest event, and a gap gives the next readable event below it. The
    // entry at 160 exists, but its bare 36-byte record is rejected as too small to hand out. It is
    // reported as an invalid parameter, whereas a number outside the log is a plain failure.
    constexpr Case kCases[] = {
        {"present", 120, SM_STATUS_SUCCESS, 120, nullptr},
        {"newest", 0, SM_STATUS_SUCCESS, 200, nullptr},
        {"gap gives the one below", 150, SM_STATUS_SUCCESS, 149, nullptr},
        {"no attributes", 160, SM_STATUS_INVALID_PARAMETER, 0,
         "JRLWRAP: ZTJRLWRAPGetEventBySeqNumber: Invalid size 36, rejecting\n"},
        {"outside the log", 300, SM_STATUS_FAILURE, 0, nullptr},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        cap.clear();
        // Unlike the listing calls, this one leaves the output alone when it fails. The dummy
        // value makes that visible, and a caller must look at the status before using or freeing
        // the pointer.
        JRLogEventHeader *const sentinel = reinterpret_cast<JRLogEventHeader *>(0x1);
        JRLogEventHeader *rec = sentinel;
        ASSERT_EQ(ZTJRLWRAPGetEventBySeqNumber(c.seq, &rec), c.status) << cap.dump();
        if (c.status != SM_STATUS_SUCCESS) {
            EXPECT_EQ(rec, sentinel); // left as it was
        } else {
            const zttest::RecordView r = zttest::decodeRecord(reinterpret_cast<uint8_t *>(rec));
            EXPECT_EQ(r.seq, c.gotSeq);
            EXPECT_EQ(r.find(TLV_TAG_JRL_Message)->value,
                      "event " + std::to_string(c.gotSeq) + std::string(1, '\0'));
            ZTJRLWRAPFreeGeneric(rec);
        }
        if (c.line) {
            EXPECT_TRUE(cap.has(c.line, 8)) << cap.dump();
        }
    }
}

// The range is valid but holds no entries, so the walk itself succeeds with nothing copied. The
// call reports that as a record of size 0 and returns the invalid parameter status, not a failure.
TEST_F(Listing, SingleEventFromALogWithoutReadableEntries)
{
    ztsim_jrl_set_range(101, 200);
    JRLogEventHeader *rec = nullptr;
    EXPECT_EQ(ZTJRLWRAPGetEventBySeqNumber(0, &rec), SM_STATUS_INVALID_PARAMETER);
    EXPECT_EQ(rec, nullptr);
    EXPECT_TRUE(cap.has("JRLWRAP: ZTJRLWRAPGetEventBySeqNumber: Invalid size 0, rejecting\n", 8));
}

// ---- allocation failures ---------------------------------------------------------------------

TEST_F(Listing, AllocationFailures)
{
    zttest::seedNumberedLog(101, 200);
    struct Case {
        const char *name;
        int32_t (*call)();
        unsigned long failNth;
        int32_t status;
        const char *line;
    };
    // failNth picks the allocation that fails, counted from the arming call. The listings fail at
    // their first one, the request. The single event uses 2, so the first allocation succeeds and
    // the copy handed to the caller is the one that fails.
    const Case kCases[] = {
        {"request of a listing",
         [] {
             _JRLogList *list = reinterpret_cast<_JRLogList *>(0x1);
             const int32_t st = ZTJRLWRAPGetEvents(0, 0, &list);
             EXPECT_EQ(list, nullptr);
             return st;
         },
         1, SM_STATUS_NO_MEMORY,
         "JRLWRAP: ZTJRLWRAPIntfGetEvents: cannot allocate JRLogPassThruOpts\n"},
        {"request of an index listing",
         [] {
             _JRLogList *list = reinterpret_cast<_JRLogList *>(0x1);
             const int32_t st = ZTJRLWRAPGetEventsFromCurrentStartSequence(1, 1, &list);
             EXPECT_EQ(list, nullptr);
             return st;
         },
         1, SM_STATUS_NO_MEMORY,
         "JRLWRAP: ZTJRLWRAPIntfGetEventsFromCurrentStartSequence: cannot allocate "
         "JRLogPassThruOpts\n"},
        {"copy of a single event",
         [] {
             JRLogEventHeader *rec = nullptr;
             const int32_t st = ZTJRLWRAPGetEventBySeqNumber(120, &rec);
             EXPECT_EQ(rec, nullptr);
             return st;
         },
         2, SM_STATUS_NO_MEMORY,
         "JRLWRAP: ZTJRLWRAPGetEventBySeqNumber: failed to allocate JRLogEventHeader\n"},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        cap.clear();
        ztsim_fail_alloc(c.failNth);
        EXPECT_EQ(c.call(), c.status);
        // Disarms the failure before the log is checked and the next case runs, in case the call
        // made fewer allocations than expected.
        ztsim_fail_alloc(0);
        EXPECT_TRUE(cap.has(c.line, 8)) << cap.dump();
    }
}

// ---- null pointers ---------------------------------------------------------------------------

TEST_F(Listing, NullOutputPointersAreRefused)
{
    zttest::seedNumberedLog(101, 200);
    // A recognisable value that has to survive the calls below. A range read with one null output
    // must not fill in the other one, whichever of the two is null.
    uint32_t v = 77;
    _JRLogList *list = nullptr;
    _JRLogPassThruOpts req{};
    EXPECT_EQ(ZTJRLWRAPGetEvents(0, 0, nullptr), SM_STATUS_FAILURE);
    EXPECT_EQ(ZTJRLWRAPGetEventsFromCurrentStartSequence(1, 0, nullptr), SM_STATUS_FAILURE);
    EXPECT_EQ(ZTJRLWRAPGetEventBySeqNumber(120, nullptr), SM_STATUS_FAILURE);
    EXPECT_EQ(ZTJRLWRAPGetEventRange(nullptr, &v), SM_STATUS_FAILURE);
    EXPECT_EQ(ZTJRLWRAPGetEventRange(&v, nullptr), SM_STATUS_FAILURE);
    EXPECT_EQ(v, 77u);
    EXPECT_EQ(Get_Start_End_Seq_Number_DC(&v, nullptr), SM_STATUS_FAILURE);
    EXPECT_EQ(v, 77u);
    EXPECT_EQ(ZTJRLWRAPGetEventsDatacache(nullptr, &list), SM_STATUS_FAILURE);
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(ZTJRLWRAPGetEventsDatacache(&req, nullptr), SM_STATUS_FAILURE);
    EXPECT_EQ(ZTJRWRAPGetEventsFromCurrentStartSequenceDatacache(nullptr, &list),
              SM_STATUS_FAILURE);
    EXPECT_TRUE(cap.hasForm2(kDbus, "GetEvents", "Invalid input pointers", 1)) << cap.dump();
    EXPECT_TRUE(cap.hasForm2(kDbus, "Get_Start_End_Seq_Number_DC", "Invalid input pointers", 1));
}

// ---- exceptions ------------------------------------------------------------------------------

TEST_F(Listing, ExceptionInTheWalkKeepsWhatWasCopied)
{
    zttest::seedNumberedLog(101, 200);
    // The last argument is the number of calls that still succeed. Four entries, 200 to 197, are
    // copied before the fifth read throws. The listing then succeeds with those four, so a caller
    // cannot tell from the status that the walk was cut short. Just the log line shows it.
    ztsim_fault("JRLEntry::get_object", ZTSIM_FAULT_THROW, 0, "boom", 4);
    _JRLogList *raw = nullptr;
    ASSERT_EQ(ZTJRLWRAPGetEvents(0, 0, &raw), SM_STATUS_SUCCESS) << cap.dump();
    ListPtr list(raw);
    EXPECT_EQ(sequenceNumbers(list.get()), descending(200, 197));
    EXPECT_TRUE(cap.hasForm2(kDbus, "enumerateAndCopy", "Exception: boom", 1)) << cap.dump();
}

// With 0 calls let through, the first read throws and there is nothing to return. The same
// exception that left a shorter list after four records is a failure here, and the list pointer is
// cleared.
TEST_F(Listing, ExceptionBeforeTheFirstRecordFails)
{
    zttest::seedNumberedLog(101, 200);
    ztsim_fault("JRLEntry::get_object", ZTSIM_FAULT_THROW, 0, "boom", 0);
    _JRLogList *list = reinterpret_cast<_JRLogList *>(0x1);
    EXPECT_EQ(ZTJRLWRAPGetEvents(0, 0, &list), SM_STATUS_FAILURE);
    EXPECT_EQ(list, nullptr);
    EXPECT_TRUE(cap.hasForm2(kDbus, "enumerateAndCopy", "Exception: boom", 1)) << cap.dump();
    EXPECT_TRUE(cap.hasForm2(kDbus, "GetEvents", "enumerateAndCopy failed", 1));
}

TEST_F(Listing, ExceptionWhileTheRangeIsRead)
{
    zttest::seedNumberedLog(101, 200);
    // The fault is armed once and meets all four blocks below. Each entry point turns the
    // exception into a failure status and logs it in its own way, so the blocks look for different
    // lines.
    ztsim_fault("JRL::get_object", ZTSIM_FAULT_THROW, 0, "service gone", 0);
    {
        SCOPED_TRACE("listing");
        _JRLogList *list = reinterpret_cast<_JRLogList *>(0x1);
        EXPECT_EQ(ZTJRLWRAPGetEvents(0, 0, &list), SM_STATUS_FAILURE);
        EXPECT_EQ(list, nullptr);
        EXPECT_TRUE(
            cap.hasForm2(kDbus, "ZTJRLWRAPGetEventsDatacache", "std::exception: service gone", 1))
            << cap.dump();
    }
    {
        SCOPED_TRACE("range");
        uint32_t first = 1, last = 2;
        EXPECT_EQ(ZTJRLWRAPGetEventRange(&first, &last), SM_STATUS_FAILURE);
        EXPECT_EQ(first, 1u);
        EXPECT_EQ(last, 2u);
        EXPECT_TRUE(cap.has("JRLWRAP: ZTJRLWRAPIntfGetEventRange: exception while reading the "
                            "sequence range: service gone\n",
                            1))
            << cap.dump();
    }
    {
        SCOPED_TRACE("index listing");
        _JRLogList *list = reinterpret_cast<_JRLogList *>(0x1);
        EXPECT_EQ(ZTJRLWRAPGetEventsFromCurrentStartSequence(1, 0, &list), SM_STATUS_FAILURE);
        EXPECT_EQ(list, nullptr);
        EXPECT_TRUE(
            cap.has("JRLWRAP: ZTJRLWRAPIntfGetEventsFromCurrentStartSequence: GetEventRange "
                    "failed, status=-1\n",
                    8))
            << cap.dump();
    }
    {
        SCOPED_TRACE("direct range read");
        uint32_t first = 1, last = 2;
        EXPECT_EQ(Get_Start_End_Seq_Number_DC(&first, &last), SM_STATUS_FAILURE);
        EXPECT_EQ(first, 1u);
    }
}

// These exceptions do not derive from std::exception, so a handler for that type alone would let
// them through to a C caller. A fault on the entry read does not touch the range read, which is
// why the range call still succeeds in the second case.
TEST_F(Listing, ForeignExceptionsStopAtTheBoundary)
{
    zttest::seedNumberedLog(101, 200);
    struct Case {
        const char *op;
        int32_t rangeStatus; // the range read alone
    };
    constexpr Case kCases[] = {{"JRL::get_object", SM_STATUS_FAILURE},
                               {"JRLEntry::get_object", SM_STATUS_SUCCESS}};
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.op);
        ztsim_fault(c.op, ZTSIM_FAULT_THROW_OTHER, 0, nullptr, 0);
        _JRLogList *list = reinterpret_cast<_JRLogList *>(0x1);
        EXPECT_EQ(ZTJRLWRAPGetEvents(0, 0, &list), SM_STATUS_FAILURE);
        EXPECT_EQ(list, nullptr);
        list = reinterpret_cast<_JRLogList *>(0x1);
        EXPECT_EQ(ZTJRLWRAPGetEventsFromCurrentStartSequence(1, 0, &list), SM_STATUS_FAILURE);
        EXPECT_EQ(list, nullptr);
        uint32_t first = 0, last = 0;
        EXPECT_EQ(ZTJRLWRAPGetEventRange(&first, &last), c.rangeStatus);
        // Lifts this fault so that the next case meets its own alone.
        ztsim_fault(c.op, ZTSIM_FAULT_NONE, 0, nullptr, 0);
    }
}

// ---- list size: empty list, trim, growth and cap ---------------------------------------------

// A list that is not trimmed is zero behind its records, even in heap memory that held an
// earlier list.
TEST_F(Listing, UntrimmedListsAreZeroBehindTheRecords)
{
    struct Case {
        const char *name;
        bool oneBareEntry; // else no entry is readable
        uint32_t used;
    };
    // An empty list uses just the 4-byte count. A bare record adds 36 bytes, which makes 40. Both
    // stay in the untrimmed initial block, and an empty result counts as success.
    constexpr Case kCases[] = {{"no entry readable", false, 4}, {"one 36-byte record", true, 40}};
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        ztsim_reset();
        ztsim_dlog_capture(1);
        zttest::seedNumberedLog(1, 2000);
        for (int i = 0; i < 3; ++i) { // leave used heap blocks behind
            _JRLogList *big = nullptr;
            ASSERT_EQ(ZTJRLWRAPGetEvents(0, 0, &big), SM_STATUS_SUCCESS);
            // Fills the whole block before it is freed. A later list that reuses this memory
            // without clearing it would then show 0xEE bytes behind its records.
            std::memset(big, 0xEE, malloc_usable_size(big));
            ZTJRLWRAPFreeGeneric(big);
        }
        ztsim_reset();
        ztsim_dlog_capture(1);
        if (c.oneBareEntry)
            ztsim_jrl_put(150, 1, 1, 1, 0, "ZTX1", nullptr);
        ztsim_jrl_set_range(101, 200);
        _JRLogList *raw = nullptr;
        ASSERT_EQ(ZTJRLWRAPGetEvents(0, 0, &raw), SM_STATUS_SUCCESS);
        ListPtr list(raw);
        EXPECT_EQ(list->eventCount, c.oneBareEntry ? 1u : 0u);
        ASSERT_GE(malloc_usable_size(list.get()), kInitialListSize);
        const auto *bytes = reinterpret_cast<const uint8_t *>(list.get());
        std::size_t nonZero = 0;
        // Starts right after the used bytes and covers the rest of the initial block. The bytes
        // are summed into one number so that a failure prints a single line and not thousands.
        for (std::size_t i = c.used; i < kInitialListSize; ++i)
            nonZero += bytes[i] != 0;
        EXPECT_EQ(nonZero, 0u);
        EXPECT_TRUE(cap.hasForm2(kDbus, "enumerateAndCopy",
                                 "Exit: allocated=32812, used=" + std::to_string(c.used) +
                                     ", events=" + (c.oneBareEntry ? "1" : "0"),
                                 4))
            << cap.dump();
    }
}

// A record with the one-letter message takes 42 bytes, so the list uses 46 and is shrunk. The bare
// record leaves 40 bytes in use, and that list keeps its full block. malloc may round a block up,
// so the usable size is checked against bounds and not for equality.
TEST_F(Listing, TrimToTheRecords)
{
    struct Case {
        const char *name;
        bool withAttribute;
        bool trimmed;
    };
    constexpr Case kCases[] = {{"40 bytes or more", true, true}, {"36-byte record", false, false}};
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        ztsim_reset();
        const char *attrs[] = {"Message", "m", nullptr};
        ztsim_jrl_put(5, 1, 1, 1, 0, "ZTX1", c.withAttribute ? attrs : nullptr);
        ztsim_jrl_set_range(5, 5);
        _JRLogList *raw = nullptr;
        ASSERT_EQ(ZTJRLWRAPGetEvents(0, 0, &raw), SM_STATUS_SUCCESS);
        ListPtr list(raw);
        const auto records = zttest::decodeList(list.get());
        ASSERT_EQ(records.size(), 1u);
        const std::size_t usable = malloc_usable_size(list.get());
        if (c.trimmed) {
            EXPECT_GE(usable, 4u + records[0].size);
            EXPECT_LT(usable, kInitialListSize);
        } else {
            EXPECT_GE(usable, kInitialListSize);
        }
    }
}

// Small entries of a fixed size make the list grow through every step. Record r = 42 bytes
// (36 + TLV head + "x" and its NUL), estimate e = 42: a list of A bytes takes records while
// used + e + e/10 + 64 <= A.
TEST_F(Listing, GrowthStepsAndTheCap)
{
    constexpr uint32_t kRecord = 42;
    constexpr uint32_t kEstimate = 42;
    // Each step is one and a half times the one before, rounded down: 73827 gives 110740. The next
    // step after 840930 would be 1261395, which is above the cap of 1048576, so the list stops
    // growing there.
    constexpr uint32_t kSteps[] = {32812,  49218,  73827,  110740, 166110,
                                   249165, 373747, 560620, 840930};
    // Solves the rule above for the number of records. The margin is 42 + 4 + 64 = 110, and the 4
    // subtracted first is the list head. The + 1 is there because the check looks at the space
    // used before a record is added. For 32812 this is 32698 / 42 = 778, plus 1, so 779 records
    // fit and number 780 forces the first growth.
    auto fitting = [](uint32_t allocated) {
        return (allocated - 4 - (kEstimate + kEstimate / 10 + 64)) / kRecord + 1;
    };
    const uint32_t atCap = fitting(kSteps[8]);
    // The 500 extra events make sure that the last listing meets the cap before it runs out of
    // log.
    const uint32_t total = atCap + 500;
    const char *attrs[] = {"Message", "x", nullptr};
    ASSERT_EQ(ztsim_jrl_seed(1, total, 1, 1, 1, 0, "ZTX1", attrs), 0);

    for (std::size_t k = 1; k < std::size(kSteps); ++k) {
        SCOPED_TRACE(kSteps[k]);
        cap.clear();
        const uint32_t count = fitting(kSteps[k - 1]) + 1; // one more than the block before holds
        _JRLogList *raw = nullptr;
        ASSERT_EQ(ZTJRLWRAPGetEvents(0, count, &raw), SM_STATUS_SUCCESS);
        ListPtr list(raw);
        EXPECT_EQ(list->eventCount, count);
        // The allocated figure is the grown block, not the size after the trim. In the first pass
        // 780 records use 4 + 780 * 42 = 32764 bytes of a 49218-byte block.
        const std::string exit = "Exit: allocated=" + std::to_string(kSteps[k]) +
                                 ", used=" + std::to_string(4 + count * kRecord) +
                                 ", events=" + std::to_string(count);
        EXPECT_TRUE(cap.hasForm2(kDbus, "enumerateAndCopy", exit, 4)) << cap.dump().substr(0, 2000);
    }

    cap.clear();
    _JRLogList *raw = nullptr;
    // Reaching the cap is not an error: the call succeeds with the records that fit, 20020 of
    // them. The walk starts at the newest event, so the oldest 500 are the ones left out, and the
    // last record has the number 20520 - 20020 + 1 = 501.
    ASSERT_EQ(ZTJRLWRAPGetEvents(0, 0, &raw), SM_STATUS_SUCCESS);
    ListPtr list(raw);
    EXPECT_EQ(list->eventCount, atCap);
    const auto seqs = sequenceNumbers(list.get());
    EXPECT_EQ(seqs.front(), total);
    EXPECT_EQ(seqs.back(), total - atCap + 1);
    EXPECT_TRUE(cap.hasForm2(kDbus, "enumerateAndCopy",
                             "Allocation cap reached (1261395 > 1048576), returning " +
                                 std::to_string(atCap) + " events",
                             1))
        << cap.dump().substr(0, 2000);
    // Trimmed to the records.
    EXPECT_LT(malloc_usable_size(list.get()), 4u + atCap * kRecord + 4096);
}

} // namespace
