// tlvlist.cpp - stand-alone TLVs and TLV lists, the attribute containers callers fill before an
// event is built.
#include "common/dlog.hpp"
#include "record/toolkit_internal.hpp"

#include <cstring>

namespace
{

using namespace ztjrl::record;

// Writes tag, length and the value bytes at dst.
void writeTlv(uint8_t *dst, uint16_t tag, uint16_t length, const void *pValue)
{
    store<uint16_t>(dst, offsetof(TLV, tag), tag);
    store<uint16_t>(dst, offsetof(TLV, length), length);
    if (length)
        std::memcpy(dst + kTLVHeadSize, pValue, length);
}

// Whether a TLV with length value bytes fits behind used bytes of a list's data area. The
// data area itself caps it; so does the record size field, which the list must fit one day.
bool fitsInList(uint32_t used, uint16_t length)
{
    if (used > JRL_TLVLIST_DATA_SIZE)
        return false; // corrupt list: nothing more goes in
    if (uint64_t{used} + length > kMaxRecordSize)
        return false;
    return uint64_t{kTLVHeadSize} + length <= JRL_TLVLIST_DATA_SIZE - used;
}

} // namespace

extern "C" {

int32_t JRLOGSUPTCreateTLV(uint16_t tag, uint16_t length, const void *pValue, TLV **ppTLV)
{
    if (!pValue) {
        ZT_LOG3(kLogLevel, "JRLOGSUPTCreateTLV", "ERROR: pValue is NULL\n");
        return SM_STATUS_INVALID_PARAMETER;
    }
    if (!ppTLV) {
        ZT_LOG3(kLogLevel, "JRLOGSUPTCreateTLV", "ERROR: ppTLV is NULL\n");
        return SM_STATUS_INVALID_PARAMETER;
    }
    const int32_t tagStatus = JRLOGSUPTValidateTagValue(tag);
    if (tagStatus != SM_STATUS_SUCCESS) {
        ZT_LOG3(kLogLevel, "JRLOGSUPTCreateTLV", "ERROR: tag = %d is invalid\n", tag);
        return tagStatus;
    }
    uint8_t *block = static_cast<uint8_t *>(SMAllocMem(kTLVHeadSize + length));
    *ppTLV = reinterpret_cast<TLV *>(block);
    if (!block) {
        ZT_LOG3(kLogLevel, "JRLOGSUPTCreateTLV", "ERROR: cannot allocate TLV buffer\n");
        return SM_STATUS_NO_MEMORY;
    }
    writeTlv(block, tag, length, pValue);
    return SM_STATUS_SUCCESS;
}

void JRLOGSUPTFreeTLV(TLV *pTLV)
{
    SMFreeMem(pTLV);
}

int32_t JRLOGSUPTCreateTLVList(TLVList **ppTLVList)
{
    if (!ppTLVList) {
        ZT_LOG3(kLogLevel, "JRLOGSUPTCreateTLVList", "ERROR: ppTLVList is NULL\n");
        return SM_STATUS_INVALID_PARAMETER;
    }
    void *block = SMAllocMem(JRL_TLVLIST_BUFFER_SIZE);
    *ppTLVList = static_cast<TLVList *>(block);
    if (!block) {
        ZT_LOG3(kLogLevel, "JRLOGSUPTCreateTLVList", "ERROR: cannot allocate TLV list buffer\n");
        return SM_STATUS_NO_MEMORY;
    }
    // Only count and used: the data area is written as TLVs are added.
    store<uint32_t>(block, offsetof(TLVList, count), 0);
    store<uint32_t>(block, offsetof(TLVList, used), 0);
    return SM_STATUS_SUCCESS;
}

void JRLOGSUPTFreeTLVList(TLVList *pTLVList)
{
    SMFreeMem(pTLVList);
}

int32_t JRLOGSUPTAddTLVToList(uint16_t tag, uint16_t length, const void *pValue, TLVList *pTLVList)
{
    if (!pValue) {
        ZT_LOG3(kLogLevel, "JRLOGSUPTAddTLVToList", "ERROR: pValue is NULL\n");
        return SM_STATUS_INVALID_PARAMETER;
    }
    if (!pTLVList) {
        ZT_LOG3(kLogLevel, "JRLOGSUPTAddTLVToList", "ERROR: pTLVList is NULL\n");
        return SM_STATUS_INVALID_PARAMETER;
    }
    if (JRLOGSUPTValidateTagValue(tag) != SM_STATUS_SUCCESS) {
        ZT_LOG3(kLogLevel, "JRLOGSUPTAddTLVToList", "ERROR: tag = %d is invalid\n", tag);
        return SM_STATUS_DATA_OUT_OF_RANGE;
    }
    const uint32_t count = load<uint32_t>(pTLVList, offsetof(TLVList, count));
    const uint32_t used = load<uint32_t>(pTLVList, offsetof(TLVList, used));
    if (!fitsInList(used, length)) {
        ZT_LOG3(kLogLevel, "JRLOGSUPTAddTLVToList",
                "Not enough space left in pTLVLIst to add the new TLV\n");
        return JRL_STATUS_TLVLIST_FULL;
    }
    writeTlv(pTLVList->data + used, tag, length, pValue);
    // The tag's name rather than the value: values may be raw bytes.
    const char *name = tagName(tag);
    ZT_LOG3(kLogLevel, "JRLOGSUPTAddTLVToList", "adding to tlv %s with length %d",
            name ? name : "(unnamed)", length);
    store<uint32_t>(pTLVList, offsetof(TLVList, count), count + 1);
    store<uint32_t>(pTLVList, offsetof(TLVList, used), used + kTLVHeadSize + length);
    return SM_STATUS_SUCCESS;
}

} // extern "C"
