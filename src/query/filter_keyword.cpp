// filter_keyword.cpp - the keyword searcher of the filters.
#include "query/filter_keyword.hpp"

namespace
{

// Folding through a table keeps the inner comparison loop free of branches.
struct FoldTable {
    unsigned char map[256];
    constexpr FoldTable() : map()
    {
        for (int c = 0; c < 256; ++c)
            map[c] = (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + ('a' - 'A'))
                                            : static_cast<unsigned char>(c);
    }
};
constexpr FoldTable kFold;

inline unsigned char folded(const char *p, uint64_t i) noexcept
{
    return kFold.map[static_cast<unsigned char>(p[i])];
}

} // namespace

KeywordSearcher::KeywordSearcher(const char *pKeyword, uint64_t m) : length_(m)
{
    pattern_.resize(m);
    for (uint64_t i = 0; i < m; ++i)
        pattern_[i] = static_cast<char>(folded(pKeyword, i));
    shift_.fill(m);
    // Bytes of the pattern except its last: distance from their last occurrence to the end.
    for (uint64_t i = 0; i + 1 < m; ++i)
        shift_[static_cast<unsigned char>(pattern_[i])] = m - 1 - i;
    if (m > 0) {
        const unsigned char last = static_cast<unsigned char>(pattern_[m - 1]);
        for (int c = 0; c < 256; ++c) {
            const unsigned char f = kFold.map[c];
            skip_[c] = f == last ? 0 : shift_[f];
        }
    }
}

uint64_t KeywordSearcher::find(const char *pText, uint64_t n) const noexcept
{
    const uint64_t m = length_;
    if (m == 0)
        return 0;
    if (m > n)
        return npos;
    const auto *pat = reinterpret_cast<const unsigned char *>(pattern_.data());
    if (m == 1) {
        for (uint64_t i = 0; i < n; ++i)
            if (folded(pText, i) == pat[0])
                return i;
        return npos;
    }
    if (m == 2) {
        for (uint64_t i = 0; i + 1 < n; ++i)
            if (folded(pText, i) == pat[0] && folded(pText, i + 1) == pat[1])
                return i;
        return npos;
    }
    // Horspool: windows whose last byte cannot match move on by the shift of that byte
    // without a comparison; the others are compared backwards from their second-last byte and
    // then move on by the shift of the pattern's last byte.
    const auto *text = reinterpret_cast<const unsigned char *>(pText);
    const uint64_t lastStart = n - m;
    const uint64_t afterMismatch = shift_[pat[m - 1]];
    uint64_t s = 0;
    while (s <= lastStart) {
        const uint64_t k = skip_[text[s + m - 1]];
        if (k != 0) {
            s += k;
            continue;
        }
        uint64_t j = m - 1;
        while (j > 0 && kFold.map[text[s + j - 1]] == pat[j - 1])
            --j;
        if (j == 0)
            return s;
        s += afterMismatch;
    }
    return npos;
}
