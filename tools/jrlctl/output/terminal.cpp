#include "output/terminal.hpp"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace jrlctl
{
namespace
{

bool onPath(const std::string &prog)
{
    const char *path = std::getenv("PATH");
    std::string p = path ? path : "/usr/bin:/bin";
    size_t b = 0;
    while (b <= p.size()) {
        size_t e = p.find(':', b);
        if (e == std::string::npos)
            e = p.size();
        const std::string dir = e > b ? p.substr(b, e - b) : ".";
        if (access((dir + "/" + prog).c_str(), X_OK) == 0)
            return true;
        b = e + 1;
    }
    return false;
}

std::string pagerCommand()
{
    for (const char *var : {"JRLCTL_PAGER", "PAGER"}) {
        if (const char *v = std::getenv(var))
            return v; // set but empty: no pager
    }
    return onPath("less") ? "less" : "";
}

// The running pager, for the signal handler.
volatile sig_atomic_t gPagerPid = -1;

// Ctrl-C (or a hang-up) reaches jrlctl and the pager alike. Like git, jrlctl then ends its
// side of the pipe and waits for the pager, so that the shell gets the terminal back only when
// the pager is done with it; then it dies of the signal as it would have.
void onSignalWhilePaging(int sig)
{
    close(STDOUT_FILENO);
    if (gPagerPid > 0)
        while (waitpid(gPagerPid, nullptr, 0) < 0 && errno == EINTR) {
        }
    signal(sig, SIG_DFL);
    raise(sig);
}

} // namespace

DisplayOptions &display()
{
    static DisplayOptions options;
    return options;
}

bool colorWanted(const std::string &mode)
{
    if (mode == "always")
        return true;
    if (mode == "never")
        return false;
    if (const char *nc = std::getenv("NO_COLOR"); nc && *nc)
        return false;
    if (const char *term = std::getenv("TERM"); !term || !*term || std::strcmp(term, "dumb") == 0)
        return false;
    return isatty(STDOUT_FILENO) == 1;
}

const char *severityColor(uint16_t severity)
{
    switch (severity) {
    case 1:
        return "\033[1;31m"; // bold red
    case 2:
        return "\033[1;33m"; // bold yellow
    default:
        return "";
    }
}

Pager::~Pager()
{
    finish();
}

// A terminal that can page: both output streams on one, and a TERM that is not "dumb".
bool pageableTerminal()
{
    const char *term = std::getenv("TERM");
    return isatty(STDOUT_FILENO) == 1 && isatty(STDERR_FILENO) == 1 && term && *term &&
           std::strcmp(term, "dumb") != 0;
}

bool Pager::start()
{
    if (pid_ > 0)
        return true;
    if (!pageableTerminal())
        return false;
    const std::string cmd = pagerCommand();
    if (cmd.empty() || cmd == "cat")
        return false;
    struct winsize ws {
    };
    if (!std::getenv("COLUMNS") && ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0)
        setenv("COLUMNS", std::to_string(ws.ws_col).c_str(), 1);
    int fds[2];
    if (pipe(fds) != 0)
        return false;
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return false;
    }
    if (pid == 0) {
        // less: quit when one screen holds it all, colours, lines chopped (scrolled sideways,
        // not folded), no screen clearing, a long prompt, Ctrl-C quits.
        setenv("LESS", "FRSXMK", 0);
        dup2(fds[0], STDIN_FILENO);
        close(fds[0]);
        close(fds[1]);
        execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    dup2(fds[1], STDOUT_FILENO);
    close(fds[0]);
    close(fds[1]);
    pid_ = pid;
    gPagerPid = pid;
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE})
        signal(sig, onSignalWhilePaging);
    display().paged = true;
    return true;
}

void Pager::finish()
{
    if (pid_ <= 0)
        return;
    std::fflush(stdout);
    close(STDOUT_FILENO);
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    gPagerPid = -1;
    display().paged = false;
}

} // namespace jrlctl
