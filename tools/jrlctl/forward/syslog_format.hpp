// syslog_format.hpp - an event as collectors take it: the fields decoded from the packed record
// (texts as they were typed), RFC 5424 messages with RFC 6587 octet-counting framing, and the
// systemd Journal Export Format.
#pragma once

#include "core/record_view.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace jrlctl
{

// One event with every field a collector gets, texts decoded.
struct ForwardEvent {
    uint32_t seq = 0;
    int64_t time = 0;
    uint16_t agent = 0;
    uint16_t category = 0;
    uint16_t severity = 0;
    std::string messageId;
    std::optional<std::string> message, fqdd, user, address, job, component;
    std::vector<std::string> args;
    std::optional<Comment> comment;
};

// The library stores the message text, the FQDD, the message arguments and the comment with
// XML's special characters escaped; those come back decoded. The user name, address, job ID and
// component are stored as given and come back as they are.
ForwardEvent forwardEvent(const EventView &e);

// "2026-11-02T09:15:00+01:00": the time in the local time zone with its offset rounded to the
// minute (RFC 3339), for every second whose year has four digits there or else in UTC;
// the NILVALUE "-" when neither has.
std::string rfc3339(int64_t t);

// Syslog severity of an event severity: 1 (critical) -> 2, 2 (warning) -> 4,
// 3 (informational) -> 6; 0 (not given) and anything else -> 5 (notice).
int syslogSeverity(uint16_t severity);
// Journal PRIORITY: the same numbers.
inline int journalPriority(uint16_t severity)
{
    return syslogSeverity(severity);
}

struct SyslogOptions {
    int facility = 16; // local0
    std::string hostname = "-";
    std::string appName = "jrl";
    // The structured-data element is "jrl@<enterprise>". 32473 is the number set aside for
    // examples and documentation (RFC 5612); a site puts its own private enterprise number here.
    std::string enterprise = "32473";
};

// A PARAM-VALUE escaped as RFC 5424 requires: '"', '\' and ']' get a backslash.
std::string escapeParamValue(const std::string &s);

// The RFC 5424 message of one event (no framing), as appendRfc5424() (syslog_append.hpp) writes
// it, in a string of its own.
std::string rfc5424Message(const ForwardEvent &e, const SyslogOptions &o);

// Appends "LEN SP MSG" (RFC 6587 octet counting) to out.
void appendOctetCounted(std::string &out, const std::string &msg);

struct JournalOptions {
    std::string identifier = "jrl"; // SYSLOG_IDENTIFIER
    std::string hostname;           // _HOSTNAME, left out when empty
};

// Appends one entry of the Journal Export Format, ended by its empty line. Values with a
// control character (a newline, say) use the binary form: name, '\n', 64-bit little-endian
// length, the bytes, '\n'.
void appendJournalEntry(std::string &out, const ForwardEvent &e, const JournalOptions &o);

// A field of the Journal Export Format (text or binary form, as appendJournalEntry chooses).
void appendJournalField(std::string &out, const std::string &name, const std::string &value);

} // namespace jrlctl
