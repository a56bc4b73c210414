// sim_jobs.cpp - the simulated job-scoped log: the events of one job as the service lists them,
// and the controls of ztsim/jobs.h.
#include "sim_internal.hpp"
#include "sim_jrl.hpp"
#include "sim_store.hpp"
#include "ztsim/jobs.h"

#include <vector>

namespace ztsim
{
namespace
{

using DataAbstraction::QMJRLogEvent;
using DataAbstraction::QMJRLResponse;

// Overrides and observations for job queries. An empty status or count means the answer's own
// value is used; an empty lastId means no query has been recorded, which differs from a query with
// an empty id.
struct JobsState {
    std::mutex mu;
    std::optional<int32_t> status;
    std::optional<uint32_t> count;
    std::vector<QMJRLogEvent> extra;
    std::optional<std::string> lastId;
};

JobsState &jobs()
{
    static JobsState s;
    return s;
}

void reset_jobs()
{
    JobsState &s = jobs();
    std::lock_guard<std::mutex> lock(s.mu);
    s.status.reset();
    s.count.reset();
    s.extra.clear();
    s.lastId.reset();
}

// Constructing this object registers reset_jobs, which is how ztsim_reset reaches this state
// without naming it.
ResetHook g_resetJobs(reset_jobs);

void record_job_id(const std::string &jobId)
{
    JobsState &s = jobs();
    std::lock_guard<std::mutex> lock(s.mu);
    s.lastId = jobId;
}

// The log's events of jobId, in ascending sequence order.
std::vector<QMJRLogEvent> events_of_job(const std::string &jobId)
{
    std::vector<QMJRLogEvent> events;
    Txn t(Txn::Read);
    t->forEachEntry(0, kNoValidSeq, [&](const DataAbstraction::JRLEntry_gen &e) {
        const auto &attrs = e.additionalDataRef();
        // Events without the job attribute belong to no job and are left out, even when jobId is
        // empty.
        auto job = attrs.find(kAttrJobId);
        if (job == attrs.end() || job->second != jobId)
            return;
        QMJRLogEvent ev;
        // The message is optional: an event without it is still listed, with Description left at
        // its default.
        auto message = attrs.find(kAttrMessage);
        if (message != attrs.end())
            ev.Description = message->second;
        ev.messageID = e.messageID();
        ev.JobId = job->second;
        ev.sequencenumber = e.seqNumber();
        ev.timestamp = e.timestamp();
        events.push_back(std::move(ev));
    });
    t.commit();
    return events;
}

} // namespace
} // namespace ztsim

namespace DataAbstraction
{

QMJRLResponse JRL::GetQMJRLFromJobId(const std::string &service, const std::string &path,
                                     const std::string &jobId, Timeout)
{
    long v = 0;
    bool faulted = false;
    // fault_hit may throw, so the id is recorded on both ways out; ztsim_jobs_last_id then shows
    // the query even when it failed.
    try {
        faulted = ztsim::fault_hit("JRL::GetQMJRLFromJobId", &v);
    } catch (...) {
        ztsim::record_job_id(jobId);
        throw;
    }
    ztsim::record_job_id(jobId);
    QMJRLResponse answer;
    if (faulted) {
        // A returned fault sets just the status; no events are read and the count keeps its
        // default.
        answer.status = static_cast<int32_t>(v);
        return answer;
    }
    ztsim::require_endpoint(service, path, ztsim::kJrlService, ztsim::kJrlPath);
    // The log is read before the mutex is taken, so no store transaction runs while the job state
    // is locked.
    answer.events = ztsim::events_of_job(jobId);

    ztsim::JobsState &s = ztsim::jobs();
    std::lock_guard<std::mutex> lock(s.mu);
    // Added events follow those of the log in the order they were added; the combined list is not
    // sorted again by sequence number.
    for (const QMJRLogEvent &ev : s.extra)
        if (ev.JobId == jobId)
            answer.events.push_back(ev);
    // A forced count changes the number alone, not the list: with 3 events and a forced 5, the
    // answer says 5 and carries 3. Without it the count includes the added events.
    answer.NoOfQMJRLogEvent = s.count.value_or(static_cast<uint32_t>(answer.events.size()));
    answer.status = s.status.value_or(0);
    return answer;
}

} // namespace DataAbstraction

extern "C" {

// Zero for `on` drops the override and the status argument is ignored; forcing status 0 is thus
// distinct from not forcing it.
void ztsim_jobs_force_status(int on, int32_t status)
{
    ztsim::JobsState &s = ztsim::jobs();
    std::lock_guard<std::mutex> lock(s.mu);
    if (on)
        s.status = status;
    else
        s.status.reset();
}

void ztsim_jobs_force_count(int on, uint32_t count)
{
    ztsim::JobsState &s = ztsim::jobs();
    std::lock_guard<std::mutex> lock(s.mu);
    if (on)
        s.count = count;
    else
        s.count.reset();
}

void ztsim_jobs_add(const char *job_id, int64_t sequence_number, int64_t timestamp,
                    const char *message_id, const char *description)
{
    if (!job_id)
        return;
    // Built before locking, to keep the locked part short. Null texts become empty strings, while
    // a null job id was refused above because events are matched by it.
    DataAbstraction::QMJRLogEvent ev;
    ev.JobId = job_id;
    ev.sequencenumber = sequence_number;
    ev.timestamp = timestamp;
    ev.messageID = message_id ? message_id : "";
    ev.Description = description ? description : "";
    ztsim::JobsState &s = ztsim::jobs();
    std::lock_guard<std::mutex> lock(s.mu);
    s.extra.push_back(std::move(ev));
}

const char *ztsim_jobs_last_id(void)
{
    ztsim::JobsState &s = ztsim::jobs();
    std::lock_guard<std::mutex> lock(s.mu);
    // The pointer leads into the stored string, so it holds until the next job query or reset;
    // callers that need the id longer must copy it.
    return s.lastId ? s.lastId->c_str() : nullptr;
}

} // extern "C"
