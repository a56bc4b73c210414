// http.cpp - the engine: Asio's event loop on a few I/O threads, Beast's parser with limits set
// before a byte is read, handlers on a thread pool, answers posted back to the connection.
#include "serve/http.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include <openssl/ssl.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <map>
#include <mutex>
#include <strings.h>
#include <thread>

namespace jrlctl::serve::http
{
namespace
{

namespace net = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = net::ip::tcp;
using beast::error_code;

// TLS 1.2 with forward secrecy and an AEAD cipher only; TLS 1.3 offers nothing else.
constexpr const char kTls12Ciphers[] = "ECDHE+AESGCM:ECDHE+CHACHA20:!aNULL:!eNULL";

// TLS connections past the limits that are told so (503 after a handshake) at one time; more
// are closed at once, so a flood costs no more than this many handshakes.
constexpr size_t kTlsRefusals = 16;
// How long, and for how many bytes, a connection ending after a turned-away request reads what
// its client still sends (lingerAndClose).
constexpr std::chrono::seconds kLingerTime{2};
constexpr size_t kLingerBytes = 1 << 20;

// Connections open now, in all and per client address.
class Tally
{
  public:
    explicit Tally(const Limits &limits) : limits_(limits) {}
    bool take(const std::string &address)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        size_t &mine = perAddress_[address];
        if (total_ >= limits_.connections || mine >= limits_.connectionsPerAddress) {
            if (mine == 0)
                perAddress_.erase(address);
            return false;
        }
        ++mine;
        ++total_;
        return true;
    }
    void give(const std::string &address)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = perAddress_.find(address);
        if (it != perAddress_.end() && --it->second == 0)
            perAddress_.erase(it);
        --total_;
    }
    size_t total()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return total_;
    }

  private:
    const Limits &limits_;
    std::mutex mutex_;
    std::map<std::string, size_t> perAddress_;
    size_t total_ = 0;
};

bool sameName(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Splits a request target into its decoded path and query parameters; false when malformed.
bool splitTarget(std::string_view target, Request &req)
{
    if (target.empty() || target[0] != '/')
        return false;
    const size_t q = target.find('?');
    auto path = percentDecode(target.substr(0, q), false);
    if (!path)
        return false;
    req.path = std::move(*path);
    if (q == std::string_view::npos)
        return true;
    std::string_view query = target.substr(q + 1);
    while (!query.empty()) {
        const size_t amp = std::min(query.find('&'), query.size());
        const std::string_view part = query.substr(0, amp);
        query.remove_prefix(std::min(amp + 1, query.size()));
        if (part.empty())
            continue;
        const size_t eq = part.find('=');
        auto name = percentDecode(part.substr(0, eq), true);
        auto value = percentDecode(eq == std::string_view::npos ? "" : part.substr(eq + 1), true);
        if (!name || !value)
            return false;
        req.params.emplace_back(std::move(*name), std::move(*value));
    }
    return true;
}

} // namespace

std::optional<std::string> percentDecode(std::string_view s, bool plus)
{
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c == '%') {
            if (i + 2 >= s.size())
                return std::nullopt;
            const int hi = hexValue(s[i + 1]);
            const int lo = hexValue(s[i + 2]);
            if (hi < 0 || lo < 0)
                return std::nullopt;
            c = static_cast<char>(hi * 16 + lo);
            i += 2;
        } else if (plus && c == '+') {
            c = ' ';
        }
        if (c == '\0')
            return std::nullopt;
        out += c;
    }
    return out;
}

std::string Request::header(std::string_view name) const
{
    for (const auto &[n, v] : headers)
        if (sameName(n, name))
            return v;
    return {};
}

bool Request::hasHeader(std::string_view name) const
{
    return std::any_of(headers.begin(), headers.end(),
                       [&](const auto &h) { return sameName(h.first, name); });
}

void Response::setHeader(std::string name, std::string value)
{
    for (auto &[n, v] : headers)
        if (sameName(n, name)) {
            v = std::move(value);
            return;
        }
    headers.emplace_back(std::move(name), std::move(value));
}

// Declared in the order of need: connections still queued in the event loop when it goes use
// the tally and the TLS context.
struct Server::Impl {
    Options options;
    Handlers handlers;
    Tally tally{options.limits};
    std::unique_ptr<net::ssl::context> tls;
    std::unique_ptr<net::thread_pool> workers;
    std::atomic<bool> stopped{false};
    std::atomic<size_t> partBytes{0}, largestPart{0};
    std::atomic<size_t> tlsRefusals{0}; // TLS connections being refused now
    net::io_context io;
    tcp::acceptor acceptor{io};

