/*
 * ztjrlwrap/sysattr.h - object lookup and small system-attribute readers used next to the
 * event log: the log populator's object identifier, a filter-match predicate and readers of
 * the current IPv4 address, the service tag and the SNMPv3 anti-hammering capability.
 */
#ifndef ZTJRLWRAP_SYSATTR_H
#define ZTJRLWRAP_SYSATTR_H

#include "ztjrlwrap/common.h"
#include "ztjrlwrap/record.h"
#include "ztjrlwrap/status.h"

ZTJRL_BEGIN_DECLS

/* Capacities of the buffers the attribute readers fill. */
#define ZTJRL_IPV4_ADDR_BUF_SIZE 16
#define ZTJRL_SERVICE_TAG_BUF_SIZE 64

/*
 * The cached object identifier of the log populator. gBGlobalOIDSet is 0 until the first
 * successful GetJRLObjOID, then 1; gJRLObjId holds the identifier found. Once set they are
 * never cleared. Writers store gJRLObjId before setting gBGlobalOIDSet (release); a reader
 * that sees gBGlobalOIDSet set with acquire ordering also sees the identifier.
 */
ZTJRL_API extern int16_t gBGlobalOIDSet;
ZTJRL_API extern uint32_t gJRLObjId;

/*
 * Stores the object identifier of the log populator (the first child of type 0x240 below
 * object 2) in *pOID and returns 0; -1 when the object model returns no list or an empty
 * one. The first success is cached: later calls answer from the cache without asking the
 * object model; a failure leaves the cache empty so the next call asks again. A NULL pOID
 * gives -1 without a lookup.
 */
ZTJRL_API int32_t GetJRLObjOID(uint32_t *pOID);

/* Always -1; pOID is neither read nor written. */
ZTJRL_API int32_t GetESMLogObjOID(uint32_t *pOID);

/*
 * 1 when the object matches the filter, else 0. The object is read at byte 40 (u16 first
 * key), 42 (u16 second key) and 44 (NUL-terminated text); the filter at byte 0 (u16 first key,
 * 0xFFFF = any), 2 (u16 second key, 0xFFFF = any) and 8 (NUL-terminated prefix, empty = any).
 * The object's text must begin with the filter's prefix. A NULL filter or object gives 0.
 */
ZTJRL_API int32_t ProcessUserInputs(const void *pObject, const void *pFilter);

/*
 * Writes the current IPv4 address (NUL-terminated) into pAddr, a buffer of at least
 * ZTJRL_IPV4_ADDR_BUF_SIZE bytes, and returns 0. -1 when IPv4 is disabled, its state cannot be
 * read, or pAddr is NULL (pAddr untouched); the attribute store's code when the address
 * cannot be read.
 */
ZTJRL_API int32_t GetCurrentIPv4Addr(char *pAddr);

/* Writes the system's service tag (NUL-terminated) into pTag, a buffer of at least
 * ZTJRL_SERVICE_TAG_BUF_SIZE bytes, and returns 0; -1 when it cannot be read or pTag is
 * NULL. */
ZTJRL_API int32_t GetSysServiceTag(char *pTag);

/* 1 when the SNMPv3 anti-hammering capability attribute reads exactly "1", else 0 (also when
 * it cannot be read). */
ZTJRL_API int32_t SnmpV3AntiHammeringEnabledDisabled(void);

ZTJRL_END_DECLS

#endif /* ZTJRLWRAP_SYSATTR_H */
