// log_setup.hpp - simulated logs for the listing tests.
#pragma once

#include "ztsim.h"

#include <cstdint>
#include <string>

namespace zttest
{

// Entries first..last, each with a Message naming its number and category (seq % 3) + 1,
// severity (seq % 2) + 1; the log object holds first..last.
inline void seedNumberedLog(uint32_t first, uint32_t last)
{
    for (uint64_t s = first; s <= last; ++s) {
        const uint32_t seq = static_cast<uint32_t>(s);
        const std::string message = "event " + std::to_string(seq);
        const char *attrs[] = {"Message", message.c_str(), nullptr};
        ztsim_jrl_put(seq, static_cast<uint16_t>(seq % 3 + 1), static_cast<uint16_t>(seq % 2 + 1),
                      7, 1700000000 + seq, "ZTB0801", attrs);
    }
    ztsim_jrl_set_range(first, last);
}

} // namespace zttest
