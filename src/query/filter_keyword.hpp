// filter_keyword.hpp - case-insensitive substring search for the keyword of a filter.
//
// The keyword is folded once (ASCII A-Z to a-z, every other byte unchanged) and searched with
// Boyer-Moore-Horspool; keywords of 0, 1 and 2 bytes take direct scans instead.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class KeywordSearcher
{
  public:
    static constexpr uint64_t npos = UINT64_MAX;

    // Builds the searcher from m keyword bytes (m may be 0; pKeyword may then be NULL).
    KeywordSearcher(const char *pKeyword, uint64_t m);
    explicit KeywordSearcher(std::string_view keyword)
        : KeywordSearcher(keyword.data(), keyword.size())
    {
    }

    // Position of the first occurrence in the n text bytes, or npos. An empty keyword is found
    // at 0, also in an empty text.
    uint64_t find(const char *pText, uint64_t n) const noexcept;
    uint64_t find(std::string_view text) const noexcept { return find(text.data(), text.size()); }

    uint64_t length() const noexcept { return length_; }
    const std::string &pattern() const noexcept { return pattern_; }
    uint64_t shift(unsigned char c) const noexcept { return shift_[c]; }

    static unsigned char fold(unsigned char c) noexcept
    {
        return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
    }

  private:
    std::array<uint64_t, 256> shift_{};
    // The shift of every raw text byte (folded first), 0 for the bytes that fold to the
    // pattern's last byte: the scan skips on raw bytes and stops only where a window can match.
    std::array<uint64_t, 256> skip_{};
    std::string pattern_;
    uint64_t length_ = 0;
};
