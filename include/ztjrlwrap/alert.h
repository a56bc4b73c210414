/*
 * ztjrlwrap/alert.h - alert-filter configuration: reading and changing the alert actions the
 * controller takes per message and per category and severity.
 *
 * The configuration lives in the controller's configuration store and is reached through the
 * configuration-access library "libcfgda.so.1.0.0", which this library does not link: each
 * wrapper looks its function up by name on first use and keeps the address for the life of
 * the process (a failed lookup is retried on the next call). Before asking the store, every
 * wrapper checks that it holds the controller's objects under the key "Varon.Embedded.1#".
 *
 * Results common to all wrappers:
 *   -1 (SM_STATUS_FAILURE)    the store holds no objects under the base key, or the
 *                             configuration function cannot be resolved;
 *   otherwise                 a validator's code, or the configuration function's own result.
 */
#ifndef ZTJRLWRAP_ALERT_H
#define ZTJRLWRAP_ALERT_H

#include "ztjrlwrap/common.h"
#include "ztjrlwrap/record.h"
#include "ztjrlwrap/status.h"

ZTJRL_BEGIN_DECLS

/* Category or severity value that stands for "any" and is not validated. */
#define EVTFLTR_ANY_VALUE ((uint16_t)0xFFFF)

/* Single-message query options, passed by value. Only category and severity are read. */
typedef struct _evtFilterPassThruOpts {
    uint16_t category; /* 0..6, or EVTFLTR_ANY_VALUE */
    uint16_t severity; /* 0..3, or EVTFLTR_ANY_VALUE */
    uint8_t reserved[4];
} evtFilterPassThruOpts;

ZTJRL_STATIC_ASSERT(sizeof(evtFilterPassThruOpts) == 8, "evtFilterPassThruOpts is 8 bytes");
ZTJRL_STATIC_ASSERT(offsetof(evtFilterPassThruOpts, category) == 0, "category at 0");
ZTJRL_STATIC_ASSERT(offsetof(evtFilterPassThruOpts, severity) == 2, "severity at 2");

/* List query request, passed by value. The counts are handed on as they are. */
typedef struct ZTJRL_PACKED _EvtFilterCatSevRequest {
    uint32_t numCategories; /* number of values in categories */
    uint32_t numSeverities; /* number of values in severities */
    uint16_t categories[6];
    uint16_t severities[3];
} EvtFilterCatSevRequest;

ZTJRL_STATIC_ASSERT(sizeof(EvtFilterCatSevRequest) == 26, "EvtFilterCatSevRequest is 26 bytes");
ZTJRL_STATIC_ASSERT(offsetof(EvtFilterCatSevRequest, numCategories) == 0, "numCategories at 0");
ZTJRL_STATIC_ASSERT(offsetof(EvtFilterCatSevRequest, numSeverities) == 4, "numSeverities at 4");
ZTJRL_STATIC_ASSERT(offsetof(EvtFilterCatSevRequest, categories) == 8, "categories at 8");
ZTJRL_STATIC_ASSERT(offsetof(EvtFilterCatSevRequest, severities) == 20, "severities at 20");

/* The caller's configuration-object record. Its layout belongs to the configuration-access
 * library; this library copies its 44 bytes and hands the copy on without reading them. */
typedef struct _EVTFltrCfgObjs {
    uint8_t data[44];
} EVTFltrCfgObjs;

ZTJRL_STATIC_ASSERT(sizeof(EVTFltrCfgObjs) == 44, "EVTFltrCfgObjs is 44 bytes");

/*
 * Alert-filter configuration for one message (pMsgID, may be NULL, handed on unchanged) with
 * the category and severity of opts. A category outside 0..6 gives JRL_STATUS_INVALID_CATEGORY,
 * a severity outside 0..3 JRL_STATUS_INVALID_SEVERITY (severity checked first), a malformed
 * message ID the message-ID validator's code; these return before the store is asked. A NULL
 * ppCfgObjs or *ppCfgObjs gives SM_STATUS_NO_MEMORY without calling the store. The record is
 * the caller's and is not changed.
 */
ZTJRL_API int32_t ZTEVTFltrGetCfgObjs(evtFilterPassThruOpts opts, const char *pMsgID,
                                      EVTFltrCfgObjs **ppCfgObjs);
ZTJRL_API int32_t EVTFltrGetCfgObjs(evtFilterPassThruOpts opts, const char *pMsgID,
                                    EVTFltrCfgObjs **ppCfgObjs);

/*
 * Alert-filter configuration for the categories and severities listed in request (nothing of
 * it is validated). A NULL ppCfgObjs or *ppCfgObjs gives SM_STATUS_NO_MEMORY without calling
 * the store.
 */
ZTJRL_API int32_t ZTEVTFltrMulitpleFilterGetCfgObjs(EvtFilterCatSevRequest request,
                                                    EVTFltrCfgObjs **ppCfgObjs);
ZTJRL_API int32_t EVTFltrMultipleFilterGetCfgObjs(EvtFilterCatSevRequest request,
                                                  EVTFltrCfgObjs **ppCfgObjs);

/*
 * Sets the alert actions of one category and severity. Category, severity and pMsgID (may be
 * NULL) are validated as for ZTEVTFltrGetCfgObjs; the message ID takes no further part, since
 * the update carries category, severity and actions only. Returns the store's status.
 */
ZTJRL_API int32_t ZTEFWSetAlertActions(uint16_t category, uint16_t severity, const char *pMsgID,
                                       uint32_t actions);
ZTJRL_API int32_t EVTFltrSetAlertActions(uint16_t category, uint16_t severity, const char *pMsgID,
                                         uint32_t actions);

/*
 * Sets count alert actions from pActions (element format of the configuration-access library,
 * handed on unchanged). count below 1 gives SM_STATUS_INVALID_PARAMETER before the store is
 * asked; a store that lists no objects under the base key gives -1 when it returns no list
 * and SM_STATUS_NOT_AVAILABLE when its list is empty. Returns the store's status.
 */
ZTJRL_API int32_t ZTEVTFltrSetMultipleAlertActions(const void *pActions, int32_t count);
ZTJRL_API int32_t EVTFltrSetMultipleAlertActions(const void *pActions, int32_t count);

ZTJRL_END_DECLS

#endif /* ZTJRLWRAP_ALERT_H */
