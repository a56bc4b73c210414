// journal_transport.hpp - the Journal Export Format POSTed to systemd-journal-remote
// (--listen-http or --listen-https): one POST per session, chunked, a block of events per chunk.
// The events of a session are taken when the POST is answered with 2xx, which
// systemd-journal-remote sends after it wrote the last entry; a failure before that leaves them
// to be sent again.
#pragma once

#include "forward/syslog_format.hpp"
#include "forward/transport.hpp"

#include <memory>
#include <string>

namespace jrlctl
{

std::unique_ptr<Transport> makeJournalTransport(const Destination &d, const TransportOptions &o);

// This host's boot ID as journal fields write it (32 lowercase hex digits), read from file;
// empty when the file is missing or holds no ID.
std::string hostBootId(const char *file = "/proc/sys/kernel/random/boot_id");

// appendJournalEntry with _BOOT_ID first when bootId is not empty.
void appendShippedEntry(std::string &out, const ForwardEvent &e, const JournalOptions &o,
                        const std::string &bootId);

// The status code of an HTTP answer whose head (up to its empty line) is in text; 0 when text
// does not yet hold a whole head, -1 when it is no HTTP answer. *bodyAt is where the body
// starts, *length its Content-Length (-1 when not given).
int httpAnswer(const std::string &text, size_t *bodyAt, long *length);

} // namespace jrlctl
