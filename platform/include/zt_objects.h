/*
 * zt_objects.h - the controller's object model as this library uses it: listing the child
 * objects of a given type below a parent object, through the instrumentation interface (SMIL)
 * or the populator's data-model interface (PopDPDMD).
 *
 * On the host these are implemented by libztplatform.so (controls in ztsim/objects.h); on a
 * controller the vendor's libraries provide them under the same names.
 */
#ifndef ZT_OBJECTS_H
#define ZT_OBJECTS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ZTPLAT_OBJ_API __attribute__((visibility("default")))

/* Object type of the log populator object, child of the object with identifier 2. */
#define JR_LOG_POPULATOR_OBJ_TYPE ((uint16_t)0x240)

/*
 * An object list is one heap block: a u32 count, then count u32 object identifiers, packed
 * without padding. Read the fields with memcpy at these byte offsets.
 */
#define ZT_OBJLIST_COUNT_OFFSET 0u
#define ZT_OBJLIST_ID_OFFSET(i) (4u + 4u * (uint32_t)(i))

/*
 * The children of the object *pParentOID that have type objType, as an object list (possibly
 * with count 0), or NULL when the object model has no answer (unknown parent, no objects of
 * that type, or a failure). The list belongs to the caller: release it with SMILFreeGeneric.
 * NULL pParentOID gives NULL.
 */
ZTPLAT_OBJ_API void *SMILListChildOIDByType(const uint32_t *pParentOID, uint16_t objType);
/* Releases a list from SMILListChildOIDByType. NULL is ignored. */
ZTPLAT_OBJ_API void SMILFreeGeneric(void *pList);

/* The same lookup through the populator's data-model interface; release with
 * PopDPDMDFreeGeneric. */
ZTPLAT_OBJ_API void *PopDPDMDListChildOIDByType(const uint32_t *pParentOID, uint16_t objType);
/* Releases a list from PopDPDMDListChildOIDByType. NULL is ignored. */
ZTPLAT_OBJ_API void PopDPDMDFreeGeneric(void *pList);

#ifdef __cplusplus
}
#endif

#endif /* ZT_OBJECTS_H */
