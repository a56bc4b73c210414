// The whole-log copy (loadCache) and the job query that reads it, over a log that changes
// between and after the calls: a copy is the log as it was when it was taken and owns
// everything in it; each job query reads the log as it is now.
#include "common/dlog_capture.hpp"
#include "query/cache.hpp"
#include "ztjrlwrap.h"
#include "ztsim.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace
{

using DataAbstraction::JRLEntry_gen;
using Copy = std::map<std::string, JRLEntry_gen>;
using Seqs = std::vector<uint32_t>;

std::string jobText(const std::string &job)
{
    return "<Job><JobID>" + job + "</JobID></Job>";
}

// What differs between two copies, empty when they are the same.
std::string difference(const Copy &a, const Copy &b)
{
    if (a.size() != b.size())
        return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size());
    for (auto x = a.begin(), y = b.begin(); x != a.end(); ++x, ++y) {
        const JRLEntry_gen &e = x->second;
        const JRLEntry_gen &f = y->second;
        if (x->first != y->first)
            return "keys " + x->first + " and " + y->first;
        if (e.seqNumber() != f.seqNumber() || e.category() != f.category() ||
            e.severity() != f.severity() || e.agentID() != f.agentID() ||
            e.timestamp() != f.timestamp() || e.messageID() != f.messageID() ||
            e.additionalDataRef() != f.additionalDataRef())
            return "entry " + x->first;
    }
    return {};
}

// The job query's answer: the sequence numbers, or the status when it fails.
struct JobAnswer {
    int32_t status;
    Seqs seqs;
};

JobAnswer jobQuery(const char *job)
{
    _JRLogConfigResultsList *list = nullptr;
    JobAnswer answer{ZTJRLWRAPGetConfigResultsInstancesFromJobID(job, &list), {}};
    if (answer.status == 0) {
        for (uint32_t i = 0; i < list->count; ++i)
            answer.seqs.push_back(list->seqNumbers[i]);
        ZTJRLWRAPFreeGeneric(list);
    }
    return answer;
}

// Submits an event, with a ConfigResults attribute when results is not empty; returns its
// sequence number.
uint32_t submit(const std::string &results)
{
    TLVList *tlvs = nullptr;
    EXPECT_EQ(JRLOGSUPTCreateTLVList(&tlvs), SM_STATUS_SUCCESS);
    if (!results.empty()) {
        EXPECT_EQ(JRLOGSUPTAddTLVToList(TLV_TAG_JRL_ConfigResults,
                                        static_cast<uint16_t>(results.size() + 1), results.c_str(),
                                        tlvs),
                  SM_STATUS_SUCCESS);
    }
    EXPECT_EQ(ZTJRLWRAPSubmitEvent(12, 6, 1, "ZTJ0402", "Job step finished", "board/bmc", tlvs),
              SM_STATUS_SUCCESS);
    JRLOGSUPTFreeTLVList(tlvs);
    uint32_t first = 0, last = 0;
    EXPECT_EQ(ZTJRLWRAPGetEventRange(&first, &last), SM_STATUS_SUCCESS);
    return last;
}

TEST(LogCopy, HoldsEveryEntryUnderItsKey)
{
    zttest::DlogCapture cap;
    const char *attrs[] = {"Message", "first text", "FQDD", "chassis/psu/1", nullptr};
    const char *other[] = {"Message", "second text", nullptr};
    // Out of order, one number stored twice (the later wins), the extremes of the range.
    for (uint32_t seq : {1000000u, 7u, 4294967295u, 0u, 99u, 10u, 9u})
        ASSERT_EQ(ztsim_jrl_put(seq, 2, 1, 9, 1700000000 + seq, "ZTX5", attrs), 0);
    ASSERT_EQ(ztsim_jrl_put(99, 3, 2, 4, 42, "ZTX6", other), 0);

    Copy copy;
    ASSERT_EQ(loadCache(copy), 0);
    Seqs order;
    for (const auto &[key, entry] : copy) {
        SCOPED_TRACE(key);
        order.push_back(entry.seqNumber());
        EXPECT_EQ(key, generic_helper::makeKey(entry.seqNumber()));
        JRLEntry_gen single;
        ASSERT_EQ(getJRLEntry(key, single), 0);
        EXPECT_EQ(difference(Copy{{key, entry}}, Copy{{key, single}}), "");
    }
    EXPECT_EQ(order, (Seqs{0, 7, 9, 10, 99, 1000000, 4294967295u}));
    const JRLEntry_gen &replaced = copy.at(generic_helper::makeKey(99));
    EXPECT_EQ(replaced.messageID(), "ZTX6");
    EXPECT_EQ(replaced.additionalDataRef(),
              (JRLEntry_gen::AttributeMap{{"Message", "second text"}}));
}

