// sim_store_sqlite.cpp - the SQLite file back end: one database that several processes share.
//
// The database runs in WAL mode with a busy time-out, so readers never block the writer and
// concurrent writers queue. Every call of the service is one transaction (Txn); writes take the
// write lock at BEGIN IMMEDIATE, so reading the highest sequence number and storing the next
// one cannot interleave with another process doing the same. All statements are fixed texts
// prepared once; values only ever travel as bound parameters.
//
// A connection belongs to the process that opened it: after a fork the child opens its own and
// leaves the inherited one untouched (closing it could disturb the parent's locks).
#include "sim_store.hpp"

#include <sqlite3.h>
#include <unistd.h>

#include <cstring>
#include <vector>

namespace ztsim
{
namespace
{

using DataAbstraction::JRL_gen;
using DataAbstraction::JRLEntry_gen;
using DataAbstraction::SELRecord;

constexpr int kBusyTimeoutMs = 10000;
constexpr int kSchemaVersion = 1;
constexpr const char *kExportSizeSetting = "export_size";

const char *const kSchema[] = {
    "CREATE TABLE IF NOT EXISTS log_object("
    " id INTEGER PRIMARY KEY CHECK (id = 1), present INTEGER NOT NULL,"
    " first INTEGER NOT NULL, last INTEGER NOT NULL)",
    "CREATE TABLE IF NOT EXISTS entries("
    " seq INTEGER PRIMARY KEY, category INTEGER NOT NULL, severity INTEGER NOT NULL,"
    " agent INTEGER NOT NULL, timestamp INTEGER NOT NULL, message_id BLOB NOT NULL)",
    "CREATE TABLE IF NOT EXISTS attributes("
    " seq INTEGER NOT NULL, name BLOB NOT NULL, value BLOB NOT NULL,"
    " PRIMARY KEY (seq, name)) WITHOUT ROWID",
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
    "DELETE FROM attributes",
    "DELETE FROM entries",
    "DELETE FROM sel",
    "DELETE FROM settings",
    "UPDATE log_object SET present = 1, first = 4294967295, last = 4294967295 WHERE id = 1",
};

// The prepared statements, by purpose.
enum Sql {
    kBeginRead,
    kBeginWrite,
    kCommit,
    kRollback,
    kGetLog,
    kSetLog,
    kGetEntry,
    kGetAttrs,
    kUpsertEntry,
    kDeleteAttrs,
    kUpsertAttr,
    kEntryExists,
    kDeleteEntry,
    kMaxSeq,
    kCountEntries,
    kEntriesInRange,
    kAttrsInRange,
    kClearAttrs,
    kClearEntries,
    kSelCount,
    kSelAt,
    kSelInsert,
    kSelClear,
    kGetSetting,
    kSetSetting,
    kSqlCount
};

const char *const kSqlText[kSqlCount] = {
    "BEGIN",
    "BEGIN IMMEDIATE",
    "COMMIT",
    "ROLLBACK",
    "SELECT present, first, last FROM log_object WHERE id = 1",
    "UPDATE log_object SET present = ?1, first = ?2, last = ?3 WHERE id = 1",
    "SELECT category, severity, agent, timestamp, message_id FROM entries WHERE seq = ?1",
    "SELECT name, value FROM attributes WHERE seq = ?1 ORDER BY name",
    "INSERT INTO entries(seq, category, severity, agent, timestamp, message_id)"
    " VALUES (?1, ?2, ?3, ?4, ?5, ?6) ON CONFLICT(seq) DO UPDATE SET"
    " category = excluded.category, severity = excluded.severity, agent = excluded.agent,"
    " timestamp = excluded.timestamp, message_id = excluded.message_id",
    "DELETE FROM attributes WHERE seq = ?1",
    "INSERT INTO attributes(seq, name, value) VALUES (?1, ?2, ?3)"
    " ON CONFLICT(seq, name) DO UPDATE SET value = excluded.value",
    "SELECT 1 FROM entries WHERE seq = ?1",
    "DELETE FROM entries WHERE seq = ?1",
    "SELECT MAX(seq) FROM entries",
    "SELECT COUNT(*) FROM entries",
    "SELECT seq, category, severity, agent, timestamp, message_id FROM entries"
    " WHERE seq BETWEEN ?1 AND ?2 ORDER BY seq",
    "SELECT seq, name, value FROM attributes WHERE seq BETWEEN ?1 AND ?2 ORDER BY seq, name",
    "DELETE FROM attributes",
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

class SqliteStore final : public Store
{
  public:
    SqliteStore(std::string path, bool clear) : path_(std::move(path))
    {
        try {
            open(clear);
        } catch (const StoreUnavailable &e) {
            broken_ = e.what();
        }
        quiet_ = false;
    }

    ~SqliteStore() override
    {
        if (db_ && pid_ == ::getpid())
            close_connection();
    }

    void begin(bool write) override
    {
        if (db_ && pid_ != ::getpid())
            abandon_inherited_connection();
        if (!db_ && broken_.empty()) {
            try {
                open(false);
            } catch (const StoreUnavailable &e) {
                broken_ = e.what();
            }
        }
        if (!broken_.empty())
            fail_with(broken_);
        Use(*this, write ? kBeginWrite : kBeginRead).done();
    }

    void commit() override { Use(*this, kCommit).done(); }

    void rollback() noexcept override
    {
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
        Use q(*this, kGetLog);
        if (q.step() != SQLITE_ROW || sqlite3_column_int64(q.st, 0) == 0)
            return std::nullopt;
        return JRL_gen(static_cast<uint32_t>(sqlite3_column_int64(q.st, 1)),
                       static_cast<uint32_t>(sqlite3_column_int64(q.st, 2)));
    }

    void setLogObject(const std::optional<JRL_gen> &object) override
    {
        Use q(*this, kSetLog);
        q.bindInt(1, object ? 1 : 0);
        q.bindInt(2, object ? object->startSeqNum() : kNoValidSeq);
        q.bindInt(3, object ? object->endSeqNum() : kNoValidSeq);
        q.done();
    }

    bool getEntry(uint32_t seq, JRLEntry_gen &out) override
    {
        Use head(*this, kGetEntry);
        head.bindInt(1, seq);
        if (head.step() != SQLITE_ROW)
            return false;
        out.setHeader(seq, static_cast<uint16_t>(sqlite3_column_int64(head.st, 0)),
                      static_cast<uint16_t>(sqlite3_column_int64(head.st, 1)),
                      static_cast<uint16_t>(sqlite3_column_int64(head.st, 2)),
                      sqlite3_column_int64(head.st, 3), column_string(head.st, 4));
        JRLEntry_gen::AttributeMap &attrs = out.mutableAttributes();
        attrs.clear();
        Use rows(*this, kGetAttrs);
        rows.bindInt(1, seq);
        while (rows.step() == SQLITE_ROW)
            attrs.emplace_hint(attrs.end(), column_string(rows.st, 0), column_string(rows.st, 1));
        return true;
    }

    void putEntry(const JRLEntry_gen &entry) override
    {
        {
            Use q(*this, kUpsertEntry);
            q.bindInt(1, entry.seqNumber());
            q.bindInt(2, entry.category());
            q.bindInt(3, entry.severity());
            q.bindInt(4, entry.agentID());
            q.bindInt(5, entry.timestamp());
            q.bindText(6, entry.messageID());
            q.done();
        }
        {
            Use q(*this, kDeleteAttrs);
            q.bindInt(1, entry.seqNumber());
            q.done();
        }
        for (const auto &[name, value] : entry.additionalDataRef())
            upsert_attribute(entry.seqNumber(), name, value);
    }

    bool eraseEntry(uint32_t seq) override
    {
        {
            Use q(*this, kDeleteAttrs);
            q.bindInt(1, seq);
            q.done();
        }
        Use q(*this, kDeleteEntry);
        q.bindInt(1, seq);
        q.done();
        return sqlite3_changes(db_) > 0;
    }

    bool setAttribute(uint32_t seq, const std::string &name, const std::string &value) override
    {
        {
            Use q(*this, kEntryExists);
            q.bindInt(1, seq);
            if (q.step() != SQLITE_ROW)
                return false;
        }
        upsert_attribute(seq, name, value);
        return true;
    }

    std::optional<uint32_t> lastEntrySeq() override
    {
        Use q(*this, kMaxSeq);
        if (q.step() != SQLITE_ROW || sqlite3_column_type(q.st, 0) == SQLITE_NULL)
            return std::nullopt;
        return static_cast<uint32_t>(sqlite3_column_int64(q.st, 0));
    }

    size_t entryCount() override
    {
        Use q(*this, kCountEntries);
        return q.step() == SQLITE_ROW ? static_cast<size_t>(sqlite3_column_int64(q.st, 0)) : 0;
    }

    // Walks entries and attributes side by side, both ordered by sequence number.
    void forEachEntry(uint32_t lo, uint32_t hi, const EntryVisitor &visit) override
    {
        Use heads(*this, kEntriesInRange);
        heads.bindInt(1, lo);
        heads.bindInt(2, hi);
        Use attrs(*this, kAttrsInRange);
        attrs.bindInt(1, lo);
        attrs.bindInt(2, hi);
        bool attrRow = attrs.step() == SQLITE_ROW;
        JRLEntry_gen entry;
        while (heads.step() == SQLITE_ROW) {
            const int64_t seq = sqlite3_column_int64(heads.st, 0);
            std::string messageId = column_string(heads.st, 5);
            entry.setHeader(static_cast<uint32_t>(seq),
                            static_cast<uint16_t>(sqlite3_column_int64(heads.st, 1)),
                            static_cast<uint16_t>(sqlite3_column_int64(heads.st, 2)),
                            static_cast<uint16_t>(sqlite3_column_int64(heads.st, 3)),
                            sqlite3_column_int64(heads.st, 4), std::move(messageId));
            JRLEntry_gen::AttributeMap &map = entry.mutableAttributes();
            map.clear();
            while (attrRow && sqlite3_column_int64(attrs.st, 0) < seq)
                attrRow = attrs.step() == SQLITE_ROW; // attributes of no entry
            while (attrRow && sqlite3_column_int64(attrs.st, 0) == seq) {
                map.emplace_hint(map.end(), column_string(attrs.st, 1), column_string(attrs.st, 2));
                attrRow = attrs.step() == SQLITE_ROW;
            }
            visit(entry);
        }
    }

    void clearEntries() override
    {
        Use(*this, kClearAttrs).done();
        Use(*this, kClearEntries).done();
    }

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

    uint32_t exportSize() override
    {
        Use q(*this, kGetSetting);
        q.bindText(1, kExportSizeSetting);
        return q.step() == SQLITE_ROW ? static_cast<uint32_t>(sqlite3_column_int64(q.st, 0)) : 0;
    }

    void setExportSize(uint32_t size) override
    {
        Use q(*this, kSetSetting);
        q.bindText(1, kExportSizeSetting);
        q.bindInt(2, size);
        q.done();
    }

  private:
    // One use of a prepared statement: reset and unbound again when it ends.
    struct Use {
        SqliteStore &store;
        sqlite3_stmt *st;
        Use(SqliteStore &s, Sql which) : store(s), st(s.stmts_[which]) {}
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

    void open(bool clear)
    {
        sqlite3 *db = nullptr;
        int rc = sqlite3_open_v2(path_.c_str(), &db,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                                 nullptr);
        db_ = db;
        pid_ = ::getpid();
        if (rc != SQLITE_OK)
            fail_and_close();
        sqlite3_busy_timeout(db_, kBusyTimeoutMs);
        try {
            // Switching a new file to WAL needs an exclusive lock and, unlike ordinary
            // statements, does not always wait through the busy handler while another process
            // sets up the same new file, so it is retried here.
            run_retrying_busy("PRAGMA journal_mode = WAL");
            run("PRAGMA synchronous = NORMAL");
            run("BEGIN IMMEDIATE");
            check_schema_version();
            for (const char *sql : kSchema)
                run(sql);
            if (clear)
                for (const char *sql : kEmptyAll)
                    run(sql);
            run("COMMIT");
            for (int i = 0; i < kSqlCount; ++i)
                check(sqlite3_prepare_v3(db_, kSqlText[i], -1, SQLITE_PREPARE_PERSISTENT,
                                         &stmts_[i], nullptr));
        } catch (const StoreUnavailable &) {
            rollback();
            close_connection();
            throw;
        }
    }

    void check_schema_version()
    {
        sqlite3_stmt *st = nullptr;
        check(sqlite3_prepare_v2(db_, "PRAGMA user_version", -1, &st, nullptr));
        int rc = sqlite3_step(st);
        int version = rc == SQLITE_ROW ? sqlite3_column_int(st, 0) : -1;
        sqlite3_finalize(st);
        if (rc != SQLITE_ROW)
            check(rc);
        if (version == 0) {
            run("PRAGMA user_version = 1");
        } else if (version != kSchemaVersion) {
            throw StoreUnavailable("log store " + path_ + " unusable: unknown format version " +
                                   std::to_string(version));
        }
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
        sqlite3_close(db_);
        db_ = nullptr;
    }

    void abandon_inherited_connection()
    {
        db_ = nullptr;
        for (sqlite3_stmt *&st : stmts_)
            st = nullptr;
    }

    void upsert_attribute(uint32_t seq, const std::string &name, const std::string &value)
    {
        Use q(*this, kUpsertAttr);
        q.bindInt(1, seq);
        q.bindText(2, name);
        q.bindText(3, value);
        q.done();
    }

    std::string path_;
    sqlite3 *db_ = nullptr;
    pid_t pid_ = 0;
    sqlite3_stmt *stmts_[kSqlCount] = {};
    std::string broken_; // why the store cannot be opened; empty while it can
    bool reported_ = false;
    // Set while the constructor opens the store (often from ztsim_reset, before any capture is
    // on): a failure then is reported by the first call that meets it instead.
    bool quiet_ = true;
};

} // namespace

std::unique_ptr<Store> make_sqlite_store(const std::string &path, bool clear)
{
    return std::make_unique<SqliteStore>(path, clear);
}

} // namespace ztsim
