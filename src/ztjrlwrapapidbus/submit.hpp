// submit.hpp - the service-side steps of the submit paths: the calls to the log-manager
// service through the data-access library, and the spool fallback when a call fails.
#pragma once

#include "submit/propertymap.hpp"

#include "ztjrlwrap/record.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace ztjrl
{

// Submits the record's header fields and props with submission kind. 0 when the service
// stored the record; -1 when it answered anything else (nothing spooled) or could not be
// called, in which case the record (size bytes at pRecord) is appended to the spool file. No
// exception leaves it. pRecord must not be NULL.
int32_t SubmitJRLogCommon(uint16_t kind, const JRLogEventHeader *pRecord,
                          const submit::PropertyMap &props);

// Hands the XML document to the service with submission kind and returns the service's answer
// (0: stored). Exceptions of the call pass through: callers run it under service::run.
int CallSubmitJRLogXml(const std::string &xml, uint16_t kind);

// Appends the document to the spool file as kind, text and one NUL, logging under funcName
// (the submit path's name) the attempt and its outcome. Returns 0 when the entry was written,
// -1 otherwise (no memory for the payload, or the spool writer refused or failed).
int32_t SpoolXmlDocument(const char *funcName, std::string_view xml, uint32_t kind);

} // namespace ztjrl
