// The walk of a record's TLVs into the log service's property map, the per-tag conversions and
// the JSON writers. The binary runs with TZ pinned to Central European rules.
#include "submit/propertymap.hpp"

#include "common/dlog_capture.hpp"
#include "record_fixture.hpp"
#include "ztsim.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>

namespace
{

using ztjrl::submit::PropertyMap;
using zttest::Bytes;
using zttest::bytesOf;
using zttest::commentValue;
using zttest::ExactRecord;
using zttest::RecordBytes;

// 2024-03-05T13:07:09Z, 14:07:09 in Central European winter time.
constexpr int64_t kWinterNoon = 1709644029;
// 2024-07-01T10:00:00Z, 12:00:00 in Central European summer time.
constexpr int64_t kSummerNoon = 1719828000;

std::string repeat(std::string_view s, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

// Returns the map even when the walk fails, so that a test can check which entries were stored
// before the failure. The walk's result goes to ok when the caller wants it.
PropertyMap serialize(const RecordBytes &r, bool *ok = nullptr)
{
    ExactRecord rec(r);
    PropertyMap props;
    const bool result =
        ztjrl::submit::SerializeTLVsToPropertyMap(rec.as<JRLogEventHeader>(), props);
    if (ok)
        *ok = result;
    return props;
}

// Expects the walk to succeed, so an empty map from here means that the entry was left out and not
// that the record was refused.
PropertyMap serializeOne(uint16_t tag, const Bytes &value)
{
    RecordBytes r;
    r.add(tag, value);
    bool ok = false;
    PropertyMap props = serialize(r, &ok);
    EXPECT_TRUE(ok);
    return props;
}

// ---- Walk -------------------------------------------------------------------------------

struct WalkCase {
    const char *name;
    RecordBytes record;
    // Independent of props: a walk can fail at the second TLV and still leave the first one's
    // entry in the map.
    bool ok;
    PropertyMap props;
    const char *line; // a level 2 line the walk must write, or nullptr
};

TEST(PropertyMapWalk, BoundsAndCounts)
{
    // The sizes follow from a fixed part of 36 bytes and a TLV head of 4. Size 39 leaves 3 bytes,
    // too few for a head. "abcde" ends at 36 + 4 + 5 = 45, so 44 cuts its last byte. A
    // one-character message ends at 41, so with that size the second TLV has no room while the
    // first is kept. A count of 32 is accepted and 33 is refused.
    const WalkCase cases[] = {
        {"no TLVs", RecordBytes{}, true, {}, nullptr},
        {"size below the fixed part",
         RecordBytes{}.withSize(35),
         false,
         {},
         "JRLWRAP: TLV start out of bounds\n"},
        {"size field 0",
         RecordBytes{}.withSize(0),
         false,
         {},
         "JRLWRAP: TLV start out of bounds\n"},
        {"count above 32",
         RecordBytes{}.withCount(33),
         false,
         {},
         "JRLWRAP: Invalid TLV count: 33\n"},
        {"count far above 32",
         RecordBytes{}.withCount(0xFFFFFFFF),
         false,
         {},
         "JRLWRAP: Invalid TLV count: 4294967295\n"},
        {"head does not fit", RecordBytes{}.withSize(39).withCount(1), false, {}, nullptr},
        {"value does not fit",
         RecordBytes{}.addText(TLV_TAG_JRL_Message, "abcde").withSize(44),
         false,
         {},
         nullptr},
        {"second TLV outside the size",
         RecordBytes{}
             .addText(TLV_TAG_JRL_Message, "m")
             .addText(TLV_TAG_JRL_FQDD, "f")
             .withSize(41),
         false,
         {{"Message", "m"}},
         nullptr},
        {"count says 2, one TLV present",
         RecordBytes{}.addText(TLV_TAG_JRL_Message, "m").withCount(2),
         false,
         {{"Message", "m"}},
         nullptr},
        {"bytes behind the counted TLVs ignored",
         RecordBytes{}
             .addText(TLV_TAG_JRL_Message, "m")
             .addText(TLV_TAG_JRL_FQDD, "f")
             .withCount(1),
         true,
         {{"Message", "m"}},
         nullptr},
        {"32 TLVs, the last one wins",
         [] {
             // Fills the record to the highest accepted count. All TLVs share one tag, so finding
             // JID_31 in the map proves that the last one was reached.
             RecordBytes r;
             for (int i = 0; i < 32; ++i)
                 r.addText(TLV_TAG_JRL_JobID, "JID_" + std::to_string(i));
             return r;
         }(),
         true,
         {{"JobID", "JID_31"}},
         nullptr},
        {"zero-length TLV",
         RecordBytes{}.add(TLV_TAG_JRL_Component, {}),
         true,
         {{"Component", ""}},
         nullptr},
    };
    for (const WalkCase &c : cases) {
        SCOPED_TRACE(c.name);
        // A capture for each case, so that a line written by an earlier case cannot satisfy this
        // one.
        zttest::DlogCapture cap;
        // Starts as the opposite of the expected result, so a result that was not stored cannot
        // pass by chance.
        bool ok = !c.ok;
        const PropertyMap props = serialize(c.record, &ok);
        EXPECT_EQ(ok, c.ok);
        EXPECT_EQ(props, c.props);
        // A null line means that the case makes no claim about the log, not that the log must be
        // empty.
        if (c.line) {
            EXPECT_TRUE(cap.has(c.line, 2)) << cap.dump();
        }
    }
}

TEST(PropertyMapWalk, NullRecordFails)
{
    zttest::DlogCapture cap;
    PropertyMap props;
    // A null record is refused with the same line as a size below the fixed part, and without
    // being read.
    EXPECT_FALSE(ztjrl::submit::SerializeTLVsToPropertyMap(nullptr, props));
    EXPECT_TRUE(cap.has("JRLWRAP: TLV start out of bounds\n", 2));
}

TEST(PropertyMapWalk, VisitorSeesEveryTLVInOrder)
{
    RecordBytes r;
    // Tag 12 gets no key in the property map and has an empty value here, yet the visitor must
    // still see it: the walk itself filters neither by tag nor by length.
    r.addText(TLV_TAG_JRL_Message, "ab").add(12, {}).add(TLV_TAG_JRL_RawEventData, {1, 0, 2});
    ExactRecord rec(r);
    std::vector<std::tuple<uint32_t, uint16_t, Bytes>> seen;
    const auto result = ztjrl::submit::walkRecordTLVs(
        rec.as<JRLogEventHeader>(), [&](const ztjrl::submit::TLVView &tlv) {
            // The value is copied out so that it can be compared once the walk is over.
            seen.emplace_back(tlv.index, tlv.tag, Bytes(tlv.value.begin(), tlv.value.end()));
        });
    EXPECT_EQ(result, ztjrl::submit::WalkResult::Complete);
    // The index starts at 0, and the NUL inside the raw data does not shorten that value.
    const std::vector<std::tuple<uint32_t, uint16_t, Bytes>> expected{
        {0, TLV_TAG_JRL_Message, bytesOf("ab")},
        {1, 12, {}},
        {2, TLV_TAG_JRL_RawEventData, {1, 0, 2}}};
    EXPECT_EQ(seen, expected);
}

TEST(PropertyMapWalk, TraceLinePerTLV)
{
    zttest::DlogCapture cap;
    RecordBytes r;
    r.addText(TLV_TAG_JRL_Message, "abc").addText(TLV_TAG_JRL_FQDD, "x");
    serialize(r);
    // The trace counts from 1, unlike TLVView's index, which starts at 0. The length is that of
    // the value alone: 3 for "abc", without the 4-byte head.
    EXPECT_TRUE(cap.has("JRLWRAP: TLV[1]: tag=2 len=3\n", 4)) << cap.dump();
    EXPECT_TRUE(cap.has("JRLWRAP: TLV[2]: tag=3 len=1\n", 4)) << cap.dump();
}

// ---- Per-tag conversion -----------------------------------------------------------------

struct TagCase {
    const char *name;
    uint16_t tag;
    Bytes value;
    // The key in the map can differ in spelling from the tag's name: UserName becomes "Username"
    // and Ipaddress becomes "IPAddress".
    const char *key;
    std::string expected;
};

TEST(PropertyMapConversion, ForwardedTags)
{
    // Values with NULs are built with an explicit length, because a plain literal would end at the
    // first NUL. Raw bytes become two hex digits each, so 127 bytes give 254 characters and still
    // fit a 256-byte buffer with the terminator. In an argument list an empty string ends the
    // list: "A", "BC", "" gives two arguments, and a leading NUL gives none. Without that end
    // mark, the value's end closes the last argument.
    const TagCase cases[] = {
        {"message up to the first NUL", TLV_TAG_JRL_Message, bytesOf(std::string("abc\0def", 7)),
         "Message", "abc"},
        {"text without NUL", TLV_TAG_JRL_FQDD, bytesOf("chassis/psu/1"), "FQDD", "chassis/psu/1"},
        {"config results", TLV_TAG_JRL_ConfigResults, bytesOf(std::string("ok\0", 3)),
         "ConfigResults", "ok"},
        {"user name key", TLV_TAG_JRL_UserName, bytesOf(std::string("Test-User\0", 10)), "Username",
         "Test-User"},
        {"address key", TLV_TAG_JRL_Ipaddress, bytesOf(std::string("192.0.2.1\0", 10)), "IPAddress",
         "192.0.2.1"},
        {"component", TLV_TAG_JRL_Component, bytesOf(std::string("cli\0", 4)), "Component", "cli"},
        {"job ID", TLV_TAG_JRL_JobID, bytesOf(std::string("JID_1\0", 6)), "JobID", "JID_1"},
        {"raw bytes rendered",
         TLV_TAG_JRL_RawEventData,
         {0x00, 0x1F, 0xAB, 0xFF},
         "RawEventData",
         "001FABFF"},
        {"raw bytes filling the buffer", TLV_TAG_JRL_RawEventData, Bytes(127, 0x5A), "RawEventData",
         repeat("5A", 127)},
        {"previous sequence kept with NULs", TLV_TAG_JRL_PreviousSequenceOfLogs,
         bytesOf(std::string("1\0"
                             "2\0",
                             4)),
         "PreviousSequenceOfLogs",
         std::string("1\0"
                     "2\0",
                     4)},
        {"arguments", TLV_TAG_JRL_MessageArguments, bytesOf(std::string("A\0BC\0\0", 6)),
         "MessageArguments", R"(["A","BC"])"},
        {"one argument", TLV_TAG_JRL_MessageArguments, bytesOf(std::string("x\0\0", 3)),
         "MessageArguments", R"(["x"])"},
        {"no arguments", TLV_TAG_JRL_MessageArguments, bytesOf(std::string("\0x\0", 3)),
         "MessageArguments", "[]"},
        {"empty argument value", TLV_TAG_JRL_MessageArguments, {}, "MessageArguments", "[]"},
        {"argument running to the value's end", TLV_TAG_JRL_MessageArguments,
         bytesOf(std::string("a\0bc", 4)), "MessageArguments", R"(["a","bc"])"},
        {"arguments escaped on top of XML escaping", TLV_TAG_JRL_MessageArguments,
         bytesOf(std::string("&quot;q\"\\\0tab\there\0\0", 20)), "MessageArguments",
         R"(["&quot;q\"\\","tab\there"])"},
    };
    for (const TagCase &c : cases) {
        SCOPED_TRACE(c.name);
        const PropertyMap props = serializeOne(c.tag, c.value);
        // Both checks stop the test on failure, because at() below would throw for a missing key.
        ASSERT_EQ(props.size(), 1u);
        ASSERT_EQ(props.count(c.key), 1u);
        EXPECT_EQ(props.at(c.key), c.expected);
    }
}

TEST(PropertyMapConversion, UnhandledTagsLeaveNoKey)
{
    // The message ID, agent, severity, category and sequence number are separate arguments of
    // SubmitJRLog, so they are not repeated in the map. The bare numbers and 0xFFFF stand for tags
    // that have no conversion.
    const uint16_t tags[] = {0,
                             TLV_TAG_JRL_MessageID,
                             TLV_TAG_JRL_AgentID,
                             12,
                             TLV_TAG_JRL_Severity,
                             TLV_TAG_JRL_Category,
                             TLV_TAG_JRL_EvtSeqNum,
                             18,
                             21,
                             22,
                             0xFFFF};
    for (uint16_t tag : tags) {
        SCOPED_TRACE(tag);
        zttest::DlogCapture cap;
        // An unhandled tag is skipped without failing the record; serializeOne checks that the
        // walk still succeeds.
        EXPECT_TRUE(serializeOne(tag, bytesOf(std::string("v\0", 2))).empty());
        EXPECT_TRUE(cap.has("JRLWRAP: Unhandled TLV tag=" + std::to_string(tag) + "\n", 1))
            << cap.dump();
    }
}

TEST(PropertyMapConversion, RepeatedTagKeepsTheLaterValue)
{
    RecordBytes r;
    // The message between the two FQDD values shows that replacing an entry leaves the others
    // alone.
    r.addText(TLV_TAG_JRL_FQDD, "first")
        .addText(TLV_TAG_JRL_Message, "m")
        .addText(TLV_TAG_JRL_FQDD, "second");
    EXPECT_EQ(serialize(r), (PropertyMap{{"FQDD", "second"}, {"Message", "m"}}));
}

TEST(PropertyMapConversion, FailedByteConversionDropsOnlyThatEntry)
{
    struct Case {
        const char *name;
        Bytes raw;
        // Which conversion is made to fail. The second case passes 0 and fails by its length
        // alone: 128 bytes need 256 hex digits and a terminator, one byte more than the buffer
        // holds.
        unsigned long failNth;
        const char *line;
    } const cases[] = {
        {"converter fails", {1, 2, 3}, 1, "JRLWRAP: SMXLTTypeValueToUTF8 failed rc="},
        {"value too long for 256 bytes of text", Bytes(128, 7), 0,
         "JRLWRAP: SMXLTTypeValueToUTF8 failed rc="},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        zttest::DlogCapture cap;
        ztsim_fail_convert(c.failNth);
        RecordBytes r;
        // The message stands behind the failing entry, so finding it in the map proves that the
        // walk went on.
        r.add(TLV_TAG_JRL_RawEventData, c.raw).addText(TLV_TAG_JRL_Message, "kept");
        bool ok = false;
        EXPECT_EQ(serialize(r, &ok), (PropertyMap{{"Message", "kept"}}));
        EXPECT_TRUE(ok);
        // The return code in the middle of the line is not fixed by this test, so the line is
        // matched by its start and by this end, for example " (len=3)" for the first case.
        const std::string tail = " (len=" + std::to_string(c.raw.size()) + ")\n";
        bool found = false;
        // The size check must come before compare: for a shorter line the unsigned subtraction
        // would wrap around and compare would throw.
        for (const auto &l : cap.lines())
            found |= l.level == 2 && l.text.rfind(c.line, 0) == 0 && l.text.size() > tail.size() &&
                     l.text.compare(l.text.size() - tail.size(), tail.size(), tail) == 0;
        EXPECT_TRUE(found) << cap.dump();
    }
}

TEST(PropertyMapConversion, ArgumentAndSequenceTraceLines)
{
    zttest::DlogCapture cap;
    RecordBytes r;
    r.add(TLV_TAG_JRL_MessageArguments, bytesOf(std::string("A\0BC\0\0", 6)))
        .add(TLV_TAG_JRL_PreviousSequenceOfLogs, bytesOf(std::string("1\0"
                                                                     "2\0",
                                                                     4)));
    serialize(r);
    // The size is that of the JSON text: ["A","BC"] has 10 characters, although the value has 6
    // bytes. The sequence line below counts the value's own bytes, both NULs included.
    EXPECT_TRUE(cap.has("JRLWRAP:   MessageArgs(serialized JSON) size=10\n", 4)) << cap.dump();
    EXPECT_TRUE(cap.has("JRLWRAP:   PreviousSequence len=4\n", 4)) << cap.dump();
}

// ---- Comment JSON -----------------------------------------------------------------------

struct CommentCase {
    const char *name;
    Bytes value;
    const char *json; // nullptr: no entry
};

TEST(PropertyMapComment, Values)
{
    // A comment value is an 8-byte time, the user information, a NUL and the comment. The
    // conversion needs at least 10 bytes, so 8 + 1 is refused. Without a NUL behind the time, the
    // whole text counts as comment and the user stays empty. Both times are written as local time
    // with their offset, +0100 in winter and +0200 in summer. A time too large for a calendar date
    // gives an empty string, and the other two fields are kept.
    const CommentCase cases[] = {
        {"9 bytes cannot be read", commentValue(kWinterNoon, "u"), nullptr},
        {"10 bytes: one user byte, empty comment", commentValue(kWinterNoon, std::string("u\0", 2)),
         R"(["2024-03-05T14:07:09+0100","u",""])"},
        {"user and comment", commentValue(kWinterNoon, std::string("root\0fan replaced\0", 18)),
         R"(["2024-03-05T14:07:09+0100","root","fan replaced"])"},
        {"summer time offset", commentValue(kSummerNoon, std::string("u\0c\0", 4)),
         R"(["2024-07-01T12:00:00+0200","u","c"])"},
        {"comment runs to the value's end", commentValue(kWinterNoon, std::string("u\0cc", 4)),
         R"(["2024-03-05T14:07:09+0100","u","cc"])"},
        {"bytes behind the comment's NUL ignored",
         commentValue(kWinterNoon, std::string("u\0c\0junk", 8)),
         R"(["2024-03-05T14:07:09+0100","u","c"])"},
        {"no NUL behind the time stamp: all is comment", commentValue(kWinterNoon, "abc"),
         R"(["2024-03-05T14:07:09+0100","","abc"])"},
        {"empty user information", commentValue(kWinterNoon, std::string("\0c\0", 3)),
         R"(["2024-03-05T14:07:09+0100","","c"])"},
        {"quote and control byte escaped",
         commentValue(kWinterNoon, std::string("a\"b\x01\0line\nend\0", 14)),
         R"(["2024-03-05T14:07:09+0100","a\"b\u0001","line\nend"])"},
        {"time that cannot be broken down is empty",
         commentValue(INT64_MAX, std::string("u\0c\0", 4)), R"(["","u","c"])"},
        {"epoch", commentValue(0, std::string("u\0c\0", 4)),
         R"(["1970-01-01T01:00:00+0100","u","c"])"},
    };
    for (const CommentCase &c : cases) {
        SCOPED_TRACE(c.name);
        zttest::DlogCapture cap;
        const PropertyMap props = serializeOne(TLV_TAG_JRL_Comment, c.value);
        // A comment that cannot be read costs only its own entry. The continue also keeps the null
        // json away from the string built below.
        if (!c.json) {
            EXPECT_TRUE(props.empty());
            EXPECT_TRUE(cap.has("JRLWRAP: Comment TLV parsing failed\n", 2)) << cap.dump();
            continue;
        }
        ASSERT_EQ(props.size(), 1u);
        EXPECT_EQ(props.at("Comment"), c.json);
        const std::string json = c.json;
        EXPECT_TRUE(cap.has("JRLWRAP: ParseAndSerializeCommentTLV: Comment(serialized) " + json, 9))
            << cap.dump();
        // The size in this line is the length of the JSON text, not of the TLV's value.
        EXPECT_TRUE(cap.has("JRLWRAP: Comment TLV parsed: size=" + std::to_string(json.size()) +
                                ", content='" + json + "'\n",
                            4))
            << cap.dump();
    }
}

