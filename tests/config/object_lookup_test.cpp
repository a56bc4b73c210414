// The log populator's object identifier: lookup, cache, retry after a failure; and the
// filter-match predicate.
#include "config/config_internal.hpp"

#include "common/dlog_capture.hpp"
#include "ztjrlwrap.h"
#include "ztsim.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{

// The lookup has to ask for exactly this parent and type; the first test reads the last query back
// to confirm it.
constexpr uint32_t kParent = 2;
constexpr uint16_t kPopulatorType = 0x240;

class ObjectLookup : public ::testing::Test
{
  protected:
    // Starting with an empty cache makes the first call in a test do a real lookup, which the call
    // counts rely on.
    void SetUp() override { ztjrl::config::forgetObjectIdForTests(); }
    void TearDown() override { ztjrl::config::forgetObjectIdForTests(); }

    // As a fixture member it is built before SetUp and destroyed after TearDown, so it covers the
    // whole test body.
    zttest::DlogCapture cap;
};

TEST_F(ObjectLookup, FirstChildIsFoundCachedAndTheListReleased)
{
    // Two children are offered so that the choice is visible: the answer must be 0x1234, not 0x99.
    const uint32_t ids[] = {0x1234, 0x99};
    ztsim_objects_set_children(kParent, kPopulatorType, ids, 2);
    uint32_t oid = 0;
    ASSERT_EQ(GetJRLObjOID(&oid), 0);
    EXPECT_EQ(oid, 0x1234u);
    // The cache is a flag and a value, both readable from outside; the flag tells a stored
    // identifier from an unset one.
    EXPECT_EQ(gBGlobalOIDSet, 1);
    EXPECT_EQ(gJRLObjId, 0x1234u);
    uint32_t parent = 0;
    uint16_t type = 0;
    ASSERT_EQ(ztsim_objects_last_query(ZTSIM_OBJ_SMIL, &parent, &type), 1);
    EXPECT_EQ(parent, kParent);
    EXPECT_EQ(type, kPopulatorType);
    EXPECT_EQ(ztsim_objects_live(ZTSIM_OBJ_SMIL), 0u);
    EXPECT_EQ(ztsim_objects_bad_frees(), 0u);
    EXPECT_TRUE(cap.has("JRLWRAP: GetJRLObjOID: entry\n", 9));
    EXPECT_TRUE(cap.has("JRLWRAP: GetJRLObjOID: exit, returning 0\n", 9));

    // The object model changes; the cached identifier is still the answer.
    const uint32_t other = 0x5678;
    ztsim_objects_set_children(kParent, kPopulatorType, &other, 1);
    oid = 0;
    ASSERT_EQ(GetJRLObjOID(&oid), 0);
    EXPECT_EQ(oid, 0x1234u);
    // Still one list call after two requests: the second was answered without asking the object
    // model.
    EXPECT_EQ(ztsim_objects_list_calls(ZTSIM_OBJ_SMIL), 1u);
    EXPECT_EQ(ztsim_objects_list_calls(ZTSIM_OBJ_POPDPDMD), 0u);
}

TEST_F(ObjectLookup, FailedLookupLeavesTheCacheEmptyAndIsRetried)
{
    struct Case {
        const char *name;
        bool seedEmpty; // false: the object model has no list at all
        const char *line;
    };
    constexpr Case kCases[] = {
        {"no list", false, "JRLWRAP: GetJRLObjOID: cannot get JR_LOG_POPULATOR_OBJ_TYPE\n"},
        {"empty list", true, "JRLWRAP: GetJRLObjOID: objList has no objects\n"},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        // Both cases share one fixture and SetUp ran just once, so the simulator and the cache are
        // cleared here; otherwise the second case would find identifier 41 cached by the first.
        ztsim_reset();
        ztsim_dlog_capture(1);
        ztjrl::config::forgetObjectIdForTests();
        if (c.seedEmpty)
            ztsim_objects_set_children(kParent, kPopulatorType, nullptr, 0);
        // A recognisable value shows that a failed lookup leaves the caller's variable untouched.
        uint32_t oid = 0xCAFE;
        EXPECT_EQ(GetJRLObjOID(&oid), SM_STATUS_FAILURE);
        EXPECT_EQ(oid, 0xCAFEu);
        EXPECT_EQ(gBGlobalOIDSet, 0);
        EXPECT_TRUE(cap.has(c.line, 8)) << cap.dump();
        EXPECT_TRUE(cap.has("JRLWRAP: GetJRLObjOID: exit, returning -1\n", 9));
        // Holds for the empty list too: it was obtained, so it has to be released although it
        // yields nothing.
        EXPECT_EQ(ztsim_objects_live(ZTSIM_OBJ_SMIL), 0u);

        const uint32_t id = 41;
        ztsim_objects_set_children(kParent, kPopulatorType, &id, 1);
        EXPECT_EQ(GetJRLObjOID(&oid), 0);
        EXPECT_EQ(oid, 41u);
        // One failed and one successful lookup make two; a remembered failure would have left the
        // count at one.
        EXPECT_EQ(ztsim_objects_list_calls(ZTSIM_OBJ_SMIL), 2u);
    }
}

