/* ztsim/config.h - simulator controls (filled in by its component). */
#ifndef ZTSIM_CONFIG_H
#define ZTSIM_CONFIG_H

#include "ztsim/core.h"

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
}
#endif

#endif /* ZTSIM_CONFIG_H */
