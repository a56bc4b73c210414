#include "forward/relp_transport.hpp"

// librelp.h declares no C linkage of its own.
extern "C" {
#include <librelp.h>
}

#include <cerrno>
#include <cstring>
#include <string>
#include <sys/socket.h>

namespace jrlctl
{

struct RelpSession::Impl {
    relpEngine_t *engine = nullptr;
    relpClt_t *client = nullptr;
    std::string where;
    // The first trouble librelp reported on this session: any report means that the session
    // broke, and then no message after the last answered one can be counted as taken.
    std::string error;
    // Whether librelp reported a TLS failure (set-up, handshake, OpenSSL's own) at any point.
    bool tlsFailed = false;

    // librelp calls its debug printer unconditionally; it needs one.
    static void quiet(char *, ...) {}

    // Why librelp refused the collector's certificate (authCode 0: it did not).
    std::string authError;
    relpRetVal authCode = 0;

    // librelp's texts run over lines and tabs; a message of ours is one line.
    static std::string oneLine(const char *text, const char *otherwise)
    {
        std::string out;
        for (const char *p = text ? text : otherwise; *p; ++p) {
            const bool space = *p == '\n' || *p == '\t' || *p == '\r' || *p == ' ';
            if (!space)
                out += *p;
            else if (!out.empty() && out.back() != ' ')
                out += ' ';
        }
        while (!out.empty() && out.back() == ' ')
            out.pop_back();
        return out;
    }

    static void onAuthError(void *user, char *, char *text, relpRetVal code)
    {
        auto *self = static_cast<Impl *>(user);
        if (self && self->authCode == 0) {
            self->authError = oneLine(text, "refused");
            self->authCode = code;
        }
    }

    static void onError(void *user, char *, char *text, relpRetVal code)
    {
        auto *self = static_cast<Impl *>(user);
        if (!self)
            return;
        if (self->error.empty())
            self->error = oneLine(text, "session broken") + " (" + std::to_string(code) + ")";
        if (code == RELP_RET_ERR_TLS_SETUP || code == RELP_RET_ERR_TLS_HANDS ||
            code == RELP_RET_ERR_TLS)
            self->tlsFailed = true;
    }

    // The refusal of the collector's certificate, as the syslog TLS transport words it: fatal,
    // a configuration to change.
    NetError refusal(const std::string &name) const
    {
        const std::string head = "TLS handshake with " + where + " failed: the collector's ";
        if (authCode == RELP_RET_AUTH_ERR_NAME)
            return NetError{
                head + "certificate does not carry the name " + name +
                    " (librelp checks its DNS names and common name; see --server-name)",
                true};
        if (authCode == RELP_RET_AUTH_NO_CERT)
            return NetError{head + "end sent no certificate", true};
        return NetError{head + "certificate does not verify (" + authError + ") for " + name, true};
    }

    void drop(bool polite)
    {
        if (client && engine) {
            if (!polite)
                error = error.empty() ? "dropped" : error;
            relpEngineCltDestruct(engine, &client);
        }
        client = nullptr;
        if (engine)
            relpEngineDestruct(&engine);
        engine = nullptr;
    }

    // TLS on the client: the peer is checked by name (never left unchecked), against the CA
    // file given or the system's.
    std::optional<NetError> setUpTls(const Destination &d, const TlsOptions &o)
    {
        std::string ca = o.caFile.empty() ? systemCaFile() : o.caFile;
        std::string name = peerName(d, o), cert = o.certFile, key = o.keyFile;
        char mode[] = "name";
        const bool ok = relpCltEnableTLS(client) == RELP_RET_OK &&
                        relpCltSetAuthMode(client, mode) == RELP_RET_OK &&
                        relpCltAddPermittedPeer(client, name.data()) == RELP_RET_OK &&
                        relpCltSetCACert(client, ca.data()) == RELP_RET_OK &&
                        (cert.empty() || (relpCltSetOwnCert(client, cert.data()) == RELP_RET_OK &&
                                          relpCltSetPrivKey(client, key.data()) == RELP_RET_OK));
        if (!ok)
            return NetError{"cannot set up TLS for RELP with " + where, true};
        return std::nullopt;
    }

