/*
 * ztsim/core.h - simulator controls shared by every simulated component: reset, debug-log
 * capture, allocation and escaper failures, and data-access faults.
 */
#ifndef ZTSIM_CORE_H
#define ZTSIM_CORE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ZTSIM_API __attribute__((visibility("default")))

/* Back to the initial state: no faults, capture off, captured lines cleared, every simulated
 * store (log, SEL, registry, configuration) empty. */
ZTSIM_API void ztsim_reset(void);

/* Debug-log capture. While on, every dlog_printf line is kept in memory whatever its level. */
ZTSIM_API void ztsim_dlog_capture(int on);
/* Number of captured lines. */
ZTSIM_API size_t ztsim_dlog_count(void);
/* The formatted line i as dlog_printf received it (trailing "\n" included), or NULL past the
 * end. Valid until the next clear or reset. */
ZTSIM_API const char *ztsim_dlog_text(size_t i);
/* Level and module of line i; -1 past the end. */
ZTSIM_API int ztsim_dlog_level(size_t i);
ZTSIM_API int ztsim_dlog_module(size_t i);
/* Forgets the captured lines. */
ZTSIM_API void ztsim_dlog_clear(void);

/* The nth SMAllocMem call from now (1 = the next) returns NULL; 0 turns it off. */
ZTSIM_API void ztsim_fail_alloc(unsigned long nth);
/* The same for SMXGEscapeXMLUTF8Str. */
ZTSIM_API void ztsim_fail_escape(unsigned long nth);
/* The same for SMXLTTypeValueToUTF8 (non-zero result). */
ZTSIM_API void ztsim_fail_convert(unsigned long nth);

/* How a faulted data-access operation behaves. */
enum {
    ZTSIM_FAULT_NONE = 0,       /* the operation works */
    ZTSIM_FAULT_RETURN = 1,     /* it returns value (for calls that return an int result) */
    ZTSIM_FAULT_THROW = 2,      /* it throws std::runtime_error(text) */
    ZTSIM_FAULT_THROW_OTHER = 3 /* it throws something outside the standard exception family */
};

/*
 * Sets the fault of one data-access operation, named as "JRL::SubmitJRLog",
 * "JRLEntry::get_object", "SELExtended::GetSELRange", ... The first `after` calls still
 * succeed, then the fault holds until reset or changed. text may be NULL (empty text).
 */
ZTSIM_API void ztsim_fault(const char *op, int how, long value, const char *text,
                           unsigned long after);
/* Calls of the operation since reset, faulted ones included. */
ZTSIM_API unsigned long ztsim_calls(const char *op);

#ifdef __cplusplus
}
#endif

#endif /* ZTSIM_CORE_H */
