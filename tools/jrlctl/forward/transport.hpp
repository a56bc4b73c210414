// transport.hpp - how a batch of messages reaches a collector, and what the collector is known
// to have taken: plain syslog over TCP or TLS (taken when the session closes cleanly) or RELP
// (taken when answered). The delivery in forward.cpp moves the cursor by what a transport
// reports taken, never further.
#pragma once

#include "forward/forward_net.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace jrlctl
{

// Messages back to back; ends[i] is where message i ends. Framed (RFC 6587 octet counting)
// when the transport wants frames.
struct Batch {
    std::string bytes;
    std::vector<size_t> ends;
    void clear()
    {
        bytes.clear();
        ends.clear();
    }
};

class Transport
{
  public:
    virtual ~Transport() = default;
    // Whether messages go with RFC 6587 framing.
    virtual bool framed() const = 0;
    virtual bool isOpen() const = 0;
    virtual std::optional<NetError> open() = 0;
    // Sends every message of b. *taken is set to the number of messages of this session,
    // counted from its first, that the collector is known to have taken, also on failure.
    virtual std::optional<NetError> send(const Batch &b, uint64_t *taken) = 0;
    // Ends the session; on success every message sent on it was taken.
    virtual std::optional<NetError> finish() = 0;
    // Drops the session; nothing more is known about what was taken.
    virtual void abort() = 0;
    // Events the session should carry before finish() confirms them (0: no limit).
    virtual uint64_t sessionLimit() const = 0;
};

struct TransportOptions {
    TlsOptions tls;
    int connectTimeoutMs = 10000;
    int finishTimeoutMs = 10000;
    uint64_t tcpSessionEvents = 20000; // plain syslog: events per session
    int relpWindow = 128;              // RELP: messages unanswered at once
};

std::unique_ptr<Transport> makeTransport(const Destination &d, const TransportOptions &o);

} // namespace jrlctl
