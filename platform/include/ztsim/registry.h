/* ztsim/registry.h - simulator controls (filled in by its component). */
#ifndef ZTSIM_REGISTRY_H
#define ZTSIM_REGISTRY_H

#include "ztsim/core.h"

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
}
#endif

#endif /* ZTSIM_REGISTRY_H */