    Impl(Options o, Handlers h) : options(std::move(o)), handlers(std::move(h)) {}

    void accept();
};

namespace
{

// One client connection; Stream is a tcp_stream or a TLS stream over one. Every step runs on
// the connection's strand; the handler alone runs on a worker.
template <class Stream>
class Connection : public std::enable_shared_from_this<Connection<Stream>>, public Sink
{
  public:
    // counted: the connection holds a place in the tally, given back when it goes.
    template <class... Args>
    Connection(Server::Impl &server, std::string address, bool counted, Args &&...args)
        : server_(server), limits_(server.options.limits), address_(std::move(address)),
          counted_(counted), stream_(std::forward<Args>(args)...)
    {
    }
    ~Connection()
    {
        if (counted_)
            server_.tally.give(address_);
        if (tlsRefusal_)
            --server_.tlsRefusals;
    }

    void start()
    {
        if constexpr (std::is_same_v<Stream, beast::tcp_stream>) {
            awaitRequest();
        } else {
            beast::get_lowest_layer(stream_).expires_after(limits_.head);
            stream_.async_handshake(net::ssl::stream_base::server,
                                    [self = this->shared_from_this()](error_code ec) {
                                        if (!ec)
                                            self->awaitRequest();
                                    });
        }
    }

    // Refuses the connection at once (too many open), then closes it.
    void refuse()
    {
        Response res;
        server_.handlers.refused(503, "too many connections", res);
        res.setHeader("Retry-After", "1");
        if constexpr (std::is_same_v<Stream, beast::tcp_stream>) {
            send(std::move(res), false, false);
        } else {
            if (server_.tlsRefusals.fetch_add(1) >= kTlsRefusals) {
                --server_.tlsRefusals;
                return beast::get_lowest_layer(stream_).close();
            }
            tlsRefusal_ = true;
            beast::get_lowest_layer(stream_).expires_after(limits_.head);
            stream_.async_handshake(
                net::ssl::stream_base::server,
                [self = this->shared_from_this(), res = std::move(res)](error_code ec) mutable {
                    if (ec)
                        return self->closeSocket();
                    self->send(std::move(res), false, false);
                });
        }
    }

  private:
    // Waits for the first byte of the next request (idle time), unless it is here already.
    void awaitRequest()
    {
        if (buffer_.size() > 0)
            return readHead();
        beast::get_lowest_layer(stream_).expires_after(limits_.idle);
        stream_.async_read_some(buffer_.prepare(1024),
                                [self = this->shared_from_this()](error_code ec, size_t n) {
                                    self->buffer_.commit(n);
                                    if (ec)
                                        return self->closeSocket();
                                    self->readHead();
                                });
    }

    void readHead()
    {
        // The request's first byte is here.
        arrived_ = std::chrono::steady_clock::now();
        req_ = Request{};
        parser_.emplace();
        parser_->header_limit(static_cast<uint32_t>(limits_.headerBytes));
        parser_->body_limit(limits_.bodyBytes);
        beast::get_lowest_layer(stream_).expires_after(limits_.head);
        bhttp::async_read_header(
            stream_, buffer_, *parser_,
            [self = this->shared_from_this()](error_code ec, size_t) { self->onHead(ec); });
    }

