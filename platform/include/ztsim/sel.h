/* ztsim/sel.h - simulator controls (filled in by its component). */
#ifndef ZTSIM_SEL_H
#define ZTSIM_SEL_H

#include "ztsim/core.h"

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
}
#endif

#endif /* ZTSIM_SEL_H */
