// Field validators: ranges, text rules, message IDs, prefixes and comments, with their statuses
// and log lines.
#include "common/dlog_capture.hpp"
#include "ztjrlwrap.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

using zttest::DlogCapture;

TEST(Strlen, CountsUpToMaxAndRefusesLonger)
{
    struct Case {
        const char *name;
        const char *str;
        int32_t max;
        int32_t want;
    };
    // The maximum is inclusive: four characters pass with max 4, and five do not. NULL and a
    // negative maximum give the same -1 as a string that is too long, so the result alone does not
    // tell a caller which it was.
    constexpr Case kCases[] = {
        {"empty, max 0", "", 0, 0},       {"one char, max 0", "a", 0, -1},
        {"exactly max", "abcd", 4, 4},    {"one over max", "abcde", 4, -1},
        {"well under max", "ab", 255, 2}, {"negative max", "", -1, -1},
        {"NULL", nullptr, 10, -1},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        DlogCapture cap;
        EXPECT_EQ(JRLOGSUPTStrlen(c.str, c.max), c.want);
        // The exit line is expected for refused input too, with -1 as the number.
        EXPECT_TRUE(cap.has("JRLOGSUPTStrlen: Exit, i=" + std::to_string(c.want) + "\n", 8))
            << cap.dump();
    }
}

TEST(Strlen, ReadsNoFurtherThanMaxPlusOne)
{
    // Not terminated: a read past index 3 would be out of bounds under ASan.
    const char unterminated[4] = {'a', 'b', 'c', 'd'};
    // To tell "exactly max" from "longer", the character at index max has to be read as well. With
    // max 2 that is index 2, with max 3 the last element, and in both cases it is no NUL, so the
    // answer is -1.
    EXPECT_EQ(JRLOGSUPTStrlen(unterminated, 2), -1);
    EXPECT_EQ(JRLOGSUPTStrlen(unterminated, 3), -1);
}

