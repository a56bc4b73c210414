// tlv_list.hpp - a toolkit TLV list owned by a test.
#pragma once

#include "ztjrlwrap.h"

#include <gtest/gtest.h>

#include <memory>

namespace zttest
{

struct TLVListFree {
    void operator()(TLVList *l) const noexcept { JRLOGSUPTFreeTLVList(l); }
};
using TLVListPtr = std::unique_ptr<TLVList, TLVListFree>;

// A new empty list. A failed creation fails the test and gives an empty holder.
inline TLVListPtr newTLVList()
{
    TLVList *l = nullptr;
    EXPECT_EQ(JRLOGSUPTCreateTLVList(&l), SM_STATUS_SUCCESS);
    return TLVListPtr(l);
}

} // namespace zttest
