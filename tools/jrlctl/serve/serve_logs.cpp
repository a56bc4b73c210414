// serve_logs.cpp - LogEntry resources from the library's listings.
//
// A collection request is answered by the library's skip-counted listing when the filter is
// one the library applies itself (severities critical and warning, message-ID prefixes,
// creation-time bounds): its total is then @odata.count. Any other filter is applied here to a
// walk over the library's filtered listing of a superset, continued call after call from the
// oldest event the previous call returned, so the count is still that of every match.
//
// Totals are remembered per (log, filter text) with the log's version; a request that finds
// its total there walks only as far as its page ends.
#include "serve/serve_logs.hpp"

#include "core/catalog.hpp"
#include "core/event_text.hpp"
#include "core/library.hpp"
#include "core/status.hpp"
#include "core/text.hpp"
#include "core/walk.hpp"
#include "output/redfish_entry.hpp"
#include "output/sel_record.hpp"

#include "ztjrlwrap.h"

#include <fmt/format.h>

#include <sqlite3.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace jrlctl::serve
{
namespace
{

// The most entries a page may end at and still be made by walking from the newest entry (when
// the total is known); a deeper page is asked of the library's skip-counted listing.
constexpr uint64_t kWalkedPage = 1000;

const char *severityName(int rank)
{
    static const char *const kNames[] = {"OK", "Warning", "Critical"};
    return kNames[rank];
}

// Event severities: 1 critical, 2 warning, 3 informational, 0 unspecified; -1 (unspecified)
// matches no Severity a filter names.
int eventSeverityRank(uint16_t severity)
{
    return severity == 1 ? 2 : severity == 2 ? 1 : severity == 3 ? 0 : -1;
}

int selSeverityRank(uint8_t severity)
{
    return severity == ESM_SEL_SEVERITY_CRITICAL ? 2 : severity == ESM_SEL_SEVERITY_WARNING ? 1 : 0;
}

struct EventEntry {
    EntryFields fields;
    nlohmann::ordered_json json;
};

// What a filter tests of an event, without its resource: a walk tests every event of the log
// and makes the resource only for those on the page.
EntryFields eventFields(const EventView &e)
{
    EntryFields f;
    f.id = e.seq;
    f.created = e.timestamp;
    f.severityRank = eventSeverityRank(e.severity);
    f.messageId = e.messageId;
    f.agent = e.agent;
    f.category = e.category;
    f.registryMessageId = std::string(kEventRegistry) + "." + e.messageId;
    f.entryType = "Event";
    f.message = eventMessage(e);
    return f;
}

nlohmann::ordered_json eventJson(const EventView &e, const std::string &base)
{
    return redfishLogEntry(e, false, base);
}

// One SEL record block.
EventEntry selEntry(const ESMEventLogRecord *r, const std::string &base)
{
    const SelInfo s(r);
    const uint16_t id = s.recordId;
    const auto timestamp = static_cast<int64_t>(s.timestamp);
    EventEntry out;
    EntryFields &f = out.fields;
    f.id = id;
    f.created = timestamp;
    f.severityRank = selSeverityRank(s.severity);
    f.entryType = "SEL";
    f.message = s.message;
    out.json = {{"@odata.id", fmt::format("{}/{}", base, id)},
                {"@odata.type", "#LogEntry.v1_9_0.LogEntry"},
                {"Id", std::to_string(id)},
                {"Name", "SEL Entry " + std::to_string(id)},
                {"EntryType", "SEL"},
                {"Created", isoTime(timestamp)},
                {"Severity", severityName(f.severityRank)},
                {"Message", f.message},
                {"SensorNumber", s.sensorNumber},
                // Bit 7 of the event/direction byte marks a deassertion.
                {"EntryCode", s.eventDirType & 0x80 ? "Deassert" : "Assert"},
                {"Oem",
                 {{"Jrlctl",
                   {{"@odata.type", "#JrlctlLogEntry.v1_0_0.LogEntry"},
                    {"SensorType", s.sensorType},
                    {"Raw", s.rawHex},
                    {"SecondaryText", s.secondary}}}}}};
    return out;
}

Failure libraryFailure(const std::string &what, int32_t status)
{
    return {500,
            fmt::format("{}: the library answered 0x{:X}", what, static_cast<uint32_t>(status))};
}

// The library's filters of a selection.
FilterArgs filterOf(const LibrarySelection &s)
{
    FilterArgs f;
    f.severities = s.severities;
    f.prefixes = s.prefixes;
    f.since = s.since;
    f.until = s.until;
    return f;
}

// Calls visit for every event of the selection, newest first, until it returns false. want:
// how many events the caller needs at most (0 = all); no more than that are asked for.
bool walkEvents(const LibrarySelection &sel, uint64_t want,
                const std::function<bool(const EventView &)> &visit, Failure &failure)
{
    LogWalk walk(filterOf(sel));
    std::vector<EventView> events;
    uint64_t seen = 0;
    for (;;) {
        const uint64_t left = want ? want - std::min(want, seen) : 0;
        if (want && left == 0)
            break;
        if (!walk.next(events, static_cast<uint32_t>(std::min<uint64_t>(left, UINT32_MAX))))
            break;
        for (const EventView &e : events) {
            ++seen;
            if (!visit(e))
                return true;
        }
    }
    if (walk.status() != SM_STATUS_SUCCESS) {
        failure = libraryFailure("cannot list the event log", walk.status());
        return false;
    }
    return true;
}

// The skip-counted listing leaves a job's ConfigResults out of its records, where the walks
// that make the first pages and single entries have it: an entry must read the same on every
// page, so its text is asked for by sequence number and added to e, pointing into text. False,
// with failure set, when the library fails otherwise than finding none.
bool addConfigResults(EventView &e, std::string &text, Failure &failure)
{
    char *raw = nullptr;
    uint32_t size = 0;
    const int32_t st = ZTJRLWRAPGetConfigResultsFromSeqNumber(e.seq, &raw, &size);
    LibBlock<char> block(raw);
    // SM_STATUS_FAILURE is also the answer for an event without configuration results.
    if (st == SM_STATUS_FAILURE && !storeProblem())
        return true;
    if (st != SM_STATUS_SUCCESS || !raw) {
        failure = libraryFailure(fmt::format("cannot read the job results of entry {}", e.seq),
                                 st != SM_STATUS_SUCCESS ? st : SM_STATUS_FAILURE);
        return false;
    }
    text.assign(raw, strnlen(raw, JRL_CONFIG_RESULTS_TEXT_SIZE));
    if (text.size() > UINT16_MAX)
        text.resize(UINT16_MAX);
    Attribute a;
    a.tag = TLV_TAG_JRL_ConfigResults;
    a.value = reinterpret_cast<const uint8_t *>(text.data());
    a.length = static_cast<uint16_t>(text.size());
    e.attributes.push_back(a);
    return true;
}

// The library's own answer: one skip-counted listing.
std::optional<Page> librarySkipPage(const LibrarySelection &sel, const std::string &base,
                                    uint64_t skip, uint64_t top, Failure &failure)
{
    Page page;
    uint32_t first = 0, last = 0;
    if (!logRange(first, last))
        return page;
    const uint32_t skip32 = skip > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(skip);
    const uint32_t top32 = top > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(top);
    LibBlock<_JRLogFilteredCountList> block;
    uint32_t total = 0;
    if (int32_t st = listSkipped(filterOf(sel), skip32, top32, total, block);
        st != SM_STATUS_SUCCESS) {
        failure = libraryFailure("cannot list the event log", st);
        return std::nullopt;
    }
    std::vector<EventView> events = eventsOf(block.get());
    page.total = total;
    for (EventView &e : events) {
        std::string job;
        if (!addConfigResults(e, job, failure))
            return std::nullopt;
        page.members.push_back(eventJson(e, base));
    }
    page.more = skip + events.size() < total;
    return page;
}

std::optional<std::vector<EventEntry>> selEntries(const std::string &base, Failure &failure)
{
    std::vector<EventEntry> out;
    uint32_t count = 0;
    int32_t st = ZTJRLWRAPGetSELCount(&count);
    if (st != SM_STATUS_SUCCESS) {
        failure = libraryFailure("cannot count the SEL", st);
        return std::nullopt;
    }
    if (count == 0)
        return out;
    ESMEventLogRecord **records = nullptr;
    uint32_t n = 0;
    st = ZTJRLWRAPGetSELRange(0, count - 1, &records, &n);
    if (st != SM_STATUS_SUCCESS) {
        failure = libraryFailure("cannot read the SEL", st);
        return std::nullopt;
    }
    for (uint32_t i = 0; i < n; ++i) {
        if (records[i])
            out.push_back(selEntry(records[i], base));
        ZTJRLWRAPFreeGeneric(records[i]);
    }
    ZTJRLWRAPFreeGeneric(records);
    // Newest first, as the event log.
    std::reverse(out.begin(), out.end());
    return out;
}

// The version of the log: it changes with every commit to the store, by any process or
// connection (SQLite's data_version, asked of a connection of our own that never writes), and
// with every change made through this server. Unknown (nullopt) when the store cannot be asked:
// then nothing is remembered.
class LogVersion
{
  public:
    struct Value {
        int64_t store = 0;
        uint64_t local = 0;
        bool operator==(const Value &) const = default;
    };

    LogVersion()
    {
        const char *store = std::getenv("ZTJRL_STORE");
        path_ = store ? store : "";
    }
    ~LogVersion()
    {
        if (db_)
            sqlite3_close(db_);
    }

    std::optional<Value> now()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (path_.empty())
            return Value{0, local_}; // the memory store: only this process changes it
        if (!db_ && sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX,
                                    nullptr) != SQLITE_OK) {
            sqlite3_close(db_);
            db_ = nullptr;
            return std::nullopt;
        }
        sqlite3_stmt *st = nullptr;
        std::optional<Value> out;
        if (sqlite3_prepare_v2(db_, "PRAGMA data_version", -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW)
            out = Value{sqlite3_column_int64(st, 0), local_};
        sqlite3_finalize(st);
        return out;
    }
    void changed()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++local_;
    }

  private:
    std::mutex mutex_;
    std::string path_;
    sqlite3 *db_ = nullptr;
    uint64_t local_ = 0;
};

} // namespace

