// export.cpp - "jrlctl export FILE" and "export -": the service writes its export file, jrlctl
// copies it to the destination and removes the service's copy.
//
// The copy goes to a temporary file next to the destination that is renamed over it once it is
// complete, so a failure leaves neither a partial destination nor a temporary file; when the
// service's copy cannot be removed, jrlctl says where it is.
#include "cmd/commands.hpp"
#include "core/destination.hpp"

#include "core/library.hpp"
#include "output/sink.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace jrlctl
{
namespace
{

// An open file descriptor, closed at the end.
struct Fd {
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    ~Fd()
    {
        if (fd >= 0)
            close(fd);
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
};

std::string dirOf(const std::string &path)
{
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Copies the file at from to the open descriptor to, or to stdout (to < 0); "" or the failure.
std::string copyTo(const std::string &from, int to)
{
    Fd in(open(from.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.fd < 0)
        return fmt::format("cannot read the service's export file {}: {}", from,
                           std::strerror(errno));
    char buf[65536];
    for (;;) {
        const ssize_t n = read(in.fd, buf, sizeof buf);
        if (n == 0)
            return "";
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fmt::format("cannot read the service's export file {}: {}", from,
                               std::strerror(errno));
        }
        if (to < 0) {
            writeBytes(stdout, buf, static_cast<size_t>(n)); // throws on failure
            continue;
        }
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = write(to, buf + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                return std::strerror(w < 0 ? errno : EIO);
            done += w;
        }
    }
}

// Removes the service's copy; says where it is when that fails.
void removeServiceCopy(const std::string &name)
{
    if (unlink(name.c_str()) != 0 && errno != ENOENT)
        fmt::print(stderr, "jrlctl: the service's export file {} could not be removed: {}\n", name,
                   std::strerror(errno));
}

// Checks the destination before anything is exported: "" or why it cannot be written.
// The controller's persistent debug logs: an export never replaces them.
constexpr const char *kDebugLogs[] = {"/mnt/persistent_data/mmc1/mas024/debuglog-1.json",
                                      "/mnt/persistent_data/mmc1/mas024/debuglog-2.json"};

std::string destinationProblem(const std::string &dest)
{
    struct stat st {
    };
    const bool exists = stat(dest.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode))
        return "not a regular file";
    for (const char *log : kDebugLogs) {
        struct stat ls {
        };
        if (exists && stat(log, &ls) == 0 && ls.st_dev == st.st_dev && ls.st_ino == st.st_ino)
            return "it is the controller's debug log " + std::string(log);
    }
    const std::string dir = dirOf(dest);
    if (stat(dir.c_str(), &st) != 0)
        return fmt::format("directory {}: {}", dir, std::strerror(errno));
    if (!S_ISDIR(st.st_mode))
        return fmt::format("{} is not a directory", dir);
    if (access(dir.c_str(), W_OK) != 0)
        return fmt::format("directory {}: {}", dir, std::strerror(errno));
    return "";
}

// Copies the service's export file name to dest through a temporary file; "" or the failure.
std::string installCopy(const std::string &name, const std::string &dest)
{
    std::string temp = dest + ".jrlctl-XXXXXX";
    Fd out(mkostemp(temp.data(), O_CLOEXEC));
    if (out.fd < 0)
        return std::strerror(errno);
    std::string why = copyTo(name, out.fd);
    if (why.empty() && fsync(out.fd) != 0)
        why = std::strerror(errno);
    // The export is readable like a file the service wrote (0644 less the umask).
    const mode_t mask = umask(0);
    umask(mask);
    if (why.empty() && fchmod(out.fd, 0644 & ~mask) != 0)
        why = std::strerror(errno);
    if (why.empty() && rename(temp.c_str(), dest.c_str()) != 0)
        why = std::strerror(errno);
    if (!why.empty())
        unlink(temp.c_str());
    return why;
}

} // namespace

int cmdExport(const std::optional<std::string> &file, int16_t option, bool legacy,
              const std::string &store)
{
    if (file && *file != "-") {
        if (int rc = refuseStoreDestination(store, *file); rc != kExitOk)
            return rc;
        if (std::string why = destinationProblem(*file); !why.empty())
            return failText(fmt::format("cannot export the log to {}: {}", *file, why));
    }
    char *raw = nullptr;
    int32_t st = legacy ? ZTJRLWRAPExportLogLegacyXML(&raw) : ZTJRLWRAPExportLog(&raw, option);
    LibBlock<char> block(raw);
    if (st != SM_STATUS_SUCCESS)
        return fail(file ? "cannot export the log to " + *file : "cannot export the log", st);
    const std::string name = raw ? raw : "";
    if (!file) {
        fmt::print("{}\n", name);
        return kExitOk;
    }
    if (*file == "-") {
        std::string why;
        try {
            why = copyTo(name, -1);
        } catch (...) {
            removeServiceCopy(name);
            throw;
        }
        removeServiceCopy(name);
        return why.empty() ? kExitOk : failText(why);
    }
    struct stat a {
    }, b{};
    if (stat(name.c_str(), &a) == 0 && stat(file->c_str(), &b) == 0 && a.st_dev == b.st_dev &&
        a.st_ino == b.st_ino) {
        // The export already is where it was asked for.
        fmt::print("exported the log to {}\n", *file);
        return kExitOk;
    }
    const std::string why = installCopy(name, *file);
    removeServiceCopy(name);
    if (!why.empty())
        return failText(fmt::format("cannot export the log to {}: {}", *file, why));
    fmt::print("exported the log to {}\n", *file);
    return kExitOk;
}

} // namespace jrlctl
