// Configuration results by sequence number and by job, through the exported functions.
#include "common/dlog_capture.hpp"
#include "filter_test_util.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

using namespace filtertest;

namespace
{

using Seqs = std::vector<uint32_t>;

// GoogleTest builds a new fixture object for each test, so captured lines don't carry over from
// one test to the next.
class ConfigResults : public ::testing::Test
{
  protected:
    zttest::DlogCapture cap;
};

// Reads the numbers behind the 4-byte count, including the closing zero, so the list must really
// hold count + 1 numbers. Matches 2, 5 and 7 give count 3, a copy of 16 bytes and the result {2,
// 5, 7, 0}.
Seqs listed(const _JRLogConfigResultsList *list)
{
    Seqs out(list->count + 1); // one past the count: that entry stays 0
    std::memcpy(out.data(), reinterpret_cast<const uint8_t *>(list) + 4, out.size() * 4);
    return out;
}

std::string jobText(const std::string &job)
{
    return "<Job><JobID>" + job + "</JobID></Job>";
}

TEST_F(ConfigResults, TextBySequenceNumber)
{
    // The two lengths on either side of the limit: 32767 characters are returned whole, one more
    // is cut.
    const std::string fits(32767, 'a');
    const std::string tooLong(32768, 'b');
    seed({
        {1, 6, 1, 5, 100, "ZTJ1", {{"ConfigResults", "<JobID>JID_1</JobID>"}}},
        {2, 6, 1, 5, 100, "ZTJ1", {{"Message", "no results"}}},
        {3, 6, 1, 5, 100, "ZTJ1", {{"ConfigResults", fits}}},
        {4, 6, 1, 5, 100, "ZTJ1", {{"ConfigResults", tooLong}}},
        {5, 6, 1, 5, 100, "ZTJ1", {{"ConfigResults", ""}}},
    });
    struct Case {
        const char *name;
        uint32_t seq;
        int32_t status;
        std::string text;
        uint32_t size;
    };
    // A size of 0 together with success has two meanings: the stored text was empty (entry 5), or
    // it was too long and has been cut to 32767 characters (entry 4). A caller has to look at the
    // text itself to tell them apart.
    const Case kCases[] = {
        {"short text", 1, 0, "<JobID>JID_1</JobID>", 20},
        {"no ConfigResults attribute", 2, SM_STATUS_FAILURE, "", 0},
        {"32767 bytes come back whole", 3, 0, fits, 32767},
        {"32768 bytes are cut, size 0", 4, 0, tooLong.substr(0, 32767), 0},
        {"empty text", 5, 0, "", 0},
        {"sequence number above the log", 6, SM_STATUS_FAILURE, "", 0},
        {"sequence number 0", 0, JRL_STATUS_INVALID_SEQUENCE, "", 0},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        // Marker values: on failure this function overwrites both outputs, with a null pointer and
        // 0. The job query further down behaves differently and leaves its output alone.
        char *text = reinterpret_cast<char *>(0x1);
        uint32_t size = 999;
        ASSERT_EQ(ZTJRLWRAPGetConfigResultsFromSeqNumber(c.seq, &text, &size), c.status);
        EXPECT_EQ(size, c.size);
        if (c.status != 0) {
            EXPECT_EQ(text, nullptr);
            continue;
        }
        ASSERT_NE(text, nullptr);
        // Building the string reads up to the first NUL, so this also shows that a text cut at
        // 32767 characters is still terminated.
        EXPECT_EQ(std::string(text), c.text);
        ZTJRLWRAPFreeGeneric(text);
    }
}

TEST_F(ConfigResults, SequenceNumberZeroDoesNotReadTheCache)
{
    char *text = nullptr;
    uint32_t size = 0;
    EXPECT_EQ(ZTJRLWRAPGetConfigResultsFromSeqNumber(0, &text, &size), JRL_STATUS_INVALID_SEQUENCE);
    // The number is rejected before any cache object is fetched, so the call counter must stay at
    // zero.
    EXPECT_EQ(ztsim_calls("JRL::get_object"), 0u);
    EXPECT_TRUE(cap.has("JRLWRAP: ZTJRLWRAPIntfGetConfigResultsFromSeqNumber: Sequence Number =0 "
                        "is invalid\n",
                        9));
}

TEST_F(ConfigResults, TooManyAttributesFail)
{
    Entry wide{1, 6, 1, 5, 100, "ZTJ1", {{"ConfigResults", "<JobID>J</JobID>"}}};
    // X0 to X31 plus ConfigResults make 33 attributes. The names that are no tags count towards
    // the limit as well.
    for (int i = 0; i < 32; ++i)
        wide.attrs.emplace_back("X" + std::to_string(i), "v");
    seed({wide, {2, 6, 1, 5, 100, "ZTJ1", {{"ConfigResults", jobText("J")}}}});
    char *text = nullptr;
    uint32_t size = 0;
    EXPECT_EQ(ZTJRLWRAPGetConfigResultsFromSeqNumber(1, &text, &size), SM_STATUS_FAILURE);
    EXPECT_EQ(text, nullptr);
    // One such entry anywhere in the log makes every job query fail.
    _JRLogConfigResultsList *list = reinterpret_cast<_JRLogConfigResultsList *>(0x1);
    // Entry 2 matches job "J" and is well formed, yet the query fails as a whole instead of
    // returning a partial list.
    EXPECT_EQ(ZTJRLWRAPGetConfigResultsInstancesFromJobID("J", &list), SM_STATUS_FAILURE);
    EXPECT_EQ(list, reinterpret_cast<_JRLogConfigResultsList *>(0x1));
    EXPECT_TRUE(cap.hasForm2("ztjrlwrapapidbus", "GetConfigResultsFromJobId",
                             "jrlEntry.additionalDataRef().size() > TLVLIST_MAX_COUNT", 1));
}

TEST_F(ConfigResults, JobQueryMatchesTheWholeJobId)
{
    // Entry 3 holds the job text under Message, which isn't searched. Entry 5 names two jobs and
    // must be found by both. Entry 7 carries an unknown name, which costs a log line but not the
    // match, and the gap at 6 must not end the walk.
    seed({
        {1, 6, 1, 5, 100, "ZTJ1", {{"ConfigResults", jobText("JID_12")}}},
        {2, 6, 1, 5, 100, "ZTJ1", {{"ConfigResults", jobText("JID_1")}}},
        {3, 6, 1, 5, 100, "ZTJ1", {{"Message", jobText("JID_1")}}},
        {4, 6, 1, 5, 100, "ZTJ1", {{"ConfigResults", jobText("jid_1")}}},
        {5, 6, 1, 5, 100, "ZTJ1", {{"ConfigResults", jobText("JID_1") + jobText("JID_12")}}},
        {7, 6, 1, 5, 100, "ZTJ1", {{"ConfigResults", jobText("JID_1")}, {"Odd", "x"}}},
    });
    struct Case {
        const char *name;
        const char *job;
        int32_t status;
        Seqs expected;
    };
    const Case kCases[] = {
        {"JID_1 does not match JID_12, case matters", "JID_1", 0, {2, 5, 7}},
        {"JID_12", "JID_12", 0, {1, 5}},
        {"lower case", "jid_1", 0, {4}},
        {"unknown job", "JID_9", SM_STATUS_FAILURE, {}},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        // An address that no allocation returns. It shows that a failed query doesn't write to the
        // caller's pointer, not even a null.
        _JRLogConfigResultsList *const kUntouched =
            reinterpret_cast<_JRLogConfigResultsList *>(0x1);
        _JRLogConfigResultsList *list = kUntouched;
        ASSERT_EQ(ZTJRLWRAPGetConfigResultsInstancesFromJobID(c.job, &list), c.status);
        if (c.status != 0) {
            EXPECT_EQ(list, kUntouched);
            continue;
        }
        Seqs expected = c.expected;
        // The helper returns the closing zero too, so it belongs to the expected numbers.
        expected.push_back(0);
        EXPECT_EQ(listed(list), expected);
        ZTJRLWRAPFreeGeneric(list);
    }
    // Checked after the loop, because the capture gathers the lines of all the cases.
    EXPECT_TRUE(
        cap.hasForm2("ztjrlwrapapidbus", "GetConfigResultsFromJobId", "Unknown tag: Odd \n", 4));
    EXPECT_TRUE(cap.hasForm2("ztjrlwrapapidbus", "GetConfigResultsFromJobId",
                             "Config results for job ID JID_9 not found", 4));
}

TEST_F(ConfigResults, JobQueryFailures)
{
    // One pointer serves all the failing calls below, so a write by one of them would also show in
    // the checks that follow it.
    _JRLogConfigResultsList *const kUntouched = reinterpret_cast<_JRLogConfigResultsList *>(0x1);
    _JRLogConfigResultsList *list = kUntouched;
    EXPECT_EQ(ZTJRLWRAPGetConfigResultsInstancesFromJobID(nullptr, &list), SM_STATUS_FAILURE);
    EXPECT_TRUE(cap.has("JRLWRAP: ZTJRLWRAPIntfGetConfigResultsInstancesFromJobID: pJID is "
                        "NULL\n",
                        8));
    EXPECT_EQ(ZTJRLWRAPGetConfigResultsInstancesFromJobID("J", &list), SM_STATUS_FAILURE); // empty
    EXPECT_EQ(list, kUntouched);

    seed({{1, 6, 1, 5, 100, "ZTJ1", {{"ConfigResults", jobText("J")}}}});
    // The log needs a matching entry first: an empty log gives SM_STATUS_FAILURE, as shown above,
    // and would hide the separate status for failed allocation.
    ztsim_fail_alloc(1);
    EXPECT_EQ(ZTJRLWRAPGetConfigResultsInstancesFromJobID("J", &list), SM_STATUS_NO_MEMORY);
    EXPECT_EQ(list, kUntouched);

    // An exception raised while the entries are loaded must not leave the exported function. It
    // ends up as a status and a log line with the exception's text.
    ztsim_fault("JRLEntry::get_map_by_key_prefix", ZTSIM_FAULT_THROW, 0, "map gone", 0);
    EXPECT_EQ(ZTJRLWRAPGetConfigResultsInstancesFromJobID("J", &list), SM_STATUS_FAILURE);
    EXPECT_EQ(list, kUntouched);
    EXPECT_TRUE(cap.hasForm2("ztjrlwrapapidbus", "ZTJRLWRAPGetConfigResultsFromJobIdDataCache",
                             "std::exception: map gone", 1))
        << cap.dump();
}

TEST_F(ConfigResults, MoreMatchesThanTheListHoldsAreLeftOut)
{
    // Five entries more than the list can hold, and all of them match: with a limit of 8191 the
    // log has 8196.
    constexpr uint32_t kEntries = JRL_CONFIG_RESULTS_MAX_SEQ + 5;
    const std::string text = jobText("BIG");
    const char *attrs[] = {"ConfigResults", text.c_str(), nullptr};
    ASSERT_EQ(ztsim_jrl_seed(1, kEntries, 6, 1, 5, 100, "ZTJ1", attrs), 0);
    _JRLogConfigResultsList *list = nullptr;
    ASSERT_EQ(ZTJRLWRAPGetConfigResultsInstancesFromJobID("BIG", &list), 0);
    EXPECT_EQ(list->count, uint32_t{JRL_CONFIG_RESULTS_MAX_SEQ});
    // The walk goes upwards, so the lowest numbers are kept: 1 to 8191 are listed and 8192 to 8196
    // are left out. The call still succeeds, and the log line is the sign that something is
    // missing.
    EXPECT_EQ(list->seqNumbers[0], 1u);
    EXPECT_EQ(list->seqNumbers[JRL_CONFIG_RESULTS_MAX_SEQ - 1],
              uint32_t{JRL_CONFIG_RESULTS_MAX_SEQ});
    ZTJRLWRAPFreeGeneric(list);
    EXPECT_TRUE(cap.hasForm2("ztjrlwrapapidbus", "GetConfigResultsFromJobId",
                             "list full at 8191 entries, further matches left out", 1));
}

// A log whose entries carry different sets of names, known and unknown, more distinct ones than
// a walk remembers: the matches and every "Unknown tag" line, in order, are those a plain
// lookup of each name gives.
TEST_F(ConfigResults, JobQueryOverManyDifferentNames)
{
    // Names that must not cause an "Unknown tag" line. A name recognised by the library but absent
    // here would make the expected lines wrong.
    const std::vector<std::string> known = {"Comment",      "ConfigResults",
                                            "FQDD",         "IPAddress",
                                            "Message",      "MessageArguments",
                                            "MessageID",    "Username",
                                            "Component",    "JobID",
                                            "RawEventData", "Severity",
                                            "AgentID",      "Category",
                                            "EvtSeqNum",    "PreviousSequenceOfLogs"};
    std::vector<std::string> pool = known;
    for (int i = 0; i < 30; ++i)
        pool.push_back("Vendor" + std::to_string(i));
    // Near misses of the name that matters are no tags either.
    pool.insert(pool.end(), {"configresults", "ConfigResult", "ConfigResultsX", "A"});
    // And names longer than most.
    pool.push_back("VendorDiagnosticRecordOfTheSecondPowerUnit");
    pool.push_back(std::string(40, 'C'));

    std::vector<Entry> entries;
    Seqs expected;
    std::vector<std::string> unknownLines; // in walk order: by entry, then by name
    // A fixed start value makes the generated log the same on each run, so a failure can be
    // repeated.
    uint32_t state = 12345;
    auto next = [&state](uint32_t bound) {
        // The multiplication wraps at 32 bits, which is defined for unsigned values. The shift
        // drops the low bits, which repeat after short periods in a generator of this kind.
        state = state * 1103515245u + 12345u;
        return (state >> 8) % bound;
    };
    for (uint32_t seq = 1; seq <= 300; ++seq) {
        // The map sorts the names, which gives the order of the expected lines within an entry. It
        // also merges names drawn twice, so an entry may end up with fewer attributes than drawn.
        std::map<std::string, std::string> attrs;
        const uint32_t names = 1 + next(8);
        for (uint32_t i = 0; i < names; ++i) {
            const std::string &name = pool[next(static_cast<uint32_t>(pool.size()))];
            // Every name that can hold the job holds it, so only the name decides.
            attrs[name] = next(3) == 0 ? jobText("JID_77") : "seq " + std::to_string(seq);
        }
        // Random draws alone would seldom pick ConfigResults out of more than fifty names. Setting
        // it in every fourth entry gives 75 sure candidates, split between the wanted job and its
        // neighbour JID_78.
        if (seq % 4 == 0)
            attrs["ConfigResults"] = next(2) == 0 ? jobText("JID_77") : jobText("JID_78");
        Entry e{seq, 6, 1, 5, 100, "ZTJ1", {}};
        bool match = false;
        // Works out matches and unknown names by a plain search, independent of the code under
        // test. Names repeated in later entries are added again, since each occurrence has to be
        // logged.
        for (const auto &[name, value] : attrs) {
            e.attrs.emplace_back(name, value);
            if (std::find(known.begin(), known.end(), name) == known.end())
                unknownLines.push_back(name);
            else if (name == "ConfigResults" && value == jobText("JID_77"))
                match = true;
        }
        if (match)
            expected.push_back(seq);
        entries.push_back(std::move(e));
    }
    // Guards the test itself: with few or no matches, the comparisons below would prove little.
    ASSERT_GT(expected.size(), 30u);
    seed(entries);

    for (int call = 0; call < 2; ++call) { // nothing is carried from one call to the next
        SCOPED_TRACE(call);
        // Without this the second round would also collect the lines of the first.
        cap.clear();
        _JRLogConfigResultsList *list = nullptr;
        ASSERT_EQ(ZTJRLWRAPGetConfigResultsInstancesFromJobID("JID_77", &list), 0);
        Seqs want = expected;
        want.push_back(0);
        EXPECT_EQ(listed(list), want);
        ZTJRLWRAPFreeGeneric(list);

        std::vector<std::string> logged;
        const std::string marker = ": Unknown tag: ";
        for (const zttest::LogLine &line : cap.lines()) {
            // Keeps the lines of this one function; other captured lines, such as entry lines or
            // another function's unknown tags, are passed over.
            const auto at = line.text.find(marker);
            if (at == std::string::npos ||
                line.text.find("GetConfigResultsFromJobId") == std::string::npos)
                continue;
            EXPECT_EQ(line.level, 4);
            const std::string rest = line.text.substr(at + marker.size());
            // The line ends in a space and a newline, which are cut off to get the name back:
            // "Vendor3 \n" becomes "Vendor3". The length is checked first, because size() - 2
            // would wrap round for a shorter text.
            ASSERT_GE(rest.size(), 2u);
            EXPECT_EQ(rest.substr(rest.size() - 2), " \n");
            logged.push_back(rest.substr(0, rest.size() - 2));
        }
        // Compares order and number as well as content, so a repeated name that was logged once
        // too seldom is caught too.
        EXPECT_EQ(logged, unknownLines);
    }
}

} // namespace
