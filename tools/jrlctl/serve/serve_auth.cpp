// serve_auth.cpp - accounts, sessions and the login brake of jrlctl serve.
#include "serve/serve_auth.hpp"

#include <crypt.h>
#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <sstream>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace jrlctl::serve
{
namespace
{

// Decides who may log in, and keeps the accounts file, the open sessions and the waits after
// failed logins. Accounts parses the file and rewrites it under a lock; AccountBook holds the
// parsed set as a shared snapshot that refresh replaces, and answers from an empty set until the
// first successful refresh. Sessions and LoginBrake live in memory only, each behind its own
// mutex, so a restart forgets them. A session carries the account's hash from login, which
// stillHolds can compare with the current one.
bool validName(const std::string &n)
{
    if (n.empty() || n.size() > 64)
        return false;
    return std::all_of(n.begin(), n.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '.' || c == '_' || c == '-';
    });
}

// crypt(3) of password with a stored hash (or a new salt) as its setting; empty on failure.
std::string cryptWith(const std::string &password, const std::string &setting)
{
    // crypt_data is large, so it goes on the heap rather than the stack, and it is zeroed before
    // its first use.
    auto data = std::make_unique<crypt_data>();
    std::memset(data.get(), 0, sizeof *data);
    // A stored hash begins with its method and salt, so hashing the right password with it as the
    // setting gives the same string again.
    const char *out = crypt_rn(password.c_str(), setting.c_str(), data.get(), sizeof *data);
    // crypt_rn marks failure with a leading '*'.
    if (!out || out[0] == '*')
        return {};
    return out;
}

std::string newHash(const std::string &password)
{
    char salt[CRYPT_GENSALT_OUTPUT_SIZE];
    // The null pointer lets the library draw the salt's random bytes itself, and a count of 0
    // takes the method's default cost. Hashing one password twice therefore gives two different
    // strings.
    if (!crypt_gensalt_rn("$y$", 0, nullptr, 0, salt, sizeof salt))
        return {};
    return cryptWith(password, salt);
}

// Gathers the differences of all bytes instead of stopping at the first, so the time taken does
// not tell how much of the hash matched. Only a different length returns early.
bool sameText(const std::string &a, const std::string &b)
{
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    for (size_t i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

} // namespace

// Case counts: "administrator" gives nullopt, and load then refuses the file.
std::optional<Role> roleFromName(const std::string &name)
{
    if (name == "ReadOnly")
        return Role::ReadOnly;
    if (name == "Administrator")
        return Role::Administrator;
    return std::nullopt;
}

const char *roleName(Role r)
{
    return r == Role::Administrator ? "Administrator" : "ReadOnly";
}

bool Accounts::load(const std::string &path, std::string &error)
{
    // Cleared before reading, so a failed load leaves an empty or partial set.
    // AccountBook::refresh loads into a new object for that reason.
    accounts_.clear();
    std::ifstream in(path);
    if (!in) {
        if (errno == ENOENT)
            return true;
        error = fmt::format("cannot read the accounts file {}: {}", path, std::strerror(errno));
        return false;
    }
    std::string line;
    for (int n = 1; std::getline(in, line); ++n) {
        if (line.empty() || line[0] == '#')
            continue;
        // Splits at the first two colons, and the rest is the hash. In "ann:ReadOnly:HASH" a is 3
        // and b is 12, so the role is the 8 characters from position 4.
        const size_t a = line.find(':');
        const size_t b = a == std::string::npos ? a : line.find(':', a + 1);
        std::optional<Role> role;
        if (b != std::string::npos)
            role = roleFromName(line.substr(a + 1, b - a - 1));
        // The order matters: role is set only when both colons were found, so a line without them
        // stops at the first test, before a and b are used as positions. The last test refuses an
        // empty hash.
        if (!role || !validName(line.substr(0, a)) || b + 1 >= line.size()) {
            error = fmt::format("{}:{}: not an account line (NAME:ROLE:HASH)", path, n);
            return false;
        }
        Account acc{line.substr(0, a), *role, line.substr(b + 1)};
        // When a name occurs twice, the later line wins.
        accounts_[acc.name] = acc;
    }
    // The hash of a random password that is kept nowhere.
    if (dummyHash_.empty())
        dummyHash_ = newHash(randomHex(16));
    return true;
}

std::optional<Account> Accounts::verify(const std::string &name, const std::string &password) const
{
    // crypt(3) reads a C string: "pw\0more" would be checked as "pw".
    const bool whole =
        name.find('\0') == std::string::npos && password.find('\0') == std::string::npos;
    // A name or password with a NUL is treated as an unknown name, so it still goes through the
    // hashing below.
    auto it = whole ? accounts_.find(name) : accounts_.end();
    const std::string &stored = it != accounts_.end() ? it->second.hash : dummyHash_;
    const std::string got = cryptWith(password, stored);
    // Whether the name exists is judged only after the hashing. An empty result means crypt failed
    // and never counts as a match.
    if (it == accounts_.end() || got.empty() || !sameText(got, stored))
        return std::nullopt;
    return it->second;
}

// The pointer leads into the map, so it must not be used after the next load or the end of this
// object.
const Account *Accounts::find(const std::string &name) const
{
    auto it = accounts_.find(name);
    return it == accounts_.end() ? nullptr : &it->second;
}

bool AccountBook::refresh(std::string &error)
{
    struct stat st {
    };
    std::optional<Stamp> now;
    // Looked at before the file is read: if it changes in between, the stamp kept is the older one
    // and the next refresh reads again. A failed stat leaves now empty.
    if (::stat(path_.c_str(), &st) == 0)
        now = Stamp{st.st_dev, st.st_ino, st.st_size,
                    static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
    std::lock_guard<std::mutex> lock(mutex_);
    // A missing file gives an empty stamp, equal to the initial one, so the generation test is
    // what forces the first reading.
    if (generation_ > 0 && now == stamp_)
        return true;
    auto fresh = std::make_shared<Accounts>();
    // On failure stamp_ stays as it was, so the next refresh tries again instead of taking the bad
    // file as already seen.
    if (!fresh->load(path_, error))
        return false;
    current_ = std::move(fresh);
    stamp_ = now;
    ++generation_;
    return true;
}

std::optional<Account> AccountBook::verify(const std::string &name,
                                           const std::string &password) const
{
    // Only the pointer is copied under the lock. Hashing is slow by design and would otherwise
    // make logins wait for one another; the copy keeps this set alive if refresh replaces it
    // meanwhile.
    std::shared_ptr<const Accounts> accounts;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        accounts = current_;
    }
    return accounts->verify(name, password);
}

// Setting the same password again also gives false, because the new hash has a new salt.
bool AccountBook::stillHolds(const std::string &name, Role role, const std::string &hash) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    const Account *a = current_->find(name);
    return a && a->role == role && a->hash == hash;
}

size_t AccountBook::size() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return current_->size();
}

