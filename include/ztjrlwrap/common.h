/*
 * ztjrlwrap/common.h - export macro and packing helpers shared by every public header.
 *
 * Every function and object of the library's C interface is declared with ZTJRL_API, the one
 * export macro: default visibility in a library built with hidden visibility. C linkage comes from
 * the ZTJRL_BEGIN_DECLS / ZTJRL_END_DECLS block around the declarations.
 */
#ifndef ZTJRLWRAP_COMMON_H
#define ZTJRLWRAP_COMMON_H

#include <stddef.h>
#include <stdint.h>

/* Declares an exported function or object (C++ helpers exported for the controller's other
 * components use it too). */
#if defined(__GNUC__)
#define ZTJRL_API __attribute__((visibility("default")))
#define ZTJRL_PACKED __attribute__((packed))
#else
#define ZTJRL_API
#define ZTJRL_PACKED
#endif

#ifdef __cplusplus
#define ZTJRL_BEGIN_DECLS extern "C" {
#define ZTJRL_END_DECLS }
#else
#define ZTJRL_BEGIN_DECLS
#define ZTJRL_END_DECLS
#endif

/* Compile-time layout checks that read the same in C11 and C++. */
#ifdef __cplusplus
#define ZTJRL_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#else
#define ZTJRL_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

#endif /* ZTJRLWRAP_COMMON_H */
