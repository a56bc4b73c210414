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

    // librelp calls its debug printer unconditionally; it needs one.
    static void quiet(char *, ...) {}

    static void onError(void *user, char *, char *text, relpRetVal code)
    {
        auto *self = static_cast<Impl *>(user);
        if (self && self->error.empty())
            self->error =
                std::string(text ? text : "session broken") + " (" + std::to_string(code) + ")";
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

std::optional<NetError> RelpSession::open(const Destination &d, int window, int timeoutS)
{
    impl_->drop(false);
    impl_->error.clear();
    impl_->where = d.host.find(':') != std::string::npos ? "[" + d.host + "]:" + d.port
                                                         : d.host + ":" + d.port;
    if (relpEngineConstruct(&impl_->engine) != RELP_RET_OK)
        return NetError{"cannot set up RELP (out of memory)", true};
    relpEngineSetDbgprint(impl_->engine, &Impl::quiet);
    relpEngineSetOnErr(impl_->engine, &Impl::onError);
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
    std::string host = d.host, port = d.port;
    errno = 0;
    const relpRetVal rc =
        relpCltConnect(impl_->client, AF_UNSPEC, reinterpret_cast<unsigned char *>(port.data()),
                       reinterpret_cast<unsigned char *>(host.data()));
    if (rc != RELP_RET_OK) {
        const int err = errno;
        NetError e = impl_->failure("cannot open a RELP session with", rc);
        if (err == ECONNREFUSED)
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
