// Message-argument builders: the toolkit's from a pointer array and the interface layer's from
// packed strings. Both share one algorithm, so every case runs through both.
#include "common/dlog_capture.hpp"
#include "ztjrlwrap.h"
#include "record/toolkit_internal.hpp"
#include "record_bytes.hpp"
#include "ztsim.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

using namespace zttest;

// Capacity beyond what a builder wrote still holds this character, so a check can tell a NUL the
// builder stored from a byte it never touched.
constexpr char kFill = '#';

// What one builder call left behind. On success size is the number of bytes used, closing NUL
// included; on failure it is the room that was still free, so its meaning depends on status.
struct Result {
    int32_t status;
    uint32_t size;
    std::string buffer; // the whole caller buffer afterwards
};

enum class Builder { Toolkit, Packed };

// Runs one builder over args with a buffer of capacity bytes pre-filled with kFill.
Result run(Builder which, const std::vector<std::string> &args, int32_t count, uint32_t capacity)
{
    // With capacity 0 the string still gives a valid data() pointer, so the "no room at all" case
    // tests the size and not a null buffer.
    std::string buf(capacity, kFill);
    uint32_t size = capacity;
    int32_t status;
    if (which == Builder::Toolkit) {
        // The array holds pointers into the strings of args, which the caller keeps alive for the
        // whole call. The count passed below comes from the case and not from this array, so a
        // test can claim 0 or -1 arguments.
        std::vector<const char *> ptrs;
        for (const std::string &a : args)
            ptrs.push_back(a.c_str());
        status = JRLOGSUPTBuildMsgArgsBuffer(ptrs.data(), count, buf.data(), &size);
    } else {
        // Taking size() + 1 bytes carries each string's own NUL along, so "A" and "BC" become the
        // five bytes A, NUL, B, C, NUL. These NULs are the only separators the packed builder
        // gets.
        std::string packed;
        for (const std::string &a : args)
            packed.append(a.c_str(), a.size() + 1);
        status = BuildMsgArgsBuffer(packed.data(), count, buf.data(), &size);
    }
    return {status, size, buf};
}

const char *name_of(Builder b)
{
    return b == Builder::Toolkit ? "toolkit" : "packed";
}

constexpr Builder kBuilders[] = {Builder::Toolkit, Builder::Packed};

TEST(MsgArgs, BuildsEscapedArgumentsWithTheirNuls)
{
    const std::string s255(255, 'a');
    // Each argument needs its escaped length plus a NUL, and one more byte must stay free for the
    // NUL that closes the list. "A" and "BC" take 2 + 3 + 1 = 6 bytes. With 5, "A" leaves 3, which
    // "BC" and its NUL would fill, so the call fails with size 3 and the fill intact behind "A".
    struct Case {
        const char *name;
        std::vector<std::string> args;
        uint32_t capacity;
        int32_t want;
        uint32_t size;       // *pSize afterwards
        std::string written; // leading bytes of the buffer afterwards
    };
    // The sizes count escaped text: "a<b" grows to the six characters a&lt;b, and two NULs make 8.
    // An empty argument still costs its own NUL, which gives 2, and 255 characters give 257.
    const Case kCases[] = {
        {"A and BC in 6 bytes", {"A", "BC"}, 6, 0, 6, std::string("A\0BC\0\0", 6)},
        {"A and BC in 5 bytes",
         {"A", "BC"},
         5,
         JRL_STATUS_MSGARGS_TOO_LARGE,
         3,
         std::string("A\0###", 5)},
        {"escaped", {"a<b"}, 16, 0, 8, std::string("a&lt;b\0\0", 8)},
        {"empty argument", {""}, 4, 0, 2, std::string("\0\0##", 4)},
        {"no room at all", {"A"}, 0, JRL_STATUS_MSGARGS_TOO_LARGE, 0, ""},
        {"argument fills all but the closing NUL", {"AB"}, 4, 0, 4, std::string("AB\0\0", 4)},
        {"argument would take the closing NUL",
         {"ABC"},
         4,
         JRL_STATUS_MSGARGS_TOO_LARGE,
         4,
         "####"},
        {"255 characters", {s255}, 300, 0, 257, s255 + std::string("\0\0", 2)},
    };
    for (Builder b : kBuilders) {
        for (const Case &c : kCases) {
            SCOPED_TRACE(std::string(name_of(b)) + ": " + c.name);
            Result r = run(b, c.args, static_cast<int32_t>(c.args.size()), c.capacity);
            EXPECT_EQ(r.status, c.want);
            EXPECT_EQ(r.size, c.size);
            // Only as many leading bytes as the case spells out are compared. Cases that end in
            // '#' thereby also prove that nothing was written past the expected end.
            EXPECT_EQ(r.buffer.substr(0, c.written.size()), c.written);
        }
    }
}

