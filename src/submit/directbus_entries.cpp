// directbus_entries.cpp - the direct bus path's TLV visit and its per-tag rules.
//
// The keys and most value forms are those of the property map (submit/propertymap.hpp); this
// path differs in four places: the Comment entry is the comment text alone, RawEventData is
// rendered into a 1024-byte buffer whatever the converter answers, PreviousSequenceOfLogs turns
// its NULs into semicolons, and a repeated tag adds a second entry instead of replacing the
// first. The visit is not limited to TLVLIST_MAX_COUNT TLVs: the table takes up to 64 entries
// and drops the rest.
#include "submit/directbus_entries.hpp"

#include "common/dlog.hpp"
#include "record/toolkit_internal.hpp"
#include "submit/propertymap.hpp"

#include "zt_support.h"

#include <cstring>

namespace ztjrl::directbus
{
namespace
{

using record::load;
using submit::Bytes;
using submit::ValueForm;

constexpr int kTraceLevel = 4;
constexpr int kFailureLevel = 5;
constexpr int kInvalidTagLevel = 1;
constexpr char kSequenceSeparator = ';';
// The argument JSON buffer: 16 + 6 bytes per value byte.
constexpr std::size_t kArgumentsJsonBase = 16;
constexpr std::size_t kArgumentsJsonPerByte = 6;

std::string_view asChars(Bytes bytes)
{
    return {reinterpret_cast<const char *>(bytes.data()), bytes.size()};
}

// Logs why an entry was not added; true when it was.
bool reportAdd(EntryTable::AddResult result, const submit::ForwardedTag &tag)
{
    switch (result) {
    case EntryTable::AddResult::Added:
        return true;
    case EntryTable::AddResult::Full:
        dlog_printf(kTraceLevel, kDlogModule,
                    "JRLOGCMNSubmitEvent: entry table full, tag %d dropped\n", tag.tag);
        return false;
    case EntryTable::AddResult::NoMemory:
        dlog_printf(kFailureLevel, kDlogModule,
                    "JRLOGCMNSubmitEvent: cannot copy the value of tag %d\n", tag.tag);
        return false;
    }
    return false;
}

void addEntry(EntryTable &table, const submit::ForwardedTag &tag, std::string_view value)
{
    reportAdd(table.add(tag.key, value), tag);
}

// Converts one TLV into at most one entry.
void convertTLV(EntryTable &table, uint32_t index, uint16_t tagValue, Bytes value)
{
    const submit::ForwardedTag *tag = submit::findForwardedTag(tagValue);
    if (!tag) {
        dlog_printf(kInvalidTagLevel, kDlogModule, "JRLOGCMNSubmitEvent: Invalid Tag: %d\n",
                    tagValue);
        return;
    }
    switch (tag->form) {
    case ValueForm::Text:
        addEntry(table, *tag, submit::tlvText(value));
        return;
    case ValueForm::Comment:
        if (std::optional<std::string> text = commentText(asChars(value)))
            addEntry(table, *tag, *text);
        return;
    case ValueForm::ConvertedBytes: {
        submit::ByteConversion converted = submit::convertRawBytes(value, kRawTextBufferSize);
        dlog_printf(kTraceLevel, kDlogModule,
                    "JRLOGCMNSubmitEvent: SMXLTTypeValueToUTF8 status = %d\n", converted.status);
        addEntry(table, *tag, converted.text);
        return;
    }
    case ValueForm::ArgumentJson: {
        SMHolder<char> json = argumentsJson(asChars(value));
        if (!reportAdd(json ? table.adopt(tag->key, std::move(json))
                            : EntryTable::AddResult::NoMemory,
                       *tag))
            return;
        dlog_printf(kTraceLevel, kDlogModule,
                    "JRLOGCMNSubmitEvent: tag no=%d, tag = %d, tag-name = %s, value (JSON) added\n",
                    static_cast<int>(index), tagValue, "MessageArgs");
        return;
    }
    case ValueForm::RawBytes:
        dlog_printf(kTraceLevel, kDlogModule,
                    "JRLOGCMNSubmitEvent: rawPreviousSequence length = %u\n",
                    static_cast<unsigned>(value.size()));
        addEntry(table, *tag, previousSequenceText(asChars(value)));
        return;
    }
}

} // namespace

std::optional<std::string> commentText(std::string_view value)
{
    std::optional<submit::CommentParts> parts = submit::splitCommentValue(
        Bytes{reinterpret_cast<const uint8_t *>(value.data()), value.size()});
    if (!parts || !parts->userInfoTerminated)
        return std::nullopt;
    return std::string(parts->comment);
}

std::string previousSequenceText(std::string_view value)
{
    std::string text(value);
    for (char &c : text)
        if (c == '\0')
            c = kSequenceSeparator;
    return text;
}

SMHolder<char> argumentsJson(std::string_view value)
{
    const std::size_t capacity = kArgumentsJsonBase + kArgumentsJsonPerByte * value.size();
    std::string json = submit::messageArgumentsJson(
        Bytes{reinterpret_cast<const uint8_t *>(value.data()), value.size()}, capacity);
    SMHolder<char> buffer(static_cast<char *>(SMAllocMem(static_cast<uint32_t>(capacity))));
    if (!buffer)
        return nullptr;
    // The bounded writer keeps the text below the capacity; the NUL takes the last byte.
    const std::size_t n = std::min(json.size(), capacity - 1);
    std::memcpy(buffer.get(), json.data(), n);
    buffer.get()[n] = '\0';
    return buffer;
}

bool collectEntries(const uint8_t *record, EntryTable &table)
{
    const auto size = load<uint16_t>(record, offsetof(JRLogEventHeader, size));
    const auto count = load<uint32_t>(record, offsetof(JRLogEventHeader, tlvCount));
    std::size_t offset = JRL_RECORD_FIXED_SIZE;
    std::size_t remaining = size >= JRL_RECORD_FIXED_SIZE ? size - JRL_RECORD_FIXED_SIZE : 0;
    for (uint32_t index = 0; index < count; ++index) {
        const uint16_t length =
            remaining >= sizeof(TLV) ? load<uint16_t>(record, offset + offsetof(TLV, length)) : 0;
        if (remaining < sizeof(TLV) || sizeof(TLV) + length > remaining) {
            dlog_printf(kFailureLevel, kDlogModule,
                        "JRLOGCMNSubmitEvent: TLV %u lies outside the record of size %u\n",
                        static_cast<unsigned>(index), static_cast<unsigned>(size));
            return false;
        }
        const uint16_t tag = load<uint16_t>(record, offset + offsetof(TLV, tag));
        const Bytes value{record + offset + sizeof(TLV), length};
        dlog_printf(kTraceLevel, kDlogModule,
                    "JRLOGCMNSubmitEvent: tag no = %d, tag = %d, tagvalue-len = %d, value = %s\n",
                    static_cast<int>(index), tag, length, submit::tlvText(value).c_str());
        convertTLV(table, index, tag, value);
        offset += sizeof(TLV) + length;
        remaining -= sizeof(TLV) + length;
    }
    return true;
}

} // namespace ztjrl::directbus
