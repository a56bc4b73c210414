// sim_jrl.cpp - the simulated log-manager service's submissions and clear, and the data-cache
// reads of the log object and its entries.
#include "sim_jrl.hpp"
#include "sim_internal.hpp"
#include "sim_store.hpp"
#include "ztsim/jrl.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

namespace ztsim
{

// Zero padding gives keys of equal length, so their text order is also their numeric order: 42
// becomes the prefix followed by 0000000042.
std::string entry_key(uint32_t seq)
{
    char digits[kEntryKeyDigits + 1];
    std::snprintf(digits, sizeof digits, "%010u", static_cast<unsigned>(seq));
    std::string key;
    key.reserve(kEntryKeyPrefixLen + kEntryKeyDigits);
    key.append(kEntryKeyPrefix, kEntryKeyPrefixLen).append(digits, kEntryKeyDigits);
    return key;
}

// The inverse of entry_key. It demands the exact length and prefix and digits throughout, and
// leaves *seq alone when it refuses a key.
bool parse_entry_key(const std::string &key, uint32_t *seq)
{
    if (key.size() != kEntryKeyPrefixLen + kEntryKeyDigits ||
        std::memcmp(key.data(), kEntryKeyPrefix, kEntryKeyPrefixLen) != 0)
        return false;
    // Ten digits can reach 9999999999, which overflows 32 bits but fits here, so the range check
    // after the loop sees the true number.
    uint64_t n = 0;
    for (size_t i = kEntryKeyPrefixLen; i < key.size(); ++i) {
        char c = key[i];
        if (c < '0' || c > '9')
            return false;
        n = n * 10 + static_cast<uint64_t>(c - '0');
    }
    if (n > std::numeric_limits<uint32_t>::max())
        return false;
    *seq = static_cast<uint32_t>(n);
    return true;
}

// Turns a key prefix into the inclusive range of sequence numbers whose keys start with it. False
// means that no key can match, and *lo and *hi are then not set.
bool entry_range_for_prefix(const std::string &prefix, uint32_t *lo, uint32_t *hi)
{
    constexpr uint64_t kMax = std::numeric_limits<uint32_t>::max();
    // A prefix no longer than the fixed part selects every entry or none.
    if (prefix.size() <= kEntryKeyPrefixLen) {
        // Just the bytes given are compared, so an empty prefix matches and selects the full
        // range.
        if (std::memcmp(prefix.data(), kEntryKeyPrefix, prefix.size()) != 0)
            return false;
        *lo = 0;
        *hi = static_cast<uint32_t>(kMax);
        return true;
    }
    if (prefix.size() > kEntryKeyPrefixLen + kEntryKeyDigits ||
        std::memcmp(prefix.data(), kEntryKeyPrefix, kEntryKeyPrefixLen) != 0)
        return false;
    // Leading digits d of a ten-digit field: the numbers d * 10^rest .. (d + 1) * 10^rest - 1.
    uint64_t first = 0;
    for (size_t i = kEntryKeyPrefixLen; i < prefix.size(); ++i) {
        char c = prefix[i];
        if (c < '0' || c > '9')
            return false;
        first = first * 10 + static_cast<uint64_t>(c - '0');
    }
    // Each digit missing from the prefix multiplies the span by ten. With the eight digits
    // 00000001, first is 1 and span is 100, which gives 100 to 199.
    uint64_t span = 1;
    for (size_t i = prefix.size(); i < kEntryKeyPrefixLen + kEntryKeyDigits; ++i)
        span *= 10;
    // The digits 42 give 4200000000 to 4299999999, and the upper end is cut to 4294967295. The
    // digits 43 start at 4300000000, beyond any uint32_t, so nothing matches.
    first *= span;
    if (first > kMax)
        return false;
    *lo = static_cast<uint32_t>(first);
    *hi = static_cast<uint32_t>(std::min(first + span - 1, kMax));
    return true;
}

// Stands in for the bus: a wrong name or object path ends in an exception worded like a D-Bus
// error, not in a status code. The service is checked first.
void require_endpoint(const std::string &service, const std::string &path, const char *wantService,
                      const char *wantPath)
{
    if (service != wantService)
        throw std::runtime_error("org.freedesktop.DBus.Error.ServiceUnknown: The name " + service +
                                 " was not provided by any .service files");
    if (path != wantPath)
        throw std::runtime_error("org.freedesktop.DBus.Error.UnknownObject: Unknown object '" +
                                 path + "'.");
}

// kNoValidSeq at either end marks a log without a range, which is what ClearJRLog stores.
bool range_is_valid(const DataAbstraction::JRL_gen &object)
{
    return object.startSeqNum() != kNoValidSeq && object.endSeqNum() != kNoValidSeq &&
           object.startSeqNum() <= object.endSeqNum();
}

namespace
{

using DataAbstraction::JRL_gen;
using DataAbstraction::JRLEntry_gen;
using DataAbstraction::PropertyMap;

// What the service received, for tests.
struct Observed {
    std::mutex mu;
    unsigned long submits = 0;
    // Holds the fixed-size fields, with the message ID possibly cut short. The complete properties
    // are in lastProps.
    ztsim_jrl_submit_call lastSubmit{};
    PropertyMap lastProps;
    unsigned long xmls = 0;
    std::string lastXml;
    uint16_t lastXmlKind = 0;
};

Observed &observed()
{
    static Observed o;
    return o;
}

// Clearing lastProps and lastXml also ends the life of the pointers that the query functions at
// the end handed out.
void reset_observed()
{
    Observed &o = observed();
    std::lock_guard<std::mutex> lock(o.mu);
    o.submits = 0;
    o.lastSubmit = ztsim_jrl_submit_call{};
    o.lastProps.clear();
    o.xmls = 0;
    o.lastXml.clear();
    o.lastXmlKind = 0;
}

ResetHook g_resetObserved(reset_observed);

// cap must be at least 1, because cap - 1 would wrap around at 0. The result is cut to fit and
// NUL-terminated.
void copy_bounded(char *dst, size_t cap, const std::string &src)
{
    size_t n = std::min(src.size(), cap - 1);
    std::memcpy(dst, src.data(), n);
    dst[n] = '\0';
}

// attribute_count is the number the caller declared and property_count the real size of the map,
// so a test can compare the two.
void record_submit(uint16_t kind, uint16_t size, uint16_t category, uint32_t seq, uint16_t agent,
                   uint16_t severity, uint64_t timestamp, const std::string &messageID,
                   uint16_t attributeCount, const PropertyMap &properties)
{
    Observed &o = observed();
    std::lock_guard<std::mutex> lock(o.mu);
    ++o.submits;
    ztsim_jrl_submit_call &c = o.lastSubmit;
    c.kind = kind;
    c.size = size;
    c.category = category;
    c.seq = seq;
    c.agent_id = agent;
    c.severity = severity;
    c.timestamp = timestamp;
    copy_bounded(c.message_id, sizeof c.message_id, messageID);
    c.attribute_count = attributeCount;
    c.property_count = properties.size();
    o.lastProps = properties;
}

void record_xml(const std::string &xml, uint16_t kind)
{
    Observed &o = observed();
    std::lock_guard<std::mutex> lock(o.mu);
    ++o.xmls;
    o.lastXml = xml;
    o.lastXmlKind = kind;
}

// Stores the events at the next sequence numbers, in order, in one transaction, and moves the
// log object's range to the last of them; an event past the last sequence number is refused
// with ZTSIM_JRL_LOG_FULL. mark != 0 is recorded with them as queue's.
std::vector<int> store_new_events(const std::vector<const NewEvent *> &events, uint64_t queue,
                                  uint64_t mark)
{
    // The range and the last entry are read in the same write transaction that stores the events,
    // so the numbers chosen belong to the state being changed.
    Txn t(Txn::Write);
    std::optional<JRL_gen> object = t->logObject();
    const bool valid = object && range_is_valid(*object);
    // Numbering goes on from the higher of the range's end and the last stored entry: with 7 and 9
    // the next event gets 10. With neither, newest stays 0 and the first event gets 1.
    uint64_t newest = valid ? object->endSeqNum() : 0;
    if (std::optional<uint32_t> last = t->lastEntrySeq())
        newest = std::max<uint64_t>(newest, *last);
    std::vector<int> status;
    status.reserve(events.size());
    // A valid range keeps its start. Otherwise the range begins at the first event stored here.
    std::optional<uint32_t> first;
    if (valid)
        first = object->startSeqNum();
    bool stored = false;
    for (const NewEvent *e : events) {
        // Computed in 64 bits so that adding 1 cannot wrap to 0. A refused event does not advance
        // newest, so the events after it in the batch are refused too. Each event still gets its
        // own status, in input order.
        const uint64_t next = newest + 1;
        if (next >= kNoValidSeq) {
            status.push_back(ZTSIM_JRL_LOG_FULL);
            continue;
        }
        const uint32_t seq = static_cast<uint32_t>(next);
        JRLEntry_gen entry;
        entry.setHeader(seq, e->category, e->severity, e->agentID,
                        static_cast<int64_t>(e->timestamp), e->messageID);
        entry.mutableAttributes() = *e->properties;
        t->putEntry(entry);
        if (!first)
            first = seq;
        newest = next;
        stored = true;
        status.push_back(0);
    }
    // With nothing stored and no mark there is nothing to commit. A batch that was refused
    // entirely but has a mark goes on, so that the mark is kept.
    if (!stored && !mark)
        return status;
    // first has a value here: it came from the valid range or was set when the first event was
    // stored.
    if (stored)
        t->setLogObject(JRL_gen(*first, static_cast<uint32_t>(newest)));
    if (mark)
        t->setBatchMark(queue, mark);
    t.commit();
    return status;
}

// Reads back what store_new_events recorded for this queue. Both functions are handed to the write
// queue together as its BatchStore.
uint64_t last_batch_mark(uint64_t queue)
{
    Txn t(Txn::Read);
    return t->batchMark(queue);
}

// Stores a new event at the next sequence number and moves the log object's range to it;
// together with other writers' events where the store has a write queue.
int store_new_event(uint16_t category, uint16_t agentID, uint16_t severity, uint64_t timestamp,
                    const std::string &messageID, const PropertyMap &properties)
{
    // The event points to the caller's map and does not copy it, so properties must stay alive
    // until the event has been stored.
    NewEvent event{category, agentID, severity, timestamp, messageID, &properties};
    if (std::shared_ptr<WriteQueue> queue = current_write_queue())
        return queue->submit(event, BatchStore{store_new_events, last_batch_mark});
    // The zero mark means that none is recorded. One event goes in, so exactly one status comes
    // back.
    return store_new_events({&event}, 0, 0).at(0);
}

// Sets the comment attribute of an existing entry. Other properties in the map are ignored, and
// the log object's range does not change.
int store_comment(uint32_t seqNum, const PropertyMap &properties)
{
    auto comment = properties.find(kAttrComment);
    if (comment == properties.end())
        return ZTSIM_JRL_BAD_REQUEST;
    Txn t(Txn::Write);
    // When the entry does not exist the function returns without committing.
    if (!t->setAttribute(seqNum, kAttrComment, comment->second))
        return ZTSIM_JRL_NO_SUCH_ENTRY;
    t.commit();
    return 0;
}

} // namespace
} // namespace ztsim

