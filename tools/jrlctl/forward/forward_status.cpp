/*
 * Saves a forwarding run's progress as key=value text and loads it back. The writer fills a
 * temporary file and renames it over the old one, so a reader opening the path meets either the
 * previous status or the new one, not a half-written mix. Both functions share the key names, so a
 * key renamed in one must be renamed in the other.
 */
#include "forward/forward_status.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <unistd.h>

namespace jrlctl
{

std::string statusPath(const std::string &statePath)
{
    return statePath + ".status";
}

bool writeStatus(const std::string &path, const ForwardStatus &st, std::string *why)
{
    // One line, however the error text reads.
    std::string error = st.lastError;
    // The reader works line by line and a later key wins: an error of "x\npid=1" left as it is
    // would replace the real pid with 1.
    for (char &c : error)
        if (c == '\n' || c == '\r')
            c = ' ';
    const std::string text = fmt::format(
        "# jrlctl forward: what the last run did (written as it runs)\n"
        "destination={}\npid={}\nupdated={}\nlast_success={}\nlast_error_time={}\n"
        "last_error={}\nretries={}\nretries_in_a_row={}\nevents_sent={}\npass_events={}\n"
        "pass_seconds={:.6f}\n",
        st.destination, st.pid, st.updated, st.lastSuccess, st.lastErrorTime, error, st.retries,
        st.retriesInARow, st.eventsSent, st.passEvents, st.passSeconds);
    // Created beside the target because rename cannot cross file systems.
    std::string tmp = path + ".XXXXXX";
    const int fd = mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0) {
        *why = fmt::format("cannot write the status file {}: {}", path, std::strerror(errno));
        return false;
    }
    const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    // Kept now, since close may change errno before the message is built.
    const int err = errno;
    ::close(fd);
    if (!ok || std::rename(tmp.c_str(), path.c_str()) != 0) {
        *why = fmt::format("cannot write the status file {}: {}", path,
                           std::strerror(ok ? errno : err));
        ::unlink(tmp.c_str());
        return false;
    }
    return true;
}

std::optional<ForwardStatus> readStatus(const std::string &path)
{
    std::ifstream in(path);
    if (!in)
        return std::nullopt;
    ForwardStatus st;
    bool any = false;
    for (std::string line; std::getline(in, line);) {
        // Only the first '=' splits, so "last_error=a=b" gives the value "a=b".
        const size_t eq = line.find('=');
        if (line.empty() || line[0] == '#' || eq == std::string::npos)
            continue;
        const std::string key = line.substr(0, eq), v = line.substr(eq + 1);
        const char *c = v.c_str();
        // Set even for a key not known below, which is otherwise ignored; fields whose keys are
        // absent keep their defaults.
        any = true;
        if (key == "destination")
            st.destination = v;
        else if (key == "pid")
            st.pid = std::atoi(c);
        else if (key == "updated")
            st.updated = std::strtoll(c, nullptr, 10);
        else if (key == "last_success")
            st.lastSuccess = std::strtoll(c, nullptr, 10);
        else if (key == "last_error_time")
            st.lastErrorTime = std::strtoll(c, nullptr, 10);
        else if (key == "last_error")
            st.lastError = v;
        else if (key == "retries")
            st.retries = std::strtoull(c, nullptr, 10);
        else if (key == "retries_in_a_row")
            st.retriesInARow = std::strtoull(c, nullptr, 10);
        else if (key == "events_sent")
            st.eventsSent = std::strtoull(c, nullptr, 10);
        else if (key == "pass_events")
            st.passEvents = std::strtoull(c, nullptr, 10);
        else if (key == "pass_seconds")
            st.passSeconds = std::strtod(c, nullptr);
    }
    // An empty file, or one with only comments, counts as no status.
    if (!any)
        return std::nullopt;
    return st;
}

} // namespace jrlctl
