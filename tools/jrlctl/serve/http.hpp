// http.hpp - the HTTP/1.1 engine under `jrlctl serve`: event-driven (Boost.Beast on Asio), with
// limits on everything a client sends, and the handlers run on a bounded pool of workers beside
// the I/O, so a slow or idle connection costs memory and a timer, never a thread.
//
// A connection goes through: accept (refused with 503 past the limits on connections), TLS
// handshake when configured, then for each request: wait for its first byte (an idle
// connection is closed after Limits::idle), receive the whole head within Limits::head, check
// its sizes, receive the body within Limits::body, run the handler on a worker, write the
// answer (TCP_NODELAY: one write, no wait for the client's delayed ACK).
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

struct Response {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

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

    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

// Percent-decoding of a path or query component; nullopt when an escape is malformed or
// decodes to NUL. plus: '+' stands for a space (query components).
std::optional<std::string> percentDecode(std::string_view s, bool plus);

} // namespace jrlctl::serve::http
