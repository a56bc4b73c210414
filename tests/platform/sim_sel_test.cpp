// The simulated SEL: records by position, ranges, clear and the SEL object of the cache.
#include "sim_test_util.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace simtest;

namespace
{

// Exercises the simulated SEL, where records are added directly and read back by zero-based
// position or by an inclusive range through the service calls. The record count is also visible
// through the SEL object of the cache, and the simulator remembers the arguments of the latest
// reads. Records and faults persist between calls, so the fixture resets them around a test, and
// one that needs records adds them itself.
class SimSel : public ::testing::Test
{
  protected:
    void SetUp() override { ztsim_reset(); }
    void TearDown() override { ztsim_reset(); }

    // Adds record n with members derived from n, so each record is recognisable.
    static long addRecord(uint16_t n)
    {
        // Only the low byte of n goes into the event data, which is enough for the small numbers
        // used here.
        const uint8_t data[] = {static_cast<uint8_t>(n), 0x02, 0x03};
        std::string message = "message " + std::to_string(n);
        // Returns the position the record was given, starting at 0. For n = 2 the sensor number is
        // 0x32, the next record id 3 and the severity 2. The timestamp has its top bit set, so it
        // would show up as negative if held as a signed 32-bit value.
        return ztsim_sel_add(n, 0x02, 0x80000000u + n, 0x20, 0x04, 0x0107, 0x30 + n, 0x6F, data,
                             sizeof data, n + 1u, n % 3, message.c_str(), "second");
    }

