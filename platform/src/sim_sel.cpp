// sim_sel.cpp - the simulated SEL: service reads by position, clear, the SEL object of the data
// cache, and the controls of ztsim/sel.h.
#include "sim_internal.hpp"
#include "sim_jrl.hpp"
#include "sim_store.hpp"
#include "ztsim/jrl.h"
#include "ztsim/sel.h"

#include <vector>

namespace ztsim
{
namespace
{

using DataAbstraction::SELRecord;

// The indices the SEL reads received, for tests.
struct SelObserved {
    // Separate from the store lock, so calls can be recorded even when the store cannot be opened.
    std::mutex mu;
    // Also serves as the flag that lastIndex holds a real value, since index 0 is a valid
    // argument.
    unsigned long indexCalls = 0;
    uint32_t lastIndex = 0;
    unsigned long rangeCalls = 0;
    uint32_t lastFirst = 0;
    uint32_t lastLast = 0;
};

SelObserved &sel_observed()
{
    static SelObserved o;
    return o;
}

void reset_sel_observed()
{
    SelObserved &o = sel_observed();
    std::lock_guard<std::mutex> lock(o.mu);
    o.indexCalls = o.rangeCalls = 0;
    o.lastIndex = o.lastFirst = o.lastLast = 0;
}

ResetHook g_resetSelObserved(reset_sel_observed);

// Updates count and index under one lock, so a reader gets a matching pair.
void record_index(uint32_t index)
{
    SelObserved &o = sel_observed();
    std::lock_guard<std::mutex> lock(o.mu);
    ++o.indexCalls;
    o.lastIndex = index;
}

void record_range(uint32_t first, uint32_t last)
{
    SelObserved &o = sel_observed();
    std::lock_guard<std::mutex> lock(o.mu);
    ++o.rangeCalls;
    o.lastFirst = first;
    o.lastLast = last;
}

} // namespace
} // namespace ztsim

namespace DataAbstraction
{

// An injected fault is answered first, before the endpoint check, and leaves the log as it was.
// StoreUnavailable is not caught and reaches the caller.
int SEL::ReserveAndClearSel(const std::string &service, const std::string &path, Timeout)
{
    long v = 0;
    if (ztsim::fault_hit("SEL::ReserveAndClearSel", &v))
        return static_cast<int>(v);
    ztsim::require_endpoint(service, path, ztsim::kSelService, ztsim::kSelPath);
    ztsim::Txn t(ztsim::Txn::Write);
    t->selClear();
    t.commit();
    return 0;
}

std::pair<SELRecord, int> SEL::GetSELRecordUsingIndexNumber(const std::string &service,
                                                            const std::string &path, uint32_t index,
                                                            Timeout)
{
    long v = 0;
    bool faulted = false;
    try {
        // The fault check can throw as well as return a code. The index must be recorded in both
        // cases, hence the recording in the handler and again after the block.
        faulted = ztsim::fault_hit("SEL::GetSELRecordUsingIndexNumber", &v);
    } catch (...) {
        ztsim::record_index(index);
        throw;
    }
    // Recorded ahead of the endpoint and range checks, so tests see the index the caller sent even
    // when the call is then refused.
    ztsim::record_index(index);
    if (faulted)
        return {SELRecord{}, static_cast<int>(v)};
    ztsim::require_endpoint(service, path, ztsim::kSelService, ztsim::kSelPath);
    std::pair<SELRecord, int> answer{SELRecord{}, 0};
    ztsim::Txn t(ztsim::Txn::Read);
    // The answer is rebuilt with an empty record, so nothing selAt may have written reaches the
    // caller along with the error code.
    if (!t->selAt(index, answer.first))
        answer = {SELRecord{}, ZTSIM_SEL_OUT_OF_RANGE};
    t.commit();
    return answer;
}

// A cache read, so an unusable store becomes a result code here and not an exception as in the
// service calls. The object is assigned only on success.
int SEL::get_object(const std::string &key, SEL_gen &object)
{
    long v = 0;
    if (ztsim::fault_hit("SEL::get_object", &v))
        return static_cast<int>(v);
    if (key != ztsim::kSelPath)
        return ZTSIM_CACHE_NOT_FOUND;
    try {
        ztsim::Txn t(ztsim::Txn::Read);
        uint32_t count = t->selCount();
        t.commit();
        object = SEL_gen(count);
        return 0;
    } catch (const ztsim::StoreUnavailable &) {
        return ZTSIM_CACHE_UNAVAILABLE;
    }
}

// Returns the records at positions first to last, both included, or no records at all: a range
// that runs past the end is refused, not shortened.
std::pair<std::vector<SELRecord>, int> SELExtended::GetSELRange(const std::string &service,
                                                                const std::string &path,
                                                                uint32_t first, uint32_t last,
                                                                Timeout)
{
    long v = 0;
    bool faulted = false;
    try {
        faulted = ztsim::fault_hit("SELExtended::GetSELRange", &v);
    } catch (...) {
        ztsim::record_range(first, last);
        throw;
    }
    ztsim::record_range(first, last);
    if (faulted)
        return {{}, static_cast<int>(v)};
    ztsim::require_endpoint(service, path, ztsim::kSelService, ztsim::kSelPath);
    ztsim::Txn t(ztsim::Txn::Read);
    // With 5 records, 2..4 is accepted, while 2..5 and 4..2 are refused. An empty log refuses
    // every range, even 0..0. The early return skips commit, so the destructor of t ends the read
    // with a rollback.
    if (first > last || last >= t->selCount())
        return {{}, ZTSIM_SEL_OUT_OF_RANGE};
    // The difference is widened before adding 1, because in 32 bits the span 0..0xFFFFFFFF would
    // wrap to 0. For 2..4 the size is 3.
    std::vector<SELRecord> records(static_cast<size_t>(last - first) + 1);
    // The range check above guarantees that these positions exist, so the result of selAt is not
    // tested.
    for (uint32_t pos = first, i = 0; i < records.size(); ++pos, ++i)
        t->selAt(pos, records[i]);
    t.commit();
    return {std::move(records), 0};
}

} // namespace DataAbstraction

