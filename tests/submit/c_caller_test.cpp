// The submit calls made from C (c_caller.c), against the simulated service.
#include "ztjrlwrap.h"

#include "common/dlog_capture.hpp"
#include "spool_reader.hpp"
#include "ztsim.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

extern "C" {
// Runs the C wrappers one after another in a single test and reads the results back from the
// simulator and the spool. The order matters: the comment is attached to the event submitted
// first.
int32_t c_submit_event_with_list(void);
int32_t c_insert_comment(uint32_t seqNum);
int32_t c_submit_xml(void);
int32_t c_spool_entry(void);
}

namespace
{

TEST(SubmitFromC, EventCommentXmlAndSpool)
{
    zttest::DlogCapture cap;
    ::mkdir("/var/run/jrlpop", 0755);
    // An entry left from an earlier run would break the count of one below.
    std::remove(zttest::kSpoolPath);

    ASSERT_EQ(c_submit_event_with_list(), SM_STATUS_SUCCESS) << cap.dump();
    ASSERT_EQ(ztsim_jrl_count(), 1u);
    EXPECT_STREQ(ztsim_jrl_attr(1, "Username"), "operator");
    EXPECT_STREQ(ztsim_jrl_attr(1, "Message"), "User logged in");

    ASSERT_EQ(c_insert_comment(1), SM_STATUS_SUCCESS) << cap.dump();
    const char *comment = ztsim_jrl_attr(1, "Comment");
    ASSERT_NE(comment, nullptr);
    // The stored order is user, then text, the reverse of the call's arguments.
    EXPECT_NE(std::string(comment).find(R"(,"operator","checked"])"), std::string::npos);

    EXPECT_EQ(c_submit_xml(), SM_STATUS_SUCCESS);
    EXPECT_STREQ(ztsim_xml_last(nullptr), "<Event/>");

    EXPECT_EQ(c_spool_entry(), SM_STATUS_SUCCESS);
    const auto entries = zttest::readSpool();
    ASSERT_TRUE(entries.has_value());
    ASSERT_EQ(entries->size(), 1u);
    // 40 is the 4 leading bytes plus a 36-byte fixed record.
    EXPECT_EQ(entries->front().length, 40u);
    EXPECT_EQ(entries->front().kind(), 0u);
    std::remove(zttest::kSpoolPath);
}

} // namespace
