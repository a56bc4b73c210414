/*
 * ztsim/sel.h - controls of the simulated SEL.
 *
 * The simulated service keeps SEL records by position: index 0 is the first record added, and
 * SEL_gen::entryCount is the number of records (the SEL object is always present, with count 0
 * when empty).
 * - GetSELRecordUsingIndexNumber(index): the record at that position and 0;
 *   ZTSIM_SEL_OUT_OF_RANGE with a default record when index >= count.
 * - GetSELRange(first, last): the records of positions first..last inclusive and 0;
 *   ZTSIM_SEL_OUT_OF_RANGE with no records when first > last or last >= count.
 * - ReserveAndClearSel: removes every record and returns 0.
 * - Calls naming another service or object path than "com.kest.varon.logmgr" and
 *   "/com/kest/varon/logmgr/SEL" throw std::runtime_error, as the bus would.
 * - Faults (ztsim_fault): RETURN makes ReserveAndClearSel return the value without clearing, the
 *   two reads return an empty record (list) with the value as their result (RETURN 0 thus gives
 *   an empty answer that reports success), and SEL::get_object return the value without
 *   filling its object.
 */
#ifndef ZTSIM_SEL_H
#define ZTSIM_SEL_H

#include "ztsim/core.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
    ZTSIM_SEL_OUT_OF_RANGE = 1 /* a position past the last record, or first > last */
};

/*
 * Appends a SEL record with these members; event_data points to event_data_len bytes (NULL
 * with length 0 for none; any length is kept as given). message and secondary_text may be NULL
 * (empty). Returns the new record's index, or -1 when event_data is NULL with a non-zero length
 * or the store cannot be used.
 */
ZTSIM_API long ztsim_sel_add(uint16_t record_id, uint8_t record_type, uint32_t timestamp,
                             uint16_t generator_id, uint8_t evm_rev, uint32_t sensor_type,
                             uint32_t sensor_number, uint8_t event_dir_type,
                             const uint8_t *event_data, size_t event_data_len,
                             uint32_t next_record_id, int32_t severity, const char *message,
                             const char *secondary_text);
/* Removes every SEL record. */
ZTSIM_API void ztsim_sel_clear(void);
/* Number of SEL records (0 when the store cannot be used). */
ZTSIM_API uint32_t ztsim_sel_count(void);
/* Number of GetSELRecordUsingIndexNumber calls since reset (faulted ones included); when
 * non-zero and index is not NULL, *index receives the last one's index. */
ZTSIM_API unsigned long ztsim_sel_last_index(uint32_t *index);
/* The same for GetSELRange and its first and last index. */
ZTSIM_API unsigned long ztsim_sel_last_range(uint32_t *first, uint32_t *last);

#ifdef __cplusplus
}
#endif

#endif /* ZTSIM_SEL_H */