TEST(RangeValidators, AcceptTheRangeAndLogItOnFailure)
{
    using Fn = int32_t (*)(uint16_t);
    // The validators share one signature, so a single table can run each of them at the edges of
    // its range.
    struct Case {
        const char *name;
        Fn fn;
        uint16_t value;
        int32_t want;
        const char *line; // expected failure line, nullptr when valid
    };
    // Agents start at 1 while severities and categories start at 0, so 0 is refused for an agent
    // or a tag only. The tag validator logs accepted values as well, which is why its valid rows
    // also carry a line.
    const Case kCases[] = {
        {"agent 0", JRLOGSUPTValidateAgentID, 0, SM_STATUS_DATA_OUT_OF_RANGE,
         "JRLOGSUPTValidateAgentID: ERROR: value out of range (1-77)\n"},
        {"agent 1", JRLOGSUPTValidateAgentID, 1, SM_STATUS_SUCCESS, nullptr},
        {"agent 77", JRLOGSUPTValidateAgentID, 77, SM_STATUS_SUCCESS, nullptr},
        {"agent 78", JRLOGSUPTValidateAgentID, 78, SM_STATUS_DATA_OUT_OF_RANGE,
         "JRLOGSUPTValidateAgentID: ERROR: value out of range (1-77)\n"},
        {"severity 0", JRLOGSUPTValidateSeverity, 0, SM_STATUS_SUCCESS, nullptr},
        {"severity 3", JRLOGSUPTValidateSeverity, 3, SM_STATUS_SUCCESS, nullptr},
        {"severity 4", JRLOGSUPTValidateSeverity, 4, JRL_STATUS_INVALID_SEVERITY,
         "JRLOGSUPTValidateSeverity: ERROR: value out of range (0-3)\n"},
        {"severity 0xFFFF", JRLOGSUPTValidateSeverity, 0xFFFF, JRL_STATUS_INVALID_SEVERITY,
         "JRLOGSUPTValidateSeverity: ERROR: value out of range (0-3)\n"},
        {"category 0", JRLOGSUPTValidateCategory, 0, SM_STATUS_SUCCESS, nullptr},
        {"category 6", JRLOGSUPTValidateCategory, 6, SM_STATUS_SUCCESS, nullptr},
        {"category 7", JRLOGSUPTValidateCategory, 7, JRL_STATUS_INVALID_CATEGORY,
         "JRLOGSUPTValidateCategory: ERROR: value out of range (0-6)\n"},
        {"tag 0", JRLOGSUPTValidateTagValue, 0, SM_STATUS_DATA_OUT_OF_RANGE,
         "JRLOGSUPTValidateTagValue: TAG IS OUT OF RANGE!!! tag = 0 \n"},
        {"tag 1", JRLOGSUPTValidateTagValue, 1, SM_STATUS_SUCCESS,
         "JRLOGSUPTValidateTagValue: Valid TAG!!! tag = 1 \n"},
        {"tag 12 (unnamed)", JRLOGSUPTValidateTagValue, 12, SM_STATUS_SUCCESS,
         "JRLOGSUPTValidateTagValue: Valid TAG!!! tag = 12 \n"},
        {"tag 21", JRLOGSUPTValidateTagValue, 21, SM_STATUS_SUCCESS,
         "JRLOGSUPTValidateTagValue: Valid TAG!!! tag = 21 \n"},
        {"tag 22", JRLOGSUPTValidateTagValue, 22, SM_STATUS_DATA_OUT_OF_RANGE,
         "JRLOGSUPTValidateTagValue: TAG IS OUT OF RANGE!!! tag = 22 \n"},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        DlogCapture cap;
        EXPECT_EQ(c.fn(c.value), c.want);
        if (c.line) {
            EXPECT_TRUE(cap.has(c.line, 8)) << cap.dump();
            // Every line captured for the case must carry module number 72, not just the one that
            // was looked for.
            for (const zttest::LogLine &l : cap.lines())
                EXPECT_EQ(l.module, 72);
        } else {
            // A row without a line demands complete silence, which is stricter than skipping the
            // check.
            EXPECT_EQ(cap.lines().size(), 0u) << cap.dump();
        }
    }
}

TEST(ValidateAsciiString, PrintableUpTo255)
{
    // Declared outside the table because the rows keep only the c_str() pointers, which have to
    // stay valid while the loop runs.
    const std::string s255(255, 'x');
    const std::string s256(256, 'x');
    struct Case {
        const char *name;
        const char *str;
        int32_t want;
        const char *line;
    };
    // Space and tilde are the two ends of the printable range, and DEL is the first character past
    // it. Positions count from 0 in bytes: in "ab\tc" the tab is at 2, and in the UTF-8 string the
    // first byte of the two-byte letter is at 3. Too long and not printable have separate
    // statuses.
    const Case kCases[] = {
        {"empty", "", SM_STATUS_SUCCESS, "JRLOGSUPTValidateAsciiString: strLength=0\n"},
        {"255 characters", s255.c_str(), SM_STATUS_SUCCESS,
         "JRLOGSUPTValidateAsciiString: strLength=255\n"},
        {"space and tilde", " ~", SM_STATUS_SUCCESS, nullptr},
        {"256 characters", s256.c_str(), SM_STATUS_DATA_OUT_OF_RANGE,
         "JRLOGSUPTValidateAsciiString: ERROR: string exceeds max length of 255 characters\n"},
        {"tab", "ab\tc", SM_STATUS_INVALID_PARAMETER,
         "JRLOGSUPTValidateAsciiString: ERROR: string contains a non-printable ASCII char at "
         "the 2 position\n"},
        {"DEL", "\x7f", SM_STATUS_INVALID_PARAMETER,
         "JRLOGSUPTValidateAsciiString: ERROR: string contains a non-printable ASCII char at "
         "the 0 position\n"},
        {"UTF-8", "caf\xc3\xa9", SM_STATUS_INVALID_PARAMETER,
         "JRLOGSUPTValidateAsciiString: ERROR: string contains a non-printable ASCII char at "
         "the 3 position\n"},
        {"NULL", nullptr, SM_STATUS_INVALID_PARAMETER,
         "JRLOGSUPTValidateAsciiString: ERROR: string cannot be NULL\n"},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        DlogCapture cap;
        EXPECT_EQ(JRLOGSUPTValidateAsciiString(c.str), c.want);
        if (c.line) {
            EXPECT_TRUE(cap.has(c.line, 8)) << cap.dump();
        }
    }
}

