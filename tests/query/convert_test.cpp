// Entry-to-record conversion: header fields, attribute encodings (Comment and MessageArguments
// JSON, legacy arguments), exclusion levels, the attribute limit, size limits and the bounds
// of the result buffer; and the size estimate that listing engines rely on.
#include "common/dlog_capture.hpp"
#include "common/record_view.hpp"
#include "query/convert.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{

using DataAbstraction::JRLEntry_gen;
using zttest::bytes;
using zttest::decodeRecord;
using zttest::RecordView;

// The header arguments are sequence number 4711, category 3, severity 2, agent 9 and the
// timestamp, as the header test reads them back. Attributes go into a map, so a name given twice
// keeps its last value, and the order of the argument list is lost.
JRLEntry_gen makeEntry(std::vector<std::pair<std::string, std::string>> attributes,
                       std::string messageId = "ZTB0801")
{
    JRLEntry_gen e;
    e.setHeader(4711, 3, 2, 9, 1700000000, std::move(messageId));
    for (auto &[name, value] : attributes)
        e.mutableAttributes()[name] = value;
    return e;
}

// The record is filled for results of 0 and above and for -2. After -1 it keeps its initial state,
// and tests look at the raw buffer instead.
struct Converted {
    int result;
    std::vector<uint8_t> buffer; // the whole result buffer, offset 4 = destination
    RecordView record;
};

// Not zero, so that a mix-up between the start of the buffer and the destination within it shows.
constexpr uint32_t kUsed = 4;

// Converts into a result buffer of `allocated` bytes whose first kUsed bytes are taken; the
// free part is pre-filled with 0xAA so that untouched bytes can be told apart.
Converted convert(const JRLEntry_gen &e, uint8_t tlvSkip = 0, uint32_t allocated = 70000)
{
    Converted c;
    c.buffer.assign(allocated, 0xAA);
    c.result = CopyeventExcludingLargeTLV_DC(c.buffer.data() + kUsed, e, kUsed, allocated, tlvSkip);
    // A result of -2 still leaves a record that can be decoded, while -1 leaves the destination
    // unwritten, so decoding it would read filler bytes as a header.
    if (c.result >= 0 || c.result == -2)
        c.record = decodeRecord(c.buffer.data() + kUsed);
    return c;
}

// Starts behind the used bytes and depends on the 0xAA filling done by convert().
bool untouched(const Converted &c)
{
    for (std::size_t i = kUsed; i < c.buffer.size(); ++i)
        if (c.buffer[i] != 0xAA)
            return false;
    return true;
}

// True when a captured line begins with prefix (for lines that end in the JSON library's own
// message) and has this level.
bool hasLineStarting(const zttest::DlogCapture &cap, const std::string &prefix, int level)
{
    for (const auto &l : cap.lines())
        if (l.text.rfind(prefix, 0) == 0 && l.level == level)
            return true;
    return false;
}

// Takes the eight bytes as the host stores them. Building the string with a length keeps the zero
// bytes, which a C string would end at.
std::string le64(int64_t v)
{
    return std::string(reinterpret_cast<const char *>(&v), 8);
}

TEST(Conversion, HeaderComesFromTheEntryAccessors)
{
    zttest::DlogCapture cap;
    // The identifier field has 12 bytes: the first 11 characters are kept, "L" and the rest are
    // dropped, and the last byte stays NUL.
    const Converted c = convert(makeEntry({}, "ABCDEFGHIJKLMNO")); // 15 characters
    ASSERT_EQ(c.result, 0);
    // A record without attributes is just its 36-byte header.
    EXPECT_EQ(c.record.size, 36);
    EXPECT_EQ(c.record.tlvCount, 0u);
    EXPECT_EQ(c.record.category, 3);
    EXPECT_EQ(c.record.seq, 4711u);
    EXPECT_EQ(c.record.agent, 9);
    EXPECT_EQ(c.record.severity, 2);
    EXPECT_EQ(c.record.timestamp, 1700000000);
    EXPECT_EQ(c.record.messageIdField, bytes("ABCDEFGHIJK\0", 12));
    // Nothing past the 36 bytes of the record is written.
    EXPECT_EQ(c.buffer[kUsed + 36], 0xAA);
}

