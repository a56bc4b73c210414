// C and C++ callers agree on the request records.
#include "ztjrlwrap.h"

#include <gtest/gtest.h>

extern "C" int ztjrl_special_layout_c(void);

TEST(SpecialLayout, CAndCxxAgree)
{
    EXPECT_EQ(ztjrl_special_layout_c(), 26);
}
