// heap.hpp - owners for blocks handed to callers. A result stays in one of these until every
// step has succeeded, then release() passes it to the caller; on any other path it is freed.
#pragma once

#include "zt_support.h"

#include <cstdlib>
#include <memory>

namespace ztjrl
{

struct SMFreeDeleter {
    void operator()(void *p) const noexcept { SMFreeMem(p); }
};
struct CFreeDeleter {
    void operator()(void *p) const noexcept { std::free(p); }
};

template <typename T> using SMHolder = std::unique_ptr<T, SMFreeDeleter>;
template <typename T> using CHolder = std::unique_ptr<T, CFreeDeleter>;

// An escaped string from SMXGEscapeXMLUTF8Str.
using EscapedText = SMHolder<char>;

} // namespace ztjrl
