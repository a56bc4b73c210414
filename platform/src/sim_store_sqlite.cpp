// sim_store_sqlite.cpp - the SQLite file back end (not yet written: every call fails).
#include "sim_store.hpp"

namespace ztsim {
namespace {

class UnusableStore final : public Store {
  public:
    explicit UnusableStore(std::string why) : why_(std::move(why)) {}
    void begin(bool) override
    {
        if (!reported_) {
            report_store_failure(why_);
            reported_ = true;
        }
        throw StoreUnavailable(why_);
    }
    void commit() override {}
    void rollback() noexcept override {}
    std::optional<DataAbstraction::JRL_gen> logObject() override { return {}; }
    void setLogObject(const std::optional<DataAbstraction::JRL_gen> &) override {}
    bool getEntry(uint32_t, DataAbstraction::JRLEntry_gen &) override { return false; }
    void putEntry(const DataAbstraction::JRLEntry_gen &) override {}
    bool eraseEntry(uint32_t) override { return false; }
    bool setAttribute(uint32_t, const std::string &, const std::string &) override { return false; }
    std::optional<uint32_t> lastEntrySeq() override { return {}; }
    size_t entryCount() override { return 0; }
    void forEachEntry(uint32_t, uint32_t, const EntryVisitor &) override {}
    void clearEntries() override {}
    uint32_t selCount() override { return 0; }
    bool selAt(uint32_t, DataAbstraction::SELRecord &) override { return false; }
    void selAppend(const DataAbstraction::SELRecord &) override {}
    void selClear() override {}
    uint32_t exportSize() override { return 0; }
    void setExportSize(uint32_t) override {}

  private:
    std::string why_;
    bool reported_ = false;
};

} // namespace

std::unique_ptr<Store> make_sqlite_store(const std::string &path, bool)
{
    return std::make_unique<UnusableStore>("log store " + path + " is not supported yet");
}

} // namespace ztsim
