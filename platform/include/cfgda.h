/*
 * cfgda.h - the configuration-access library "libcfgda.so.1.0.0": per-message and per
 * category/severity alert-filter configuration. Callers do not link it; they look the
 * functions up by name at run time (utl_resolve_symbol) and call them through the pointer
 * types below.
 *
 * On the host the library is built from platform/cfgda/ and records every call in the
 * simulator (ztsim/config.h).
 */
#ifndef CFGDA_H
#define CFGDA_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The library's file name, as given to the resolver. */
#define CFGDA_LIBRARY_NAME "libcfgda.so.1.0.0"

/* The configuration-object record the queries take by value. Its layout belongs to this
 * library; callers hand over a copy of their 44-byte record. */
typedef struct CfgDAEvtFltrObjs {
    uint8_t bytes[44];
} CfgDAEvtFltrObjs;

/* Alert-filter configuration for message pMsgID (may be NULL) with one category and severity
 * (0xFFFF = any). 0 when done. */
typedef int32_t (*CfgDAGetEventFilterByMsgID_fn)(const char *pMsgID, uint16_t category,
                                                 uint16_t severity, CfgDAEvtFltrObjs objs);
/* Alert-filter configuration for lists of categories and severities. 0 when done. */
typedef int32_t (*CfgDAGetEventFilterByCatSev_fn)(const uint16_t *pCategories,
                                                  uint32_t numCategories,
                                                  const uint16_t *pSeverities,
                                                  uint32_t numSeverities, CfgDAEvtFltrObjs objs);
/* Sets the alert actions of one category and severity. Returns the store's status. */
typedef int32_t (*CfgDASetEventFilterByMsgID_fn)(uint16_t category, uint16_t severity,
                                                 uint32_t actions);
/* Sets count alert actions from pActions, whose element format is this library's. Returns the
 * store's status. */
typedef int32_t (*CfgDASetEventFilterByArray_fn)(const void *pActions, int32_t count);

#define CFGDA_API __attribute__((visibility("default")))

CFGDA_API int32_t CfgDAGetEventFilterByMsgID(const char *pMsgID, uint16_t category,
                                             uint16_t severity, CfgDAEvtFltrObjs objs);
CFGDA_API int32_t CfgDAGetEventFilterByCatSev(const uint16_t *pCategories, uint32_t numCategories,
                                              const uint16_t *pSeverities, uint32_t numSeverities,
                                              CfgDAEvtFltrObjs objs);
CFGDA_API int32_t CfgDASetEventFilterByMsgID(uint16_t category, uint16_t severity,
                                             uint32_t actions);
CFGDA_API int32_t CfgDASetEventFilterByArray(const void *pActions, int32_t count);

#ifdef __cplusplus
}
#endif

#endif /* CFGDA_H */
