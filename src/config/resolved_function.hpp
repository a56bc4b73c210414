// resolved_function.hpp - a configuration-access function looked up by name on first use.
#pragma once

#include "cfgda.h"
#include "zt_config.h"

#include <atomic>

namespace ztjrl::config
{

// Holds the address of one function of the configuration-access library. The first call
// that resolves it stores the address (release); later calls load it (acquire) and do not
// look it up again. A failed lookup stores nothing, so the next call tries again. Two first
// calls at the same moment may both resolve the symbol; they store the same address.
template <typename Fn> class ResolvedFunction
{
  public:
    explicit constexpr ResolvedFunction(const char *symbol) noexcept : symbol_(symbol) {}

    // The function's address, or nullptr when it cannot be resolved now.
    Fn get() noexcept
    {
        void *addr = addr_.load(std::memory_order_acquire);
        if (!addr) {
            // The library name is fixed here: nothing a caller passes reaches the loader.
            addr = utl_resolve_symbol(symbol_, CFGDA_LIBRARY_NAME);
            if (addr)
                addr_.store(addr, std::memory_order_release);
        }
        return reinterpret_cast<Fn>(addr);
    }

    const char *symbol() const noexcept { return symbol_; }

    void forget() noexcept { addr_.store(nullptr, std::memory_order_release); }

  private:
    const char *symbol_;
    std::atomic<void *> addr_{nullptr};
};

} // namespace ztjrl::config
