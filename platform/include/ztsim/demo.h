/*
 * ztsim/demo.h - controls for building demonstration logs: the log service stamps every event
 * with the time it was submitted, so a log that spans weeks is made by submitting the events
 * and then moving their time stamps back.
 */
#ifndef ZTSIM_DEMO_H
#define ZTSIM_DEMO_H

#include "ztsim/core.h"

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Gives the stored entries first .. first + count - 1 the time stamps times[0 .. count - 1],
 * all in one step; sequence numbers without an entry are passed over and their time is unused.
 * Nothing else of an entry changes, and the log object's range stays as it is. Returns the
 * number of entries changed; -1 when times is NULL with a non-zero count, the numbers would
 * pass 0xFFFFFFFE, or the store cannot be used (nothing changed).
 */
ZTSIM_API long ztsim_jrl_set_timestamps(uint32_t first, uint32_t count, const int64_t *times);

#ifdef __cplusplus
}
#endif

#endif /* ZTSIM_DEMO_H */