extern "C" {

// Appends one record and returns its position, not its record_id, or -1 when the arguments or the
// store cannot be used. The position is what the index and range reads expect.
long ztsim_sel_add(uint16_t record_id, uint8_t record_type, uint32_t timestamp,
                   uint16_t generator_id, uint8_t evm_rev, uint32_t sensor_type,
                   uint32_t sensor_number, uint8_t event_dir_type, const uint8_t *event_data,
                   size_t event_data_len, uint32_t next_record_id, int32_t severity,
                   const char *message, const char *secondary_text)
{
    // NULL data is accepted with length 0 and gives a record with empty event data.
    if (!event_data && event_data_len)
        return -1;
    DataAbstraction::SELRecord r;
    r.recordId = record_id;
    r.recordType = record_type;
    r.timestamp = timestamp;
    r.generatorId = generator_id;
    r.evmRev = evm_rev;
    r.sensorType = sensor_type;
    r.sensorNumber = sensor_number;
    r.eventDirType = event_dir_type;
    if (event_data_len)
        r.eventData.assign(event_data, event_data + event_data_len);
    r.nextRecordId = next_record_id;
    r.severity = severity;
    r.message = message ? message : "";
    r.secondaryText = secondary_text ? secondary_text : "";
    try {
        ztsim::Txn t(ztsim::Txn::Write);
        // Positions start at 0, so the count before the append is the new record's position: with
        // 3 records stored, the result is 3. Reading it in the same transaction keeps another
        // append from coming in between.
        long index = t->selCount();
        t->selAppend(r);
        t.commit();
        return index;
    } catch (const ztsim::StoreUnavailable &) {
        return -1;
    }
}

// Unlike ReserveAndClearSel, this bypasses fault injection and the endpoint check, and an unusable
// store is silently ignored.
void ztsim_sel_clear(void)
{
    try {
        ztsim::Txn t(ztsim::Txn::Write);
        t->selClear();
        t.commit();
    } catch (const ztsim::StoreUnavailable &) {
    }
}

// The result 0 stands for an empty log as well as for an unusable store.
uint32_t ztsim_sel_count(void)
{
    try {
        ztsim::Txn t(ztsim::Txn::Read);
        uint32_t n = t->selCount();
        t.commit();
        return n;
    } catch (const ztsim::StoreUnavailable &) {
        return 0;
    }
}

// Returns the number of index reads since the last reset. While that is 0, *index is left
// untouched, so check the result before using it.
unsigned long ztsim_sel_last_index(uint32_t *index)
{
    ztsim::SelObserved &o = ztsim::sel_observed();
    std::lock_guard<std::mutex> lock(o.mu);
    if (o.indexCalls && index)
        *index = o.lastIndex;
    return o.indexCalls;
}

unsigned long ztsim_sel_last_range(uint32_t *first, uint32_t *last)
{
    ztsim::SelObserved &o = ztsim::sel_observed();
    std::lock_guard<std::mutex> lock(o.mu);
    // As with the index, the outputs are written only after at least one range read. The bounds
    // are reported as received, even if that read was refused.
    if (o.rangeCalls) {
        if (first)
            *first = o.lastFirst;
        if (last)
            *last = o.lastLast;
    }
    return o.rangeCalls;
}

} // extern "C"
