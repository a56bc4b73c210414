// toolkit_internal.hpp - what the record toolkit shares with the rest of the library but does
// not export: record limits and offsets, unaligned field access, the tag-name table in both
// directions, and the message-argument builder shared with the interface layer.
#pragma once

#include "common/bytes.hpp"
#include "ztjrlwrap/toolkit.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace ztjrl::record
{

// ---- Limits -----------------------------------------------------------------------------

inline constexpr int kLogLevel = 8;            // every toolkit line
inline constexpr int32_t kMaxTextLength = 255; // plain text, FQDD, message arguments
inline constexpr int32_t kMaxMessageIDLength = 8;
inline constexpr int32_t kMaxMessageIDLetters = 4;
inline constexpr int32_t kMaxMessageIDDigits = 4;
inline constexpr int32_t kMaxMessagePrefixLength = 4;
inline constexpr uint32_t kMaxCommentLength = 128;
inline constexpr uint32_t kMaxCommentUserInfoLength = 80;
inline constexpr uint32_t kMaxStoredMessageBytes = 256; // 255 characters and the NUL
inline constexpr uint32_t kMessageIDWrittenBytes = 9;   // 8 characters and the NUL
inline constexpr uint16_t kAgentIDMin = 1, kAgentIDMax = 77;
inline constexpr uint16_t kSeverityMin = 0, kSeverityMax = 3;
inline constexpr uint16_t kCategoryMin = 0, kCategoryMax = 6;

inline constexpr uint32_t kFixedSize = JRL_RECORD_FIXED_SIZE; // 36
inline constexpr uint32_t kMaxRecordSize = JRL_RECORD_MAX_SIZE;
inline constexpr uint32_t kTLVHeadSize = sizeof(TLV);              // 4
inline constexpr uint32_t kCommentTimestampSize = sizeof(int64_t); // 8
// A Comment value holds the time stamp and two NUL-terminated texts, so at least 10 bytes.
inline constexpr uint32_t kMinCommentValueSize = kCommentTimestampSize + 2;

// Byte offsets of the record's fixed part.
inline constexpr std::size_t kOffSize = offsetof(JRLogEventHeader, size);
inline constexpr std::size_t kOffCategory = offsetof(JRLogEventHeader, category);
inline constexpr std::size_t kOffSeqNum = offsetof(JRLogEventHeader, seqNum);
inline constexpr std::size_t kOffAgentID = offsetof(JRLogEventHeader, agentID);
inline constexpr std::size_t kOffSeverity = offsetof(JRLogEventHeader, severity);
inline constexpr std::size_t kOffTimestamp = offsetof(JRLogEventHeader, timestamp);
inline constexpr std::size_t kOffMessageID = offsetof(JRLogEventHeader, messageID);
inline constexpr std::size_t kOffTLVCount = offsetof(JRLogEventHeader, tlvCount);
inline constexpr std::size_t kOffFirstTLV = offsetof(JRLogEventHeader, firstTLV);

// ---- Unaligned access -------------------------------------------------------------------

// The record is packed and little-endian: fields go through common/bytes.hpp.
using ztjrl::load;
using ztjrl::store;

// ---- Tag names --------------------------------------------------------------------------

struct TagName {
    _tlv_tag_jrl_e tag;
    std::string_view name;
};

// The sixteen named tags. Names are the property-map and cache-entry keys and match exactly,
// case included ("Username", "IPAddress").
inline constexpr TagName kTagNames[] = {
    {TLV_TAG_JRL_MessageID, "MessageID"},
    {TLV_TAG_JRL_Message, "Message"},
    {TLV_TAG_JRL_FQDD, "FQDD"},
    {TLV_TAG_JRL_Comment, "Comment"},
    {TLV_TAG_JRL_RawEventData, "RawEventData"},
    {TLV_TAG_JRL_MessageArguments, "MessageArguments"},
    {TLV_TAG_JRL_ConfigResults, "ConfigResults"},
    {TLV_TAG_JRL_UserName, "Username"},
    {TLV_TAG_JRL_Ipaddress, "IPAddress"},
    {TLV_TAG_JRL_Component, "Component"},
    {TLV_TAG_JRL_AgentID, "AgentID"},
    {TLV_TAG_JRL_Severity, "Severity"},
    {TLV_TAG_JRL_Category, "Category"},
    {TLV_TAG_JRL_JobID, "JobID"},
    {TLV_TAG_JRL_EvtSeqNum, "EvtSeqNum"},
    {TLV_TAG_JRL_PreviousSequenceOfLogs, "PreviousSequenceOfLogs"},
};

// The name string of a tag (NUL-terminated, static), or nullptr for tag 0, the unnamed valid
// tags 12 and 18..21 and anything above 21.
constexpr const char *tagName(uint16_t tag) noexcept
{
    for (const TagName &t : kTagNames)
        if (t.tag == tag)
            return t.name.data();
    return nullptr;
}

// True for the two tags whose value is raw bytes rather than text.
constexpr bool tagIsBinary(uint16_t tag) noexcept
{
    return tag == TLV_TAG_JRL_RawEventData || tag == TLV_TAG_JRL_PreviousSequenceOfLogs;
}

// Log texts of one message-argument builder; the toolkit's and the interface layer's differ
// only in these. Formats take the arguments the names say; eachArg may be nullptr (no trace).
struct MsgArgsTexts {
    const char *enter;        // no argument; nullptr: no line
    const char *countTooLow;  // %d count
    const char *argTooLong;   // %d index, %d limit
    const char *eachArg;      // %s argument
    const char *escapeFailed; // %s argument
    const char *asciiFailed;  // %d status, %s escaped argument
    const char *noRoom;       // no argument
    const char *nullArgument; // no argument
};

// The shared message-argument algorithm. Arguments come from ppArgs[i] when ppArgs is given,
// else from pPacked, where each string begins right behind the previous one's NUL.
int32_t buildMsgArgs(const char *const *ppArgs, const char *pPacked, int32_t count,
                     char *pMsgArgsBuf, uint32_t *pSize, const MsgArgsTexts &texts);

} // namespace ztjrl::record
