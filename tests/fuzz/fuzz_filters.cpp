// fuzz_filters.cpp - filter records as callers hand them over: raw bytes as the packed records
// of the filtered, skip-counted and page listings, against a small log of varied events. Every
// call must end in a status, and what it hands out must be releasable.
#include "fuzz_input.hpp"

#include "ztjrlwrap.h"
#include "ztsim.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{

void seedLog()
{
    // The fuzzer calls the target many times in one process. The log is filled on the first call
    // and shared by all later inputs.
    static bool done = false;
    if (done)
        return;
    done = true;
    struct Event {
        uint16_t cat, sev, agent;
        int64_t t;
        const char *id;
        const char *msg;
    };
    // Categories, severities, agents and times vary so that a filter can select some events and
    // reject others; category 1 occurs twice, with severities 1 and 2.
    const Event events[] = {
        {1, 1, 3, 1700000000, "SYS1001", "Fan 2 speed is above the warning threshold"},
        {2, 2, 8, 1700000500, "ZTP0301", "Power supply 1 lost its input"},
        {3, 3, 12, 1700001000, "ZTA0101", "Login from 192.0.2.14 succeeded"},
        {4, 1, 65, 1700100000, "ZTT0201", "Inlet temperature back to normal"},
        {1, 2, 3, 1800000000, "SYS1002", "Disk 0 in bay 3 predicts a failure"},
        {5, 3, 20, 2000000000, "ZTJ0601", "Job JID_000000000001 completed"},
    };
    uint32_t seq = 1;
    for (const Event &e : events) {
        // Attributes go in as name and value pairs, ended by a null pointer.
        const char *attrs[] = {"Message", e.msg, "FQDD", "System.Embedded.1", nullptr};
        ztsim_jrl_put(seq++, e.cat, e.sev, e.agent, e.t, e.id, attrs);
    }
    // After six events seq stands at 7, so the range is 1 to 6.
    ztsim_jrl_set_range(1, seq - 1);
}

// Copies input bytes straight over the record, so counts can exceed their arrays and texts can
// lack a terminator. Record must be trivially copyable.
template <typename Record> Record recordFrom(zzfuzz::Input &in)
{
    Record r;
    const std::string raw = in.bytes(sizeof r);
    // Input that runs out early leaves the rest of the record zero instead of indeterminate, so
    // the same input gives the same record on each run.
    std::memset(&r, 0, sizeof r);
    std::memcpy(&r, raw.data(), raw.size());
    return r;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    seedLog();
    zzfuzz::Input in(data, size);
    // The bound is inclusive: the values are 0 to 3, and both 2 and 3 reach the page listing.
    // Empty input gives 0.
    switch (in.below(3)) {
    case 0: {
        auto r = recordFrom<_JRLogEventMutipleFilter>(in);
        _JRLogList *list = nullptr;
        if (ZTJRLWRAPGetEventsWithMultipleFilterDatacache(&r, &list) == SM_STATUS_SUCCESS)
            ZTJRLWRAPFreeGeneric(list);
        else if (list)
            std::abort(); // a failure hands out nothing
        break;
    }
    case 1: {
        auto r = recordFrom<_JRLogEventMutipleFilterSkip>(in);
        _JRLogFilteredCountList *list = nullptr;
        // The flag is taken after the record, so input that ends within the record gives false and
        // selects the multiple-skip call.
        const int32_t rc = in.flag()
                               ? ZTJRLWRAPGetMultipleFilterAndSkipDatacache(&r, &list)
                               : ZTJRLWRAPGetMultipleFilterAndMultipleSkipDatacache(&r, &list);
        if (rc == SM_STATUS_SUCCESS)
            ZTJRLWRAPFreeGeneric(list);
        else if (list)
            std::abort();
        break;
    }
    default: {
        auto r = recordFrom<_JRLogEventMutipleFilter>(in);
        // The page belongs to the caller, so nothing is released here. Being a heap block of its
        // own, it lets AddressSanitizer report a write past its end.
        std::vector<uint8_t> page(32768);
        ZTJRLWRAPGetPageDataDataCache(&r, reinterpret_cast<_JRLogPageData *>(page.data()));
        break;
    }
    }
    return 0;
}
