// C and C++ callers see the same record sizes.
#include "ztjrlwrap.h"

#include <gtest/gtest.h>

extern "C" size_t ztjrl_mgmt_c_sizes(int which);

TEST(MgmtLayout, CAndCxxAgree)
{
    EXPECT_EQ(ztjrl_mgmt_c_sizes(0), sizeof(ESMEventLogRecord));
    EXPECT_EQ(ztjrl_mgmt_c_sizes(1), sizeof(_JRLogQMJRLEvent));
    EXPECT_EQ(ztjrl_mgmt_c_sizes(2), sizeof(_JRLogQMJRLResponse));
}
