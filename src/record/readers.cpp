// readers.cpp - taking a record apart again: a copy of one tag's value, the three parts of a
// Comment TLV.
#include "common/dlog.hpp"
#include "record/toolkit_internal.hpp"

#include <cstring>

namespace
{

using namespace ztjrl::record;

// A new block holding a copy of n bytes, or NULL after logging the allocation failure.
void *copyValue(const void *src, uint32_t n)
{
    void *block = SMAllocMem(n);
    if (!block) {
        ZT_LOG3(kLogLevel, "JRLOGSUPTGetValueFromTag", "ERROR: cannot allocate pValue buffer\n");
        return nullptr;
    }
    std::memset(block, 0, n);
    if (n)
        std::memcpy(block, src, n);
    return block;
}

// The header's message ID with its NUL. The field is read no further than its 12 bytes.
int32_t messageIdValue(const uint8_t *rec, void **ppValue, uint32_t *pSize)
{
    const char *id = reinterpret_cast<const char *>(rec + kOffMessageID);
    // A field filled to the last byte has no NUL: len is then 12 and the block 13 bytes. An ID of
    // 7 characters gives a block and *pSize of 8.
    const uint32_t len = static_cast<uint32_t>(strnlen(id, JRL_MESSAGE_ID_FIELD_SIZE));
    // One byte more than the characters, so the copy always ends in NUL.
    void *block = SMAllocMem(len + 1);
    if (!block) {
        *ppValue = nullptr;
        ZT_LOG3(kLogLevel, "JRLOGSUPTGetValueFromTag", "ERROR: cannot allocate pValue buffer\n");
        return SM_STATUS_NO_MEMORY;
    }
    std::memcpy(block, id, len);
    static_cast<char *>(block)[len] = '\0';
    *ppValue = block;
    *pSize = len + 1;
    return SM_STATUS_SUCCESS;
}

// Walks at most the record's TLV count, never past its size field, and copies the value of
// the first TLV with the tag.
int32_t findTlvValue(const uint8_t *rec, uint16_t tag, void **ppValue, uint32_t *pSize)
{
    // *ppValue and *pSize keep their old contents unless a matching TLV is found. If the copy then
    // fails, *ppValue becomes NULL and *pSize is still untouched.
    const uint32_t count = load<uint32_t>(rec, kOffTLVCount);
    if (count > TLVLIST_MAX_COUNT) {
        ZT_LOG3(kLogLevel, "JRLOGSUPTGetValueFromTag", "INVALID TLV COUNT!!! TlvCount = %d \n",
                static_cast<int>(count));
        return JRL_STATUS_INVALID_TLV_COUNT;
    }
    // Widened to 32 bits so that the offset sums below cannot wrap; a 16-bit sum stored back could
    // pass the bounds checks wrongly.
    const uint32_t recordSize = load<uint16_t>(rec, kOffSize);
    uint32_t off = kOffFirstTLV;
    for (uint32_t i = 0; i < count; ++i) {
        // The head must lie inside the record before its tag and length are read.
        if (off + kTLVHeadSize > recordSize) {
            ZT_LOG3(kLogLevel, "JRLOGSUPTGetValueFromTag",
                    "ERROR: TLV %u at offset %u runs past the record size %u\n", i, off,
                    recordSize);
            return JRL_STATUS_TAG_NOT_FOUND;
        }
        const uint16_t tlvTag = load<uint16_t>(rec + off, offsetof(TLV, tag));
        const uint16_t tlvLength = load<uint16_t>(rec + off, offsetof(TLV, length));
        // A zero length ends the whole search, even if a later TLV carries the wanted tag.
        if (tlvLength == 0) {
            ZT_LOG3(kLogLevel, "JRLOGSUPTGetValueFromTag",
                    "Either pTLV or pTLV->tag or pTLV->length is NULL!!!\n");
            ZT_LOG3(kLogLevel, "JRLOGSUPTGetValueFromTag", "ERROR: TLV record is NULL!!!\n");
            return JRL_STATUS_TAG_NOT_FOUND;
        }
        if (off + kTLVHeadSize + tlvLength > recordSize) {
            ZT_LOG3(kLogLevel, "JRLOGSUPTGetValueFromTag",
                    "ERROR: TLV %u at offset %u runs past the record size %u\n", i, off,
                    recordSize);
            return JRL_STATUS_TAG_NOT_FOUND;
        }
        // Tag 0 with a nonzero length is only logged; the walk steps over it by its length and
        // goes on.
        if (tlvTag == 0) {
            ZT_LOG3(kLogLevel, "JRLOGSUPTGetValueFromTag",
                    "Either pTLV or pTLV->tag or pTLV->length is NULL!!!\n");
            ZT_LOG3(kLogLevel, "JRLOGSUPTGetValueFromTag",
                    " pTLV and pTLV->length are NOT NULL!!!\n");
        } else if (tlvTag == tag) {
            // The copy has exactly the stored length. Unlike the message ID, no NUL is added, so a
            // text ends in NUL only if it was stored with one.
            void *block = copyValue(rec + off + kTLVHeadSize, tlvLength);
            *ppValue = block;
            if (!block)
                return SM_STATUS_NO_MEMORY;
            *pSize = tlvLength;
            return SM_STATUS_SUCCESS;
        }
        // A first TLV at offset 36 with 10 value bytes puts the next one at 36 + 4 + 10 = 50.
        off += kTLVHeadSize + tlvLength;
    }
    return JRL_STATUS_TAG_NOT_FOUND;
}

// Checks run from pointers to tag to record size, and only then is the record's content used. The
// block returned through ppValue belongs to the caller, who releases it with JRLOGSUPTFreeValue.
int32_t getValueFromTag(const JRLogEventHeader *pLEH, uint16_t tag, void **ppValue, uint32_t *pSize)
{
    if (!pLEH || !pSize) {
        ZT_LOG3(kLogLevel, "JRLOGSUPTGetValueFromTag", "ERROR: pLEH or size is NULL\n");
        return SM_STATUS_INVALID_PARAMETER;
    }
    if (!ppValue) {
        ZT_LOG3(kLogLevel, "JRLOGSUPTGetValueFromTag", "ERROR: pValue is NULL\n");
        return SM_STATUS_INVALID_PARAMETER;
    }
    const int32_t tagStatus = JRLOGSUPTValidateTagValue(tag);
    if (tagStatus != SM_STATUS_SUCCESS)
        return tagStatus;
    const uint8_t *rec = reinterpret_cast<const uint8_t *>(pLEH);
    const uint16_t size = load<uint16_t>(rec, kOffSize);
    // A smaller size means the message ID and TLV count are not wholly inside the record, so
    // neither may be read.
    if (size < kFixedSize) {
        ZT_LOG3(kLogLevel, "JRLOGSUPTGetValueFromTag",
                "ERROR: record size %d is smaller than the record header\n", size);
        return SM_STATUS_INVALID_PARAMETER;
    }
    // The message ID sits in the fixed part, so this path ignores the TLVs and works even when
    // their count is invalid.
    if (tag == TLV_TAG_JRL_MessageID)
        return messageIdValue(rec, ppValue, pSize);
    return findTlvValue(rec, tag, ppValue, pSize);
}

} // namespace

