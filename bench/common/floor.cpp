// floor.cpp - the data-access floor of the benchmarks.
#include "common/floor.hpp"

#include "query/cache.hpp"

#include <benchmark/benchmark.h>

#include <cstring>

namespace ztbench
{

void floorWalk(uint32_t fromSeq, uint32_t count)
{
    DataAbstraction::JRLEntry_gen entry;
    uint32_t seq = fromSeq;
    for (uint32_t i = 0; i < count; ++i, --seq) {
        // A failed read does not end the walk; rc and entry pass through DoNotOptimize so the
        // compiler has to keep both results.
        int rc = getJRLEntry(generic_helper::makeKey(seq), entry);
        benchmark::DoNotOptimize(rc);
        benchmark::DoNotOptimize(entry);
    }
}

uint32_t listEventCount(const _JRLogList *list)
{
    // The count is the list's first four bytes, copied out without assuming alignment.
    uint32_t n = 0;
    if (list != nullptr)
        std::memcpy(&n, list, sizeof n);
    return n;
}

} // namespace ztbench
