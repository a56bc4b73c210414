// byte_fixture.hpp - the one vocabulary for writing and reading fixture bytes: records, TLVs,
// spool entries and SEL blocks are little-endian, and fixtures spell them out byte by byte,
// independent of the library's own accessors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace zttest
{

using Bytes = std::vector<uint8_t>;

// The bytes of a text (no NUL added) or of n bytes at p.
inline Bytes bytesOf(std::string_view s)
{
    return Bytes(s.begin(), s.end());
}
inline Bytes bytesOf(const void *p, size_t n)
{
    const auto *b = static_cast<const uint8_t *>(p);
    return Bytes(b, b + n);
}

// Writes value as width little-endian bytes at offset; the bytes must exist.
inline void putLE(Bytes &out, size_t offset, uint64_t value, size_t width)
{
    for (size_t i = 0; i < width; ++i)
        out[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

// Appends value as width little-endian bytes.
inline void appendLE(Bytes &out, uint64_t value, size_t width)
{
    out.resize(out.size() + width);
    putLE(out, out.size() - width, value, width);
}

// Reads width little-endian bytes at p.
inline uint64_t getLE(const void *p, size_t width)
{
    const auto *b = static_cast<const uint8_t *>(p);
    uint64_t v = 0;
    for (size_t i = 0; i < width; ++i)
        v |= uint64_t{b[i]} << (8 * i);
    return v;
}

// A readable hex form for failure messages, 16 bytes a line.
inline std::string hex(const Bytes &b)
{
    std::string s;
    char buf[4];
    for (size_t i = 0; i < b.size(); ++i) {
        std::snprintf(buf, sizeof buf, "%02X", b[i]);
        s += buf;
        s += (i % 16 == 15) ? '\n' : ' ';
    }
    return s;
}

} // namespace zttest