TEST(MsgArgs, RefusesBadArguments)
{
    // One character over the limit before escaping. It is reported with a different status from
    // text that only grows too long through escaping: each of the 60 "&" becomes the five
    // characters &amp;, giving 300.
    const std::string s256(256, 'a');
    // 60 "&" escape to 300 characters: fine before escaping, too long after.
    const std::string amps(60, '&');
    struct Case {
        const char *name;
        std::vector<std::string> args;
        int32_t count;
        int32_t want;
        const char *toolkitLine;
        const char *packedLine;
    };
    // Every case runs with 16 bytes of room. The two overlong strings would not fit either, yet
    // they expect their own statuses, so the length checks have to come before the room check. In
    // "too large" the first argument takes 9 bytes, and the 7 left cannot hold the second.
    const Case kCases[] = {
        {"count 0",
         {"A"},
         0,
         SM_STATUS_INVALID_COUNT,
         "JRLOGSUPTBuildMsgArgsBuffer: ERROR: count = 0 is less than 0\n",
         "JRLWRAP: BuildMsgArgsBuffer: ERROR: count = 0 is less than 0\n"},
        {"count -1",
         {"A"},
         -1,
         SM_STATUS_INVALID_COUNT,
         "JRLOGSUPTBuildMsgArgsBuffer: ERROR: count = -1 is less than 0\n",
         "JRLWRAP: BuildMsgArgsBuffer: ERROR: count = -1 is less than 0\n"},
        {"256 characters", {s256}, 1, JRL_STATUS_INVALID_STRING, nullptr, nullptr},
        {"too long once escaped", {amps}, 1, SM_STATUS_DATA_OUT_OF_RANGE, nullptr, nullptr},
        {"non-printable",
         {"A", "B\tC"},
         2,
         SM_STATUS_INVALID_PARAMETER,
         "JRLOGSUPTBuildMsgArgsBuffer: ERROR: JRLOGSUPTValidateAsciiString() returned 271 for "
         "string B\tC \n",
         "JRLWRAP: BuildMsgArgsBuffer: ERROR: JRLOGSUPTValidateAsciiString() returned 271 for "
         "string B\tC \n"},
        {"too large",
         {"ABCDEFGH", "IJKLMNOP"},
         2,
         JRL_STATUS_MSGARGS_TOO_LARGE,
         "JRLOGSUPTBuildMsgArgsBuffer: pMsgArgsBuf not big enough to hold all the arguments\n",
         "JRLWRAP: BuildMsgArgsBuffer: pMsgArgsBuf not big enough to hold all the arguments\n"},
    };
    for (Builder b : kBuilders) {
        for (const Case &c : kCases) {
            SCOPED_TRACE(std::string(name_of(b)) + ": " + c.name);
            // A new capture for each case, opened before the call, keeps a line logged by an
            // earlier case from satisfying this one.
            DlogCapture cap;
            Result r = run(b, c.args, c.count, 16);
            EXPECT_EQ(r.status, c.want);
            const char *line = b == Builder::Toolkit ? c.toolkitLine : c.packedLine;
            // Cases without a line check the status alone.
            if (line) {
                EXPECT_TRUE(cap.has(line, 8)) << cap.dump();
            }
        }
    }
}

