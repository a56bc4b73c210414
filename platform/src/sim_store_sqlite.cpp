// sim_store_sqlite.cpp - the SQLite file back end: one database that several processes share.
//
// The database runs in WAL mode with a busy time-out, so readers never block the writer and
// concurrent writers queue. Every call of the service is one transaction (Txn); writes take the
// write lock at BEGIN IMMEDIATE, so reading the highest sequence number and storing the next
// one cannot interleave with another process doing the same. All statements are fixed texts
// prepared once; values only ever travel as bound parameters.
//
// Only our own files are touched. Before anything is written or the journal mode is switched,
// the file is identified: an empty database (no schema objects) becomes a new store; a file that
// carries our application id is ours at the version it names; a file written by the first
// format (user_version 1, no application id, exactly the first format's tables) is ours and is
// upgraded in place, in one transaction, and stamped. Anything else (another program's
// database, a device, a FIFO, a directory) is refused and left unchanged, with a reason that
// says it is not one of our stores. A store that cannot be opened is tried again on the next
// call: a lock held too long by another process fails only the calls that meet it.
//
// Format 2 keeps an entry's attributes in its own row (one B-tree lookup per entry, one row
// written per event); format 1 kept them in a separate table, one row per attribute. Format 3
// adds what the filters of a query need: indexes on agent, category, severity, time stamp,
// message ID (folded) and sequence number, a count of the entries kept with every change, and
// a trigram index over the message ID and "Message" text of each entry for keyword candidates
// (queryIndex answers from them). Format 4 adds a tally of the entries per agent, category,
// severity and folded message ID, kept with every change, so that the total of a filter on one
// of those fields is a few rows' sum, and an index that lists the filters' fields in sequence
// order, so that a page of a time window or a message-ID prefix is found by stepping through
// that index from the newest entry down. Format 5 drops format 3's index on the sequence number
// (the table's own key), and the trigram index is written in batches: the newest entries, up to
// kTextBatch of them above the mark kept in the settings, are not in it yet and are searched
// row by row as keyword candidates (see indexTextAbove below). Stores of formats 1 to 4 are brought to
// format 5 in place when they are opened.
//
// Reads of single entries are served from a read-ahead block: a walk newest first (or oldest
// first) reads the next block of entries in one query. A block is only used while the database
// is unchanged since it was read, which the WAL index header tells without a system call: any
// commit by any process changes it. A reader therefore never sees an entry older than the last
// commit that finished before its read, and never a torn one. Read transactions begin lazily,
// so a read served from the block costs no lock and no system call.
//
// A connection belongs to the process that opened it: after a fork the child opens its own and
// leaves the inherited one untouched (closing it could disturb the parent's locks).
//
// ZTJRL_STORE_SYNC chooses the synchronous setting: "normal" (the default: a committed event
// survives the death of the process; after a power loss the last commits may be lost, the file
// stays consistent), "full" (a committed event also survives a power loss) or "off".
#include "sim_store.hpp"
#include "sim_store_vfs.hpp"
#include "ztsim/jrl.h"

#include <pthread.h>
#include <sqlite3.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <utility>
#include <vector>

