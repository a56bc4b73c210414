// journal_export.cpp - `jrlctl export --format journal`: the log (or its events after a sequence
// number), oldest first, in the systemd Journal Export Format, for systemd-journal-remote (`... |
// systemd-journal-remote -o FILE.journal -`) and journalctl's filters (JRL_MESSAGE_ID=...,
// PRIORITY=...).
#include "core/destination.hpp"
#include "forward/forward.hpp"
#include "forward/journal_transport.hpp"

#include "core/error.hpp"
#include "core/library.hpp"
#include "core/status.hpp"
#include "core/walk.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace jrlctl
{
int cmdExportJournal(const std::optional<std::string> &destination, const std::string &identifier,
                     uint32_t after, const std::string &store)
{
    // "-" is standard output, as for the other export formats.
    const std::optional<std::string> file =
        destination && *destination != "-" ? destination : std::nullopt;
    uint32_t first = 0, last = 0;
    bool any = logRange(first, last);
    if (any && after >= last)
        any = false; // nothing after it: an empty export
    else if (any && after >= first)
        first = after + 1;
    if (!any && storeProblem())
        return fail("cannot read the log's range", SM_STATUS_FAILURE);
    // A file is written beside its destination and renamed into place when whole, so a failed
    // export leaves what was there before.
    std::FILE *out = stdout;
    std::string temp;
    if (file) {
        if (int rc = refuseStoreDestination(store, *file); rc != kExitOk)
            return rc;
        temp = *file + ".jrlctl-XXXXXX";
        const int fd = mkostemp(temp.data(), O_CLOEXEC);
        out = fd < 0 ? nullptr : fdopen(fd, "wb");
        if (!out) {
            const int err = errno;
            if (fd >= 0) {
                ::close(fd);
                ::unlink(temp.c_str());
            }
            return failText(fmt::format("cannot write {}: {}", *file, std::strerror(err)));
        }
    }
    JournalOptions o;
    o.identifier = identifier;
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) == 0)
        o.hostname = host;
    const std::string bootId = hostBootId();
    int rc = kExitOk;
    size_t count = 0;
    for (uint32_t next = first; any && next <= last && next != 0;) {
        const uint32_t hi =
            last - next + 1 > kOldestFirstWindow ? next + kOldestFirstWindow - 1 : last;
        std::vector<ForwardEvent> events;
        if (int32_t st = readEvents(next, hi, events); st != SM_STATUS_SUCCESS) {
            rc = fail(fmt::format("cannot read events {}..{}", next, hi), st);
            break;
        }
        std::string text;
        for (const ForwardEvent &e : events)
            appendShippedEntry(text, e, o, bootId);
        if (std::fwrite(text.data(), 1, text.size(), out) != text.size()) {
            rc = failText(fmt::format("cannot write the export: {}", std::strerror(errno)));
            break;
        }
        count += events.size();
        next = hi + 1;
    }
    if (std::fflush(out) != 0 && rc == kExitOk)
        rc = failText(fmt::format("cannot write the export: {}", std::strerror(errno)));
    if (file) {
        if (rc == kExitOk && fsync(fileno(out)) != 0)
            rc = failText(fmt::format("cannot write {}: {}", *file, std::strerror(errno)));
        if (std::fclose(out) != 0 && rc == kExitOk)
            rc = failText(fmt::format("cannot write {}: {}", *file, std::strerror(errno)));
        if (rc == kExitOk && std::rename(temp.c_str(), file->c_str()) != 0)
            rc = failText(fmt::format("cannot write {}: {}", *file, std::strerror(errno)));
        if (rc != kExitOk)
            ::unlink(temp.c_str());
        if (rc == kExitOk)
            fmt::print("exported {} event{} to {} (Journal Export Format)\n", count,
                       count == 1 ? "" : "s", *file);
    }
    return rc;
}

} // namespace jrlctl
