// support.cpp - host implementation of the controller's support library.
#include "sim_internal.hpp"
#include "zt_support.h"
#include "ztsim/core.h"

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace ztsim
{
namespace
{

std::mutex g_mu;
unsigned long g_failAlloc = 0;
unsigned long g_failEscape = 0;
unsigned long g_failConvert = 0;
// Lets the hot path skip the lock while no failure is armed.
std::atomic<bool> g_armed{false};

void rearm()
{
    g_armed.store(g_failAlloc || g_failEscape || g_failConvert, std::memory_order_relaxed);
}

bool should_fail(unsigned long &counter)
{
    if (!g_armed.load(std::memory_order_relaxed))
        return false;
    std::lock_guard<std::mutex> lock(g_mu);
    bool fires = countdown_fires(counter);
    rearm();
    return fires;
}

const char *entity_for(char c)
{
    switch (c) {
    case '&':
        return "&amp;";
    case '<':
        return "&lt;";
    case '>':
        return "&gt;";
    case '"':
        return "&quot;";
    case '\'':
        return "&apos;";
    default:
        return nullptr;
    }
}

} // namespace

void reset_support()
{
    std::lock_guard<std::mutex> lock(g_mu);
    g_failAlloc = g_failEscape = g_failConvert = 0;
    rearm();
}

} // namespace ztsim

