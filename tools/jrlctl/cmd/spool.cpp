// spool.cpp - "jrlctl spool list" and "jrlctl spool replay [--dry-run]".
//
// The library appends an entry to the spool file whenever the log service cannot take an event
// (a little-endian u32 length, then the payload: a u32 submission kind and the event record,
// or an XML document and a NUL). Replay hands each entry, oldest first, to the service as the
// library would have, with the record's own header (time stamp included), and removes it from
// the file once the service took it.
//
// Replay holds the writers' lock (flock on the spool file) from start to end, so nothing is
// appended while it runs. An entry is removed by writing the rest of the file to a new locked
// file in the same directory and renaming it over the spool file; writers that were waiting on
// the old file notice it was replaced and take the new one. A crash therefore leaves either the
// old file or the new one, never a mix. Before an entry goes to the service its bytes, the file
// it lies in and the log's last sequence number are noted in DMDownJRLog.replaying beside the
// spool file; a replay that finds that note for the first entry of the same file looks in the
// log for the event (after the noted sequence number, same header and message) and only
// removes it when the service had stored it already. So an event is never lost and, for event
// records, never stored twice; a comment or XML entry interrupted in flight is sent once more.
//
// A file that ends inside an entry (a writer stopped part-way) is listed with its whole entries
// and a note on the torn tail; replay leaves the tail for the next writer, which cuts it.
#include "cmd/spool.hpp"

#include "cmd/command.hpp"
#include "cmd/commands.hpp"
#include "core/library.hpp"
#include "core/record_view.hpp"
#include "core/walk.hpp"

#include "common/endpoints.hpp"
#include "submit/propertymap.hpp"
#include "submit/spool_file.hpp"
#include "submit/spool_format.hpp"