TEST(Conversion, ShortMessageIdIsZeroPadded)
{
    // Four characters leave eight zero bytes, so a reader never sees filler from the buffer.
    const Converted c = convert(makeEntry({}, "ZTX1"));
    ASSERT_EQ(c.result, 0);
    EXPECT_EQ(c.record.messageIdField, bytes("ZTX1\0\0\0\0\0\0\0\0", 12));
}

TEST(Conversion, AttributesBecomeTlvsInNameOrder)
{
    // Given out of order on purpose; the attribute map sorts by name, so Comment comes first and
    // Username last.
    const Converted c = convert(makeEntry({{"Message", "Disk failed"},
                                           {"FQDD", "disk/bay-1"},
                                           {"Username", "root"},
                                           {"Comment", R"(["", "u", "c"])"},
                                           {"MessageArguments", R"(["1"])"}}));
    ASSERT_EQ(c.result, 0);
    ASSERT_EQ(c.record.tlvCount, 5u);
    const std::vector<uint16_t> order = {TLV_TAG_JRL_Comment, TLV_TAG_JRL_FQDD, TLV_TAG_JRL_Message,
                                         TLV_TAG_JRL_MessageArguments, TLV_TAG_JRL_UserName};
    for (std::size_t i = 0; i < order.size(); ++i)
        EXPECT_EQ(c.record.tlvs[i].tag, order[i]) << i;
    // Text values carry their NUL, and it counts in the length: 11 characters give 12 bytes.
    EXPECT_EQ(c.record.find(TLV_TAG_JRL_Message)->value, bytes("Disk failed\0", 12));
    EXPECT_EQ(c.record.find(TLV_TAG_JRL_UserName)->value, bytes("root\0", 5));
    // size = 36 + each TLV's head and value
    std::size_t expected = 36;
    // Heads take 4 bytes each. With the values of 12, 11, 12, 3 and 5 bytes the sum is 36 + 63 =
    // 99.
    for (const auto &t : c.record.tlvs)
        expected += 4 + t.value.size();
    EXPECT_EQ(c.record.size, expected);
}

TEST(Conversion, UnknownNamesAreDroppedWithALine)
{
    zttest::DlogCapture cap;
    // Names are matched with their case. The dropped one takes no place in the record and isn't
    // included in its count, but the conversion goes on and succeeds.
    const Converted c = convert(makeEntry({{"message", "lower case"}, {"Message", "kept"}}));
    ASSERT_EQ(c.result, 0);
    ASSERT_EQ(c.record.tlvCount, 1u);
    EXPECT_EQ(c.record.tlvs[0].tag, TLV_TAG_JRL_Message);
    EXPECT_TRUE(cap.has("JRLWRAP: CopyeventExcludingLargeTLV_DC: Unknown tag: message \n", 7))
        << cap.dump();
}

TEST(Conversion, AttributeLimitCountsEveryName)
{
    static const char *const kNamed[] = {"MessageID",     "Message",
                                         "FQDD",          "Comment",
                                         "RawEventData",  "MessageArguments",
                                         "ConfigResults", "Username",
                                         "IPAddress",     "Component",
                                         "AgentID",       "Severity",
                                         "Category",      "JobID",
                                         "EvtSeqNum",     "PreviousSequenceOfLogs"};
    auto entryWith = [](int unknown) {
        std::vector<std::pair<std::string, std::string>> attrs;
        // Comment needs a JSON array: with "v" it would be dropped as unreadable, and the record
        // would hold 15 values instead of 16.
        for (const char *n : kNamed)
            attrs.emplace_back(n, std::string(n) == "Comment" ? "[]" : "v");
        for (int i = 0; i < unknown; ++i)
            attrs.emplace_back("X" + std::to_string(i), "v");
        return makeEntry(attrs);
    };
    {
        SCOPED_TRACE("32 attributes, 16 unknown");
        // 16 known and 16 unknown names reach the limit of 32 exactly. The record then holds just
        // the known ones.
        const Converted c = convert(entryWith(16));
        EXPECT_EQ(c.result, 0);
        EXPECT_EQ(c.record.tlvCount, 16u);
    }
    {
        SCOPED_TRACE("33 attributes");
        zttest::DlogCapture cap;
        // One more unknown name fails the entry, although the record would still have had only 16
        // values. The count is checked before anything is written, so the destination stays as it
        // was.
        const Converted c = convert(entryWith(17));
        EXPECT_EQ(c.result, -1);
        EXPECT_TRUE(untouched(c));
        EXPECT_TRUE(cap.has(
            "JRLWRAP: CopyeventExcludingLargeTLV_DC: INVALID TLV COUNT!!! TlvCount = 33 \n", 7))
            << cap.dump();
    }
}

