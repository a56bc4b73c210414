// record_bytes.hpp - record fixtures for the toolkit tests, written with the byte vocabulary of
// common/byte_fixture.hpp: TLVs, the fixed part, and the time-stamp window of a build.
#pragma once

#include "common/byte_fixture.hpp"
#include "ztjrlwrap.h"

#include <sys/time.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace zttest
{

// Text bytes with or without the terminating NUL.
inline void put_text(Bytes &b, const char *s, bool withNul = true)
{
    b.insert(b.end(), s, s + std::strlen(s) + (withNul ? 1 : 0));
}

inline void put_tlv(Bytes &b, uint16_t tag, const Bytes &value)
{
    appendLE(b, tag, 2);
    appendLE(b, value.size(), 2);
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
    appendLE(b, size, 2);
    appendLE(b, category, 2);
    appendLE(b, seq, 4);
    appendLE(b, agent, 2);
    appendLE(b, severity, 2);
    appendLE(b, static_cast<uint64_t>(timestamp), 8);
    char id[12] = {};
    std::memcpy(id, msgID, std::strlen(msgID));
    b.insert(b.end(), id, id + 12);
    appendLE(b, tlvCount, 4);
    return b;
}

inline int64_t now_seconds()
{
    timeval tv{};
    gettimeofday(&tv, nullptr);
    return tv.tv_sec;
}

inline int64_t timestamp_of(const void *rec)
{
    return static_cast<int64_t>(getLE(static_cast<const uint8_t *>(rec) + 12, 8));
}

// Writes the 8 time-stamp bytes of a fixture, so a built record can be compared whole once its
// time stamp has been checked against the build's time window.
inline void set_timestamp(Bytes &b, size_t offset, int64_t t)
{
    putLE(b, offset, static_cast<uint64_t>(t), 8);
}

inline uint16_t record_size(const void *rec)
{
    return static_cast<uint16_t>(getLE(rec, 2));
}

} // namespace zttest
