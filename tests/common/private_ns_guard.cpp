// Linked into every test program that ctest runs in the private mount namespace: such a program
// writes the spool directory and debug-log files at their fixed system paths, so it refuses to
// run anywhere else and a direct run never touches the host's /run or /mnt.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace
{

class PrivateNamespaceGuard : public ::testing::Environment
{
  public:
    void SetUp() override
    {
        if (std::getenv("ZTJRL_PRIVATE_NS"))
            return;
        std::fprintf(stderr, "this test writes fixed system paths; run it through ctest or "
                             "tests/common/private_ns.sh\n");
        std::exit(2);
    }
};

[[maybe_unused]] ::testing::Environment *const kGuard =
    ::testing::AddGlobalTestEnvironment(new PrivateNamespaceGuard);

} // namespace
