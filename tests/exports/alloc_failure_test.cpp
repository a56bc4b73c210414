// Every exported function that allocates, with its Nth allocation failing, for N = 1, 2, ...
// until a call runs without meeting the failure: each call must end in one of its documented
// statuses, hand out nothing on failure, and (under LeakSanitizer) leak nothing. Both heaps are
// covered: the support library's SMAllocMem (replaced here, so the count is exact) and C++
// operator new. Runs in a private namespace: failed submissions go to the spool file.
#include "ztjrlwrap.h"

#include "ztsim.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <set>
#include <string>
#include <vector>

// The replaced operator new takes its blocks from malloc, so free() is the matching release; GCC
// cannot see that once the replacement is inlined into the test's own code.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace
{

// Which heap fails, and the number of the allocation that fails (0: none).
enum class Heap { Support, Cxx };
// These three are atomic because an allocation may happen on any thread of the process, not just
// on the one running the test.
std::atomic<Heap> g_heap{Heap::Support};
// Zero means that no failure is armed. A value of N lets N - 1 allocations on the chosen heap pass
// and fails the next one.
std::atomic<long> g_countdown{0};
// Tells the test whether the armed failure was met at all, which the status alone cannot show.
std::atomic<bool> g_hit{false};

// Decides the fate of one allocation. With the countdown at 3, two calls step it to 2 and 1 and
// return false, and the third reaches 0 and returns true. From then on the first check returns
// early, so one armed countdown fails one allocation. It runs inside operator new and therefore
// must not allocate from that heap itself.
bool failNow(Heap h)
{
    if (g_heap != h || g_countdown <= 0)
        return false;
    if (--g_countdown == 0) {
        g_hit = true;
        return true;
    }
    return false;
}

} // namespace

// SMAllocMem as the library sees it, failing on demand.
extern "C" __attribute__((visibility("default"))) void *SMAllocMem(uint32_t size)
{
    // Decided before the real allocator is called, so a simulated failure leaves no block behind
    // to release.
    if (failNow(Heap::Support))
        return nullptr;
    using Fn = void *(*)(uint32_t);
    // RTLD_NEXT skips this definition and finds the next one in the search order, the support
    // library's own. A plain lookup by name could come back to this function and recurse. The
    // static keeps the address, so it is looked up once.
    static Fn real = reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, "SMAllocMem"));
    return real(size);
}

// Stands in for the global operator new of the whole process, including the test framework, which
// is why the countdown is armed only around the call under test.
void *operator new(size_t n)
{
    if (failNow(Heap::Cxx))
        throw std::bad_alloc();
    // malloc may return null for a size of zero, while operator new must return a valid pointer,
    // so a request for zero bytes is raised to one.
    if (void *p = std::malloc(n ? n : 1))
        return p;
    throw std::bad_alloc();
}
// Has to be replaced together with operator new, because the blocks now come from malloc.
void operator delete(void *p) noexcept
{
    std::free(p);
}
// The sized form, which compilers may call when they know the size; free does not need it.
void operator delete(void *p, size_t) noexcept
{
    std::free(p);
}

