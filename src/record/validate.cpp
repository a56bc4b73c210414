// validate.cpp - checks for every field a caller can put into an event or a query filter.
#include "common/dlog.hpp"
#include "record/toolkit_internal.hpp"

namespace
{

using namespace ztjrl::record;

// The accepted range runs from space to tilde, so tabs, newlines, DEL and each byte of a
// multi-byte UTF-8 sequence are refused.
constexpr bool isPrintableAscii(unsigned char c)
{
    return c >= 0x20 && c <= 0x7E;
}
// Fixed ranges keep the answer independent of the process locale, which isalpha would consult.
constexpr bool isAsciiLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
constexpr bool isAsciiDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Where the letters-then-digits scan of a message ID stops: the string's length when the ID
// has the right form, any other position marks the offending character.
int32_t messageIdScanEnd(const char *pStr)
{
    int32_t pos = 0;
    // At least one letter is required. Without this test an ID of digits alone would get through:
    // the letter loop would take nothing and the digit loop would carry on from position 0.
    if (!isAsciiLetter(pStr[0]))
        return 0;
    // The terminating NUL is neither letter nor digit, so neither loop can run past the end of the
    // string. A letter beyond the limit is left for the digit loop, which stops on it.
    while (pos < kMaxMessageIDLetters && isAsciiLetter(pStr[pos]))
        ++pos;
    const int32_t digitsStart = pos;
    // Digits are optional. Within the limits, "AB12" gives digitsStart 2 and stops at 4, its
    // length, while "AB1C" stops at 3, the position of the stray letter.
    while (pos - digitsStart < kMaxMessageIDDigits && isAsciiDigit(pStr[pos]))
        ++pos;
    return pos;
}

// Success when value lies in min..max; otherwise logs the range for func and returns
// outOfRange.
int32_t checkRange(const char *func, uint16_t value, uint16_t min, uint16_t max, int32_t outOfRange)
{
    if (value < min || value > max) {
        dlog_printf(kLogLevel, ztjrl::kDlogModule, "%s: ERROR: value out of range (%d-%d)\n", func,
                    int{min}, int{max});
        return outOfRange;
    }
    return SM_STATUS_SUCCESS;
}

} // namespace

