// The simulated object model: lists in the agreed layout, per-interface failures, counters and
// the check that each list goes back to the interface that made it.
#include "zt_objects.h"
#include "ztsim.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{

// Copies the IDs out so that they outlive the list, which the caller still has to release. The
// list must not be null. memcpy reads each field at its byte offset without relying on alignment.
std::vector<uint32_t> idsOf(const void *list)
{
    const auto *b = static_cast<const unsigned char *>(list);
    uint32_t count = 0;
    std::memcpy(&count, b + ZT_OBJLIST_COUNT_OFFSET, sizeof count);
    std::vector<uint32_t> ids(count);
    for (uint32_t i = 0; i < count; ++i)
        std::memcpy(&ids[i], b + ZT_OBJLIST_ID_OFFSET(i), sizeof ids[i]);
    return ids;
}

// Ties each list function to the release function of the same interface, since a list must go back
// to the one that made it. The name selects that interface's counters in the simulator.
struct Family {
    const char *name;
    void *(*list)(const uint32_t *, uint16_t);
    void (*release)(void *);
};

const Family kFamilies[] = {
    {ZTSIM_OBJ_SMIL, SMILListChildOIDByType, SMILFreeGeneric},
    {ZTSIM_OBJ_POPDPDMD, PopDPDMDListChildOIDByType, PopDPDMDFreeGeneric},
};

class ObjectModel : public ::testing::Test
{
  protected:
    void SetUp() override { ztsim_reset(); }
    void TearDown() override { ztsim_reset(); }
};

TEST_F(ObjectModel, ListsSeededChildrenAndRecordsTheQuery)
{
    // The IDs are not in sorted order, and 0x10203040 has four different bytes, so sorting,
    // truncation or a swapped byte order would show up in the comparison.
    const uint32_t ids[] = {7, 0x10203040, 9};
    ztsim_objects_set_children(2, JR_LOG_POPULATOR_OBJ_TYPE, ids, 3);
    for (const Family &f : kFamilies) {
        SCOPED_TRACE(f.name);
        const uint32_t parent = 2;
        void *list = f.list(&parent, JR_LOG_POPULATOR_OBJ_TYPE);
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(idsOf(list), (std::vector<uint32_t>{7, 0x10203040, 9}));
        // Live lists are those handed out and not yet released. Counters are separate per
        // interface, so the second pass of the loop also starts from 0 and sees 1.
        EXPECT_EQ(ztsim_objects_live(f.name), 1u);
        f.release(list);
        EXPECT_EQ(ztsim_objects_live(f.name), 0u);
        EXPECT_EQ(ztsim_objects_list_calls(f.name), 1u);
        EXPECT_EQ(ztsim_objects_free_calls(f.name), 1u);
        uint32_t p = 0;
        uint16_t t = 0;
        ASSERT_EQ(ztsim_objects_last_query(f.name, &p, &t), 1);
        EXPECT_EQ(p, 2u);
        EXPECT_EQ(t, JR_LOG_POPULATOR_OBJ_TYPE);
    }
    EXPECT_EQ(ztsim_objects_bad_frees(), 0u);
}

TEST_F(ObjectModel, EmptyUnknownAndFailedLookups)
{
    // Seeding zero children differs from seeding nothing: the first gives an empty list that must
    // be released, while an unseeded parent, an unseeded type or a null parent gives null.
    ztsim_objects_set_children(2, 0x240, nullptr, 0);
    const uint32_t parent = 2, other = 3;
    for (const Family &f : kFamilies) {
        SCOPED_TRACE(f.name);
        void *empty = f.list(&parent, 0x240);
        ASSERT_NE(empty, nullptr);
        EXPECT_TRUE(idsOf(empty).empty());
        f.release(empty);
        EXPECT_EQ(f.list(&other, 0x240), nullptr);
        EXPECT_EQ(f.list(&parent, 0x241), nullptr);
        EXPECT_EQ(f.list(nullptr, 0x240), nullptr);
        f.release(nullptr);
    }
    // A failure switch affects only its own interface.
    ztsim_objects_fail(ZTSIM_OBJ_SMIL, 1);
    EXPECT_EQ(SMILListChildOIDByType(&parent, 0x240), nullptr);
    void *list = PopDPDMDListChildOIDByType(&parent, 0x240);
    EXPECT_NE(list, nullptr);
    PopDPDMDFreeGeneric(list);
    // Clearing the switch brings the list back without seeding again, so a forced failure hides
    // the children but does not erase them.
    ztsim_objects_fail(ZTSIM_OBJ_SMIL, 0);
    list = SMILListChildOIDByType(&parent, 0x240);
    EXPECT_NE(list, nullptr);
    SMILFreeGeneric(list);
    // Removing the entry makes the lookup return null again, unlike the entry seeded with zero
    // children.
    ztsim_objects_remove_children(2, 0x240);
    EXPECT_EQ(SMILListChildOIDByType(&parent, 0x240), nullptr);
}

TEST_F(ObjectModel, ListReleasedThroughTheOtherInterfaceIsCaught)
{
    const uint32_t id = 5, parent = 2;
    ztsim_objects_set_children(2, 0x240, &id, 1);
    void *list = SMILListChildOIDByType(&parent, 0x240);
    ASSERT_NE(list, nullptr);
    // The wrong release is counted and otherwise ignored: the list stays live under its own
    // interface, which is why releasing it properly afterwards is still valid.
    PopDPDMDFreeGeneric(list);
    EXPECT_EQ(ztsim_objects_bad_frees(), 1u);
    EXPECT_EQ(ztsim_objects_live(ZTSIM_OBJ_SMIL), 1u);
    SMILFreeGeneric(list);
    EXPECT_EQ(ztsim_objects_live(ZTSIM_OBJ_SMIL), 0u);
}

TEST_F(ObjectModel, ResetForgetsTheModelButKeepsHeldListsReleasable)
{
    const uint32_t id = 5, parent = 2;
    ztsim_objects_set_children(2, 0x240, &id, 1);
    void *list = PopDPDMDListChildOIDByType(&parent, 0x240);
    ASSERT_NE(list, nullptr);
    // Reset drops children, counters and the last query, but not the memory of a list a caller
    // still holds. Releasing that list later must neither count as a bad free nor leave the live
    // count off zero.
    ztsim_reset();
    EXPECT_EQ(ztsim_objects_list_calls(ZTSIM_OBJ_POPDPDMD), 0u);
    EXPECT_EQ(ztsim_objects_last_query(ZTSIM_OBJ_POPDPDMD, nullptr, nullptr), 0);
    EXPECT_EQ(PopDPDMDListChildOIDByType(&parent, 0x240), nullptr);
    PopDPDMDFreeGeneric(list);
    EXPECT_EQ(ztsim_objects_bad_frees(), 0u);
    EXPECT_EQ(ztsim_objects_live(ZTSIM_OBJ_POPDPDMD), 0u);
}

} // namespace
