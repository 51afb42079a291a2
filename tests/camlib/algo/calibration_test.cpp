#include "camlib/algo/calibration.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "camlib/algo/raw_correct.h"
#include "camlib/pipeline/pl_pipeline.h"

namespace
{

constexpr uint8_t kRgbTable[16] = {1, 2, 0, 1, 0, 1, 1, 2, 2, 1, 1, 0, 1, 0, 2, 1};

struct CalRig {
    PLPipeline pl;
    CalRig(int w, int h, uint8_t bits)
    {
        pl.Width = w;
        pl.Height = h;
        pl.BitDepth = bits;
        std::memcpy(pl.ChannelMap, kRgbTable, sizeof kRgbTable);
    }
};

TEST(FfcCalc, UniformAndHalfMeanAndCaps)
{
    CalRig r(4, 4, 12);
    r.pl.FfcSums.assign(16, 800);
    FfcCalcMono(&r.pl, 4, 4);
    ASSERT_EQ(r.pl.FfcReady, 1);
    for (uint32_t g : r.pl.FfcGains)
        EXPECT_EQ(g, 4096u);

    // Pattern 1 (R G / G B): the green class holds 8 pixels; one at half the class mean.
    CalRig b(4, 4, 12);
    b.pl.FfcSums.assign(16, 1000);
    b.pl.FfcSums[1] = 0; // x 0, y 1: a green site, sum 0
    FfcCalcRaw(&b.pl, 4, 4, 1);
    ASSERT_EQ(b.pl.FfcReady, 1);
    // Class total 7000 over 8 pixels: the sum-0 pixel counts as 1 and hits the 12-bit cap.
    EXPECT_EQ(b.pl.FfcGains[1], 1048575u);
    EXPECT_EQ(b.pl.FfcGains[0], 4096u); // R class untouched by the green pixel
    EXPECT_EQ(b.pl.FfcGains[4], 3584u); // green at 1000 against a mean of 875
}

TEST(FfcCalc, DarkClassLeavesTableAndFlag)
{
    CalRig r(4, 4, 12);
    r.pl.FfcGains.assign(16, 1234);
    r.pl.FfcSums.assign(16, 500);
    // Pattern 1: blue sites are x odd, y odd.
    for (int y = 1; y < 4; y += 2)
        for (int x = 1; x < 4; x += 2)
            r.pl.FfcSums[size_t(y) * 4 + x] = 0;
    FfcCalcRaw(&r.pl, 4, 4, 1);
    EXPECT_EQ(r.pl.FfcReady, 0);
    for (uint32_t g : r.pl.FfcGains)
        EXPECT_EQ(g, 1234u);
}

TEST(FpncCalc, OffsetsTruncateTowardZero)
{
    // Mono, 10 frames over ten pixels, class mean 100.2. Pixel 0 at a mean of 100.7, pixel 1
    // at 98.6; the rest fill the class.
    CalRig r(10, 1, 12);
    r.pl.FpncCount = 10;
    std::vector<uint32_t> sums = {1007, 986, 1003, 1003, 1003, 1003, 1003, 1003, 1003, 1006};
    double total = 0;
    for (uint32_t s : sums)
        total += s;
    ASSERT_DOUBLE_EQ(total / 100, 100.2);
    r.pl.FpncSums = sums;
    FpncCalcMono(&r.pl, 10, 1);
    ASSERT_EQ(r.pl.FpncReady, 1);
    EXPECT_EQ(r.pl.FpncOffsets[0], 0);  // 100.7 - 100.2 = 0.5
    EXPECT_EQ(r.pl.FpncOffsets[1], -1); // 98.6 - 100.2 = -1.6
    uint16_t v[2] = {1000, 1000};
    SubtractDarkFrame16(2, 1, v, r.pl.FpncOffsets.data(), 12);
    EXPECT_EQ(v[1], 1001); // raised by one
}

} // namespace
