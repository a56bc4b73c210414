// file.hpp - an open stdio stream or file descriptor that is closed when its owner goes out of
// scope.
#pragma once

#include <cstdio>
#include <memory>
#include <unistd.h>
#include <utility>

namespace ztjrl
{

struct FileCloser {
    void operator()(FILE *f) const noexcept { std::fclose(f); }
};

// Owns what fopen returned (empty for NULL); closes it on every path.
using File = std::unique_ptr<FILE, FileCloser>;

// Owns a file descriptor (-1 for none); closes it on every path. Moving hands it over.
class Descriptor
{
  public:
    int fd = -1;
    Descriptor() = default;
    explicit Descriptor(int f) noexcept : fd(f) {}
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    Descriptor(Descriptor &&o) noexcept : fd(std::exchange(o.fd, -1)) {}
    Descriptor &operator=(Descriptor &&o) noexcept
    {
        std::swap(fd, o.fd);
        return *this;
    }
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace ztjrl