#include "dataabstraction.hpp"
#include "ztjrlwrap.h"

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace jrlctl
{
namespace
{

using ztjrl::submit::lockExclusive;
using ztjrl::submit::writeAll;

constexpr const char kSpoolPath[] = JRL_SPOOL_DIRECTORY JRL_SPOOL_FILE_NAME;
constexpr const char kNotePath[] = JRL_SPOOL_DIRECTORY JRL_SPOOL_FILE_NAME ".replaying";
constexpr const char kNextPath[] = JRL_SPOOL_DIRECTORY JRL_SPOOL_FILE_NAME ".next";
constexpr const char *kService = ztjrl::endpoints::kJrlService;
constexpr const char *kObjectPath = ztjrl::endpoints::kJrlObjectPath;
constexpr char kNoteMagic[8] = {'J', 'R', 'L', 'R', 'P', 'L', 'Y', '1'};

class Fd
{
  public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    Fd(Fd &&o) noexcept : fd_(o.release()) {}
    Fd &operator=(Fd &&o) noexcept
    {
        reset(o.release());
        return *this;
    }
    ~Fd() { reset(); }
    int get() const { return fd_; }
    int release()
    {
        int f = fd_;
        fd_ = -1;
        return f;
    }
    void reset(int f = -1)
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = f;
    }

  private:
    int fd_;
};

bool readAll(int fd, std::vector<uint8_t> &out)
{
    struct stat st {
    };
    if (::fstat(fd, &st) != 0)
        return false;
    out.resize(static_cast<size_t>(st.st_size));
    size_t at = 0;
    while (at < out.size()) {
        const ssize_t n = ::pread(fd, out.data() + at, out.size() - at, static_cast<off_t>(at));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        at += static_cast<size_t>(n);
    }
    return true;
}

// The spool file opened and locked, and what it held then.
struct Locked {
    Fd fd;
    struct stat st {
    };
    std::vector<uint8_t> bytes;
};

// Opens and locks the spool file as its writers do (never through a link, never a FIFO,
// following a file that another replay replaced meanwhile); read only unless forWriting. No value
// and errnoOut = ENOENT when there is no file.
std::optional<Locked> openLocked(int &errnoOut, bool forWriting)
{
    ztjrl::submit::LockedSpool spool;
    if (ztjrl::submit::openLockedSpool(kSpoolPath, forWriting ? O_RDWR : O_RDONLY, 0, spool) !=
        ztjrl::submit::SpoolOpen::Locked) {
        // Moving: replaced under it every time; another replay is busy with the file.
        errnoOut = spool.file.fd >= 0 ? EAGAIN : errno;
        return std::nullopt;
    }
    Locked l;
    l.fd.reset(std::exchange(spool.file.fd, -1));
    l.st = spool.info;
    if (!readAll(l.fd.get(), l.bytes)) {
        errnoOut = errno ? errno : EIO;
        return std::nullopt;
    }
    return l;
}

std::string kindName(uint32_t kind)
{
    switch (kind) {
    case JRL_SUBMIT_KIND_EVENT:
        return "event";
    case JRL_SUBMIT_KIND_COMMENT:
        return "comment";
    default:
        return fmt::format("xml({})", kind);
    }
}

bool isRecordKind(uint32_t kind)
{
    return kind == JRL_SUBMIT_KIND_EVENT || kind == JRL_SUBMIT_KIND_COMMENT;
}

// One entry's payload split into kind and body.
struct Payload {
    uint32_t kind = 0;
    const uint8_t *body = nullptr;
    size_t bodySize = 0;
};

std::optional<Payload> payloadOf(const std::vector<uint8_t> &file, const ztjrl::spool::EntryRef &e)
{
    if (e.length < ztjrl::spool::kLengthSize)
        return std::nullopt;
    const uint8_t *p = file.data() + e.offset + ztjrl::spool::kLengthSize;
    return Payload{ztjrl::load<uint32_t>(p, 0), p + 4, e.length - 4u};
}

std::string printable(std::string_view s, size_t max)
{
    std::string out;
    for (char c : s.substr(0, max))
        out += (c >= 0x20 && c < 0x7f) ? c : ' ';
    if (s.size() > max)
        out += "...";
    return out;
}

// A one-line description of an entry's content.
std::string describe(const Payload &p)
{
    if (isRecordKind(p.kind)) {
        auto e = decodeRecord(p.body, p.bodySize);
        if (!e || e->size != p.bodySize)
            return "not a readable event record";
        std::string text;
        if (const Attribute *m = findAttribute(*e, TLV_TAG_JRL_Message))
            text = valueText(*m);
        if (p.kind == JRL_SUBMIT_KIND_COMMENT) {
            std::string c;
            if (const Attribute *a = findAttribute(*e, TLV_TAG_JRL_Comment))
                if (auto v = comment(*a))
                    c = v->user + ": " + v->text;
            return fmt::format("on event {}: {}", e->seq, printable(c, 60));
        }
        return fmt::format("{} {} agent {} category {} severity {}: {}", localTime(e->timestamp),
                           e->messageId, e->agent, e->category, e->severity, printable(text, 60));
    }
    std::string_view xml(reinterpret_cast<const char *>(p.body), p.bodySize);
    if (!xml.empty() && xml.back() == '\0')
        xml.remove_suffix(1);
    return printable(xml, 60);
}

std::string tailNote(const ztjrl::spool::Walk &w, size_t fileSize)
{
    const size_t rest = fileSize - static_cast<size_t>(w.wholeEnd);
    if (w.tail == ztjrl::spool::Tail::Torn)
        return fmt::format("torn tail at offset {}: {} byte{} of an entry a writer did not "
                           "finish",
                           w.wholeEnd, rest, rest == 1 ? "" : "s");
    if (w.tail == ztjrl::spool::Tail::Invalid)
        return fmt::format("not a spool entry at offset {}: {} byte{} not read", w.wholeEnd, rest,
                           rest == 1 ? "" : "s");
    return {};
}

int cmdSpoolList()
{
    int err = 0;
    std::optional<Locked> l = openLocked(err, false);
    if (!l) {
        if (err == ENOENT) {
            fmt::print("the spool file {} does not exist\n", kSpoolPath);
            return kExitOk;
        }
        return failText(fmt::format("cannot read the spool file {}: {}", kSpoolPath,
                                    err == EINVAL ? "not a regular file" : std::strerror(err)));
    }
    ::flock(l->fd.get(), LOCK_UN);
    const ztjrl::spool::Walk w = ztjrl::spool::walkEntries(l->bytes);
    fmt::print("{:>5}  {:>8}  {:>6}  {:<8}  {}\n", "ENTRY", "OFFSET", "SIZE", "KIND", "CONTENT");
    for (size_t i = 0; i < w.entries.size(); ++i) {
        const auto &e = w.entries[i];
        const auto p = payloadOf(l->bytes, e);
        fmt::print("{:>5}  {:>8}  {:>6}  {:<8}  {}\n", i + 1, e.offset, e.length,
                   p ? kindName(p->kind) : "-", p ? describe(*p) : "payload shorter than a kind");
    }
    fmt::print("{} entr{}\n", w.entries.size(), w.entries.size() == 1 ? "y" : "ies");
    if (std::string note = tailNote(w, l->bytes.size()); !note.empty())
        fmt::print("{}\n", note);
    return kExitOk;
}

// ---- Replay ----------------------------------------------------------------------------

// The note written before an entry goes to the service.
struct Note {
    uint64_t dev = 0, ino = 0;
    uint32_t lastSeq = 0; // the log's last sequence number before the submission
    uint32_t hadLog = 0;  // 0: the log was empty
    std::vector<uint8_t> entry;
};

void putU64(std::vector<uint8_t> &v, uint64_t x)
{
    for (int i = 0; i < 8; ++i)
        v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}
uint64_t getU64(const uint8_t *p)
{
    uint64_t x = 0;
    for (int i = 7; i >= 0; --i)
        x = x << 8 | p[i];
    return x;
}

bool writeNote(const Note &n)
{
    std::vector<uint8_t> v(kNoteMagic, kNoteMagic + sizeof kNoteMagic);
    putU64(v, n.dev);
    putU64(v, n.ino);
    putU64(v, uint64_t{n.lastSeq} | uint64_t{n.hadLog} << 32);
    putU64(v, n.entry.size());
    v.insert(v.end(), n.entry.begin(), n.entry.end());
    Fd fd(::open(kNotePath, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    return fd.get() >= 0 && writeAll(fd.get(), v.data(), v.size()) && ::fsync(fd.get()) == 0;
}

// The note, when there is a whole one. A note cut short was being written when replay
// stopped, so its entry had not been sent.
std::optional<Note> readNote()
{
    Fd fd(::open(kNotePath, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    std::vector<uint8_t> v;
    struct stat st {
    };
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
        !readAll(fd.get(), v))
        return std::nullopt;
    if (v.size() < 40 || std::memcmp(v.data(), kNoteMagic, 8) != 0)
        return std::nullopt;
    Note n;
    n.dev = getU64(v.data() + 8);
    n.ino = getU64(v.data() + 16);
    const uint64_t seq = getU64(v.data() + 24);
    n.lastSeq = static_cast<uint32_t>(seq);
    n.hadLog = static_cast<uint32_t>(seq >> 32);
    if (getU64(v.data() + 32) != v.size() - 40)
        return std::nullopt;
    n.entry.assign(v.begin() + 40, v.end());
    return n;
}

std::string messageOf(const EventView &e)
{
    const Attribute *m = findAttribute(e, TLV_TAG_JRL_Message);
    return m ? valueText(*m) : std::string();
}

// True when the log holds, after note.lastSeq, an event with the header and message of the
// spooled record.
bool storedAfter(const Note &note, const EventView &spooled)
{
    uint32_t first = 0, last = 0;
    if (!logRange(first, last))
        return false;
    const uint32_t from = note.hadLog ? note.lastSeq + 1 : first;
    if (last < from)
        return false;
    bool found = false;
    walkLog({}, last, from - 1, [&](const EventView &e) {
        found = e.timestamp == spooled.timestamp && e.messageId == spooled.messageId &&
                e.agent == spooled.agent && e.category == spooled.category &&
                e.severity == spooled.severity && messageOf(e) == messageOf(spooled);
        return !found;
    });
    return found;
}

// Hands one payload to the service; 0 when it took it. why says what went wrong otherwise.
int submitPayload(const Payload &p, std::string &why)
{
    try {
        if (isRecordKind(p.kind)) {
            auto e = decodeRecord(p.body, p.bodySize);
            if (!e || e->size != p.bodySize) {
                why = "not a readable event record";
                return -2;
            }
            ztjrl::submit::PropertyMap props;
            if (!ztjrl::submit::SerializeTLVsToPropertyMap(
                    reinterpret_cast<const JRLogEventHeader *>(p.body), props)) {
                why = "its attributes do not lie inside the record";
                return -2;
            }
            const int rc = DataAbstraction::JRL::SubmitJRLog(
                kService, kObjectPath, static_cast<uint16_t>(p.kind), e->size, e->category, e->seq,
                e->agent, e->severity, static_cast<uint64_t>(e->timestamp), e->messageId,
                static_cast<uint16_t>(e->tlvCount), props);
            if (rc != 0)
                why = fmt::format("the service answered {}", rc);
            return rc;
        }
        std::string xml(reinterpret_cast<const char *>(p.body), p.bodySize);
        if (!xml.empty() && xml.back() == '\0')
            xml.pop_back();
        const int rc = DataAbstraction::JRL::SubmitJRLogXml(kService, kObjectPath, xml,
                                                            static_cast<uint16_t>(p.kind));
        if (rc != 0)
            why = fmt::format("the service answered {}", rc);
        return rc;
    } catch (const std::exception &e) {
        why = e.what();
    } catch (...) {
        why = "unknown exception";
    }
    return -1;
}

// Replaces the spool file by one holding rest, locked before it takes the file's name; the
// new file's descriptor replaces l.fd (the old one's lock goes with it). An empty rest leaves
// an empty file, so the file always changes identity when an entry goes.
bool replaceSpool(Locked &l, const std::vector<uint8_t> &rest)
{
    ::unlink(kNextPath);
    Fd next(::open(kNextPath, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (next.get() < 0 || !lockExclusive(next.get()) ||
        !writeAll(next.get(), rest.data(), rest.size()) || ::fsync(next.get()) != 0 ||
        ::rename(kNextPath, kSpoolPath) != 0) {
        ::unlink(kNextPath);
        return false;
    }
    l.fd = std::move(next);
    ::fstat(l.fd.get(), &l.st);
    l.bytes = rest;
    return true;
}

int cmdSpoolReplay(bool dryRun)
{
    int err = 0;
    std::optional<Locked> l = openLocked(err, !dryRun);
    if (!l) {
        if (err == ENOENT) {
            fmt::print("nothing to replay: the spool file {} does not exist\n", kSpoolPath);
            return kExitOk;
        }
        return failText(fmt::format("cannot read the spool file {}: {}", kSpoolPath,
                                    err == EINVAL ? "not a regular file" : std::strerror(err)));
    }
    ztjrl::spool::Walk w = ztjrl::spool::walkEntries(l->bytes);
    const std::string note = tailNote(w, l->bytes.size());
    if (dryRun) {
        for (size_t i = 0; i < w.entries.size(); ++i) {
            const auto p = payloadOf(l->bytes, w.entries[i]);
            fmt::print("would replay entry {}: {} {}\n", i + 1, p ? kindName(p->kind) : "-",
                       p ? describe(*p) : "payload shorter than a kind");
        }
        fmt::print("{} entr{} to replay\n", w.entries.size(), w.entries.size() == 1 ? "y" : "ies");
        if (!note.empty())
            fmt::print("{}\n", note);
        return kExitOk;
    }

    std::optional<Note> inFlight = readNote();
    size_t replayed = 0;
    const size_t total = w.entries.size();
    while (!w.entries.empty()) {
        const ztjrl::spool::EntryRef e = w.entries.front();
        const std::vector<uint8_t> entry(l->bytes.begin() + static_cast<long>(e.offset),
                                         l->bytes.begin() +
                                             static_cast<long>(e.offset + 4 + e.length));
        const auto p = payloadOf(l->bytes, e);
        bool alreadyStored = false;
        if (inFlight && inFlight->dev == uint64_t(l->st.st_dev) &&
            inFlight->ino == uint64_t(l->st.st_ino) && inFlight->entry == entry && p &&
            p->kind == JRL_SUBMIT_KIND_EVENT)
            if (auto v = decodeRecord(p->body, p->bodySize))
                alreadyStored = storedAfter(*inFlight, *v);
        inFlight.reset();
        if (!alreadyStored) {
            if (!p)
                return failText(
                    fmt::format("entry {} is shorter than its kind; replay stopped", replayed + 1));
            Note n;
            n.dev = uint64_t(l->st.st_dev);
            n.ino = uint64_t(l->st.st_ino);
            uint32_t first = 0;
            n.hadLog = logRange(first, n.lastSeq) ? 1 : 0;
            n.entry = entry;
            if (!writeNote(n))
                return failText(
                    fmt::format("cannot write {}: {}", kNotePath, std::strerror(errno)));
            std::string why;
            if (submitPayload(*p, why) != 0) {
                ::unlink(kNotePath);
                fmt::print("replayed {} of {} entries\n", replayed, total);
                return failText(fmt::format("the service did not take entry {} ({} {}): {}; it "
                                            "stays in the spool file",
                                            replayed + 1, kindName(p->kind), describe(*p), why));
            }
        }
        const std::string what = p ? kindName(p->kind) + " " + describe(*p) : "-";
        const std::vector<uint8_t> rest(
            l->bytes.begin() + static_cast<long>(e.offset + 4 + e.length), l->bytes.end());
        if (!replaceSpool(*l, rest))
            return failText(fmt::format("cannot remove entry {} from the spool file: {}",
                                        replayed + 1, std::strerror(errno)));
        ::unlink(kNotePath);
        ++replayed;
        fmt::print("replayed entry {}: {}{}\n", replayed, what,
                   alreadyStored ? " (already in the log)" : "");
        w = ztjrl::spool::walkEntries(l->bytes);
    }
    fmt::print("replayed {} entr{}\n", replayed, replayed == 1 ? "y" : "ies");
    if (!note.empty())
        fmt::print("{}\n", note);
    return kExitOk;
}

} // namespace

void spoolListOptions(CLI::App &, Invocation &)
{
}

int spoolListRun(const Invocation &)
{
    return cmdSpoolList();
}

namespace spoolReplay_cmd
{
static bool dryRun = false;
} // namespace spoolReplay_cmd

void spoolReplayOptions(CLI::App &c, Invocation &)
{
    using namespace spoolReplay_cmd;
    c.add_flag("--dry-run", dryRun, "Only show what would be replayed");
}

int spoolReplayRun(const Invocation &)
{
    using namespace spoolReplay_cmd;
    return cmdSpoolReplay(dryRun);
}

bool spoolGainedWholeEntry(long long sizeBefore)
{
    Fd fd(::open(kSpoolPath, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    std::vector<uint8_t> bytes;
    struct stat st {
    };
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
        !readAll(fd.get(), bytes))
        return false;
    const ztjrl::spool::Walk w = ztjrl::spool::walkEntries(bytes);
    for (const auto &e : w.entries)
        if (static_cast<long long>(e.offset + 4 + e.length) > sizeBefore)
            return true;
    return false;
}

} // namespace jrlctl