TEST(Conversion, ExclusionLevels)
{
    struct Case {
        const char *name;
        uint8_t tlvSkip;
        bool configResults;
        bool previous;
    };
    // Levels 0 and 3 are the two that differ; the others tested act like level 1. Level 2 in
    // particular doesn't mean "drop PreviousSequenceOfLogs only", as a bit mask would.
    constexpr Case kCases[] = {
        {"level 0 keeps both", 0, true, true},
        {"level 1 drops ConfigResults", 1, false, true},
        {"level 2 is not a bit mask", 2, false, true},
        {"level 3 drops both", 3, false, false},
        {"level 4 is like 1", 4, false, true},
        {"level 255 is like 1", 255, false, true},
    };
    const JRLEntry_gen e =
        makeEntry({{"ConfigResults", "cr"}, {"PreviousSequenceOfLogs", "ps"}, {"Message", "m"}});
    for (const Case &k : kCases) {
        SCOPED_TRACE(k.name);
        const Converted c = convert(e, k.tlvSkip);
        ASSERT_EQ(c.result, 0);
        EXPECT_EQ(c.record.find(TLV_TAG_JRL_ConfigResults) != nullptr, k.configResults);
        EXPECT_EQ(c.record.find(TLV_TAG_JRL_PreviousSequenceOfLogs) != nullptr, k.previous);
        EXPECT_NE(c.record.find(TLV_TAG_JRL_Message), nullptr);
        // The estimate leaves out the same attributes.
        const uint32_t expected = 36 + 6 + (k.configResults ? 7 : 0) + (k.previous ? 7 : 0);
        // Each attribute is estimated as a 4-byte head, its text and a NUL: 6 for "m", 7 each for
        // "cr" and "ps". That makes 56 at level 0, 49 at level 1 and 42 at level 3. An estimate
        // that ignored the level would be too large for listings that leave attributes out.
        EXPECT_EQ(estimateEventSize(e, k.tlvSkip), expected);
    }
}

TEST(Conversion, CommentValues)
{
    // Comment times are read as local time, so the expected numbers hold in this zone only. In
    // this notation CET-1 means one hour ahead of UTC, with summer time from March to October. The
    // test stops here if the environment wasn't set up.
    ASSERT_STREQ(std::getenv("TZ"), "CET-1CEST,M3.5.0,M10.5.0/3");
    struct Case {
        const char *name;
        const char *json;
        int64_t time;
        const char *user;
        const char *text;
    };
    // 12:00 is 10:00 UTC in July (1719828000) and 11:00 UTC in January (1705316400). The suffix
    // +05:00 changes nothing. A time that can't be read becomes 0 and the comment is kept; missing
    // elements become empty text. The fourth element isn't looked at, so its being a number does
    // no harm.
    const Case kCases[] = {
        {"summer time", R"(["2024-07-01T12:00:00","root","hello"])", 1719828000, "root", "hello"},
        {"winter time", R"(["2024-01-15T12:00:00","u","c"])", 1705316400, "u", "c"},
        {"zone suffix ignored", R"(["2024-07-01T12:00:00+05:00","u","c"])", 1719828000, "u", "c"},
        {"time text only", R"(["2024-07-01T12:00:00"])", 1719828000, "", ""},
        {"two elements", R"(["2024-07-01T12:00:00","u"])", 1719828000, "u", ""},
        {"empty array", "[]", 0, "", ""},
        {"unreadable time", R"(["yesterday","u","c"])", 0, "u", "c"},
        {"empty time", R"(["","u","c"])", 0, "u", "c"},
        {"fourth element ignored", R"(["","u","c",42])", 0, "u", "c"},
    };
    for (const Case &k : kCases) {
        SCOPED_TRACE(k.name);
        const Converted c = convert(makeEntry({{"Comment", k.json}}));
        ASSERT_EQ(c.result, 0);
        const zttest::TlvView *t = c.record.find(TLV_TAG_JRL_Comment);
        ASSERT_NE(t, nullptr);
        // Eight bytes of time, then user and text, each with its NUL. For "root" and "hello" that
        // is 8 + 5 + 6 = 19 bytes. Missing parts still have their NUL.
        const std::string expected =
            le64(k.time) + k.user + std::string(1, '\0') + k.text + std::string(1, '\0');
        EXPECT_EQ(t->value, expected);
    }
}

