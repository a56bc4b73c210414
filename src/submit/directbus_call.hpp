// directbus_call.hpp - the SubmitJRLog method call of the direct bus path, made with sd-bus.
#pragma once

#include "common/endpoints.hpp"
#include "common/heap.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace ztjrl::directbus
{

inline constexpr const char kMethod[] = "SubmitJRLog";
// Submission kind of a new event, the first argument of SubmitJRLog.
inline constexpr uint16_t kKindNewEvent = 0;
// The entry table holds at most this many key/value pairs; further TLVs are dropped.
inline constexpr std::size_t kMaxEntries = 64;

// The header fields SubmitJRLog takes as separate arguments.
struct SubmitHeader {
    uint16_t size = 0;
    uint16_t category = 0;
    uint32_t seqNum = 0;
    uint16_t agentID = 0;
    uint16_t severity = 0;
    uint64_t timestamp = 0;
    std::string messageID;
    uint16_t tlvCount = 0; // the low 16 bits of the record's count
};

// Up to kMaxEntries pairs of a key (a static name string) and a value text, each value a
// NUL-terminated copy from SMAllocMem owned by the table. Keys may repeat; order is kept.
class EntryTable
{
  public:
    enum class AddResult { Added, Full, NoMemory };

    // Adds key with a copy of value. Full: the table already holds kMaxEntries pairs;
    // NoMemory: the copy could not be allocated. Nothing is added in either case.
    AddResult add(const char *key, std::string_view value);
    // Adds key with value, a NUL-terminated block from SMAllocMem that the table takes over
    // (and frees at once when it is full).
    AddResult adopt(const char *key, SMHolder<char> value);

    std::size_t size() const { return count_; }
    const char *key(std::size_t i) const { return entries_[i].key; }
    const char *value(std::size_t i) const { return entries_[i].value.get(); }

  private:
    struct Entry {
        const char *key = nullptr;
        SMHolder<char> value;
    };
    std::array<Entry, kMaxEntries> entries_;
    std::size_t count_ = 0;
};

// Calls SubmitJRLog on the calling thread's default system bus with the header fields and the
// table. Returns 0 when the service replied 0, SM_STATUS_NOT_AVAILABLE when the method call
// cannot be created, -1 for every other failure and for a non-zero reply; each failure is
// logged with the system's text for the error. Every bus object is released before returning.
int32_t callSubmitJRLog(const SubmitHeader &header, const EntryTable &entries);

} // namespace ztjrl::directbus
