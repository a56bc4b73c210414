/* ztsim/jrl.h - simulator controls (filled in by its component). */
#ifndef ZTSIM_JRL_H
#define ZTSIM_JRL_H

#include "ztsim/core.h"

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
}
#endif

#endif /* ZTSIM_JRL_H */
