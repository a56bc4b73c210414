/*
 * zt_support.h - the controller's support library and debug log, as this library uses them.
 *
 * On the host these are implemented by libztplatform.so; on a controller the vendor's libraries
 * provide them under the same names.
 */
#ifndef ZT_SUPPORT_H
#define ZT_SUPPORT_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ZTPLAT_C_API __attribute__((visibility("default")))

/* A new block of size bytes, or NULL. Release with SMFreeMem. */
ZTPLAT_C_API void *SMAllocMem(uint32_t size);
/* Releases a block from SMAllocMem or from the C heap (they are one heap). NULL is ignored. */
ZTPLAT_C_API void SMFreeMem(void *pMem);

/*
 * A new NUL-terminated copy of pStr with & < > " ' replaced by &amp; &lt; &gt; &quot; &apos;.
 * On entry *pLen is strlen(pStr) + 1; on return it is the escaped length without the NUL.
 * flag is 1. NULL on failure (NULL input or allocation failure). Release with SMFreeMem.
 */
ZTPLAT_C_API char *SMXGEscapeXMLUTF8Str(const char *pStr, uint32_t *pLen, uint32_t flag);

/* Value types understood by SMXLTTypeValueToUTF8. */
#define SMXLT_TYPE_BINARY_HEX 16u
#define SMXLT_TYPE_RAW_BYTES 1036u

/*
 * Renders valLen value bytes as text into pOut (capacity *pOutSize bytes). Types 16 and 1036
 * produce the bytes as uppercase hexadecimal digit pairs without separators ("0A1B..."), then a
 * NUL. On success returns 0 and sets *pOutSize to the text length plus the NUL. A NULL
 * argument, an unknown type or a buffer smaller than 2 * valLen + 1 gives a non-zero result
 * with nothing written.
 */
ZTPLAT_C_API int32_t SMXLTTypeValueToUTF8(const void *pVal, uint32_t valLen, char *pOut,
                                          uint32_t *pOutSize, uint32_t type);

/* Upper-cases the ASCII letters of pStr in place; other bytes stay as they are. NULL: no-op. */
ZTPLAT_C_API void SMUTF8StrUpperCase(char *pStr);

/* Copies the file at pSrc to pDst (flag 1 overwrites). 0 on success, non-zero when the source
 * cannot be read or the destination written. */
ZTPLAT_C_API int32_t SMFileCopy(const char *pSrc, const char *pDst, int32_t flag);

/*
 * Writes one printf-formatted line to the debug log. The line goes to the sink named by the
 * environment variable ZTJRL_DLOG (a file path to append to, or "stderr"; unset: nowhere) when
 * level <= ZTJRL_DLOG_LEVEL (default 9). The simulator's capture sees every line regardless of
 * level. Never fails visibly.
 */
ZTPLAT_C_API void dlog_printf(int32_t level, int32_t module, const char *fmt, ...)
    __attribute__((format(printf, 3, 4)));

#ifdef __cplusplus
}
#endif

#endif /* ZT_SUPPORT_H */
