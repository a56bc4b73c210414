// bytes.hpp - unaligned little-endian access to packed records and buffers. Records, spool
// entries, SEL blocks and object lists are little-endian and packed, so fields are read and
// written through memcpy at a byte offset, never through a cast.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace ztjrl
{

namespace detail
{
template <typename T> constexpr T fromLittleEndian(T v) noexcept
{
    static_assert(std::is_integral_v<T>, "little-endian access is for integer fields");
    if constexpr (std::endian::native == std::endian::little || sizeof(T) == 1) {
        return v;
    } else {
        using U = std::make_unsigned_t<T>;
        U u = static_cast<U>(v), r = 0;
        for (std::size_t i = 0; i < sizeof(T); ++i, u >>= 8)
            r = static_cast<U>((r << 8) | (u & 0xFFu));
        return static_cast<T>(r);
    }
}
} // namespace detail

// Reads the little-endian T at byte offset off of base.
template <typename T> inline T load(const void *base, std::size_t off) noexcept
{
    T v;
    std::memcpy(&v, static_cast<const uint8_t *>(base) + off, sizeof v);
    return detail::fromLittleEndian(v);
}

// Writes v as a little-endian T at byte offset off of base.
template <typename T> inline void store(void *base, std::size_t off, T v) noexcept
{
    const T le = detail::fromLittleEndian(v);
    std::memcpy(static_cast<uint8_t *>(base) + off, &le, sizeof le);
}

} // namespace ztjrl