extern "C" {

// Returns the length, or -1 for a null pointer, a negative max or a text longer than max.
int32_t JRLOGSUPTStrlen(const char *pStr, int32_t max)
{
    ZT_LOG3(kLogLevel, "JRLOGSUPTStrlen", "Entry\n");
    int32_t i = -1;
    if (pStr && max >= 0) {
        // Stop at the first character past max: the string need not end within reach.
        i = 0;
        while (pStr[i] != '\0') {
            // The NUL test comes first, so a text of exactly max characters is accepted. With max
            // 3, "abc" ends the loop at i = 3, while "abcd" still has a character there and gives
            // -1. The test also keeps i from growing past max, so it cannot overflow.
            if (i == max) {
                i = -1;
                break;
            }
            ++i;
        }
    }
    ZT_LOG3(kLogLevel, "JRLOGSUPTStrlen", "Exit, i=%d\n", i);
    return i;
}

int32_t JRLOGSUPTValidateAgentID(uint16_t agentID)
{
    return checkRange("JRLOGSUPTValidateAgentID", agentID, kAgentIDMin, kAgentIDMax,
                      SM_STATUS_DATA_OUT_OF_RANGE);
}

int32_t JRLOGSUPTValidateSeverity(uint16_t severity)
{
    // Severity and category have status codes of their own, so a caller can tell which of them was
    // refused; the agent ID check returns the general out-of-range code.
    return checkRange("JRLOGSUPTValidateSeverity", severity, kSeverityMin, kSeverityMax,
                      JRL_STATUS_INVALID_SEVERITY);
}

int32_t JRLOGSUPTValidateCategory(uint16_t category)
{
    return checkRange("JRLOGSUPTValidateCategory", category, kCategoryMin, kCategoryMax,
                      JRL_STATUS_INVALID_CATEGORY);
}

int32_t JRLOGSUPTValidateTagValue(uint16_t tag)
{
    if (tag < JRL_TAG_MIN || tag > JRL_TAG_MAX) {
        ZT_LOG3(kLogLevel, "JRLOGSUPTValidateTagValue", "TAG IS OUT OF RANGE!!! tag = %d \n", tag);
        return SM_STATUS_DATA_OUT_OF_RANGE;
    }
    ZT_LOG3(kLogLevel, "JRLOGSUPTValidateTagValue", "Valid TAG!!! tag = %d \n", tag);
    return SM_STATUS_SUCCESS;
}

int32_t JRLOGSUPTValidateAsciiString(const char *pStr)
{
    if (!pStr) {
        ZT_LOG3(kLogLevel, "JRLOGSUPTValidateAsciiString", "ERROR: string cannot be NULL\n");
        return SM_STATUS_INVALID_PARAMETER;
    }
    // Measuring first bounds the character loop below: it runs only over a string whose NUL was
    // found within kMaxTextLength. An empty string has length 0 and passes.
    const int32_t len = JRLOGSUPTStrlen(pStr, kMaxTextLength);
    if (len < 0) {
        ZT_LOG3(kLogLevel, "JRLOGSUPTValidateAsciiString",
                "ERROR: string exceeds max length of %d characters\n", kMaxTextLength);
        return SM_STATUS_DATA_OUT_OF_RANGE;
    }
    ZT_LOG3(kLogLevel, "JRLOGSUPTValidateAsciiString", "strLength=%d\n", len);
    for (int32_t i = 0; i < len; ++i) {
        if (!isPrintableAscii(static_cast<unsigned char>(pStr[i]))) {
            ZT_LOG3(kLogLevel, "JRLOGSUPTValidateAsciiString",
                    "ERROR: string contains a non-printable ASCII char at the %d position\n", i);
            return SM_STATUS_INVALID_PARAMETER;
        }
    }
    return SM_STATUS_SUCCESS;
}

int32_t JRLOGSUPTValidateMessage(const char *pStr)
{
    ZT_LOG3(kLogLevel, "JRLOGSUPTValidateMessage", "enter\n");
    // An event need not carry a message text.
    const int32_t status = pStr ? JRLOGSUPTValidateAsciiString(pStr) : SM_STATUS_SUCCESS;
    ZT_LOG3(kLogLevel, "JRLOGSUPTValidateMessage", "exit, returning %d\n", status);
    return status;
}

int32_t JRLOGSUPTValidateMessageID(const char *pStr)
{
    // This check runs first, so a null pointer, an unprintable character or a text beyond
    // kMaxTextLength is reported with the general codes; the message ID codes are left for strings
    // that pass it.
    const int32_t ascii = JRLOGSUPTValidateAsciiString(pStr);
    if (ascii != SM_STATUS_SUCCESS)
        return ascii;
    const int32_t len = JRLOGSUPTStrlen(pStr, kMaxMessageIDLength);
    if (len < 0) {
        ZT_LOG3(kLogLevel, "JRLOGSUPTValidateMessageID", "ERROR: JRLOGSUPTStrlen() returned -1\n");
        return JRL_STATUS_INVALID_MESSAGE_ID_LENGTH;
    }
    const int32_t stop = messageIdScanEnd(pStr);
    // The empty ID needs its own test because the scan also stops at 0 for it, which would equal
    // the length.
    if (len == 0 || stop != len) {
        ZT_LOG3(kLogLevel, "JRLOGSUPTValidateMessageID",
                "ERROR: string contains invalid char at the %d position\n", stop);
        return JRL_STATUS_INVALID_MESSAGE_ID;
    }
    return SM_STATUS_SUCCESS;
}

int32_t JRLOGSUPTValidateMessagePrefix(const char *pStr)
{
    // JRLOGSUPTStrlen answers -1 for null too, so without this test a missing prefix would be
    // reported as one that is too long.
    if (!pStr) {
        ZT_LOG3(kLogLevel, "JRLOGSUPTValidateMessagePrefix", "ERROR: string cannot be NULL\n");
        return SM_STATUS_INVALID_PARAMETER;
    }
    if (JRLOGSUPTStrlen(pStr, kMaxMessagePrefixLength) < 0) {
        ZT_LOG3(kLogLevel, "JRLOGSUPTValidateMessagePrefix",
                "ERROR: string exceeds max length of %d characters\n", kMaxMessagePrefixLength);
        return SM_STATUS_DATA_OUT_OF_RANGE;
    }
    return JRLOGSUPTValidateAsciiString(pStr);
}

int32_t JRLOGSUPTValidateComment(const char *pStr, uint32_t max)
{
    ZT_LOG3(kLogLevel, "JRLOGSUPTValidateComment", "enter\n");
    if (!pStr) {
        ZT_LOG3(kLogLevel, "JRLOGSUPTValidateComment", "ERROR: string cannot be NULL\n");
        return SM_STATUS_INVALID_PARAMETER;
    }
    // A limit beyond the signed range cannot be reached by a string the ASCII check accepts.
    const int32_t limit =
        max > static_cast<uint32_t>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(max);
    // Null is already excluded and limit cannot be negative, so -1 here means the text is longer
    // than max. A max above kMaxTextLength does not permit longer comments, because the ASCII
    // check below applies its own limit as well.
    if (JRLOGSUPTStrlen(pStr, limit) < 0) {
        ZT_LOG3(kLogLevel, "JRLOGSUPTValidateComment", "JRLOGSUPTStrlen(pStr) returned -1\n");
        return JRL_STATUS_INVALID_STRING;
    }
    const int32_t status = JRLOGSUPTValidateAsciiString(pStr);
    if (status != SM_STATUS_SUCCESS)
        ZT_LOG3(kLogLevel, "JRLOGSUPTValidateComment", "ERROR: string failed ASCII validation\n");
    ZT_LOG3(kLogLevel, "JRLOGSUPTValidateComment", "exit, returning %d\n", status);
    return status;
}

} // extern "C"
