// tags.cpp - tag lookup by name string, for the cache conversion and the size estimate.
#include "common/dlog.hpp"
#include "record/toolkit_internal.hpp"

#include <unordered_map>

namespace TLV_Utils
{

std::optional<_tlv_tag_jrl_e> jrl_tag_from_string(std::string_view name)
{
    using Map = std::unordered_map<std::string_view, _tlv_tag_jrl_e>;
    try {
        // Built once, on the first call, and read-only afterwards; the keys point at the static
        // name table, so they live as long as the map.
        static const Map byName = [] {
            Map m;
            for (const ztjrl::record::TagName &t : ztjrl::record::kTagNames)
                m.emplace(t.name, t.tag);
            return m;
        }();
        const auto it = byName.find(name);
        if (it == byName.end())
            return std::nullopt;
        return it->second;
    } catch (const std::exception &e) {
        // Only building the map can throw (out of memory); the next call tries again.
        dlog_printf(1, ztjrl::kDlogModule, "JRLWRAP: jrl_tag_from_string: exception: %s\n",
                    e.what());
        return std::nullopt;
    }
}

} // namespace TLV_Utils
