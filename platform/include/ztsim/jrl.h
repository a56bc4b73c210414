/*
 * ztsim/jrl.h - controls of the simulated event log: its log object (sequence range), its
 * entries as the data cache holds them, what the service received, and the store behind it.
 *
 * The simulated service (DataAbstraction::JRL::...) behaves as follows:
 * - After ztsim_reset the log is empty: the log object is present and holds 0xFFFFFFFF in both
 *   fields (no valid range). ClearJRLog returns to that state.
 * - SubmitJRLog kind 0 stores a new entry at the next sequence number: one more than the
 *   greater of the log object's last number (when the range is valid) and the highest stored
 *   number, or 1 on an empty log. The entry gets the category, severity, agent ID, time stamp
 *   and message ID it was given and the property map as its attributes; the call's own
 *   sequence number, record size and attribute count are not used. The log object's last
 *   number moves to the new entry (and its first number too when the range was not valid; an
 *   absent log object appears). Returns 0, or ZTSIM_JRL_LOG_FULL when the next number would be
 *   0xFFFFFFFF (the no-valid-range value), leaving the log as it was.
 * - SubmitJRLog kind 8 sets the "Comment" attribute of the entry with the call's sequence
 *   number to the map's "Comment" value and returns 0; ZTSIM_JRL_NO_SUCH_ENTRY when there is no
 *   such entry, ZTSIM_JRL_BAD_REQUEST when the map has no "Comment". Other kinds:
 *   ZTSIM_JRL_BAD_REQUEST.
 * - SubmitJRLogXml keeps the document and its kind and returns 0.
 * - ExportJRLog writes the whole log to a new file in a directory of its own made under $TMPDIR
 *   (or /tmp) and returns the file's path: one JSON object per line, or with the legacy flag an
 *   XML document with one <Event> element per line. The export option is only recorded
 *   (ztsim_jrl_last_export). GetJRLogFileSize returns the size of the last export file in bytes
 *   (0 before any). ztsim_reset removes the export files still there.
 * - Every service call naming another service or object path than "com.kest.varon.jrlmanager"
 *   and "/com/kest/varon/jrlmanager/JRL" throws std::runtime_error, as the bus would.
 * - Cache reads: JRL::get_object answers the key "/com/kest/varon/jrlmanager/JRL";
 *   JRLEntry::get_object answers keys "/com/kest/varon/jrlmanager/jrlentry/" followed by exactly
 *   ten digits; both return ZTSIM_CACHE_NOT_FOUND for anything else or an absent object, with
 *   the caller's object untouched. JRLEntry::get_map_by_key_prefix adds every entry whose key
 *   starts with the prefix to the caller's map (replacing entries under the same key) and
 *   returns 0, also when none matches; on a failure the map is left as it was.
 * - Faults (ztsim_fault): RETURN makes an int operation return the value without any effect;
 *   ExportJRLog returns an empty path without writing a file; GetJRLogFileSize returns the
 *   value as an unsigned 32-bit size; GetQMJRLFromJobId answers no events, count 0 and the value
 *   as its status. THROW and THROW_OTHER throw from any operation.
 *
 * Store: when the environment variable ZTJRL_STORE names a file, the log, its range, the SEL
 * and the export size live in an SQLite database there, shared by every process that names it;
 * otherwise they live in memory. The variable is read at the first use and again by every
 * ztsim_reset, which also empties the store (the file's too: do not point ZTJRL_STORE at a
 * file you want to keep while tests run). A store file that cannot be used (not a database,
 * unreadable, a directory) makes service calls throw std::runtime_error and cache reads return
 * ZTSIM_CACHE_UNAVAILABLE; it is reported once with a level-1 debug-log line (module 0)
 * beginning "ztsim: log store ".
 *
 * The controls below never fail on an unusable store unless they say so; they do nothing.
 */
#ifndef ZTSIM_JRL_H
#define ZTSIM_JRL_H

#include "ztsim/core.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Results of the simulated service and cache. */
enum {
    ZTSIM_JRL_NO_SUCH_ENTRY = 1, /* kind 8 names a sequence number that has no entry */
    ZTSIM_JRL_BAD_REQUEST = 2,   /* unknown kind, or a comment without "Comment" */
    ZTSIM_JRL_LOG_FULL = 3,      /* no sequence number left */
    ZTSIM_CACHE_NOT_FOUND = 1,   /* cache read: no object under that key */
    ZTSIM_CACHE_UNAVAILABLE = -1 /* cache read: the store cannot be used */
};

/* The log object is present and holds first and last (any values, 0xFFFFFFFF included). */
ZTSIM_API void ztsim_jrl_set_range(uint32_t first, uint32_t last);
/* The log object is absent: JRL::get_object fails. */
ZTSIM_API void ztsim_jrl_clear_range(void);
/* 0 with *first and *last set when the log object is present, -1 otherwise (outputs
 * untouched). NULL outputs are skipped. */
ZTSIM_API int ztsim_jrl_range(uint32_t *first, uint32_t *last);

/*
 * Stores the entry seq with these header values and attributes, replacing any entry with that
 * number. attrs is name, value, name, value, ..., NULL (NULL for none); a later duplicate name
 * wins. Does not move the log object's range. 0 on success, -1 when a name has no value or the
 * store cannot be used (nothing changed). message_id NULL means empty.
 */
ZTSIM_API int ztsim_jrl_put(uint32_t seq, uint16_t category, uint16_t severity, uint16_t agent_id,
                            int64_t timestamp, const char *message_id, const char *const *attrs);
/*
 * Bulk load for large logs: stores count entries first, first + 1, ... in one step, entry i
 * with timestamp + i and otherwise the values and attributes of ztsim_jrl_put, and sets the
 * log object to first .. first + count - 1. 0 on success; -1 when count is 0, the numbers
 * would pass 0xFFFFFFFE, a name has no value or the store cannot be used (nothing changed).
 */
