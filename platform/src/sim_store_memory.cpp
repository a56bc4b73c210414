// sim_store_memory.cpp - the in-memory back end: plain containers, guarded by the store lock
// that Txn holds, so a transaction needs no further work.
#include "sim_store.hpp"

#include <algorithm>
#include <iterator>
#include <vector>

namespace ztsim
{
namespace
{

using DataAbstraction::JRL_gen;
using DataAbstraction::JRLEntry_gen;
using DataAbstraction::SELRecord;

class MemoryStore final : public Store
{
  public:
    void begin(bool) override {}
    void commit() override {}
    // Changes are made in place; an operation that fails throws before it changes anything.
    void rollback() noexcept override {}

    std::optional<JRL_gen> logObject() override { return log_; }
    void setLogObject(const std::optional<JRL_gen> &object) override { log_ = object; }

    bool getEntry(uint32_t seq, JRLEntry_gen &out) override
    {
        const JRLEntry_gen *e = find(seq);
        if (!e)
            return false;
        out = *e; // copy-assignment reuses the caller's string and map storage
        return true;
    }
    void putEntry(const JRLEntry_gen &entry) override
    {
        const uint32_t seq = entry.seqNumber();
        Slot slot{seq, std::make_unique<JRLEntry_gen>(entry)};
        if (pending_.empty() && (entries_.empty() || entries_.back().seq < seq))
            entries_.push_back(std::move(slot));
        else
            pending_.push_back(std::move(slot)); // merged in at the next read
    }
    bool eraseEntry(uint32_t seq) override
    {
        merge_pending();
        auto it = lower_bound(seq);
        if (it == entries_.end() || it->seq != seq)
            return false;
        entries_.erase(it);
        return true;
    }
    bool setAttribute(uint32_t seq, const std::string &name, const std::string &value) override
    {
        JRLEntry_gen *e = find(seq);
        if (!e)
            return false;
        e->mutableAttributes().insert_or_assign(name, value);
        return true;
    }
    std::optional<uint32_t> lastEntrySeq() override
    {
        merge_pending();
        if (entries_.empty())
            return std::nullopt;
        return entries_.back().seq;
    }
    size_t entryCount() override
    {
        merge_pending();
        return entries_.size();
    }
    void forEachEntry(uint32_t lo, uint32_t hi, const EntryVisitor &visit) override
    {
        merge_pending();
        for (auto it = lower_bound(lo); it != entries_.end() && it->seq <= hi; ++it)
            visit(*it->entry);
    }
    void forEachEntryNewestFirst(uint32_t hi, const DataAbstraction::EntryWalk &visit) override
    {
        merge_pending();
        auto it = hi == UINT32_MAX
                      ? entries_.end()
                      : std::lower_bound(entries_.begin(), entries_.end(), hi + 1,
                                         [](const Slot &s, uint32_t n) { return s.seq < n; });
        while (it != entries_.begin())
            if (!visit(*(--it)->entry))
                return;
    }
    void clearEntries() override
    {
        entries_.clear();
        pending_.clear();
    }

    uint32_t selCount() override { return static_cast<uint32_t>(sel_.size()); }
    bool selAt(uint32_t pos, SELRecord &out) override
    {
        if (pos >= sel_.size())
            return false;
        out = sel_[pos];
        return true;
    }
    void selAppend(const SELRecord &record) override { sel_.push_back(record); }
    void selClear() override { sel_.clear(); }

    uint32_t exportSize() override { return exportSize_; }
    void setExportSize(uint32_t size) override { exportSize_ = size; }

    bool visitsStoredEntries() const override { return true; }

  private:
    // Entries sorted by sequence number. A log is nearly always a run of consecutive numbers,
    // so the slot of seq is usually at seq - first and a read needs no search.
    struct Slot {
        uint32_t seq;
        std::unique_ptr<JRLEntry_gen> entry;
    };

    std::vector<Slot>::iterator lower_bound(uint32_t seq)
    {
        return std::lower_bound(entries_.begin(), entries_.end(), seq,
                                [](const Slot &s, uint32_t n) { return s.seq < n; });
    }

    // Sorts the entries stored out of order into the main run; a later put of a number wins.
    void merge_pending()
    {
        if (pending_.empty())
            return;
        std::stable_sort(pending_.begin(), pending_.end(),
                         [](const Slot &a, const Slot &b) { return a.seq < b.seq; });
        std::vector<Slot> merged;
        merged.reserve(entries_.size() + pending_.size());
        auto old = entries_.begin();
        for (auto p = pending_.begin(); p != pending_.end(); ++p) {
            if (std::next(p) != pending_.end() && std::next(p)->seq == p->seq)
                continue; // a later put of the same number follows
            while (old != entries_.end() && old->seq < p->seq)
                merged.push_back(std::move(*old++));
            if (old != entries_.end() && old->seq == p->seq)
                ++old; // replaced
            merged.push_back(std::move(*p));
        }
        std::move(old, entries_.end(), std::back_inserter(merged));
        entries_.swap(merged);
        pending_.clear();
    }

    JRLEntry_gen *find(uint32_t seq)
    {
        merge_pending();
        if (entries_.empty() || seq < entries_.front().seq)
            return nullptr;
        const uint64_t guess = static_cast<uint64_t>(seq) - entries_.front().seq;
        if (guess < entries_.size() && entries_[guess].seq == seq)
            return entries_[guess].entry.get();
        auto it = lower_bound(seq);
        return it != entries_.end() && it->seq == seq ? it->entry.get() : nullptr;
    }

    std::optional<JRL_gen> log_ = JRL_gen(kNoValidSeq, kNoValidSeq);
    std::vector<Slot> entries_;
    std::vector<Slot> pending_; // stored out of order, not yet merged
    std::vector<SELRecord> sel_;
    uint32_t exportSize_ = 0;
};

} // namespace

std::unique_ptr<Store> make_memory_store()
{
    return std::make_unique<MemoryStore>();
}

} // namespace ztsim
