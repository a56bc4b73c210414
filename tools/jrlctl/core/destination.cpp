// destination.cpp - refusing export destinations that are the store itself.
#include "core/destination.hpp"

#include "core/error.hpp"

#include <fmt/format.h>

#include <climits>
#include <cstdlib>
#include <sys/stat.h>

namespace jrlctl
{
namespace
{

// The path with its directory resolved (links and dots), the last name kept as written; empty
// when the directory cannot be resolved.
std::string canonicalName(const std::string &path)
{
    const size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "."
                            : slash == 0               ? "/"
                                                       : path.substr(0, slash);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    char buf[PATH_MAX];
    if (::realpath(dir.c_str(), buf) == nullptr)
        return {};
    return std::string(buf) + "/" + base;
}

} // namespace

int refuseStoreDestination(const std::string &file)
{
    const char *store = std::getenv("ZTJRL_STORE");
    if (store == nullptr || *store == '\0')
        return kExitOk;
    struct stat dest {
    };
    const bool destExists = ::stat(file.c_str(), &dest) == 0;
    const std::string destName = canonicalName(file);
    for (const char *suffix : {"", "-wal", "-shm", "-journal", "-queue"}) {
        const std::string candidate = std::string(store) + suffix;
        struct stat st {
        };
        const bool sameFile = destExists && ::stat(candidate.c_str(), &st) == 0 &&
                              st.st_dev == dest.st_dev && st.st_ino == dest.st_ino;
        const std::string name = canonicalName(candidate);
        if (sameFile || (!destName.empty() && destName == name))
            return failText(fmt::format("cannot export the log to {}: it is the store {}{}", file,
                                        *suffix ? "file " : "",
                                        *suffix ? candidate : std::string(store)));
    }
    return kExitOk;
}

} // namespace jrlctl
