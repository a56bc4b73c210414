/*
 * zt_config.h - the controller's configuration services as this library uses them: the
 * attribute store (CfgGetAttribute, CfgGetAttributeInt), the key search of the configuration
 * store (get_keys_by_partial_key_inC) and the run-time symbol resolver (utl_resolve_symbol).
 *
 * On the host these are implemented by libztplatform.so (controls in ztsim/config.h); on a
 * controller the vendor's libraries provide them under the same names.
 */
#ifndef ZT_CONFIG_H
#define ZT_CONFIG_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ZTPLAT_CFG_API __attribute__((visibility("default")))

/*
 * Reads the text attribute pKey into pBuf. The usable capacity is the smaller of *pSize and
 * bufCap. Returns 0 with the NUL-terminated value in pBuf and *pSize set to its length plus
 * the NUL; non-zero when the attribute is unknown, unreadable or does not fit (pBuf and *pSize
 * are then left as they were).
 */
ZTPLAT_CFG_API int32_t CfgGetAttribute(const char *pKey, void *pBuf, uint32_t *pSize,
                                       uint32_t bufCap);

/*
 * Reads the integer attribute pKey into *pValue. kind selects how the store reads the value
 * (the library passes 2). Returns 0 on success; non-zero when the attribute is unknown,
 * unreadable or not an integer (*pValue is then left as it was).
 */
ZTPLAT_CFG_API int32_t CfgGetAttributeInt(const char *pKey, int32_t *pValue, int32_t kind);

/*
 * The keys of the configuration store that begin with pPartialKey. *ppKeyList receives one
 * block from the C heap (release with free): a u32 count, then count NUL-terminated keys back
 * to back; or NULL when the store cannot answer. Returns the number of keys found (0 for
 * none), or 0 when there is no list.
 */
ZTPLAT_CFG_API int32_t get_keys_by_partial_key_inC(const char *pPartialKey, void **ppKeyList);

/*
 * The address of function pSymbol in the shared library pLibrary (a bare file name such as
 * "libcfgda.so.1.0.0", found in the system's library locations), or NULL when the library
 * cannot be loaded or does not define the symbol. A library once loaded stays loaded, so a
 * returned address stays valid for the life of the process. A name holding '/' is refused.
 */
ZTPLAT_CFG_API void *utl_resolve_symbol(const char *pSymbol, const char *pLibrary);

#ifdef __cplusplus
}
#endif

#endif /* ZT_CONFIG_H */
