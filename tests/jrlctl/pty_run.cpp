/*
 * Starts a program on the slave side of a new pseudo-terminal and plays its user from the master
 * side. One loop collects the output and, each time nothing has arrived for 300 ms, performs the
 * next pending step. runInPty turns each key string into such a step and leaves the forking,
 * reading and reaping to runInPtySteps. Steps run in the parent between reads, so no output is
 * collected while one is at work. ptyAvailable makes the same opening calls in advance, for
 * callers that want to avoid the exception.
 */
#include "pty_run.hpp"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace jrltest
{

void resizePty(int master, unsigned short cols)
{
    struct winsize ws {
    };
    ws.ws_col = cols;
    ws.ws_row = 24;
    // A changed size makes the kernel send SIGWINCH to the terminal's foreground process group,
    // which is how a running pager learns of it.
    ioctl(master, TIOCSWINSZ, &ws);
}

bool ptyAvailable()
{
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    const bool ok = master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0;
    if (master >= 0)
        close(master);
    return ok;
}

Output runInPty(const std::vector<std::string> &args, unsigned short cols,
                const std::vector<std::pair<std::string, std::string>> &env,
                const std::vector<std::string> &keys)
{
    std::vector<PtyStep> steps;
    for (const std::string &k : keys)
        steps.push_back([k](int master) {
            if (write(master, k.data(), k.size()) < 0) {
            }
        });
    return runInPtySteps(args, cols, env, steps);
}

Output runInPtySteps(const std::vector<std::string> &args, unsigned short cols,
                     const std::vector<std::pair<std::string, std::string>> &env,
                     const std::vector<PtyStep> &steps)
{
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
        throw std::runtime_error("no pseudo-terminal");
    const std::string slaveName = ptsname(master);
    std::vector<std::string> argv{JRLCTL_BIN};
    argv.insert(argv.end(), args.begin(), args.end());
    // The pointers refer to the strings' own buffers, so argv must not change between here and
    // execv.
    std::vector<char *> cargv;
    for (std::string &a : argv)
        cargv.push_back(a.data());
    cargv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        // Only a session leader without a controlling terminal can take one with TIOCSCTTY, so
        // this has to come first.
        setsid();
        const int slave = open(slaveName.c_str(), O_RDWR);
        if (slave < 0)
            _exit(127);
        struct winsize ws {
        };
        ws.ws_col = cols;
        ws.ws_row = 24;
        ioctl(slave, TIOCSWINSZ, &ws);
        ioctl(slave, TIOCSCTTY, 0);
        dup2(slave, STDIN_FILENO);
        dup2(slave, STDOUT_FILENO);
        dup2(slave, STDERR_FILENO);
        close(slave);
        close(master);
        for (const char *var : {"COLUMNS", "LESS", "PAGER", "JRLCTL_PAGER"})
            unsetenv(var);
        for (const auto &[k, v] : env)
            setenv(k.c_str(), v.c_str(), 1);
        execv(cargv[0], cargv.data());
        // _exit skips the exit handlers and stdio buffers inherited from the test process, which
        // would otherwise run or be flushed twice.
        _exit(127);
    }
    Output o;
    char buf[4096];
    size_t typed = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
        struct pollfd p = {master, POLLIN, 0};
        if (poll(&p, 1, 300) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                kill(pid, SIGKILL);
                break;
            }
            if (typed < steps.size())
                steps[typed++](master);
            continue;
        }
        const ssize_t n = read(master, buf, sizeof buf);
        if (n > 0) {
            o.out.append(buf, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        break; // EIO once every holder of the terminal has closed it
    }
    close(master);
    int status = 0;
    if (waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        o.exitCode = WEXITSTATUS(status);
    std::string clean;
    // Only a '\r' directly before '\n' goes: "a\r\r\nb" becomes "a\r\nb", and a lone '\r' that
    // redraws a line stays.
    for (size_t i = 0; i < o.out.size(); ++i)
        if (!(o.out[i] == '\r' && i + 1 < o.out.size() && o.out[i + 1] == '\n'))
            clean += o.out[i];
    o.out = clean;
    return o;
}

} // namespace jrltest