bool Accounts::addUser(const std::string &path, const std::string &name, Role role,
                       const std::string &password, bool &replaced, std::string &error)
{
    // The allowed characters exclude ':' and line breaks, which would break the NAME:ROLE:HASH
    // line.
    if (!validName(name)) {
        error = "a user name is 1 to 64 letters, digits, '.', '_' or '-'";
        return false;
    }
    if (password.empty()) {
        error = "the password is empty";
        return false;
    }
    // One writer at a time from reading to rename: the others wait and then read its result.
    const std::string lockPath = path + ".lock";
    // The lock sits on a file of its own because the rename below replaces the accounts file: a
    // lock on the old one would not hold back a writer that opens the new one.
    const int lockFd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lockFd < 0) {
        error = fmt::format("cannot lock {}: {}", lockPath, std::strerror(errno));
        return false;
    }
    struct LockHolder {
        int fd;
        ~LockHolder() { ::close(fd); } // closing lets go of the lock
    } holder{lockFd};
    while (::flock(lockFd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            error = fmt::format("cannot lock {}: {}", lockPath, std::strerror(errno));
            return false;
        }
    }
    Accounts current;
    // Read only once the lock is held, so an earlier writer's change is kept. A malformed file
    // stops here and is not overwritten.
    if (!current.load(path, error))
        return false;
    const std::string hash = newHash(password);
    if (hash.empty()) {
        error = "cannot hash the password";
        return false;
    }
    replaced = current.accounts_.count(name) != 0;
    current.accounts_[name] = Account{name, role, hash};

    // The file is written anew from the map, sorted by name, so comments added by hand are lost.
    std::ostringstream text;
    text << "# jrlctl serve accounts: NAME:ROLE:HASH (crypt(3) hashes); edit with "
            "jrlctl serve --add-user\n";
    for (const auto &[n, acc] : current.accounts_)
        text << n << ':' << roleName(acc.role) << ':' << acc.hash << '\n';
    const std::string body = text.str();

    // Placed beside the target, since rename replaces a file in one step only within one file
    // system.
    const std::string tmp = path + ".tmp." + randomHex(6);
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        error = fmt::format("cannot write {}: {}", tmp, std::strerror(errno));
        return false;
    }
    bool ok = true;
    // write may take only part of the data, so the loop goes on from done. An interrupted call is
    // repeated; any other error, or 0 bytes, ends it.
    for (size_t done = 0; ok && done < body.size();) {
        const ssize_t n = ::write(fd, body.data() + done, body.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        done += n > 0 ? static_cast<size_t>(n) : 0;
    }
    // The data must reach the disk before the rename, or a crash could leave the final name on an
    // incomplete file.
    ok = ok && ::fsync(fd) == 0;
    // Kept because close may overwrite errno.
    const int saved = errno;
    ok = ::close(fd) == 0 && ok;
    if (!ok || ::rename(tmp.c_str(), path.c_str()) != 0) {
        error = fmt::format("cannot write {}: {}", path, std::strerror(ok ? errno : saved));
        ::unlink(tmp.c_str());
        return false;
    }
    return true;
}

