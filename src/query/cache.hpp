// cache.hpp - how every read path reaches the log service's data cache: the log's sequence
// range, entry keys, one entry by key and the whole entry collection.
//
// None of these catches exceptions: whatever the data-access library throws passes to the
// caller, whose engine or boundary decides what it becomes.
#pragma once

#include "common/endpoints.hpp"
#include "dataabstraction.hpp"
#include "ztjrlwrap/common.h"

#include <cstdint>
#include <map>
#include <string>

namespace ztjrl::query
{

// Cache key of the log object, also the object path of the event log.
using endpoints::kJrlObjectPath;
// Entry keys: this prefix, then the sequence number in exactly ten decimal digits.
using endpoints::kEntryKeyPrefix;
inline constexpr std::size_t kEntryKeyPrefixLength = sizeof(kEntryKeyPrefix) - 1;
inline constexpr std::size_t kEntryKeyDigits = 10;
inline constexpr std::size_t kEntryKeyLength = kEntryKeyPrefixLength + kEntryKeyDigits;
// Either bound holding this marks the range as not valid.
inline constexpr uint32_t kInvalidSequence = 0xFFFFFFFFu;

// Reads the log's first and last sequence numbers. Returns 0 with both written, -1 with
// neither written (NULL pointer, no log object, invalid or inverted range), logging the line of
// each case. Exceptions of the data-access library pass through.
int readSequenceRange(uint32_t *pFirst, uint32_t *pLast);

} // namespace ztjrl::query

namespace generic_helper
{

// The cache key of entry seq: kEntryKeyPrefix and seq with leading zeros to ten digits, so key
// order is sequence order. Exported for the other components of the controller.
ZTJRL_API std::string makeKey(uint32_t seq);

} // namespace generic_helper

// Resets entry to its default state, then reads the entry stored under key into it. Returns 0,
// or the data-access call's non-zero status unchanged (logged at level 1; entry left default).
int getJRLEntry(const std::string &key, DataAbstraction::JRLEntry_gen &entry);

// Replaces entries with every entry of the cache, keyed by entry key (so ascending sequence
// order). Returns 0, or -1 when the read fails or the cache holds no entry (entries left empty).
int loadCache(std::map<std::string, DataAbstraction::JRLEntry_gen> &entries);

// The entry collection that loadCache returns, walked newest first without a copy: calls visit
// for every entry with sequence number at most highest (UINT32_MAX: all) until it returns
// false. Returns 0, or -1 with loadCache's lines when the read fails or, for a whole walk, the
// cache holds no entry. Exceptions from the data-access library and from visit pass through.
int walkCacheNewestFirst(const DataAbstraction::EntryWalk &visit, uint32_t highest = UINT32_MAX);
