// Running out of C++ heap inside the submit path. The test binary replaces operator new so that
// one allocation of a chosen size throws std::bad_alloc; the sizes used here belong to a single
// allocation of the library (a large property value, a spool payload) and to nothing else on the
// path. Runs in a private mount namespace.
#include "ztjrlwrap.h"

#include "common/dlog_capture.hpp"
#include "common/tlv_list.hpp"
#include "spool_reader.hpp"
#include "ztsim.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>

namespace
{
std::atomic<size_t> g_failSize{0};
}

void *operator new(size_t n)
{
    size_t armed = n;
    if (n != 0 && g_failSize.compare_exchange_strong(armed, 0))
        throw std::bad_alloc();
    if (void *p = std::malloc(n ? n : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void *p) noexcept
{
    std::free(p);
}
void operator delete(void *p, size_t) noexcept
{
    std::free(p);
}

namespace
{

// A list with one JobID TLV of 30000 bytes in all: its text is 29995 characters, held in a
// std::string of 29996 bytes; the record built from it is 36 + 30000 bytes.
zttest::TLVListPtr bigJobList()
{
    zttest::TLVListPtr l = zttest::newTLVList();
    std::vector<uint8_t> value(29996, 'J');
    value.back() = 0;
    EXPECT_EQ(JRLOGSUPTAddTLVToList(TLV_TAG_JRL_JobID, 29996, value.data(), l.get()),
              SM_STATUS_SUCCESS);
    return l;
}

constexpr size_t kJobTextAllocation = 29996;
constexpr size_t kSpoolPayloadAllocation = 36 + 30000 + 4;

class OutOfMemory : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ::mkdir("/var/run/jrlpop", 0755);
        std::remove(zttest::kSpoolPath);
    }
    void TearDown() override
    {
        g_failSize = 0;
        std::remove(zttest::kSpoolPath);
    }
    zttest::DlogCapture cap;
};

TEST_F(OutOfMemory, BuildingThePropertyMapIsNoMemory)
{
    auto list = bigJobList();
    g_failSize = kJobTextAllocation;
    EXPECT_EQ(ZTJRLWRAPSubmitEvent(1, 0, 0, "LOG1", nullptr, nullptr, list.get()),
              SM_STATUS_NO_MEMORY);
    EXPECT_EQ(g_failSize.load(), 0u) << "the allocation was not made";
    EXPECT_TRUE(cap.has("JRLWRAP: ZTJRLWRAPIntfSubmitDBus: out of memory while building the "
                        "property map\n",
                        8))
        << cap.dump();
    EXPECT_EQ(ztsim_calls("JRL::SubmitJRLog"), 0u);
    EXPECT_FALSE(zttest::readFileBytes(zttest::kSpoolPath).has_value());

    // The same event goes through once memory is back.
    EXPECT_EQ(ZTJRLWRAPSubmitEvent(1, 0, 0, "LOG1", nullptr, nullptr, list.get()),
              SM_STATUS_SUCCESS);
}

TEST_F(OutOfMemory, BuildingTheSpoolPayloadIsReported)
{
    auto list = bigJobList();
    ztsim_fault("JRL::SubmitJRLog", ZTSIM_FAULT_THROW, 0, "bus down", 0);
    g_failSize = kSpoolPayloadAllocation;
    EXPECT_EQ(ZTJRLWRAPSubmitEvent(1, 0, 0, "LOG1", nullptr, nullptr, list.get()),
              SM_STATUS_FAILURE);
    EXPECT_EQ(g_failSize.load(), 0u) << "the allocation was not made";
    EXPECT_TRUE(cap.has("JRLWRAP: SubmitJRLogCommon: Exception during serialization\n", 8))
        << cap.dump();
    EXPECT_FALSE(zttest::readFileBytes(zttest::kSpoolPath).has_value());
}

} // namespace
