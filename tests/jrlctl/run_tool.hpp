// run_tool.hpp - runs programs (the jrlctl binary above all) as child processes and collects
// what they printed.
#pragma once

#include <optional>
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

// Where a started program's standard streams go: descriptors of the caller's, which it closes
// once the program has started; -1 leaves the test's own.
struct Streams {
    int in = -1, out = -1, err = -1;
    // Set: the program starts with SIGPIPE ignored (true) or at its default (false).
    std::optional<bool> ignoreSigpipe;
};

// Starts argv (argv[0] looked up in PATH, as a shell does); -1 when fork fails.
pid_t startProgram(const std::vector<std::string> &argv, const Streams &streams);

// How a child ended: its exit code, or the signal that ended it.
struct Exit {
    int code = -1;
    int signal = 0;
};
Exit waitProgram(pid_t pid);

// Runs argv (argv[0] looked up in PATH) to its end with input on its standard input; its
// output is captured in files of scratch, removed afterwards.
Output runProgram(const std::vector<std::string> &argv, const std::string &scratch,
                  const std::string &input = "");

// A started program; wait() collects its output.
class Running
{
  public:
    // argv as it is, argv[0] looked up in PATH; standard input from in (closed once the
    // program has started), or the test's own for -1.
    static Running program(const std::vector<std::string> &argv, const std::string &scratch,
                           int in = -1);
#ifdef JRLCTL_BIN
    // jrlctl with args.
    Running(const std::vector<std::string> &args, const std::string &scratch)
        : Running(program(jrlctlArgv(args), scratch))
    {
    }
#endif
    Output wait();
    pid_t pid() const
    {
        return pid_;
    }
    // Where the process's stdout goes, readable while it runs.
    const std::string &outFile() const
    {
        return outFile_;
    }

  private:
    Running() = default;
#ifdef JRLCTL_BIN
    static std::vector<std::string> jrlctlArgv(const std::vector<std::string> &args)
    {
        std::vector<std::string> argv{JRLCTL_BIN};
        argv.insert(argv.end(), args.begin(), args.end());
        return argv;
    }
#endif
    pid_t pid_ = -1;
    std::string outFile_, errFile_;
};

#ifdef JRLCTL_BIN
// Runs jrlctl with args to completion; scratch is a directory for the captured output.
inline Output runTool(const std::vector<std::string> &args, const std::string &scratch)
{
    return Running(args, scratch).wait();
}
#endif

// Lines of a text, without their newlines.
std::vector<std::string> lines(const std::string &text);

// Contents of a file ("" when it cannot be read).
std::string readFile(const std::string &path);

} // namespace jrltest
