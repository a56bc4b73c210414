/*
 * ztsim/config.h - simulator controls of the configuration services (zt_config.h) and of the
 * configuration-access library (cfgda.h): attribute values and failures, the keys of the
 * configuration store, the symbol resolver, and the results and recorded arguments of the
 * configuration-access functions. ztsim_reset empties the store, clears every failure and
 * counter and points the resolver back at the libcfgda beside libztplatform.
 */
#ifndef ZTSIM_CONFIG_H
#define ZTSIM_CONFIG_H

#include "ztsim/core.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Attribute store ------------------------------------------------------------------- */

/* Attribute key now holds the text value (copied); NULL removes the attribute. */
ZTSIM_API void ztsim_config_set_attr(const char *key, const char *value);
/* Attribute key now holds the integer value (read back as text too, in decimal). */
ZTSIM_API void ztsim_config_set_attr_int(const char *key, int32_t value);
/* Reads of key return status (non-zero) from now on; 0 turns that off. */
ZTSIM_API void ztsim_config_fail_attr(const char *key, int32_t status);
/* Reads of key (text and integer) since reset. */
ZTSIM_API unsigned long ztsim_config_attr_calls(const char *key);
/* The size and capacity passed by the last CfgGetAttribute of key, or the kind passed by the
 * last CfgGetAttributeInt of key (the other outputs untouched). 0 when key was never read.
 * Any output may be NULL. */
ZTSIM_API int ztsim_config_last_attr_read(const char *key, uint32_t *sizeIn, uint32_t *bufCap,
                                          int32_t *intKind);

/* ---- Keys of the configuration store ---------------------------------------------------- */

/* Adds key to the store (get_keys_by_partial_key_inC finds it by prefix). */
ZTSIM_API void ztsim_config_add_key(const char *key);

/* How get_keys_by_partial_key_inC answers. */
enum {
    ZTSIM_KEYS_STORE = 0,    /* the matching keys; returns their number */
    ZTSIM_KEYS_NULL = 1,     /* no list; returns `ret` */
    ZTSIM_KEYS_FORCE_RET = 2 /* the matching keys, but returns `ret` */
};
ZTSIM_API void ztsim_config_keys_answer(int how, int32_t ret);
/* get_keys_by_partial_key_inC calls since reset. */
ZTSIM_API unsigned long ztsim_config_keys_calls(void);
/* The partial key of the last call, copied (truncated to cap); 0 when there was none. */
ZTSIM_API int ztsim_config_last_partial_key(char *out, size_t cap);

/* ---- Symbol resolver -------------------------------------------------------------------- */

/* The directory utl_resolve_symbol loads libraries from. NULL: the directory libztplatform
 * was loaded from, where libcfgda is built and installed (the default); "": the system's library search by file name. */
ZTSIM_API void ztsim_resolve_set_dir(const char *dir);
/* While on is non-zero, utl_resolve_symbol gives NULL for symbol. */
ZTSIM_API void ztsim_resolve_fail(const char *symbol, int on);
/* utl_resolve_symbol calls for symbol since reset, failed ones included. */
ZTSIM_API unsigned long ztsim_resolve_calls(const char *symbol);

/* ---- Configuration-access library ------------------------------------------------------- */

/* The four functions of libcfgda. */
enum {
    ZTSIM_CFGDA_GET_BY_MSGID = 0,  /* CfgDAGetEventFilterByMsgID */
    ZTSIM_CFGDA_GET_BY_CATSEV = 1, /* CfgDAGetEventFilterByCatSev */
    ZTSIM_CFGDA_SET_BY_MSGID = 2,  /* CfgDASetEventFilterByMsgID */
    ZTSIM_CFGDA_SET_BY_ARRAY = 3,  /* CfgDASetEventFilterByArray */
    ZTSIM_CFGDA_FUNCTIONS = 4
};

/* What one call of a libcfgda function received. Fields a function does not take stay 0. */
typedef struct ztsim_cfgda_args {
    int hasMsgID;   /* 0 when the message ID pointer was NULL */
    char msgID[32]; /* the message ID, truncated to 31 characters */
    uint16_t category;
    uint16_t severity;
    uint32_t actions;
    uint32_t numCategories;
    uint32_t numSeverities;
    uint16_t categories[6]; /* the first min(numCategories, 6) values */
    uint16_t severities[3]; /* the first min(numSeverities, 3) values */
    uint8_t objs[44];       /* the configuration-object record received by value */
    const void *actionArray;
    int32_t count;
} ztsim_cfgda_args;

/* Function fn returns result from now on (0 after reset). */
ZTSIM_API void ztsim_cfgda_set_result(int fn, int32_t result);
/* Calls of fn since reset. */
ZTSIM_API unsigned long ztsim_cfgda_calls(int fn);
/* The arguments of the last call of fn; 0 when there was none. */
ZTSIM_API int ztsim_cfgda_last(int fn, ztsim_cfgda_args *out);

/* Used by the libcfgda stand-in: records one call of fn and returns the result to give. */
ZTSIM_API int32_t ztsim_cfgda_record_call(int fn, const ztsim_cfgda_args *args);

#ifdef __cplusplus
}
#endif

#endif /* ZTSIM_CONFIG_H */