TEST(Conversion, EmptyCommentArrayOutgrowsItsEstimate)
{
    // The estimate counts the raw text: 4 + 2 + 1 = 7. The value always holds the time and two
    // NULs, so the attribute really takes 4 + 8 + 2 = 14. The estimate is therefore no upper
    // bound, and a listing has to add a margin.
    const JRLEntry_gen e = makeEntry({{"Comment", "[]"}});
    const Converted c = convert(e);
    ASSERT_EQ(c.result, 0);
    EXPECT_EQ(c.record.size, 36 + 14);
    EXPECT_EQ(estimateEventSize(e, 0), 36u + 7u);
}

TEST(Conversion, UnusableCommentsAreDroppedWithTheirLine)
{
    struct Case {
        const char *name;
        const char *json;
        const char *prefix;  // after "JRLWRAP: CopyeventExcludingLargeTLV_DC: "
        bool libraryMessage; // the line ends in the JSON library's message
    };
    // Two kinds of failure get different lines: valid JSON of the wrong type, and text that isn't
    // JSON. One wrong type among the first three elements drops the whole comment, unlike an
    // unreadable time string, which becomes 0. Comments and trailing characters count as syntax
    // errors.
    constexpr Case kCases[] = {
        {"object", R"({"t":"2024-07-01T12:00:00"})",
         "Comment TLV JSON is not an array, skipping TLV", false},
        {"string", R"("just text")", "Comment TLV JSON is not an array, skipping TLV", false},
        {"number as user", R"(["2024-07-01T12:00:00", 5, "c"])",
         "JSON type error for Comment TLV: ", true},
        {"number as time", R"([20240701, "u", "c"])", "JSON type error for Comment TLV: ", true},
        {"null as text", R"(["", "u", null])", "JSON type error for Comment TLV: ", true},
        {"syntax error", R"(["2024-07-01T12:00:00", "u")",
         "JSON parse error for Comment TLV: ", true},
        {"trailing characters", R"(["", "u", "c"] x)", "JSON parse error for Comment TLV: ", true},
        {"comment in JSON", R"(["", "u", "c"] // note)",
         "JSON parse error for Comment TLV: ", true},
        {"not JSON at all", "free text", "JSON parse error for Comment TLV: ", true},
    };
    for (const Case &k : kCases) {
        SCOPED_TRACE(k.name);
        zttest::DlogCapture cap;
        // Message comes along to show that a bad comment costs its own attribute and not the rest
        // of the record.
        const Converted c = convert(makeEntry({{"Comment", k.json}, {"Message", "kept"}}));
        ASSERT_EQ(c.result, 0);
        EXPECT_EQ(c.record.find(TLV_TAG_JRL_Comment), nullptr);
        EXPECT_NE(c.record.find(TLV_TAG_JRL_Message), nullptr);
        const std::string head = std::string("JRLWRAP: CopyeventExcludingLargeTLV_DC: ") + k.prefix;
        // The library's wording isn't compared, since it may change with the library. Its usual
        // opening "[json.exception." is enough to show that the message was appended.
        if (k.libraryMessage) {
            EXPECT_TRUE(hasLineStarting(cap, head, 7)) << cap.dump();
            EXPECT_TRUE(hasLineStarting(cap, head + "[json.exception.", 7)) << cap.dump();
        } else {
            EXPECT_TRUE(cap.has(head, 7)) << cap.dump();
        }
    }
}

