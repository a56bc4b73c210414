// configresults.cpp - the two ConfigResults engines.
#include "query/configresults.hpp"

#include "common/dlog.hpp"
#include "query/cache.hpp"
#include "ztjrlwrap/toolkit.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string_view>

using DataAbstraction::JRLEntry_gen;

namespace
{

constexpr const char kBySeqStep[] = "GetConfigResultsFromSeqNumber";
constexpr const char kByJobStep[] = "GetConfigResultsFromJobId";
constexpr uint32_t kDefaultCapacity = JRL_CONFIG_RESULTS_TEXT_SIZE;

#define CFG_LOG(level, step, ...) ZT_LOG2_AT(level, ::ztjrl::kDbusFile, step, __VA_ARGS__)

bool isConfigResults(const std::string &name, const char *step)
{
    const auto tag = TLV_Utils::jrl_tag_from_string(name);
    if (!tag) {
        CFG_LOG(4, step, "Unknown tag: %s \n", name.c_str());
        return false;
    }
    return *tag == TLV_TAG_JRL_ConfigResults;
}

// What NameTags answers for a name that is no tag (no valid tag is 0).
constexpr uint8_t kNoTag = 0;

// The tags of the attribute names met during one walk. A log's entries carry the same few names,
// each entry's in ascending order, so the names are kept sorted and the search starts just after
// the previous name: it nearly always hits at the first comparison, which compares the first
// sixteen bytes as two numbers. kNoTag stands for a name that is no tag. Allocates nothing; names
// beyond kSlots distinct ones, or longer than kMaxName, are looked up in the tag table each time.
class NameTags
{
  public:
    uint8_t lookup(const std::string &name)
    {
        const std::size_t length = name.size();
        const Head head = headOf(name);
        for (std::size_t i = 0; i < used_; ++i) {
            const std::size_t at = next_ + i < used_ ? next_ + i : next_ + i - used_;
            const Slot &slot = slots_[at];
            if (slot.head[0] == head[0] && slot.head[1] == head[1] && slot.length == length &&
                (length <= kHead ||
                 std::memcmp(slot.text + kHead, name.data() + kHead, length - kHead) == 0)) {
                next_ = at + 1 < used_ ? at + 1 : 0;
                return slot.tag;
            }
        }
        const auto tag = TLV_Utils::jrl_tag_from_string(name);
        const uint8_t code = tag ? static_cast<uint8_t>(*tag) : kNoTag;
        if (used_ < kSlots && length <= kMaxName)
            remember(name, head, code);
        return code;
    }

  private:
    static constexpr std::size_t kSlots = 32;
    static constexpr std::size_t kMaxName = 30;
    using Head = std::array<uint64_t, 2>;
    static constexpr std::size_t kHead = sizeof(Head);
    struct Slot {
        Head head;
        uint8_t length;
        uint8_t tag;
        char text[kMaxName];
        std::string_view name() const { return {text, length}; }
    };

    // The first kHead bytes of name, zeros after a shorter one.
    static Head headOf(const std::string &name)
    {
        Head head{};
        std::memcpy(head.data(), name.data(), std::min(name.size(), kHead));
        return head;
    }

    void remember(const std::string &name, const Head &head, uint8_t code)
    {
        std::size_t at = 0;
        while (at < used_ && slots_[at].name() < std::string_view(name))
            ++at;
        std::move_backward(slots_ + at, slots_ + used_, slots_ + used_ + 1);
        Slot &slot = slots_[at];
        slot.head = head;
        slot.length = static_cast<uint8_t>(name.size());
        slot.tag = code;
        std::memcpy(slot.text, name.data(), name.size());
        ++used_;
        next_ = at + 1 < used_ ? at + 1 : 0;
    }

    Slot slots_[kSlots];
    std::size_t used_ = 0;
    std::size_t next_ = 0;
};

// Has the allocator merge the blocks a walk frees while they are still in the cache. glibc keeps
// freed small blocks on lists by size and merges them with their neighbours only when a large
// block is next asked for; dropping a whole log's copy block by block would leave that merge,
// one pass over memory long out of the cache, to whoever asks next (often the caller's next
// read). Asking for a large block every few entries has it done in small, warm pieces. Other
// allocators just serve the request.
class FreedBlockMerge
{
  public:
    // One more entry freed.
    void step()
    {
        if (++freed_ < kEntries)
            return;
        freed_ = 0;
        void *volatile block = std::malloc(kLargeRequest); // volatile: kept, not optimised away
        std::free(block);
    }

