// record_fixture.hpp - event records written byte by byte for the submit tests (in the
// vocabulary of common/byte_fixture.hpp), independent of the library's builders, so that
// corrupt records can be made as easily as valid ones.
#pragma once

#include "common/byte_fixture.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zttest
{

// A Comment value: s64 time stamp, then the given bytes (user information, NUL, comment, NUL
// or anything else a case needs).
inline Bytes commentValue(int64_t timestamp, std::string_view rest)
{
    Bytes v(8);
    putLE(v, 0, static_cast<uint64_t>(timestamp), 8);
    v.insert(v.end(), rest.begin(), rest.end());
    return v;
}

// A record under construction. size and tlvCount follow the TLVs added unless set explicitly.
struct RecordBytes {
    uint16_t category = 0;
    uint32_t seq = 0;
    uint16_t agent = 0;
    uint16_t severity = 0;
    int64_t timestamp = 0;
    std::string messageID;
    std::vector<std::pair<uint16_t, Bytes>> tlvs;
    int64_t sizeOverride = -1;  // the size field, when it must lie
    int64_t countOverride = -1; // the TLV count field, when it must lie

    RecordBytes &add(uint16_t tag, Bytes value)
    {
        tlvs.emplace_back(tag, std::move(value));
        return *this;
    }
    RecordBytes &addText(uint16_t tag, std::string_view text) { return add(tag, bytesOf(text)); }
    RecordBytes &withSize(int64_t size)
    {
        sizeOverride = size;
        return *this;
    }
    RecordBytes &withCount(int64_t count)
    {
        countOverride = count;
        return *this;
    }

    // The whole encoding: fixed part and every TLV, whatever the size field says.
    Bytes encode() const
    {
        Bytes out(36, 0);
        for (const auto &[tag, value] : tlvs) {
            const size_t at = out.size();
            out.resize(at + 4 + value.size());
            putLE(out, at, tag, 2);
            putLE(out, at + 2, value.size(), 2);
            std::copy(value.begin(), value.end(), out.begin() + at + 4);
        }
        putLE(out, 0, sizeOverride >= 0 ? uint64_t(sizeOverride) : out.size(), 2);
        putLE(out, 2, category, 2);
        putLE(out, 4, seq, 4);
        putLE(out, 8, agent, 2);
        putLE(out, 10, severity, 2);
        putLE(out, 12, static_cast<uint64_t>(timestamp), 8);
        std::memcpy(out.data() + 20, messageID.data(), std::min<size_t>(messageID.size(), 11));
        putLE(out, 32, countOverride >= 0 ? uint64_t(countOverride) : tlvs.size(), 4);
        return out;
    }
};

// A record in a heap block of exactly its size field's bytes (at least the 2 of the field), so
// that AddressSanitizer reports any read past the record.
class ExactRecord
{
  public:
    explicit ExactRecord(const RecordBytes &r)
    {
        Bytes all = r.encode();
        size_ = std::max<size_t>(2, getLE(all.data(), 2));
        block_ = std::make_unique<uint8_t[]>(size_);
        std::memcpy(block_.get(), all.data(), std::min(size_, all.size()));
    }
    template <typename T> const T *as() const { return reinterpret_cast<const T *>(block_.get()); }
    size_t size() const { return size_; }

  private:
    size_t size_;
    std::unique_ptr<uint8_t[]> block_;
};

} // namespace zttest