TEST(Conversion, MessageArgumentValues)
{
    // The values contain NUL bytes, so they are strings with a length; a C string would end at the
    // first separator.
    struct Case {
        const char *name;
        std::string text;
        std::string value;
    };
    // An array gives each string with a NUL, then a closing NUL; an empty array gives just one.
    // Other text is legacy: semicolons become NULs and two NULs follow. Text whose first byte
    // isn't "[" is legacy, even if it's an array after a space. Broken JSON is taken as legacy
    // text in full. In valid JSON an element that isn't a string ends the walk, and what was
    // gathered is finished the legacy way: "a;b" before 5 gives a, NUL, b and three NULs.
    const Case kCases[] = {
        {"JSON array", R"(["A","BC"])", bytes("A\0BC\0\0", 6)},
        {"leading space is legacy", " [\"A\"]", bytes(" [\"A\"]\0\0", 8)},
        {"spacing inside", "[ \"A\" ,\n\t\"BC\" ]\r\n", bytes("A\0BC\0\0", 6)},
        {"empty array", "[]", bytes("\0", 1)},
        {"empty array with space", "[ ]", bytes("\0", 1)},
        {"empty string element", R"([""])", bytes("\0\0", 2)},
        {"semicolon kept in JSON", R"(["a;b"])", bytes("a;b\0\0", 5)},
        {"escape sequences", R"(["A\u0042","q\"t","s\\"])", bytes("AB\0q\"t\0s\\\0\0", 11)},
        {"non-ASCII text", "[\"\xC3\xA9t\xC3\xA9\"]", bytes("\xC3\xA9t\xC3\xA9\0\0", 7)},
        {"legacy", "a;b", bytes("a\0b\0\0", 5)},
        {"legacy single", "abc", bytes("abc\0\0", 5)},
        {"legacy empty", "", bytes("\0\0", 2)},
        {"broken JSON", "[a;b", bytes("[a\0b\0\0", 6)},
        {"unterminated array", R"(["a";"b")", bytes("[\"a\"\0\"b\"\0\0", 10)},
        {"trailing comma", R"(["a",])", bytes("[\"a\",]\0\0", 8)},
        {"trailing characters", R"(["a"] x)", bytes("[\"a\"] x\0\0", 9)},
        {"JSON comment", R"(["a"]/*c*/)", bytes("[\"a\"]/*c*/\0\0", 12)},
        {"raw control character", "[\"a\tb\"]", bytes("[\"a\tb\"]\0\0", 9)},
        {"number stops the array", R"(["a;b", 5, "c"])", bytes("a\0b\0\0\0", 6)},
        {"number first", "[5]", bytes("\0\0", 2)},
        {"nested array stops", R"(["x", ["y"], "z"])", bytes("x\0\0\0", 4)},
        {"object stops", R"(["x", {"k": "v"}])", bytes("x\0\0\0", 4)},
        {"null stops", R"(["x", null])", bytes("x\0\0\0", 4)},
        {"invalid after a number", R"(["x", 5, )", bytes("[\"x\", 5, \0\0", 11)},
    };
    for (const Case &k : kCases) {
        SCOPED_TRACE(k.name);
        zttest::DlogCapture cap;
        const Converted c = convert(makeEntry({{"MessageArguments", k.text}}));
        ASSERT_EQ(c.result, 0);
        const zttest::TlvView *t = c.record.find(TLV_TAG_JRL_MessageArguments);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->value, k.value);
        // Falling back to the legacy form is silent, even for broken JSON, whereas a bad Comment
        // writes a line.
        EXPECT_EQ(cap.lines().size(), 0u) << cap.dump();
    }
}