ZTSIM_API int ztsim_jrl_seed(uint32_t first, uint32_t count, uint16_t category, uint16_t severity,
                             uint16_t agent_id, int64_t timestamp, const char *message_id,
                             const char *const *attrs);
/* Removes the entry seq, if any; the range stays. */
ZTSIM_API void ztsim_jrl_erase(uint32_t seq);
/* Number of stored entries. */
ZTSIM_API size_t ztsim_jrl_count(void);
/* Number of attributes of entry seq; 0 when there is no such entry. */
ZTSIM_API size_t ztsim_jrl_attr_count(uint32_t seq);
/* Value of attribute name of entry seq, or NULL when either is absent (or name is NULL). The
 * text is valid until the entry changes or the next ztsim_reset. */
ZTSIM_API const char *ztsim_jrl_attr(uint32_t seq, const char *name);
/* 0 with the header values of entry seq written (NULL outputs skipped; the message ID cut to 63
 * characters and NUL-terminated), -1 when there is no such entry. */
ZTSIM_API int ztsim_jrl_header(uint32_t seq, uint16_t *category, uint16_t *severity,
                               uint16_t *agent_id, int64_t *timestamp, char message_id[64]);

/* The arguments of one SubmitJRLog call. */
typedef struct ztsim_jrl_submit_call {
    uint16_t kind;
    uint16_t size;
    uint16_t category;
    uint32_t seq;
    uint16_t agent_id;
    uint16_t severity;
    uint64_t timestamp;
    char message_id[64];      /* cut to 63 characters */
    uint16_t attribute_count; /* as the caller passed it */
    size_t property_count;    /* entries of the property map */
} ztsim_jrl_submit_call;

/* Number of SubmitJRLog calls since reset (faulted ones included); when non-zero and out is not
 * NULL, *out receives the arguments of the last one. */
ZTSIM_API unsigned long ztsim_jrl_last_submit(ztsim_jrl_submit_call *out);
/* Value of property name in the last SubmitJRLog call's map, or NULL. Valid until the next
 * SubmitJRLog call or reset. */
ZTSIM_API const char *ztsim_jrl_last_submit_prop(const char *name);
/* Property i (in the map's order) of the last call: its value, with *name set to its name
 * (when name is not NULL); NULL past the end. Valid as ztsim_jrl_last_submit_prop. */
ZTSIM_API const char *ztsim_jrl_last_submit_prop_at(size_t i, const char **name);

/* The document of the last SubmitJRLogXml call with *kind set to its kind (kind may be NULL),
 * or NULL when there was none since reset. Valid until the next such call or reset. */
ZTSIM_API const char *ztsim_xml_last(uint16_t *kind);
/* Number of SubmitJRLogXml calls since reset (faulted ones included). */
ZTSIM_API unsigned long ztsim_xml_count(void);

/* Number of ExportJRLog calls since reset (faulted ones included); when non-zero, the option
 * and legacy flag (0 or 1) of the last one are stored through the non-NULL pointers. */
ZTSIM_API unsigned long ztsim_jrl_last_export(uint16_t *option, int *legacy);

/* Path of the store file in use, or NULL for the in-memory store. Valid until reset. */
ZTSIM_API const char *ztsim_store_path(void);
/* Closes the store and opens the one ZTJRL_STORE names now, keeping what it holds (ztsim_reset
 * empties it): what a new process finds there. */
ZTSIM_API void ztsim_store_reopen(void);

/* SQLite application_id of the log store ("zjrl") and its format (PRAGMA user_version). A store
 * of format 1 predates the application id: user_version 1 and exactly that format's tables. */
#define ZTSIM_STORE_APPLICATION_ID 0x7A6A726C
#define ZTSIM_STORE_FORMAT 5

/* What an SQLite database file is to the log store (ztsim_store_identify). */
typedef enum ztsim_store_identity {
    ZTSIM_STORE_NEW = 0,       /* a database with nothing in it: opening it makes a new store */
    ZTSIM_STORE_OURS = 1,      /* one of our stores, of any format (which ones open is the
                                * store's to say when it opens the file) */
    ZTSIM_STORE_FOREIGN = 2,   /* another program's database */
    ZTSIM_STORE_LOCKED = 3,    /* another process holds it locked: ask again later */
    ZTSIM_STORE_UNREADABLE = 4 /* it cannot be opened or read */
} ztsim_store_identity;

/* Tells what the existing database at path is, the way the store itself tells before it opens a
 * file, without writing to it and without waiting for a lock. When why is not NULL it receives,
 * cut to why_size - 1 characters and NUL-terminated, what gave a foreign database away ("" for
 * the others) or SQLite's message for an unreadable one. Returns a ztsim_store_identity. */
ZTSIM_API int ztsim_store_identify(const char *path, char *why, size_t why_size);

/* The files a store keeps beside it, named by its path with a suffix: SQLite's write-ahead log,
 * its shared-memory index and its rollback journal, and the queue where the store's writers
 * meet. */
typedef enum ztsim_store_companion {
    ZTSIM_STORE_WAL = 0,
    ZTSIM_STORE_SHM = 1,
    ZTSIM_STORE_JOURNAL = 2,
    ZTSIM_STORE_QUEUE = 3,
    ZTSIM_STORE_COMPANIONS = 4 /* how many there are */
} ztsim_store_companion;

/* The suffix of companion file which ("-wal", ...), appended to the store's path; NULL for a
 * number that names none. */
ZTSIM_API const char *ztsim_store_companion_suffix(int which);

#ifdef __cplusplus
}
#endif

#endif /* ZTSIM_JRL_H */
