// record_view.hpp - decoding the library's packed event records for display.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace jrlctl
{

struct Attribute {
    uint16_t tag = 0;
    const uint8_t *value = nullptr; // points into the record
    uint16_t length = 0;
    const uint8_t *tlv = nullptr; // the TLV head, for the library's comment reader
};

struct Comment {
    int64_t time = 0;
    std::string user;
    std::string text;
};

// One record, checked and split; the views point into the caller's bytes.
struct EventView {
    const uint8_t *bytes = nullptr;
    uint16_t size = 0;
    uint16_t category = 0;
    uint32_t seq = 0;
    uint16_t agent = 0;
    uint16_t severity = 0;
    int64_t timestamp = 0;
    std::string messageId;
    uint32_t tlvCount = 0;
    std::vector<Attribute> attributes;
};

// Decodes the record at p with at most avail bytes readable. Empty when the record's size field
// is below 36 or beyond avail, its TLV count is above 32, or a TLV runs past the record.
std::optional<EventView> decodeRecord(const uint8_t *p, size_t avail);

// Every record of a result list (count, then records back to back), up to `avail` bytes.
// Stops at the first record that does not decode.
std::vector<EventView> decodeList(const uint8_t *list, size_t avail);

// Display name of a tag ("Message", "Username", ...) or "Tag<n>" for unnamed tags.
std::string tagName(uint16_t tag);

// A text value: the bytes up to the first NUL or the end of the value.
std::string valueText(const Attribute &a);
// The strings of a MessageArguments value (ends at the first empty string).
std::vector<std::string> messageArguments(const Attribute &a);
// A Comment value split into time, user and text; empty when the value is too short or its
// strings are not terminated inside it.
std::optional<Comment> comment(const Attribute &a);
// Uppercase hex digits of the value.
std::string hexBytes(const uint8_t *p, size_t n);
// The first attribute with the tag, if any.
const Attribute *findAttribute(const EventView &e, uint16_t tag);

// "2026-12-22 15:40:41" in the local time zone.
std::string localTime(int64_t t);

} // namespace jrlctl