// The result has two digits per byte: 24 bytes give 48 characters. getrandom may return fewer
// bytes than asked, hence the loop, and a failure throws rather than returning a predictable
// value.
std::string randomHex(size_t bytes)
{
    std::vector<unsigned char> buf(bytes);
    for (size_t got = 0; got < bytes;) {
        const ssize_t n = getrandom(buf.data() + got, bytes - got, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw std::runtime_error("no random bytes");
        got += static_cast<size_t>(n);
    }
    std::string out;
    for (unsigned char c : buf)
        out += fmt::format("{:02x}", c);
    return out;
}

std::optional<std::pair<Session, std::string>> Sessions::open(const Account &a)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Idle sessions go first, so they do not count against the limit.
    expire();
    if (byToken_.size() >= kMaxSessions)
        return std::nullopt;
    // The id names the session in lookups and in close, while the separate, longer token is what
    // byToken accepts. The role is a copy from login and does not follow later changes.
    Session s{randomHex(8), a.name, a.role, std::chrono::steady_clock::now(), a.hash};
    std::string token = randomHex(24);
    byToken_[token] = s;
    return std::pair{s, token};
}

std::optional<Session> Sessions::byToken(const std::string &token)
{
    std::lock_guard<std::mutex> lock(mutex_);
    expire();
    auto it = byToken_.find(token);
    if (it == byToken_.end())
        return std::nullopt;
    // This is the only place that extends a session: byId and all leave lastUsed alone, so listing
    // sessions does not keep them open.
    it->second.lastUsed = std::chrono::steady_clock::now();
    return it->second;
}

std::optional<Session> Sessions::byId(const std::string &id)
{
    std::lock_guard<std::mutex> lock(mutex_);
    expire();
    for (const auto &[token, s] : byToken_)
        if (s.id == id)
            return s;
    return std::nullopt;
}

bool Sessions::close(const std::string &id)
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = byToken_.begin(); it != byToken_.end(); ++it)
        if (it->second.id == id) {
            byToken_.erase(it);
            return true;
        }
    return false;
}

// drop runs with mutex_ held, so it must not call back into this object, which would deadlock.
void Sessions::closeIf(const std::function<bool(const Session &)> &drop)
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = byToken_.begin(); it != byToken_.end();)
        it = drop(it->second) ? byToken_.erase(it) : std::next(it);
}

// Keyed by id, so the tokens do not leave the class.
std::map<std::string, Session> Sessions::all()
{
    std::lock_guard<std::mutex> lock(mutex_);
    expire();
    std::map<std::string, Session> out;
    for (const auto &[token, s] : byToken_)
        out[s.id] = s;
    return out;
}

// The caller must hold mutex_. The steady clock keeps changes of the system time from ending or
// extending sessions.
void Sessions::expire()
{
    const auto now = std::chrono::steady_clock::now();
    for (auto it = byToken_.begin(); it != byToken_.end();)
        it = now - it->second.lastUsed > kIdleLimit ? byToken_.erase(it) : std::next(it);
}

long LoginBrake::waitFor(const std::string &address)
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = states_.find(address);
    if (it == states_.end())
        return 0;
    const auto left = it->second.until - std::chrono::steady_clock::now();
    // Rounded up, so 0.2 s left is reported as 1 and never as 0, which would mean the address may
    // try now.
    return left.count() > 0
               ? static_cast<long>(std::chrono::ceil<std::chrono::seconds>(left).count())
               : 0;
}

void LoginBrake::failed(const std::string &address)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Many addresses that failed once and went away must not grow the table without end: past
    // kMaxTracked, those not braked now are forgotten.
    if (states_.size() >= kMaxTracked) {
        const auto now = std::chrono::steady_clock::now();
        // Forgetting an address also resets its count of failures; those still waiting keep
        // theirs.
        for (auto it = states_.begin(); it != states_.end();)
            it = it->second.until <= now ? states_.erase(it) : std::next(it);
    }
    State &s = states_[address];
    ++s.failures;
    if (s.failures >= kFree) {
        // The fifth failure gives 1 << 0 = 1 s, the sixth 2 s, the tenth 32 s. From the eleventh
        // on, steps stays at 6 and the 64 s are cut to kMaxDelay, 60 s; the limit also keeps the
        // shift in range.
        const int steps = std::min(s.failures - kFree, 6);
        const auto delay =
            std::min<std::chrono::seconds>(std::chrono::seconds(1L << steps), kMaxDelay);
        s.until = std::chrono::steady_clock::now() + delay;
    }
}

void LoginBrake::succeeded(const std::string &address)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Drops the count as well as the wait, so only failures in a row add up.
    states_.erase(address);
}

} // namespace jrlctl::serve
