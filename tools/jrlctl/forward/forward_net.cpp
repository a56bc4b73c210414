/*
 * Carries bytes to and from a log collector over plain TCP or TLS. A URL is first parsed into a
 * Destination; Connection::open then resolves, connects and, where asked, does the TLS handshake,
 * and must succeed before send, receive or finish. These share the socket, the TLS session and the
 * first bytes heard from a plain peer, all held in Impl. Failures come back as NetError values,
 * whose second field is true where trying again cannot help, such as an unreadable key file. A
 * plain session that fails is also examined for signs that the port really speaks TLS.
 */
#include "forward/forward_net.hpp"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace jrlctl
{
namespace
{

using Clock = std::chrono::steady_clock;

// Brackets keep the port apart from an IPv6 address: host ::1 with port 514 gives [::1]:514, while
// a name gives name:514.
std::string where(const Destination &d)
{
    return d.host.find(':') != std::string::npos ? "[" + d.host + "]:" + d.port
                                                 : d.host + ":" + d.port;
}

std::string errnoText(int e)
{
    switch (e) {
    case ECONNREFUSED:
        return "connection refused (is the collector running and listening there?)";
    case ETIMEDOUT:
        return "timed out";
    case ECONNRESET:
        return "connection reset by the collector";
    case EPIPE:
        return "connection closed by the collector";
    case ENETUNREACH:
    case EHOSTUNREACH:
        return "no route to the collector";
    default:
        return std::strerror(e);
    }
}

// The queued OpenSSL errors as one text ("" when none).
std::string sslErrors()
{
    std::string s;
    // ERR_get_error removes what it returns, so the queue is empty afterwards and a second call
    // gives "". Take the text once and keep it.
    while (unsigned long e = ERR_get_error()) {
        char buf[256];
        ERR_error_string_n(e, buf, sizeof buf);
        if (!s.empty())
            s += "; ";
        s += buf;
    }
    return s;
}

// What a destination is when it is not what its scheme says, for the hints below.
std::string plainKind(const Destination &d)
{
    return d.journal ? "a plain HTTP port (journal+http://)"
                     : "a plain syslog port (syslog+tcp://)";
}

std::string tlsKind(const Destination &d)
{
    return d.journal ? "an HTTPS port (journal+https://)" : "a TLS syslog port (syslog+tls://)";
}

// Whether bytes from the peer begin as a TLS record does: a handshake (22) or an alert (21),
// version 3.x. A peer that speaks TLS answers plain text with an alert.
bool looksLikeTls(const std::string &b)
{
    // The bytes 21, 3, 3 (an alert) match; an HTTP answer, starting with 'H' (72), does not. With
    // fewer than two bytes there is no verdict yet, and the answer is false.
    return b.size() >= 2 && (b[0] == 21 || b[0] == 22) && b[1] == 3;
}

// Takes the bare address, without the brackets of a URL; parseDestination has removed them from
// the host by then. The buffer has the size of an IPv6 address, which also holds an IPv4 one.
bool isIpAddress(const std::string &h)
{
    unsigned char buf[sizeof(struct in6_addr)];
    return inet_pton(AF_INET, h.c_str(), buf) == 1 || inet_pton(AF_INET6, h.c_str(), buf) == 1;
}

// Connects fd to addr within the time left; 0 or an errno value.
int connectWithin(int fd, const struct sockaddr *addr, socklen_t len, int timeoutMs)
{
    const int flags = fcntl(fd, F_GETFL, 0);
    // A blocking connect would wait for as long as the kernel likes. Without blocking it returns
    // EINPROGRESS, and poll below sets the limit.
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    int rc = ::connect(fd, addr, len);
    int err = 0;
    if (rc != 0 && errno != EINPROGRESS) {
        err = errno;
    } else if (rc != 0) {
        struct pollfd p {
            fd, POLLOUT, 0
        };
        rc = poll(&p, 1, timeoutMs);
        if (rc == 0) {
            err = ETIMEDOUT;
        } else if (rc < 0) {
            err = errno;
        } else {
            // Writable only means that the attempt has ended. SO_ERROR tells how: 0 when
            // connected, else the errno value of the failure.
            socklen_t l = sizeof err;
            getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &l);
        }
    }
    // Back to the former flags, since send and receive count on a blocking socket with SO_SNDTIMEO
    // and SO_RCVTIMEO.
    fcntl(fd, F_SETFL, flags);
    return err;
}

// Sets ctx up to verify the peer against the CA certificates of o and to show our own
// certificate when o has one.
std::optional<NetError> configureContext(SSL_CTX *ctx, const TlsOptions &o)
{
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    // With SSL_VERIFY_PEER a certificate that does not verify makes SSL_connect itself fail;
    // handshake then reads the reason from the verify result.
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
    const int loaded = o.caFile.empty()
                           ? SSL_CTX_set_default_verify_paths(ctx)
                           : SSL_CTX_load_verify_locations(ctx, o.caFile.c_str(), nullptr);
    if (loaded != 1)
        return NetError{"cannot read the CA certificates " +
                            (o.caFile.empty() ? std::string("of the system") : o.caFile) + ": " +
                            sslErrors(),
                        true};
    // Both files or neither: one alone is an error, and none means a session without a client
    // certificate.
    if (o.certFile.empty() != o.keyFile.empty())
        return NetError{"a client certificate needs both --cert and --key", true};
    if (o.certFile.empty())
        return std::nullopt;
    if (SSL_CTX_use_certificate_chain_file(ctx, o.certFile.c_str()) != 1)
        return NetError{"cannot read the certificate " + o.certFile + ": " + sslErrors(), true};
    if (SSL_CTX_use_PrivateKey_file(ctx, o.keyFile.c_str(), SSL_FILETYPE_PEM) != 1)
        return NetError{"cannot read the key " + o.keyFile + ": " + sslErrors(), true};
    if (SSL_CTX_check_private_key(ctx) != 1)
        return NetError{
            "the key " + o.keyFile + " does not belong to the certificate " + o.certFile, true};
    return std::nullopt;
}

} // namespace

