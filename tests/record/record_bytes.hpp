// record_bytes.hpp - byte-level helpers for record fixtures: little-endian field writers, a
// readable hex form for failure messages, and the time-stamp window of a build.
#pragma once

#include "ztjrlwrap.h"

#include <sys/time.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace zttest
{

using Bytes = std::vector<uint8_t>;

inline Bytes bytes_of(const void *p, size_t n)
{
    const uint8_t *b = static_cast<const uint8_t *>(p);
    return Bytes(b, b + n);
}

inline void put16(Bytes &b, uint16_t v)
{
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}

inline void put32(Bytes &b, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

inline void put64(Bytes &b, int64_t v)
{
    for (int i = 0; i < 8; ++i)
        b.push_back(static_cast<uint8_t>(static_cast<uint64_t>(v) >> (8 * i)));
}

// Text bytes with or without the terminating NUL.
inline void put_text(Bytes &b, const char *s, bool withNul = true)
{
    b.insert(b.end(), s, s + std::strlen(s) + (withNul ? 1 : 0));
}

inline void put_tlv(Bytes &b, uint16_t tag, const Bytes &value)
{
    put16(b, tag);
    put16(b, static_cast<uint16_t>(value.size()));
    b.insert(b.end(), value.begin(), value.end());
}

inline void put_tlv_text(Bytes &b, uint16_t tag, const char *s)
{
    Bytes v;
    put_text(v, s);
    put_tlv(b, tag, v);
}

// The 36-byte fixed part of a record.
inline Bytes fixed_part(uint16_t size, uint16_t category, uint32_t seq, uint16_t agent,
                        uint16_t severity, int64_t timestamp, const char *msgID, uint32_t tlvCount)
{
    Bytes b;
    put16(b, size);
    put16(b, category);
    put32(b, seq);
    put16(b, agent);
    put16(b, severity);
    put64(b, timestamp);
    char id[12] = {};
    std::memcpy(id, msgID, std::strlen(msgID));
    b.insert(b.end(), id, id + 12);
    put32(b, tlvCount);
    return b;
}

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

inline int64_t now_seconds()
{
    timeval tv{};
    gettimeofday(&tv, nullptr);
    return tv.tv_sec;
}

inline int64_t timestamp_of(const void *rec)
{
    int64_t t;
    std::memcpy(&t, static_cast<const uint8_t *>(rec) + 12, sizeof t);
    return t;
}

// Writes the 8 time-stamp bytes of a fixture, so a built record can be compared whole once its
// time stamp has been checked against the build's time window.
inline void set_timestamp(Bytes &b, size_t offset, int64_t t)
{
    for (int i = 0; i < 8; ++i)
        b[offset + i] = static_cast<uint8_t>(static_cast<uint64_t>(t) >> (8 * i));
}

inline uint16_t record_size(const void *rec)
{
    uint16_t v;
    std::memcpy(&v, rec, sizeof v);
    return v;
}

} // namespace zttest
