/*
 * Picks the transport for a destination and holds two of its implementations, plain syslog and
 * RELP. Both follow the same order: open a session, send batches on it, then finish it or abort
 * it. Syslog passes a batch on as one run of bytes and reports nothing taken before finish
 * succeeds. RELP sends message by message and works out from its own count how many must have been
 * answered.
 */
#include "forward/transport.hpp"

#include "forward/journal_transport.hpp"
#include "forward/relp_transport.hpp"

#include <string_view>

namespace jrlctl
{
namespace
{

// Plain syslog: no answers, so nothing is taken until the session closes cleanly (see
// Connection::finish). One session carries many batches, up to its limit.
class SyslogTransport final : public Transport
{
  public:
    SyslogTransport(Destination d, TransportOptions o) : d_(std::move(d)), o_(std::move(o)) {}
    bool framed() const override { return true; }
    bool isOpen() const override { return open_; }
    std::optional<NetError> open() override
    {
        auto e = conn_.open(d_, o_.tls, o_.connectTimeoutMs);
        open_ = !e;
        return e;
    }
    std::optional<NetError> send(const Batch &b, uint64_t *taken) override
    {
        *taken = 0;
        return conn_.send(b.bytes);
    }
    std::optional<NetError> finish() override
    {
        // Cleared before the outcome is known, so isOpen is false after a failed finish too and
        // new batches need a new open.
        open_ = false;
        auto e = conn_.finish(o_.finishTimeoutMs);
        if (e)
            conn_.close();
        return e;
    }
    void abort() override
    {
        open_ = false;
        conn_.close();
    }
    uint64_t sessionLimit() const override { return o_.tcpSessionEvents; }

  private:
    Destination d_;
    TransportOptions o_;
    Connection conn_;
    bool open_ = false;
};

// RELP: every message is answered; librelp keeps at most the window unanswered.
class RelpTransport final : public Transport
{
  public:
    RelpTransport(Destination d, TransportOptions o) : d_(std::move(d)), o_(std::move(o)) {}
    bool framed() const override { return false; }
    bool isOpen() const override { return relp_.isOpen(); }
    std::optional<NetError> open() override
    {
        // The taken count starts at a session's first message, so a count left from an earlier
        // session would report too much.
        sent_ = 0;
        // Whole seconds, at least one: 10000 ms gives 10, while 500 ms would divide to 0 and is
        // raised to 1.
        return relp_.open(d_, o_.tls, o_.relpWindow, std::max(1, o_.connectTimeoutMs / 1000));
    }
    std::optional<NetError> send(const Batch &b, uint64_t *taken) override
    {
        const uint64_t w = static_cast<uint64_t>(o_.relpWindow);
        size_t from = 0;
        // Each end offset is also the next start: ends of 5 and 9 send bytes 0-4, then 5-8.
        for (size_t end : b.ends) {
            auto e = relp_.send(std::string_view(b.bytes).substr(from, end - from));
            // With a window of 128, the 130th accepted message means that at least 2 were
            // answered. Set on each pass, so a failure midway still reports what is known.
            if (!e)
                ++sent_;
            *taken = sent_ > w ? sent_ - w : 0;
            if (e)
                return e;
            from = end;
        }
        return std::nullopt;
    }
    std::optional<NetError> finish() override { return relp_.finish(); }
    void abort() override { relp_.abort(); }
    uint64_t sessionLimit() const override { return 0; }

  private:
    Destination d_;
    TransportOptions o_;
    RelpSession relp_;
    uint64_t sent_ = 0;
};

} // namespace

std::unique_ptr<Transport> makeTransport(const Destination &d, const TransportOptions &o)
{
    // RELP is tested first, so it wins if both flags are set.
    if (d.relp)
        return std::make_unique<RelpTransport>(d, o);
    if (d.journal)
        return makeJournalTransport(d, o);
    return std::make_unique<SyslogTransport>(d, o);
}

} // namespace jrlctl