extern "C" {

int32_t JRLOGSUPTGetValueFromTag(const JRLogEventHeader *pLEH, uint16_t tag, void **ppValue,
                                 uint32_t *pSize)
{
    const int32_t status = getValueFromTag(pLEH, tag, ppValue, pSize);
    ZT_LOG3(kLogLevel, "JRLOGSUPTGetValueFromTag", "Exit status=%d\n", status);
    return status;
}

// Splits the value laid out by createCommentRecord: time stamp, user information, comment. Both
// texts are returned as pointers into the TLV, not copies: they last only as long as the TLV and
// must not be freed. The outputs are written only after the whole value has passed its checks.
int32_t JRLOGSUPTGetValuesFromCommentTLV(const TLV *pTLV, int64_t *pTimestamp,
                                         const char **ppUserInfo, const char **ppComment)
{
    ZT_LOG3(kLogLevel, "JRLOGSUPTGetCommentFromCommentTLV", "Entry\n");
    if (!pTLV) {
        ZT_LOG3(kLogLevel, "JRLOGSUPTGetCommentFromCommentTLV", "ERROR: pLEH is NULL\n");
        return SM_STATUS_INVALID_PARAMETER;
    }
    if (!pTimestamp || !ppUserInfo || !ppComment) {
        ZT_LOG3(kLogLevel, "JRLOGSUPTGetCommentFromCommentTLV",
                "ERROR: an output pointer is NULL\n");
        return SM_STATUS_INVALID_PARAMETER;
    }
    // The TLV's length is the only bound there is: both texts must end within the value.
    const uint8_t *value = JRL_TLV_VALUE(pTLV);
    const uint16_t length = load<uint16_t>(pTLV, offsetof(TLV, length));
    const char *user = reinterpret_cast<const char *>(value + kCommentTimestampSize);
    // Clamped to 0 for a value shorter than the time stamp; the subtraction would otherwise go
    // negative and turn into a huge size_t, and strnlen would run far past the value.
    const size_t textBytes = length >= kCommentTimestampSize ? length - kCommentTimestampSize : 0;
    const size_t userLen = strnlen(user, textBytes);
    const char *comment = user + userLen + 1;
    // Room left behind the user text's NUL. With length 20 there are 12 text bytes; a user text of
    // 4 characters leaves 12 - 4 - 1 = 7, enough for a comment of 6 characters and its NUL.
    const size_t commentRoom = userLen < textBytes ? textBytes - userLen - 1 : 0;
    // strnlen returning its bound means no NUL was found. The order matters: the comment is
    // scanned only once the user text is known to end inside the value.
    if (length < kMinCommentValueSize || userLen >= textBytes ||
        strnlen(comment, commentRoom) >= commentRoom) {
        ZT_LOG3(kLogLevel, "JRLOGSUPTGetCommentFromCommentTLV",
                "ERROR: Comment TLV of length %d does not hold two NUL-terminated texts\n", length);
        return SM_STATUS_INVALID_PARAMETER;
    }
    *pTimestamp = load<int64_t>(value, 0);
    *ppUserInfo = user;
    *ppComment = comment;
    ZT_LOG3(kLogLevel, "JRLOGSUPTGetCommentFromCommentTLV", "*timestamp = %ld\n",
            static_cast<long>(*pTimestamp));
    ZT_LOG3(kLogLevel, "JRLOGSUPTGetCommentFromCommentTLV", "*pUserInfo = %s\n", user);
    ZT_LOG3(kLogLevel, "JRLOGSUPTGetCommentFromCommentTLV", "*pComment = %s\n", comment);
    ZT_LOG3(kLogLevel, "JRLOGSUPTGetCommentFromCommentTLV", "Exit\n");
    return SM_STATUS_SUCCESS;
}

// Counterpart of the SMAllocMem calls behind JRLOGSUPTGetValueFromTag.
void JRLOGSUPTFreeValue(void *pValue)
{
    SMFreeMem(pValue);
}

} // extern "C"