TEST(LogCopy, LaterChangesDoNotReachIt)
{
    zttest::DlogCapture cap;
    const uint32_t a = submit(jobText("JID_5"));
    const uint32_t b = submit("");
    Copy copy, reference;
    ASSERT_EQ(loadCache(copy), 0);
    ASSERT_EQ(loadCache(reference), 0);

    // Changes to the log: a comment on an entry in place, a new entry, an entry gone, then
    // the whole log cleared. The copy keeps what it had at each step.
    ASSERT_EQ(ZTJRLWRAPInsertCommentToEvent(a, "checked", "oncall"), SM_STATUS_SUCCESS);
    EXPECT_EQ(difference(copy, reference), "");
    submit(jobText("JID_5"));
    EXPECT_EQ(difference(copy, reference), "");
    ztsim_jrl_erase(b);
    EXPECT_EQ(difference(copy, reference), "");
    ASSERT_EQ(ZTJRLWRAPClearLog(), 0);
    EXPECT_EQ(difference(copy, reference), "");
    EXPECT_EQ(ztsim_jrl_count(), 0u);
    ASSERT_EQ(copy.size(), 2u);

    // And changes to the copy do not reach the log.
    const uint32_t c = submit(jobText("JID_5"));
    Copy fresh;
    ASSERT_EQ(loadCache(fresh), 0);
    JRLEntry_gen &entry = fresh.at(generic_helper::makeKey(c));
    entry.mutableAttributes()["ConfigResults"] = "changed";
    entry.mutableAttributes()["Comment"] = "added";
    fresh.clear();
    EXPECT_STREQ(ztsim_jrl_attr(c, "ConfigResults"), jobText("JID_5").c_str());
    EXPECT_EQ(ztsim_jrl_attr(c, "Comment"), nullptr);
}

TEST(JobQuery, ReadsTheLogAsItIsAtEachCall)
{
    zttest::DlogCapture cap;
    const uint32_t s1 = submit(jobText("JID_5"));
    submit(jobText("JID_6"));
    const uint32_t s3 = submit(jobText("JID_5") + jobText("JID_6"));
    const uint32_t s4 = submit("");

    uint32_t s5 = 0, s6 = 0;
    struct Step {
        const char *name;
        std::function<void()> change;
        int32_t status;
        std::function<Seqs()> expected; // for JID_5, once the change is made
    };
    const std::vector<Step> steps = {
        {"as submitted", [] {}, 0,
         [&] {
             return Seqs{s1, s3};
         }},
        // A comment naming the job is no ConfigResults text: it changes nothing found.
        {"commented",
         [&] {
             ASSERT_EQ(ZTJRLWRAPInsertCommentToEvent(s4, "<JobID>JID_5</JobID>", "oncall"),
                       SM_STATUS_SUCCESS);
             ASSERT_EQ(ZTJRLWRAPInsertCommentToEvent(s1, "checked", "oncall"), SM_STATUS_SUCCESS);
         },
         0,
         [&] {
             return Seqs{s1, s3};
         }},
        {"appended", [&] { s5 = submit(jobText("JID_5")); }, 0,
         [&] {
             return Seqs{s1, s3, s5};
         }},
        {"one gone", [&] { ztsim_jrl_erase(s1); }, 0,
         [&] {
             return Seqs{s3, s5};
         }},
        {"cleared", [] { ASSERT_EQ(ZTJRLWRAPClearLog(), 0); }, SM_STATUS_FAILURE,
         [] { return Seqs{}; }},
        {"refilled", [&] { s6 = submit(jobText("JID_5")); }, 0, [&] { return Seqs{s6}; }},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        const JobAnswer got = jobQuery("JID_5");
        EXPECT_EQ(got.status, step.status);
        EXPECT_EQ(got.seqs, step.expected());
    }
}

} // namespace
