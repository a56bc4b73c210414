// record_view.hpp - reading packed event records and result lists back in tests, field by field
// from their bytes, independent of the library's readers.
#pragma once

#include "ztjrlwrap/query.h"
#include "ztjrlwrap/record.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace zttest
{

struct TlvView {
    uint16_t tag;
    std::string value; // raw bytes, NULs included
};

// One record decoded field by field (unaligned reads).
struct RecordView {
    uint16_t size = 0;
    uint16_t category = 0;
    uint32_t seq = 0;
    uint16_t agent = 0;
    uint16_t severity = 0;
    int64_t timestamp = 0;
    std::string messageIdField; // all 12 bytes
    uint32_t tlvCount = 0;
    std::vector<TlvView> tlvs;

    const TlvView *find(uint16_t tag) const
    {
        for (const TlvView &t : tlvs)
            if (t.tag == tag)
                return &t;
        return nullptr;
    }
    std::string messageId() const { return std::string(messageIdField.c_str()); }
};

template <typename T> T readField(const uint8_t *p, std::size_t offset)
{
    T v;
    std::memcpy(&v, p + offset, sizeof v);
    return v;
}

inline RecordView decodeRecord(const uint8_t *p)
{
    RecordView r;
    r.size = readField<uint16_t>(p, 0);
    r.category = readField<uint16_t>(p, 2);
    r.seq = readField<uint32_t>(p, 4);
    r.agent = readField<uint16_t>(p, 8);
    r.severity = readField<uint16_t>(p, 10);
    r.timestamp = readField<int64_t>(p, 12);
    r.messageIdField.assign(reinterpret_cast<const char *>(p + 20), 12);
    r.tlvCount = readField<uint32_t>(p, 32);
    std::size_t off = 36;
    for (uint32_t i = 0; i < r.tlvCount && off + 4 <= r.size; ++i) {
        TlvView t;
        t.tag = readField<uint16_t>(p, off);
        const uint16_t len = readField<uint16_t>(p, off + 2);
        t.value.assign(reinterpret_cast<const char *>(p + off + 4), len);
        r.tlvs.push_back(t);
        off += 4 + len;
    }
    return r;
}

// count records stored back to back from p, in that order.
inline std::vector<RecordView> decodeRecords(const uint8_t *p, uint32_t count)
{
    std::vector<RecordView> out;
    for (uint32_t i = 0; i < count; ++i) {
        out.push_back(decodeRecord(p));
        p += out.back().size;
    }
    return out;
}

// The records of a result list (u32 count, then the records), in list order; none for NULL.
inline std::vector<RecordView> decodeList(const _JRLogList *list)
{
    if (list == nullptr)
        return {};
    const auto *base = reinterpret_cast<const uint8_t *>(list);
    return decodeRecords(base + JRL_LIST_EVENTS_OFFSET, readField<uint32_t>(base, 0));
}

inline std::vector<uint32_t> sequenceNumbers(const _JRLogList *list)
{
    std::vector<uint32_t> seqs;
    for (const RecordView &r : decodeList(list))
        seqs.push_back(r.seq);
    return seqs;
}

// Bytes of a string literal that contains NULs: bytes("a\0b", 3).
inline std::string bytes(const char *p, std::size_t n)
{
    return std::string(p, n);
}

} // namespace zttest