    void onHead(error_code ec)
    {
        if (ec == bhttp::error::end_of_stream || ec == net::error::eof ||
            ec == net::error::connection_reset || ec == net::error::operation_aborted)
            return closeSocket();
        if (ec == beast::error::timeout)
            return fail(408, "the request head did not arrive in time");
        if (ec == bhttp::error::header_limit || ec == bhttp::error::buffer_overflow) {
            // Still in the request line (the parser has no target yet): the target is what is
            // too long. The bytes left in the buffer cannot tell: the parser takes the request
            // line out of it as soon as the line is whole.
            if (parser_->get().target().empty())
                return fail(414, "the request target is too long");
            return fail(431, "the request head is too large");
        }
        if (ec == bhttp::error::body_limit) // a Content-Length beyond any route's
            return fail(413, "the request body is larger than this resource takes");
        if (ec)
            return fail(400, "the request is not well-formed HTTP/1.1");

        const auto &head = parser_->get();
        req_ = Request{};
        req_.method = std::string(head.method_string());
        req_.target = std::string(head.target());
        req_.remoteAddress = address_;
        size_t count = 0;
        for (const auto &field : head) {
            if (++count > limits_.headerCount)
                return fail(431, "the request has too many header fields");
            req_.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
        }
        if (req_.target.size() > limits_.uriBytes)
            return fail(414, "the request target is too long");
        if (!splitTarget(req_.target, req_))
            return fail(400, "the request target is not a well-formed path and query");
        const size_t limit = std::min(limits_.bodyBytes, server_.handlers.bodyLimit
                                                             ? server_.handlers.bodyLimit(req_)
                                                             : limits_.bodyBytes);
        const auto length = parser_->content_length();
        if (length && *length > limit)
            return fail(413, "the request body is larger than this resource takes");
        if (parser_->is_done())
            return dispatch();
        bodyLimit_ = limit;
        if (sameName(req_.header("Expect"), "100-continue")) {
            continue_ = std::make_shared<bhttp::response<bhttp::empty_body>>(
                bhttp::status::continue_, head.version());
            beast::get_lowest_layer(stream_).expires_after(limits_.write);
            return bhttp::async_write(stream_, *continue_,
                                      [self = this->shared_from_this()](error_code e, size_t) {
                                          if (e)
                                              return self->closeSocket();
                                          self->readBody();
                                      });
        }
        readBody();
    }

    void readBody()
    {
        beast::get_lowest_layer(stream_).expires_after(limits_.body);
        bhttp::async_read(
            stream_, buffer_, *parser_, [self = this->shared_from_this()](error_code ec, size_t) {
                if (ec == beast::error::timeout)
                    return self->fail(408, "the request body did not arrive in time");
                if (ec == bhttp::error::body_limit ||
                    (!ec && self->parser_->get().body().size() > self->bodyLimit_))
                    return self->fail(413, "the request body is larger than this resource takes");
                if (ec)
                    return self->fail(400, "the request body is not well-formed");
                self->dispatch();
            });
    }

    void dispatch()
    {
        req_.body = std::move(parser_->get().body());
        keepAlive_ = parser_->get().keep_alive() && ++requests_ < limits_.requestsPerConnection;
        head_ = req_.method == "HEAD";
        version_ = parser_->get().version();
        parser_.reset();
        net::post(*server_.workers, [self = this->shared_from_this()] {
            Response res;
            try {
                self->server_.handlers.handle(self->req_, res);
            } catch (const std::exception &e) {
                res = Response{};
                self->server_.handlers.refused(500, e.what(), res);
            }
            net::post(self->stream_.get_executor(), [self, res = std::move(res)]() mutable {
                if (res.stream && !self->head_)
                    return self->startStream(std::move(res));
                if (res.parts)
                    return self->startParts(std::move(res));
                self->send(std::move(res), self->keepAlive_, self->head_);
            });
        });
    }

    // Answers with an error the engine found, then closes the connection.
    void fail(int status, const std::string &why)
    {
        Response res;
        server_.handlers.refused(status, why, res);
        parser_.reset();
        lingerAfterReply_ = true;
        send(std::move(res), false, false);
    }

    template <class Body> void fillHead(bhttp::response<Body> &msg, const Response &res)
    {
        msg.version(version_);
        msg.result(static_cast<unsigned>(res.status));
        msg.set(bhttp::field::server, "jrlctl");
        for (auto &[name, value] : res.headers)
            msg.set(name, value);
    }

    void send(Response &&res, bool keepAlive, bool head)
    {
        if (server_.handlers.answered)
            server_.handlers.answered(req_, res, std::chrono::steady_clock::now() - arrived_);
        auto msg = std::make_shared<bhttp::response<bhttp::string_body>>();
        fillHead(*msg, res);
        msg->keep_alive(keepAlive);
        if (head) {
            msg->content_length(res.body.size());
        } else {
            msg->body() = std::move(res.body);
            msg->prepare_payload();
        }
        reply_ = msg;
        beast::get_lowest_layer(stream_).expires_after(limits_.write);
        bhttp::async_write(stream_, *reply_,
                           [self = this->shared_from_this(), keepAlive](error_code ec, size_t) {
                               self->reply_.reset();
                               if (!ec && !keepAlive && self->lingerAfterReply_)
                                   return self->lingerAndClose();
                               if (ec || !keepAlive)
                                   return self->closeSocket();
                               self->awaitRequest();
                           });
    }

