// Loading and unloading the library runs hooks that write exactly their four lines. This test
// does not link the library: it loads it with dlopen while capture is on.
#include "common/dlog_capture.hpp"

#include <gtest/gtest.h>

#include <dlfcn.h>

TEST(ModuleHooks, LoadAndUnloadLogTheirLines)
{
    zttest::DlogCapture cap;
    void *h = dlopen(ZTJRL_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(h, nullptr) << dlerror();
    auto attach = cap.lines();
    ASSERT_EQ(attach.size(), 2u) << cap.dump();
    EXPECT_EQ(attach[0].text, "JRLWRAP: ztjrlwrap32.dll ModuleAttach: entry\n");
    EXPECT_EQ(attach[1].text, "JRLWRAP: ztjrlwrap32.dll ModuleAttach: exit\n");
    for (const auto &l : attach) {
        EXPECT_EQ(l.level, 9);
        EXPECT_EQ(l.module, 72);
    }
    // The hooks are internal: nothing outside the export list is visible.
    EXPECT_EQ(dlsym(h, "ModuleAttach"), nullptr);
    cap.clear();
    ASSERT_EQ(dlclose(h), 0);
    auto detach = cap.lines();
    ASSERT_EQ(detach.size(), 2u) << cap.dump();
    EXPECT_EQ(detach[0].text, "JRLWRAP: ztjrlwrap32.dll ModuleDetach: entry\n");
    EXPECT_EQ(detach[1].text, "JRLWRAP: ztjrlwrap32.dll ModuleDetach: exit\n");
}