namespace DataAbstraction
{

int JRL::SubmitJRLog(const std::string &service, const std::string &path, uint16_t kind,
                     uint16_t size, uint16_t category, uint32_t seqNum, uint16_t agentID,
                     uint16_t severity, uint64_t timestamp, const std::string &messageID,
                     uint16_t attributeCount, const PropertyMap &properties, Timeout)
{
    long v = 0;
    bool faulted = false;
    // The fault may throw a type not derived from std::exception, so only catch (...) covers every
    // kind. The submission is recorded before the exception goes on, since a test may want to see
    // what was sent.
    try {
        faulted = ztsim::fault_hit("JRL::SubmitJRLog", &v);
    } catch (...) {
        ztsim::record_submit(kind, size, category, seqNum, agentID, severity, timestamp, messageID,
                             attributeCount, properties);
        throw;
    }
    ztsim::record_submit(kind, size, category, seqNum, agentID, severity, timestamp, messageID,
                         attributeCount, properties);
    if (faulted)
        return static_cast<int>(v);
    // This check follows the recording and the injected fault, so a call to a wrong endpoint is
    // still recorded, and a returned fault takes effect whatever the endpoint.
    ztsim::require_endpoint(service, path, ztsim::kJrlService, ztsim::kJrlPath);
    // An event ignores seqNum because the store assigns the number, while a comment uses seqNum to
    // find its entry. Neither looks at size or attributeCount, which are just recorded.
    switch (kind) {
    case ztsim::kKindEvent:
        return ztsim::store_new_event(category, agentID, severity, timestamp, messageID,
                                      properties);
    case ztsim::kKindComment:
        return ztsim::store_comment(seqNum, properties);
    default:
        return ZTSIM_JRL_BAD_REQUEST;
    }
}

int JRL::SubmitJRLogXml(const std::string &service, const std::string &path, const std::string &xml,
                        uint16_t kind, Timeout)
{
    long v = 0;
    bool faulted = false;
    try {
        faulted = ztsim::fault_hit("JRL::SubmitJRLogXml", &v);
    } catch (...) {
        ztsim::record_xml(xml, kind);
        throw;
    }
    // The document is kept for ztsim_xml_last and goes no further: it is neither parsed nor stored
    // as an event.
    ztsim::record_xml(xml, kind);
    if (faulted)
        return static_cast<int>(v);
    ztsim::require_endpoint(service, path, ztsim::kJrlService, ztsim::kJrlPath);
    return 0;
}

int JRL::ClearJRLog(const std::string &service, const std::string &path, Timeout)
{
    long v = 0;
    if (ztsim::fault_hit("JRL::ClearJRLog", &v))
        return static_cast<int>(v);
    ztsim::require_endpoint(service, path, ztsim::kJrlService, ztsim::kJrlPath);
    ztsim::Txn t(ztsim::Txn::Write);
    t->clearEntries();
    // range_is_valid refuses this pair, so the next stored event starts a new range instead of
    // extending the old one. Both changes share one transaction, so entries and range are
    // committed together.
    t->setLogObject(JRL_gen(ztsim::kNoValidSeq, ztsim::kNoValidSeq));
    t.commit();
    return 0;
}

// There is a single log object, found under kJrlPath. object is written only on success, and an
// unavailable store becomes a status code while other exceptions pass through.
int JRL::get_object(const std::string &key, JRL_gen &object)
{
    long v = 0;
    if (ztsim::fault_hit("JRL::get_object", &v))
        return static_cast<int>(v);
    if (key != ztsim::kJrlPath)
        return ZTSIM_CACHE_NOT_FOUND;
    try {
        ztsim::Txn t(ztsim::Txn::Read);
        std::optional<JRL_gen> found = t->logObject();
        t.commit();
        if (!found)
            return ZTSIM_CACHE_NOT_FOUND;
        object = *found;
        return 0;
    } catch (const ztsim::StoreUnavailable &) {
        return ZTSIM_CACHE_UNAVAILABLE;
    }
}

int JRLEntry::get_object(const std::string &key, JRLEntry_gen &entry)
{
    long v = 0;
    if (ztsim::fault_hit("JRLEntry::get_object", &v))
        return static_cast<int>(v);
    // A malformed key counts as not found and does not reach the store.
    uint32_t seq = 0;
    if (!ztsim::parse_entry_key(key, &seq))
        return ZTSIM_CACHE_NOT_FOUND;
    try {
        ztsim::Txn t(ztsim::Txn::Read);
        bool found = t->getEntry(seq, entry);
        t.commit();
        return found ? 0 : ZTSIM_CACHE_NOT_FOUND;
    } catch (const ztsim::StoreUnavailable &) {
        return ZTSIM_CACHE_UNAVAILABLE;
    }
}

int JRLEntry::get_map_by_key_prefix(const std::string &prefix,
                                    std::map<std::string, JRLEntry_gen> &entries)
{
    long v = 0;
    if (ztsim::fault_hit("JRLEntry::get_map_by_key_prefix", &v))
        return static_cast<int>(v);
    // A prefix that cannot match is no error: the result is 0 and entries stays as it was.
    uint32_t lo = 0, hi = 0;
    if (!ztsim::entry_range_for_prefix(prefix, &lo, &hi))
        return 0;
    try {
        // Collected apart first so that a failing store leaves the caller's map as it was.
        std::map<std::string, JRLEntry_gen> found;
        // Keys differ only in their digits: each is this one with the digits rewritten.
        std::string key = ztsim::entry_key(0);
        // Writes the digits from the right and pads with zeros up to the prefix, so older digits
        // are fully replaced: for 42 it writes 2, 4 and then zeros. The returned reference is to
        // the shared key, which the next call overwrites, so the map must make its own copy.
        auto keyOf = [&key](uint32_t seq) -> const std::string & {
            for (size_t pos = key.size(); pos > ztsim::kEntryKeyPrefixLen; seq /= 10)
                key[--pos] = static_cast<char>('0' + seq % 10);
            return key;
        };
        ztsim::Txn t(ztsim::Txn::Read);
        // The two branches differ in ownership: entries visited in place are copied, while entries
        // handed over as rvalues can be moved. Inserting with end() as the hint is cheap when the
        // keys arrive in ascending order.
        if (t->visitsStoredEntries()) {
            // Each copy is made inside its map node, allocated first: the node, its key and the
            // attributes then lie in memory in the order a walk over the map reads them.
            t->forEachEntry(lo, hi, [&found, &keyOf](const JRLEntry_gen &e) {
                found.emplace_hint(found.end(), keyOf(e.seqNumber()), e);
            });
        } else {
            t->takeEntries(lo, hi, [&found, &keyOf](JRLEntry_gen &&e) {
                found.emplace_hint(found.end(), keyOf(e.seqNumber()), std::move(e));
            });
        }
        t.commit();
        // An empty target takes over the whole map by swapping. Otherwise the entries are merged:
        // one with the same key is replaced, and the caller's others stay.
        if (entries.empty()) {
            entries.swap(found);
            return 0;
        }
        for (auto &kv : found)
            entries.insert_or_assign(kv.first, std::move(kv.second));
        return 0;
    } catch (const ztsim::StoreUnavailable &) {
        return ZTSIM_CACHE_UNAVAILABLE;
    }
}

int JRLEntry::for_each_newest_first(uint32_t highest, const EntryWalk &visit)
{
    long v = 0;
    if (ztsim::fault_hit("JRLEntry::for_each_newest_first", &v))
        return static_cast<int>(v);
    try {
        ztsim::Txn t(ztsim::Txn::Read);
        // visit runs while the read transaction is open, so a slow visitor keeps it open longer.
        t->forEachEntryNewestFirst(highest, visit);
        t.commit();
        return 0;
    } catch (const ztsim::StoreUnavailable &) {
        return ZTSIM_CACHE_UNAVAILABLE;
    }
}

int JRLEntryIndex::query(const EntryIndexQuery &query, const KeywordCheck &check,
                         const MatchVisitor &each, EntryIndexAnswer &answer)
{
    long v = 0;
    if (ztsim::fault_hit("JRLEntryIndex::query", &v))
        return static_cast<int>(v);
    try {
        // Filled apart from the caller's answer, which is replaced only when the status is 0.
        // Another status is returned as it is, with answer unchanged.
        EntryIndexAnswer found;
        ztsim::Txn t(ztsim::Txn::Read);
        const int status = t->queryIndex(query, check, each, found);
        t.commit();
        if (status == 0)
            answer = std::move(found);
        return status;
    } catch (const ztsim::StoreUnavailable &) {
        return ZTSIM_CACHE_UNAVAILABLE;
    }
}

} // namespace DataAbstraction

