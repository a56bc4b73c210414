// service_spy.cpp - the interposed SubmitJRLog of service_spy.hpp.
#include "service_spy.hpp"

#include <dlfcn.h>

#include <cstdlib>

namespace zttest
{
namespace
{
// One record for the whole process, written without a lock: calls adds up, while the other fields
// hold just the latest call's values.
SpiedSubmit g_spied;
}
// The reference is to the live record, so a later submit or resetSpy() changes what an earlier
// caller sees through it.
const SpiedSubmit &spiedSubmit()
{
    return g_spied;
}
void resetSpy()
{
    g_spied = SpiedSubmit{};
}
} // namespace zttest

namespace DataAbstraction
{

int JRL::SubmitJRLog(const std::string &service, const std::string &path, uint16_t kind,
                     uint16_t size, uint16_t category, uint32_t seqNum, uint16_t agentID,
                     uint16_t severity, uint64_t timestamp, const std::string &messageID,
                     uint16_t attributeCount, const PropertyMap &properties, Timeout timeout)
{
    using Fn = int (*)(const std::string &, const std::string &, uint16_t, uint16_t, uint16_t,
                       uint32_t, uint16_t, uint16_t, uint64_t, const std::string &, uint16_t,
                       const PropertyMap &, Timeout);
    // The next definition of this very symbol, found by its own (mangled) name.
    static const Fn next = [] {
        Dl_info self{};
        // dladdr can succeed and still leave dli_sname null when no exported symbol matches the
        // address, so both are checked.
        if (dladdr(reinterpret_cast<void *>(&JRL::SubmitJRLog), &self) == 0 || !self.dli_sname)
            std::abort();
        // RTLD_NEXT searches only the objects loaded after this one; a default lookup could return
        // this function and recurse without end.
        void *sym = dlsym(RTLD_NEXT, self.dli_sname);
        if (!sym)
            std::abort();
        return reinterpret_cast<Fn>(sym);
    }();
    // Recorded before forwarding, so the arguments are kept even if the call fails.
    ++zttest::g_spied.calls;
    zttest::g_spied.service = service;
    zttest::g_spied.path = path;
    zttest::g_spied.properties = properties;
    zttest::g_spied.timeoutGiven = timeout.has_value();
    return next(service, path, kind, size, category, seqNum, agentID, severity, timestamp,
                messageID, attributeCount, properties, timeout);
}

} // namespace DataAbstraction
