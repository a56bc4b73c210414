// sim_store_memory.cpp - the in-memory back end: plain containers, guarded by the store lock
// that Txn holds, so a transaction needs no further work.
#include "sim_store.hpp"

#include <map>
#include <vector>

namespace ztsim {
namespace {

using DataAbstraction::JRL_gen;
using DataAbstraction::JRLEntry_gen;
using DataAbstraction::SELRecord;

class MemoryStore final : public Store {
  public:
    void begin(bool) override {}
    void commit() override {}
    // Changes are made in place; an operation that fails throws before it changes anything.
    void rollback() noexcept override {}

    std::optional<JRL_gen> logObject() override { return log_; }
    void setLogObject(const std::optional<JRL_gen> &object) override { log_ = object; }

    bool getEntry(uint32_t seq, JRLEntry_gen &out) override
    {
        auto it = entries_.find(seq);
        if (it == entries_.end())
            return false;
        out = it->second; // copy-assignment reuses the caller's string and map storage
        return true;
    }
    void putEntry(const JRLEntry_gen &entry) override
    {
        entries_.insert_or_assign(entry.seqNumber(), entry);
    }
    bool eraseEntry(uint32_t seq) override { return entries_.erase(seq) != 0; }
    bool setAttribute(uint32_t seq, const std::string &name, const std::string &value) override
    {
        auto it = entries_.find(seq);
        if (it == entries_.end())
            return false;
        it->second.mutableAttributes().insert_or_assign(name, value);
        return true;
    }
    std::optional<uint32_t> lastEntrySeq() override
    {
        if (entries_.empty())
            return std::nullopt;
        return entries_.rbegin()->first;
    }
    size_t entryCount() override { return entries_.size(); }
    void forEachEntry(uint32_t lo, uint32_t hi, const EntryVisitor &visit) override
    {
        for (auto it = entries_.lower_bound(lo); it != entries_.end() && it->first <= hi; ++it)
            visit(it->second);
    }
    void clearEntries() override { entries_.clear(); }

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

  private:
    std::optional<JRL_gen> log_ = JRL_gen(kNoValidSeq, kNoValidSeq);
    std::map<uint32_t, JRLEntry_gen> entries_;
    std::vector<SELRecord> sel_;
    uint32_t exportSize_ = 0;
};

} // namespace

std::unique_ptr<Store> make_memory_store()
{
    return std::make_unique<MemoryStore>();
}

} // namespace ztsim
