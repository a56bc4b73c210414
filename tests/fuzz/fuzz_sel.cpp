// fuzz_sel.cpp - the SEL readers over records with hostile fields and texts: a single record,
// a range and the count. What they hand out is released with the free function.
#include "fuzz_input.hpp"

#include "ztjrlwrap.h"
#include "ztsim.h"

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    zzfuzz::Input in(data, size);
    // Simulator records outlive a call, so they are cleared first; otherwise a result would depend
    // on earlier inputs and a saved input might not reproduce it.
    ztsim_sel_clear();
    const unsigned n = in.below(6);
    for (unsigned i = 0; i < n; ++i) {
        // Fields are taken into locals one by one because the evaluation order of function
        // arguments is unspecified, and the same bytes could then decode differently between
        // builds.
        const uint16_t id = in.take<uint16_t>();
        const uint8_t type = in.take<uint8_t>();
        const uint32_t ts = in.take<uint32_t>();
        const uint16_t gen = in.take<uint16_t>();
        const uint8_t rev = in.take<uint8_t>();
        const uint32_t stype = in.take<uint32_t>(), snum = in.take<uint32_t>();
        const uint8_t dir = in.take<uint8_t>();
        const std::string ed = in.text(8);
        const uint32_t next = in.take<uint32_t>();
        const int32_t sev = in.take<int32_t>();
        std::string msg = in.text(400), second = in.text(100);
        // Both texts may contain zero bytes and are cut at the first, where a C string ends.
        msg.resize(std::char_traits<char>::length(msg.c_str()));
        second.resize(std::char_traits<char>::length(second.c_str()));
        ztsim_sel_add(id, type, ts, gen, rev, stype, snum, dir,
                      reinterpret_cast<const uint8_t *>(ed.data()), ed.size(), next, sev,
                      msg.c_str(), second.c_str());
    }
    uint32_t count = 0;
    ZTJRLWRAPGetSELCount(&count);
    ESMEventLogRecord *rec = nullptr;
    // The index runs from 0 to 8 with at most 6 records stored, so some requests must miss.
    if (ZTJRLWRAPGetSEL(in.below(8), &rec) == SM_STATUS_SUCCESS)
        ZTJRLWRAPFreeGeneric(rec);
    // The bounds are independent, so first can be greater than last.
    const uint32_t first = in.below(8), last = in.below(8);
    ESMEventLogRecord **recs = nullptr;
    uint32_t got = 0;
    if (ZTJRLWRAPGetSELRange(first, last, &recs, &got) == SM_STATUS_SUCCESS) {
        // Each record is released on its own, and before the array that holds the pointers to
        // them.
        for (uint32_t i = 0; i < got; ++i)
            ZTJRLWRAPFreeGeneric(recs[i]);
        ZTJRLWRAPFreeGeneric(recs);
    } else if (recs || got) {
        // A failed range call must leave both the pointer null and the count zero.
        std::abort();
    }
    return 0;
}