struct Logs::Counts {
    // Totals kept at most; past it the oldest readings go first.
    static constexpr size_t kMaxKept = 256;

    LogVersion version;
    std::mutex mutex;
    struct Kept {
        LogVersion::Value version;
        uint64_t total = 0;
        uint64_t used = 0;
    };
    std::map<std::pair<LogKind, std::string>, Kept> kept;
    uint64_t clock = 0;

    // The SEL's entries as last read, with the log version they were read at and the
    // collection they name. At most 65,535 records: kept whole.
    struct SelRead {
        std::optional<LogVersion::Value> version;
        std::string base;
        std::shared_ptr<const std::vector<EventEntry>> entries;
    };
    SelRead selRead;

    // The SEL's entries, read again only when the log changed.
    std::shared_ptr<const std::vector<EventEntry>> sel(const std::string &base, Failure &failure)
    {
        const std::optional<LogVersion::Value> v = version.now();
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (v && selRead.version == v && selRead.base == base && selRead.entries)
                return selRead.entries;
        }
        auto read = selEntries(base, failure);
        if (!read)
            return nullptr;
        auto entries = std::make_shared<const std::vector<EventEntry>>(std::move(*read));
        if (v) {
            std::lock_guard<std::mutex> lock(mutex);
            selRead = SelRead{v, base, entries};
        }
        return entries;
    }

    std::optional<uint64_t> find(LogKind kind, const std::string &filter,
                                 const LogVersion::Value &v)
    {
        std::lock_guard<std::mutex> lock(mutex);
        auto it = kept.find({kind, filter});
        if (it == kept.end() || !(it->second.version == v))
            return std::nullopt;
        it->second.used = ++clock;
        return it->second.total;
    }
    void remember(LogKind kind, const std::string &filter, const LogVersion::Value &v,
                  uint64_t total)
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (kept.size() >= kMaxKept && !kept.count({kind, filter})) {
            auto oldest = std::min_element(kept.begin(), kept.end(), [](auto &a, auto &b) {
                return a.second.used < b.second.used;
            });
            kept.erase(oldest);
        }
        kept[{kind, filter}] = Kept{v, total, ++clock};
    }
};

