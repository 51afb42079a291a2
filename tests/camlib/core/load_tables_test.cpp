/*
 * Compares entries of the YUV and luma lookup tables with products worked out by hand. Both tests
 * rest on one rule, that fractions are cut off toward zero, and a last test checks that repeated
 * calls return the same objects.
 */
#include "camlib/core/load_tables.h"

#include <gtest/gtest.h>

namespace calvex {
namespace {

TEST(LoadTables, YuvTermsTruncateTowardZero)
{
    const YuvTables& t = yuvTables();
    struct Case {
        const int32_t* table;
        int index;
        int32_t value;
    };
    // Negative rows tell truncation from rounding down: y[0] is -18.6, which must become -18 and
    // not -19.
    const Case cases[] = {
        {t.y, 16, 0},        {t.y, 0, -18},        // -16 * 1.164 = -18.6
        {t.y, 255, 278},     {t.y, 235, 254},      // 219 * 1.164 = 254.9
        {t.cb391, 0, -50},   {t.cb391, 255, 49},   // -128 * 0.391 = -50.0, 127 * 0.391 = 49.7
        {t.cr813, 0, -104},  {t.cr813, 129, 0},    // 1 * 0.813
        {t.cr1596, 0, -204}, {t.cr1596, 255, 202}, // 127 * 1.596 = 202.7
        {t.cb2018, 0, -258}, {t.cb2018, 255, 256}, // -258.3, 256.3
        {t.cb2018, 128, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.table[c.index], c.value) << "index " << c.index;
}

TEST(LoadTables, LumaWeightsTruncateAndSumToAtMostTheSample)
{
    const LumaTables& t = lumaTables();
    EXPECT_EQ(t.r[255], 76);
    EXPECT_EQ(t.g[255], 149);
    EXPECT_EQ(t.b[255], 29);
    EXPECT_EQ(t.r[10], 2);
    for (int i = 0; i < 256; ++i) {
        // At 255 the sum is 76 + 149 + 29 = 254, inside the allowed 253 to 255.
        const int sum = t.r[i] + t.g[i] + t.b[i];
        EXPECT_LE(sum, i);
        EXPECT_GE(sum, i - 2); // three truncations lose less than one each
    }
}

TEST(LoadTables, SameTablesOnEveryCall)
{
    EXPECT_EQ(&yuvTables(), &yuvTables());
    EXPECT_EQ(&lumaTables(), &lumaTables());
}

} // namespace
} // namespace calvex
