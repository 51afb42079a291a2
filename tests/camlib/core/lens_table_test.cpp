/*
 * Checks the built-in lens table in two ways. One test walks the raw array from lensTable() to its
 * terminator, and the other looks lenses up by id through findLens and compares their calibration
 * records.
 */
#include "camlib/core/lens_table.h"

#include <set>
#include <string>

#include <gtest/gtest.h>

namespace calvex {
namespace {

TEST(LensTable, TerminatedListOfUniqueIds)
{
    const LensEntry* table = lensTable();
    std::set<uint16_t> ids;
    int count = 0;
    // Id 0 ends the walk, so no real lens may use it; the terminator sits at index kLensCount,
    // just past the last entry.
    for (const LensEntry* e = table; e->id != 0; ++e, ++count) {
        EXPECT_TRUE(ids.insert(e->id).second) << e->id;
        ASSERT_NE(e->name, nullptr);
        // Pointer and count must agree, so a reader may test either one before using the records.
        EXPECT_EQ(e->records != nullptr, e->recordCount > 0) << e->id;
    }
    EXPECT_EQ(count, kLensCount);
    EXPECT_EQ(table[kLensCount].id, 0);
    EXPECT_EQ(std::string(table[0].name), "Canon EF-S 18-200mm f/3.5-5.6 IS");
    EXPECT_EQ(std::string(table[kLensCount - 1].name), "Canon EF 50mm f/1.4 USM");
}

TEST(LensTable, CalibratedLensesCarryTheirRecords)
{
    struct Case {
        uint16_t id;
        uint16_t param1, param2;
        uint32_t records;
        int32_t firstFocal, lastFocal;
    };
    const Case cases[] = {
        {241, 45, 255, 1, 50, 50},
        {4146, 26, 183, 34, 18, 51},
        {36912, 40, 272, 49, 18, 66},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const LensEntry* e = findLens(c.id);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->param1, c.param1);
        EXPECT_EQ(e->param2, c.param2);
        ASSERT_EQ(e->recordCount, c.records);
        EXPECT_EQ(e->records[0].focalMm, c.firstFocal);
        // For lens 4146, with 34 records, this reads index 33, focal length 51.
        EXPECT_EQ(e->records[c.records - 1].focalMm, c.lastFocal);
        EXPECT_DOUBLE_EQ(e->records[0].coef[0], -1.340665e-09);
        EXPECT_DOUBLE_EQ(e->records[0].coef[6], -15843.59);
    }
    // A lens without calibration is still found, with a count of 0, while an unlisted id gives
    // null.
    const LensEntry* plain = findLens(750);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(std::string(plain->name), "Canon EF 35mm f/1.4L II USM");
    EXPECT_EQ(plain->recordCount, 0u);
    EXPECT_EQ(findLens(0), nullptr);
    EXPECT_EQ(findLens(1), nullptr);
}

} // namespace
} // namespace calvex
