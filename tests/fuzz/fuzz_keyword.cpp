// fuzz_keyword.cpp - the keyword searcher against the plain reading of its rule: the first
// position where the keyword matches the text with ASCII letters folded.
#include "fuzz_input.hpp"

#include "query/filter_keyword.hpp"

#include <cstdlib>

namespace
{

uint64_t naiveFind(const std::string &k, const std::string &t)
{
    if (k.size() > t.size())
        return k.empty() ? 0 : KeywordSearcher::npos;
    for (size_t i = 0; i + k.size() <= t.size(); ++i) {
        size_t j = 0;
        while (j < k.size() && KeywordSearcher::fold(static_cast<unsigned char>(t[i + j])) ==
                                   KeywordSearcher::fold(static_cast<unsigned char>(k[j])))
            ++j;
        if (j == k.size())
            return i;
    }
    return KeywordSearcher::npos;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    zzfuzz::Input in(data, size);
    const std::string keyword = in.text(100);
    const std::string text = in.rest();
    const KeywordSearcher s(keyword);
    if (s.find(text) != naiveFind(keyword, text))
        std::abort();
    return 0;
}
