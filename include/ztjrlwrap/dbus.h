/*
 * ztjrlwrap/dbus.h - direct submission to the log-manager service over the system D-Bus.
 *
 * These calls talk to "com.kest.varon.jrlmanager" themselves with sd-bus instead of going
 * through the data-access library. There is no spool fallback: an event that cannot be
 * delivered is reported as a failure and is gone. Each call takes the calling thread's default
 * system bus connection and drops its reference before returning, so the connection closes when
 * nobody else in the process holds it.
 */
#ifndef ZTJRLWRAP_DBUS_H
#define ZTJRLWRAP_DBUS_H

#include "ztjrlwrap/common.h"
#include "ztjrlwrap/record.h"
#include "ztjrlwrap/status.h"

ZTJRL_BEGIN_DECLS

/*
 * Builds an event (agent 1..77, category 0..6, severity 0..3, message ID of 1-4 letters and
 * 0-4 digits; pMessage, pFQDD and pTLVList may be NULL) and submits it with SubmitJRLog.
 * The list's TLVs, then the Message and FQDD, are sent as key/value texts; at most 64 of them,
 * further ones are dropped. The list is read, not consumed.
 * Returns 0 when the service replied 0; -1 when the bus cannot be reached, the call fails, the
 * reply is not a number or is non-zero, or the built record's TLVs do not lie within its size
 * (possible only with a hand-made list whose count or used bytes disagree with its TLVs; nothing
 * is sent then); SM_STATUS_NOT_AVAILABLE when the method call cannot be created;
 * SM_STATUS_NO_MEMORY when the event buffer cannot be allocated; else the event builder's code.
 */
ZTJRL_API int32_t JRLOGCMNSubmitEvent(uint16_t agentID, uint16_t category, uint16_t severity,
                                      const char *pMessageID, const char *pMessage,
                                      const char *pFQDD, const TLVList *pTLVList);

/*
 * Submits an event of agent 4, category 5, severity 3 and FQDD "N/A" through
 * JRLOGCMNSubmitEvent. The variable arguments are message-argument strings ended by a NULL
 * pointer; when there is at least one, they are added to pTLVList as one MessageArguments TLV,
 * which stays in the caller's list (the caller frees the list). Without arguments pTLVList may
 * be NULL. Returns 0, -1 when the arguments cannot be built (one longer than 255 characters or
 * not printable, escaped forms longer than twice the arguments) or added to the list (NULL or
 * full list), or the result of JRLOGCMNSubmitEvent.
 */
ZTJRL_API int32_t AddEventsToJRLVAWithMsgArg(const char *pMessageID, const char *pMessage,
                                             TLVList *pTLVList, ...);

/*
 * Stores in *pOID the identifier of the log's populator object: the first child of object 2
 * with the log populator type. Returns 0, or -1 when the lookup yields no list or an empty one,
 * or when pOID is NULL (nothing is looked up then); *pOID is unchanged on failure.
 */
ZTJRL_API int32_t JRLOGCMNGetJRLObjOID(uint32_t *pOID);

ZTJRL_END_DECLS

#endif /* ZTJRLWRAP_DBUS_H */