TEST(PropertyMapComment, FollowsAZoneChangeAtRunTime)
{
    // Copied into a string because the setenv calls below may invalidate the pointer that getenv
    // returns.
    const std::string saved = std::getenv("TZ") ? std::getenv("TZ") : "";
    setenv("TZ", "UTC0", 1);
    const std::string utc = ztjrl::submit::commentTimeText(kWinterNoon);
    // In this notation the number counts hours west of Greenwich, so EST5 is an offset of -0500
    // and 13:07:09 becomes 08:07:09.
    setenv("TZ", "EST5", 1);
    const std::string est = ztjrl::submit::commentTimeText(kWinterNoon);
    // Put back before the checks, so that a failed one cannot leave later tests in the wrong zone.
    // TZ belongs to the whole process.
    setenv("TZ", saved.c_str(), 1);
    EXPECT_EQ(utc, "2024-03-05T13:07:09+0000");
    EXPECT_EQ(est, "2024-03-05T08:07:09-0500");
    // A third conversion after the restore shows that the zone is looked up again and not kept
    // from an earlier call.
    EXPECT_EQ(ztjrl::submit::commentTimeText(kWinterNoon), "2024-03-05T14:07:09+0100");
}

TEST(PropertyMapComment, SplitKeepsTheUnterminatedCase)
{
    // Seven bytes cannot hold the 8-byte time. The split accepts the bare time tested next,
    // although the conversion to JSON asks for two bytes more.
    EXPECT_FALSE(ztjrl::submit::splitCommentValue(Bytes(7, 0)).has_value());
    const auto bare = ztjrl::submit::splitCommentValue(commentValue(5, ""));
    ASSERT_TRUE(bare.has_value());
    EXPECT_EQ(bare->timestamp, 5);
    // Tells a missing NUL apart from a user field that is present but empty; userInfo is empty in
    // both cases.
    EXPECT_FALSE(bare->userInfoTerminated);
    EXPECT_TRUE(bare->userInfo.empty());
    EXPECT_TRUE(bare->comment.empty());
    // The time of -1 checks that the eight bytes are read as a signed number.
    const Bytes v = commentValue(-1, std::string("u\0c", 3));
    const auto parts = ztjrl::submit::splitCommentValue(v);
    ASSERT_TRUE(parts.has_value());
    EXPECT_EQ(parts->timestamp, -1);
    EXPECT_TRUE(parts->userInfoTerminated);
    EXPECT_EQ(parts->userInfo, "u");
    EXPECT_EQ(parts->comment, "c");
}

