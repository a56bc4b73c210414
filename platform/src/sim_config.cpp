// sim_config.cpp - host configuration services: attribute store, key search, symbol resolver,
// and the recorder behind the libcfgda stand-in.
#include "sim_internal.hpp"
#include "zt_config.h"
#include "ztsim/config.h"

#include <dlfcn.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace ztsim
{
namespace
{

// The directory this library was loaded from: libcfgda is built and installed beside it, so
// the default needs no path of the build or the installation ("" when it cannot be told, which
// leaves the search to the system, as on a controller).
std::string ownDirectory()
{
    // dladdr reports the shared object that contains a given address, so this function's own
    // address serves as a marker inside the library.
    Dl_info info{};
    if (dladdr(reinterpret_cast<void *>(&ownDirectory), &info) == 0 || !info.dli_fname)
        return {};
    std::string path = info.dli_fname;
    size_t slash = path.rfind('/');
    // A path such as /opt/sim/lib.so gives /opt/sim. A name without a slash gives an empty string,
    // and library_handle then passes the bare file name to dlopen.
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

const std::string &defaultCfgDADir()
{
    // Worked out on first use and then kept, so reset_config and ztsim_resolve_set_dir(NULL) go
    // back to the same directory.
    static const std::string dir = ownDirectory();
    return dir;
}

// The store's answers for an unknown attribute, a value that does not fit and a text that is
// not an integer.
constexpr int32_t kAttrNotFound = 295;
constexpr int32_t kAttrTooLarge = 16;
constexpr int32_t kAttrNotInteger = 271;

// Holds both the configured answer for a key and the record of how it was read. An entry can exist
// just because the key was read or given a failure, so being in the map does not mean the
// attribute is set; present says that.
struct Attr {
    bool present = false;
    std::string value;
    // A nonzero status wins over a present value, and 0 means no forced failure.
    int32_t failStatus = 0;
    unsigned long calls = 0;
    bool read = false;
    uint32_t lastSize = 0;
    uint32_t lastCap = 0;
    int32_t lastKind = 0;
};

// Settings and counters of utl_resolve_symbol. The handles are keyed by full path, so after a
// change of directory the same library name is loaded afresh while the earlier handle stays open.
struct Resolver {
    std::string dir = defaultCfgDADir();
    std::set<std::string> failing;
    std::map<std::string, unsigned long> calls;
    // Libraries stay open for the process life: callers keep the addresses they resolved.
    std::map<std::string, void *> handles;
};

// One slot per simulated function, indexed by its number: the result to answer with, and what the
// latest calls passed.
struct CfgDA {
    int32_t result = 0;
    unsigned long calls = 0;
    bool called = false;
    ztsim_cfgda_args last{};
};

// mu guards all the other members. The helpers that take a ConfigState or a Resolver do not lock,
// so their caller must already hold mu; it is not recursive, so they must not lock it again.
struct ConfigState {
    std::mutex mu;
    std::map<std::string, Attr> attrs;
    std::vector<std::string> keys;
    int keysHow = ZTSIM_KEYS_STORE;
    int32_t keysRet = 0;
    unsigned long keysCalls = 0;
    bool keysQueried = false;
    std::string lastPartialKey;
    Resolver resolver;
    CfgDA cfgda[ZTSIM_CFGDA_FUNCTIONS];
};

// A function-local static is built on first use, so it is ready even for a call made while other
// static objects are still being set up.
ConfigState &state()
{
    static ConfigState s;
    return s;
}

// Counts a read of key and returns its entry, or the failure status in *status.
Attr &note_read(ConfigState &s, const char *key, int32_t *status)
{
    // operator[] creates an entry for an unknown key, so reads of attributes that were never set
    // are counted too. References into a std::map survive later insertions.
    Attr &a = s.attrs[key];
    ++a.calls;
    a.read = true;
    *status = a.failStatus ? a.failStatus : (a.present ? 0 : kAttrNotFound);
    return a;
}

// Accepts a whole decimal text within the int32_t range and leaves *out alone on failure. strtol
// skips leading white space and takes a sign, so "-5" gives -5.
bool parse_int(const std::string &text, int32_t *out)
{
    if (text.empty())
        return false;
    // strtol reports overflow through errno and does not clear it on success, so a leftover value
    // would make a good number look bad.
    errno = 0;
    char *end = nullptr;
    long v = std::strtol(text.c_str(), &end, 10);
    // The end check refuses "12x", where parsing stops at the x. The range check matters where
    // long has 64 bits: 3000000000 parses there but does not fit int32_t.
    if (errno != 0 || *end != '\0' || v < INT32_MIN || v > INT32_MAX)
        return false;
    *out = static_cast<int32_t>(v);
    return true;
}

// The key list block: u32 count, then the keys with their NULs.
void *make_key_list(const std::vector<std::string> &keys)
{
    // For the keys "ab" and "c" this is 4 + 3 + 2 = 9 bytes. An empty list still gets a block,
    // holding just the count 0.
    size_t bytes = sizeof(uint32_t);
    for (const std::string &k : keys)
        bytes += k.size() + 1;
    // The block comes from malloc and no pointer to it is kept here, so it belongs to whoever
    // receives it and is released with free.
    auto *block = static_cast<unsigned char *>(std::malloc(bytes));
    if (!block)
        return nullptr;
    uint32_t count = static_cast<uint32_t>(keys.size());
    std::memcpy(block, &count, sizeof count);
    size_t at = sizeof count;
    for (const std::string &k : keys) {
        std::memcpy(block + at, k.c_str(), k.size() + 1);
        at += k.size() + 1;
    }
    return block;
}

// Loads pLibrary from the configured directory (or by file name when it is empty); the
// handle is kept for later calls. Names with a directory part are refused, so a caller
// cannot make the resolver load a file from anywhere else.
void *library_handle(Resolver &r, const char *pLibrary)
{
    if (!pLibrary || !*pLibrary || std::strchr(pLibrary, '/'))
        return nullptr;
    std::string path = r.dir.empty() ? std::string(pLibrary) : r.dir + "/" + pLibrary;
    // The lookup uses the complete path, so a library already opened from this directory is not
    // opened again.
    auto it = r.handles.find(path);
    if (it != r.handles.end())
        return it->second;
    // RTLD_NOW makes missing function symbols fail here instead of at a later call, and RTLD_LOCAL
    // keeps the library's symbols out of the global lookup. A failed load is not remembered, so
    // the next request tries again.
    void *h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (h)
        r.handles.emplace(path, h);
    return h;
}

// Returns everything to its initial state except resolver.handles: closing those libraries could
// invalidate addresses that callers still hold.
void reset_config()
{
    ConfigState &s = state();
    std::lock_guard<std::mutex> lock(s.mu);
    s.attrs.clear();
    s.keys.clear();
    s.keysHow = ZTSIM_KEYS_STORE;
    s.keysRet = 0;
    s.keysCalls = 0;
    s.keysQueried = false;
    s.lastPartialKey.clear();
    s.resolver.dir = defaultCfgDADir();
    s.resolver.failing.clear();
    s.resolver.calls.clear();
    for (CfgDA &f : s.cfgda)
        f = CfgDA{};
}

const ResetHook kResetConfig(&reset_config);

} // namespace
} // namespace ztsim

extern "C" {

int32_t CfgGetAttribute(const char *pKey, void *pBuf, uint32_t *pSize, uint32_t bufCap)
{
    if (!pKey)
        return ztsim::kAttrNotFound;
    ztsim::ConfigState &s = ztsim::state();
    std::lock_guard<std::mutex> lock(s.mu);
    int32_t status = 0;
    ztsim::Attr &a = ztsim::note_read(s, pKey, &status);
    // Recorded before the status and buffer checks, so a test can see the sizes passed even when
    // the read fails.
    a.lastSize = pSize ? *pSize : 0;
    a.lastCap = bufCap;
    if (status != 0)
        return status;
    if (!pBuf || !pSize)
        return ztsim::kAttrTooLarge;
    // The smaller of the two limits counts. "abc" needs 4 bytes with its NUL, so *pSize = 8 with
    // bufCap = 3 is refused, and *pSize stays 8. On success *pSize becomes the length including
    // the NUL.
    uint32_t cap = *pSize < bufCap ? *pSize : bufCap;
    if (a.value.size() + 1 > cap)
        return ztsim::kAttrTooLarge;
    std::memcpy(pBuf, a.value.c_str(), a.value.size() + 1);
    *pSize = static_cast<uint32_t>(a.value.size() + 1);
    return 0;
}

int32_t CfgGetAttributeInt(const char *pKey, int32_t *pValue, int32_t kind)
{
    if (!pKey)
        return ztsim::kAttrNotFound;
    ztsim::ConfigState &s = ztsim::state();
    std::lock_guard<std::mutex> lock(s.mu);
    int32_t status = 0;
    ztsim::Attr &a = ztsim::note_read(s, pKey, &status);
    a.lastKind = kind;
    if (status != 0)
        return status;
    int32_t v = 0;
    // A null pValue gets the same status as a text that is not an integer; both come after the
    // read was counted.
    if (!pValue || !ztsim::parse_int(a.value, &v))
        return ztsim::kAttrNotInteger;
    *pValue = v;
    return 0;
}

int32_t get_keys_by_partial_key_inC(const char *pPartialKey, void **ppKeyList)
{
    if (!ppKeyList)
        return 0;
    *ppKeyList = nullptr;
    ztsim::ConfigState &s = ztsim::state();
    std::lock_guard<std::mutex> lock(s.mu);
    ++s.keysCalls;
    s.keysQueried = true;
    s.lastPartialKey = pPartialKey ? pPartialKey : "";
    // ZTSIM_KEYS_NULL answers with no list and the configured return value. In the other modes a
    // null partial key gives no list and 0.
    if (s.keysHow == ZTSIM_KEYS_NULL || !pPartialKey)
        return s.keysHow == ZTSIM_KEYS_NULL ? s.keysRet : 0;
    std::vector<std::string> found;
    size_t n = std::strlen(pPartialKey);
    // Matches keep the order in which they were added, duplicates included. A key shorter than the
    // prefix does not match, and an empty prefix matches every key.
    for (const std::string &k : s.keys)
        if (k.compare(0, n, pPartialKey) == 0)
            found.push_back(k);
    *ppKeyList = ztsim::make_key_list(found);
    if (!*ppKeyList)
        return 0;
    // ZTSIM_KEYS_FORCE_RET replaces just the return value; the block still holds the true count,
    // so the two can differ on purpose.
    return s.keysHow == ZTSIM_KEYS_FORCE_RET ? s.keysRet : static_cast<int32_t>(found.size());
}

void *utl_resolve_symbol(const char *pSymbol, const char *pLibrary)
{
    if (!pSymbol)
        return nullptr;
    ztsim::ConfigState &s = ztsim::state();
    std::lock_guard<std::mutex> lock(s.mu);
    ztsim::Resolver &r = s.resolver;
    // Counted before the forced failure and the library lookup, so unsuccessful requests show up
    // in ztsim_resolve_calls.
    ++r.calls[pSymbol];
    if (r.failing.count(pSymbol))
        return nullptr;
    void *h = ztsim::library_handle(r, pLibrary);
    return h ? dlsym(h, pSymbol) : nullptr;
}

// A null value makes the attribute absent. The call counter, the last-read record and a forced
// failure stay as they were.
void ztsim_config_set_attr(const char *key, const char *value)
{
    if (!key)
        return;
    ztsim::ConfigState &s = ztsim::state();
    std::lock_guard<std::mutex> lock(s.mu);
    ztsim::Attr &a = s.attrs[key];
    a.present = value != nullptr;
    a.value = value ? value : "";
}

void ztsim_config_set_attr_int(const char *key, int32_t value)
{
    ztsim_config_set_attr(key, std::to_string(value).c_str());
}

void ztsim_config_fail_attr(const char *key, int32_t status)
{
    if (!key)
        return;
    ztsim::ConfigState &s = ztsim::state();
    std::lock_guard<std::mutex> lock(s.mu);
    s.attrs[key].failStatus = status;
}

unsigned long ztsim_config_attr_calls(const char *key)
{
    if (!key)
        return 0;
    ztsim::ConfigState &s = ztsim::state();
    std::lock_guard<std::mutex> lock(s.mu);
    // find is used instead of operator[], so asking for the count does not create an entry.
    auto it = s.attrs.find(key);
    return it == s.attrs.end() ? 0 : it->second.calls;
}

int ztsim_config_last_attr_read(const char *key, uint32_t *sizeIn, uint32_t *bufCap,
                                int32_t *intKind)
{
    if (!key)
        return 0;
    ztsim::ConfigState &s = ztsim::state();
    std::lock_guard<std::mutex> lock(s.mu);
    auto it = s.attrs.find(key);
    if (it == s.attrs.end() || !it->second.read)
        return 0;
    if (sizeIn)
        *sizeIn = it->second.lastSize;
    if (bufCap)
        *bufCap = it->second.lastCap;
    if (intKind)
        *intKind = it->second.lastKind;
    return 1;
}

void ztsim_config_add_key(const char *key)
{
    if (!key)
        return;
    ztsim::ConfigState &s = ztsim::state();
    std::lock_guard<std::mutex> lock(s.mu);
    s.keys.emplace_back(key);
}

void ztsim_config_keys_answer(int how, int32_t ret)
{
    ztsim::ConfigState &s = ztsim::state();
    std::lock_guard<std::mutex> lock(s.mu);
    s.keysHow = how;
    s.keysRet = ret;
}

unsigned long ztsim_config_keys_calls(void)
{
    ztsim::ConfigState &s = ztsim::state();
    std::lock_guard<std::mutex> lock(s.mu);
    return s.keysCalls;
}

int ztsim_config_last_partial_key(char *out, size_t cap)
{
    ztsim::ConfigState &s = ztsim::state();
    std::lock_guard<std::mutex> lock(s.mu);
    if (!s.keysQueried)
        return 0;
    ztsim::copy_out(s.lastPartialKey, out, cap);
    return 1;
}

void ztsim_resolve_set_dir(const char *dir)
{
    ztsim::ConfigState &s = ztsim::state();
    std::lock_guard<std::mutex> lock(s.mu);
    // NULL restores the default directory, while an empty string makes dlopen search by file name.
    s.resolver.dir = dir ? std::string(dir) : ztsim::defaultCfgDADir();
}

void ztsim_resolve_fail(const char *symbol, int on)
{
    if (!symbol)
        return;
    ztsim::ConfigState &s = ztsim::state();
    std::lock_guard<std::mutex> lock(s.mu);
    if (on)
        s.resolver.failing.insert(symbol);
    else
        s.resolver.failing.erase(symbol);
}

unsigned long ztsim_resolve_calls(const char *symbol)
{
    if (!symbol)
        return 0;
    ztsim::ConfigState &s = ztsim::state();
    std::lock_guard<std::mutex> lock(s.mu);
    auto it = s.resolver.calls.find(symbol);
    return it == s.resolver.calls.end() ? 0 : it->second;
}

void ztsim_cfgda_set_result(int fn, int32_t result)
{
    if (fn < 0 || fn >= ZTSIM_CFGDA_FUNCTIONS)
        return;
    ztsim::ConfigState &s = ztsim::state();
    std::lock_guard<std::mutex> lock(s.mu);
    s.cfgda[fn].result = result;
}

unsigned long ztsim_cfgda_calls(int fn)
{
    if (fn < 0 || fn >= ZTSIM_CFGDA_FUNCTIONS)
        return 0;
    ztsim::ConfigState &s = ztsim::state();
    std::lock_guard<std::mutex> lock(s.mu);
    return s.cfgda[fn].calls;
}

int ztsim_cfgda_last(int fn, ztsim_cfgda_args *out)
{
    if (fn < 0 || fn >= ZTSIM_CFGDA_FUNCTIONS)
        return 0;
    ztsim::ConfigState &s = ztsim::state();
    std::lock_guard<std::mutex> lock(s.mu);
    // The return value 0 means no recorded call, and *out is then left untouched.
    if (!s.cfgda[fn].called)
        return 0;
    if (out)
        *out = s.cfgda[fn].last;
    return 1;
}

int32_t ztsim_cfgda_record_call(int fn, const ztsim_cfgda_args *args)
{
    if (fn < 0 || fn >= ZTSIM_CFGDA_FUNCTIONS)
        return -1;
    ztsim::ConfigState &s = ztsim::state();
    std::lock_guard<std::mutex> lock(s.mu);
    ztsim::CfgDA &f = s.cfgda[fn];
    ++f.calls;
    // A call with null args still counts, but last keeps the arguments of an earlier call, or
    // zeros if there was none.
    f.called = true;
    if (args)
        f.last = *args;
    return f.result;
}

} // extern "C"