  private:
    static constexpr unsigned kEntries = 64;
    static constexpr std::size_t kLargeRequest = 2048;
    unsigned freed_ = 0;
};

} // namespace

namespace JRLWrapers
{

int GetConfigResultsFromSeqNumber(uint32_t seqNumber, char *text, uint32_t *size)
{
    CFG_LOG(4, kBySeqStep, "Entry");
    const uint32_t capacity = *size != 0 ? *size : kDefaultCapacity;
    uint32_t first = 0;
    uint32_t last = 0;
    if (const int st = Get_Start_End_Seq_Number_DC(&first, &last); st != 0) {
        CFG_LOG(1, kBySeqStep, "Get_Start_End_Seq_Number_DC failed");
        return st;
    }
    if (seqNumber < first || seqNumber > last) {
        CFG_LOG(1, kBySeqStep, "Invalid seqNumber");
        return -1;
    }
    const std::string key = generic_helper::makeKey(seqNumber);
    JRLEntry_gen entry;
    if (getJRLEntry(key, entry) != 0) {
        CFG_LOG(1, kBySeqStep, "No object found for %s", key.c_str());
        return -1;
    }
    const auto &attrs = entry.additionalDataRef();
    if (attrs.size() > TLVLIST_MAX_COUNT) {
        CFG_LOG(1, kBySeqStep, "jrl_Entry_obj.additionalDataRef().size() > TLVLIST_MAX_COUNT");
        return -1;
    }
    int result = -1;
    const auto found = std::find_if(attrs.begin(), attrs.end(), [](const auto &attr) {
        return isConfigResults(attr.first, kBySeqStep);
    });
    if (found != attrs.end()) {
        const std::string &value = found->second;
        const size_t n = value.size();
        const size_t copied = std::min<size_t>(n, capacity - 1);
        std::memcpy(text, value.data(), copied);
        text[copied] = '\0';
        if (n <= capacity - 1)
            *size = static_cast<uint32_t>(n);
        CFG_LOG(4, kBySeqStep,
                "Config Results value='%s', requested_len=%zu, copied=%zu, capacity=%u, "
                "out_size=%u",
                text, n, copied, capacity, *size);
        result = 0;
    } else {
        *size = 0;
        text[0] = '\0';
        CFG_LOG(4, kBySeqStep, "GetConfigResultsFromSeqNumber: Config results not found for seq=%u",
                seqNumber);
    }
    CFG_LOG(4, kBySeqStep, "Exit");
    return result;
}

template <>
int GetConfigResultsFromJobId<_JRLogConfigResultsList>(std::string jobId,
                                                       _JRLogConfigResultsList *list)
{
    std::map<std::string, JRLEntry_gen> snapshot;
    if (loadCache(snapshot) != 0)
        return -1;
    const std::string needle = "<JobID>" + jobId + "</JobID>";
    // ConfigResults texts are long and full of '<': a skipping search beats trying each one.
    const std::boyer_moore_horspool_searcher search(needle.begin(), needle.end());
    NameTags tags;
    FreedBlockMerge merge;
    uint32_t count = 0;
    bool full = false;
    // Each entry is read once, so it is dropped as soon as it has been searched: its memory is
    // released while it is still in the cache rather than in a second pass over the whole copy.
    for (auto it = snapshot.begin(); it != snapshot.end(); it = snapshot.erase(it), merge.step()) {
        const JRLEntry_gen &entry = it->second;
        const auto &attrs = entry.additionalDataRef();
        if (attrs.size() > TLVLIST_MAX_COUNT) {
            CFG_LOG(1, kByJobStep, "jrlEntry.additionalDataRef().size() > TLVLIST_MAX_COUNT");
            return -1;
        }
        for (const auto &[name, value] : attrs) {
            const uint8_t tag = tags.lookup(name);
            if (tag == kNoTag) {
                CFG_LOG(4, kByJobStep, "Unknown tag: %s \n", name.c_str());
                continue;
            }
            if (tag != TLV_TAG_JRL_ConfigResults ||
                std::search(value.begin(), value.end(), search) == value.end())
                continue;
            if (count >= JRL_CONFIG_RESULTS_MAX_SEQ) {
                if (!full) {
                    full = true;
                    CFG_LOG(1, kByJobStep, "list full at %u entries, further matches left out",
                            count);
                }
                continue;
            }
            list->seqNumbers[count] = entry.seqNumber();
            ++count;
            list->count = count;
        }
    }
    if (count == 0) {
        CFG_LOG(4, kByJobStep, "Config results for job ID %s not found", jobId.c_str());
        return -1;
    }
    return 0;
}

} // namespace JRLWrapers
