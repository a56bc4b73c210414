// forward_net.hpp - the connection to a collector: TCP, or TLS over it (OpenSSL), with the
// delivery check that tells a batch has been taken.
#pragma once

#include <memory>
#include <optional>
#include <string>

namespace jrlctl
{

// Where events go: "syslog+tcp://HOST[:PORT]" (port 514 by default) or
// "syslog+tls://HOST[:PORT]" (6514), or "relp://HOST:PORT" and "relp+tls://HOST:PORT" (RELP,
// acknowledged; no default port), or "journal+http://HOST[:PORT][/PATH]" and "journal+https://..."
// (the Journal Export Format POSTed to systemd-journal-remote; port 19532, path /upload by
// default). An IPv6 address is written in brackets.
struct Destination {
    bool tls = false;
    bool relp = false;
    bool journal = false;
    std::string host;
    std::string port;
    std::string path; // journal: the URL's path
    std::string text; // as the user wrote it
};

// The destination of text, or an explanation in *why.
std::optional<Destination> parseDestination(const std::string &text, std::string *why);

struct TlsOptions {
    std::string caFile;     // empty: the system's trusted certificates
    std::string serverName; // name to check in the certificate; empty: the destination host
    std::string certFile;   // our own certificate (PEM, with its chain), for collectors that
    std::string keyFile;    // ask for one; both or neither
};

// A failure of the connection. fatal: retrying cannot help without a change of configuration
// (a certificate that does not verify, an unreadable CA file).
struct NetError {
    std::string text;
    bool fatal = false;
};

// The name the collector's certificate must carry: the server name given, or the host.
std::string peerName(const Destination &d, const TlsOptions &o);
// The CA file that stands for "the system's trusted certificates" where a file is needed.
std::string systemCaFile();
// Whether the CA certificates and our own certificate and key can be read and belong
// together, said as the TLS connection says it (a fatal error: a configuration to change).
std::optional<NetError> checkTlsFiles(const TlsOptions &o);

class Connection
{
  public:
    Connection();
    ~Connection();
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    // Resolves, connects and (for TLS) completes the handshake with verification.
    std::optional<NetError> open(const Destination &d, const TlsOptions &tls, int timeoutMs);
    // Writes all of data.
    std::optional<NetError> send(const std::string &data);
    // Appends to into what the peer sends, waiting up to timeoutMs for it; *eof is set when the
    // peer closed its side. For answers (HTTP); a syslog collector sends nothing.
    std::optional<NetError> receive(std::string &into, int timeoutMs, bool *eof);
    // Ends the session from our side (TLS close_notify, then a TCP half-close) and waits for the
    // collector to close it too: a collector closes only after it has read everything before our
    // end of stream, so a clean close means the batch was taken. A reset or a timeout means it
    // may not have been.
    std::optional<NetError> finish(int timeoutMs);
    void close();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace jrlctl
