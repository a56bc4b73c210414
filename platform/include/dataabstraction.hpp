// dataabstraction.hpp - the controller's data-access library as this library sees it.
//
// Two kinds of operation: service calls to the log-manager service over the system bus (service
// name and object path first, an optional time-out in microseconds last; a failure to reach the
// service is thrown as a standard exception whose text callers log), and reads of the shared
// data cache the service keeps filled (an int result, 0 = found, filling the object passed by
// reference). On the host these are answered by the simulator in libztplatform.so.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#define ZTPLAT_API __attribute__((visibility("default")))

namespace DataAbstraction
{

// Optional service time-out in microseconds; callers leave it empty for the library default.
using Timeout = std::optional<uint64_t>;

// The log object: sequence range of the events present. 0xFFFFFFFF in either field means no
// valid range. A default object holds 0 in both.
class JRL_gen
{
  public:
    JRL_gen() = default;
    JRL_gen(uint32_t start, uint32_t end) : start_(start), end_(end) {}
    uint32_t startSeqNum() const { return start_; }
    uint32_t endSeqNum() const { return end_; }

  private:
    uint32_t start_ = 0;
    uint32_t end_ = 0;
};

// One log entry of the data cache. additionalDataRef maps attribute names ("Message", "FQDD",
// "Comment", ...) to value texts in ascending byte order of the names.
class JRLEntry_gen
{
  public:
    using AttributeMap = std::map<std::string, std::string>;

    uint32_t seqNumber() const { return seq_; }
    uint16_t category() const { return category_; }
    uint16_t severity() const { return severity_; }
    uint16_t agentID() const { return agent_; }
    int64_t timestamp() const { return timestamp_; }
    std::string messageID() const { return messageId_; }
    const AttributeMap &additionalDataRef() const { return attrs_; }

    // Mutators used by the data-access implementation to fill an entry, and by callers to reset
    // one to its default state before reuse.
    void reset()
    {
        seq_ = 0;
        category_ = severity_ = agent_ = 0;
        timestamp_ = 0;
        messageId_.clear();
        attrs_.clear();
    }
    void setHeader(uint32_t seq, uint16_t category, uint16_t severity, uint16_t agent,
                   int64_t timestamp, std::string messageId)
    {
        seq_ = seq;
        category_ = category;
        severity_ = severity;
        agent_ = agent;
        timestamp_ = timestamp;
        messageId_ = std::move(messageId);
    }
    AttributeMap &mutableAttributes() { return attrs_; }

  private:
    uint32_t seq_ = 0;
    uint16_t category_ = 0;
    uint16_t severity_ = 0;
    uint16_t agent_ = 0;
    int64_t timestamp_ = 0;
    std::string messageId_;
    AttributeMap attrs_;
};

// The SEL object of the data cache.
class SEL_gen
{
  public:
    SEL_gen() = default;
    explicit SEL_gen(uint32_t count) : count_(count) {}
    uint32_t entryCount() const { return count_; }

