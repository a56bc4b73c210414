/*
 * Starts child programs by fork and exec, sends their output to scratch files and hands it back as
 * strings once they end. runProgram puts its input in a file, then goes through Running::program,
 * which opens the output files, and Running::wait, which reaps the child before reading and
 * deleting them. Using files rather than pipes means a child with much output never blocks on a
 * reader.
 */
#include "run_tool.hpp"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace jrltest
{
namespace
{

unsigned g_runs = 0;

// A file of scratch no other run of this process uses.
std::string scratchFile(const std::string &scratch, const char *what)
{
    return scratch + "/" + what + "." + std::to_string(getpid()) + "." + std::to_string(++g_runs);
}

// Close-on-exec keeps these descriptors from leaking into children; the copies dup2 makes in
// startProgram do not carry the flag, so they survive the exec.
int openForChild(const std::string &path, int flags)
{
    return open(path.c_str(), flags | O_CLOEXEC, 0600);
}

void closeAll(std::initializer_list<int> fds)
{
    for (int fd : fds)
        if (fd >= 0)
            close(fd);
}

} // namespace

TempDir::TempDir()
{
    const char *base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/jrlctl-test-XXXXXX";
    // mkdtemp replaces the X's in place, so pattern holds the real directory name afterwards.
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir()
{
    // With an error code, remove_all reports failures there instead of throwing a filesystem error
    // out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

pid_t startProgram(const std::vector<std::string> &argv, const Streams &streams)
{
    std::vector<char *> cargv;
    // The pointers borrow from argv's strings, and the array is built before the fork so that the
    // child need not allocate.
    for (const std::string &a : argv)
        cargv.push_back(const_cast<char *>(a.c_str()));
    cargv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const std::pair<int, int> moves[] = {
            {streams.in, STDIN_FILENO}, {streams.out, STDOUT_FILENO}, {streams.err, STDERR_FILENO}};
        for (const auto &[from, to] : moves)
            if (from >= 0 && dup2(from, to) < 0)
                _exit(127);
        // An ignored or default disposition survives exec, so the program starts with the one set
        // here.
        if (streams.ignoreSigpipe)
            signal(SIGPIPE, *streams.ignoreSigpipe ? SIG_IGN : SIG_DFL);
        execvp(cargv[0], cargv.data());
        // Reached only if exec fails. _exit skips the exit handlers and stdio buffers inherited
        // from the test process.
        _exit(127);
    }
    // The parent closes its copies even when fork failed, so callers must not close them again.
    closeAll({streams.in, streams.out, streams.err});
    return pid;
}

Exit waitProgram(pid_t pid)
{
    Exit e;
    int status = 0;
    // The check on pid matters: waitpid(-1) would reap any child. A child killed by a signal keeps
    // code -1.
    if (pid > 0 && waitpid(pid, &status, 0) == pid) {
        if (WIFEXITED(status))
            e.code = WEXITSTATUS(status);
        if (WIFSIGNALED(status))
            e.signal = WTERMSIG(status);
    }
    return e;
}

Output runProgram(const std::vector<std::string> &argv, const std::string &scratch,
                  const std::string &input)
{
    const std::string inFile = scratchFile(scratch, "in");
    // The temporary stream is destroyed at the end of this statement, which flushes the input
    // before the file is reopened for reading.
    std::ofstream(inFile) << input;
    const int in = openForChild(inFile, O_RDONLY);
    if (in < 0)
        throw std::runtime_error("cannot write the input file in " + scratch);
    Output o = Running::program(argv, scratch, in).wait();
    std::remove(inFile.c_str());
    return o;
}

Running Running::program(const std::vector<std::string> &argv, const std::string &scratch, int in)
{
    Running r;
    r.outFile_ = scratchFile(scratch, "out");
    r.errFile_ = scratchFile(scratch, "err");
    Streams s;
    s.in = in;
    s.out = openForChild(r.outFile_, O_WRONLY | O_CREAT | O_TRUNC);
    s.err = openForChild(r.errFile_, O_WRONLY | O_CREAT | O_TRUNC);
    if (s.out < 0 || s.err < 0) {
        closeAll({s.in, s.out, s.err});
        throw std::runtime_error("cannot create the output files in " + scratch);
    }
    r.pid_ = startProgram(argv, s);
    if (r.pid_ < 0)
        throw std::runtime_error("fork failed");
    return r;
}

Output Running::wait()
{
    Output o;
    // Waiting comes first so that the files are complete when read; they are then deleted, so the
    // output can be collected only once.
    o.exitCode = waitProgram(pid_).code;
    o.out = readFile(outFile_);
    o.err = readFile(errFile_);
    std::remove(outFile_.c_str());
    std::remove(errFile_.c_str());
    return o;
}

std::vector<std::string> lines(const std::string &text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    // A final newline adds no empty line, but blank lines inside are kept: "a\n\nb\n" gives "a",
    // "" and "b".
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