TEST(ValidateMessage, NullIsValidOtherwiseAsciiRules)
{
    DlogCapture cap;
    // A missing message is allowed here, although JRLOGSUPTValidateAsciiString refuses NULL. The
    // exit line with 0 is checked before the next call, so it belongs to this one.
    EXPECT_EQ(JRLOGSUPTValidateMessage(nullptr), SM_STATUS_SUCCESS);
    EXPECT_TRUE(cap.has("JRLOGSUPTValidateMessage: enter\n", 8));
    EXPECT_TRUE(cap.has("JRLOGSUPTValidateMessage: exit, returning 0\n", 8));
    EXPECT_EQ(JRLOGSUPTValidateMessage("fine"), SM_STATUS_SUCCESS);
    EXPECT_EQ(JRLOGSUPTValidateMessage("bad\n"), SM_STATUS_INVALID_PARAMETER);
    // The capture spans all the calls, but only the last one returns 271, so this line can come
    // from no other.
    EXPECT_TRUE(cap.has("JRLOGSUPTValidateMessage: exit, returning 271\n", 8)) << cap.dump();
}

TEST(ValidateMessageID, LettersThenDigits)
{
    struct Case {
        const char *name;
        const char *id;
        int32_t want;
        int position; // logged stop position, -1 when none
    };
    // The accepted form is one to four letters of either case, then up to four digits. The
    // position is that of the first character that breaks it: the fifth letter of "ABCDE" is at 4,
    // the fifth digit of "A12345" at 5. An empty ID stops at 0 because the first letter is
    // missing.
    constexpr Case kCases[] = {
        {"LOG006", "LOG006", SM_STATUS_SUCCESS, -1},
        {"two letters", "AB", SM_STATUS_SUCCESS, -1},
        {"four letters four digits", "ABCD1234", SM_STATUS_SUCCESS, -1},
        {"one letter four digits", "A1234", SM_STATUS_SUCCESS, -1},
        {"lower case", "sys1", SM_STATUS_SUCCESS, -1},
        {"five letters", "ABCDE", JRL_STATUS_INVALID_MESSAGE_ID, 4},
        {"one letter five digits", "A12345", JRL_STATUS_INVALID_MESSAGE_ID, 5},
        {"digit first", "1ABC", JRL_STATUS_INVALID_MESSAGE_ID, 0},
        {"empty", "", JRL_STATUS_INVALID_MESSAGE_ID, 0},
        {"letter after digits", "AB12C", JRL_STATUS_INVALID_MESSAGE_ID, 4},
        {"punctuation", "AB-1", JRL_STATUS_INVALID_MESSAGE_ID, 2},
        {"nine characters", "ABCD12345", JRL_STATUS_INVALID_MESSAGE_ID_LENGTH, -1},
        {"nine letters", "ABCDEFGHI", JRL_STATUS_INVALID_MESSAGE_ID_LENGTH, -1},
        {"non-printable", "AB\x01", SM_STATUS_INVALID_PARAMETER, -1},
        {"NULL", nullptr, SM_STATUS_INVALID_PARAMETER, -1},
    };
    // The status also shows the order of the checks. "ABCD12345" breaks the digit rule too but is
    // reported for its nine characters, so length comes before form. "AB\x01" gets the status for
    // non-printable text and not the one for a malformed ID.
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        DlogCapture cap;
        EXPECT_EQ(JRLOGSUPTValidateMessageID(c.id), c.want);
        // A position of -1 stands for rows where no stop position is expected: valid IDs and those
        // refused before their form is examined.
        if (c.position >= 0) {
            EXPECT_TRUE(cap.has("JRLOGSUPTValidateMessageID: ERROR: string contains invalid "
                                "char at the " +
                                    std::to_string(c.position) + " position\n",
                                8))
                << cap.dump();
        }
        if (c.want == JRL_STATUS_INVALID_MESSAGE_ID_LENGTH) {
            EXPECT_TRUE(
                cap.has("JRLOGSUPTValidateMessageID: ERROR: JRLOGSUPTStrlen() returned -1\n", 8))
                << cap.dump();
        }
    }
}

