// The C view of the listing records agrees with C++, and a C walk over a real list reads the
// records in order.
#include "common/dlog_capture.hpp"
#include "log_setup.hpp"
#include "ztjrlwrap.h"

#include <gtest/gtest.h>

extern "C" size_t ztjrl_query_c_request_size(void);
extern "C" uint32_t ztjrl_query_c_seq_at(const _JRLogList *pList, uint32_t i);

TEST(QueryLayout, CWalksAList)
{
    zttest::DlogCapture cap;
    EXPECT_EQ(ztjrl_query_c_request_size(), sizeof(_JRLogPassThruOpts));
    zttest::seedNumberedLog(1, 3);
    _JRLogList *list = nullptr;
    ASSERT_EQ(ZTJRLWRAPGetEvents(0, 0, &list), SM_STATUS_SUCCESS);
    EXPECT_EQ(ztjrl_query_c_seq_at(list, 0), 3u);
    EXPECT_EQ(ztjrl_query_c_seq_at(list, 1), 2u);
    EXPECT_EQ(ztjrl_query_c_seq_at(list, 2), 1u);
    EXPECT_EQ(ztjrl_query_c_seq_at(list, 3), 0u);
    ZTJRLWRAPFreeGeneric(list);
}
