// sim_test_util.hpp - small helpers for the simulator's own tests.
#pragma once

#include "dataabstraction.hpp"
#include "ztsim.h"

#include <string>

namespace simtest
{

namespace DA = DataAbstraction;

inline const std::string kJrlService = "com.kest.varon.jrlmanager";
inline const std::string kJrlPath = "/com/kest/varon/jrlmanager/JRL";
inline const std::string kSelService = "com.kest.varon.logmgr";
inline const std::string kSelPath = "/com/kest/varon/logmgr/SEL";
inline const std::string kEntryPrefix = "/com/kest/varon/jrlmanager/jrlentry/";

inline std::string key(const char *digits)
{
    return kEntryPrefix + digits;
}

// Submits a new event with the given message and optional extra property.
inline int submitEvent(const std::string &message, const std::string &extraName = "",
                       const std::string &extraValue = "")
{
    DA::PropertyMap props{{"Message", message}};
    if (!extraName.empty())
        props[extraName] = extraValue;
    return DA::JRL::SubmitJRLog(kJrlService, kJrlPath, 0, 40, 2, 0, 7, 1, 1700000000, "ZTX100",
                                static_cast<uint16_t>(props.size()), props);
}

// The log object's range as the cache reports it; {-1, -1} style failure through ok.
struct Range {
    int rc;
    uint32_t first;
    uint32_t last;
};

inline Range cacheRange()
{
    DA::JRL_gen obj;
    int rc = DA::JRL::get_object(kJrlPath, obj);
    return {rc, obj.startSeqNum(), obj.endSeqNum()};
}

} // namespace simtest
