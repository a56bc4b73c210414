// sim_jrl_controls.cpp - the test controls of the simulated event log (ztsim/jrl.h).
#include "sim_internal.hpp"
#include "sim_jrl.hpp"
#include "sim_store.hpp"
#include "ztsim/jrl.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <utility>

namespace ztsim
{
namespace
{

using DataAbstraction::JRL_gen;
using DataAbstraction::JRLEntry_gen;

// Texts handed out by ztsim_jrl_attr. A value is replaced only when it changed, so a pointer
// stays valid for as long as the entry's attribute stays the same.
struct AttrTexts {
    // Guards texts alone. The store has its own lock, which Txn takes, and ztsim_jrl_attr holds
    // the two one after the other, not nested.
    std::mutex mu;
    // Keyed by sequence number and attribute name. Map nodes do not move, so adding a text for
    // another attribute leaves earlier pointers intact.
    std::map<std::pair<uint32_t, std::string>, std::string> texts;
};

AttrTexts &attr_texts()
{
    static AttrTexts a;
    return a;
}

// Destroys the cached strings, so a pointer obtained from ztsim_jrl_attr before the reset must not
// be used after it.
void reset_attr_texts()
{
    AttrTexts &a = attr_texts();
    std::lock_guard<std::mutex> lock(a.mu);
    a.texts.clear();
}

ResetHook g_resetAttrTexts(reset_attr_texts);

// Reads a NULL-terminated name, value, ... list into map; false when a name has no value.
bool read_attr_list(const char *const *attrs, JRLEntry_gen::AttributeMap &map)
{
    if (!attrs)
        return true;
    for (size_t i = 0; attrs[i]; i += 2) {
        if (!attrs[i + 1])
            return false;
        map.insert_or_assign(attrs[i], attrs[i + 1]);
    }
    return true;
}

// Runs fn on the store inside one write transaction; false when the store cannot be used.
template <class Fn> bool write_store(Fn &&fn)
{
    try {
        // If fn or commit throws, unwinding destroys t, which rolls back and releases the store
        // lock before the handler runs. Exceptions other than StoreUnavailable pass on to the
        // caller.
        Txn t(Txn::Write);
        fn(t.store());
        t.commit();
        return true;
    } catch (const StoreUnavailable &) {
        return false;
    }
}

// Reads entry seq; false when there is none or the store cannot be used.
bool read_entry(uint32_t seq, JRLEntry_gen &entry)
{
    try {
        Txn t(Txn::Read);
        bool found = t->getEntry(seq, entry);
        t.commit();
        return found;
    } catch (const StoreUnavailable &) {
        return false;
    }
}

} // namespace
} // namespace ztsim

