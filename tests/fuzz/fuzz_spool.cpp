// fuzz_spool.cpp - the spool file's entry walk against a plain parse of the same bytes, and the
// writer on top of whatever the file holds: it cuts a torn tail and nothing else, and the entry
// it appends reads back whole. Runs in a private namespace (the fixed spool path).
#include "fuzz_input.hpp"

#include "submit/spool_format.hpp"

#include "ztjrlwrap.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <unistd.h>
#include <vector>

namespace
{

constexpr const char kPath[] = JRL_SPOOL_DIRECTORY JRL_SPOOL_FILE_NAME;

// Whole entries, and the offset where they stop.
size_t plainParse(const std::vector<uint8_t> &b, size_t &count, bool &torn)
{
    size_t at = 0;
    count = 0;
    torn = false;
    while (at < b.size()) {
        if (b.size() - at < 4) {
            torn = true;
            break;
        }
        const uint32_t len = uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 |
                             uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
        if (len == 0 || len > 32768)
            break;
        if (b.size() - at - 4 < len) {
            torn = true;
            break;
        }
        at += 4 + len;
        ++count;
    }
    return at;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    zzfuzz::Input in(data, size);
    const std::string payload = in.text(64);
    const std::string rest = in.rest();
    const std::vector<uint8_t> file(rest.begin(), rest.end());
    size_t count = 0;
    bool torn = false;
    const size_t end = plainParse(file, count, torn);
    const ztjrl::spool::Walk w = ztjrl::spool::walkEntries(file);
    if (w.entries.size() != count || w.wholeEnd != end ||
        (w.tail == ztjrl::spool::Tail::Torn) != torn ||
        (w.tail == ztjrl::spool::Tail::Clean) != (end == file.size()))
        std::abort();

    // The writer on that file.
    {
        std::ofstream out(kPath, std::ios::binary | std::ios::trunc);
        if (!out)
            return 0;
        out.write(rest.data(), static_cast<std::streamsize>(rest.size()));
    }
    if (payload.empty() || SerializeJRservicedown(payload.data(), payload.size()) != 0) {
        ::unlink(kPath);
        return 0;
    }
    std::ifstream back(kPath, std::ios::binary);
    const std::vector<uint8_t> after((std::istreambuf_iterator<char>(back)),
                                     std::istreambuf_iterator<char>());
    const size_t kept = torn ? end : file.size();
    if (after.size() != kept + 4 + payload.size() ||
        !std::equal(file.begin(), file.begin() + static_cast<long>(kept), after.begin()) ||
        std::memcmp(payload.data(), after.data() + kept + 4, payload.size()) != 0)
        std::abort();
    ::unlink(kPath);
    return 0;
}