    // ---- a streaming answer: the head, then whatever write() queues, until either side ends

    void startStream(Response &&res)
    {
        auto head = std::make_shared<bhttp::response<bhttp::empty_body>>();
        fillHead(*head, res);
        // No length and no chunks: the body ends when the connection does.
        head->keep_alive(false);
        auto serializer = std::make_shared<bhttp::response_serializer<bhttp::empty_body>>(*head);
        beast::get_lowest_layer(stream_).expires_after(limits_.write);
        bhttp::async_write_header(stream_, *serializer,
                                  [self = this->shared_from_this(), head, serializer,
                                   started = std::move(res.stream)](error_code ec, size_t) {
                                      if (ec)
                                          return self->endStream();
                                      beast::get_lowest_layer(self->stream_).expires_never();
                                      self->streaming_ = true;
                                      self->watchPeer();
                                      started(self);
                                      self->pump();
                                  });
    }

    // ---- an answer in parts: the head (chunked), then one part at a time, each asked for on a
    // worker once the one before is written

    void startParts(Response &&res)
    {
        if (server_.handlers.answered)
            server_.handlers.answered(req_, res, std::chrono::steady_clock::now() - arrived_);
        auto head = std::make_shared<bhttp::response<bhttp::empty_body>>();
        fillHead(*head, res);
        head->keep_alive(keepAlive_);
        head->chunked(true);
        parts_ = std::move(res.parts);
        auto serializer = std::make_shared<bhttp::response_serializer<bhttp::empty_body>>(*head);
        beast::get_lowest_layer(stream_).expires_after(limits_.write);
        bhttp::async_write_header(
            stream_, *serializer,
            [self = this->shared_from_this(), head, serializer](error_code ec, size_t) {
                if (ec)
                    return self->endParts(false);
                beast::get_lowest_layer(self->stream_).expires_never();
                if (self->head_)
                    return self->endParts(true);
                self->askPart();
            });
    }

    void askPart()
    {
        net::post(*server_.workers, [self = this->shared_from_this()] {
            std::string part;
            Part said = Part::Failed;
            try {
                said = self->parts_(part);
            } catch (const std::exception &) {
                said = Part::Failed;
            }
            net::post(self->stream_.get_executor(), [self, said, part = std::move(part)]() mutable {
                self->writePart(std::move(part), said);
            });
        });
    }

    // On the strand: the part as a chunk (the final chunk after it when it is the last).
    void writePart(std::string part, Part said)
    {
        if (said == Part::Failed)
            return endParts(false);
        partData_ = std::move(part);
        noteHeld(partData_.size());
        chunkHead_ = partData_.empty() ? std::string() : chunkSizeLine(partData_.size());
        std::vector<net::const_buffer> out;
        if (!partData_.empty())
            out = {net::buffer(chunkHead_), net::buffer(partData_), net::buffer("\r\n", 2)};
        if (said == Part::Last)
            out.push_back(net::buffer("0\r\n\r\n", 5));
        beast::get_lowest_layer(stream_).expires_after(limits_.write);
        net::async_write(
            stream_, out,
            [self = this->shared_from_this(), last = said == Part::Last](error_code ec, size_t) {
                self->server_.partBytes -= self->partData_.size();
                self->partData_ = std::string();
                beast::get_lowest_layer(self->stream_).expires_never();
                if (ec)
                    return self->endParts(false);
                if (last)
                    return self->endParts(true);
                self->askPart();
            });
    }

    void noteHeld(size_t n)
    {
        server_.partBytes += n;
        size_t seen = server_.largestPart.load();
        while (n > seen && !server_.largestPart.compare_exchange_weak(seen, n)) {
        }
    }

    static std::string chunkSizeLine(size_t n)
    {
        static const char kDigits[] = "0123456789abcdef";
        std::string out;
        do {
            out.insert(out.begin(), kDigits[n % 16]);
            n /= 16;
        } while (n);
        return out + "\r\n";
    }

    // whole: the body went out complete, so the connection may take the next request.
    void endParts(bool whole)
    {
        parts_ = nullptr;
        if (whole && keepAlive_)
            return awaitRequest();
        closeSocket();
    }

