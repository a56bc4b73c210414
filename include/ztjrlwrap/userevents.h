/*
 * ztjrlwrap/userevents.h - ready-made events: the enhanced user event that records who did what
 * through which management interface, SEL clearing with a log entry, test events for any
 * message of the message registry, and message validation.
 *
 * Every event here is submitted without message text and FQDD. Text fields of the request
 * records are read up to their NUL and never beyond their field, so a field that fills its
 * whole width is taken as that many characters.
 */
#ifndef ZTJRLWRAP_USEREVENTS_H
#define ZTJRLWRAP_USEREVENTS_H

#include "ztjrlwrap/common.h"
#include "ztjrlwrap/record.h"
#include "ztjrlwrap/status.h"

ZTJRL_BEGIN_DECLS

/* Interface codes of the enhanced user event; each selects a component text and agent ID. */
#define QORADM_INTERFACE 0          /* "QORADM", agent 65 */
#define GUI_INTERFACE 1             /* "GUI", agent 69 */
#define REDFISH_INTERFACE 3         /* "Redfish", agent 75 */
#define FIRMWARE_QORADM_INTERFACE 4 /* "Firmware QORADM", agent 65 */
#define VCONSOLE_INTERFACE 5        /* "VConsole", agent 76 */
#define LOCAL_QORADM_INTERFACE 6    /* "Local QORADM", agent 65 */

/* Capacity of Config_JobName: room for the longest message argument (255 characters) and its
 * NUL. */
#define ZTJRL_JOBNAME_SIZE 256

/* Request of EnhancedUserLOGSubmitEvent. Texts are NUL-terminated. */
typedef struct ZTJRL_PACKED _JRLogEnhancedLOG {
    int32_t Interface; /* interface code, above */
    char UserName[254];
    char IPAddress[50];
    char MesgID[10];    /* "QOR1195..." or "JCP040..." */
    char JCP040Arg[20]; /* used only by JCP040 events */
    char Config_JobName[ZTJRL_JOBNAME_SIZE];
} JRLogEnhancedLOG;

ZTJRL_STATIC_ASSERT(sizeof(JRLogEnhancedLOG) == 594, "JRLogEnhancedLOG is 594 bytes");
ZTJRL_STATIC_ASSERT(offsetof(JRLogEnhancedLOG, Interface) == 0, "Interface at 0");
ZTJRL_STATIC_ASSERT(offsetof(JRLogEnhancedLOG, UserName) == 4, "UserName at 4");
ZTJRL_STATIC_ASSERT(offsetof(JRLogEnhancedLOG, IPAddress) == 258, "IPAddress at 258");
ZTJRL_STATIC_ASSERT(offsetof(JRLogEnhancedLOG, MesgID) == 308, "MesgID at 308");
ZTJRL_STATIC_ASSERT(offsetof(JRLogEnhancedLOG, JCP040Arg) == 318, "JCP040Arg at 318");
ZTJRL_STATIC_ASSERT(offsetof(JRLogEnhancedLOG, Config_JobName) == 338, "Config_JobName at 338");

/* Request of ZTJRLWRAPClearSEL_WithJRL. Texts are NUL-terminated. */
typedef struct ZTJRL_PACKED _JRLogClearSELRequest {
    char UserName[254];
    char IPAddress[50];
    uint16_t AgentID; /* agent under which the SEL0014 event is submitted */
} JRLogClearSELRequest;

ZTJRL_STATIC_ASSERT(sizeof(JRLogClearSELRequest) == 306, "JRLogClearSELRequest is 306 bytes");
ZTJRL_STATIC_ASSERT(offsetof(JRLogClearSELRequest, UserName) == 0, "UserName at 0");
ZTJRL_STATIC_ASSERT(offsetof(JRLogClearSELRequest, IPAddress) == 254, "IPAddress at 254");
ZTJRL_STATIC_ASSERT(offsetof(JRLogClearSELRequest, AgentID) == 304, "AgentID at 304");

/*
 * Submits the enhanced user event: category 4, severity 3, message ID MesgID, agent ID by
 * interface, with the message arguments UserName, IPAddress, [JCP040Arg,] Config_JobName and,
 * for a known interface, its component text. MesgID must begin with "QOR1195" or "JCP040".
 * Returns -1 for a NULL request or another message ID (nothing submitted), else the
 * submission's status. When the arguments cannot be built or attached the event is submitted
 * without them. An unknown interface code gives agent ID 0, which the builder refuses with
 * SM_STATUS_DATA_OUT_OF_RANGE.
 */
ZTJRL_API int32_t EnhancedUserLOGSubmitEvent(const JRLogEnhancedLOG *pEnhancedLOG);

/*
 * Clears the SEL and, when that worked, submits "SEL0014" (category 4, severity 3, agent
 * AgentID) with the arguments UserName and IPAddress. Returns -1 for a NULL request (SEL
 * untouched), the SEL clear's status when it failed (nothing submitted), else the status of
 * the first failing step or of the submission; the SEL stays cleared either way.
 */
ZTJRL_API int32_t ZTJRLWRAPClearSEL_WithJRL(const JRLogClearSELRequest *pClearSelRequest);
ZTJRL_API int32_t ZTJRLWRAPIntfClearSEL_WithJRL(const JRLogClearSELRequest *pClearSelRequest);

/*
 * Submits a test instance of message pMsgID, then the event "LOG006" naming it. pMsgID is
 * upper-cased in place first. With the registry's test arguments the instance has agent 60
 * and those arguments; when the registry cannot give them (other than not knowing the message)
 * it has agent 66 and no arguments. Returns SM_STATUS_KEY_NOT_FOUND when the registry does not
 * know the message (nothing submitted), the failing step's status, the test instance's status
 * when it was not accepted (no follow-up), else the follow-up's status. NULL pMsgID:
 * SM_STATUS_INVALID_PARAMETER.
 */
ZTJRL_API int32_t ZTJRLWRAPGenerateTestEvent(char *pMsgID);
ZTJRL_API int32_t ZTJRLWRAPIntfGenerateTestEvent(char *pMsgID);

/*
 * As ZTJRLWRAPGenerateTestEvent; a test instance with test arguments also carries the user
 * name "Test-User", the address "192.168.0.123" and the component "TEST-TOOL".
 */
ZTJRL_API int32_t ZTJRLWRAPGenerateEnhancedEvent(char *pMsgID);
ZTJRL_API int32_t ZTJRLWRAPIntfGenerateEnhancedEvent(char *pMsgID);

/*
 * Upper-cases pMsgID in place and returns the message registry's verdict on content for it;
 * value, arg1 and arg2 are handed to the registry unchanged. NULL pMsgID:
 * SM_STATUS_INVALID_PARAMETER without asking the registry.
 */
ZTJRL_API int32_t ZTJRLWRAPValidateEvent(char *pMsgID, uint16_t value, uintptr_t arg1,
                                         uintptr_t arg2);

ZTJRL_END_DECLS

#endif /* ZTJRLWRAP_USEREVENTS_H */
