// The simulated registry, attribute store, key search, symbol resolver and libcfgda: the
// behaviour the library's tests rely on when they read what reached these components.
#include "cfgda.h"
#include "zt_config.h"
#include "zt_msgreg.h"
#include "ztsim.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace
{

// The simulated stores sit behind free functions and keep their state between calls, so each test
// resets them on both sides: seeds, forced answers and call counters left by one test would
// otherwise change the counts the next one checks.
class Stores : public ::testing::Test
{
  protected:
    void SetUp() override { ztsim_reset(); }
    void TearDown() override { ztsim_reset(); }
};

TEST_F(Stores, RegistryAnswersPerMessageAndRecordsTheQuery)
{
    ztsim_registry_set_test_args("LOG006", "a;b");
    ztsim_registry_set_status("ZTX001", 77);
    char buf[16];
    // Filling the buffer with 'x' leaves no stray NUL in it, so the string comparison passes only
    // if the call wrote its own terminator.
    std::memset(buf, 'x', sizeof buf);
    EXPECT_EQ(MsgRegGetTestArgsByMsgID("LOG006", "en", buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "a;b");
    // IDs match by exact case: "log006" does not find the text seeded for "LOG006" and gets 295,
    // the answer for an ID without a seed.
    EXPECT_EQ(MsgRegGetTestArgsByMsgID("log006", "en", buf, sizeof buf), 295);
    EXPECT_EQ(MsgRegGetTestArgsByMsgID("ZTX001", "en", buf, sizeof buf), 77);
    EXPECT_NE(MsgRegGetTestArgsByMsgID("LOG006", "en", buf, 3), 0); // "a;b" + NUL needs 4
    // Failed queries count too: the hit, the wrong case, the forced status and the short buffer
    // make 4. The last query read below is therefore the short one, with size 3.
    EXPECT_EQ(ztsim_registry_test_args_calls(), 4u);
    char id[16], lang[8];
    uint32_t size = 0;
    ASSERT_EQ(ztsim_registry_last_test_args_query(id, sizeof id, lang, sizeof lang, &size), 1);
    EXPECT_STREQ(id, "LOG006");
    EXPECT_STREQ(lang, "en");
    EXPECT_EQ(size, 3u);

    ztsim_registry_set_validate_result(0x2C14);
    EXPECT_EQ(MsgRegValidateContentByMsgID("AB12", 3, 0x1111, 0x2222), 0x2C14);
    uint16_t value = 0;
    uintptr_t a1 = 0, a2 = 0;
    ASSERT_EQ(ztsim_registry_last_validate(id, sizeof id, &value, &a1, &a2), 1);
    EXPECT_STREQ(id, "AB12");
    EXPECT_EQ(value, 3);
    EXPECT_EQ(a1, 0x1111u);
    EXPECT_EQ(a2, 0x2222u);
}

TEST_F(Stores, AttributeStoreReadsFailuresAndBounds)
{
    ztsim_config_set_attr("K.Text", "hello");
    ztsim_config_set_attr_int("K.Int", -7);
    char buf[8];
    // The size goes in as the room available and comes back as the bytes used: 8 in, 6 out for the
    // five letters of "hello" and its NUL.
    uint32_t size = sizeof buf;
    ASSERT_EQ(CfgGetAttribute("K.Text", buf, &size, sizeof buf), 0);
    EXPECT_STREQ(buf, "hello");
    EXPECT_EQ(size, 6u);
    size = 5; // "hello" + NUL does not fit 5 bytes
    // A failed read must leave both outputs alone. The 'x' fill and the unchanged 5 show that
    // neither the buffer nor the size was touched, although the capacity argument of 8 would have
    // been enough.
    std::memset(buf, 'x', sizeof buf);
    EXPECT_NE(CfgGetAttribute("K.Text", buf, &size, sizeof buf), 0);
    EXPECT_EQ(buf[0], 'x');
    EXPECT_EQ(size, 5u);
    // The record keeps the size as it was passed in, even for a read that failed: 5 for the size
    // and 8 for the capacity.
    uint32_t sizeIn = 0, cap = 0;
    ASSERT_EQ(ztsim_config_last_attr_read("K.Text", &sizeIn, &cap, nullptr), 1);
    EXPECT_EQ(sizeIn, 5u);
    EXPECT_EQ(cap, 8u);

    int32_t v = 0;
    ASSERT_EQ(CfgGetAttributeInt("K.Int", &v, 2), 0);
    EXPECT_EQ(v, -7);
    int32_t kind = 0;
    ASSERT_EQ(ztsim_config_last_attr_read("K.Int", nullptr, nullptr, &kind), 1);
    EXPECT_EQ(kind, 2);
    // 99 is a marker: reading a text attribute as an integer and reading a missing one both fail,
    // and neither may overwrite the caller's value.
    v = 99;
    EXPECT_NE(CfgGetAttributeInt("K.Text", &v, 2), 0);
    EXPECT_NE(CfgGetAttributeInt("K.Missing", &v, 2), 0);
    EXPECT_EQ(v, 99);
    ztsim_config_fail_attr("K.Int", 0x30000);
    EXPECT_EQ(CfgGetAttributeInt("K.Int", &v, 2), 0x30000);
    // Counters are kept per attribute, and a forced failure still counts: one good read and one
    // failed read of K.Int make 2, without the reads of K.Text and K.Missing.
    EXPECT_EQ(ztsim_config_attr_calls("K.Int"), 2u);
}

TEST_F(Stores, KeySearchByPrefixAndForcedAnswers)
{
    ztsim_config_add_key("Varon.Embedded.1#A");
    ztsim_config_add_key("Varon.Embedded.1#B");
    ztsim_config_add_key("System.Embedded.1#C");
    // The list is one allocated block that the caller releases with free: a 4-byte count, then the
    // key text starting at offset 4. The count is copied out with memcpy because the block is
    // untyped.
    void *list = nullptr;
    EXPECT_EQ(get_keys_by_partial_key_inC("Varon.Embedded.1#", &list), 2);
    ASSERT_NE(list, nullptr);
    uint32_t count = 0;
    std::memcpy(&count, list, sizeof count);
    EXPECT_EQ(count, 2u);
    EXPECT_STREQ(static_cast<char *>(list) + 4, "Varon.Embedded.1#A");
    std::free(list);

    // No match is not a null list: the call returns 0 with an allocated block whose count is 0,
    // and that block still has to be freed.
    EXPECT_EQ(get_keys_by_partial_key_inC("None#", &list), 0);
    ASSERT_NE(list, nullptr);
    std::memcpy(&count, list, sizeof count);
    EXPECT_EQ(count, 0u);
    std::free(list);

    // The return value and the list can be made to disagree. Here the call claims 5 keys but sets
    // the list to null, which also replaces the pointer freed just above.
    ztsim_config_keys_answer(ZTSIM_KEYS_NULL, 5);
    EXPECT_EQ(get_keys_by_partial_key_inC("Varon.Embedded.1#", &list), 5);
    EXPECT_EQ(list, nullptr);
    // The opposite case: the return value is forced to 0 although the prefix matches, and a list
    // is still handed out. A caller that frees only on a positive return would leak it.
    ztsim_config_keys_answer(ZTSIM_KEYS_FORCE_RET, 0);
    EXPECT_EQ(get_keys_by_partial_key_inC("Varon.Embedded.1#", &list), 0);
    ASSERT_NE(list, nullptr);
    std::free(list);
    // Forced answers count like real searches, two of each here.
    EXPECT_EQ(ztsim_config_keys_calls(), 4u);
    char last[32];
    ASSERT_EQ(ztsim_config_last_partial_key(last, sizeof last), 1);
    EXPECT_STREQ(last, "Varon.Embedded.1#");
}

TEST_F(Stores, ResolverLoadsLibcfgdaWhoseCallsAreRecorded)
{
    // The resolver returns an untyped address, so the cast to the function type is what fixes the
    // arguments. Nothing checks at run time that the type fits the symbol.
    auto fn = reinterpret_cast<CfgDASetEventFilterByMsgID_fn>(
        utl_resolve_symbol("CfgDASetEventFilterByMsgID", CFGDA_LIBRARY_NAME));
    ASSERT_NE(fn, nullptr);
    ztsim_cfgda_set_result(ZTSIM_CFGDA_SET_BY_MSGID, 42);
    EXPECT_EQ(fn(2, 3, 0xABCD), 42);
    ztsim_cfgda_args a{};
    ASSERT_EQ(ztsim_cfgda_last(ZTSIM_CFGDA_SET_BY_MSGID, &a), 1);
    EXPECT_EQ(a.category, 2);
    EXPECT_EQ(a.severity, 3);
    EXPECT_EQ(a.actions, 0xABCDu);

    auto get = reinterpret_cast<CfgDAGetEventFilterByMsgID_fn>(
        utl_resolve_symbol("CfgDAGetEventFilterByMsgID", CFGDA_LIBRARY_NAME));
    ASSERT_NE(get, nullptr);
    // The bytes run 1, 2, 3 and so on, so a record that was shifted, cut short or left zeroed
    // would not compare equal.
    CfgDAEvtFltrObjs objs;
    for (size_t i = 0; i < sizeof objs.bytes; ++i)
        objs.bytes[i] = static_cast<uint8_t>(i + 1);
    EXPECT_EQ(get(nullptr, 0xFFFF, 1, objs), 0);
    ASSERT_EQ(ztsim_cfgda_last(ZTSIM_CFGDA_GET_BY_MSGID, &a), 1);
    // A null message ID is recorded as a flag, which keeps it apart from an ID that is present.
    EXPECT_EQ(a.hasMsgID, 0);
    EXPECT_EQ(std::memcmp(a.objs, objs.bytes, sizeof a.objs), 0);

    ztsim_resolve_fail("CfgDASetEventFilterByMsgID", 1);
    EXPECT_EQ(utl_resolve_symbol("CfgDASetEventFilterByMsgID", CFGDA_LIBRARY_NAME), nullptr);
    // A refused lookup is counted as well: one success before the switch and one failure after it.
    EXPECT_EQ(ztsim_resolve_calls("CfgDASetEventFilterByMsgID"), 2u);
    EXPECT_EQ(utl_resolve_symbol("NoSuchFunction", CFGDA_LIBRARY_NAME), nullptr);
}

TEST_F(Stores, ResolverRefusesPathsAndUnknownLibraries)
{
    // A library must be given by bare name: an empty name, a relative path, an absolute path and
    // an unknown name all resolve to null.
    const char *const kBad[] = {"", "../libcfgda.so.1.0.0", "/lib/libcfgda.so.1.0.0",
                                "libnothere.so.1"};
    for (const char *lib : kBad) {
        SCOPED_TRACE(lib);
        EXPECT_EQ(utl_resolve_symbol("CfgDASetEventFilterByArray", lib), nullptr);
    }
    ztsim_resolve_set_dir("/nonexistent");
    EXPECT_EQ(utl_resolve_symbol("CfgDASetEventFilterByArray", CFGDA_LIBRARY_NAME), nullptr);
    // Passing null restores the default directory. The lookup that then succeeds shows that the
    // earlier nulls came from the library argument or the directory, not from a missing symbol.
    ztsim_resolve_set_dir(nullptr);
    EXPECT_NE(utl_resolve_symbol("CfgDASetEventFilterByArray", CFGDA_LIBRARY_NAME), nullptr);
}

} // namespace
