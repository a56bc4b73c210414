// cache.cpp - sequence range, entry keys and entry reads on the data cache.
#include "query/cache.hpp"

#include "common/dlog.hpp"
#include "common/guard.hpp"
#include "ztjrlwrap/query.h"

namespace ztjrl::query
{

int readSequenceRange(uint32_t *pFirst, uint32_t *pLast)
{
    static constexpr const char kFunc[] = "Get_Start_End_Seq_Number_DC";
    if (pFirst == nullptr || pLast == nullptr) {
        ZT_LOG2_AT(1, kDbusFile, kFunc, "Invalid input pointers");
        return SM_STATUS_FAILURE;
    }
    ZT_LOG2_AT(4, kDbusFile, kFunc, "Entry Get_Start_End_Seq_Number_DC");

    DataAbstraction::JRL_gen log;
    if (DataAbstraction::JRL::get_object(kJrlObjectPath, log) != 0) {
        // An empty cache is an ordinary state of a fresh controller, not an error.
        ZT_LOG2_AT(4, kDbusFile, kFunc, "No objects found for com.kest.varon.jrlmanager.JRL");
        return SM_STATUS_FAILURE;
    }
    // Both bounds are held in locals until they have been checked, so the caller's variables stay
    // untouched on failure. Equal bounds are accepted: 7 and 7 is a log with one entry.
    const uint32_t first = log.startSeqNum();
    const uint32_t last = log.endSeqNum();
    if (first == kInvalidSequence || last == kInvalidSequence || first > last) {
        ZT_LOG2_AT(1, kDbusFile, kFunc, "Invalid sequence : %d", static_cast<int>(first));
        return SM_STATUS_FAILURE;
    }
    *pFirst = first;
    *pLast = last;
    return SM_STATUS_SUCCESS;
}

} // namespace ztjrl::query

namespace generic_helper
{

std::string makeKey(uint32_t seq)
{
    using namespace ztjrl::query;
    // Filling the key with '0' first supplies the leading zeros, so the loop below writes only the
    // significant digits.
    std::string key(kEntryKeyLength, '0');
    key.replace(0, kEntryKeyPrefixLength, kEntryKeyPrefix, kEntryKeyPrefixLength);
    // Writes digits from the right: for 42 it puts '2' in the last place, then '4' before it, and
    // stops. For 0 it does not run, which leaves ten zeros. The largest uint32_t, 4294967295, has
    // exactly ten digits, so the prefix is never overwritten.
    for (std::size_t pos = kEntryKeyLength; seq != 0; seq /= 10)
        key[--pos] = static_cast<char>('0' + seq % 10);
    return key;
}

} // namespace generic_helper

int getJRLEntry(const std::string &key, DataAbstraction::JRLEntry_gen &entry)
{
    entry.reset();
    const int status = DataAbstraction::JRLEntry::get_object(key, entry);
    if (status != 0) {
        ZT_LOG_DBUS(1, "JRLEntry retrieval failed, status=%d", status);
        return status;
    }
    return 0;
}

int loadCache(std::map<std::string, DataAbstraction::JRLEntry_gen> &entries)
{
    entries.clear();
    // Every key starts with the empty string, so this prefix selects the whole collection.
    const int status = DataAbstraction::JRLEntry::get_map_by_key_prefix(std::string(), entries);
    if (status != 0) {
        ZT_LOG_DBUS(1, "JRLEntry map retrieval failed, status=%d", status);
        entries.clear(); // nothing of a partial answer is handed on
        return -1;
    }
    // A successful read without entries is reported as a failure too, so callers that get 0 can
    // rely on at least one entry.
    if (entries.empty()) {
        ZT_LOG_DBUS(1, "JRLEntry map is empty");
        return -1;
    }
    return 0;
}

int walkCacheNewestFirst(const DataAbstraction::EntryWalk &visit, uint32_t highest)
{
    bool any = false;
    const int status = DataAbstraction::JRLEntry::for_each_newest_first(
        highest, [&](const DataAbstraction::JRLEntry_gen &entry) {
            any = true;
            return visit(entry);
        });
    // The lines loadCache writes, under its name: the walk stands in for it.
    if (status != 0) {
        ZT_LOG2_AT(1, ztjrl::kDbusFile, "loadCache", "JRLEntry map retrieval failed, status=%d",
                   status);
        return -1;
    }
    if (!any && highest == UINT32_MAX) {
        ZT_LOG2_AT(1, ztjrl::kDbusFile, "loadCache", "JRLEntry map is empty");
        return -1;
    }
    return 0;
}

extern "C" ZTJRL_API int32_t Get_Start_End_Seq_Number_DC(uint32_t *pStartSeq, uint32_t *pEndSeq)
{
    return ZT_GUARD(SM_STATUS_FAILURE,
                    { return ztjrl::query::readSequenceRange(pStartSeq, pEndSeq); });
}
