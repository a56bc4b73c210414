// run_tool.hpp - runs the jrlctl binary as a child process and collects what it printed.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace jrltest
{

struct Output {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// A temporary directory, removed with everything in it at destruction.
class TempDir
{
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    const std::string &path() const { return path_; }
    std::string file(const std::string &name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

// A started jrlctl process; wait() collects its output.
class Running
{
  public:
    Running(const std::vector<std::string> &args, const std::string &scratch);
    Output wait();
    pid_t pid() const { return pid_; }
    // Where the process's stdout goes, readable while it runs.
    const std::string &outFile() const { return outFile_; }

  private:
    pid_t pid_ = -1;
    std::string outFile_, errFile_;
};

// Runs jrlctl with args to completion; scratch is a directory for the captured output.
Output runTool(const std::vector<std::string> &args, const std::string &scratch);

// Lines of a text, without their newlines.
std::vector<std::string> lines(const std::string &text);

// Contents of a file ("" when it cannot be read).
std::string readFile(const std::string &path);

} // namespace jrltest
