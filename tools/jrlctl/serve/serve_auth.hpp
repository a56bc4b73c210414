// serve_auth.hpp - who may use jrlctl serve: the accounts file, Redfish sessions and the brake
// on failed logins.
//
// The accounts file holds one account a line, "NAME:ROLE:HASH", HASH being a crypt(3) hash
// (yescrypt, salted); '#' starts a comment. It is written only by `jrlctl serve --add-user`,
// replaced whole (temporary file, then rename) with mode 0600. There is no built-in account:
// a server without accounts answers only what needs no credentials.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace jrlctl::serve
{

enum class Role { ReadOnly, Administrator };

std::optional<Role> roleFromName(const std::string &name);
const char *roleName(Role r);

struct Account {
    std::string name;
    Role role = Role::ReadOnly;
    std::string hash;
};

class Accounts
{
  public:
    // Reads the file; false with error set when it cannot be read or a line is malformed. A
    // missing file is an empty set of accounts.
    bool load(const std::string &path, std::string &error);
    // The account when name and password match one; the check costs the same whether or not
    // the name exists.
    std::optional<Account> verify(const std::string &name, const std::string &password) const;
    size_t size() const { return accounts_.size(); }

    // Adds the account or replaces the password and role of an existing one, and writes the
    // file. Returns false with error set on a bad name, an empty password or a write failure.
    static bool addUser(const std::string &path, const std::string &name, Role role,
                        const std::string &password, bool &replaced, std::string &error);

  private:
    std::map<std::string, Account> accounts_;
    std::string dummyHash_; // checked against when the name is unknown
};

// Redfish sessions: a token handed out at login, valid until logout or idle for too long.
struct Session {
    std::string id;
    std::string user;
    Role role = Role::ReadOnly;
    std::chrono::steady_clock::time_point lastUsed;
};

class Sessions
{
  public:
    static constexpr std::chrono::minutes kIdleLimit{30};
    static constexpr size_t kMaxSessions = 256;

    // A new session and its token; nullopt when there are kMaxSessions already.
    std::optional<std::pair<Session, std::string>> open(const Account &a);
    std::optional<Session> byToken(const std::string &token);
    std::optional<Session> byId(const std::string &id);
    bool close(const std::string &id);
    std::map<std::string, Session> all();

  private:
    void expire();
    std::mutex mutex_;
    std::map<std::string, Session> byToken_; // token -> session
};

// Failed logins per client address: after kFree failures in a row, each further attempt waits
// twice as long as the one before (1 s, 2 s, ... up to kMaxDelay) before it is heard again.
class LoginBrake
{
  public:
    static constexpr int kFree = 5;
    static constexpr std::chrono::seconds kMaxDelay{60};
    static constexpr size_t kMaxTracked = 4096;

    // Seconds the address must still wait, 0 when it may try now.
    long waitFor(const std::string &address);
    void failed(const std::string &address);
    void succeeded(const std::string &address);

  private:
    struct State {
        int failures = 0;
        std::chrono::steady_clock::time_point until;
    };
    std::mutex mutex_;
    std::map<std::string, State> states_;
};

// Random bytes as lowercase hex (getrandom(2)).
std::string randomHex(size_t bytes);

} // namespace jrlctl::serve
