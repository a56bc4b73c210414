// configresults.cpp - the two ConfigResults engines.
#include "query/configresults.hpp"

#include "common/dlog.hpp"
#include "query/cache.hpp"
#include "ztjrlwrap/toolkit.h"

#include <algorithm>
#include <cstring>
#include <map>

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
    uint32_t count = 0;
    bool full = false;
    for (const auto &[key, entry] : snapshot) {
        const auto &attrs = entry.additionalDataRef();
        if (attrs.size() > TLVLIST_MAX_COUNT) {
            CFG_LOG(1, kByJobStep, "jrlEntry.additionalDataRef().size() > TLVLIST_MAX_COUNT");
            return -1;
        }
        for (const auto &[name, value] : attrs) {
            if (!isConfigResults(name, kByJobStep) || value.find(needle) == std::string::npos)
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
