// sim_demo.cpp - controls for demonstration logs (ztsim/demo.h).
#include "sim_store.hpp"
#include "ztsim/demo.h"

extern "C" long ztsim_jrl_set_timestamps(uint32_t first, uint32_t count, const int64_t *times)
{
    using DataAbstraction::JRLEntry_gen;
    if (count == 0)
        return 0;
    // The sum is 64-bit so that first + count - 1, the last number touched, cannot wrap; it must
    // stay below kNoValidSeq.
    if (!times || static_cast<uint64_t>(first) + count - 1 >= ztsim::kNoValidSeq)
        return -1;
    try {
        ztsim::Txn t(ztsim::Txn::Write);
        long changed = 0;
        JRLEntry_gen entry;
        for (uint32_t i = 0; i < count; ++i) {
            entry.reset();
            // A gap is skipped but still uses up its time: with first 10, count 3 and no entry 11,
            // entry 12 gets times[2] and the result is 2.
            if (!t->getEntry(first + i, entry))
                continue;
            // setHeader takes the whole header, so the other fields are passed back unchanged.
            entry.setHeader(entry.seqNumber(), entry.category(), entry.severity(), entry.agentID(),
                            times[i], entry.messageID());
            t->putEntry(entry);
            ++changed;
        }
        t.commit();
        return changed;
    } catch (const ztsim::StoreUnavailable &) {
        return -1;
    }
}