extern "C" {

// Returns the number of submissions since the last reset. With none, *out is not written.
unsigned long ztsim_jrl_last_submit(ztsim_jrl_submit_call *out)
{
    ztsim::Observed &o = ztsim::observed();
    std::lock_guard<std::mutex> lock(o.mu);
    if (o.submits && out)
        *out = o.lastSubmit;
    return o.submits;
}

const char *ztsim_jrl_last_submit_prop(const char *name)
{
    if (!name)
        return nullptr;
    ztsim::Observed &o = ztsim::observed();
    std::lock_guard<std::mutex> lock(o.mu);
    auto it = o.lastProps.find(name);
    // The pointer leads into lastProps, so it holds only until the next submission or reset; copy
    // the text to keep it longer.
    return it == o.lastProps.end() ? nullptr : it->second.c_str();
}

const char *ztsim_jrl_last_submit_prop_at(size_t i, const char **name)
{
    ztsim::Observed &o = ztsim::observed();
    std::lock_guard<std::mutex> lock(o.mu);
    if (i >= o.lastProps.size())
        return nullptr;
    // The bounds check above keeps this walk inside the map. The value and the name have the same
    // limited life as in ztsim_jrl_last_submit_prop.
    auto it = std::next(o.lastProps.begin(), static_cast<long>(i));
    if (name)
        *name = it->first.c_str();
    return it->second.c_str();
}

const char *ztsim_xml_last(uint16_t *kind)
{
    ztsim::Observed &o = ztsim::observed();
    std::lock_guard<std::mutex> lock(o.mu);
    // NULL means that no document arrived, which differs from an empty document, returned as an
    // empty string. The text is valid until the next XML submission or reset.
    if (!o.xmls)
        return nullptr;
    if (kind)
        *kind = o.lastXmlKind;
    return o.lastXml.c_str();
}

unsigned long ztsim_xml_count(void)
{
    ztsim::Observed &o = ztsim::observed();
    std::lock_guard<std::mutex> lock(o.mu);
    return o.xmls;
}

} // extern "C"
