// Conversions between white-balance gains and colour temperature with tint.

#include "camlib/algo/temp_tint.h"

#include <array>

#include <gtest/gtest.h>

namespace
{

using Gains = std::array<int32_t, 3>;

// The result comes back by value, so a table row can compare all three channels in one
// expectation.
Gains toGains(int32_t t, int32_t tint)
{
    // No expected row holds -1, so a channel the conversion leaves unwritten shows up as a
    // mismatch.
    Gains g{-1, -1, -1};
    TempTintToGain(t, tint, g.data());
    return g;
}

TEST(TempTint, TemperatureAndTintToGains)
{
    struct Case {
        int32_t t, tint;
        Gains gains;
    };
    const Case cases[] = {
        {6503, 1000, {256, 256, 256}},
        {6500, 1000, {256, 256, 256}},
        {3000, 1000, {256, 532, 1737}},
        {10000, 1200, {435, 426, 256}},
        {1000, 100, {256, 202, 11267}}, // limited to 2000 K and tint 200
        {2000, 200, {256, 202, 11267}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(toGains(c.t, c.tint), c.gains) << c.t << " K, tint " << c.tint;
}

TEST(TempTint, GainsToTemperatureAndTint)
{
    struct Case {
        Gains gains;
        int32_t t, tint;
        bool valid;
    };
    // The first two rows feed back gains from the test above, and the round trip is close but not
    // exact: 3000 K with tint 1000 returns as 2999 and 996.
    const Case cases[] = {
        {{256, 532, 1737}, 2999, 996, true},
        {{435, 426, 256}, 9982, 1200, true},
        {{300, 256, 200}, 8826, 997, true},
        {{128, 128, 128}, 6503, 1000, true},
        {{0, 0, 0}, 6503, 1000, true}, // equal gains, whatever their value
        {{512, 256, 128}, 14996, 688, true},
        // A gain that is not positive among unequal ones cannot be converted.
        {{0, 256, 256}, 6503, 1000, false},
        {{256, -5, 256}, 6503, 1000, false},
        {{256, 256, 0}, 6503, 1000, false},
    };
    for (const Case &c : cases) {
        // Both start at 0, yet the rejected rows expect 6503 and 1000, so a failed call still has
        // to write the neutral pair and not leave its outputs alone.
        int32_t t = 0, tint = 0;
        EXPECT_EQ(GainToTempTint(c.gains.data(), &t, &tint), c.valid)
            << c.gains[0] << ", " << c.gains[1] << ", " << c.gains[2];
        EXPECT_EQ(t, c.t) << c.gains[0] << ", " << c.gains[1] << ", " << c.gains[2];
        EXPECT_EQ(tint, c.tint) << c.gains[0] << ", " << c.gains[1] << ", " << c.gains[2];
    }
}

TEST(TempTint, WhitePointIsNormalisedToItsLargestComponent)
{
    // The pairs 4000/4001 and 7000/7001 check both sides of those two temperatures, one kelvin
    // apart.
    for (double t : {2000.0, 4000.0, 4001.0, 6503.0, 7000.0, 7001.0, 15000.0}) {
        const calvex::WhitePoint wp = calvex::WhitePointRgb(t);
        EXPECT_DOUBLE_EQ(std::max(wp.r, std::max(wp.g, wp.b)), 1.0) << t;
    }
    // Warm light is red-heavy, cold light blue-heavy.
    EXPECT_DOUBLE_EQ(calvex::WhitePointRgb(3000).r, 1.0);
    EXPECT_DOUBLE_EQ(calvex::WhitePointRgb(10000).b, 1.0);
}

} // namespace