Logs::Logs() : counts_(std::make_unique<Counts>())
{
}
Logs::~Logs() = default;

std::optional<Page> Logs::entries(LogKind kind, const std::string &base, const Filter *filter,
                                  const std::string &filterText, uint64_t skip, uint64_t top,
                                  Failure &failure)
{
    const std::optional<LogVersion::Value> version = counts_->version.now();
    const std::optional<uint64_t> known =
        version ? counts_->find(kind, filterText, *version) : std::nullopt;
    std::optional<Page> page = walkPage(kind, base, filter, skip, top, known, failure);
    if (page && version && !known)
        counts_->remember(kind, filterText, *version, page->total);
    return page;
}

std::optional<Page> Logs::walkPage(LogKind kind, const std::string &base, const Filter *filter,
                                   uint64_t skip, uint64_t top, std::optional<uint64_t> known,
                                   Failure &failure)
{
    Page page;
    // Whether the next match is on the page.
    auto onPage = [&] { return page.total >= skip && page.total - skip < top; };
    if (kind == LogKind::Sel) {
        auto all = counts_->sel(base, failure);
        if (!all)
            return std::nullopt;
        for (const EventEntry &e : *all) {
            if (filter && !filter->matches(e.fields))
                continue;
            if (onPage())
                page.members.push_back(e.json);
            ++page.total;
        }
        page.more = page.total > skip + page.members.size();
        return page;
    }
    LibrarySelection sel = filter ? filter->librarySelection() : LibrarySelection{};
    if (sel.none)
        return page;
    // With the total known, the walk ends with the page.
    const uint64_t end = skip + top < skip ? UINT64_MAX : skip + top;
    // The library's own listing counts and skips by its indexes; a walk reads every entry up to
    // the page's end, which is cheaper only for a page near the newest entries whose total is
    // known.
    if (sel.exact && (!known || end > kWalkedPage))
        return librarySkipPage(sel, base, skip, top, failure);
    // Every event the library lists matches an exact selection: no more than the page's end
    // are needed then.
    const uint64_t want = known && sel.exact ? end : 0;
    if (!walkEvents(
            sel, want,
            [&](const EventView &e) {
                if (!filter || filter->matches(eventFields(e))) {
                    if (onPage())
                        page.members.push_back(eventJson(e, base));
                    ++page.total;
                }
                return !known || page.total < end;
            },
            failure))
        return std::nullopt;
    if (known)
        page.total = *known;
    page.more = page.total > skip + page.members.size();
    return page;
}

