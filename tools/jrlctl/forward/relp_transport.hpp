// relp_transport.hpp - a RELP session to a collector (rsyslog's imrelp) through librelp.
//
// RELP answers every message; librelp keeps at most `window` messages unanswered and waits
// for an answer before it sends one more. So once send() has returned for the k-th message of
// a session, every message up to k - window has been answered: the collector took it. librelp
// tells no more than that, so the sender keeps the last `window` messages itself. finish()
// closes the session: the collector answers the close only after every message before it, so
// a clean finish means every message of the session was taken.
//
// Over TLS (relp+tls://) librelp runs the handshake with OpenSSL: the collector's certificate
// must verify against the CA certificates and carry the peer name (librelp's "name" check
// against its DNS names and common name), and our own certificate goes when one is given.
#pragma once

#include "forward/forward_net.hpp"

#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>

namespace jrlctl
{

class RelpSession
{
  public:
    RelpSession();
    ~RelpSession();
    RelpSession(const RelpSession &) = delete;
    RelpSession &operator=(const RelpSession &) = delete;

    // Connects and opens the RELP session, over TLS when d says so (with tls). window:
    // messages that may be unanswered at once (2 or more); timeoutS: how long to wait for the
    // connection and for an answer.
    std::optional<NetError> open(const Destination &d, const TlsOptions &tls, int window,
                                 int timeoutS);
    bool isOpen() const;
    // Sends one syslog message; see above for what a success tells.
    std::optional<NetError> send(std::string_view msg);
    // Closes the session and tells whether every message sent on it was answered.
    std::optional<NetError> finish();
    // Drops the session without waiting for anything.
    void abort();

    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

} // namespace jrlctl
