// serve_server.hpp - a `jrlctl serve` started for a test on a free loopback port.
#pragma once

#include "run_tool.hpp"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace jrltest
{

// A running `jrlctl serve`, stopped with SIGTERM when it goes.
class Server
{
  public:
    Server(const std::string &store, const std::string &scratch,
           const std::vector<std::string> &extra = {})
        : portFile_(scratch + "/port." + std::to_string(++count_)), errFile_(portFile_ + ".err")
    {
        std::vector<std::string> argv{JRLCTL_BIN, "--store", store,         "serve",
                                      "--port",   "0",       "--port-file", portFile_};
        argv.insert(argv.end(), extra.begin(), extra.end());
        jrltest::Streams streams;
        streams.err = open(errFile_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (streams.err >= 0)
            pid_ = jrltest::startProgram(argv, streams);
        for (int i = 0; i < 200 && port_ == 0; ++i) {
            std::ifstream in(portFile_);
            if (!(in >> port_))
                std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
    }
    ~Server() { stop(); }

    // Stops the server; its exit code, or -1 when it did not end by itself.
    int stop()
    {
        if (pid_ <= 0)
            return exit_;
        kill(pid_, SIGTERM);
        exit_ = jrltest::waitProgram(pid_).code;
        pid_ = -1;
        return exit_;
    }
    int port() const { return port_; }
    pid_t pid() const { return pid_; }
    // Resident memory of the server in KiB (VmRSS), 0 when it cannot be read.
    long rssKiB() const
    {
        std::ifstream in("/proc/" + std::to_string(pid_) + "/status");
        for (std::string line; std::getline(in, line);)
            if (line.rfind("VmRSS:", 0) == 0)
                return std::atol(line.c_str() + 6);
        return 0;
    }
    std::string url(const std::string &path = "") const
    {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    std::string log() const { return jrltest::readFile(errFile_); }

  private:
    static inline int count_ = 0;
    std::string portFile_, errFile_;
    pid_t pid_ = -1;
    int port_ = 0;
    int exit_ = -1;
};

} // namespace jrltest
