/*
 * ztsim/registry.h - simulator controls of the message registry (zt_msgreg.h): the test
 * arguments or failure status per message ID, the validation verdict, and what the registry
 * was asked. ztsim_reset forgets every message and sets the verdict back to 0.
 */
#ifndef ZTSIM_REGISTRY_H
#define ZTSIM_REGISTRY_H

#include "ztsim/core.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Message msgID (compared exactly, letter case included) now has the test-argument text args
 * (copied). NULL args makes the message unknown again. */
ZTSIM_API void ztsim_registry_set_test_args(const char *msgID, const char *args);
/* Message msgID now answers the test-argument request with status (non-zero) instead of a
 * text; 0 turns that off (the message is then unknown until given a text). */
ZTSIM_API void ztsim_registry_set_status(const char *msgID, int32_t status);
/* MsgRegGetTestArgsByMsgID calls since reset. */
ZTSIM_API unsigned long ztsim_registry_test_args_calls(void);
/* The arguments of the last MsgRegGetTestArgsByMsgID call: message ID and language copied
 * (truncated to the capacities), the buffer size. 0 when there was none. Any output may be
 * NULL. */
ZTSIM_API int ztsim_registry_last_test_args_query(char *msgID, size_t msgIDCap, char *lang,
                                                  size_t langCap, uint32_t *bufSize);

/* MsgRegValidateContentByMsgID returns result from now on. */
ZTSIM_API void ztsim_registry_set_validate_result(int32_t result);
/* MsgRegValidateContentByMsgID calls since reset. */
ZTSIM_API unsigned long ztsim_registry_validate_calls(void);
/* The arguments of the last MsgRegValidateContentByMsgID call (message ID copied, truncated to
 * msgIDCap; "" for NULL). 0 when there was none. Any output may be NULL. */
ZTSIM_API int ztsim_registry_last_validate(char *msgID, size_t msgIDCap, uint16_t *value,
                                           uintptr_t *arg1, uintptr_t *arg2);

#ifdef __cplusplus
}
#endif

#endif /* ZTSIM_REGISTRY_H */