// ---- JSON writers -----------------------------------------------------------------------

TEST(JsonEscape, ByteTable)
{
    struct Case {
        const char *name;
        std::string in;
        std::string out;
    } const cases[] = {
        {"backspace", "\b", "\\b"},
        {"tab", "\t", "\\t"},
        {"newline", "\n", "\\n"},
        {"form feed", "\f", "\\f"},
        {"carriage return", "\r", "\\r"},
        {"double quote", "\"", "\\\""},
        {"backslash", "\\", "\\\\"},
        {"NUL", std::string(1, '\0'), "\\u0000"},
        {"0x01", "\x01", "\\u0001"},
        {"vertical tab", "\x0B", "\\u000B"},
        {"0x1F, uppercase hex", "\x1F", "\\u001F"},
        {"space and slash unchanged", " /", " /"},
        {"DEL unchanged", "\x7F", "\x7F"},
        {"high bytes unchanged, never validated", "\x80\xFF\xC3", "\x80\xFF\xC3"},
        {"mixed", "a\"b\\c\n", "a\\\"b\\\\c\\n"},
        {"empty", "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ztjrl::submit::EscapeJsonString(c.in), c.out);
    }
}

TEST(ArgumentJson, BoundedWriterKeepsItsReserve)
{
    // With a capacity of 12, 10 bytes are free after the opening. Writing a, b and c brings that
    // down to 7, so the rest of the first argument is dropped. The second argument is still opened
    // but gets no characters. The reserve pays for the closing quotes and the bracket, and the
    // result has 10 characters.
    const Bytes value = bytesOf(std::string("abcdefghij\0xyz\0\0", 16));
    // '["' is 2 bytes; characters go in while more than 7 bytes of 12 remain free.
    EXPECT_EQ(ztjrl::submit::messageArgumentsJson(value, 12), R"(["abc",""])");
    // With ample room the same value comes out whole, so the cut above was due to the capacity
    // alone.
    EXPECT_EQ(ztjrl::submit::messageArgumentsJson(value, 1000), R"(["abcdefghij","xyz"])");
}

TEST(ArgumentJson, BufferOfSixfoldLengthNeverCuts)
{
    const Bytes worst[] = {
        Bytes(100, 0x01),                              // every byte six characters
        bytesOf(std::string("\x01\0\x01\0\x01\0", 6)), // many short arguments
        bytesOf(std::string("\"", 1)),
        Bytes{0x01},
    };
    for (const Bytes &v : worst) {
        // Six characters for each byte plus 16 for the frame. A hundred bytes of 0x01 give 600 + 4
        // = 604 characters against a capacity of 616. Three one-byte arguments take 6 bytes, so 28
        // characters stand against 52.
        const size_t capacity = 16 + 6 * v.size();
        const std::string bounded = ztjrl::submit::messageArgumentsJson(v, capacity);
        // The overload without a capacity serves as the reference: equal texts mean that the
        // bounded writer dropped nothing.
        EXPECT_EQ(bounded, ztjrl::submit::messageArgumentsJson(v));
        EXPECT_LT(bounded.size(), capacity);
    }
}

} // namespace
