// spool_format.hpp - walking the entries of the offline spool file: a little-endian u32 length
// (1..JRL_SPOOL_MAX_PAYLOAD) followed by that many payload bytes, one entry after another.
//
// Header-only and free of I/O policy: the writer uses it to find a torn tail left by a writer
// that died part-way, jrlctl to list and replay the file. The walk reads through a callback so
// that a file on disk and a buffer in memory are walked the same way.
#pragma once

#include "common/bytes.hpp"
#include "ztjrlwrap/submit.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace ztjrl::spool
{

inline constexpr size_t kLengthSize = sizeof(uint32_t);

// Where an entry lies: offset of its length field and its payload length.
struct EntryRef {
    uint64_t offset;
    uint32_t length;
};

// How a walk ended.
enum class Tail {
    Clean,   // the file ends after a whole entry (or is empty)
    Torn,    // it ends inside an entry: a writer stopped part-way
    Invalid, // a length field outside 1..JRL_SPOOL_MAX_PAYLOAD: not a spool entry
};

struct Walk {
    std::vector<EntryRef> entries;
    uint64_t wholeEnd = 0; // end of the last whole entry
    Tail tail = Tail::Clean;
};

// Walks a file of fileSize bytes; readAt(offset, buf, n) fills buf with n bytes at offset and
// returns false when it cannot. A read failure ends the walk as Invalid. With keep false the
// entries are not collected (only wholeEnd and tail are wanted).
template <typename ReadAt> Walk walkEntries(uint64_t fileSize, ReadAt &&readAt, bool keep = true)
{
    Walk w;
    uint64_t at = 0;
    while (at < fileSize) {
        if (fileSize - at < kLengthSize) {
            w.tail = Tail::Torn;
            break;
        }
        uint8_t field[kLengthSize];
        if (!readAt(at, field, sizeof field)) {
            w.tail = Tail::Invalid;
            break;
        }
        const uint32_t length = ztjrl::load<uint32_t>(field, 0);
        if (length == 0 || length > JRL_SPOOL_MAX_PAYLOAD) {
            w.tail = Tail::Invalid;
            break;
        }
        if (fileSize - at - kLengthSize < length) {
            w.tail = Tail::Torn;
            break;
        }
        if (keep)
            w.entries.push_back({at, length});
        at += kLengthSize + length;
        w.wholeEnd = at;
    }
    return w;
}

// The same walk over bytes in memory.
inline Walk walkEntries(std::span<const uint8_t> bytes)
{
    return walkEntries(bytes.size(), [&](uint64_t off, uint8_t *buf, size_t n) {
        std::memcpy(buf, bytes.data() + off, n);
        return true;
    });
}

} // namespace ztjrl::spool