    // A client of a stream sends nothing more: whatever arrives, or the connection's end, ends
    // the stream.
    void watchPeer()
    {
        stream_.async_read_some(
            net::buffer(peerByte_),
            [self = this->shared_from_this()](error_code, size_t) { self->endStream(); });
    }

  public:
    bool write(std::string data) override
    {
        if (ended_)
            return false;
        {
            std::lock_guard<std::mutex> lock(queueMutex_);
            backlog_ += data.size();
            queued_ += data;
        }
        net::post(stream_.get_executor(), [self = this->shared_from_this()] { self->pump(); });
        return true;
    }
    size_t backlog() const override { return backlog_; }
    bool open() const override { return !ended_; }
    void close() override
    {
        net::post(stream_.get_executor(), [self = this->shared_from_this()] { self->endStream(); });
    }

  private:
    // On the strand: writes what is queued, one write at a time.
    void pump()
    {
        if (!streaming_ || writing_ || ended_)
            return;
        {
            std::lock_guard<std::mutex> lock(queueMutex_);
            if (queued_.empty())
                return;
            writingNow_.swap(queued_);
            queued_.clear();
        }
        writing_ = true;
        beast::get_lowest_layer(stream_).expires_after(limits_.write);
        net::async_write(stream_, net::buffer(writingNow_),
                         [self = this->shared_from_this()](error_code ec, size_t) {
                             self->writing_ = false;
                             self->backlog_ -= self->writingNow_.size();
                             self->writingNow_.clear();
                             if (ec)
                                 return self->endStream();
                             beast::get_lowest_layer(self->stream_).expires_never();
                             self->pump();
                         });
    }

    void endStream()
    {
        if (ended_.exchange(true))
            return;
        {
            std::lock_guard<std::mutex> lock(queueMutex_);
            backlog_ -= queued_.size();
            queued_.clear();
        }
        closeSocket();
    }

    // Ends a connection after the answer to a request that was turned away part read, without
    // losing that answer: closing a socket with bytes still unread (the rest of a too large head
    // or body, still coming) makes the kernel reset the connection, and the client may lose the
    // answer it had not read yet. So the sending side is shut first (the client sees the end
    // after the answer), and what it still sends is read and dropped until it closes too, for at
    // most kLingerTime and kLingerBytes.
    void lingerAndClose()
    {
        error_code ignored;
        auto &tcp = beast::get_lowest_layer(stream_);
        tcp.socket().shutdown(tcp::socket::shutdown_send, ignored);
        tcp.expires_after(kLingerTime);
        drain();
    }

    void drain()
    {
        beast::get_lowest_layer(stream_).async_read_some(
            net::buffer(lingerBuffer_), [self = this->shared_from_this()](error_code ec, size_t n) {
                self->lingered_ += n;
                if (ec || self->lingered_ > kLingerBytes)
                    return self->closeSocket();
                self->drain();
            });
    }

    void closeSocket()
    {
        ended_ = true;
        error_code ignored;
        auto &socket = beast::get_lowest_layer(stream_).socket();
        socket.shutdown(tcp::socket::shutdown_both, ignored);
        socket.close(ignored);
    }

    Server::Impl &server_;
    const Limits &limits_;
    std::string address_;
    bool counted_;
    bool tlsRefusal_ = false; // counted in Server::Impl::tlsRefusals
    bool lingerAfterReply_ = false; // the answer turns a request away: lingerAndClose after it
    size_t lingered_ = 0;
    std::array<char, 4096> lingerBuffer_{};
    Stream stream_;
    beast::flat_buffer buffer_{64 * 1024};
    std::optional<bhttp::request_parser<bhttp::string_body>> parser_;
    std::shared_ptr<bhttp::response<bhttp::empty_body>> continue_;
    std::shared_ptr<bhttp::response<bhttp::string_body>> reply_;
    Request req_;
    std::chrono::steady_clock::time_point arrived_ = std::chrono::steady_clock::now();
    size_t bodyLimit_ = 0;
    size_t requests_ = 0;
    unsigned version_ = 11;
    bool keepAlive_ = false;
    bool head_ = false;
    // A streaming answer: streaming_ and writing_ belong to the strand; the queue to its mutex.
    bool streaming_ = false, writing_ = false;
    std::atomic<bool> ended_{false};
    std::atomic<size_t> backlog_{0};
    std::mutex queueMutex_;
    std::string queued_, writingNow_;
    std::array<char, 1> peerByte_{};
    // An answer in parts: its source (called on a worker, one call at a time) and the part being
    // written.
    std::function<Part(std::string &)> parts_;
    std::string partData_, chunkHead_;
};

} // namespace

