#include "run_tool.hpp"

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace jrltest
{
namespace
{

unsigned g_runs = 0;

} // namespace

TempDir::TempDir()
{
    const char *base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/jrlctl-test-XXXXXX";
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir()
{
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

Running::Running(const std::vector<std::string> &args, const std::string &scratch)
{
    ++g_runs;
    outFile_ = scratch + "/out." + std::to_string(getpid()) + "." + std::to_string(g_runs);
    errFile_ = scratch + "/err." + std::to_string(getpid()) + "." + std::to_string(g_runs);
    std::vector<std::string> argv{JRLCTL_BIN};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char *> cargv;
    for (std::string &a : argv)
        cargv.push_back(a.data());
    cargv.push_back(nullptr);
    pid_ = fork();
    if (pid_ < 0)
        throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        int out = open(outFile_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = open(errFile_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0 || err < 0 || dup2(out, STDOUT_FILENO) < 0 || dup2(err, STDERR_FILENO) < 0)
            _exit(127);
        execve(cargv[0], cargv.data(), environ);
        _exit(127);
    }
}

Output Running::wait()
{
    Output o;
    int status = 0;
    if (waitpid(pid_, &status, 0) == pid_ && WIFEXITED(status))
        o.exitCode = WEXITSTATUS(status);
    o.out = readFile(outFile_);
    o.err = readFile(errFile_);
    std::remove(outFile_.c_str());
    std::remove(errFile_.c_str());
    return o;
}

Output runTool(const std::vector<std::string> &args, const std::string &scratch)
{
    return Running(args, scratch).wait();
}

std::vector<std::string> lines(const std::string &text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

std::string readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace jrltest
