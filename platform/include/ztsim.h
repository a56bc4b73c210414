/*
 * ztsim.h - control API of the simulated controller (libztplatform.so).
 *
 * Tests and tools use it to seed the simulated log service, data cache, SEL and stores, to
 * inject faults and allocation failures, and to capture debug-log lines. Every function has C
 * linkage. The controls are grouped by component under ztsim/.
 */
#ifndef ZTSIM_H
#define ZTSIM_H

#include "ztsim/config.h"
#include "ztsim/core.h"
#include "ztsim/demo.h"
#include "ztsim/jobs.h"
#include "ztsim/jrl.h"
#include "ztsim/objects.h"
#include "ztsim/registry.h"
#include "ztsim/sel.h"

#endif /* ZTSIM_H */
