// sim_jrl.hpp - names, keys and endpoint checks shared by the simulated log-manager service.
#pragma once

#include "dataabstraction.hpp"

#include <cstdint>
#include <string>

namespace ztsim
{

inline constexpr const char *kJrlService = "com.kest.varon.jrlmanager";
inline constexpr const char *kJrlPath = "/com/kest/varon/jrlmanager/JRL";
inline constexpr const char *kSelService = "com.kest.varon.logmgr";
inline constexpr const char *kSelPath = "/com/kest/varon/logmgr/SEL";
inline constexpr const char *kEntryKeyPrefix = "/com/kest/varon/jrlmanager/jrlentry/";
inline constexpr size_t kEntryKeyPrefixLen = 36;
inline constexpr size_t kEntryKeyDigits = 10;

// Attribute names the service itself reads.
inline constexpr const char *kAttrComment = "Comment";
inline constexpr const char *kAttrJobId = "JobID";
inline constexpr const char *kAttrMessage = "Message";

// Submission kinds the service understands.
inline constexpr uint16_t kKindEvent = 0;
inline constexpr uint16_t kKindComment = 8;

// The cache key of entry seq: the prefix and seq in ten digits with leading zeros.
std::string entry_key(uint32_t seq);
// True with *seq set when key is an entry key with exactly ten digits naming a u32.
bool parse_entry_key(const std::string &key, uint32_t *seq);
// The sequence numbers whose keys start with prefix, as lo..hi; false when there are none.
bool entry_range_for_prefix(const std::string &prefix, uint32_t *lo, uint32_t *hi);

// Throws what the bus would for a call to an object that is not there (wrong service or path),
// so a caller that names the wrong endpoint fails as it would on a controller.
void require_endpoint(const std::string &service, const std::string &path, const char *wantService,
                      const char *wantPath);

// True when the log object holds a usable range.
bool range_is_valid(const DataAbstraction::JRL_gen &object);

} // namespace ztsim