std::optional<nlohmann::ordered_json> Logs::entry(LogKind kind, const std::string &base,
                                                  uint32_t id, Failure &failure)
{
    if (kind == LogKind::Sel) {
        auto all = counts_->sel(base, failure);
        if (!all)
            return std::nullopt;
        for (const EventEntry &e : *all)
            if (e.fields.id == id)
                return e.json;
    } else {
        uint32_t first = 0, last = 0;
        if (id != 0 && logRange(first, last) && id >= first && id <= last) {
            _JRLogList *raw = nullptr;
            const int32_t st = ZTJRLWRAPGetEvents(id, 1, &raw);
            LibBlock<_JRLogList> block(raw);
            if (st != SM_STATUS_SUCCESS) {
                failure = libraryFailure("cannot read the event", st);
                return std::nullopt;
            }
            const std::vector<EventView> events = eventsOf(raw);
            if (!events.empty() && events.front().seq == id)
                return eventJson(events.front(), base);
        }
    }
    failure = {404, fmt::format("there is no entry {} in this log", id)};
    return std::nullopt;
}

std::optional<LogEnds> Logs::ends(Failure &failure)
{
    LogEnds e;
    if (!logRange(e.eventFirst, e.eventLast))
        e.eventFirst = e.eventLast = 0;
    int32_t st = ZTJRLWRAPGetSELCount(&e.selCount);
    if (st != SM_STATUS_SUCCESS) {
        failure = libraryFailure("cannot count the SEL", st);
        return std::nullopt;
    }
    if (e.selCount == 0)
        return e;
    ESMEventLogRecord **records = nullptr;
    uint32_t n = 0;
    st = ZTJRLWRAPGetSELRange(e.selCount - 1, e.selCount - 1, &records, &n);
    if (st != SM_STATUS_SUCCESS) {
        failure = libraryFailure("cannot read the SEL", st);
        return std::nullopt;
    }
    for (uint32_t i = 0; i < n; ++i) {
        if (records[i])
            e.selLast = SelInfo(records[i]).recordId;
        ZTJRLWRAPFreeGeneric(records[i]);
    }
    ZTJRLWRAPFreeGeneric(records);
    return e;
}

