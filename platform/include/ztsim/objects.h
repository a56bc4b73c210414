/*
 * ztsim/objects.h - simulator controls of the object model (zt_objects.h): which children a
 * parent object has, failures of either lookup interface, and what the lookups were asked.
 *
 * Both interfaces (SMIL and PopDPDMD) read the same simulated object model; each has its own
 * failure switch, counters and record of its last query. ztsim_reset empties the model.
 */
#ifndef ZTSIM_OBJECTS_H
#define ZTSIM_OBJECTS_H

#include "ztsim/core.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The two lookup interfaces, as the family argument of the controls below. */
#define ZTSIM_OBJ_SMIL "SMIL"
#define ZTSIM_OBJ_POPDPDMD "PopDPDMD"

/*
 * From now on the children of parent with type objType are ids[0..count-1] (copied). count 0
 * makes the lookup return a list with count 0. Replaces an earlier setting for the same pair.
 * A pair never set gives NULL.
 */
ZTSIM_API void ztsim_objects_set_children(uint32_t parent, uint16_t objType, const uint32_t *ids,
                                          uint32_t count);
/* Forgets the children of parent with type objType: the lookup gives NULL again. */
ZTSIM_API void ztsim_objects_remove_children(uint32_t parent, uint16_t objType);

/* While on is non-zero, every lookup of family (ZTSIM_OBJ_SMIL or ZTSIM_OBJ_POPDPDMD)
 * returns NULL. */
ZTSIM_API void ztsim_objects_fail(const char *family, int on);

/* Lookups of family since reset, including those that returned NULL. */
ZTSIM_API unsigned long ztsim_objects_list_calls(const char *family);
/* Calls of the family's free function since reset, NULL arguments included. */
ZTSIM_API unsigned long ztsim_objects_free_calls(const char *family);
/* Lists handed out by family and not yet released with that family's free function (kept
 * across ztsim_reset, so a test can see a list that was never released). */
ZTSIM_API unsigned long ztsim_objects_live(const char *family);
/* Blocks given to a family's free function that it did not hand out (not released). */
ZTSIM_API unsigned long ztsim_objects_bad_frees(void);

/* The parent identifier and type of family's last lookup; 0 when there was none (the outputs
 * are then left unchanged). A NULL parent pointer in the lookup records parent 0. */
ZTSIM_API int ztsim_objects_last_query(const char *family, uint32_t *parent, uint16_t *objType);

#ifdef __cplusplus
}
#endif

#endif /* ZTSIM_OBJECTS_H */
