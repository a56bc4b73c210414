// attribute_readers.cpp - readers of a few controller settings from the attribute store.
// Their log lines carry the function name without the library prefix.
#include "common/dlog.hpp"

#include "zt_config.h"
#include "ztjrlwrap/sysattr.h"

#include <cstring>

namespace
{

constexpr const char kIPv4EnableKey[] = "Varon.Embedded.1#CurrentIPv4.1#Enable";
constexpr const char kIPv4AddressKey[] = "Varon.Embedded.1#CurrentIPv4.1#Address";
constexpr const char kServiceTagKey[] = "System.Embedded.1#ServerInfo.1#ServiceTag";
constexpr const char kAntiHammeringKey[] = "Varon.Embedded.1#SNMP.1#SNMPV3AntiHammeringCapability";

// How the store is asked to read the IPv4 enable attribute.
constexpr int32_t kIntAttributeKind = 2;
constexpr uint32_t kAntiHammeringBufSize = 20;

void logNamed(const char *fmt, const char *func)
{
    dlog_printf(9, ztjrl::kDlogModule, fmt, func);
}

} // namespace

extern "C" {

int32_t GetCurrentIPv4Addr(char *pAddr)
{
    static const char kFunc[] = "GetCurrentIPv4Addr";
    logNamed("%s Enter\n", kFunc);
    int32_t enabled = 0;
    int32_t rc = CfgGetAttributeInt(kIPv4EnableKey, &enabled, kIntAttributeKind);
    dlog_printf(9, ztjrl::kDlogModule, "%s isIPv4Enabled=%d\n", kFunc, enabled);
    if (rc != 0 || enabled != 1 || !pAddr)
        return SM_STATUS_FAILURE;
    uint32_t size = ZTJRL_IPV4_ADDR_BUF_SIZE;
    rc = CfgGetAttribute(kIPv4AddressKey, pAddr, &size, ZTJRL_IPV4_ADDR_BUF_SIZE);
    if (rc == 0)
        dlog_printf(9, ztjrl::kDlogModule, "%s ipv4Address=%.*s\n", kFunc, ZTJRL_IPV4_ADDR_BUF_SIZE,
                    pAddr);
    logNamed("%s Exiting\n", kFunc);
    return rc;
}

int32_t GetSysServiceTag(char *pTag)
{
    static const char kFunc[] = "GetSysServiceTag";
    logNamed("%s Enter\n", kFunc);
    if (!pTag)
        return SM_STATUS_FAILURE;
    uint32_t size = ZTJRL_SERVICE_TAG_BUF_SIZE;
    if (CfgGetAttribute(kServiceTagKey, pTag, &size, ZTJRL_SERVICE_TAG_BUF_SIZE) != 0)
        return SM_STATUS_FAILURE;
    logNamed("%s Exiting\n", kFunc);
    return SM_STATUS_SUCCESS;
}

int32_t SnmpV3AntiHammeringEnabledDisabled(void)
{
    char value[kAntiHammeringBufSize] = {};
    uint32_t size = kAntiHammeringBufSize;
    int32_t rc = CfgGetAttribute(kAntiHammeringKey, value, &size, kAntiHammeringBufSize);
    // Only the low 16 bits of the store's status tell failure from success.
    if ((static_cast<uint32_t>(rc) & 0xFFFFu) != 0)
        return 0;
    return value[0] == '1' && value[1] == '\0' ? 1 : 0;
}

} // extern "C"
