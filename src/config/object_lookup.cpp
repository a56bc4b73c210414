// object_lookup.cpp - the log populator's object identifier, remembered after the first
// successful lookup, and the filter-match predicate for filter inputs.
#include "config/config_internal.hpp"

#include "common/bytes.hpp"
#include "common/dlog.hpp"
#include "common/guard.hpp"

#include "zt_objects.h"
#include "ztjrlwrap/sysattr.h"

#include <atomic>
#include <cstring>

extern "C" {
int16_t gBGlobalOIDSet = 0;
uint32_t gJRLObjId = 0;
}

namespace ztjrl::config
{
namespace
{

// The parent object whose children of type JR_LOG_POPULATOR_OBJ_TYPE are the log populators.
constexpr uint32_t kPopulatorParentOID = 2;

// The globals are plain C objects so that C callers can read them; inside the library every
// access is atomic. The identifier is stored before the flag is set (release), and a reader
// that sees the flag (acquire) sees the identifier.
std::atomic_ref<int16_t> oidSetFlag() noexcept
{
    return std::atomic_ref<int16_t>(gBGlobalOIDSet);
}
std::atomic_ref<uint32_t> cachedOID() noexcept
{
    return std::atomic_ref<uint32_t>(gJRLObjId);
}

bool readCachedOID(uint32_t *pOID) noexcept
{
    if (oidSetFlag().load(std::memory_order_acquire) == 0)
        return false;
    *pOID = cachedOID().load(std::memory_order_relaxed);
    return true;
}

void rememberOID(uint32_t oid) noexcept
{
    cachedOID().store(oid, std::memory_order_relaxed);
    oidSetFlag().store(1, std::memory_order_release);
}

// Owns a list from SMILListChildOIDByType until the end of the lookup.
struct SmilList {
    void *p;
    explicit SmilList(void *list) noexcept : p(list) {}
    ~SmilList() { SMILFreeGeneric(p); }
    SmilList(const SmilList &) = delete;
    SmilList &operator=(const SmilList &) = delete;
};

int32_t lookUpPopulatorOID(uint32_t *pOID) noexcept
{
    const uint32_t parent = kPopulatorParentOID;
    SmilList list{SMILListChildOIDByType(&parent, JR_LOG_POPULATOR_OBJ_TYPE)};
    if (!list.p) {
        ZT_LOG1(8, "GetJRLObjOID", "cannot get JR_LOG_POPULATOR_OBJ_TYPE\n");
        return SM_STATUS_FAILURE;
    }
    const auto *bytes = static_cast<const unsigned char *>(list.p);
    const uint32_t count = load<uint32_t>(bytes, ZT_OBJLIST_COUNT_OFFSET);
    if (count == 0) {
        ZT_LOG1(8, "GetJRLObjOID", "objList has no objects\n");
        return SM_STATUS_FAILURE;
    }
    const uint32_t oid = load<uint32_t>(bytes, ZT_OBJLIST_ID_OFFSET(0));
    rememberOID(oid);
    *pOID = oid;
    return SM_STATUS_SUCCESS;
}

constexpr uint16_t kAnyKey = 0xFFFF;

// Positions of the operands of ProcessUserInputs.
constexpr size_t kObjectFirstKey = 40;
constexpr size_t kObjectSecondKey = 42;
constexpr size_t kObjectText = 44;
constexpr size_t kFilterFirstKey = 0;
constexpr size_t kFilterSecondKey = 2;
constexpr size_t kFilterText = 8;

bool keyMatches(uint16_t filterKey, uint16_t objectKey) noexcept
{
    return filterKey == kAnyKey || filterKey == objectKey;
}

} // namespace

void forgetObjectIdForTests() noexcept
{
    oidSetFlag().store(0, std::memory_order_release);
    cachedOID().store(0, std::memory_order_relaxed);
}

} // namespace ztjrl::config

using namespace ztjrl::config;

extern "C" {

int32_t GetJRLObjOID(uint32_t *pOID)
{
    return ZT_GUARD(SM_STATUS_FAILURE, {
        ZT_LOG1(9, "GetJRLObjOID", "entry\n");
        int32_t status;
        if (!pOID)
            status = SM_STATUS_FAILURE;
        else if (readCachedOID(pOID))
            status = SM_STATUS_SUCCESS;
        else
            status = lookUpPopulatorOID(pOID);
        ZT_LOG1(9, "GetJRLObjOID", "exit, returning %d\n", status);
        return status;
    });
}

int32_t GetESMLogObjOID(uint32_t *pOID)
{
    (void)pOID;
    return SM_STATUS_FAILURE;
}

int32_t ProcessUserInputs(const void *pObject, const void *pFilter)
{
    if (!pObject || !pFilter)
        return 0;
    const auto *obj = static_cast<const unsigned char *>(pObject);
    const auto *flt = static_cast<const unsigned char *>(pFilter);
    if (!keyMatches(ztjrl::load<uint16_t>(flt, kFilterFirstKey),
                    ztjrl::load<uint16_t>(obj, kObjectFirstKey)))
        return 0;
    const char *prefix = reinterpret_cast<const char *>(flt + kFilterText);
    const char *text = reinterpret_cast<const char *>(obj + kObjectText);
    size_t n = std::strlen(prefix);
    if (n != 0 && std::strncmp(text, prefix, n) != 0)
        return 0;
    return keyMatches(ztjrl::load<uint16_t>(flt, kFilterSecondKey),
                      ztjrl::load<uint16_t>(obj, kObjectSecondKey))
               ? 1
               : 0;
}

} // extern "C"
