// fuzz_convert.cpp - cache-entry conversion: an entry with hostile header fields and attributes
// (known names and others, texts and JSON for Comment and MessageArguments) is estimated and
// converted into a buffer of exactly the room the caller has. The conversion must keep inside
// that room, and a record it reports whole must read back with the toolkit's readers.
#include "fuzz_input.hpp"

#include "query/convert.hpp"
#include "record/toolkit_internal.hpp"

#include "ztjrlwrap.h"

#include <cstdlib>
#include <cstring>
#include <iterator>
#include <vector>

// The fixed part of a record (the type also holds the head of a first TLV).
constexpr uint16_t kFixedPart = 36;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    zzfuzz::Input in(data, size);
    DataAbstraction::JRLEntry_gen entry;
    entry.setHeader(in.take<uint32_t>(), in.take<uint16_t>(), in.take<uint16_t>(),
                    in.take<uint16_t>(), in.take<int64_t>(), in.text(20));
    const unsigned count = in.below(40);
    constexpr size_t kNames = std::size(ztjrl::record::kTagNames);
    for (unsigned i = 0; i < count; ++i) {
        const uint32_t pick = in.below(kNames + 1);
        std::string name =
            pick < kNames ? std::string(ztjrl::record::kTagNames[pick].name) : in.text(12);
        entry.mutableAttributes()[name] = in.text(2000);
    }
    const uint8_t tlvSkip = in.take<uint8_t>() % 4;
    const uint32_t estimate = ::estimateEventSize(entry, tlvSkip);
    const uint32_t room = in.flag() ? estimate + 64 : in.below(estimate + 64);
    const uint32_t used = 8;
    std::vector<uint8_t> buffer(room);
    const int rc = ::CopyeventExcludingLargeTLV_DC(buffer.empty() ? nullptr : buffer.data(), entry,
                                                   used, used + room, tlvSkip);
    if (rc == ztjrl::query::kConvertOk) {
        uint16_t recSize = 0;
        std::memcpy(&recSize, buffer.data(), 2);
        if (recSize < kFixedPart || recSize > room)
            std::abort(); // a whole record lies inside the room
        for (uint16_t tag = 1; tag <= 21; ++tag) {
            void *value = nullptr;
            uint32_t n = 0;
            if (JRLOGSUPTGetValueFromTag(reinterpret_cast<const JRLogEventHeader *>(buffer.data()),
                                         tag, &value, &n) == SM_STATUS_SUCCESS)
                JRLOGSUPTFreeValue(value);
        }
    } else if (rc != ztjrl::query::kConvertFailed && rc != ztjrl::query::kConvertTooLarge) {
        std::abort();
    }
    return 0;
}
