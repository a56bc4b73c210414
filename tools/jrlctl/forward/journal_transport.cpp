#include "forward/journal_transport.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <strings.h>

namespace jrlctl
{
namespace
{

// Longest answer head and body kept; systemd-journal-remote's are a line.
constexpr size_t kMaxAnswer = 64 * 1024;
// How long the head waits for "100 Continue" before the body goes anyway: systemd-journal-remote
// answers at once; a server that ignores the expectation costs this once per session.
constexpr int kContinueWaitMs = 3000;

class JournalHttpTransport final : public Transport
{
  public:
    JournalHttpTransport(Destination d, TransportOptions o) : d_(std::move(d)), o_(std::move(o)) {}
    bool framed() const override { return false; }
    bool isOpen() const override { return open_; }
    std::optional<NetError> open() override
    {
        if (auto e = conn_.open(d_, o_.tls, o_.connectTimeoutMs))
            return e;
        const std::string host =
            d_.host.find(':') != std::string::npos ? "[" + d_.host + "]" : d_.host;
        const std::string head = fmt::format("POST {} HTTP/1.1\r\n"
                                             "Host: {}:{}\r\n"
                                             "Content-Type: application/vnd.fdo.journal\r\n"
                                             "Transfer-Encoding: chunked\r\n"
                                             "Expect: 100-continue\r\n"
                                             "Connection: close\r\n"
                                             "User-Agent: jrlctl/" JRLCTL_VERSION "\r\n\r\n",
                                             d_.path, host, d_.port);
        std::optional<NetError> e = conn_.send(head);
        if (!e)
            e = awaitContinue();
        if (e) {
            conn_.close();
            return e;
        }
        open_ = true;
        return std::nullopt;
    }
    std::optional<NetError> send(const Batch &b, uint64_t *taken) override
    {
        *taken = 0;
        if (b.bytes.empty())
            return std::nullopt;
        chunk_.clear();
        fmt::format_to(std::back_inserter(chunk_), "{:x}\r\n", b.bytes.size());
        chunk_ += b.bytes;
        chunk_ += "\r\n";
        if (auto e = conn_.send(chunk_))
            return answerAfter(*e);
        return std::nullopt;
    }
    std::optional<NetError> finish() override
    {
        open_ = false;
        std::optional<NetError> e = conn_.send("0\r\n\r\n");
        if (!e)
            e = readAnswer(o_.finishTimeoutMs);
        else
            e = answerAfter(*e);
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
    // The server answers the head first ("Expect: 100-continue"): one that refuses the upload
    // (a wrong path) says so before any body is sent and closes cleanly. Had the body been on
    // its way, closing on it unread would reset the connection, and the refusal could be lost
    // with the reset. A server that does not answer in time gets the body anyway.
    std::optional<NetError> awaitContinue()
    {
        std::string text;
        bool eof = false;
        for (;;) {
            size_t bodyAt = 0;
            long length = -1;
            const int status = httpAnswer(text, &bodyAt, &length);
            if (status == 100)
                return std::nullopt;
            if (status > 100 && status < 200) {
                text.erase(0, bodyAt);
                continue;
            }
            if (status != 0 || eof) {
                // A final answer before the upload: whatever it says, the upload was not taken.
                auto e = readAnswer(o_.finishTimeoutMs, std::move(text));
                return e ? *e : NetError{where() + " answered before the upload was sent"};
            }
            if (auto e = conn_.receive(text, kContinueWaitMs, &eof))
                return e->text.rfind("no answer", 0) == 0 ? std::nullopt : std::optional(*e);
        }
    }

    // A send failed: the server may have answered first (a wrong path, a refused upload).
    NetError answerAfter(const NetError &sendError)
    {
        open_ = false;
        if (sendError.fatal)
            return sendError;
        auto e = readAnswer(200);
        return e && e->text.rfind("no answer", 0) != 0 ? *e : sendError;
    }

    // Reads the answer to the POST: nothing when it is 2xx.
    std::optional<NetError> readAnswer(int timeoutMs, std::string text = {})
    {
        size_t bodyAt = 0;
        long length = -1;
        int status = 0;
        bool eof = false;
        for (;;) {
            status = httpAnswer(text, &bodyAt, &length);
            // An interim answer (100 Continue) is passed over.
            if (status >= 100 && status < 200) {
                text.erase(0, bodyAt);
                continue;
            }
            if (status < 0)
                return NetError{fmt::format("{} does not answer in HTTP; is it {}?", where(),
                                            "systemd-journal-remote's HTTP port")};
            const bool whole =
                status > 0 &&
                (eof || (length >= 0 && text.size() - bodyAt >= static_cast<size_t>(length)));
            if (whole || eof || text.size() > kMaxAnswer)
                break;
            if (auto e = conn_.receive(text, timeoutMs, &eof)) {
                if (status == 0)
                    return NetError{e->text.rfind("no answer", 0) == 0
                                        ? "no answer from " + where() + " after the upload"
                                        : e->text,
                                    e->fatal};
                break;
            }
        }
        if (status == 0)
            return NetError{where() + " closed the connection without answering the upload"};
        if (status >= 200 && status < 300)
            return std::nullopt;
        std::string body = text.substr(std::min(bodyAt, text.size()), 300);
        while (!body.empty() && std::isspace(static_cast<unsigned char>(body.back())))
            body.pop_back();
        for (char &c : body)
            if (c == '\n' || c == '\r')
                c = ' ';
        // A wrong path or a refused format needs a change of configuration; an overloaded or
        // failing server is tried again.
        const bool fatal = status >= 400 && status < 500 && status != 408 && status != 429;
        return NetError{fmt::format("{} answered the upload with HTTP {}{}{}", where(), status,
                                    body.empty() ? "" : ": ", body),
                        fatal};
    }

    std::string where() const { return fmt::format("the journal server at {}", d_.text); }

    Destination d_;
    TransportOptions o_;
    Connection conn_;
    std::string chunk_;
    bool open_ = false;
};

} // namespace

std::unique_ptr<Transport> makeJournalTransport(const Destination &d, const TransportOptions &o)
{
    return std::make_unique<JournalHttpTransport>(d, o);
}

int httpAnswer(const std::string &text, size_t *bodyAt, long *length)
{
    *length = -1;
    if (text.size() >= 5 && text.compare(0, 5, "HTTP/") != 0)
        return -1;
    const size_t end = text.find("\r\n\r\n");
    if (end == std::string::npos)
        return text.size() > kMaxAnswer ? -1 : 0;
    *bodyAt = end + 4;
    const size_t sp = text.find(' ');
    if (sp == std::string::npos || sp > end || sp + 4 > text.size() ||
        !std::isdigit(static_cast<unsigned char>(text[sp + 1])) ||
        !std::isdigit(static_cast<unsigned char>(text[sp + 2])) ||
        !std::isdigit(static_cast<unsigned char>(text[sp + 3])))
        return -1;
    const int status = std::atoi(text.substr(sp + 1, 3).c_str());
    for (size_t at = text.find("\r\n") + 2; at < end;) {
        const size_t eol = text.find("\r\n", at);
        const std::string line = text.substr(at, eol - at);
        if (line.size() > 15 && strncasecmp(line.c_str(), "content-length:", 15) == 0)
            *length = std::strtol(line.c_str() + 15, nullptr, 10);
        at = eol + 2;
    }
    return status;
}

std::string hostBootId(const char *file)
{
    std::ifstream in(file);
    std::string line, id;
    if (!in || !std::getline(in, line))
        return {};
    for (char c : line)
        if (std::isxdigit(static_cast<unsigned char>(c)))
            id += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        else if (c != '-')
            return {};
    return id.size() == 32 ? id : std::string();
}

void appendShippedEntry(std::string &out, const ForwardEvent &e, const JournalOptions &o,
                        const std::string &bootId)
{
    if (!bootId.empty())
        appendJournalField(out, "_BOOT_ID", bootId);
    appendJournalEntry(out, e, o);
}

} // namespace jrlctl