TEST(ValidateMessagePrefix, AtMostFourPrintableCharacters)
{
    struct Case {
        const char *name;
        const char *prefix;
        int32_t want;
    };
    // Only length and printability count for a prefix. "1-a" passes although a message ID may not
    // start with a digit, and an empty prefix passes although an empty ID does not.
    constexpr Case kCases[] = {
        {"empty", "", SM_STATUS_SUCCESS},
        {"four", "LOG0", SM_STATUS_SUCCESS},
        {"not message-ID form", "1-a", SM_STATUS_SUCCESS},
        {"five", "LOG00", SM_STATUS_DATA_OUT_OF_RANGE},
        {"non-printable", "A\tB", SM_STATUS_INVALID_PARAMETER},
        {"NULL", nullptr, SM_STATUS_INVALID_PARAMETER},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        DlogCapture cap;
        EXPECT_EQ(JRLOGSUPTValidateMessagePrefix(c.prefix), c.want);
        if (c.want == SM_STATUS_DATA_OUT_OF_RANGE) {
            EXPECT_TRUE(cap.has("JRLOGSUPTValidateMessagePrefix: ERROR: string exceeds max "
                                "length of 4 characters\n",
                                8))
                << cap.dump();
        }
    }
}

TEST(ValidateComment, LengthThenAscii)
{
    // These three lengths separate the two limits: 128 and 129 straddle the maximum the caller
    // passes, and 300 is beyond the fixed 255 of the ASCII check.
    const std::string s128(128, 'c');
    const std::string s129(129, 'c');
    const std::string s300(300, 'x');
    struct Case {
        const char *name;
        const char *str;
        uint32_t max;
        int32_t want;
        const char *line;
    };
    // Exceeding the caller's maximum and exceeding 255 give different statuses. The last row
    // passes the first limit and fails the second. It also guards the conversion of the maximum:
    // 0xFFFFFFFF taken as a signed 32-bit number would be -1, which JRLOGSUPTStrlen refuses, and
    // the status would then be JRL_STATUS_INVALID_STRING.
    const Case kCases[] = {
        {"128 of 128", s128.c_str(), 128, SM_STATUS_SUCCESS,
         "JRLOGSUPTValidateComment: exit, returning 0\n"},
        {"129 of 128", s129.c_str(), 128, JRL_STATUS_INVALID_STRING,
         "JRLOGSUPTValidateComment: JRLOGSUPTStrlen(pStr) returned -1\n"},
        {"non-printable", "a\x80", 128, SM_STATUS_INVALID_PARAMETER,
         "JRLOGSUPTValidateComment: ERROR: string failed ASCII validation\n"},
        {"NULL", nullptr, 128, SM_STATUS_INVALID_PARAMETER,
         "JRLOGSUPTValidateComment: ERROR: string cannot be NULL\n"},
        {"huge max still caps at 255", s300.c_str(), 0xFFFFFFFFu, SM_STATUS_DATA_OUT_OF_RANGE,
         nullptr},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        DlogCapture cap;
        EXPECT_EQ(JRLOGSUPTValidateComment(c.str, c.max), c.want);
        // The enter line is expected in every case, even for NULL, so it has to be logged before
        // the pointer is checked.
        EXPECT_TRUE(cap.has("JRLOGSUPTValidateComment: enter\n", 8));
        if (c.line) {
            EXPECT_TRUE(cap.has(c.line, 8)) << cap.dump();
        }
    }
}

} // namespace