void Server::Impl::accept()
{
    acceptor.async_accept(net::make_strand(io), [this](error_code ec, tcp::socket socket) {
        if (stopped)
            return;
        if (!ec) {
            error_code e;
            socket.set_option(tcp::no_delay(true), e);
            const auto peer = socket.remote_endpoint(e);
            std::string address = e ? std::string("?") : peer.address().to_string();
            const bool admitted = tally.take(address);
            if (tls) {
                auto c = std::make_shared<Connection<beast::ssl_stream<beast::tcp_stream>>>(
                    *this, address, admitted, std::move(socket), *tls);
                admitted ? c->start() : c->refuse();
            } else {
                auto c = std::make_shared<Connection<beast::tcp_stream>>(*this, address, admitted,
                                                                         std::move(socket));
                admitted ? c->start() : c->refuse();
            }
        } else if (ec == net::error::no_descriptors) {
            // Out of file descriptors: wait a little rather than spin.
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        accept();
    });
}

Server::Server(Options options, Handlers handlers)
    : impl_(std::make_unique<Impl>(std::move(options), std::move(handlers)))
{
}

Server::~Server()
{
    stop();
    if (impl_->workers)
        impl_->workers->join();
}

int Server::listen(std::string &error)
{
    Impl &s = *impl_;
    try {
        if (!s.options.cert.empty()) {
            s.tls = std::make_unique<net::ssl::context>(net::ssl::context::tls_server);
            s.tls->set_options(net::ssl::context::default_workarounds |
                               net::ssl::context::no_sslv2 | net::ssl::context::no_sslv3 |
                               net::ssl::context::no_tlsv1 | net::ssl::context::no_tlsv1_1 |
                               net::ssl::context::no_compression);
            SSL_CTX *ctx = s.tls->native_handle();
            SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
            SSL_CTX_set_options(ctx, SSL_OP_CIPHER_SERVER_PREFERENCE | SSL_OP_NO_RENEGOTIATION);
            if (SSL_CTX_set_cipher_list(ctx, kTls12Ciphers) != 1) {
                error = "cannot set the TLS cipher suites";
                return -1;
            }
            s.tls->use_certificate_chain_file(s.options.cert);
            s.tls->use_private_key_file(s.options.key, net::ssl::context::pem);
            if (SSL_CTX_check_private_key(ctx) != 1) {
                error = "the key does not belong to the certificate";
                return -1;
            }
        }
    } catch (const std::exception &) {
        error = "cannot use the certificate " + s.options.cert + " and key " + s.options.key;
        return -1;
    }
    try {
        const auto address = net::ip::make_address(s.options.address);
        const tcp::endpoint where(address, s.options.port);
        s.acceptor.open(where.protocol());
        s.acceptor.set_option(tcp::acceptor::reuse_address(true));
        s.acceptor.bind(where);
        s.acceptor.listen(net::socket_base::max_listen_connections);
        return s.acceptor.local_endpoint().port();
    } catch (const std::exception &e) {
        error = e.what();
        return -1;
    }
}

bool Server::run()
{
    Impl &s = *impl_;
    const size_t cores = std::max(1u, std::thread::hardware_concurrency());
    s.workers = std::make_unique<net::thread_pool>(s.options.workers ? s.options.workers : cores);
    s.accept();
    // Parsing and writing are cheap next to the handlers: a few I/O threads are plenty.
    const size_t ioThreads = std::max<size_t>(1, cores / 4);
    std::vector<std::thread> threads;
    for (size_t i = 1; i < ioThreads; ++i)
        threads.emplace_back([&s] { s.io.run(); });
    s.io.run();
    for (std::thread &t : threads)
        t.join();
    s.workers->join();
    return true;
}

size_t Server::openConnections() const
{
    return impl_->tally.total();
}

size_t Server::partBytes() const
{
    return impl_->partBytes;
}

size_t Server::largestPart() const
{
    return impl_->largestPart;
}

void Server::stop()
{
    impl_->stopped = true;
    impl_->io.stop();
}

} // namespace jrlctl::serve::http