namespace
{

// Typed copies of the library's status values, so that comparisons and the status sets below work
// on int32_t throughout.
constexpr int32_t kOk = SM_STATUS_SUCCESS;
constexpr int32_t kNoMem = SM_STATUS_NO_MEMORY;
constexpr int32_t kAllocFailed = SM_STATUS_ALLOCATION_FAILED;
constexpr int32_t kFailure = SM_STATUS_FAILURE;

// One exported function under test. The call can be repeated many times with the same outcome
// expected, so it must release what it obtained before it returns.
struct Case {
    const char *name;
    // Makes the call, checks its outputs against the status and releases what it handed out.
    std::function<int32_t()> call;
    // Success needs no entry here, because the loop looks the status up only when it is not 0.
    std::set<int32_t> statuses; // besides 0
    // False where the simulated service itself does not survive a failing operator new (its
    // export writer), so only the library's own SMAllocMem blocks are failed.
    bool cxxHeap = true;
};

// A built record with a message, for the readers.
std::vector<uint8_t> sampleRecord()
{
    // The vector owns the record, and the header pointer used later points into it. The check is
    // non-fatal because a fatal one cannot be used in a function that returns a value.
    std::vector<uint8_t> buf(JRL_SUBMIT_BUFFER_SIZE);
    EXPECT_EQ(JRLOGSUPTCreateEvent(12, 2, 1, "ZTC0101", "Fan 1 failed", "chassis/fan/r1", nullptr,
                                   reinterpret_cast<JRLogEventHeader *>(buf.data()), buf.size()),
              0);
    return buf;
}

// Releases *pp when the call succeeded; on failure it must not have handed anything out. (pp,
// not *pp: the call that fills it is the other argument, evaluated in any order.)
template <typename T> int32_t handedOut(int32_t rc, T **pp)
{
    // Passes the status through unchanged, so a case can return the result of this helper directly
    // while the block is released or the pointer checked on the way.
    if (rc == kOk)
        ZTJRLWRAPFreeGeneric(*pp);
    else
        EXPECT_EQ(*pp, nullptr) << "a failed call handed out a block";
    return rc;
}

// Builds the table of calls. It runs before any countdown is armed, so the allocations of the
// vector, the names and the function objects are not counted.
std::vector<Case> cases()
{
    // Static, because the header pointer taken from it is copied into a lambda that runs after
    // this function has returned. The filter arrays below are static for the same reason.
    static const std::vector<uint8_t> record = sampleRecord();
    const auto *leh = reinterpret_cast<const JRLogEventHeader *>(record.data());
    static const char *const kPrefixes[] = {"FAN"};
    static const uint16_t kCategories[] = {1, 2};
    std::vector<Case> v;
    v.push_back({"JRLOGSUPTCreateTLV",
                 [] {
                     TLV *t = nullptr;
                     const int32_t rc = JRLOGSUPTCreateTLV(TLV_TAG_JRL_UserName, 6, "admin", &t);
                     if (rc == kOk)
                         JRLOGSUPTFreeTLV(t);
                     else
                         EXPECT_EQ(t, nullptr);
                     return rc;
                 },
                 {kNoMem}});
    v.push_back({"ZTJRLWRAPCreateTLVList",
                 [] {
                     TLVList *l = nullptr;
                     const int32_t rc = ZTJRLWRAPCreateTLVList(&l);
                     if (rc == kOk)
                         ZTJRLWRAPFreeTLVList(l);
                     else
                         EXPECT_EQ(l, nullptr);
                     return rc;
                 },
                 {kNoMem}});
    v.push_back({"JRLOGSUPTGetValueFromTag",
                 [leh] {
                     void *value = nullptr;
                     uint32_t size = 0;
                     const int32_t rc =
                         JRLOGSUPTGetValueFromTag(leh, TLV_TAG_JRL_Message, &value, &size);
                     if (rc == kOk)
                         JRLOGSUPTFreeValue(value);
                     else
                         EXPECT_EQ(value, nullptr);
                     return rc;
                 },
                 {kNoMem}});
    v.push_back(
        {"ZTJRLWRAPSubmitEvent",
         [] { return ZTJRLWRAPSubmitEvent(12, 2, 1, "ZTC0101", "Fan 1 failed", "Fan.1", nullptr); },
         {kNoMem, kFailure}});
    v.push_back({"ZTJRLWRAPInsertCommentToEvent",
                 [] { return ZTJRLWRAPInsertCommentToEvent(1, "checked", "oncall"); },
                 {kNoMem, kFailure}});
    v.push_back({"ZTJRLWRAPSubmitEventXMLMem",
                 [] {
                     const char doc[] = "<Event><MessageID>ZTC0101</MessageID></Event>";
                     // The size is that of the array, so it includes the terminating zero byte.
                     return ZTJRLWRAPSubmitEventXMLMem(doc, sizeof doc);
                 },
                 {kFailure}});
    v.push_back({"ZTJRLWRAPGetEvents",
                 [] {
                     _JRLogList *l = nullptr;
                     return handedOut(ZTJRLWRAPGetEvents(0, 3, &l), &l);
                 },
                 {kNoMem, kFailure}});
    v.push_back({"ZTJRLWRAPGetEventBySeqNumber",
                 [] {
                     JRLogEventHeader *r = nullptr;
                     return handedOut(ZTJRLWRAPGetEventBySeqNumber(2, &r), &r);
                 },
                 {kNoMem, kFailure}});
    v.push_back({"ZTJRLWRAPGetEventsWithFilter",
                 [] {
                     _JRLogList *l = nullptr;
                     return handedOut(ZTJRLWRAPGetEventsWithFilter(0, 0, "FAN", 0, 0, 0, 0, 0, &l),
                                      &l);
                 },
                 {kNoMem, kFailure}});
    v.push_back({"ZTJRLWRAPGetEventsWithMultipleFilter",
                 [] {
                     _JRLogList *l = nullptr;
                     return handedOut(ZTJRLWRAPGetEventsWithMultipleFilter(
                                          0, kCategories, 2, kPrefixes, 1, nullptr, 0, "fan",
                                          INT64_MIN, 0, 0, 0, &l),
                                      &l);
                 },
                 {kNoMem, kFailure}});
    v.push_back({"ZTJRLWRAPGetEventsWithMultipleFilterAndSkip",
                 [] {
                     _JRLogFilteredCountList *l = nullptr;
                     uint32_t total = 0;
                     return handedOut(ZTJRLWRAPGetEventsWithMultipleFilterAndSkip(
                                          0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, 0, 1,
                                          2, &total, &l),
                                      &l);
                 },
                 {kNoMem, kFailure}});
    v.push_back({"ZTJRLWRAPGetPageData",
                 [] {
                     _JRLogPageData *p = nullptr;
                     return handedOut(ZTJRLWRAPGetPageData(0, nullptr, 0, nullptr, 0, nullptr, 0,
                                                           nullptr, 0, 0, 0, 2, &p),
                                      &p);
                 },
                 {kNoMem, kFailure}});
    v.push_back({"ZTJRLWRAPGetConfigResultsFromSeqNumber",
                 [] {
                     char *text = nullptr;
                     uint32_t size = 0;
                     // Event 3 is the one seeded with a ConfigResults attribute, so the call has
                     // something to return.
                     return handedOut(ZTJRLWRAPGetConfigResultsFromSeqNumber(3, &text, &size),
                                      &text);
                 },
                 {kNoMem, kFailure}});
    v.push_back({"ZTJRLWRAPExportLog",
                 [] {
                     char *name = nullptr;
                     return handedOut(ZTJRLWRAPExportLog(&name, 1), &name);
                 },
                 {kNoMem, kFailure},
                 false});
    v.push_back({"ZTJRLWRAPGetSEL",
                 [] {
                     ESMEventLogRecord *r = nullptr;
                     // The two functions for the SEL report a failed allocation with a different
                     // status from the log functions above.
                     return handedOut(ZTJRLWRAPGetSEL(0, &r), &r);
                 },
                 {kAllocFailed, SM_STATUS_REQUEST_FAILED}});
    v.push_back({"ZTJRLWRAPGetSELRange",
                 [] {
                     // The result is an array of separately allocated records, which handedOut
                     // cannot release.
                     ESMEventLogRecord **recs = nullptr;
                     uint32_t n = 0;
                     const int32_t rc = ZTJRLWRAPGetSELRange(0, 1, &recs, &n);
                     if (rc == kOk) {
                         for (uint32_t i = 0; i < n; ++i)
                             ZTJRLWRAPFreeGeneric(recs[i]);
                         // The array goes after its elements, since the pointers to them are read
                         // from it.
                         ZTJRLWRAPFreeGeneric(recs);
                     } else {
                         EXPECT_EQ(recs, nullptr);
                         // A failed call must leave the count at zero as well, or a caller would
                         // walk an array that does not exist.
                         EXPECT_EQ(n, 0u);
                     }
                     return rc;
                 },
                 {kAllocFailed, SM_STATUS_REQUEST_FAILED}});
    v.push_back({"ZTJRLWRAPGetQMJRLFromJobID",
                 [] {
                     _JRLogQMJRLResponse *b = nullptr;
                     // The identifier matches the job seeded in SetUpTestSuite.
                     return handedOut(ZTJRLWRAPGetQMJRLFromJobID("JID_000000000001", &b), &b);
                 },
                 {kNoMem, kFailure}});
    return v;
}

class AllocFailure : public ::testing::TestWithParam<Heap>
{
  protected:
    static void SetUpTestSuite()
    {
        // The file store outlives the run; each run starts from an empty log, or the listings
        // below would walk what every earlier run left.
        ztsim_reset();
        ::mkdir("/var/run/jrlpop", 0755);
        const char *fan[] = {"Message", "Fan 1 failed", "FQDD", "chassis/fan/r1", nullptr};
        const char *cfg[] = {"Message", "Job done", "ConfigResults",
                             "{\"JobID\":\"JID_000000000001\"}", nullptr};
        ASSERT_EQ(ztsim_jrl_put(1, 2, 1, 12, 1700000000, "ZTC0101", fan), 0);
        ASSERT_EQ(ztsim_jrl_put(2, 2, 2, 12, 1700000100, "ZTC0102", fan), 0);
        ASSERT_EQ(ztsim_jrl_put(3, 5, 3, 20, 1700000200, "ZTJ0601", cfg), 0);
        ztsim_jrl_set_range(1, 3);
        ztsim_jobs_add("JID_000000000001", 3, 1700000200, "ZTJ0601", "Job done");
        const uint8_t ed[3] = {1, 2, 3};
        ASSERT_GE(ztsim_sel_add(1, 2, 1700000000, 0x20, 4, 1, 0x30, 0x6f, ed, 3, 2, 2,
                                "Temperature above upper critical", "Sensor 48"),
                  0);
        ASSERT_GE(ztsim_sel_add(2, 2, 1700000100, 0x20, 4, 1, 0x31, 0x6f, ed, 3, 3, 1,
                                "Fan 1 below lower threshold", ""),
                  0);
    }
};

TEST_P(AllocFailure, EveryAllocationThatFailsGivesADocumentedStatus)
{
    // Chosen while the countdown is 0, so changing the heap cannot trigger a failure.
    g_heap = GetParam();
    for (const Case &c : cases()) {
        if (GetParam() == Heap::Cxx && !c.cxxHeap)
            continue;
        SCOPED_TRACE(c.name);
        // An unarmed call first: without it, a function that is broken for other reasons would
        // look like one that reacts to failed allocations. One-time allocations, if there are any,
        // also happen here and stay out of the count.
        ASSERT_EQ(c.call(), kOk) << "the call must work without a failure";
        bool reachedTheEnd = false;
        long failed = 0; // calls that met a failing allocation
        // The limit of 400 ends the loop even if a call keeps meeting the failure.
        for (long n = 1; n <= 400 && !reachedTheEnd; ++n) {
            // Cleared before arming, so a hit left from the previous round cannot be taken for one
            // in this round.
            g_hit = false;
            g_countdown = n;
            const int32_t rc = c.call();
            // Disarmed before any check runs. When the call makes fewer than n allocations, a rest
            // remains in the countdown, and it would otherwise fail an allocation of the test
            // itself.
            g_countdown = 0;
            // A call with three allocations is hit for n = 1, 2 and 3. For n = 4 the countdown
            // stops at 1, nothing is hit, the call must succeed and the loop ends with failed at
            // 3.
            if (!g_hit) {
                EXPECT_EQ(rc, kOk) << "no allocation failed, yet the call did (N=" << n << ")";
                reachedTheEnd = true;
            } else if (++failed, rc != kOk) {
                // A call that was hit and still returned 0 is accepted, as it coped with the
                // failure; it is counted in failed all the same.
                EXPECT_TRUE(c.statuses.count(rc))
                    << "allocation " << n << " failed: status " << rc << " is not documented";
            }
        }
        EXPECT_TRUE(reachedTheEnd) << "more than 400 allocations";
        // Puts the number of calls that were hit into the test report, under the function's name.
        RecordProperty(c.name, static_cast<int>(failed));
        ::unlink("/var/run/jrlpop/DMDownJRLog");
    }
}

INSTANTIATE_TEST_SUITE_P(Heaps, AllocFailure, ::testing::Values(Heap::Support, Heap::Cxx),
                         [](const auto &info) {
                             // Names the two variants. The names hold letters only, since the
                             // framework does not accept arbitrary characters in them.
                             return info.param == Heap::Support ? std::string("SMAllocMem")
                                                                : std::string("OperatorNew");
                         });

} // namespace