// The fast path for simple arrays and the full parser must agree: every simple array gives
// each string with its NUL and one more NUL, the same as a parse with the JSON library.
TEST(Conversion, SimpleArgumentArraysAgreeWithTheJsonLibrary)
{
    // The last text puts brackets, braces and commas inside a string, where a scanner must not
    // take them for structure. Quote and backslash are left out because they would need escapes.
    const std::vector<std::string> texts = {R"(["disk-1","storage adapter 3"])",
                                            R"([ "a" , "b" , "c" ])", R"(["",""])", R"(["x"] )",
                                            R"(["!#$%&'()*+,-./:<=>?@[]^_`{|}~"])"};
    for (const std::string &text : texts) {
        SCOPED_TRACE(text);
        std::string expected;
        // The expected value comes from the JSON library, independent of the conversion's own
        // scanning.
        for (const auto &s : nlohmann::json::parse(text))
            expected += s.get<std::string>() + std::string(1, '\0');
        expected += std::string(1, '\0');
        const Converted c = convert(makeEntry({{"MessageArguments", text}}));
        ASSERT_EQ(c.result, 0);
        EXPECT_EQ(c.record.find(TLV_TAG_JRL_MessageArguments)->value, expected);
    }
}

TEST(Conversion, RecordSizeLimits)
{
    {
        SCOPED_TRACE("past 65535 bytes");
        zttest::DlogCapture cap;
        // 36 for the header, 6 for FQDD and 70005 for Message add up to the 70047 in the log line,
        // which is past the 65535 a record may have.
        const Converted c =
            convert(makeEntry({{"FQDD", "f"}, {"Message", std::string(70000, 'm')}}));
        EXPECT_EQ(c.result, -2);
        EXPECT_TRUE(
            cap.has("JRLWRAP: CopyeventExcludingLargeTLV_DC: Event size overflow: 70047\n", 8))
            << cap.dump();
        EXPECT_TRUE(
            cap.has("JRLWRAP: CopyeventExcludingLargeTLV_DC: Inline TLV addition failed!!!\n", 9));
    }
    {
        SCOPED_TRACE("past the staging size only");
        zttest::DlogCapture cap;
        // The record would take 36 + 40005 + 6 = 40047 bytes, below 65535. It fails for want of
        // staging space, so the overflow line must be absent while the general failure line still
        // appears.
        const JRLEntry_gen e =
            makeEntry({{"ConfigResults", std::string(40000, 'c')}, {"Message", "m"}});
        const Converted c = convert(e);
        EXPECT_EQ(c.result, -2);
        EXPECT_FALSE(
            hasLineStarting(cap, "JRLWRAP: CopyeventExcludingLargeTLV_DC: Event size overflow", 8));
        EXPECT_TRUE(
            cap.has("JRLWRAP: CopyeventExcludingLargeTLV_DC: Inline TLV addition failed!!!\n", 9));
        // Leaving the large attribute out makes the record fit.
        const Converted skipped = convert(e, 1);
        EXPECT_EQ(skipped.result, 0);
        EXPECT_EQ(skipped.record.tlvCount, 1u);
    }
    {
        SCOPED_TRACE("large entry within limits");
        // Large enough to rule out a small fixed buffer, yet below both limits, so the value must
        // arrive unshortened.
        const std::string big(20000, 'b');
        const Converted c = convert(makeEntry({{"ConfigResults", big}, {"Message", "m"}}));
        ASSERT_EQ(c.result, 0);
        EXPECT_EQ(c.record.find(TLV_TAG_JRL_ConfigResults)->value, big + std::string(1, '\0'));
    }
}

// Around the size where the staging buffer moves from the stack to the heap the record is
// complete either way.
TEST(Conversion, StagingSizesAroundTheStackLimit)
{
    // S = 40 + (len + 20): len 964 gives exactly 1024.
    for (std::size_t len : {963u, 964u, 965u, 2000u}) {
        SCOPED_TRACE(len);
        const std::string text(len, 'x');
        const Converted c = convert(makeEntry({{"Message", text}}));
        ASSERT_EQ(c.result, 0);
        // Header, head, text and NUL: a length of 964 gives 1005 bytes. The staging size of 1024
        // is larger than the record, so the switch comes before the record itself reaches 1024.
        EXPECT_EQ(c.record.size, 36 + 4 + len + 1);
        EXPECT_EQ(c.record.find(TLV_TAG_JRL_Message)->value, text + std::string(1, '\0'));
    }
}

TEST(Conversion, ResultBufferBounds)
{
    const JRLEntry_gen e = makeEntry({{"Message", "hello"}});
    // Header 36, head 4, and "hello" with its NUL 6: 46 bytes, so with the 4 used bytes a buffer
    // of 50 is just enough.
    const uint32_t recordSize = 36 + 4 + 6;
    {
        SCOPED_TRACE("exact fit");
        const Converted c = convert(e, 0, kUsed + recordSize);
        EXPECT_EQ(c.result, 0);
        EXPECT_EQ(c.record.size, recordSize);
    }
    {
        SCOPED_TRACE("one byte short");
        zttest::DlogCapture cap;
        // At 49 bytes the record must be refused whole. A partly written one would leave a broken
        // tail in the caller's list.
        const Converted c = convert(e, 0, kUsed + recordSize - 1);
        EXPECT_EQ(c.result, -1);
        EXPECT_TRUE(untouched(c));
        EXPECT_TRUE(cap.has("JRLWRAP: CopyeventExcludingLargeTLV_DC: Event list exceeds the "
                            "response buffer size. So, returning!!\n",
                            8))
            << cap.dump();
    }
    {
        SCOPED_TRACE("used beyond allocated");
        // Here used (100) is greater than allocated (8). An unsigned 8 - 100 would wrap to
        // 4294967204 and look like ample room, so the call has to fail rather than write.
        std::vector<uint8_t> buffer(8, 0xAA);
        EXPECT_EQ(CopyeventExcludingLargeTLV_DC(buffer.data() + 4, e, 100, 8, 0), -1);
    }
}

// A record is built straight into the result buffer when the buffer has room for the entry's
// staging size, else staged and copied: both give the same bytes.
TEST(Conversion, SameRecordInPlaceOrStaged)
{
    struct Case {
        const char *name;
        JRLEntry_gen entry;
    };
    const Case kCases[] = {
        {"plain text", makeEntry({{"Message", "hello"}})},
        {"structured", makeEntry({{"Comment", R"(["2024-07-01T12:00:00","u","c"])"},
                                  {"MessageArguments", R"(["A","BC"])"},
                                  {"FQDD", "disk/bay-1"}})},
        {"large", makeEntry({{"ConfigResults", std::string(3000, 'c')}, {"Message", "m"}})},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        // Repeats the staging formula, 40 plus the text length and 20 for each attribute, because
        // the two buffers must lie on either side of it. If the formula changes in the conversion,
        // this copy has to follow, or both calls may take the same path unnoticed.
        uint32_t staging = 40;
        for (const auto &a : c.entry.additionalDataRef())
            staging += static_cast<uint32_t>(a.second.size()) + 20;
        const Converted inPlace = convert(c.entry, 0, kUsed + staging);
        // One byte less than the staging size forces the copy, though the record still fits:
        // "hello" needs 65 for staging but 46 for the record.
        const Converted staged = convert(c.entry, 0, kUsed + staging - 1);
        ASSERT_EQ(inPlace.result, 0);
        ASSERT_EQ(staged.result, 0);
        ASSERT_EQ(inPlace.record.size, staged.record.size);
        // Compares the record's own bytes and nothing behind them, as building in place may leave
        // other traces there than a copy does.
        EXPECT_TRUE(std::equal(inPlace.buffer.begin() + kUsed,
                               inPlace.buffer.begin() + kUsed + inPlace.record.size,
                               staged.buffer.begin() + kUsed));
    }
}

TEST(Estimate, CountsRecognisedAttributesOnly)
{
    const JRLEntry_gen e = makeEntry({{"Message", "hello"},        // 5 + 5
                                      {"Unknown", "ignored text"}, // nothing
                                      {"MessageArguments", "a;b"}, // 5 + 3
                                      {"Comment", R"(["","u","c"])"}});
    // The last two terms are Comment: 5 for head and NUL, 12 for the raw text. The unknown name
    // adds nothing, which gives 71 in all.
    EXPECT_EQ(estimateEventSize(e, 0), 36u + 10u + 8u + 5u + 12u);
    EXPECT_EQ(estimateEventSize(makeEntry({}), 0), 36u);
    // The listing margin (a tenth plus 64 bytes) covers what parsing adds.
    const Converted c = convert(e);
    ASSERT_EQ(c.result, 0);
    const uint32_t est = estimateEventSize(e, 0);
    // The real record is 71 bytes too: the arguments grow from 8 to 9, as two NULs close them, and
    // Comment shrinks from 17 to 16. The margin allows 71 + 7 + 64 = 142. The fixed 64 matters
    // most for small entries, where a tenth would be too little.
    EXPECT_LE(c.record.size, est + est / 10 + 64);
}

} // namespace