  private:
    uint32_t count_ = 0;
};

// One SEL record as the service delivers it.
struct SELRecord {
    uint16_t recordId = 0;
    uint8_t recordType = 0;
    uint32_t timestamp = 0;
    uint16_t generatorId = 0;
    uint8_t evmRev = 0;
    uint32_t sensorType = 0;
    uint32_t sensorNumber = 0;
    uint8_t eventDirType = 0;
    std::vector<uint8_t> eventData;
    uint32_t nextRecordId = 0;
    int32_t severity = 0;
    std::string message;
    std::string secondaryText;
};

// One event of a job's log.
struct QMJRLogEvent {
    std::string Description;
    std::string messageID;
    std::string JobId;
    int64_t sequencenumber = 0;
    int64_t timestamp = 0;
};

// The answer of GetQMJRLFromJobId: the events, their count as the service reports it (expected
// to equal events.size()), and a status (0 = the list is valid).
struct QMJRLResponse {
    std::vector<QMJRLogEvent> events;
    uint32_t NoOfQMJRLogEvent = 0;
    int32_t status = 0;
};

using PropertyMap = std::map<std::string, std::string>;

namespace JRL
{
// kind 0 submits an event, kind 8 a comment for event seqNum. 0 = stored.
ZTPLAT_API int SubmitJRLog(const std::string &service, const std::string &path, uint16_t kind,
                           uint16_t size, uint16_t category, uint32_t seqNum, uint16_t agentID,
                           uint16_t severity, uint64_t timestamp, const std::string &messageID,
                           uint16_t attributeCount, const PropertyMap &properties,
                           Timeout timeout = std::nullopt);
// 0 = stored.
ZTPLAT_API int SubmitJRLogXml(const std::string &service, const std::string &path,
                              const std::string &xml, uint16_t kind,
                              Timeout timeout = std::nullopt);
// 0 = cleared.
ZTPLAT_API int ClearJRLog(const std::string &service, const std::string &path,
                          Timeout timeout = std::nullopt);
// Path of the export file the service wrote.
ZTPLAT_API std::string ExportJRLog(const std::string &service, const std::string &path,
                                   uint16_t option, bool legacy, Timeout timeout = std::nullopt);
// Size of the last export file.
ZTPLAT_API uint32_t GetJRLogFileSize(const std::string &service, const std::string &path,
                                     Timeout timeout = std::nullopt);
ZTPLAT_API QMJRLResponse GetQMJRLFromJobId(const std::string &service, const std::string &path,
                                           const std::string &jobId,
                                           Timeout timeout = std::nullopt);
// Cache read of the log object; non-zero when it is absent.
ZTPLAT_API int get_object(const std::string &key, JRL_gen &object);
// The files the service keeps the log in: its store and the files its database engine and its
// writers keep beside it, whether they exist now or not. Empty when the log is kept in memory.
// A caller never writes to one of them.
ZTPLAT_API std::vector<std::string> GetJRLogStoreFiles();
} // namespace JRL

// Called with each entry of a walk; false ends the walk there.
using EntryWalk = std::function<bool(const JRLEntry_gen &)>;

namespace JRLEntry
{
// Cache read of one entry by exact key; non-zero when no entry has that key.
ZTPLAT_API int get_object(const std::string &key, JRLEntry_gen &entry);
// Every entry whose key starts with prefix (the empty prefix selects all), added to entries.
ZTPLAT_API int get_map_by_key_prefix(const std::string &prefix,
                                     std::map<std::string, JRLEntry_gen> &entries);
// Cache walk without a copy of the collection: calls visit for every entry whose sequence number
// is at most highest, in descending key order (newest first), until visit returns false. The
// entry passed lives only during its call. 0 when the walk ran (also over no entry), non-zero
// as get_map_by_key_prefix fails. visit must not call back into the data-access library;
// whatever it throws passes to the caller.
ZTPLAT_API int for_each_newest_first(uint32_t highest, const EntryWalk &visit);
} // namespace JRLEntry

// ---- Optional: an index of the entry collection ----
//
// A data cache that keeps its entries indexed may answer counts and pages of a filter without
// handing out every entry. The library asks for it when the symbol is there and uses the answer
// unless the call says kIndexNotOffered; a cache without an index (or without this call)
// leaves the library to walk the entries itself.

// The fields an index decides exactly, and a keyword it narrows down. Entries match as the
// library's filters say: agentID 0 = any; a category, severity and message-ID prefix list that
// is empty = any; an entry passes startTime when startTime <= 0 or its time stamp is at least
// startTime, and endTime when endTime <= 0 or its time stamp is at most endTime; a prefix
// matches a message ID that begins with it, letters A to Z folded to lower case on both sides,
// and the empty prefix matches every ID.
struct EntryIndexQuery {
    uint32_t lowestSeq = 0; // only entries with lowestSeq <= seq <= highestSeq
    uint32_t highestSeq = 0xFFFFFFFFu;
    uint16_t agentID = 0;
    std::vector<uint16_t> categories;
    std::vector<uint16_t> severities;
    int64_t startTime = 0;
    int64_t endTime = 0;
    std::vector<std::string> msgIdPrefixes;
    // Not empty: the index hands over every entry that may contain the keyword in its message ID
    // or its "Message" attribute (case-insensitive), and the caller's check decides.
    std::string keyword;
    uint64_t skip = 0; // matches passed over, newest first
    uint32_t take = 0; // the matches after those whose entries are handed over
};

struct EntryIndexAnswer {
    uint64_t entries = 0;           // entries of the cache within the sequence bounds
    uint64_t matches = 0;           // entries that match (with a keyword: that the check accepted)
    std::vector<JRLEntry_gen> page; // the take matches after skip, newest first
};

namespace JRLEntryIndex
{
// The index cannot answer this query (or the cache has none): walk the entries.
inline constexpr int kIndexNotOffered = 0x494E; // "IN"

// Decides a keyword candidate: its message ID and its "Message" text (empty without one).
using KeywordCheck = std::function<bool(const std::string &messageID, const std::string &message)>;
// Called with the sequence number of every match, newest first.
using MatchVisitor = std::function<void(uint32_t seq)>;

// Answers query in one read of the cache: the counts, the page and, when each is given, every
// match's sequence number. check is called for each keyword candidate, newest first (it may be
// empty when the query has no keyword). 0, kIndexNotOffered, or another non-zero status of a
// cache that cannot be read. check and each must not call back into the data-access library;
// what they throw passes to the caller. Weak: a data-access library without the call leaves it
// NULL.
__attribute__((weak)) ZTPLAT_API int query(const EntryIndexQuery &query, const KeywordCheck &check,
                                           const MatchVisitor &each, EntryIndexAnswer &answer);
} // namespace JRLEntryIndex

namespace SEL
{
// Negative = failed.
ZTPLAT_API int ReserveAndClearSel(const std::string &service, const std::string &path,
                                  Timeout timeout = std::nullopt);
// The record at index and 0, or a non-zero result.
ZTPLAT_API std::pair<SELRecord, int> GetSELRecordUsingIndexNumber(const std::string &service,
                                                                  const std::string &path,
                                                                  uint32_t index,
                                                                  Timeout timeout = std::nullopt);
// Cache read of the SEL object; non-zero when it is absent.
ZTPLAT_API int get_object(const std::string &key, SEL_gen &object);
} // namespace SEL

namespace SELExtended
{
// The records of positions first..last and 0, or a non-zero result.
ZTPLAT_API std::pair<std::vector<SELRecord>, int> GetSELRange(const std::string &service,
                                                              const std::string &path,
                                                              uint32_t first, uint32_t last,
                                                              Timeout timeout = std::nullopt);
} // namespace SELExtended

} // namespace DataAbstraction