namespace
{

// Closes a descriptor when it goes out of scope.
struct Fd {
    int fd;
    explicit Fd(int f) : fd(f) {}
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

bool writeAllTo(int fd, const char *buf, size_t n)
{
    while (n > 0) {
        const ssize_t w = ::write(fd, buf, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        buf += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

bool copyBytes(int in, int out)
{
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(in, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        if (!writeAllTo(out, buf, static_cast<size_t>(n)))
            return false;
    }
}

// Creates a new file beside dst (same directory, so the rename stays on one file system).
int createBeside(const std::string &dst, std::string &tmp)
{
    static std::atomic<unsigned> counter{0};
    const size_t slash = dst.rfind('/');
    const std::string dir = slash == std::string::npos ? std::string() : dst.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? dst : dst.substr(slash + 1);
    for (int attempt = 0; attempt < 100; ++attempt) {
        tmp = dir + "." + base + ".copy." + std::to_string(::getpid()) + "." +
              std::to_string(counter.fetch_add(1));
        const int fd =
            ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

int32_t copyIntoPlace(const char *pSrc, const char *pDst)
{
    Fd in(::open(pSrc, O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat src {
    };
    if (in.fd < 0 || ::fstat(in.fd, &src) != 0 || !S_ISREG(src.st_mode))
        return -1;
    bool replacing = false;
    mode_t mode = 0;
    {
        Fd old(::open(pDst, O_PATH | O_CLOEXEC)); // nothing is read: no permission needed
        if (old.fd >= 0) {
            struct stat dst {
            };
            if (::fstat(old.fd, &dst) != 0 || !S_ISREG(dst.st_mode) ||
                (dst.st_dev == src.st_dev && dst.st_ino == src.st_ino))
                return -1;
            replacing = true;
            mode = dst.st_mode & 07777;
        } else if (errno != ENOENT) {
            return -1;
        }
    }
    std::string tmp;
    Fd out(createBeside(pDst, tmp));
    if (out.fd < 0)
        return -1;
    bool ok = (!replacing || ::fchmod(out.fd, mode) == 0) && copyBytes(in.fd, out.fd);
    ok = ::close(out.fd) == 0 && ok;
    out.fd = -1;
    if (ok && ::rename(tmp.c_str(), pDst) == 0)
        return 0;
    ::unlink(tmp.c_str());
    return -1;
}

} // namespace

extern "C" {

void ztsim_fail_alloc(unsigned long nth)
{
    std::lock_guard<std::mutex> lock(ztsim::g_mu);
    ztsim::g_failAlloc = nth;
    ztsim::rearm();
}

void ztsim_fail_escape(unsigned long nth)
{
    std::lock_guard<std::mutex> lock(ztsim::g_mu);
    ztsim::g_failEscape = nth;
    ztsim::rearm();
}

void ztsim_fail_convert(unsigned long nth)
{
    std::lock_guard<std::mutex> lock(ztsim::g_mu);
    ztsim::g_failConvert = nth;
    ztsim::rearm();
}

void *SMAllocMem(uint32_t size)
{
    if (ztsim::should_fail(ztsim::g_failAlloc))
        return nullptr;
    // malloc(0) may return NULL; hand out a distinct block so NULL always means failure.
    return std::malloc(size ? size : 1);
}

void SMFreeMem(void *pMem)
{
    std::free(pMem);
}

char *SMXGEscapeXMLUTF8Str(const char *pStr, uint32_t *pLen, uint32_t flag)
{
    (void)flag;
    if (!pStr || !pLen || ztsim::should_fail(ztsim::g_failEscape))
        return nullptr;
    size_t in = std::strlen(pStr);
    size_t out = 0;
    for (size_t i = 0; i < in; ++i) {
        const char *e = ztsim::entity_for(pStr[i]);
        out += e ? std::strlen(e) : 1;
    }
    char *res = static_cast<char *>(std::malloc(out + 1));
    if (!res)
        return nullptr;
    char *w = res;
    for (size_t i = 0; i < in; ++i) {
        const char *e = ztsim::entity_for(pStr[i]);
        if (e) {
            size_t n = std::strlen(e);
            std::memcpy(w, e, n);
            w += n;
        } else {
            *w++ = pStr[i];
        }
    }
    *w = '\0';
    *pLen = static_cast<uint32_t>(out);
    return res;
}

int32_t SMXLTTypeValueToUTF8(const void *pVal, uint32_t valLen, char *pOut, uint32_t *pOutSize,
                             uint32_t type)
{
    static const char kHex[] = "0123456789ABCDEF";
    if (!pOut || !pOutSize || (!pVal && valLen) ||
        (type != SMXLT_TYPE_BINARY_HEX && type != SMXLT_TYPE_RAW_BYTES))
        return -1;
    if (ztsim::should_fail(ztsim::g_failConvert))
        return -1;
    uint64_t need = 2ull * valLen + 1;
    if (need > *pOutSize)
        return -1;
    const uint8_t *b = static_cast<const uint8_t *>(pVal);
    for (uint32_t i = 0; i < valLen; ++i) {
        pOut[2 * i] = kHex[b[i] >> 4];
        pOut[2 * i + 1] = kHex[b[i] & 0xF];
    }
    pOut[2 * valLen] = '\0';
    *pOutSize = static_cast<uint32_t>(need);
    return 0;
}

void SMUTF8StrUpperCase(char *pStr)
{
    if (!pStr)
        return;
    for (char *p = pStr; *p; ++p)
        if (*p >= 'a' && *p <= 'z')
            *p = static_cast<char>(*p - 'a' + 'A');
}

// Copies pSrc to pDst; 0 when the copy is complete, -1 otherwise. Both files are decided on
// once opened, not by their names: the source must be a regular file (a FIFO or device is
// refused rather than waited on), and an existing destination must be a regular file other
// than the source. The bytes go to a new file beside the destination, which is renamed over it
// only when the copy is complete, so a failed copy (full disk, read error) leaves what was at
// the destination as it was and no fragment behind. The destination name itself is replaced: a
// symbolic link there becomes the copy; the file it pointed to is not written. A replaced
// destination keeps its permission bits; a new one gets 0666 less the umask.
int32_t SMFileCopy(const char *pSrc, const char *pDst, int32_t flag)
{
    (void)flag;
    if (!pSrc || !pDst || !*pDst)
        return -1;
    return copyIntoPlace(pSrc, pDst);
}

} // extern "C"
