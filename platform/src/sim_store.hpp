// sim_store.hpp - where the simulated log-manager service and data cache keep their state.
//
// Two back ends answer one interface: an in-memory store (the default) and an SQLite file
// named by ZTJRL_STORE, which lets separate processes share one log. The service operations
// and cache reads are written once against Store and run each call inside one Txn.
#pragma once

#include "dataabstraction.hpp"
#include "sim_write_queue.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

namespace ztsim
{

// The store cannot be reached (file not a database, unreadable, I/O error). Service calls let
// it pass to their caller, as a failure to reach the real service would; cache reads turn it
// into a non-zero result.
class StoreUnavailable : public std::runtime_error
{
  public:
    using std::runtime_error::runtime_error;
};

using EntryVisitor = std::function<void(const DataAbstraction::JRLEntry_gen &)>;
using EntryTaker = std::function<void(DataAbstraction::JRLEntry_gen &&)>;

// State of the simulated service. Every method runs inside a transaction opened by Txn and may
// throw StoreUnavailable.
class Store
{
  public:
    virtual ~Store() = default;

    // Opens the transaction of one call (write = it may change the state); commit makes its
    // changes visible, rollback drops them.
    virtual void begin(bool write) = 0;
    virtual void commit() = 0;
    virtual void rollback() noexcept = 0;

    // The queue through which the writers of a store shared by processes commit new events
    // together; nullptr where every writer writes alone (memory, a queue that cannot be used).
    virtual std::shared_ptr<WriteQueue> writeQueue() { return nullptr; }
    // The number of queue's last batch of several writers' events, recorded in its transaction.
    virtual uint64_t batchMark(uint64_t /*queue*/) { return 0; }
    virtual void setBatchMark(uint64_t /*queue*/, uint64_t /*mark*/) {}

    // The log object; empty when it is absent.
    virtual std::optional<DataAbstraction::JRL_gen> logObject() = 0;
    virtual void setLogObject(const std::optional<DataAbstraction::JRL_gen> &object) = 0;

    // Fills out with the entry of seq; false (out untouched) when there is none.
    virtual bool getEntry(uint32_t seq, DataAbstraction::JRLEntry_gen &out) = 0;
    // Stores entry under its sequence number, replacing any entry there.
    virtual void putEntry(const DataAbstraction::JRLEntry_gen &entry) = 0;
    // False when there was no such entry.
    virtual bool eraseEntry(uint32_t seq) = 0;
    // Sets one attribute of an existing entry; false when there is no entry seq.
    virtual bool setAttribute(uint32_t seq, const std::string &name, const std::string &value) = 0;
    // Highest stored sequence number; empty when no entry is stored.
    virtual std::optional<uint32_t> lastEntrySeq() = 0;
    virtual size_t entryCount() = 0;
    // Calls visit for every entry with lo <= seq <= hi, in ascending order.
    virtual void forEachEntry(uint32_t lo, uint32_t hi, const EntryVisitor &visit) = 0;
    // The same, handing each entry over to take: a store that reads its entries into new
    // objects gives them away instead of having them copied.
    virtual void takeEntries(uint32_t lo, uint32_t hi, const EntryTaker &take)
    {
        forEachEntry(lo, hi, [&take](const DataAbstraction::JRLEntry_gen &e) {
            DataAbstraction::JRLEntry_gen copy = e;
            take(std::move(copy));
        });
    }
    // Calls visit for every entry with seq <= hi, in descending order, until it returns false.
    virtual void forEachEntryNewestFirst(uint32_t hi, const DataAbstraction::EntryWalk &visit) = 0;
    // The index answer of DataAbstraction::JRLEntryIndex::query; kIndexNotOffered where the
    // back end keeps no index or cannot answer this query.
    virtual int queryIndex(const DataAbstraction::EntryIndexQuery &,
                           const DataAbstraction::JRLEntryIndex::KeywordCheck &,
                           const DataAbstraction::JRLEntryIndex::MatchVisitor &,
                           DataAbstraction::EntryIndexAnswer &)
    {
        return DataAbstraction::JRLEntryIndex::kIndexNotOffered;
    }
    // Removes every entry (the log object is left as it is).
    virtual void clearEntries() = 0;

    // SEL records by position, 0 = the oldest.
    virtual uint32_t selCount() = 0;
    virtual bool selAt(uint32_t pos, DataAbstraction::SELRecord &out) = 0;
    virtual void selAppend(const DataAbstraction::SELRecord &record) = 0;
    virtual void selClear() = 0;

    // Size in bytes of the last export file.
    virtual uint32_t exportSize() = 0;
    virtual void setExportSize(uint32_t size) = 0;

    // ---- Copies kept by the reader ----
    // True when forEachEntry shows the stored entries themselves, not objects read for the
    // visit: a caller keeping copies then copies each entry once either way and can build each
    // copy where it wants it. False (the default) when takeEntries is the cheaper way.
    virtual bool visitsStoredEntries() const { return false; }
};

// The initial log object of an empty log: present, with no valid range.
inline constexpr uint32_t kNoValidSeq = 0xFFFFFFFFu;

// One call's exclusive use of the store: holds the simulator's store lock, resolves the back
// end (opening it on first use) and opens a transaction. The destructor rolls back what was not
// committed. Throws StoreUnavailable when the back end cannot be used.
class Txn
{
  public:
    enum Mode { Read, Write };
    explicit Txn(Mode mode);
    ~Txn();
    Txn(const Txn &) = delete;
    Txn &operator=(const Txn &) = delete;

    Store *operator->() { return store_; }
    Store &store() { return *store_; }
    void commit();

  private:
    std::unique_lock<std::mutex> lock_;
    Store *store_ = nullptr;
    bool open_ = false;
};

// The write queue of the current store (see Store::writeQueue), opening the store if needed.
std::shared_ptr<WriteQueue> current_write_queue();

std::unique_ptr<Store> make_memory_store();
// Opens (creating when needed) the SQLite store at path. Never throws: a store that cannot be
// opened is returned in a failed state; each begin() tries to open it again and throws
// StoreUnavailable while it still cannot. A file that is not one of our stores gives a reason
// containing "not one of our stores". clear empties it (once it opens).
std::unique_ptr<Store> make_sqlite_store(const std::string &path, bool clear);

// Writes the single debug-log line that reports an unusable store.
void report_store_failure(const std::string &what);

} // namespace ztsim
