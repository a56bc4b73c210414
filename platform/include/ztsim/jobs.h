/*
 * ztsim/jobs.h - controls of the simulated job-scoped log (JRL::GetQMJRLFromJobId).
 *
 * The simulated service answers a job identifier with every log entry whose "JobID" attribute
 * equals it exactly, in ascending sequence order, each as an event with Description = the
 * entry's "Message" attribute (empty when absent), messageID, JobId, sequencenumber and
 * timestamp of the entry; then the extra events added with ztsim_jobs_add for that job. The
 * count is the number of events and the status 0, unless forced below. A call naming another
 * endpoint than the event log's throws std::runtime_error. Faults: see ztsim/jrl.h.
 */
#ifndef ZTSIM_JOBS_H
#define ZTSIM_JOBS_H

#include "ztsim/core.h"

#ifdef __cplusplus
extern "C" {
#endif

/* on != 0: every answer carries this status (the events are still listed); on == 0: status 0. */
ZTSIM_API void ztsim_jobs_force_status(int on, int32_t status);
/* on != 0: every answer reports this count whatever the number of events listed. */
ZTSIM_API void ztsim_jobs_force_count(int on, uint32_t count);
/*
 * Adds an event to the answers for job_id, after the log's own events, with values the log's
 * entries cannot hold (64-bit sequence numbers, long texts). NULL texts are empty; a NULL
 * job_id is ignored.
 */
ZTSIM_API void ztsim_jobs_add(const char *job_id, int64_t sequence_number, int64_t timestamp,
                              const char *message_id, const char *description);
/* The job identifier the last GetQMJRLFromJobId call received (faulted calls included), or NULL
 * when there was none since reset. Valid until the next call or reset. */
ZTSIM_API const char *ztsim_jobs_last_id(void);

#ifdef __cplusplus
}
#endif

#endif /* ZTSIM_JOBS_H */
