// endpoints.hpp - the log-manager service as the library reaches it: bus names, object paths,
// the interface of the direct method call and the data-cache keys derived from the paths.
#pragma once

namespace ztjrl::endpoints
{

// The event log's service, its object (also the data-cache key of the log object) and the
// interface of that object.
inline constexpr const char kJrlService[] = "com.kest.varon.jrlmanager";
inline constexpr const char kJrlObjectPath[] = "/com/kest/varon/jrlmanager/JRL";
inline constexpr const char kJrlInterface[] = "com.kest.varon.jrlmanager.JRL";
// Data-cache keys of the log's entries: this prefix, then the sequence number.
inline constexpr const char kEntryKeyPrefix[] = "/com/kest/varon/jrlmanager/jrlentry/";

// The SEL's service and object; the object path is also its data-cache key.
inline constexpr const char kSelService[] = "com.kest.varon.logmgr";
inline constexpr const char kSelObjectPath[] = "/com/kest/varon/logmgr/SEL";

} // namespace ztjrl::endpoints