// The name the certificate must carry. A server name in the options replaces the host, for
// instance when the destination is given as an address but the certificate holds a DNS name.
std::string peerName(const Destination &d, const TlsOptions &o)
{
    return o.serverName.empty() ? d.host : o.serverName;
}

std::string systemCaFile()
{
    return X509_get_default_cert_file();
}

// Loads the files into a throwaway context without any connection, so that bad TLS options can be
// reported before the collector is contacted.
std::optional<NetError> checkTlsFiles(const TlsOptions &o)
{
    ERR_clear_error();
    SSL_CTX *ctx = SSL_CTX_new(TLS_client_method());
    if (!ctx)
        return NetError{"cannot set up TLS: " + sslErrors(), true};
    // SSL_CTX_set_default_verify_paths succeeds even when the default file is missing. Naming that
    // file explicitly sends configureContext through SSL_CTX_load_verify_locations, which fails on
    // it.
    TlsOptions files = o;
    if (files.caFile.empty())
        files.caFile = systemCaFile();
    auto e = configureContext(ctx, files);
    SSL_CTX_free(ctx);
    return e;
}

std::optional<Destination> parseDestination(const std::string &text, std::string *why)
{
    Destination d;
    d.text = text;
    std::string rest;
    if (text.rfind("syslog+tcp://", 0) == 0) {
        rest = text.substr(13);
        d.port = "514";
    } else if (text.rfind("syslog+tls://", 0) == 0) {
        rest = text.substr(13);
        d.tls = true;
        d.port = "6514";
    } else if (text.rfind("relp://", 0) == 0) {
        rest = text.substr(7);
        d.relp = true;
    } else if (text.rfind("relp+tls://", 0) == 0) {
        rest = text.substr(11);
        d.relp = true;
        d.tls = true;
    } else if (text.rfind("journal+http://", 0) == 0 || text.rfind("journal+https://", 0) == 0) {
        d.journal = true;
        d.tls = text[12] == 's';
        rest = text.substr(d.tls ? 16 : 15);
        d.port = "19532";
        // The path is the rest from its first '/'; an IPv6 address holds none.
        const size_t slash = rest.find('/', rest.empty() || rest[0] != '[' ? 0 : rest.find(']'));
        // host:8080/in gives path /in and leaves host:8080 in rest. Without a slash the path is
        // /upload, while host/ gives the path "/".
        d.path = slash == std::string::npos ? "/upload" : rest.substr(slash);
        if (slash != std::string::npos)
            rest.resize(slash);
        if (d.path.find_first_of(" \r\n") != std::string::npos) {
            *why = "the URL's path holds a space or a line break: " + text;
            return std::nullopt;
        }
    } else {
        *why = "the destination must start with syslog+tcp://, syslog+tls://, relp://, "
               "relp+tls://, journal+http:// or journal+https://: " +
               text;
        return std::nullopt;
    }
    if (!rest.empty() && rest.back() == '/')
        rest.pop_back();
    std::string portText;
    if (!rest.empty() && rest[0] == '[') {
        const size_t close = rest.find(']');
        if (close == std::string::npos) {
            *why = "unclosed '[' in " + text;
            return std::nullopt;
        }
        d.host = rest.substr(1, close - 1);
        std::string after = rest.substr(close + 1);
        // Only ":PORT" may follow the bracket. Nothing at all, or a bare ':', leaves portText
        // empty and so keeps the scheme's default port.
        if (!after.empty()) {
            if (after[0] != ':') {
                *why = "unexpected text after the address in " + text;
                return std::nullopt;
            }
            portText = after.substr(1);
        }
    } else {
        const size_t colon = rest.rfind(':');
        if (colon != std::string::npos) {
            d.host = rest.substr(0, colon);
            portText = rest.substr(colon + 1);
        } else {
            d.host = rest;
        }
    }
    // Runs after the port is split off. It refuses an empty host, a path on a scheme that has none
    // (host/x) and a user part (user@host).
    if (d.host.empty() || d.host.find_first_of("/@ ") != std::string::npos) {
        *why = "no host name or address in " + text;
        return std::nullopt;
    }
    if (!portText.empty()) {
        char *end = nullptr;
        long p = std::strtol(portText.c_str(), &end, 10);
        // strtol stops at the first character that is no digit, so 514x leaves *end at 'x' and is
        // refused. 0 and 65536 fall outside the range.
        if (*end != '\0' || p < 1 || p > 65535) {
            *why = "the port must be 1..65535: " + text;
            return std::nullopt;
        }
        // Written back from the number, so 0514 becomes 514 for the resolver and for messages.
        d.port = std::to_string(p);
    }
    // The relp branches above set no default port, so d.port would still lack one chosen here.
    if (d.relp && portText.empty()) {
        *why = std::string("a RELP destination needs its port (") + (d.tls ? "relp+tls" : "relp") +
               "://HOST:PORT): " + text;
        return std::nullopt;
    }
    return d;
}