    NetError failure(const std::string &what, relpRetVal rc) const
    {
        std::string text = what + " " + where + ": ";
        switch (rc) {
        case RELP_RET_TIMED_OUT:
            text += "no answer in time";
            break;
        case RELP_RET_SESSION_BROKEN:
        case RELP_RET_IO_ERR:
            text += "the session broke";
            break;
        default:
            text += "librelp error " + std::to_string(rc);
        }
        if (!error.empty())
            text += " (" + error + ")";
        return NetError{text};
    }
};

RelpSession::RelpSession() : impl_(std::make_unique<Impl>())
{
}

RelpSession::~RelpSession()
{
    impl_->drop(false);
}

std::optional<NetError> RelpSession::open(const Destination &d, const TlsOptions &tls, int window,
                                          int timeoutS)
{
    impl_->drop(false);
    impl_->error.clear();
    impl_->tlsFailed = false;
    impl_->authError.clear();
    impl_->authCode = 0;
    impl_->where = d.host.find(':') != std::string::npos ? "[" + d.host + "]:" + d.port
                                                         : d.host + ":" + d.port;
    // librelp says little of files it cannot use: they are checked here first.
    if (d.tls)
        if (auto e = checkTlsFiles(tls))
            return e;
    if (relpEngineConstruct(&impl_->engine) != RELP_RET_OK)
        return NetError{"cannot set up RELP (out of memory)", true};
    relpEngineSetDbgprint(impl_->engine, &Impl::quiet);
    relpEngineSetOnErr(impl_->engine, &Impl::onError);
    relpEngineSetOnAuthErr(impl_->engine, &Impl::onAuthError);
    if (d.tls && relpEngineSetTLSLibByName(impl_->engine, "openssl") != RELP_RET_OK) {
        impl_->drop(false);
        return NetError{"this librelp cannot do TLS with OpenSSL", true};
    }
    relpEngineSetDnsLookupMode(impl_->engine, 0);
    // The collector must offer the syslog command: that is what the session is for.
    unsigned char syslogCmd[] = "syslog";
    relpEngineSetEnableCmd(impl_->engine, syslogCmd, eRelpCmdState_Required);
    if (relpEngineCltConstruct(impl_->engine, &impl_->client) != RELP_RET_OK) {
        impl_->drop(false);
        return NetError{"cannot set up RELP (out of memory)", true};
    }
    relpCltSetUsrPtr(impl_->client, impl_.get());
    relpCltSetWindowSize(impl_->client, window);
    relpCltSetTimeout(impl_->client, static_cast<unsigned>(timeoutS));
    relpCltSetConnTimeout(impl_->client, timeoutS);
    if (d.tls) {
        if (auto e = impl_->setUpTls(d, tls)) {
            impl_->drop(false);
            return e;
        }
    }
    std::string host = d.host, port = d.port;
    errno = 0;
    const relpRetVal rc =
        relpCltConnect(impl_->client, AF_UNSPEC, reinterpret_cast<unsigned char *>(port.data()),
                       reinterpret_cast<unsigned char *>(host.data()));
    if (rc != RELP_RET_OK) {
        const int err = errno;
        NetError e = impl_->failure("cannot open a RELP session with", rc);
        if (impl_->authCode != 0)
            e = impl_->refusal(peerName(d, tls));
        else if (impl_->tlsFailed)
            // librelp (1.11) does not free the TLS state of a handshake that failed: retried
            // for hours, that would grow without bound. The process ends instead, and its
            // service manager starts it again (Restart=on-failure).
            e = NetError{"TLS handshake with " + impl_->where + " failed: " + impl_->error +
                             "; not retried over RELP",
                         true};
        else if (err == ECONNREFUSED)
            e.text = "cannot connect to " + impl_->where +
                     ": connection refused (is the collector running and listening there?)";
        impl_->drop(false);
        return e;
    }
    return std::nullopt;
}

bool RelpSession::isOpen() const
{
    return impl_->client != nullptr;
}

std::optional<NetError> RelpSession::send(std::string_view msg)
{
    if (!impl_->client)
        return NetError{"no RELP session with " + impl_->where};
    // librelp takes the bytes as unsigned char * but copies them into its frame.
    auto *p = reinterpret_cast<unsigned char *>(const_cast<char *>(msg.data()));
    const relpRetVal rc = relpCltSendSyslog(impl_->client, p, msg.size());
    if (rc != RELP_RET_OK || !impl_->error.empty())
        return impl_->failure("sending to", rc == RELP_RET_OK ? RELP_RET_SESSION_BROKEN : rc);
    return std::nullopt;
}

std::optional<NetError> RelpSession::finish()
{
    if (!impl_->client)
        return NetError{"no RELP session with " + impl_->where};
    // Destructing the client sends "close" and waits for its answer; librelp reports a
    // failure of that wait only through the error callback.
    relpEngineCltDestruct(impl_->engine, &impl_->client);
    impl_->client = nullptr;
    std::optional<NetError> result;
    if (!impl_->error.empty())
        result = impl_->failure("closing the RELP session with", RELP_RET_SESSION_BROKEN);
    impl_->drop(true);
    return result;
}

void RelpSession::abort()
{
    impl_->drop(false);
}

} // namespace jrlctl
