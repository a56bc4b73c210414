// file.hpp - an open stdio stream that is closed when its owner goes out of scope.
#pragma once

#include <cstdio>
#include <memory>

namespace ztjrl
{

struct FileCloser {
    void operator()(FILE *f) const noexcept { std::fclose(f); }
};

// Owns what fopen returned (empty for NULL); closes it on every path.
using File = std::unique_ptr<FILE, FileCloser>;

} // namespace ztjrl