// A TLS server answers the first handshake message within a round trip. One that has not
// answered in this long (or four connect times, when more) is taken for a plain port.
constexpr int kTlsAnswerMs = 1000;
// A TLS port resets a plain session as soon as it reads it; on a busy machine that can take a
// few seconds. A reset later than this is taken for a collector's restart, not its TLS.
constexpr int kEarlyResetMs = 5000;

// The state of one session, and the owner of its descriptor and TLS objects. It has no destructor
// that frees them: whoever holds an Impl must call reset, as ~Connection and the probe in
// answersTls do.
struct Connection::Impl {
    int fd = -1;
    SSL_CTX *ctx = nullptr;
    SSL *ssl = nullptr;
    std::string where;
    Destination dest;
    int connectMs = 0;
    int timeoutMs = 10000;
    std::string heard; // the first bytes a plain peer sent
    Clock::time_point openedAt;

    // May be called repeatedly, since each handle is cleared once released. The descriptor is
    // closed separately because SSL_set_fd does not hand it over to the SSL object. No
    // close_notify is sent here; finish does that.
    void reset()
    {
        if (ssl)
            SSL_free(ssl);
        ssl = nullptr;
        if (ctx)
            SSL_CTX_free(ctx);
        ctx = nullptr;
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }

    // Tries the resolved addresses in order and keeps the first that connects. The timeout applies
    // to each address anew, so a name with three dead addresses can take three times as long; name
    // resolution is not covered by it.
    std::optional<NetError> connectTcp(const Destination &d, int timeoutMs)
    {
        struct addrinfo hints {
        };
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_family = AF_UNSPEC;
        hints.ai_flags = AI_ADDRCONFIG;
        struct addrinfo *res = nullptr;
        int rc = getaddrinfo(d.host.c_str(), d.port.c_str(), &hints, &res);
        if (rc != 0)
            return NetError{"cannot resolve the collector's name " + d.host + ": " +
                            (rc == EAI_SYSTEM ? std::strerror(errno) : gai_strerror(rc))};
        // Holds the error of the latest attempt, so when all addresses fail the message tells
        // about the last one.
        int lastErr = ECONNREFUSED;
        const auto started = Clock::now();
        for (struct addrinfo *ai = res; ai; ai = ai->ai_next) {
            int s = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
            if (s < 0) {
                lastErr = errno;
                continue;
            }
            lastErr = connectWithin(s, ai->ai_addr, ai->ai_addrlen, timeoutMs);
            if (lastErr == 0) {
                fd = s;
                break;
            }
            ::close(s);
        }
        freeaddrinfo(res);
        if (fd < 0)
            return NetError{"cannot connect to " + where + ": " + errnoText(lastErr)};
        // Counts the whole loop, failed addresses included. connectTls uses it as a measure of how
        // slow the path to the peer is.
        connectMs = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count());
        // Splits milliseconds into seconds and microseconds: 10500 becomes 10 and 500000. These
        // limits bound each blocking send and recv, not a whole batch.
        struct timeval tv {
            timeoutMs / 1000, (timeoutMs % 1000) * 1000
        };
        setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        // Blocks go out whole, one write each: the tail segment of one must not wait for the
        // collector's delayed acknowledgement of the one before.
        const int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        return std::nullopt;
    }

    // The handshake, without blocking, so that a peer that never answers (a plain port
    // reading our hello as a message) is told apart within kTlsAnswerMs. True when done;
    // *silent when the peer sent nothing at all in that time.
    bool connectTls(bool *silent)
    {
        const int flags = fcntl(fd, F_GETFL, 0);
        fcntl(fd, F_SETFL, flags | O_NONBLOCK);
        const auto start = Clock::now();
        // With a connect time of 40 ms the peer gets 1000 ms to answer; with 600 ms it gets 2400.
        // The session's own timeout caps both.
        const int answerMs = std::min(timeoutMs, std::max(kTlsAnswerMs, 4 * connectMs));
        bool done = false;
        for (;;) {
            const int rc = SSL_connect(ssl);
            if (rc == 1) {
                done = true;
                break;
            }
            const int e = SSL_get_error(ssl, rc);
            if (e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE)
                break;
            // Counts raw bytes from the socket, so a part of a TLS record already shows that the
            // peer is answering, although SSL_connect still waits for more.
            const bool heardAny = BIO_number_read(SSL_get_rbio(ssl)) > 0;
            const auto spent =
                std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
            // Both limits run from the start of the handshake. The first byte heard extends the
            // limit from answerMs to timeoutMs but does not restart the clock.
            const long left = (heardAny ? timeoutMs : answerMs) - spent;
            if (left <= 0) {
                *silent = !heardAny;
                // handshake builds its message from errno when OpenSSL has queued no error, so a
                // timeout must be left there.
                errno = ETIMEDOUT;
                break;
            }
            struct pollfd p {
                fd, static_cast<short>(e == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT), 0
            };
            // The result is not needed: after an event, a timeout or a signal the loop calls
            // SSL_connect again and checks the time left.
            poll(&p, 1, static_cast<int>(left));
        }
        fcntl(fd, F_SETFL, flags);
        return done;
    }

    // On a plain connection: keeps the first bytes the peer sent, and reads what is already
    // waiting without blocking.
    void noteHeard(const char *b, size_t n)
    {
        // looksLikeTls needs only the first two bytes, which may arrive in separate reads, so a
        // short prefix is gathered across calls.
        if (heard.size() < 16)
            heard.append(b, std::min(n, 16 - heard.size()));
    }
    void drainWaiting()
    {
        char buf[512];
        ssize_t n;
        // MSG_DONTWAIT ends the loop as soon as nothing is waiting, and an end of stream or an
        // error ends it too. The bytes only serve the diagnosis and are not passed on to a caller.
        while (fd >= 0 && (n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT)) > 0)
            noteHeard(buf, static_cast<size_t>(n));
    }
    // A plain session's failure, told as what it is when the peer answered in TLS: a change of
    // configuration, so not retried.
    NetError plainFailure(NetError e)
    {
        // On a TLS session the peer has already completed a handshake, so the error stands as it
        // is.
        if (ssl)
            return e;
        drainWaiting();
        // A TLS port may also reset at once without an alert. Asking it for a handshake tells;
        // only then, so that a plain collector restarting later never gets a stray hello.
        const bool early = Clock::now() - openedAt < std::chrono::milliseconds(kEarlyResetMs);
        // The bytes already heard are judged first. The probe opens a second connection, so it
        // runs only for an early failure on which the peer said nothing.
        if (looksLikeTls(heard) || (early && heard.empty() && answersTls()))
            return NetError{where + " answers in TLS; is it " + tlsKind(dest) + "?", true};
        return e;
    }

    // Whether the destination completes (or answers as TLS does) a handshake without
    // verification: a probe, nothing is sent after it.
    bool answersTls() const
    {
        Impl probe;
        probe.where = where;
        probe.dest = dest;
        // The probe runs while a failure is being reported, so each of its waits is held to at
        // most kTlsAnswerMs.
        probe.timeoutMs = std::min(timeoutMs, kTlsAnswerMs);
        if (probe.connectTcp(dest, probe.timeoutMs))
            return false;
        probe.ctx = SSL_CTX_new(TLS_client_method());
        probe.ssl = probe.ctx ? SSL_new(probe.ctx) : nullptr;
        if (!probe.ssl) {
            probe.reset();
            return false;
        }
        SSL_set_fd(probe.ssl, probe.fd);
        bool silent = false;
        const bool done = probe.connectTls(&silent);
        // A plain service may send a greeting, which also counts as bytes read, but OpenSSL then
        // reports a wrong version number. Other bytes count as TLS even if the handshake fails,
        // for instance when the server insists on a client certificate.
        const bool heardTls = !silent && BIO_number_read(SSL_get_rbio(probe.ssl)) > 0 &&
                              ERR_GET_REASON(ERR_peek_error()) != SSL_R_WRONG_VERSION_NUMBER;
        // The probe's errors must not stay in the thread's queue, where a later sslErrors would
        // report them as its own.
        ERR_clear_error();
        probe.reset();
        return done || heardTls;
    }

    // Needs a connected fd. On failure it leaves ctx and ssl in place for open to release. The
    // causes are told apart from the most specific to the least: silence, an answer not in TLS, a
    // certificate that does not verify, then the rest.
    std::optional<NetError> handshake(const Destination &d, const TlsOptions &o)
    {
        ERR_clear_error();
        ctx = SSL_CTX_new(TLS_client_method());
        if (!ctx)
            return NetError{"cannot set up TLS: " + sslErrors(), true};
        if (auto e = configureContext(ctx, o))
            return e;
        ssl = SSL_new(ctx);
        if (!ssl)
            return NetError{"cannot set up TLS: " + sslErrors(), true};
        const std::string name = peerName(d, o);
        X509_VERIFY_PARAM *param = SSL_get0_param(ssl);
        // Certificates list addresses and DNS names in different fields, so each needs its own
        // check. The server name extension is sent for names only, as it does not allow literal
        // addresses.
        if (isIpAddress(name)) {
            X509_VERIFY_PARAM_set1_ip_asc(param, name.c_str());
        } else {
            X509_VERIFY_PARAM_set1_host(param, name.c_str(), 0);
            SSL_set_tlsext_host_name(ssl, name.c_str());
        }
        SSL_set_fd(ssl, fd);
        bool silent = false;
        if (connectTls(&silent))
            return std::nullopt;
        if (silent)
            return NetError{"cannot start TLS with " + where + ": it does not answer TLS; is it " +
                            plainKind(d) + "?"};
        // Peeks, so that the queue stays whole for sslErrors below when the reason is another one.
        if (ERR_GET_REASON(ERR_peek_error()) == SSL_R_WRONG_VERSION_NUMBER) {
            ERR_clear_error();
            return NetError{"cannot start TLS with " + where +
                            ": it answers, but not in TLS; is it " + plainKind(d) + "?"};
        }
        // This stays X509_V_OK when the handshake failed for a reason other than the certificate,
        // and such failures go on to the general message.
        const long verify = SSL_get_verify_result(ssl);
        if (verify != X509_V_OK)
            return NetError{"TLS handshake with " + where +
                                " failed: the collector's certificate "
                                "does not verify (" +
                                X509_verify_cert_error_string(verify) + ") for " + name,
                            true};
        std::string detail = sslErrors();
        if (detail.empty())
            detail = errno ? errnoText(errno) : "the collector closed the connection";
        return NetError{"TLS handshake with " + where + " failed: " + detail};
    }
};

