// Recognising a destination that is the source file itself, by any name.
#include "ztjrlwrapapidbus/mgmt.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

// Identity is decided by the file and not by its name. The hard link shows why resolving paths is
// not enough: both names are real paths to one file.
TEST(SameExistingFile, FollowsNamesAndLinks)
{
    char tmpl[] = "/tmp/ztjrl-same-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    const fs::path dir = tmpl;
    const fs::path a = dir / "a", b = dir / "b";
    // Each temporary stream closes at the end of its statement, so the file exists before it is
    // linked.
    std::ofstream(a) << "a";
    std::ofstream(b) << "b";
    fs::create_symlink(a, dir / "sym");
    fs::create_hard_link(a, dir / "hard");

    struct Case {
        const char *name;
        fs::path x, y;
        bool same;
    };
    // A missing file on either side gives false, not an error.
    const Case kCases[] = {
        {"same path", a, a, true},
        {"dotted path", a, dir / "." / "a", true},
        {"symbolic link", a, dir / "sym", true},
        {"hard link", a, dir / "hard", true},
        {"other file", a, b, false},
        {"missing destination", a, dir / "missing", false},
        {"missing source", dir / "missing", a, false},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        // Not fatal, so the clean-up below is still reached.
        EXPECT_EQ(ztjrl::mgmt::sameExistingFile(c.x.c_str(), c.y.c_str()), c.same);
    }
    fs::remove_all(dir);
}
