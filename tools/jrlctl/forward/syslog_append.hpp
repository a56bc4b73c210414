// syslog_append.hpp - the RFC 5424 message of an event written straight into a reused buffer:
// the same bytes as rfc5424Message(), without a string per field or per message.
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

// Appends the message of e (no framing) to out.
void appendRfc5424(std::string &out, const ForwardEvent &e, const SyslogOptions &o,
                   StampCache &stamps);
// Appends "LEN SP MSG" (RFC 6587 octet counting) to out, the message written in place.
void appendRfc5424Framed(std::string &out, const ForwardEvent &e, const SyslogOptions &o,
                         StampCache &stamps);

} // namespace jrlctl
