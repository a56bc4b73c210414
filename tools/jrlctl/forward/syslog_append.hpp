// syslog_append.hpp - the RFC 5424 message of an event, written straight into a reused buffer
// without a string per field or per message. rfc5424Message() is this, in a string of its own.
#pragma once

#include "forward/syslog_format.hpp"

#include <cstdint>
#include <string>

namespace jrlctl
{

// The formatted time stamps of the last second seen: events of one second share them.
struct StampCache {
    int64_t time = INT64_MIN;
    std::string text;
    const std::string &at(int64_t t);
};

// Appends the message of e (no framing) to out: PRI from facility and severity, version 1, the
// event time, HOSTNAME, APP-NAME, no PROCID, MSGID = the message ID, one structured-data element
// [jrl@ENTERPRISE seq agent category severity fqdd arg0.. user address job component comment
// commentUser commentTime] carrying the fields the event has, then the message text. A time
// from the year 2100 on goes as the NILVALUE with a "time" parameter; a value or message that
// is not UTF-8 goes with U+FFFD for its bad bytes and its bytes in "<name>-b64" ("msg-b64").
void appendRfc5424(std::string &out, const ForwardEvent &e, const SyslogOptions &o,
                   StampCache &stamps);
// Appends "LEN SP MSG" (RFC 6587 octet counting) to out, the message written in place.
void appendRfc5424Framed(std::string &out, const ForwardEvent &e, const SyslogOptions &o,
                         StampCache &stamps);

} // namespace jrlctl
