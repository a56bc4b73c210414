// http.hpp - the HTTP/1.1 engine under `jrlctl serve`: event-driven (Boost.Beast on Asio), with
// limits on everything a client sends, and the handlers run on a bounded pool of workers beside
// the I/O, so a slow or idle connection costs memory and a timer, never a thread.
//
// A connection goes through: accept (refused with 503 past the limits on connections), TLS
// handshake when configured, then for each request: wait for its first byte (an idle
// connection is closed after Limits::idle), receive the whole head within Limits::head, check
// its sizes, receive the body within Limits::body, run the handler on a worker, write the
// answer (TCP_NODELAY: one write, no wait for the client's delayed ACK). An answer may also come
// in parts (Response::parts, chunked): each part is asked for on a worker only once the one
// before is written, so a long download holds one part in memory and each part's write has its
// own Limits::write, never a limit on the whole download.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace jrlctl::serve::http
{

// What a client may send and hold.
struct Limits {
    std::chrono::milliseconds head{10'000};  // the whole request head, first byte to last
    std::chrono::milliseconds body{10'000};  // the whole body
    std::chrono::milliseconds idle{30'000};  // a connection waiting for its next request
    std::chrono::milliseconds write{10'000}; // an answer being taken by the client
    size_t headerBytes = 16 * 1024;          // request line and header fields together
    size_t headerCount = 100;
    size_t uriBytes = 4096;
    size_t bodyBytes = 64 * 1024; // the most any route takes; see Handlers::bodyLimit
    size_t connections = 8192;
    size_t connectionsPerAddress = 2048;
    size_t requestsPerConnection = 10'000;
};

struct Request {
    std::string method;
    std::string target;                                      // as sent: path and query
    std::string path;                                        // percent-decoded
    std::vector<std::pair<std::string, std::string>> params; // decoded, in order
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::string remoteAddress;

    // The first field of that name (case ignored); empty when there is none.
    std::string header(std::string_view name) const;
    bool hasHeader(std::string_view name) const;
};

// The open end of an answer that goes on after its head (server-sent events): the body runs
// until either side closes the connection. Every call may come from any thread.
class Sink
{
  public:
    virtual ~Sink() = default;
    // Queues data to be written in order; false when the stream has ended (the client went, a
    // write failed or took longer than Limits::write).
    virtual bool write(std::string data) = 0;
    // Bytes queued and not yet taken by the client.
    virtual size_t backlog() const = 0;
    virtual bool open() const = 0;
    // Ends the stream; queued data is dropped.
    virtual void close() = 0;
};

// What Response::parts says of the part it wrote.
enum class Part {
    More,  // more parts follow
    Last,  // this part (maybe empty) ends the body
    Failed // the body cannot be finished: the client sees a truncated transfer
};

struct Response {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // Set by a handler whose answer streams: once the head (status and headers, no length) is
    // written, the engine calls it on an I/O thread with the stream's Sink; the body is
    // ignored. Not called when the head cannot be written. The connection ends with the stream.
    std::function<void(std::shared_ptr<Sink>)> stream;
    // Set by a handler whose body comes in parts: the head goes with Transfer-Encoding: chunked,
    // then the engine calls parts on a worker for each part (appended to its empty argument),
    // the next only once the last one is written. Failed, or an exception, closes the connection
    // without the final chunk; a client that goes away is asked for nothing more. The body is
    // ignored; HEAD gets the head alone.
    std::function<Part(std::string &part)> parts;
    std::string route; // what answered, for Handlers::answered; empty: the engine itself

    void setHeader(std::string name, std::string value);
};

struct Handlers {
    // Answers a request; runs on a worker, may block. Exceptions are answered with 500.
    std::function<void(const Request &, Response &)> handle;
    // The largest body the request's route takes (called with the head only, on the I/O
    // thread); Limits::bodyBytes caps it.
    std::function<size_t(const Request &)> bodyLimit;
    // The answer to a request refused by the engine (400, 408, 413, 414, 431, 503).
    std::function<void(int status, const std::string &why, Response &)> refused;
    // Told of every answer as it is handed to the socket (on the I/O thread), with the time
    // since the request's head arrived; may be empty.
    std::function<void(const Request &, const Response &, std::chrono::nanoseconds)> answered;
};

struct Options {
    std::string address = "127.0.0.1";
    uint16_t port = 0;     // 0: any free port
    std::string cert, key; // both set: TLS
    Limits limits;
    size_t workers = 0; // 0: one per processor
};

class Server
{
  public:
    Server(Options options, Handlers handlers);
    ~Server();
    Server(const Server &) = delete;
    Server &operator=(const Server &) = delete;

    // Binds and listens; the port (the chosen one when Options::port is 0), or -1 with error
    // set.
    int listen(std::string &error);
    // Serves until stop(); returns false when serving failed.
    bool run();
    // Ends run(); callable from any thread or a signal-waiting thread.
    void stop();
    // Client connections open now (those refused at once for the limits not counted).
    size_t openConnections() const;
    // Bytes of answers in parts held now, waiting to be written, over all connections; and the
    // most one part has held since the server started.
    size_t partBytes() const;
    size_t largestPart() const;

    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

// Percent-decoding of a path or query component; nullopt when an escape is malformed or
// decodes to NUL. plus: '+' stands for a space (query components).
std::optional<std::string> percentDecode(std::string_view s, bool plus);

} // namespace jrlctl::serve::http
