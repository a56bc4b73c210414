/* ztsim/jobs.h - simulator controls (filled in by its component). */
#ifndef ZTSIM_JOBS_H
#define ZTSIM_JOBS_H

#include "ztsim/core.h"

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
}
#endif

#endif /* ZTSIM_JOBS_H */