TEST(MsgArgs, FailureKeepsWhatWasCopiedAndReportsTheRoomLeft)
{
    for (Builder b : kBuilders) {
        SCOPED_TRACE(name_of(b));
        // "AB" and its NUL use 3 of the 16 bytes, so 13 are reported when the control character in
        // the second argument stops the build. The fourth byte is still '#', which shows that the
        // closing NUL is not written on failure.
        Result r = run(b, {"AB", "C\x01"}, 2, 16);
        EXPECT_EQ(r.status, SM_STATUS_INVALID_PARAMETER);
        EXPECT_EQ(r.size, 13u);
        EXPECT_EQ(r.buffer.substr(0, 4), std::string("AB\0#", 4));
    }
}

TEST(MsgArgs, EscaperFailure)
{
    for (Builder b : kBuilders) {
        SCOPED_TRACE(name_of(b));
        DlogCapture cap;
        // Armed inside the loop so that each builder meets the failure at its second argument. By
        // then "one" and its NUL have used 4 of the 32 bytes, hence the 28 below.
        ztsim_fail_escape(2);
        Result r = run(b, {"one", "two"}, 2, 32);
        EXPECT_EQ(r.status, SM_STATUS_FAILURE);
        EXPECT_EQ(r.size, 28u);
        const char *line =
            b == Builder::Toolkit
                ? "JRLOGSUPTBuildMsgArgsBuffer: ERROR: SMXGEscapeXMLUTF8Str() returned NULL for "
                  "string two \n"
                : "JRLWRAP: BuildMsgArgsBuffer: ERROR: SMXGEscapeXMLUTF8Str() returned NULL for "
                  "string two \n";
        EXPECT_TRUE(cap.has(line, 8)) << cap.dump();
    }
}

TEST(MsgArgs, PackedBuilderTracesEachArgument)
{
    DlogCapture cap;
    ASSERT_EQ(run(Builder::Packed, {"x", "y"}, 2, 16).status, 0);
    EXPECT_TRUE(cap.has("JRLWRAP: BuildMsgArgsBuffer: Enter\n", 8));
    EXPECT_TRUE(cap.has("JRLWRAP: BuildMsgArgsBuffer:  tmp =  x \n", 8)) << cap.dump();
    EXPECT_TRUE(cap.has("JRLWRAP: BuildMsgArgsBuffer:  tmp =  y \n", 8));
}

TEST(MsgArgs, PackedBuilderReadsOnlyCountStrings)
{
    // Three strings stored, two asked for: the third stays out.
    const char packed[] = "a\0b\0c";
    char buf[16];
    uint32_t size = sizeof buf;
    ASSERT_EQ(BuildMsgArgsBuffer(packed, 2, buf, &size), 0);
    // Building the string from the reported size checks size and content together: two arguments
    // of 2 bytes each plus the closing NUL make 5.
    EXPECT_EQ(std::string(buf, size), std::string("a\0b\0\0", 5));
}

TEST(MsgArgs, RefusesNullPointers)
{
    char buf[8];
    uint32_t size = sizeof buf;
    const char *args[] = {"a"};
    EXPECT_EQ(JRLOGSUPTBuildMsgArgsBuffer(nullptr, 1, buf, &size), SM_STATUS_INVALID_PARAMETER);
    EXPECT_EQ(JRLOGSUPTBuildMsgArgsBuffer(args, 1, nullptr, &size), SM_STATUS_INVALID_PARAMETER);
    EXPECT_EQ(JRLOGSUPTBuildMsgArgsBuffer(args, 1, buf, nullptr), SM_STATUS_INVALID_PARAMETER);
    EXPECT_EQ(BuildMsgArgsBuffer(nullptr, 1, buf, &size), SM_STATUS_INVALID_PARAMETER);
    // A NULL entry in the array is an argument that fails the text rules.
    const char *withNull[] = {"a", nullptr};
    // The array itself is valid here, so the status is that of a bad string and not of a bad
    // parameter. The packed form has no counterpart, since it holds no pointers.
    EXPECT_EQ(JRLOGSUPTBuildMsgArgsBuffer(withNull, 2, buf, &size), JRL_STATUS_INVALID_STRING);
}

} // namespace
