// fuzz_input.hpp - takes typed values off the front of a fuzzer's input. Every taker returns a
// value also when the input has run out (zeros, empty strings), so a target never branches on
// having enough bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace zzfuzz
{

class Input
{
  public:
    Input(const uint8_t *data, size_t size) : p_(data), n_(size) {}

    size_t left() const { return n_; }

    template <typename T> T take()
    {
        T v{};
        const size_t k = n_ < sizeof v ? n_ : sizeof v;
        if (k > 0)
            std::memcpy(&v, p_, k);
        p_ += k;
        n_ -= k;
        return v;
    }
    bool flag() { return take<uint8_t>() & 1; }
    // A value in 0..max.
    uint32_t below(uint32_t max) { return max == 0 ? 0 : take<uint32_t>() % (max + 1); }
    // Up to max bytes, the length taken first.
    std::string text(size_t max)
    {
        size_t len = take<uint8_t>();
        if (max > 255)
            len = len << 8 | take<uint8_t>();
        len %= max + 1;
        return bytes(len);
    }
    std::string bytes(size_t len)
    {
        if (len > n_)
            len = n_;
        if (len == 0)
            return {};
        std::string s(reinterpret_cast<const char *>(p_), len);
        p_ += len;
        n_ -= len;
        return s;
    }
    std::string rest() { return bytes(n_); }

  private:
    const uint8_t *p_;
    size_t n_;
};

} // namespace zzfuzz