std::optional<std::vector<LoggedEntry>> Logs::eventsAfter(uint32_t after, uint32_t upTo,
                                                          Failure &failure)
{
    std::vector<LoggedEntry> out;
    if (upTo <= after)
        return out;
    const std::string base = "/redfish/v1/Managers/BMC/LogServices/EventLog/Entries";
    const int32_t st = readWindow(after + 1, upTo, [&](const EventView &e) {
        out.push_back({e.seq, eventJson(e, base)});
    });
    if (st != SM_STATUS_SUCCESS) {
        failure = libraryFailure("cannot read the event log", st);
        return std::nullopt;
    }
    return out;
}

std::optional<std::vector<LoggedEntry>> Logs::selOldestFirst(Failure &failure)
{
    auto all = selEntries("/redfish/v1/Managers/BMC/LogServices/SEL/Entries", failure);
    if (!all)
        return std::nullopt;
    std::vector<LoggedEntry> out;
    out.reserve(all->size());
    for (auto it = all->rbegin(); it != all->rend(); ++it)
        out.push_back({it->fields.id, std::move(it->json)});
    return out;
}

std::optional<uint64_t> Logs::count(LogKind kind, Failure &failure)
{
    if (kind == LogKind::Sel) {
        uint32_t n = 0;
        const int32_t st = ZTJRLWRAPGetSELCount(&n);
        if (st != SM_STATUS_SUCCESS) {
            failure = libraryFailure("cannot count the SEL", st);
            return std::nullopt;
        }
        return n;
    }
    uint32_t first = 0, last = 0;
    if (!logRange(first, last))
        return 0;
    return static_cast<uint64_t>(last) - first + 1;
}

std::optional<uint64_t> Logs::newest(Failure &)
{
    uint32_t first = 0, last = 0;
    if (!logRange(first, last))
        return 0;
    return last;
}

bool Logs::clear(LogKind kind, const std::string &user, const std::string &address,
                 Failure &failure)
{
    // Seen by the next request even where the store cannot tell (the memory store).
    struct Changed {
        LogVersion &v;
        ~Changed() { v.changed(); }
    } changed{counts_->version};
    if (kind == LogKind::Sel) {
        JRLogClearSELRequest req{};
        std::snprintf(req.UserName, sizeof req.UserName, "%s", user.c_str());
        std::snprintf(req.IPAddress, sizeof req.IPAddress, "%s", address.c_str());
        req.AgentID = kRedfishAgent;
        const int32_t st = ZTJRLWRAPClearSEL_WithJRL(&req);
        if (st != SM_STATUS_SUCCESS) {
            failure = libraryFailure("cannot clear the SEL", st);
            return false;
        }
        return true;
    }
    int32_t st = ZTJRLWRAPClearLog();
    if (st != SM_STATUS_SUCCESS) {
        failure = libraryFailure("cannot clear the event log", st);
        return false;
    }
    // The clear itself is recorded: who did it and from where.
    TLVList *raw = nullptr;
    if (ZTJRLWRAPCreateTLVList(&raw) != SM_STATUS_SUCCESS) {
        failure = {500, "the log was cleared, but recording who cleared it failed"};
        return false;
    }
    TLVListHolder list(raw);
    const std::vector<std::string> args = {user, address};
    std::vector<const char *> ptrs = cStrings(args);
    std::vector<char> buf(4096);
    uint32_t size = static_cast<uint32_t>(buf.size());
    st = ZTJRLWRAPBuildMsgArgsBuffer(ptrs.data(), 2, buf.data(), &size);
    if (st == SM_STATUS_SUCCESS)
        st = ZTJRLWRAPAddTLVToList(TLV_TAG_JRL_MessageArguments, static_cast<uint16_t>(size),
                                   buf.data(), list.get());
    for (const auto &[tag, text] :
         {std::pair{TLV_TAG_JRL_UserName, user}, std::pair{TLV_TAG_JRL_Ipaddress, address}})
        if (st == SM_STATUS_SUCCESS)
            st = ZTJRLWRAPAddTLVToList(tag, static_cast<uint16_t>(text.size() + 1), text.c_str(),
                                       list.get());
    if (st == SM_STATUS_SUCCESS) {
        const MessageDef *def = findMessage(kLogClearedId);
        const std::string message = def ? expandMessage(def->text, args) : std::string();
        st = ZTJRLWRAPSubmitEvent(kRedfishAgent, 4, 3, kLogClearedId, message.c_str(), nullptr,
                                  list.get());
    }
    if (st != SM_STATUS_SUCCESS) {
        failure = libraryFailure("the log was cleared, but recording who cleared it failed", st);
        return false;
    }
    return true;
}

} // namespace jrlctl::serve
