// support.cpp - host implementation of the controller's support library.
#include "sim_internal.hpp"
#include "zt_support.h"
#include "ztsim/core.h"

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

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

int32_t SMFileCopy(const char *pSrc, const char *pDst, int32_t flag)
{
    (void)flag;
    if (!pSrc || !pDst)
        return -1;
    FILE *in = std::fopen(pSrc, "rb");
    if (!in)
        return -1;
    FILE *out = std::fopen(pDst, "wb");
    if (!out) {
        std::fclose(in);
        return -1;
    }
    char buf[65536];
    int32_t rc = 0;
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, in)) > 0) {
        if (std::fwrite(buf, 1, n, out) != n) {
            rc = -1;
            break;
        }
    }
    if (std::ferror(in))
        rc = -1;
    std::fclose(in);
    if (std::fclose(out) != 0)
        rc = -1;
    return rc;
}

} // extern "C"
