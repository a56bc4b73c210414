/*
 * ztjrlwrap/common.h - export macro and packing helpers shared by every public header.
 *
 * Every function and object of the library's C interface is declared with ZTJRL_API, which gives
 * it C linkage from C++ callers and default visibility in a library built with hidden visibility.
 */
#ifndef ZTJRLWRAP_COMMON_H
#define ZTJRLWRAP_COMMON_H

#include <stddef.h>
#include <stdint.h>

#if defined(__GNUC__)
#define ZTJRL_VISIBLE __attribute__((visibility("default")))
#define ZTJRL_PACKED __attribute__((packed))
#else
#define ZTJRL_VISIBLE
#define ZTJRL_PACKED
#endif

#ifdef __cplusplus
#define ZTJRL_EXTERN_C extern "C"
#define ZTJRL_BEGIN_DECLS extern "C" {
#define ZTJRL_END_DECLS }
#else
#define ZTJRL_EXTERN_C extern
#define ZTJRL_BEGIN_DECLS
#define ZTJRL_END_DECLS
#endif

/* Declares an exported function or object with C linkage. */
#define ZTJRL_API ZTJRL_VISIBLE

/* Compile-time layout checks that read the same in C11 and C++. */
#ifdef __cplusplus
#define ZTJRL_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#else
#define ZTJRL_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

#endif /* ZTJRLWRAP_COMMON_H */