    static uint32_t cacheCount()
    {
        DA::SEL_gen sel;
        // A fatal assertion needs a function returning void, so a failed read is only noted here
        // and the function still returns a count.
        EXPECT_EQ(DA::SEL::get_object(kSelPath, sel), 0);
        return sel.entryCount();
    }
};

TEST_F(SimSel, RecordByIndexCarriesEveryMember)
{
    EXPECT_EQ(addRecord(1), 0);
    EXPECT_EQ(addRecord(2), 1);
    // Position 1 holds the second record, whose id is 2; the two numberings differ by one in these
    // tests.
    auto [r, rc] = DA::SEL::GetSELRecordUsingIndexNumber(kSelService, kSelPath, 1);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(r.recordId, 2);
    EXPECT_EQ(r.recordType, 0x02);
    EXPECT_EQ(r.timestamp, 0x80000002u);
    EXPECT_EQ(r.generatorId, 0x20);
    EXPECT_EQ(r.evmRev, 0x04);
    EXPECT_EQ(r.sensorType, 0x0107u);
    EXPECT_EQ(r.sensorNumber, 0x32u);
    EXPECT_EQ(r.eventDirType, 0x6F);
    EXPECT_EQ(r.eventData, (std::vector<uint8_t>{0x02, 0x02, 0x03}));
    EXPECT_EQ(r.nextRecordId, 3u);
    EXPECT_EQ(r.severity, 2);
    EXPECT_EQ(r.message, "message 2");
    EXPECT_EQ(r.secondaryText, "second");
    uint32_t index = 0;
    // The return value counts the reads by index, and the output receives the last index asked
    // for.
    EXPECT_EQ(ztsim_sel_last_index(&index), 1u);
    EXPECT_EQ(index, 1u);
}

TEST_F(SimSel, EventDataOfAnyLengthAndEmptyTexts)
{
    // Null data is accepted with a length of zero, and null texts read back as empty strings.
    EXPECT_EQ(ztsim_sel_add(1, 2, 3, 4, 5, 6, 7, 8, nullptr, 0, 9, 1, nullptr, nullptr), 0);
    const uint8_t one[] = {0xAA};
    EXPECT_EQ(ztsim_sel_add(1, 2, 3, 4, 5, 6, 7, 8, one, 1, 9, 1, "m", "s"), 1);
    // Null data with a length of 3 is refused, and the final count of two shows that nothing was
    // stored. The two accepted records share id 1, so ids need not be unique.
    EXPECT_EQ(ztsim_sel_add(1, 2, 3, 4, 5, 6, 7, 8, nullptr, 3, 9, 1, "m", "s"), -1);
    auto first = DA::SEL::GetSELRecordUsingIndexNumber(kSelService, kSelPath, 0);
    EXPECT_TRUE(first.first.eventData.empty());
    EXPECT_EQ(first.first.message, "");
    auto second = DA::SEL::GetSELRecordUsingIndexNumber(kSelService, kSelPath, 1);
    EXPECT_EQ(second.first.eventData, std::vector<uint8_t>{0xAA});
    EXPECT_EQ(ztsim_sel_count(), 2u);
}

TEST_F(SimSel, IndexPastTheEndFails)
{
    EXPECT_NE(DA::SEL::GetSELRecordUsingIndexNumber(kSelService, kSelPath, 0).second, 0);
    addRecord(1);
    auto [r, rc] = DA::SEL::GetSELRecordUsingIndexNumber(kSelService, kSelPath, 1);
    EXPECT_EQ(rc, ZTSIM_SEL_OUT_OF_RANGE);
    // A failed read hands back a record whose id is zero, so callers have to look at the status.
    EXPECT_EQ(r.recordId, 0);
}

TEST_F(SimSel, RangeIsInclusiveOverPositions)
{
    for (uint16_t n = 1; n <= 3; ++n)
        addRecord(n);
    struct Case {
        const char *name;
        uint32_t first, last;
        int rc;
        std::vector<uint16_t> ids;
    };
    // Both ends are positions, so 1 to 1 gives one record. A last position past the end fails
    // outright instead of returning the part that exists. The largest index guards against a
    // bounds check on last + 1, which would wrap to 0 and pass.
    const Case kCases[] = {
        {"all", 0, 2, 0, {1, 2, 3}},
        {"one", 1, 1, 0, {2}},
        {"tail", 1, 2, 0, {2, 3}},
        {"first after last", 2, 1, ZTSIM_SEL_OUT_OF_RANGE, {}},
        {"last past the end", 0, 3, ZTSIM_SEL_OUT_OF_RANGE, {}},
        {"both past the end", 3, 3, ZTSIM_SEL_OUT_OF_RANGE, {}},
        {"largest indices", 0xFFFFFFFFu, 0xFFFFFFFFu, ZTSIM_SEL_OUT_OF_RANGE, {}},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        auto [records, rc] = DA::SELExtended::GetSELRange(kSelService, kSelPath, c.first, c.last);
        EXPECT_EQ(rc, c.rc);
        std::vector<uint16_t> ids;
        for (const auto &r : records)
            ids.push_back(r.recordId);
        EXPECT_EQ(ids, c.ids);
        uint32_t first = 0, last = 0;
        // The requested range is recorded even when the call is refused.
        ztsim_sel_last_range(&first, &last);
        EXPECT_EQ(first, c.first);
        EXPECT_EQ(last, c.last);
    }
}

TEST_F(SimSel, ClearEmptiesAndCacheCountFollows)
{
    EXPECT_EQ(cacheCount(), 0u);
    addRecord(1);
    addRecord(2);
    EXPECT_EQ(cacheCount(), 2u);
    EXPECT_EQ(DA::SEL::ReserveAndClearSel(kSelService, kSelPath), 0);
    EXPECT_EQ(cacheCount(), 0u);
    addRecord(3);
    // Clears directly, without going through the service call tested above.
    ztsim_sel_clear();
    EXPECT_EQ(ztsim_sel_count(), 0u);

    // Starts from a count of 9 to show that a read with the wrong key leaves the object unchanged.
    DA::SEL_gen sel(9);
    EXPECT_EQ(DA::SEL::get_object(kJrlPath, sel), ZTSIM_CACHE_NOT_FOUND);
    EXPECT_EQ(sel.entryCount(), 9u);
}

TEST_F(SimSel, CallsToWrongEndpointThrow)
{
    addRecord(1);
    EXPECT_THROW(DA::SEL::ReserveAndClearSel(kJrlService, kSelPath), std::runtime_error);
    EXPECT_THROW(DA::SEL::GetSELRecordUsingIndexNumber(kSelService, kJrlPath, 0),
                 std::runtime_error);
    // This service and path belong together but name the event log, so a matching pair is not
    // enough.
    EXPECT_THROW(DA::SELExtended::GetSELRange(kJrlService, kJrlPath, 0, 0), std::runtime_error);
    // The refused clear must not have removed the record.
    EXPECT_EQ(ztsim_sel_count(), 1u);
}

TEST_F(SimSel, FaultsReplaceTheAnswer)
{
    addRecord(1);
    // A return fault with status 0 looks like success but yields no records, even though position
    // 0 is filled.
    ztsim_fault("SELExtended::GetSELRange", ZTSIM_FAULT_RETURN, 0, nullptr, 0);
    auto range = DA::SELExtended::GetSELRange(kSelService, kSelPath, 0, 0);
    EXPECT_EQ(range.second, 0);
    EXPECT_TRUE(range.first.empty());

    // The first read passes and the second is faulted, so the same index gives two different
    // answers.
    ztsim_fault("SEL::GetSELRecordUsingIndexNumber", ZTSIM_FAULT_RETURN, 4, nullptr, 1);
    EXPECT_EQ(DA::SEL::GetSELRecordUsingIndexNumber(kSelService, kSelPath, 0).second, 0);
    auto faulted = DA::SEL::GetSELRecordUsingIndexNumber(kSelService, kSelPath, 0);
    EXPECT_EQ(faulted.second, 4);
    EXPECT_EQ(faulted.first.recordId, 0);

    ztsim_fault("SEL::ReserveAndClearSel", ZTSIM_FAULT_RETURN, -3, nullptr, 0);
    EXPECT_EQ(DA::SEL::ReserveAndClearSel(kSelService, kSelPath), -3);
    // The faulted clear reports its status without emptying the SEL.
    EXPECT_EQ(ztsim_sel_count(), 1u);

    ztsim_fault("SEL::get_object", ZTSIM_FAULT_THROW, 0, "cache gone", 0);
    DA::SEL_gen sel;
    EXPECT_THROW(DA::SEL::get_object(kSelPath, sel), std::runtime_error);
    // Setting a fault again for the same operation replaces the earlier one, so the read now
    // returns 8 instead of throwing.
    ztsim_fault("SEL::get_object", ZTSIM_FAULT_RETURN, 8, nullptr, 0);
    EXPECT_EQ(DA::SEL::get_object(kSelPath, sel), 8);

    ztsim_fault("SELExtended::GetSELRange", ZTSIM_FAULT_THROW_OTHER, 1, nullptr, 0);
    EXPECT_ANY_THROW(DA::SELExtended::GetSELRange(kSelService, kSelPath, 0, 0));
    // Both range reads in this test are counted, the one answered by a fault and the one that
    // threw.
    EXPECT_EQ(ztsim_sel_last_range(nullptr, nullptr), 2u);
}

TEST_F(SimSel, ResetEmptiesSelAndObservations)
{
    addRecord(1);
    // Records a range read, so the zero count after the reset shows that it was forgotten.
    DA::SELExtended::GetSELRange(kSelService, kSelPath, 0, 0);
    ztsim_reset();
    EXPECT_EQ(ztsim_sel_count(), 0u);
    EXPECT_EQ(ztsim_sel_last_range(nullptr, nullptr), 0u);
    EXPECT_EQ(ztsim_sel_last_index(nullptr), 0u);
}

} // namespace
