// service_spy.hpp - sees the exact arguments the library hands the data-access library's
// SubmitJRLog. The test binary defines that function itself, so the library's calls reach it
// first; it keeps a copy of the arguments and forwards to the simulator's definition. Values are
// kept as full byte strings, NULs included, which the simulator's C controls cannot show.
#pragma once

#include "dataabstraction.hpp"

#include <cstdint>
#include <string>

namespace zttest
{

struct SpiedSubmit {
    unsigned long calls = 0;
    std::string service;
    std::string path;
    DataAbstraction::PropertyMap properties;
    bool timeoutGiven = false;
};

// The last call seen since the last resetSpy().
const SpiedSubmit &spiedSubmit();
void resetSpy();

} // namespace zttest
