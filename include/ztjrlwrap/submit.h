/*
 * ztjrlwrap/submit.h - submitting events, comments and XML documents to the log-manager
 * service, and the offline spool file that takes them when the service cannot be reached.
 *
 * Every call returns a 32-bit status. The caller keeps ownership of every string, buffer and
 * TLV list it passes; nothing is freed or kept after the call returns.
 *
 * A submission the service did not store returns SM_STATUS_FAILURE (-1), also when the event
 * was written to the spool file. The spool file is JRL_SPOOL_DIRECTORY JRL_SPOOL_FILE_NAME, a
 * run of entries: a little-endian u32 payload length L (1..JRL_SPOOL_MAX_PAYLOAD), then L
 * payload bytes that begin with the submission kind as a little-endian u32 and go on with the
 * event record byte for byte (kinds JRL_SUBMIT_KIND_EVENT and JRL_SUBMIT_KIND_COMMENT) or with
 * the XML text and one NUL. The library creates the file but not its directory.
 *
 * Behaviour in corner cases:
 *  - A data-access failure that is not a standard C++ exception is stopped inside the library.
 *    For binary submissions and in-memory XML it is treated like a standard one: logged, the
 *    record or document spooled, SM_STATUS_FAILURE returned. The XML file path does the same.
 *  - Running out of memory while the attributes are turned into the service's property map
 *    returns SM_STATUS_NO_MEMORY, like a missing build buffer; nothing is submitted or spooled.
 *  - A spool entry counts as written only once every byte reached the file: a failed write or
 *    flush returns -1 (a failed write can leave a partial entry at the end of the file).
 */
#ifndef ZTJRLWRAP_SUBMIT_H
#define ZTJRLWRAP_SUBMIT_H

#include "ztjrlwrap/common.h"
#include "ztjrlwrap/record.h"
#include "ztjrlwrap/status.h"

/* Submission kinds: told to the service and leading every spool payload. */
#define JRL_SUBMIT_KIND_EVENT 0u
#define JRL_SUBMIT_KIND_XML_MEMORY 1u
#define JRL_SUBMIT_KIND_COMMENT 8u

/* Capacity of the buffer an event or comment record is built in. */
#define JRL_SUBMIT_BUFFER_SIZE 32760u

/* The spool file and the largest payload one entry holds. */
#define JRL_SPOOL_DIRECTORY "/var/run/jrlpop/"
#define JRL_SPOOL_FILE_NAME "DMDownJRLog"
#define JRL_SPOOL_MAX_PAYLOAD 32768u

/* An in-memory XML document is 1..JRL_XML_MEMORY_MAX_SIZE bytes; an XML file must be smaller
 * than JRL_XML_FILE_MAX_SIZE bytes. */
#define JRL_XML_MEMORY_MAX_SIZE 32768u
#define JRL_XML_FILE_MAX_SIZE 1048576u

ZTJRL_BEGIN_DECLS

/*
 * Builds a new event from the fields (agent 1..77, category 0..6, severity 0..3, message ID of
 * 1-4 letters and 0-4 digits; message text, FQDD and TLV list optional, NULL for none) and
 * submits it. A list that does not fit the build buffer is left out. Returns 0 when the service
 * stored the event; the builder's code when a field is invalid (nothing is submitted);
 * SM_STATUS_NO_MEMORY without a build buffer; SM_STATUS_FAILURE when the record's attributes
 * are corrupt, the service refused the event or could not be reached (the event is then
 * spooled). The list is read, not freed.
 */
ZTJRL_API int32_t ZTJRLWRAPSubmitEvent(uint16_t agentID, uint16_t category, uint16_t severity,
                                       const char *pMessageID, const char *pMessage,
                                       const char *pFQDD, const TLVList *pTLVList);
/* The interface layer of ZTJRLWRAPSubmitEvent; the same arguments and results. */
ZTJRL_API int32_t ZTJRLWRAPIntfSubmitDBus(uint16_t agentID, uint16_t category, uint16_t severity,
                                          const char *pMessageID, const char *pMessage,
                                          const char *pFQDD, const TLVList *pTLVList);

/*
 * Attaches a comment (printable ASCII, at most 128 characters) written by pUserInfo (printable
 * ASCII, at most 80 characters) to the stored event seqNum. NULL strings are refused with
 * SM_STATUS_INVALID_PARAMETER. Results as for ZTJRLWRAPSubmitEvent; a comment the service could
 * not take is spooled as kind JRL_SUBMIT_KIND_COMMENT.
 */
ZTJRL_API int32_t ZTJRLWRAPInsertCommentToEvent(uint32_t seqNum, const char *pComment,
                                                const char *pUserInfo);
/* The interface layer of ZTJRLWRAPInsertCommentToEvent; the same arguments and results. */
ZTJRL_API int32_t ZTJRLWRAPIntfInsertCommentToEventDBus(uint32_t seqNum, const char *pComment,
                                                        const char *pUserInfo);

/*
 * Appends one spool entry: the payload's length, then its size bytes, under an exclusive lock
 * on the whole file so that entries of concurrent writers never interleave. Returns 0 when the
 * whole entry reached the file; SM_STATUS_FAILURE for a NULL payload, a size of 0 or above
 * JRL_SPOOL_MAX_PAYLOAD, a file that cannot be opened (a missing directory included) or locked,
 * or a failed write.
 */
ZTJRL_API int32_t SerializeJRservicedown(const void *pEventData, uint32_t size);

/*
 * Submits the XML document in the file pXMLFileName with submission kind kind. One trailing
 * NUL is dropped. Returns SM_STATUS_INVALID_PARAMETER for a NULL name, an empty document or one
 * holding a NUL; SM_STATUS_FAILURE when the file cannot be opened, sized or read, is of
 * JRL_XML_FILE_MAX_SIZE bytes or more (refused from its size, without reading it), or the
 * service did not store the document: refused, failed or unreachable, in which case the document
 * is spooled when its payload fits an entry. 0 when the service stored it.
 */
ZTJRL_API int32_t ZTJRLWRAPSubmitEventXML(const char *pXMLFileName, uint8_t kind);
/* The interface layer of ZTJRLWRAPSubmitEventXML; the same arguments and results. */
ZTJRL_API int32_t ZTJRLWRAPIntfSubmitDBusXML(const char *pXMLFileName, uint8_t kind);

/*
 * Submits the size bytes at pBuf as an XML document of kind JRL_SUBMIT_KIND_XML_MEMORY. One
 * trailing NUL is dropped; what remains may be empty. Returns SM_STATUS_INVALID_PARAMETER for a
 * NULL buffer, a size of 0 or above JRL_XML_MEMORY_MAX_SIZE, or a NUL inside the text, all
 * before the service is called; SM_STATUS_FAILURE when the service did not store the document
 * (it is then spooled); 0 when it did.
 */
ZTJRL_API int32_t ZTJRLWRAPSubmitEventXMLMem(const char *pBuf, uint32_t size);
/* The interface layer of ZTJRLWRAPSubmitEventXMLMem; the same arguments and results. */
ZTJRL_API int32_t ZTJRLWRAPIntfSubmitDBusXMLMem(const char *pBuf, uint32_t size);

ZTJRL_END_DECLS

#endif /* ZTJRLWRAP_SUBMIT_H */