TEST_F(ObjectLookup, NullOutPointerIsRefusedWithoutALookup)
{
    // A valid child is present, so the refusal can come only from the null pointer.
    const uint32_t id = 41;
    ztsim_objects_set_children(kParent, kPopulatorType, &id, 1);
    EXPECT_EQ(GetJRLObjOID(nullptr), SM_STATUS_FAILURE);
    EXPECT_EQ(ztsim_objects_list_calls(ZTSIM_OBJ_SMIL), 0u);
    EXPECT_EQ(gBGlobalOIDSet, 0);
}

TEST_F(ObjectLookup, EsmLogObjectLookupAlwaysFails)
{
    uint32_t oid = 7;
    EXPECT_EQ(GetESMLogObjOID(&oid), SM_STATUS_FAILURE);
    // The variable keeps its 7, and the count below shows that no object list was requested
    // either.
    EXPECT_EQ(oid, 7u);
    EXPECT_EQ(GetESMLogObjOID(nullptr), SM_STATUS_FAILURE);
    EXPECT_EQ(ztsim_objects_list_calls(ZTSIM_OBJ_SMIL), 0u);
}

// ---- ProcessUserInputs --------------------------------------------------------------------

struct Operand {
    // Raw memory stands for either operand. It starts zeroed, so text copied in by the helpers
    // below ends with a zero byte.
    unsigned char bytes[64] = {};
};

// Lays out the object side: keys at bytes 40 and 42, text from byte 44. At most 19 characters are
// copied, so byte 63 stays zero and ends the text.
Operand object(uint16_t first, uint16_t second, const char *text)
{
    Operand o;
    std::memcpy(o.bytes + 40, &first, 2);
    std::memcpy(o.bytes + 42, &second, 2);
    std::strncpy(reinterpret_cast<char *>(o.bytes + 44), text, 19);
    return o;
}

// Lays out the filter side: keys at bytes 0 and 2, prefix from byte 8. Forty characters at most
// reach byte 47, and byte 48 stays zero.
Operand filter(uint16_t first, uint16_t second, const char *prefix)
{
    Operand f;
    std::memcpy(f.bytes + 0, &first, 2);
    std::memcpy(f.bytes + 2, &second, 2);
    std::strncpy(reinterpret_cast<char *>(f.bytes + 8), prefix, 40);
    return f;
}

TEST(ProcessUserInputs, MatchesKeysAndTextPrefix)
{
    struct Case {
        const char *name;
        uint16_t fFirst, fSecond;
        const char *prefix;
        uint16_t oFirst, oSecond;
        const char *text;
        int32_t match;
    };
    // A filter key of 0xFFFF accepts any object key, and an empty prefix accepts any text. All
    // three conditions must hold together: in the last row key 2 and prefix ZTX fit, but 3 against
    // 4 gives 0.
    constexpr Case kCases[] = {
        {"all any", 0xFFFF, 0xFFFF, "", 7, 9, "whatever", 1},
        {"all any, empty text", 0xFFFF, 0xFFFF, "", 0, 0, "", 1},
        {"first key equal", 3, 0xFFFF, "", 3, 1, "x", 1},
        {"first key differs", 3, 0xFFFF, "", 4, 1, "x", 0},
        {"second key equal", 0xFFFF, 5, "", 1, 5, "x", 1},
        {"second key differs", 0xFFFF, 5, "", 1, 6, "x", 0},
        {"prefix of the text", 0xFFFF, 0xFFFF, "AB", 0, 0, "ABC", 1},
        {"prefix equals the text", 0xFFFF, 0xFFFF, "AB", 0, 0, "AB", 1},
        {"text shorter than prefix", 0xFFFF, 0xFFFF, "AB", 0, 0, "A", 0},
        {"prefix differs", 0xFFFF, 0xFFFF, "AB", 0, 0, "AC", 0},
        {"prefix is case sensitive", 0xFFFF, 0xFFFF, "ab", 0, 0, "AB", 0},
        {"all three", 2, 3, "ZTX", 2, 3, "ZTX1001", 1},
        {"all but the second key", 2, 3, "ZTX", 2, 4, "ZTX1001", 0},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        Operand f = filter(c.fFirst, c.fSecond, c.prefix);
        Operand o = object(c.oFirst, c.oSecond, c.text);
        // The object goes first and the filter second; the two layouts differ, so the arguments
        // cannot be swapped.
        EXPECT_EQ(ProcessUserInputs(o.bytes, f.bytes), c.match);
    }
}

TEST(ProcessUserInputs, NullOperandsMatchNothing)
{
    // This filter would match any object, so a result of 0 is due to the null operand alone.
    Operand f = filter(0xFFFF, 0xFFFF, "");
    Operand o = object(1, 1, "x");
    EXPECT_EQ(ProcessUserInputs(o.bytes, nullptr), 0);
    EXPECT_EQ(ProcessUserInputs(nullptr, f.bytes), 0);
}

} // namespace
