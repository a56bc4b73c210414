// serve_auth.hpp - who may use jrlctl serve: the accounts file, Redfish sessions and the brake
// on failed logins.
//
// The accounts file holds one account a line, "NAME:ROLE:HASH", HASH being a crypt(3) hash
// (yescrypt, salted); '#' starts a comment. It is written only by `jrlctl serve --add-user`:
// under an exclusive lock on "PATH.lock", read, changed and replaced whole (temporary file,
// then rename) with mode 0600, so concurrent writers all land. There is no built-in account: a
// server without accounts answers only what needs no credentials.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <sys/types.h>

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
    // The account when name and password match one, compared whole: a NUL in either is
    // refused. The check costs the same whether or not the name exists.
    std::optional<Account> verify(const std::string &name, const std::string &password) const;
    size_t size() const { return accounts_.size(); }
    const Account *find(const std::string &name) const;

    // Adds the account or replaces the password and role of an existing one, and writes the
    // file. Returns false with error set on a bad name, an empty password or a write failure.
    static bool addUser(const std::string &path, const std::string &name, Role role,
                        const std::string &password, bool &replaced, std::string &error);

  private:
    std::map<std::string, Account> accounts_;
    std::string dummyHash_; // checked against when the name is unknown
};

// The accounts of a running server: the file is looked at (identity, size, modification time)
// on every refresh and read again when it changed. A file that became unreadable or malformed
// leaves the accounts read before in force.
class AccountBook
{
  public:
    explicit AccountBook(std::string path) : path_(std::move(path)) {}
    // false with error set when the file changed and cannot be read.
    bool refresh(std::string &error);
    std::optional<Account> verify(const std::string &name, const std::string &password) const;
    // Whether the account still exists with that role and hash.
    bool stillHolds(const std::string &name, Role role, const std::string &hash) const;
    size_t size() const;
    // Counts the readings of the file (starting at 1).
    uint64_t generation() const { return generation_.load(); }

  private:
    struct Stamp {
        dev_t dev = 0;
        ino_t ino = 0;
        off_t size = -1;
        int64_t mtimeNs = -1;
        bool operator==(const Stamp &) const = default;
    };
    std::string path_;
    mutable std::mutex mutex_;
    std::shared_ptr<const Accounts> current_ = std::make_shared<Accounts>();
    std::optional<Stamp> stamp_;
    std::atomic<uint64_t> generation_{0};
};

// Redfish sessions: a token handed out at login, valid until logout or idle for too long.
struct Session {
    std::string id;
    std::string user;
    Role role = Role::ReadOnly;
    std::chrono::steady_clock::time_point lastUsed;
    std::string accountStamp; // the account's hash at login: a new password ends the session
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
    // Closes every session for which drop answers true.
    void closeIf(const std::function<bool(const Session &)> &drop);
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