extern "C" {

void ztsim_jrl_set_range(uint32_t first, uint32_t last)
{
    ztsim::write_store([&](ztsim::Store &s) { s.setLogObject(ztsim::JRL_gen(first, last)); });
}

// Stores an absent log object. That differs from an object that is present with an invalid range,
// and makes ztsim_jrl_range return -1.
void ztsim_jrl_clear_range(void)
{
    ztsim::write_store([](ztsim::Store &s) { s.setLogObject(std::nullopt); });
}

// Returns -1 both for an absent object and for an unusable store, leaving the outputs untouched.
// Either output pointer may be NULL.
int ztsim_jrl_range(uint32_t *first, uint32_t *last)
{
    std::optional<ztsim::JRL_gen> object;
    try {
        ztsim::Txn t(ztsim::Txn::Read);
        object = t->logObject();
        t.commit();
    } catch (const ztsim::StoreUnavailable &) {
        return -1;
    }
    if (!object)
        return -1;
    if (first)
        *first = object->startSeqNum();
    if (last)
        *last = object->endSeqNum();
    return 0;
}

// Stores one entry without adjusting the log object, so a test can place an entry outside the
// published range. A NULL message_id is stored as an empty string.
int ztsim_jrl_put(uint32_t seq, uint16_t category, uint16_t severity, uint16_t agent_id,
                  int64_t timestamp, const char *message_id, const char *const *attrs)
{
    ztsim::JRLEntry_gen entry;
    if (!ztsim::read_attr_list(attrs, entry.mutableAttributes()))
        return -1;
    entry.setHeader(seq, category, severity, agent_id, timestamp, message_id ? message_id : "");
    return ztsim::write_store([&](ztsim::Store &s) { s.putEntry(entry); }) ? 0 : -1;
}

int ztsim_jrl_seed(uint32_t first, uint32_t count, uint16_t category, uint16_t severity,
                   uint16_t agent_id, int64_t timestamp, const char *message_id,
                   const char *const *attrs)
{
    // The last number is computed in 64 bits because a 32-bit sum could wrap and pass. It must
    // stay below kNoValidSeq: first 0xFFFFFFFE with count 1 is accepted, with count 2 it is
    // refused. Testing count first keeps count - 1 from going below zero.
    if (count == 0 || static_cast<uint64_t>(first) + count - 1 >= ztsim::kNoValidSeq)
        return -1;
    ztsim::JRLEntry_gen entry;
    if (!ztsim::read_attr_list(attrs, entry.mutableAttributes()))
        return -1;
    const std::string messageId = message_id ? message_id : "";
    // Entries and range go into one transaction, so a store failure leaves neither behind. First
    // 100 with count 3 writes 100, 101 and 102, with timestamps rising by one from timestamp, and
    // sets the range to 100..102. Stored entries outside that span are kept.
    bool ok = ztsim::write_store([&](ztsim::Store &s) {
        for (uint32_t i = 0; i < count; ++i) {
            entry.setHeader(first + i, category, severity, agent_id,
                            timestamp + static_cast<int64_t>(i), messageId);
            s.putEntry(entry);
        }
        s.setLogObject(ztsim::JRL_gen(first, first + count - 1));
    });
    return ok ? 0 : -1;
}

// Leaves the log object alone, so the range may still cover the erased number.
void ztsim_jrl_erase(uint32_t seq)
{
    ztsim::write_store([&](ztsim::Store &s) { s.eraseEntry(seq); });
}

size_t ztsim_jrl_count(void)
{
    try {
        ztsim::Txn t(ztsim::Txn::Read);
        size_t n = t->entryCount();
        t.commit();
        return n;
    } catch (const ztsim::StoreUnavailable &) {
        return 0;
    }
}

size_t ztsim_jrl_attr_count(uint32_t seq)
{
    ztsim::JRLEntry_gen entry;
    return ztsim::read_entry(seq, entry) ? entry.additionalDataRef().size() : 0;
}

const char *ztsim_jrl_attr(uint32_t seq, const char *name)
{
    if (!name)
        return nullptr;
    ztsim::JRLEntry_gen entry;
    if (!ztsim::read_entry(seq, entry))
        return nullptr;
    auto it = entry.additionalDataRef().find(name);
    if (it == entry.additionalDataRef().end())
        return nullptr;
    ztsim::AttrTexts &a = ztsim::attr_texts();
    std::lock_guard<std::mutex> lock(a.mu);
    // The lookup creates an empty text on first use. An attribute whose value is empty then
    // compares equal and still yields a valid pointer to an empty string, not NULL.
    std::string &text = a.texts[{seq, name}];
    if (text != it->second)
        text = it->second;
    return text.c_str();
}

int ztsim_jrl_header(uint32_t seq, uint16_t *category, uint16_t *severity, uint16_t *agent_id,
                     int64_t *timestamp, char message_id[64])
{
    ztsim::JRLEntry_gen entry;
    if (!ztsim::read_entry(seq, entry))
        return -1;
    if (category)
        *category = entry.category();
    if (severity)
        *severity = entry.severity();
    if (agent_id)
        *agent_id = entry.agentID();
    if (timestamp)
        *timestamp = entry.timestamp();
    if (message_id) {
        const std::string id = entry.messageID();
        // The caller's array has 64 bytes, so at most 63 characters are copied and one byte is
        // left for the terminator. A 70-character identifier loses its last 7.
        size_t n = std::min<size_t>(id.size(), 63);
        std::memcpy(message_id, id.data(), n);
        message_id[n] = '\0';
    }
    return 0;
}

} // extern "C"