Connection::Connection() : impl_(std::make_unique<Impl>())
{
}

// The release happens here because Impl does not free its handles itself.
Connection::~Connection()
{
    impl_->reset();
}

// Drops a former session first, so one Connection can be opened again and again. heard and
// openedAt start afresh, as plainFailure judges only the current session by them.
std::optional<NetError> Connection::open(const Destination &d, const TlsOptions &tls, int timeoutMs)
{
    impl_->reset();
    impl_->where = where(d);
    impl_->dest = d;
    impl_->timeoutMs = timeoutMs;
    impl_->heard.clear();
    impl_->openedAt = Clock::now();
    if (auto e = impl_->connectTcp(d, timeoutMs))
        return e;
    if (d.tls) {
        if (auto e = impl_->handshake(d, tls)) {
            // A failed handshake leaves an open socket and TLS objects behind. The connectTcp
            // failure above needs no such step, since it closes the sockets it tried.
            impl_->reset();
            return e;
        }
    }
    return std::nullopt;
}

// Loops until the whole of data is written, as one call may take only a part. Success means the
// local system took the bytes, not that the collector has them; finish or an answer read by
// receive tells more. After an error an unknown part may have gone out.
std::optional<NetError> Connection::send(const std::string &data)
{
    size_t off = 0;
    while (off < data.size()) {
        if (impl_->ssl) {
            // SSL calls judge their result by the thread's error queue, and an old entry there
            // would be reported as the cause of this write's failure.
            ERR_clear_error();
            size_t n = 0;
            if (SSL_write_ex(impl_->ssl, data.data() + off, data.size() - off, &n) != 1) {
                std::string detail = sslErrors();
                return NetError{"sending to " + impl_->where +
                                " failed: " + (detail.empty() ? errnoText(errno) : detail)};
            }
            off += n;
        } else {
            // MSG_NOSIGNAL turns a write to a closed connection into EPIPE; without it SIGPIPE
            // would by default end the process.
            ssize_t n = ::send(impl_->fd, data.data() + off, data.size() - off, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return impl_->plainFailure(NetError{
                    "sending to " + impl_->where + " failed: " + errnoText(n < 0 ? errno : EPIPE)});
            off += static_cast<size_t>(n);
        }
    }
    return std::nullopt;
}

// Ends the session in order: closes our direction, then reads and discards until the peer closes
// its own. That close is taken as the sign that the peer read the batch to its end, so a reset or
// a timeout is an error. On success the connection is closed, and open is needed before the next
// send.
std::optional<NetError> Connection::finish(int timeoutMs)
{
    if (impl_->ssl)
        SSL_shutdown(impl_->ssl); // our close_notify; the collector's is read below as bytes
    if (::shutdown(impl_->fd, SHUT_WR) != 0) {
        // Not connected any more: the collector reset the session while our data was on its
        // way (as a TLS port does on plain text), so the batch may not have been taken.
        const int e = errno == ENOTCONN ? ECONNRESET : errno;
        return impl_->plainFailure(
            NetError{"the batch may not have reached " + impl_->where + ": " + errnoText(e)});
    }
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    char buf[4096];
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        // The only way out on a timeout: an expired poll goes round the loop and ends here. The
        // deadline is fixed, so a peer that keeps sending cannot prolong the wait.
        if (left <= 0)
            return NetError{"the collector at " + impl_->where +
                            " did not close the session after the batch"};
        struct pollfd p {
            impl_->fd, POLLIN, 0
        };
        int rc = poll(&p, 1, static_cast<int>(left));
        if (rc < 0 && errno == EINTR)
            continue;
        if (rc <= 0)
            continue;
        ssize_t n = ::recv(impl_->fd, buf, sizeof buf, 0);
        if (n == 0)
            break;
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n < 0)
            return impl_->plainFailure(NetError{"the batch may not have reached " + impl_->where +
                                                ": " + errnoText(errno)});
        if (!impl_->ssl)
            impl_->noteHeard(buf, static_cast<size_t>(n));
    }
    // A TLS port closes on our plain text after an alert; that close confirms nothing.
    if (!impl_->ssl && looksLikeTls(impl_->heard))
        return impl_->plainFailure(NetError{"the session with " + impl_->where + " failed"});
    impl_->reset();
    return std::nullopt;
}

