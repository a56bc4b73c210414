// destination.cpp - refusing export destinations that are the store itself.
#include "core/destination.hpp"

#include "core/error.hpp"
#include "core/store_files.hpp"

#include <fmt/format.h>

#include <climits>
#include <cstdlib>
#include <string>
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

int refuseStoreDestination(const std::string &store, const std::string &file)
{
    if (store.empty())
        return kExitOk;
    struct stat dest {
    };
    const bool destExists = ::stat(file.c_str(), &dest) == 0;
    const std::string destName = canonicalName(file);
    for (int which = -1; which < ZTSIM_STORE_COMPANIONS; ++which) {
        // The store itself first, then each file beside it.
        const bool companion = which >= 0;
        const std::string candidate =
            companion ? companionFile(store, static_cast<ztsim_store_companion>(which)) : store;
        struct stat st {
        };
        const bool sameFile = destExists && ::stat(candidate.c_str(), &st) == 0 &&
                              st.st_dev == dest.st_dev && st.st_ino == dest.st_ino;
        const std::string name = canonicalName(candidate);
        if (sameFile || (!destName.empty() && destName == name))
            return failText(fmt::format("cannot export the log to {}: it is the store {}{}", file,
                                        companion ? "file " : "", candidate));
    }
    return kExitOk;
}

} // namespace jrlctl