namespace ztsim
{
namespace
{

using DataAbstraction::JRL_gen;
using DataAbstraction::JRLEntry_gen;
using DataAbstraction::SELRecord;

constexpr int kBusyTimeoutMs = 10000;
constexpr int64_t kApplicationId = ZTSIM_STORE_APPLICATION_ID;
constexpr int kSchemaVersion = ZTSIM_STORE_FORMAT;
constexpr const char *kExportSizeSetting = "export_size";
constexpr const char *kBatchMarkSetting = "writer_batch";
constexpr const char *kSyncEnv = "ZTJRL_STORE_SYNC";
// Entries with sequence numbers up to this setting's value are in the trigram index; those above
// it are not yet (absent: 0).
constexpr const char *kTextIndexedSetting = "text_indexed";
// Entries above the mark that make the writer add them all to the trigram index: one segment of
// the index per batch instead of one per commit. A keyword query reads fewer rows than this
// beside the index's candidates. ZTJRL_STORE_TEXT_BATCH sets another size (1 to 65536; tests
// use small ones so that small logs have entries on both sides of the mark).
constexpr int64_t kTextBatch = 256;
constexpr const char *kTextBatchEnv = "ZTJRL_STORE_TEXT_BATCH";

int64_t text_batch()
{
    static const int64_t batch = [] {
        const char *env = std::getenv(kTextBatchEnv);
        char *end = nullptr;
        const long v = env ? std::strtol(env, &end, 10) : 0;
        return env && *env && end && *end == '\0' && v >= 1 && v <= 65536 ? int64_t{v}
                                                                        : kTextBatch;
    }();
    return batch;
}
// Pages of new stores: a typical event then writes one small leaf page of entries and the page
// of the log object.
constexpr int kNewPageSize = 1024;

// The tables of format 1 as SQLite keeps their text, and its one implicit index.
const char *const kV1Tables[][2] = {
    {"attributes", "CREATE TABLE attributes( seq INTEGER NOT NULL, name BLOB NOT NULL,"
                   " value BLOB NOT NULL, PRIMARY KEY (seq, name)) WITHOUT ROWID"},
    {"entries", "CREATE TABLE entries( seq INTEGER PRIMARY KEY, category INTEGER NOT NULL,"
                " severity INTEGER NOT NULL, agent INTEGER NOT NULL, timestamp INTEGER NOT NULL,"
                " message_id BLOB NOT NULL)"},
    {"log_object", "CREATE TABLE log_object( id INTEGER PRIMARY KEY CHECK (id = 1),"
                   " present INTEGER NOT NULL, first INTEGER NOT NULL, last INTEGER NOT NULL)"},
    {"sel", "CREATE TABLE sel( pos INTEGER PRIMARY KEY, record_id INTEGER NOT NULL,"
            " record_type INTEGER NOT NULL, timestamp INTEGER NOT NULL,"
            " generator_id INTEGER NOT NULL, evm_rev INTEGER NOT NULL,"
            " sensor_type INTEGER NOT NULL, sensor_number INTEGER NOT NULL,"
            " event_dir_type INTEGER NOT NULL, event_data BLOB NOT NULL,"
            " next_record_id INTEGER NOT NULL, severity INTEGER NOT NULL, message BLOB NOT NULL,"
            " secondary_text BLOB NOT NULL)"},
    {"settings", "CREATE TABLE settings(name TEXT PRIMARY KEY, value INTEGER NOT NULL)"},
};
constexpr const char *kV1Index = "sqlite_autoindex_settings_1";

const char *const kSchema[] = {
    "CREATE TABLE IF NOT EXISTS log_object("
    " id INTEGER PRIMARY KEY CHECK (id = 1), present INTEGER NOT NULL,"
    " first INTEGER NOT NULL, last INTEGER NOT NULL)",
    "CREATE TABLE IF NOT EXISTS entries("
    " seq INTEGER PRIMARY KEY, category INTEGER NOT NULL, severity INTEGER NOT NULL,"
    " agent INTEGER NOT NULL, timestamp INTEGER NOT NULL, message_id BLOB NOT NULL,"
    " attributes BLOB NOT NULL)",
    "CREATE TABLE IF NOT EXISTS sel("
    " pos INTEGER PRIMARY KEY, record_id INTEGER NOT NULL, record_type INTEGER NOT NULL,"
    " timestamp INTEGER NOT NULL, generator_id INTEGER NOT NULL, evm_rev INTEGER NOT NULL,"
    " sensor_type INTEGER NOT NULL, sensor_number INTEGER NOT NULL,"
    " event_dir_type INTEGER NOT NULL, event_data BLOB NOT NULL,"
    " next_record_id INTEGER NOT NULL, severity INTEGER NOT NULL, message BLOB NOT NULL,"
    " secondary_text BLOB NOT NULL)",
    "CREATE TABLE IF NOT EXISTS settings(name TEXT PRIMARY KEY, value INTEGER NOT NULL)",
    "INSERT OR IGNORE INTO log_object(id, present, first, last)"
    " VALUES (1, 1, 4294967295, 4294967295)",
};

const char *const kEmptyAll[] = {
    "DELETE FROM entries",
    "DELETE FROM sel",
    "DELETE FROM settings",
    "UPDATE log_object SET present = 1, first = 4294967295, last = 4294967295 WHERE id = 1",
};

// ---- Format 3: the query indexes ----
// Kept apart from the tables above: created after them, filled when an older store is upgraded
// and emptied with them.
const char *const kQueryIndexSchema[] = {
    "CREATE INDEX IF NOT EXISTS entries_agent ON entries(agent)",
    "CREATE INDEX IF NOT EXISTS entries_category ON entries(category)",
    "CREATE INDEX IF NOT EXISTS entries_severity ON entries(severity)",
    "CREATE INDEX IF NOT EXISTS entries_time ON entries(timestamp)",
    // lower() folds A to Z only, as the filters' prefix rule does.
    "CREATE INDEX IF NOT EXISTS entries_message_id ON entries(lower(message_id))",
    // Every field a filter decides, in sequence order (the raw message ID: SQLite reads an
    // expression of an index only through that index's own lookups, not in a scan of it).
    "CREATE INDEX IF NOT EXISTS entries_by_seq"
    " ON entries(seq, timestamp, severity, category, agent, message_id)",
    // Entries per value of one field: kTallyField* below, the message ID folded by lower().
    // A value whose entries are all gone keeps its row with n = 0.
    "CREATE TABLE IF NOT EXISTS entry_tally(field INTEGER NOT NULL, value NOT NULL,"
    " n INTEGER NOT NULL, PRIMARY KEY (field, value)) WITHOUT ROWID",
    "CREATE VIRTUAL TABLE IF NOT EXISTS entries_text USING fts5(message_id, message,"
    " tokenize = 'trigram')",
};
constexpr const char *kEntryCountSetting = "entry_count";
// Format 3's index on the sequence number repeated the table's own key; gone from format 5.
constexpr const char *kDropSeqIndex = "DROP INDEX IF EXISTS entries_seq";
// The mark of a store whose trigram index holds every entry (one brought up from an older
// format). Setting names are kept as blobs, as setSetting binds them.
constexpr const char *kMarkAllIndexed =
    "INSERT INTO settings(name, value) VALUES (CAST('text_indexed' AS BLOB),"
    " COALESCE((SELECT MAX(seq) FROM entries), 0))"
    " ON CONFLICT(name) DO UPDATE SET value = excluded.value";
// The fields of entry_tally.
enum TallyField { kTallyAgent = 0, kTallyCategory = 1, kTallySeverity = 2, kTallyMessageId = 3 };
// The tally made anew from the entries (a store brought up from an older format).
const char *const kFillTally[] = {
    "DELETE FROM entry_tally",
    "INSERT INTO entry_tally(field, value, n) SELECT 0, agent, COUNT(*) FROM entries GROUP BY 2",
    "INSERT INTO entry_tally(field, value, n) SELECT 1, category, COUNT(*) FROM entries"
    " GROUP BY 2",
    "INSERT INTO entry_tally(field, value, n) SELECT 2, severity, COUNT(*) FROM entries"
    " GROUP BY 2",
    "INSERT INTO entry_tally(field, value, n) SELECT 3, lower(message_id), COUNT(*) FROM entries"
    " GROUP BY 2",
};
constexpr const char *kMessageAttribute = "Message";
// Shortest keyword the trigram index can narrow down.
constexpr size_t kShortestIndexedKeyword = 3;

// The prepared statements, by purpose.
enum Sql {
    kBeginRead,
    kBeginWrite,
    kCommit,
    kRollback,
    kGetLog,
    kSetLog,
    kGetAttrs,
    kUpsertEntry,
    kSetAttrs,
    kDeleteEntry,
    kMaxSeq,
    kMinSeq,
    kCountEntries,
    kEntriesInRange,
    kEntriesNewestFirst,
    kClearEntries,
    kSelCount,
    kSelAt,
    kSelInsert,
    kSelClear,
    kGetSetting,
    kSetSetting,
    kInsertEntry,
    kAddToCount,
    kTextInsert,
    kTextDelete,
    kTextSetMessage,
    kEntryFields,
    kTallyAdd,
    kSqlCount
};

const char *const kSqlText[kSqlCount] = {
    "BEGIN",
    "BEGIN IMMEDIATE",
    "COMMIT",
    "ROLLBACK",
    "SELECT present, first, last FROM log_object WHERE id = 1",
    "UPDATE log_object SET present = ?1, first = ?2, last = ?3 WHERE id = 1",
    "SELECT attributes FROM entries WHERE seq = ?1",
    "INSERT INTO entries(seq, category, severity, agent, timestamp, message_id, attributes)"
    " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7) ON CONFLICT(seq) DO UPDATE SET"
    " category = excluded.category, severity = excluded.severity, agent = excluded.agent,"
    " timestamp = excluded.timestamp, message_id = excluded.message_id,"
    " attributes = excluded.attributes",
    "UPDATE entries SET attributes = ?2 WHERE seq = ?1",
    "DELETE FROM entries WHERE seq = ?1",
    "SELECT MAX(seq) FROM entries",
    "SELECT MIN(seq) FROM entries",
    "SELECT COUNT(*) FROM entries",
    "SELECT seq, category, severity, agent, timestamp, message_id, attributes FROM entries"
    " WHERE seq BETWEEN ?1 AND ?2 ORDER BY seq",
    "SELECT seq, category, severity, agent, timestamp, message_id, attributes FROM entries"
    " WHERE seq <= ?1 ORDER BY seq DESC",
    "DELETE FROM entries",
    "SELECT COUNT(*) FROM sel",
    "SELECT record_id, record_type, timestamp, generator_id, evm_rev, sensor_type,"
    " sensor_number, event_dir_type, event_data, next_record_id, severity, message,"
    " secondary_text FROM sel WHERE pos = ?1",
    "INSERT INTO sel(pos, record_id, record_type, timestamp, generator_id, evm_rev,"
    " sensor_type, sensor_number, event_dir_type, event_data, next_record_id, severity,"
    " message, secondary_text) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13,"
    " ?14)",
    "DELETE FROM sel",
    "SELECT value FROM settings WHERE name = ?1",
    "INSERT INTO settings(name, value) VALUES (?1, ?2)"
    " ON CONFLICT(name) DO UPDATE SET value = excluded.value",
    "INSERT INTO entries(seq, category, severity, agent, timestamp, message_id, attributes)"
    " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7) ON CONFLICT(seq) DO NOTHING",
    "INSERT INTO settings(name, value) VALUES (?1, ?2)"
    " ON CONFLICT(name) DO UPDATE SET value = value + excluded.value",
    "INSERT INTO entries_text(rowid, message_id, message) VALUES (?1, ?2, ?3)",
    "DELETE FROM entries_text WHERE rowid = ?1",
    "UPDATE entries_text SET message = ?2 WHERE rowid = ?1",
    "SELECT agent, category, severity, message_id FROM entries WHERE seq = ?1",
    "INSERT INTO entry_tally(field, value, n) VALUES (0, ?1, ?5), (1, ?2, ?5), (2, ?3, ?5),"
    " (3, lower(?4), ?5) ON CONFLICT(field, value) DO UPDATE SET n = n + excluded.n",
};

// Binary-safe text and blob columns.
std::string column_string(sqlite3_stmt *st, int col)
{
    const void *p = sqlite3_column_blob(st, col);
    int n = sqlite3_column_bytes(st, col);
    return p && n > 0 ? std::string(static_cast<const char *>(p), static_cast<size_t>(n))
                      : std::string();
}

void column_into(sqlite3_stmt *st, int col, std::string &out)
{
    const void *p = sqlite3_column_blob(st, col);
    int n = sqlite3_column_bytes(st, col);
    if (p && n > 0)
        out.assign(static_cast<const char *>(p), static_cast<size_t>(n));
    else
        out.clear();
}

// The attributes column: for each attribute in name order, the name's length, the name, the
// value's length and the value; lengths as unsigned LEB128.
// What a database is to the log store, read without writing anything.
enum class Kind { Empty, Version1, Version2, Version3, Version4, Current, UnknownVersion, Foreign };

// Classifies the database open on db; the SQLite code of a failed read (busy included), with
// *why saying, for Foreign, what gave it away.
int classify(sqlite3 *db, Kind &kind, std::string &why)
{
    int64_t appId = 0, version = 0;
    std::set<std::pair<std::string, std::string>> objects; // (name, sql)
    bool onlyTablesAndTheIndex = true;
    auto pragma = [db](const char *sql, int64_t &v) {
        sqlite3_stmt *st = nullptr;
        int rc = sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
        if (rc == SQLITE_OK) {
            rc = sqlite3_step(st);
            v = rc == SQLITE_ROW ? sqlite3_column_int64(st, 0) : 0;
            rc = rc == SQLITE_ROW ? SQLITE_OK : rc;
        }
        sqlite3_finalize(st);
        return rc;
    };
    int rc = pragma("PRAGMA application_id", appId);
    if (rc == SQLITE_OK)
        rc = pragma("PRAGMA user_version", version);
    if (rc == SQLITE_OK) {
        sqlite3_stmt *st = nullptr;
        rc = sqlite3_prepare_v2(db, "SELECT type, name, sql FROM sqlite_master", -1, &st, nullptr);
        while (rc == SQLITE_OK && (rc = sqlite3_step(st)) == SQLITE_ROW) {
            const std::string type = column_string(st, 0);
            const std::string name = column_string(st, 1);
            if (type == "table")
                objects.emplace(name, column_string(st, 2));
            else if (!(type == "index" && name == kV1Index))
                onlyTablesAndTheIndex = false;
            rc = SQLITE_OK;
        }
        sqlite3_finalize(st);
        if (rc == SQLITE_DONE)
            rc = SQLITE_OK;
    }
    if (rc != SQLITE_OK)
        return rc;
    if (appId == kApplicationId) {
        kind = version == kSchemaVersion ? Kind::Current
               : version == 2            ? Kind::Version2
               : version == 3            ? Kind::Version3
               : version == 4            ? Kind::Version4
                                         : Kind::UnknownVersion;
        if (kind == Kind::UnknownVersion)
            why = "unknown format version " + std::to_string(version);
        return SQLITE_OK;
    }
    kind = Kind::Foreign;
    if (appId == 0 && version == 0 && objects.empty() && onlyTablesAndTheIndex) {
        kind = Kind::Empty;
    } else if (appId == 0 && version == 1 && onlyTablesAndTheIndex) {
        std::set<std::pair<std::string, std::string>> v1;
        for (const auto &t : kV1Tables)
            v1.emplace(t[0], t[1]);
        if (objects == v1)
            kind = Kind::Version1;
    }
    if (kind == Kind::Foreign)
        why = appId != 0 ? "application id " + std::to_string(appId) : "schema of another program";
    return SQLITE_OK;
}

void put_length(std::string &out, size_t n)
{
    while (n >= 0x80) {
        out += static_cast<char>(0x80 | (n & 0x7F));
        n >>= 7;
    }
    out += static_cast<char>(n);
}

std::string encode_attributes(const JRLEntry_gen::AttributeMap &attrs)
{
    std::string out;
    for (const auto &[name, value] : attrs) {
        put_length(out, name.size());
        out += name;
        put_length(out, value.size());
        out += value;
    }
    return out;
}

bool get_length(const unsigned char *&p, const unsigned char *end, size_t &n)
{
    n = 0;
    for (int shift = 0; p < end && shift < 35; shift += 7) {
        const unsigned char b = *p++;
        n |= static_cast<size_t>(b & 0x7F) << shift;
        if (!(b & 0x80))
            return n <= static_cast<size_t>(end - p);
    }
    return false;
}

// False when the column is not a well-formed attribute list.
bool decode_attributes(const void *data, int bytes, JRLEntry_gen::AttributeMap &attrs)
{
    attrs.clear();
    const auto *p = static_cast<const unsigned char *>(data);
    const unsigned char *end = p ? p + bytes : p;
    while (p < end) {
        size_t n = 0;
        if (!get_length(p, end, n))
            return false;
        std::string name(reinterpret_cast<const char *>(p), n);
        p += n;
        if (!get_length(p, end, n))
            return false;
        attrs.emplace_hint(attrs.end(), std::move(name),
                           std::string(reinterpret_cast<const char *>(p), n));
        p += n;
    }
    return true;
}

// Checkpoints after a commit. The usual one (at 1000 pages, as SQLite's own) copies what no
// reader still needs and never waits, so readers that keep arriving can keep it from ever
// finishing: the WAL is then never restarted and grows while writing goes on (seen after a
// burst of killed writers). Past kWalRestartPages the committing connection waits, through
// the busy handler, for the readers to move on, copies everything and truncates the WAL.
constexpr int kWalCheckpointPages = 1000;
constexpr int kWalRestartPages = 8192;

int checkpoint_after_commit(void *, sqlite3 *db, const char *schema, int pages)
{
    if (pages >= kWalRestartPages)
        sqlite3_wal_checkpoint_v2(db, schema, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
    else if (pages >= kWalCheckpointPages)
        sqlite3_wal_checkpoint_v2(db, schema, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    return SQLITE_OK;
}

// Counts forks, so that a connection can tell it was inherited without asking for its pid.
std::atomic<unsigned> g_forks{0};

void count_fork()
{
    g_forks.fetch_add(1, std::memory_order_relaxed);
}

unsigned fork_generation()
{
    static const int registered = pthread_atfork(nullptr, nullptr, count_fork);
    (void)registered;
    return g_forks.load(std::memory_order_relaxed);
}

// The header of the WAL index; it changes with every commit of every connection.
struct WalStamp {
    unsigned char bytes[48] = {};
    bool operator==(const WalStamp &o) const { return std::memcmp(bytes, o.bytes, 48) == 0; }
};

// Waits for a lock in short sleeps at first (a write takes some microseconds, so a queue of
// writers moves on without long idle gaps; the thread's timer slack is lowered for the sleep so
// that it is as short as asked), then in steps of 1 ms, up to the time-out.
int wait_for_lock(void *, int tries)
{
    constexpr int kShortSleeps = 2000;
    constexpr long kShortUs = 10;
    const long waitedUs = tries < kShortSleeps
                              ? tries * kShortUs
                              : kShortSleeps * kShortUs + (tries - kShortSleeps) * 1000L;
    if (waitedUs >= kBusyTimeoutMs * 1000L)
        return 0;
    if (tries < kShortSleeps) {
        const int slack = prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
        prctl(PR_SET_TIMERSLACK, 1000UL, 0, 0, 0);
        struct timespec ts = {0, kShortUs * 1000L};
        nanosleep(&ts, nullptr);
        if (slack > 0)
            prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(slack), 0, 0, 0);
    } else {
        struct timespec ts = {0, 1000000L};
        nanosleep(&ts, nullptr);
    }
    return 1;
}

class SqliteStore final : public Store
{
  public:
    SqliteStore(std::string path, bool clear) : path_(std::move(path)), clearPending_(clear)
    {
        try {
            open();
        } catch (const StoreUnavailable &e) {
            broken_ = e.what();
        }
        quiet_ = false;
    }

    ~SqliteStore() override
    {
        if (db_ && generation_ == fork_generation())
            close_connection();
    }

    void begin(bool write) override
    {
        if (db_ && generation_ != fork_generation())
            abandon_inherited_connection();
        if (!db_) {
            // Tried again on every call: what kept it from opening may have passed.
            try {
                open();
                broken_.clear();
            } catch (const StoreUnavailable &e) {
                broken_ = e.what();
            }
        }
        if (!broken_.empty())
            fail_with(broken_);
        if (write) {
            dropReadAhead();
            Use(*this, kBeginWrite).done();
            started_ = true;
        } else {
            readPending_ = true; // begun by the first statement that needs the database
        }
    }

    void commit() override
    {
        readPending_ = false;
        if (!started_)
            return;
        started_ = false;
        Use(*this, kCommit).done();
    }

    void rollback() noexcept override
    {
        readPending_ = false;
        started_ = false;
        if (!db_ || sqlite3_get_autocommit(db_))
            return;
        if (sqlite3_stmt *st = stmts_[kRollback]) {
            sqlite3_step(st);
            sqlite3_reset(st);
            return;
        }
        sqlite3_stmt *st = nullptr; // while opening, before the statements are prepared
        if (sqlite3_prepare_v2(db_, "ROLLBACK", -1, &st, nullptr) == SQLITE_OK)
            sqlite3_step(st);
        sqlite3_finalize(st);
    }

    std::optional<JRL_gen> logObject() override
    {
        WalStamp now;
        if (readPending_ && logCached_ && stamp(now) && now == logStamp_)
            return log_;
        const bool cacheable = readPending_ && stamp(now);
        Use q(*this, kGetLog);
        std::optional<JRL_gen> found;
        if (q.step() == SQLITE_ROW && sqlite3_column_int64(q.st, 0) != 0)
            found = JRL_gen(static_cast<uint32_t>(sqlite3_column_int64(q.st, 1)),
                            static_cast<uint32_t>(sqlite3_column_int64(q.st, 2)));
        logCached_ = cacheable;
        if (cacheable) {
            log_ = found;
            logStamp_ = now;
        }
        return found;
    }

    void setLogObject(const std::optional<JRL_gen> &object) override
    {
        logCached_ = false;
        Use q(*this, kSetLog);
        q.bindInt(1, object ? 1 : 0);
        q.bindInt(2, object ? object->startSeqNum() : kNoValidSeq);
        q.bindInt(3, object ? object->endSeqNum() : kNoValidSeq);
        q.done();
    }

    bool getEntry(uint32_t seq, JRLEntry_gen &out) override
    {
        WalStamp now;
        const bool stamped = readPending_ && stamp(now);
        const bool inBlock = block_.valid && seq >= block_.lo && seq <= block_.hi;
        if (stamped && inBlock && now == block_.stamp) {
            noteAccess(seq);
            return copyFromBlock(seq, out);
        }
        // Read-ahead only at the start of a read transaction: the stamp taken before the
        // transaction's first read is never newer than what the read sees. While other
        // connections keep changing the log (the block went stale), entries are read one by one.
        uint32_t lo = seq, hi = seq;
        const bool sequential = lastValid_ && (seq + 1 == last_ || last_ + 1 == seq);
        if (stamped && sequential && !inBlock) {
            const bool down = seq + 1 == last_;
            ahead_ = std::min<uint32_t>(ahead_ ? ahead_ * 4 : 16, kMaxReadAhead);
            if (down)
                lo = seq >= ahead_ - 1 ? seq - (ahead_ - 1) : 0;
            else
                hi = seq <= kNoValidSeq - (ahead_ - 1) ? seq + (ahead_ - 1) : kNoValidSeq;
        } else {
            ahead_ = 0;
        }
        noteAccess(seq);
        block_.valid = false;
        block_.rows.clear();
        readRange(lo, hi, [this](JRLEntry_gen &&e) { block_.rows.push_back(std::move(e)); });
        block_.valid = stamped;
        block_.stamp = now;
        block_.lo = lo;
        block_.hi = hi;
        return copyFromBlock(seq, out);
    }

    void putEntry(const JRLEntry_gen &entry) override
    {
        dropReadAhead();
        const std::string packed = encode_attributes(entry.additionalDataRef());
        auto bindEntry = [&](Use &q) {
            q.bindInt(1, entry.seqNumber());
            q.bindInt(2, entry.category());
            q.bindInt(3, entry.severity());
            q.bindInt(4, entry.agentID());
            q.bindInt(5, entry.timestamp());
            q.bindText(6, entry.messageID());
            q.bindText(7, packed);
            q.done();
        };
        bool added = false;
        {
            Use q(*this, kInsertEntry);
            bindEntry(q);
            added = sqlite3_changes(db_) > 0;
        }
        const int64_t seq = entry.seqNumber();
        const int64_t mark = setting(kTextIndexedSetting);
        if (added) {
            addToEntryCount(1);
        } else {
            untally(entry.seqNumber());
            Use q(*this, kUpsertEntry);
            bindEntry(q);
            if (seq <= mark)
                deleteText(entry.seqNumber());
        }
        tally(entry.agentID(), entry.category(), entry.severity(), entry.messageID(), 1);
        if (seq <= mark)
            insertText(entry);
        else if (seq - mark >= text_batch())
            setSetting(kTextIndexedSetting, indexTextAbove(mark).last);
    }

    bool eraseEntry(uint32_t seq) override
    {
        dropReadAhead();
        untally(seq);
        {
            Use q(*this, kDeleteEntry);
            q.bindInt(1, seq);
            q.done();
        }
        if (sqlite3_changes(db_) == 0)
            return false;
        addToEntryCount(-1);
        if (seq <= setting(kTextIndexedSetting))
            deleteText(seq);
        return true;
    }

    bool setAttribute(uint32_t seq, const std::string &name, const std::string &value) override
    {
        dropReadAhead();
        JRLEntry_gen::AttributeMap attrs;
        {
            Use q(*this, kGetAttrs);
            q.bindInt(1, seq);
            if (q.step() != SQLITE_ROW)
                return false;
            if (!decode_attributes(sqlite3_column_blob(q.st, 0), sqlite3_column_bytes(q.st, 0),
                                   attrs))
                fail_with("log store " + path_ + " unusable: damaged entry " + std::to_string(seq));
        }
        attrs[name] = value;
        {
            Use q(*this, kSetAttrs);
            q.bindInt(1, seq);
            q.bindText(2, encode_attributes(attrs));
            q.done();
        }
        if (name == kMessageAttribute && seq <= setting(kTextIndexedSetting)) {
            Use q(*this, kTextSetMessage);
            q.bindInt(1, seq);
            q.bindText(2, value);
            q.done();
        }
        return true;
    }

    std::optional<uint32_t> lastEntrySeq() override
    {
        Use q(*this, kMaxSeq);
        if (q.step() != SQLITE_ROW || sqlite3_column_type(q.st, 0) == SQLITE_NULL)
            return std::nullopt;
        return static_cast<uint32_t>(sqlite3_column_int64(q.st, 0));
    }

    size_t entryCount() override { return static_cast<size_t>(setting(kEntryCountSetting)); }

    void forEachEntry(uint32_t lo, uint32_t hi, const EntryVisitor &visit) override
    {
        readRange(lo, hi, [&visit](JRLEntry_gen &&e) { visit(e); });
    }

    void takeEntries(uint32_t lo, uint32_t hi, const EntryTaker &take) override
    {
        readRange(lo, hi, [&take](JRLEntry_gen &&e) { take(std::move(e)); });
    }

    void forEachEntryNewestFirst(uint32_t hi, const DataAbstraction::EntryWalk &visit) override
    {
        Use q(*this, kEntriesNewestFirst);
        q.bindInt(1, hi);
        readRows(q, [&visit](JRLEntry_gen &&e) { return visit(e); });
    }

    void clearEntries() override
    {
        dropReadAhead();
        Use(*this, kClearEntries).done();
        setSetting(kEntryCountSetting, 0);
        run("DELETE FROM entry_tally");
        emptyTextIndex();
        setSetting(kTextIndexedSetting, 0);
    }

    int queryIndex(const DataAbstraction::EntryIndexQuery &query,
                   const DataAbstraction::JRLEntryIndex::KeywordCheck &check,
                   const DataAbstraction::JRLEntryIndex::MatchVisitor &each,
                   DataAbstraction::EntryIndexAnswer &answer) override;

    uint32_t selCount() override
    {
        Use q(*this, kSelCount);
        return q.step() == SQLITE_ROW ? static_cast<uint32_t>(sqlite3_column_int64(q.st, 0)) : 0;
    }

    bool selAt(uint32_t pos, SELRecord &out) override
    {
        Use q(*this, kSelAt);
        q.bindInt(1, pos);
        if (q.step() != SQLITE_ROW)
            return false;
        sqlite3_stmt *st = q.st;
        out.recordId = static_cast<uint16_t>(sqlite3_column_int64(st, 0));
        out.recordType = static_cast<uint8_t>(sqlite3_column_int64(st, 1));
        out.timestamp = static_cast<uint32_t>(sqlite3_column_int64(st, 2));
        out.generatorId = static_cast<uint16_t>(sqlite3_column_int64(st, 3));
        out.evmRev = static_cast<uint8_t>(sqlite3_column_int64(st, 4));
        out.sensorType = static_cast<uint32_t>(sqlite3_column_int64(st, 5));
        out.sensorNumber = static_cast<uint32_t>(sqlite3_column_int64(st, 6));
        out.eventDirType = static_cast<uint8_t>(sqlite3_column_int64(st, 7));
        const auto *data = static_cast<const uint8_t *>(sqlite3_column_blob(st, 8));
        const int len = sqlite3_column_bytes(st, 8);
        out.eventData.assign(data, data ? data + len : data);
        out.nextRecordId = static_cast<uint32_t>(sqlite3_column_int64(st, 9));
        out.severity = static_cast<int32_t>(sqlite3_column_int64(st, 10));
        column_into(st, 11, out.message);
        column_into(st, 12, out.secondaryText);
        return true;
    }

    void selAppend(const SELRecord &r) override
    {
        const uint32_t pos = selCount();
        Use q(*this, kSelInsert);
        q.bindInt(1, pos);
        q.bindInt(2, r.recordId);
        q.bindInt(3, r.recordType);
        q.bindInt(4, r.timestamp);
        q.bindInt(5, r.generatorId);
        q.bindInt(6, r.evmRev);
        q.bindInt(7, r.sensorType);
        q.bindInt(8, r.sensorNumber);
        q.bindInt(9, r.eventDirType);
        q.bindBlob(10, r.eventData.data(), r.eventData.size());
        q.bindInt(11, r.nextRecordId);
        q.bindInt(12, r.severity);
        q.bindText(13, r.message);
        q.bindText(14, r.secondaryText);
        q.done();
    }

    void selClear() override { Use(*this, kSelClear).done(); }

    uint32_t exportSize() override { return static_cast<uint32_t>(setting(kExportSizeSetting)); }
    void setExportSize(uint32_t size) override { setSetting(kExportSizeSetting, size); }

    std::shared_ptr<WriteQueue> writeQueue() override
    {
        // Set up at the first write, once the file is known to be ours.
        if (!queueTried_ && db_ && broken_.empty() && generation_ == fork_generation()) {
            queueTried_ = true;
            struct stat st {
            };
            if (::stat(path_.c_str(), &st) == 0)
                queue_ = WriteQueue::open(path_, st);
        }
        return queue_;
    }

    // One row per queue, named by its id.
    uint64_t batchMark(uint64_t queue) override
    {
        return static_cast<uint64_t>(setting(batchMarkName(queue).c_str()));
    }
    void setBatchMark(uint64_t queue, uint64_t mark) override
    {
        setSetting(batchMarkName(queue).c_str(), static_cast<int64_t>(mark));
    }

  private:
    static constexpr uint32_t kMaxReadAhead = 1024;

    // queryIndex's page of a query without conditions when the log has no gaps (false when it
    // has: then nothing was handed out), and its reading of the page's entries.
    bool pageWithoutGaps(const DataAbstraction::EntryIndexQuery &q,
                         const DataAbstraction::JRLEntryIndex::MatchVisitor &each,
                         const DataAbstraction::EntryIndexAnswer &answer,
                         std::vector<uint32_t> &page);
    int readPage(const std::vector<uint32_t> &page, DataAbstraction::EntryIndexAnswer &answer);

    static std::string batchMarkName(uint64_t queue)
    {
        return std::string(kBatchMarkSetting) + "." + std::to_string(queue);
    }

    // A row of the settings table; 0 when it is absent.
    int64_t setting(const char *name)
    {
        Use q(*this, kGetSetting);
        q.bindText(1, name);
        return q.step() == SQLITE_ROW ? sqlite3_column_int64(q.st, 0) : 0;
    }

    void setSetting(const char *name, int64_t value)
    {
        Use q(*this, kSetSetting);
        q.bindText(1, name);
        q.bindInt(2, value);
        q.done();
    }

    void addToEntryCount(int64_t delta)
    {
        Use q(*this, kAddToCount);
        q.bindText(1, kEntryCountSetting);
        q.bindInt(2, delta);
        q.done();
    }

    void tally(int64_t agent, int64_t category, int64_t severity, const std::string &messageId,
               int64_t delta)
    {
        Use q(*this, kTallyAdd);
        q.bindInt(1, agent);
        q.bindInt(2, category);
        q.bindInt(3, severity);
        q.bindText(4, messageId);
        q.bindInt(5, delta);
        q.done();
    }

    // Takes the stored entry seq, if there is one, out of the tally.
    void untally(uint32_t seq)
    {
        int64_t agent = 0, category = 0, severity = 0;
        std::string id;
        {
            Use q(*this, kEntryFields);
            q.bindInt(1, seq);
            if (q.step() != SQLITE_ROW)
                return;
            agent = sqlite3_column_int64(q.st, 0);
            category = sqlite3_column_int64(q.st, 1);
            severity = sqlite3_column_int64(q.st, 2);
            column_into(q.st, 3, id);
        }
        tally(agent, category, severity, id, -1);
    }

    // The entry's row of the trigram index: its message ID and its "Message" text, if any.
    void insertText(const JRLEntry_gen &entry)
    {
        const auto &attrs = entry.additionalDataRef();
        const auto message = attrs.find(kMessageAttribute);
        Use q(*this, kTextInsert);
        q.bindInt(1, entry.seqNumber());
        q.bindText(2, entry.messageID());
        q.bindText(3, message != attrs.end() ? message->second : std::string());
        q.done();
    }

    void deleteText(uint32_t seq)
    {
        Use q(*this, kTextDelete);
        q.bindInt(1, seq);
        q.done();
    }

    // Emptying the trigram index row by row would read every row's tokens back: it is made anew.
    void emptyTextIndex()
    {
        run("DROP TABLE IF EXISTS entries_text");
        run(kQueryIndexSchema[std::size(kQueryIndexSchema) - 1]);
    }

    // The query indexes and the tally, created where missing (in the open write transaction,
    // after the tables). A store brought up from an older format has them filled from its
    // entries (the trigram index only from formats 1 and 2, which had none); a store being
    // emptied has its trigram index made anew and its tally emptied.
    void addQueryIndexes(bool fillText, bool fillTally)
    {
        if (clearPending_)
            run("DROP TABLE IF EXISTS entries_text");
        for (const char *sql : kQueryIndexSchema)
            run(sql);
        if (clearPending_) {
            run("DELETE FROM entry_tally");
            return;
        }
        if (fillTally)
            for (const char *sql : kFillTally)
                run(sql);
        if (!fillText)
            return;
        run("DELETE FROM entries_text");
        const TextBatch all = indexTextAbove(-1);
        sqlite3_stmt *count = nullptr;
        try {
            check(sqlite3_prepare_v2(db_,
                                     "INSERT INTO settings(name, value) VALUES (?1, ?2)"
                                     " ON CONFLICT(name) DO UPDATE SET value = excluded.value",
                                     -1, &count, nullptr));
            // Names are kept as blobs, as setSetting binds them.
            check(sqlite3_bind_blob64(count, 1, kEntryCountSetting, std::strlen(kEntryCountSetting),
                                      SQLITE_STATIC));
            check(sqlite3_bind_int64(count, 2, all.entries));
            const int crc = sqlite3_step(count);
            if (crc != SQLITE_DONE)
                check(crc);
        } catch (...) {
            sqlite3_finalize(count);
            throw;
        }
        sqlite3_finalize(count);
    }

    struct TextBatch {
        int64_t entries = 0; // added to the trigram index
        int64_t last = 0;    // the highest sequence number added; the mark when none was
    };

    // Adds every entry above mark to the trigram index, oldest first (in the open write
    // transaction). The writer calls it once text_batch() entries wait above the mark and then
    // moves the mark to the last one added, so entries at or below the mark are always in the
    // index and entries above it never; a keyword query takes those above it as candidates
    // (queryIndex). The statements are prepared here: it runs once per batch, and while a
    // store is opened, before the others are prepared.
    TextBatch indexTextAbove(int64_t mark)
    {
        TextBatch done;
        done.last = mark;
        sqlite3_stmt *rows = nullptr, *ins = nullptr;
        auto finish = [&] {
            sqlite3_finalize(rows);
            sqlite3_finalize(ins);
        };
        try {
            check(sqlite3_prepare_v2(db_,
                                     "SELECT seq, message_id, attributes FROM entries"
                                     " WHERE seq > ?1 ORDER BY seq",
                                     -1, &rows, nullptr));
            check(sqlite3_bind_int64(rows, 1, mark));
            check(sqlite3_prepare_v2(db_,
                                     "INSERT INTO entries_text(rowid, message_id, message)"
                                     " VALUES (?1, ?2, ?3)",
                                     -1, &ins, nullptr));
            int rc;
            JRLEntry_gen::AttributeMap attrs;
            while ((rc = sqlite3_step(rows)) == SQLITE_ROW) {
                const int64_t seq = sqlite3_column_int64(rows, 0);
                if (!decode_attributes(sqlite3_column_blob(rows, 2), sqlite3_column_bytes(rows, 2),
                                       attrs))
                    fail_with("log store " + path_ + " unusable: damaged entry " +
                              std::to_string(seq));
                const auto message = attrs.find(kMessageAttribute);
                const std::string id = column_string(rows, 1);
                const std::string text = message != attrs.end() ? message->second : std::string();
                check(sqlite3_bind_int64(ins, 1, seq));
                check(sqlite3_bind_text64(ins, 2, id.data(), id.size(), SQLITE_TRANSIENT,
                                          SQLITE_UTF8));
                check(sqlite3_bind_text64(ins, 3, text.data(), text.size(), SQLITE_TRANSIENT,
                                          SQLITE_UTF8));
                const int irc = sqlite3_step(ins);
                if (irc != SQLITE_DONE)
                    check(irc);
                sqlite3_reset(ins);
                ++done.entries;
                done.last = seq;
            }
            if (rc != SQLITE_DONE)
                check(rc);
        } catch (...) {
            finish();
            throw;
        }
        finish();
        return done;
    }

    // A statement of a query built from fixed pieces, prepared once per text for the life of the
    // connection; its values travel as bound parameters.
    sqlite3_stmt *queryStatement(const std::string &sql)
    {
        auto it = queries_.find(sql);
        if (it != queries_.end())
            return it->second;
        sqlite3_stmt *st = nullptr;
        check(sqlite3_prepare_v3(db_, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr));
        queries_.emplace(sql, st);
        return st;
    }

    // One use of a prepared statement: reset and unbound again when it ends. A read
    // transaction that was asked for is begun before the first statement that reads.
    struct Use {
        SqliteStore &store;
        sqlite3_stmt *st;
        Use(SqliteStore &s, Sql which) : store(s), st(s.stmts_[which])
        {
            if (which > kRollback)
                s.beginPendingRead();
        }
        Use(SqliteStore &s, sqlite3_stmt *query) : store(s), st(query) { s.beginPendingRead(); }
        ~Use()
        {
            sqlite3_reset(st);
            sqlite3_clear_bindings(st);
        }
        Use(const Use &) = delete;
        Use &operator=(const Use &) = delete;

        void bindInt(int i, int64_t v) { store.check(sqlite3_bind_int64(st, i, v)); }
        void bindText(int i, const std::string &v) { bindBlob(i, v.data(), v.size()); }
        void bindBlob(int i, const void *p, size_t n)
        {
            // A zero-length blob still binds as a value (not NULL): the columns are NOT NULL.
            store.check(sqlite3_bind_blob64(st, i, n ? p : "", n, SQLITE_TRANSIENT));
        }
        // SQLITE_ROW or SQLITE_DONE; anything else is a store failure.
        int step()
        {
            int rc = sqlite3_step(st);
            if (rc != SQLITE_ROW && rc != SQLITE_DONE)
                store.check(rc);
            return rc;
        }
        void done()
        {
            while (step() == SQLITE_ROW) {
            }
        }
    };

    void beginPendingRead()
    {
        if (!readPending_)
            return;
        readPending_ = false;
        Use(*this, kBeginRead).done();
        started_ = true;
    }

    struct Block {
        bool valid = false;
        WalStamp stamp;
        uint32_t lo = 0, hi = 0;
        std::vector<JRLEntry_gen> rows; // ascending sequence numbers within lo..hi
    };

    template <class Sink> void readRange(uint32_t lo, uint32_t hi, Sink &&sink)
    {
        Use q(*this, kEntriesInRange);
        q.bindInt(1, lo);
        q.bindInt(2, hi);
        readRows(q, [&sink](JRLEntry_gen &&e) {
            sink(std::move(e));
            return true;
        });
    }

    // Decodes the entry rows of q (columns as kEntriesInRange) into sink until it returns false.
    template <class Sink> void readRows(Use &q, Sink &&sink)
    {
        while (q.step() == SQLITE_ROW) {
            JRLEntry_gen e;
            const auto seq = static_cast<uint32_t>(sqlite3_column_int64(q.st, 0));
            e.setHeader(seq, static_cast<uint16_t>(sqlite3_column_int64(q.st, 1)),
                        static_cast<uint16_t>(sqlite3_column_int64(q.st, 2)),
                        static_cast<uint16_t>(sqlite3_column_int64(q.st, 3)),
                        sqlite3_column_int64(q.st, 4), column_string(q.st, 5));
            if (!decode_attributes(sqlite3_column_blob(q.st, 6), sqlite3_column_bytes(q.st, 6),
                                   e.mutableAttributes()))
                fail_with("log store " + path_ + " unusable: damaged entry " + std::to_string(seq));
            if (!sink(std::move(e)))
                return;
        }
    }

    bool copyFromBlock(uint32_t seq, JRLEntry_gen &out) const
    {
        const std::vector<JRLEntry_gen> &rows = block_.rows;
        // Usually dense: try the position the sequence number would have, then search.
        size_t pos = seq - block_.lo;
        if (pos >= rows.size() || rows[pos].seqNumber() != seq) {
            size_t a = 0, b = rows.size();
            while (a < b) {
                const size_t m = (a + b) / 2;
                if (rows[m].seqNumber() < seq)
                    a = m + 1;
                else
                    b = m;
            }
            if (a == rows.size() || rows[a].seqNumber() != seq)
                return false;
            pos = a;
        }
        out = rows[pos];
        return true;
    }

    void noteAccess(uint32_t seq)
    {
        last_ = seq;
        lastValid_ = true;
    }

    void dropReadAhead()
    {
        block_.valid = false;
        block_.rows.clear();
        logCached_ = false;
        lastValid_ = false;
        ahead_ = 0;
    }

    // Reads the WAL index header; false when there is none to read or a writer is changing it.
    bool stamp(WalStamp &out)
    {
        if (!db_)
            return false;
        sqlite3_file *file = nullptr;
        if (sqlite3_file_control(db_, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK ||
            !file || !file->pMethods || file->pMethods->iVersion < 2 || !file->pMethods->xShmMap)
            return false;
        volatile void *region = nullptr;
        // 32768: the size of the WAL index regions; 0: only an existing mapping.
        if (file->pMethods->xShmMap(file, 0, 32768, 0, &region) != SQLITE_OK || !region)
            return false;
        const volatile unsigned char *hdr = static_cast<const volatile unsigned char *>(region);
        WalStamp second;
        for (size_t i = 0; i < 48; ++i)
            out.bytes[i] = hdr[i];
        std::atomic_thread_fence(std::memory_order_seq_cst);
        for (size_t i = 0; i < 48; ++i)
            second.bytes[i] = hdr[48 + i];
        // The header's two copies agree and it is initialised (byte 12).
        return out == second && out.bytes[12] != 0;
    }

    // Opens the connection, identifies the file and brings it to the current format.
    void open()
    {
        refuse_non_regular_file();
        sqlite3 *db = nullptr;
        int rc = sqlite3_open_v2(path_.c_str(), &db,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                                 store_vfs_name());
        db_ = db;
        generation_ = fork_generation();
        if (rc != SQLITE_OK)
            fail_and_close();
        sqlite3_busy_handler(db_, wait_for_lock, nullptr);
        try {
            // Nothing is written before the file is known to be ours or empty.
            if (identify_in_one_read() == Kind::Empty)
                run(("PRAGMA page_size = " + std::to_string(kNewPageSize)).c_str());
            // Switching a new file to WAL needs an exclusive lock and, unlike ordinary
            // statements, does not always wait through the busy handler while another process
            // sets up the same new file, so it is retried here.
            run_retrying_busy("PRAGMA journal_mode = WAL");
            sqlite3_wal_hook(db_, checkpoint_after_commit, nullptr);
            run(sync_setting());
            run("BEGIN IMMEDIATE");
            // Again under the write lock: another process may have set the file up meanwhile.
            const Kind kind = identify();
            switch (kind) {
            case Kind::Empty:
                run(("PRAGMA application_id = " + std::to_string(kApplicationId)).c_str());
                run(("PRAGMA user_version = " + std::to_string(kSchemaVersion)).c_str());
                break;
            case Kind::Version1:
                upgrade_from_version_1();
                break;
            case Kind::Version2:
            case Kind::Version3:
            case Kind::Version4:
                // The tables stay as they are; addQueryIndexes adds what is new.
                run(("PRAGMA user_version = " + std::to_string(kSchemaVersion)).c_str());
                break;
            case Kind::Current:
            case Kind::UnknownVersion:
            case Kind::Foreign:
                break;
            }
            for (const char *sql : kSchema)
                run(sql);
            if (clearPending_)
                for (const char *sql : kEmptyAll)
                    run(sql);
            const bool upgraded = kind != Kind::Empty && kind != Kind::Current;
            addQueryIndexes(kind == Kind::Version1 || kind == Kind::Version2, upgraded);
            if (upgraded) {
                // An older store's trigram index holds every entry (filled just now for formats
                // 1 and 2).
                run(kDropSeqIndex);
                run(kMarkAllIndexed);
            }
            run("COMMIT");
            clearPending_ = false;
            for (int i = 0; i < kSqlCount; ++i)
                check(sqlite3_prepare_v3(db_, kSqlText[i], -1, SQLITE_PREPARE_PERSISTENT,
                                         &stmts_[i], nullptr));
        } catch (const StoreUnavailable &) {
            rollback();
            close_connection();
            throw;
        }
    }

    [[noreturn]] void refuse(const std::string &why)
    {
        throw StoreUnavailable("log store " + path_ + " unusable: not one of our stores (" + why +
                               ")");
    }

    // Devices, FIFOs and directories are refused before SQLite opens them (it would create
    // journal files beside a device and block on nothing, but still).
    void refuse_non_regular_file()
    {
        struct stat st {
        };
        if (::stat(path_.c_str(), &st) != 0)
            return; // absent: created; other errors: reported by the open
        if (S_ISDIR(st.st_mode))
            refuse("a directory");
        if (!S_ISREG(st.st_mode))
            refuse("not a regular file");
    }

    // What the file is, read without writing anything; refuses what is not ours.
    Kind identify()
    {
        Kind kind = Kind::Foreign;
        std::string why;
        check(classify(db_, kind, why));
        if (kind == Kind::UnknownVersion)
            throw StoreUnavailable("log store " + path_ + " unusable: " + why);
        if (kind == Kind::Foreign)
            refuse(why);
        return kind;
    }

    // identify() in a read transaction of its own: a store that another process is making at
    // this moment (its tables and marks are one transaction) is seen whole or not at all.
    Kind identify_in_one_read()
    {
        run_retrying_busy("BEGIN");
        try {
            const Kind kind = identify();
            run("COMMIT");
            return kind;
        } catch (...) {
            rollback();
            throw;
        }
    }

    int64_t pragma_int(const char *sql)
    {
        sqlite3_stmt *st = nullptr;
        check(sqlite3_prepare_v2(db_, sql, -1, &st, nullptr));
        const int rc = sqlite3_step(st);
        const int64_t v = rc == SQLITE_ROW ? sqlite3_column_int64(st, 0) : 0;
        sqlite3_finalize(st);
        if (rc != SQLITE_ROW)
            check(rc);
        return v;
    }

    // Format 1 to format 2 inside the open write transaction: each entry's attribute rows move
    // into its row; then the file is stamped as ours.
    void upgrade_from_version_1()
    {
        // The old tables' pages are freed without being overwritten (what they held lives on in
        // the new table), and the copy gets a larger cache; both settings are put back after.
        struct Setting {
            SqliteStore &s;
            std::string name;
            int64_t was;
            Setting(SqliteStore &store, const char *n, int64_t value)
                : s(store), name(n), was(store.pragma_int(("PRAGMA " + name).c_str()))
            {
                s.run(("PRAGMA " + name + " = " + std::to_string(value)).c_str());
            }
            ~Setting() { s.step_to_end(("PRAGMA " + name + " = " + std::to_string(was)).c_str()); }
        };
        const Setting secureDelete(*this, "secure_delete", 0);
        const Setting cache(*this, "cache_size", -65536); // KiB
        run("CREATE TABLE entries_v2("
            " seq INTEGER PRIMARY KEY, category INTEGER NOT NULL, severity INTEGER NOT NULL,"
            " agent INTEGER NOT NULL, timestamp INTEGER NOT NULL, message_id BLOB NOT NULL,"
            " attributes BLOB NOT NULL)");
        sqlite3_stmt *heads = nullptr, *attrs = nullptr, *ins = nullptr;
        auto finish = [&] {
            sqlite3_finalize(heads);
            sqlite3_finalize(attrs);
            sqlite3_finalize(ins);
        };
        try {
            check(sqlite3_prepare_v2(db_,
                                     "SELECT seq, category, severity, agent, timestamp,"
                                     " message_id FROM entries ORDER BY seq",
                                     -1, &heads, nullptr));
            check(sqlite3_prepare_v2(db_,
                                     "SELECT seq, name, value FROM attributes ORDER BY seq, name",
                                     -1, &attrs, nullptr));
            check(sqlite3_prepare_v2(db_,
                                     "INSERT INTO entries_v2(seq, category, severity, agent,"
                                     " timestamp, message_id, attributes)"
                                     " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
                                     -1, &ins, nullptr));
            int arc = sqlite3_step(attrs);
            int hrc;
            while ((hrc = sqlite3_step(heads)) == SQLITE_ROW) {
                const int64_t seq = sqlite3_column_int64(heads, 0);
                JRLEntry_gen::AttributeMap map;
                while (arc == SQLITE_ROW && sqlite3_column_int64(attrs, 0) < seq)
                    arc = sqlite3_step(attrs); // attributes of no entry
                while (arc == SQLITE_ROW && sqlite3_column_int64(attrs, 0) == seq) {
                    map.emplace_hint(map.end(), column_string(attrs, 1), column_string(attrs, 2));
                    arc = sqlite3_step(attrs);
                }
                if (arc != SQLITE_ROW && arc != SQLITE_DONE)
                    check(arc);
                for (int c = 0; c < 5; ++c)
                    check(sqlite3_bind_value(ins, c + 1, sqlite3_column_value(heads, c)));
                const std::string blob = column_string(heads, 5);
                check(sqlite3_bind_blob64(ins, 6, blob.empty() ? "" : blob.data(), blob.size(),
                                          SQLITE_TRANSIENT));
                const std::string packed = encode_attributes(map);
                check(sqlite3_bind_blob64(ins, 7, packed.empty() ? "" : packed.data(),
                                          packed.size(), SQLITE_TRANSIENT));
                const int irc = sqlite3_step(ins);
                if (irc != SQLITE_DONE)
                    check(irc);
                sqlite3_reset(ins);
            }
            if (hrc != SQLITE_DONE)
                check(hrc);
        } catch (...) {
            finish();
            throw;
        }
        finish();
        run("DROP TABLE attributes");
        run("DROP TABLE entries");
        run("ALTER TABLE entries_v2 RENAME TO entries");
        run(("PRAGMA application_id = " + std::to_string(kApplicationId)).c_str());
        run(("PRAGMA user_version = " + std::to_string(kSchemaVersion)).c_str());
    }

    static const char *sync_setting()
    {
        const char *env = std::getenv(kSyncEnv);
        if (env && std::strcmp(env, "full") == 0)
            return "PRAGMA synchronous = FULL";
        if (env && std::strcmp(env, "off") == 0)
            return "PRAGMA synchronous = OFF";
        return "PRAGMA synchronous = NORMAL"; // "normal", unset, or not understood
    }

    // As run(), but waits out SQLITE_BUSY / SQLITE_LOCKED for up to the busy time-out.
    void run_retrying_busy(const char *sql)
    {
        constexpr int kStepMs = 5;
        for (int waited = 0;; waited += kStepMs) {
            const int rc = step_to_end(sql);
            const int primary = rc & 0xFF;
            if ((primary != SQLITE_BUSY && primary != SQLITE_LOCKED) || waited >= kBusyTimeoutMs) {
                check(rc);
                return;
            }
            sqlite3_sleep(kStepMs);
        }
    }

    // Runs one fixed statement to its end.
    void run(const char *sql) { check(step_to_end(sql)); }

    // Prepares sql, steps it to its end and finalizes it. Returns SQLITE_OK or the first
    // failure's code.
    int step_to_end(const char *sql)
    {
        sqlite3_stmt *st = nullptr;
        int rc = sqlite3_prepare_v2(db_, sql, -1, &st, nullptr);
        if (rc == SQLITE_OK) {
            do {
                rc = sqlite3_step(st);
            } while (rc == SQLITE_ROW);
            if (rc == SQLITE_DONE)
                rc = SQLITE_OK;
        }
        sqlite3_finalize(st);
        return rc;
    }

    void check(int rc)
    {
        if (rc == SQLITE_OK)
            return;
        std::string why =
            "log store " + path_ + " unusable: " + (db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc));
        fail_with(why);
    }

    [[noreturn]] void fail_and_close()
    {
        std::string why =
            "log store " + path_ + " unusable: " + (db_ ? sqlite3_errmsg(db_) : "cannot open");
        close_connection();
        throw StoreUnavailable(why);
    }

    // Reports the first failure of this store on the debug log, then throws.
    [[noreturn]] void fail_with(const std::string &why)
    {
        if (!reported_ && !quiet_) {
            report_store_failure(why);
            reported_ = true;
        }
        throw StoreUnavailable(why);
    }

    void close_connection()
    {
        for (sqlite3_stmt *&st : stmts_) {
            sqlite3_finalize(st);
            st = nullptr;
        }
        for (auto &[sql, st] : queries_)
            sqlite3_finalize(st);
        queries_.clear();
        sqlite3_close(db_);
        db_ = nullptr;
        dropReadAhead();
        readPending_ = started_ = false;
    }

    void abandon_inherited_connection()
    {
        db_ = nullptr;
        for (sqlite3_stmt *&st : stmts_)
            st = nullptr;
        queries_.clear();
        dropReadAhead();
        readPending_ = started_ = false;
    }

    std::string path_;
    sqlite3 *db_ = nullptr;
    unsigned generation_ = 0;
    sqlite3_stmt *stmts_[kSqlCount] = {};
    std::map<std::string, sqlite3_stmt *> queries_; // queryStatement's, by text
    std::string broken_; // why the store could not be opened last time; empty while it can
    bool clearPending_;  // a reset asked for an empty store before it could be opened
    bool reported_ = false;
    // Set while the constructor opens the store (often from ztsim_reset, before any capture is
    // on): a failure then is reported by the first call that meets it instead.
    bool quiet_ = true;
    bool readPending_ = false; // a read transaction was asked for and not begun yet
    bool started_ = false;     // a transaction is open on the connection

    std::shared_ptr<WriteQueue> queue_;
    bool queueTried_ = false;

    Block block_;
    uint32_t last_ = 0; // the last entry asked for, to see a walk
    bool lastValid_ = false;
    uint32_t ahead_ = 0; // entries read ahead at the last miss of a walk
    bool logCached_ = false;
    std::optional<JRL_gen> log_;
    WalStamp logStamp_;
};

// The WHERE clause of an index query over "entries AS e", and the values it binds in order.
struct Conditions {
    std::string sql;
    std::vector<std::string> texts;
    std::vector<int64_t> numbers;
    std::vector<int> order; // for each parameter: index into numbers (>= 0) or ~index into texts

    void add(const std::string &clause)
    {
        sql += sql.empty() ? " WHERE " : " AND ";
        sql += clause;
    }
    void number(int64_t v)
    {
        order.push_back(static_cast<int>(numbers.size()));
        numbers.push_back(v);
    }
    void text(std::string v)
    {
        order.push_back(~static_cast<int>(texts.size()));
        texts.push_back(std::move(v));
    }
    void bind(sqlite3_stmt *st, const std::function<void(int)> &check) const
    {
        for (size_t i = 0; i < order.size(); ++i) {
            const int at = static_cast<int>(i) + 1;
            if (order[i] >= 0) {
                check(sqlite3_bind_int64(st, at, numbers[static_cast<size_t>(order[i])]));
            } else {
                const std::string &v = texts[static_cast<size_t>(~order[i])];
                check(
                    sqlite3_bind_text64(st, at, v.data(), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
            }
        }
    }
};

std::string fold(std::string text)
{
    for (char &c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// "?, ?, ..." for the distinct values of list, bound as numbers.
std::string inList(const std::vector<uint16_t> &list, Conditions &c)
{
    std::set<uint16_t> distinct(list.begin(), list.end());
    std::string sql;
    for (uint16_t v : distinct) {
        sql += sql.empty() ? "?" : ", ?";
        c.number(v);
    }
    return sql;
}

// The fields an index decides exactly, as conditions on e.
void addFieldConditions(const DataAbstraction::EntryIndexQuery &q, Conditions &c)
{
    if (q.lowestSeq != 0 || q.highestSeq != kNoValidSeq) {
        c.add("e.seq BETWEEN ? AND ?");
        c.number(q.lowestSeq);
        c.number(q.highestSeq);
    }
    if (q.agentID != 0) {
        c.add("e.agent = ?");
        c.number(q.agentID);
    }
    if (!q.categories.empty())
        c.add("e.category IN (" + inList(q.categories, c) + ")");
    if (!q.severities.empty())
        c.add("e.severity IN (" + inList(q.severities, c) + ")");
    if (q.startTime > 0) {
        c.add("e.timestamp >= ?");
        c.number(q.startTime);
    }
    if (q.endTime > 0) {
        c.add("e.timestamp <= ?");
        c.number(q.endTime);
    }
    const bool anyId = std::any_of(q.msgIdPrefixes.begin(), q.msgIdPrefixes.end(),
                                   [](const std::string &p) { return p.empty(); });
    if (q.msgIdPrefixes.empty() || anyId)
        return;
    // A folded prefix p selects the folded IDs from p up to, not including, p with its last
    // byte one higher (bytes of 0xFF at its end dropped first; none left: no upper end).
    std::string any;
    for (const std::string &prefix : q.msgIdPrefixes) {
        const std::string low = fold(prefix);
        std::string high = low;
        while (!high.empty() && static_cast<unsigned char>(high.back()) == 0xFF)
            high.pop_back();
        any += any.empty() ? "(" : " OR ";
        if (high.empty()) {
            any += "lower(e.message_id) >= ?";
            c.text(low);
        } else {
            high.back() = static_cast<char>(static_cast<unsigned char>(high.back()) + 1);
            any += "(lower(e.message_id) >= ? AND lower(e.message_id) < ?)";
            c.text(low);
            c.text(high);
        }
    }
    c.add(any + ")");
}

// The total of q from entry_tally when the fields it decides are all of one field (an agent, a
// category set, a severity set or message-ID prefixes) over the whole sequence range, without
// time bounds: the sum of that field's values that pass. False when the tally cannot tell.
bool tallyConditions(const DataAbstraction::EntryIndexQuery &q, Conditions &c)
{
    if (q.lowestSeq != 0 || q.highestSeq != kNoValidSeq || q.startTime > 0 || q.endTime > 0)
        return false;
    DataAbstraction::EntryIndexQuery only;
    int fields = 0;
    int field = 0;
    if (q.agentID != 0) {
        ++fields;
        field = kTallyAgent;
    }
    if (!q.categories.empty()) {
        ++fields;
        field = kTallyCategory;
    }
    if (!q.severities.empty()) {
        ++fields;
        field = kTallySeverity;
    }
    const bool anyId = std::any_of(q.msgIdPrefixes.begin(), q.msgIdPrefixes.end(),
                                   [](const std::string &p) { return p.empty(); });
    if (!q.msgIdPrefixes.empty() && !anyId) {
        ++fields;
        field = kTallyMessageId;
    }
    if (fields != 1)
        return false;
    c.add("t.field = ?");
    c.number(field);
    Conditions values;
    switch (field) {
    case kTallyAgent:
        only.agentID = q.agentID;
        break;
    case kTallyCategory:
        only.categories = q.categories;
        break;
    case kTallySeverity:
        only.severities = q.severities;
        break;
    default:
        only.msgIdPrefixes = q.msgIdPrefixes;
        break;
    }
    addFieldConditions(only, values);
    // The field's own conditions, written over the tally's value (the message ID is kept
    // folded, so the folding of the entries' conditions falls away).
    static const char *const kColumns[] = {"e.agent", "e.category", "e.severity",
                                           "lower(e.message_id)"};
    std::string sql = values.sql.substr(std::strlen(" WHERE "));
    for (size_t at = 0; (at = sql.find(kColumns[field], at)) != std::string::npos;)
        sql.replace(at, std::strlen(kColumns[field]), "t.value");
    c.add(sql);
    for (int i : values.order) {
        if (i >= 0)
            c.number(values.numbers[static_cast<size_t>(i)]);
        else
            c.text(values.texts[static_cast<size_t>(~i)]);
    }
    return true;
}

// Whether the page of a query with these conditions is best found by stepping through
// entries_by_seq from the newest entry down: the conditions cannot come from one index in
// sequence order (message-ID prefixes, time bounds, more than one category or severity), and
// the matches are frequent enough over the span stepped through that reaching the page costs
// fewer steps than sorting every match would.
bool pageBySeq(const DataAbstraction::EntryIndexQuery &q, uint64_t matches, uint64_t span,
               uint64_t pageEnd)
{
    const bool anyId = std::any_of(q.msgIdPrefixes.begin(), q.msgIdPrefixes.end(),
                                   [](const std::string &p) { return p.empty(); });
    const bool unordered =
        (!q.msgIdPrefixes.empty() && !anyId) || q.startTime > 0 || q.endTime > 0 ||
        std::set<uint16_t>(q.categories.begin(), q.categories.end()).size() > 1 ||
        std::set<uint16_t>(q.severities.begin(), q.severities.end()).size() > 1;
    if (!unordered || matches == 0)
        return false;
    // Steps expected down to the page's end, against a sort of every match (about 8 steps each).
    const double steps =
        static_cast<double>(pageEnd) * static_cast<double>(span) / static_cast<double>(matches);
    return steps <= 8.0 * static_cast<double>(matches);
}

// A keyword as one phrase of the trigram index: the phrase in double quotes, its own doubled.
std::string phrase(const std::string &keyword)
{
    std::string out = "\"";
    for (char ch : keyword) {
        out += ch;
        if (ch == '"')
            out += ch;
    }
    return out + "\"";
}

// The trigram index narrows a keyword down only when it has three characters or more, all of
// them ASCII (the index folds case beyond ASCII too, the library's search does not, so for
// those the index would still give a superset, but its characters need not be bytes).
bool indexable(const std::string &keyword)
{
    return keyword.size() >= kShortestIndexedKeyword &&
           std::none_of(keyword.begin(), keyword.end(), [](char ch) {
               return ch == '\0' || static_cast<unsigned char>(ch) >= 0x80;
           });
}

int SqliteStore::queryIndex(const DataAbstraction::EntryIndexQuery &q,
                            const DataAbstraction::JRLEntryIndex::KeywordCheck &check,
                            const DataAbstraction::JRLEntryIndex::MatchVisitor &each,
                            DataAbstraction::EntryIndexAnswer &answer)
{
    const bool keyword = !q.keyword.empty();
    if (keyword && (!indexable(q.keyword) || !check))
        return DataAbstraction::JRLEntryIndex::kIndexNotOffered;
    auto checked = [this](int rc) { this->check(rc); };

    const bool wholeRange = q.lowestSeq == 0 && q.highestSeq == kNoValidSeq;
    if (wholeRange) {
        answer.entries = static_cast<uint64_t>(setting(kEntryCountSetting));
    } else {
        Conditions range;
        range.add("e.seq BETWEEN ? AND ?");
        range.number(q.lowestSeq);
        range.number(q.highestSeq);
        Use count(*this, queryStatement("SELECT COUNT(*) FROM entries AS e" + range.sql));
        range.bind(count.st, checked);
        answer.entries = count.step() == SQLITE_ROW
                             ? static_cast<uint64_t>(sqlite3_column_int64(count.st, 0))
                             : 0;
    }

    std::vector<uint32_t> page;
    const uint64_t pageEnd = q.skip + q.take;
    if (keyword) {
        // Every candidate, newest first, goes to the caller's search: first each entry above the
        // mark (not in the trigram index yet, and newer than every entry that is), then what the
        // trigram index gives at or below it.
        const int64_t mark = setting(kTextIndexedSetting);
        std::string id, message;
        uint64_t matches = 0;
        auto candidate = [&](sqlite3_stmt *st) {
            if (!check(id, message))
                return;
            const auto seq = static_cast<uint32_t>(sqlite3_column_int64(st, 0));
            if (matches >= q.skip && matches < pageEnd)
                page.push_back(seq);
            ++matches;
            if (each)
                each(seq);
        };
        {
            Conditions n;
            n.add("e.seq > ?");
            n.number(mark);
            addFieldConditions(q, n);
            Use rows(*this, queryStatement("SELECT e.seq, e.message_id, e.attributes"
                                           " FROM entries AS e" +
                                           n.sql + " ORDER BY e.seq DESC"));
            n.bind(rows.st, checked);
            JRLEntry_gen::AttributeMap attrs;
            while (rows.step() == SQLITE_ROW) {
                if (!decode_attributes(sqlite3_column_blob(rows.st, 2),
                                       sqlite3_column_bytes(rows.st, 2), attrs))
                    fail_with("log store " + path_ + " unusable: damaged entry " +
                              std::to_string(sqlite3_column_int64(rows.st, 0)));
                column_into(rows.st, 1, id);
                const auto text = attrs.find(kMessageAttribute);
                if (text != attrs.end())
                    message = text->second;
                else
                    message.clear();
                candidate(rows.st);
            }
        }
        Conditions k;
        k.add("t.entries_text MATCH ?");
        k.text(phrase(q.keyword));
        k.add("t.rowid <= ?");
        k.number(mark);
        addFieldConditions(q, k);
        Use rows(*this, queryStatement("SELECT e.seq, e.message_id, t.message FROM entries AS e"
                                       " JOIN entries_text AS t ON t.rowid = e.seq" +
                                       k.sql + " ORDER BY e.seq DESC"));
        k.bind(rows.st, checked);
        while (rows.step() == SQLITE_ROW) {
            column_into(rows.st, 1, id);
            column_into(rows.st, 2, message);
            candidate(rows.st);
        }
        answer.matches = matches;
    } else {
        Conditions c;
        addFieldConditions(q, c);
        Conditions tallied;
        uint64_t span = answer.entries; // entries the matches lie among
        if (c.sql.empty()) {
            answer.matches = answer.entries;
        } else if (tallyConditions(q, tallied)) {
            Use count(*this, queryStatement("SELECT SUM(t.n) FROM entry_tally AS t" + tallied.sql));
            tallied.bind(count.st, checked);
            answer.matches = count.step() == SQLITE_ROW
                                 ? static_cast<uint64_t>(sqlite3_column_int64(count.st, 0))
                                 : 0;
        } else {
            // With time bounds the matches' lowest and highest sequence numbers come with the
            // count (from the time stamp index): the page is then looked for between them.
            const bool timed = q.startTime > 0 || q.endTime > 0;
            Use count(*this, queryStatement(std::string("SELECT COUNT(*)") +
                                            (timed ? ", MIN(e.seq), MAX(e.seq)" : "") +
                                            " FROM entries AS e" + c.sql));
            c.bind(count.st, checked);
            answer.matches = count.step() == SQLITE_ROW
                                 ? static_cast<uint64_t>(sqlite3_column_int64(count.st, 0))
                                 : 0;
            if (timed && answer.matches != 0) {
                const int64_t lo = sqlite3_column_int64(count.st, 1);
                const int64_t hi = sqlite3_column_int64(count.st, 2);
                c.add("e.seq BETWEEN ? AND ?");
                c.number(lo);
                c.number(hi);
                span = static_cast<uint64_t>(hi - lo + 1);
            }
        }
        // Without conditions, a log without gaps holds every number from its lowest to its
        // highest: its page is counted down from the highest. With gaps, or with conditions no
        // index gives in sequence order, the sequence numbers are stepped through in
        // entries_by_seq, newest first (its rows are far smaller than the table's), when that
        // reaches the page soonest.
        if (c.sql.empty() && pageWithoutGaps(q, each, answer, page))
            return readPage(page, answer);
        const std::string from = c.sql.empty() || pageBySeq(q, answer.matches, span, pageEnd)
                                     ? " FROM entries AS e INDEXED BY entries_by_seq"
                                     : " FROM entries AS e";
        if (each) {
            Use rows(*this, queryStatement("SELECT e.seq" + from + c.sql + " ORDER BY e.seq DESC"));
            c.bind(rows.st, checked);
            while (rows.step() == SQLITE_ROW)
                each(static_cast<uint32_t>(sqlite3_column_int64(rows.st, 0)));
        }
        if (q.take != 0 && q.skip < answer.matches) {
            Use rows(*this, queryStatement("SELECT e.seq" + from + c.sql +
                                           " ORDER BY e.seq DESC LIMIT ? OFFSET ?"));
            c.bind(rows.st, checked);
            const int at = static_cast<int>(c.order.size());
            checked(sqlite3_bind_int64(rows.st, at + 1, q.take));
            checked(sqlite3_bind_int64(rows.st, at + 2, static_cast<int64_t>(q.skip)));
            while (rows.step() == SQLITE_ROW)
                page.push_back(static_cast<uint32_t>(sqlite3_column_int64(rows.st, 0)));
        }
    }
    return readPage(page, answer);
}

bool SqliteStore::pageWithoutGaps(const DataAbstraction::EntryIndexQuery &q,
                                  const DataAbstraction::JRLEntryIndex::MatchVisitor &each,
                                  const DataAbstraction::EntryIndexAnswer &answer,
                                  std::vector<uint32_t> &page)
{
    if (answer.entries == 0)
        return true;
    // MIN and MAX in statements of their own: each is then one step down the table's key.
    auto bound = [this](Sql which, int64_t &out) {
        Use b(*this, which);
        if (b.step() != SQLITE_ROW || sqlite3_column_type(b.st, 0) == SQLITE_NULL)
            return false;
        out = sqlite3_column_int64(b.st, 0);
        return true;
    };
    int64_t lo = 0, hi = 0;
    if (!bound(kMinSeq, lo) || !bound(kMaxSeq, hi) ||
        static_cast<uint64_t>(hi - lo + 1) != answer.entries)
        return false;
    if (each)
        for (int64_t seq = hi; seq >= lo; --seq)
            each(static_cast<uint32_t>(seq));
    if (q.take != 0 && q.skip < answer.entries) {
        const int64_t top = hi - static_cast<int64_t>(q.skip);
        const int64_t bottom = std::max(lo, top - static_cast<int64_t>(q.take) + 1);
        for (int64_t seq = top; seq >= bottom; --seq)
            page.push_back(static_cast<uint32_t>(seq));
    }
    return true;
}

int SqliteStore::readPage(const std::vector<uint32_t> &page,
                          DataAbstraction::EntryIndexAnswer &answer)
{
    answer.page.reserve(page.size());
    for (uint32_t seq : page)
        readRange(seq, seq, [&answer](JRLEntry_gen &&e) { answer.page.push_back(std::move(e)); });
    return 0;
}

} // namespace

std::unique_ptr<Store> make_sqlite_store(const std::string &path, bool clear)
{
    return std::make_unique<SqliteStore>(path, clear);
}

} // namespace ztsim

extern "C" int ztsim_store_identify(const char *path, char *why, size_t why_size)
{
    auto say = [why, why_size](const std::string &text) {
        if (why && why_size > 0) {
            const size_t n = std::min(text.size(), why_size - 1);
            std::memcpy(why, text.data(), n);
            why[n] = '\0';
        }
    };
    say("");
    if (!path)
        return ZTSIM_STORE_UNREADABLE;
    sqlite3 *db = nullptr;
    int rc = sqlite3_open_v2(path, &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    ztsim::Kind kind = ztsim::Kind::Foreign;
    std::string reason;
    if (rc == SQLITE_OK) {
        sqlite3_busy_timeout(db, 0);
        // One read transaction: a store that another process is making at this moment (its
        // tables and marks are one transaction) is seen whole or not at all.
        rc = sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        if (rc == SQLITE_OK) {
            rc = ztsim::classify(db, kind, reason);
            if (rc == SQLITE_OK) // a failed one ends with the connection, its message kept
                sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        }
    }
    int answer = ZTSIM_STORE_UNREADABLE;
    if ((rc & 0xFF) == SQLITE_BUSY || (rc & 0xFF) == SQLITE_LOCKED)
        answer = ZTSIM_STORE_LOCKED;
    else if (rc != SQLITE_OK)
        say(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
    else if (kind == ztsim::Kind::Empty)
        answer = ZTSIM_STORE_NEW;
    else if (kind == ztsim::Kind::Foreign)
        answer = ZTSIM_STORE_FOREIGN;
    else
        answer = ZTSIM_STORE_OURS;
    if (answer == ZTSIM_STORE_FOREIGN || answer == ZTSIM_STORE_OURS)
        say(reason);
    sqlite3_close(db);
    return answer;
}
