#include "output/sink.hpp"

#include "core/error.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <new>
#include <stdio_ext.h>
#include <system_error>
#include <unistd.h>

namespace jrlctl
{
namespace
{

// One line to stderr without anything that could throw again.
void complain(const std::string &text)
{
    const std::string line = "jrlctl: " + text + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

[[noreturn]] void lastResort()
{
    int rc = kExitFailed;
    if (std::exception_ptr p = std::current_exception()) {
        try {
            std::rethrow_exception(p);
        } catch (const std::exception &e) {
            rc = uncaught(e);
        } catch (...) {
            complain("internal error: unknown exception");
        }
    } else {
        complain("internal error: terminated");
    }
    // Whatever stdout still holds may be the cause; it is not flushed again.
    _exit(rc);
}

} // namespace

void writeBytes(std::FILE *out, const void *p, size_t n)
{
    if (n && std::fwrite(p, 1, n, out) != n)
        throw std::system_error(errno ? errno : EIO, std::generic_category(), "cannot write");
}

int outputFailure(int err)
{
    // What failed to go out stays in the buffer; exit must not try to write it again.
    __fpurge(stdout);
    std::clearerr(stdout);
    if (err == EPIPE)
        return kExitBrokenPipe;
    complain(std::string("cannot write the output: ") + std::strerror(err));
    return kExitFailed;
}

int finishOutput(int rc)
{
    errno = 0;
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        const int err = errno ? errno : EIO;
        return outputFailure(err);
    }
    return rc;
}

std::string jsonText(const nlohmann::ordered_json &j, int indent)
{
    return j.dump(indent, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

void installLastResort()
{
    std::set_terminate(lastResort);
}

int uncaught(const std::exception &e)
{
    if (dynamic_cast<const std::filesystem::filesystem_error *>(&e)) {
        complain(std::string("internal error: ") + e.what());
        return kExitFailed;
    }
    // fmt::print and writeBytes report a failed write this way.
    if (const auto *se = dynamic_cast<const std::system_error *>(&e))
        return outputFailure(se->code().value());
    if (dynamic_cast<const std::bad_alloc *>(&e)) {
        complain("out of memory");
        return kExitFailed;
    }
    complain(std::string("internal error: ") + e.what());
    return kExitFailed;
}

} // namespace jrlctl
