/*
 * zt_msgreg.h - the controller's message registry as this library uses it: the test arguments
 * of a message and the validation of a message's content.
 *
 * On the host these are implemented by libztplatform.so (controls in ztsim/registry.h); on a
 * controller the vendor's libraries provide them under the same names.
 */
#ifndef ZT_MSGREG_H
#define ZT_MSGREG_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ZTPLAT_MSGREG_API __attribute__((visibility("default")))

/*
 * Writes the test arguments of message pMsgID in language pLang into pBuf (capacity bufSize
 * bytes) as one NUL-terminated text, the arguments separated by ';'. Returns 0 on success,
 * 295 (SM_STATUS_KEY_NOT_FOUND) for a message the registry does not know, another non-zero
 * code on other failures (the buffer is then left as it was).
 */
ZTPLAT_MSGREG_API int32_t MsgRegGetTestArgsByMsgID(const char *pMsgID, const char *pLang,
                                                   char *pBuf, uint32_t bufSize);

/*
 * Asks the registry whether content for message pMsgID is valid. What value, arg1 and arg2
 * mean is the registry's business. Returns the registry's verdict (0 = valid).
 */
ZTPLAT_MSGREG_API int32_t MsgRegValidateContentByMsgID(const char *pMsgID, uint16_t value,
                                                       uintptr_t arg1, uintptr_t arg2);

#ifdef __cplusplus
}
#endif

#endif /* ZT_MSGREG_H */
