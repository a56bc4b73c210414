/* ztsim/objects.h - simulator controls (filled in by its component). */
#ifndef ZTSIM_OBJECTS_H
#define ZTSIM_OBJECTS_H

#include "ztsim/core.h"

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
}
#endif

#endif /* ZTSIM_OBJECTS_H */