// Waits for one piece of the answer and appends it to into, at most 4096 bytes a call; a caller
// wanting a full message calls again. An orderly end gives no error, *eof set and into unchanged.
std::optional<NetError> Connection::receive(std::string &into, int timeoutMs, bool *eof)
{
    *eof = false;
    char buf[4096];
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // OpenSSL may hold decrypted bytes from a record already read. The socket would show
        // nothing for them, and poll could wait for the full timeout with data at hand.
        if (!impl_->ssl || SSL_pending(impl_->ssl) == 0) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now())
                    .count();
            if (left <= 0)
                return NetError{"no answer from " + impl_->where};
            struct pollfd p {
                impl_->fd, POLLIN, 0
            };
            const int rc = poll(&p, 1, static_cast<int>(left));
            if (rc < 0 && errno == EINTR)
                continue;
            if (rc <= 0)
                continue;
        }
        if (impl_->ssl) {
            ERR_clear_error();
            size_t n = 0;
            if (SSL_read_ex(impl_->ssl, buf, sizeof buf, &n) == 1) {
                into.append(buf, n);
                return std::nullopt;
            }
            const int e = SSL_get_error(impl_->ssl, 0);
            if (e == SSL_ERROR_ZERO_RETURN) {
                *eof = true;
                return std::nullopt;
            }
            // The socket was readable, but not with a complete record of application data. The
            // loop waits for more under the same deadline.
            if (e == SSL_ERROR_WANT_READ)
                continue;
            if (e == SSL_ERROR_SYSCALL && errno == 0) {
                *eof = true; // closed without close_notify: the answer's own length decides
                return std::nullopt;
            }
            const std::string detail = sslErrors();
            return NetError{"reading from " + impl_->where +
                            " failed: " + (detail.empty() ? errnoText(errno) : detail)};
        }
        const ssize_t n = ::recv(impl_->fd, buf, sizeof buf, 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n < 0)
            return impl_->plainFailure(
                NetError{"reading from " + impl_->where + " failed: " + errnoText(errno)});
        if (n == 0) {
            *eof = true;
            return std::nullopt;
        }
        impl_->noteHeard(buf, static_cast<size_t>(n));
        // Tested before the append, so a TLS alert on a plain session never reaches the caller as
        // part of an answer.
        if (looksLikeTls(impl_->heard))
            return impl_->plainFailure(NetError{"no answer from " + impl_->where});
        into.append(buf, static_cast<size_t>(n));
        return std::nullopt;
    }
}

// Drops the session at once, without waiting for the peer as finish does. Closing twice does no
// harm.
void Connection::close()
{
    impl_->reset();
}

} // namespace jrlctl
