// http_client.hpp - the HTTP client of the serve tests: curl, run as a program, with the
// answer's status, head and body kept apart; and a self-signed certificate for TLS servers.
#pragma once

#include "run_tool.hpp"

#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <strings.h>
#include <vector>

namespace jrltest
{

struct Reply {
    int status = 0;      // 0: no answer
    int exitCode = -1;   // curl's (18: the transfer was cut short, 28: its -m time ran out)
    std::string headers; // the head as received, every line
    std::string body;
    nlohmann::json data() const { return nlohmann::json::parse(body, nullptr, false); }
    // The first field of that name (case ignored); empty when there is none.
    std::string header(const std::string &name) const
    {
        std::istringstream in(headers);
        for (std::string line; std::getline(in, line);) {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (line.size() > name.size() + 1 &&
                strncasecmp(line.c_str(), name.c_str(), name.size()) == 0 &&
                line[name.size()] == ':')
                return line.substr(name.size() + 2);
        }
        return {};
    }
};

// curl with args (options, then the URL); the files it writes go to scratch.
inline Reply curl(const std::string &scratch, const std::vector<std::string> &args)
{
    const std::string hdr = scratch + "/curl.headers", body = scratch + "/curl.body";
    // curl writes no body file for a reply without a body: none may stay from the last call.
    std::remove(hdr.c_str());
    std::remove(body.c_str());
    std::vector<std::string> argv{"curl", "-s", "-S", "-D", hdr, "-o", body, "-w", "%{http_code}"};
    argv.insert(argv.end(), args.begin(), args.end());
    const Output o = runProgram(argv, scratch);
    Reply r;
    r.status = std::atoi(o.out.c_str());
    r.exitCode = o.exitCode;
    r.headers = readFile(hdr);
    r.body = readFile(body);
    return r;
}

// GET of url as user (none when empty).
inline Reply get(const std::string &scratch, const std::string &url, const std::string &user,
                 const std::string &password)
{
    std::vector<std::string> args;
    if (!user.empty())
        args = {"-u", user + ":" + password};
    args.push_back(url);
    return curl(scratch, args);
}

// A TCP connection to 127.0.0.1:port; its descriptor, or -1.
inline int connectLoopback(int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// A self-signed P-256 certificate for 127.0.0.1 and its key, written to the paths given;
// openssl's outcome.
inline Output selfSignedCertificate(const std::string &scratch, const std::string &cert,
                                    const std::string &key, bool withAddress = true)
{
    std::vector<std::string> argv{"openssl",
                                  "req",
                                  "-x509",
                                  "-newkey",
                                  "ec",
                                  "-pkeyopt",
                                  "ec_paramgen_curve:prime256v1",
                                  "-nodes",
                                  "-keyout",
                                  key,
                                  "-out",
                                  cert,
                                  "-days",
                                  "2",
                                  "-subj",
                                  "/CN=127.0.0.1"};
    if (withAddress)
        argv.insert(argv.end(), {"-addext", "subjectAltName=IP:127.0.0.1"});
    return runProgram(argv, scratch);
}

} // namespace jrltest
