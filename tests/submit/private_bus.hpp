// private_bus.hpp - a private message bus, and the stand-in log manager on it, for one test.
//
// PrivateBus::start runs dbus-daemon with tests/submit/bus.conf on a unix socket in a new temp
// directory, waits until it listens, optionally starts jrlmgr_testsvc on it and waits until the
// service owns its name, then points DBUS_SYSTEM_BUS_ADDRESS at the socket so that the
// library's sd_bus_default_system connects there. The destructor stops both processes (SIGTERM,
// then SIGKILL after a grace period), reaps them, removes the directory and restores the
// variable. Children also get SIGKILL when the test process dies, so a crash leaves nothing
// running.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zttest
{

// One SubmitJRLog call as the service received it.
struct ReceivedCall {
    std::string signature;
    std::string interface;
    unsigned kind = 0;
    unsigned size = 0;
    unsigned category = 0;
    uint32_t seq = 0;
    unsigned agent = 0;
    unsigned severity = 0;
    uint64_t timestamp = 0;
    std::string messageID;
    unsigned tlvCount = 0;
    std::vector<std::pair<std::string, std::string>> entries;

    // The values of every entry with this key, in the order they were sent.
    std::vector<std::string> values(const std::string &key) const;
};

class PrivateBus
{
  public:
    enum class With { Service, NoService };

    // Empty with *error set when the daemon or the service could not be started.
    static std::unique_ptr<PrivateBus> start(With with, std::string *error);
    ~PrivateBus();
    PrivateBus(const PrivateBus &) = delete;
    PrivateBus &operator=(const PrivateBus &) = delete;

    // Stops the service now; true when it exited by itself with status 0 (under the sanitizers
    // that includes its own leak check).
    bool stopService();

    const std::string &address() const { return address_; }
    const std::string &dir() const { return dir_; }

    // How the service answers the next SubmitJRLog calls: "value" with value, "error" or
    // "wrongtype" (see jrlmgr_testsvc). False when the control call failed.
    bool setReply(const std::string &how, int32_t value = 0);
    // The calls received since the last take, oldest first; nullopt when the control call
    // failed.
    std::optional<std::vector<ReceivedCall>> takeCalls();

  private:
    PrivateBus() = default;
    bool control(const char *member, const char *types, std::string *reply, const char *how,
                 int32_t value);

    std::string dir_;
    std::string address_;
    pid_t daemon_ = -1;
    pid_t service_ = -1;
    std::optional<std::string> savedAddress_;
};

// True when this thread holds no cached default system bus connection. The library must drop
// its reference after every call, or the next test's calls would go to the old bus.
bool noDefaultSystemBus();

} // namespace zttest
