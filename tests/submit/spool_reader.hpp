// spool_reader.hpp - reads the offline spool file the way an outside consumer would, from its
// documented layout alone: entries of a little-endian u32 length and that many payload bytes,
// each payload a little-endian u32 kind and a body.
#pragma once

#include "record_fixture.hpp"

#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace zttest
{

inline constexpr const char kSpoolPath[] = "/var/run/jrlpop/DMDownJRLog";

struct SpoolEntry {
    uint32_t length; // the entry's length field
    Bytes payload;   // length bytes
    uint32_t kind() const { return payload.size() >= 4 ? uint32_t(getLE(payload.data(), 4)) : ~0u; }
    Bytes body() const
    {
        return payload.size() >= 4 ? Bytes(payload.begin() + 4, payload.end()) : Bytes{};
    }
};

inline std::optional<Bytes> readFileBytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The entries of the spool file, or no value when the file is absent or does not split into
// whole entries with lengths of 1..32768.
inline std::optional<std::vector<SpoolEntry>> parseSpool(const Bytes &file)
{
    std::vector<SpoolEntry> entries;
    size_t at = 0;
    while (at < file.size()) {
        if (file.size() - at < 4)
            return std::nullopt;
        const auto length = static_cast<uint32_t>(getLE(file.data() + at, 4));
        at += 4;
        if (length == 0 || length > 32768 || file.size() - at < length)
            return std::nullopt;
        entries.push_back({length, Bytes(file.begin() + at, file.begin() + at + length)});
        at += length;
    }
    return entries;
}

inline std::optional<std::vector<SpoolEntry>> readSpool()
{
    auto bytes = readFileBytes(kSpoolPath);
    if (!bytes)
        return std::nullopt;
    return parseSpool(*bytes);
}

} // namespace zttest
