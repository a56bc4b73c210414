// fuzz_records.cpp - the record toolkit on hostile bytes: the value readers on a record taken
// as it comes (its size field cut to the bytes there are), the comment splitter on a TLV, the
// validators on texts, and the builders, whose records must read back what went in.
#include "fuzz_input.hpp"

#include "ztjrlwrap.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{

void readAllTags(const std::vector<uint8_t> &record)
{
    const auto *leh = reinterpret_cast<const JRLogEventHeader *>(record.data());
    for (uint16_t tag = 0; tag <= 23; ++tag) {
        void *value = nullptr;
        uint32_t size = 0;
        if (JRLOGSUPTGetValueFromTag(leh, tag, &value, &size) == SM_STATUS_SUCCESS) {
            // The value is a copy the caller owns: every byte of it is readable.
            volatile uint8_t sink = 0;
            for (uint32_t i = 0; i < size; ++i)
                sink = sink ^ static_cast<const uint8_t *>(value)[i];
            JRLOGSUPTFreeValue(value);
        }
    }
}

void splitComment(const std::string &bytes)
{
    // A TLV head (tag, u16 length) with the length cut to the bytes behind it.
    std::vector<uint8_t> tlv(4 + bytes.size());
    const uint16_t len = static_cast<uint16_t>(bytes.size() > 0xFFFF ? 0xFFFF : bytes.size());
    tlv[0] = TLV_TAG_JRL_Comment;
    std::memcpy(&tlv[2], &len, 2);
    std::memcpy(tlv.data() + 4, bytes.data(), len);
    int64_t when = 0;
    const char *user = nullptr, *text = nullptr;
    if (JRLOGSUPTGetValuesFromCommentTLV(reinterpret_cast<const TLV *>(tlv.data()), &when, &user,
                                         &text) == SM_STATUS_SUCCESS) {
        if (std::strlen(user) + std::strlen(text) + 10 > len)
            std::abort(); // both texts lie inside the value
    }
}

void validateTexts(zzfuzz::Input &in)
{
    const std::string s = in.text(300);
    const std::string z = s.substr(0, s.find('\0'));
    JRLOGSUPTValidateAsciiString(z.c_str());
    JRLOGSUPTValidateMessage(z.c_str());
    JRLOGSUPTValidateMessageID(z.c_str());
    JRLOGSUPTValidateMessagePrefix(z.c_str());
    JRLOGSUPTValidateComment(z.c_str(), in.below(300));
    JRLOGSUPTStrlen(z.c_str(), static_cast<int32_t>(in.below(400)));
    JRLOGSUPTValidateAgentID(in.take<uint16_t>());
    JRLOGSUPTValidateSeverity(in.take<uint16_t>());
    JRLOGSUPTValidateCategory(in.take<uint16_t>());
    JRLOGSUPTValidateTagValue(in.take<uint16_t>());
}

void buildAndReadBack(zzfuzz::Input &in)
{
    const uint16_t agent = in.take<uint16_t>() % 80, category = in.take<uint16_t>() % 8,
                   severity = in.take<uint16_t>() % 5;
    std::string msgId = in.text(16), message = in.text(600), fqdd = in.text(100);
    for (std::string *s : {&msgId, &message, &fqdd})
        s->resize(std::strlen(s->c_str()));
    TLVList *list = nullptr;
    if (JRLOGSUPTCreateTLVList(&list) != SM_STATUS_SUCCESS)
        return;
    const unsigned extra = in.below(4);
    for (unsigned i = 0; i < extra; ++i) {
        const uint16_t tag = static_cast<uint16_t>(in.below(22));
        const std::string v = in.text(200);
        if (tag == TLV_TAG_JRL_Message)
            continue; // the message read back below is the builder's
        JRLOGSUPTAddTLVToList(tag, static_cast<uint16_t>(v.size()), v.data(), list);
    }
    std::vector<uint8_t> buf(JRL_SUBMIT_BUFFER_SIZE);
    auto *leh = reinterpret_cast<JRLogEventHeader *>(buf.data());
    if (JRLOGSUPTCreateEvent(agent, category, severity, msgId.c_str(), message.c_str(),
                             fqdd.empty() ? nullptr : fqdd.c_str(), list, leh,
                             JRL_SUBMIT_BUFFER_SIZE) == SM_STATUS_SUCCESS) {
        void *value = nullptr;
        uint32_t size = 0;
        // The builder stores the message XML-escaped (plain texts read back unchanged) and...
        if (!message.empty() && message.find_first_of("&<>'\"") == std::string::npos &&
            JRLOGSUPTGetValueFromTag(leh, TLV_TAG_JRL_Message, &value, &size) ==
                SM_STATUS_SUCCESS) {
            // ...cut after 255 bytes.
            const std::string expected = message.substr(0, 255);
            if (size != expected.size() + 1 ||
                std::memcmp(value, expected.c_str(), expected.size() + 1) != 0)
                std::abort(); // a built record reads back its message
            JRLOGSUPTFreeValue(value);
        }
    }
    JRLOGSUPTFreeTLVList(list);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    zzfuzz::Input in(data, size);
    switch (in.below(3)) {
    case 0: {
        std::string raw = in.rest();
        std::vector<uint8_t> record(raw.begin(), raw.end());
        record.resize(record.size() < sizeof(JRLogEventHeader) ? sizeof(JRLogEventHeader)
                                                               : record.size());
        uint16_t field = 0;
        std::memcpy(&field, record.data(), 2);
        if (field > record.size())
            field = static_cast<uint16_t>(record.size() > 0xFFFF ? 0xFFFF : record.size());
        std::memcpy(record.data(), &field, 2);
        record.resize(field < sizeof(JRLogEventHeader) ? sizeof(JRLogEventHeader) : field);
        readAllTags(record);
        splitComment(raw);
        break;
    }
    case 1:
        validateTexts(in);
        break;
    default:
        buildAndReadBack(in);
        break;
    }
    return 0;
}
