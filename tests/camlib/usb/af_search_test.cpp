// The arithmetic of the lens autofocus search: step sizes, coarse step, peak and change tests,
// aperture codes, names and lists, and the working-distance curve.

#include <vector>

#include <gtest/gtest.h>

#include "camlib/core/lens_table.h"
#include "camlib/usb/af_search.h"

namespace calvex
{
namespace
{

// The travel, far end minus near end, picks the row: 999 still gives the first, 1500 and 1999 the
// second, 2000 the third. The maximum is computed from the travel and then held at its row's
// limit, so 1500 would give 1170 and is held at 400. Lens 237 has its own maximum of 350 and keeps
// 10 and 30 even over 3000.
TEST(AfSearch, StepSizes)
{
    struct Case {
        int32_t nearEnd, farEnd;
        uint16_t lens;
        AfSteps expected;
    };
    const Case cases[] = {
        {0, 1500, 0, {10, 30, 100, 400}},
        {0, 999, 0, {6, 20, 40, 100}},
        {0, 300, 0, {6, 20, 40, 100}},       // 2/3 of 300 + 170 = 370, at most 100
        {0, 3000, 0, {20, 60, 150, 1500}},   // 2170, at most 1500
        {0, 2100, 0, {20, 60, 150, 1500}},
        {0, 2000, 0, {20, 60, 150, 1500}},
        {0, 1999, 0, {10, 30, 100, 400}},
        {0, 1500, 237, {10, 30, 100, 350}},
        {0, 3000, 237, {10, 30, 150, 350}},
        {100, 1099, 0, {6, 20, 40, 100}}, // the travel, not the far end, picks the row
    };
    for (const Case &c : cases) {
        const AfSteps s = afStepSizes(c.nearEnd, c.farEnd, c.lens);
        EXPECT_EQ((std::vector<int32_t>{s.small, s.medium, s.large, s.maximum}),
                  (std::vector<int32_t>{c.expected.small, c.expected.medium, c.expected.large,
                                        c.expected.maximum}))
            << c.farEnd << " " << c.lens;
    }
}

TEST(AfSearch, CoarseStep)
{
    const AfSteps steps = afStepSizes(0, 3000, 0);
    const double f = afApertureFNumber(48);
    struct Case {
        int32_t position;
        int32_t expected;
    };
    // trunc((0.3 + 0.2) x 40 x 5.657) = 113, raised to the large step 150; halved near an end.
    const Case cases[] = {{1500, 150}, {149, 75}, {150, 150}, {2850, 150}, {2851, 75}};
    // The band near an end is strict: at 149 the step is halved to 75, at 150 it is whole, and
    // 2850 and 2851 show the same at the far end.
    for (const Case &c : cases)
        EXPECT_EQ(afCoarseStep(3000, f, c.position, steps), c.expected) << c.position;
    // A large f-number is taken as 16; the step stays within the maximum.
    EXPECT_EQ(afCoarseStep(3000, 45.0, 1500, steps), 320);
    const AfSteps small = afStepSizes(0, 999, 0);
    EXPECT_EQ(afCoarseStep(999, 16.0, 500, small), 100);
}

TEST(AfSearch, PeakPassed)
{
    struct Case {
        double value, best, level;
        int32_t bestPosition;
        bool passed;
    };
    // Three conditions must hold together: value x 1.1 is below best, best is over a floor, and
    // the best position is at least 40 from either end. The floor falls as the level rises: 800 at
    // 9999, 700 from 10000 to 19999, 600 at 20000.
    const Case cases[] = {
        {500, 601, 20000, 1000, true},    {546, 601, 20000, 1000, true},
        {547, 601, 20000, 1000, false},   // 547 x 1.1 = 601.7: not below
        {500, 600, 20000, 1000, false},   // best must exceed 600
        {500, 700, 10000, 1000, false},   {500, 701, 10000, 1000, true},
        {500, 701, 19999, 1000, true},    {500, 800, 9999, 1000, false},
        {500, 801, 9999, 1000, true},     {500, 900, 30000, 39, false},
        {500, 900, 30000, 40, true},      {500, 900, 30000, 2960, true},
        {500, 900, 30000, 2961, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(afPeakPassed(c.value, c.best, c.level, c.bestPosition, 0, 3000), c.passed)
            << c.value << " " << c.best << " " << c.level << " " << c.bestPosition;
}

TEST(AfSearch, FocusValueChanged)
{
    struct Case {
        double reference, value;
        bool changed;
    };
    // The allowed difference grows with the reference: 100 at 500, 400 at 2500, 1000 at 5000. A
    // difference equal to it is no change, and it counts in both directions, so 2099 differs from
    // 2500 just as 2901 does.
    const Case cases[] = {{2500, 2900, false}, {2500, 2901, true}, {2500, 2099, true},
                          {500, 600, false},   {500, 601, true},   {5000, 6000, false},
                          {5000, 6001, true},  {4000, 4801, true}, {3000, 3600, false},
                          {800, 1001, true},   {799, 900, true}};
    for (const Case &c : cases)
        EXPECT_EQ(afFocusValueChanged(c.reference, c.value), c.changed)
            << c.reference << " " << c.value;
}

TEST(AfSearch, ApertureCodes)
{
    EXPECT_NEAR(afApertureFNumber(48), 5.657, 0.001);
    EXPECT_NEAR(afApertureFNumber(8), 1.0, 1e-12);
    EXPECT_STREQ(afApertureName(48), "5.6");
    EXPECT_STREQ(afApertureName(13), "1.2");
    EXPECT_STREQ(afApertureName(91), "36");
    EXPECT_EQ(afApertureName(47), nullptr);

    struct Case {
        uint8_t smallest, largest;
        std::vector<uint8_t> codes;
        const char *firstName;
    };
    std::vector<uint8_t> lens20to85 = {20, 22, 24, 26, 29, 32, 35, 37, 40, 43, 45, 48, 51,
                                       53, 56, 59, 61, 64, 67, 69, 72, 75, 77, 79, 82, 85};
    // The lens's own limits become the first and last codes, with standard codes between them. For
    // 10 and 100 they take the places of 13 and 91, so the count stays the same and code 10 gets
    // the name of 13, "1.2".
    const Case cases[] = {
        {20, 85, lens20to85, "1.6"},
        {13, 91, {13, 16, 19, 22, 24, 26, 29, 32, 35, 37, 40, 43, 45, 48, 51,
                  53, 56, 59, 61, 64, 67, 69, 72, 75, 77, 79, 82, 85, 88, 91}, "1.2"},
        {10, 100, {10, 16, 19, 22, 24, 26, 29, 32, 35, 37, 40, 43, 45, 48, 51,
                   53, 56, 59, 61, 64, 67, 69, 72, 75, 77, 79, 82, 85, 88, 100}, "1.2"},
        {32, 40, {32, 35, 37, 40}, "2.8"},
    };
    for (const Case &c : cases) {
        const ApertureList list = afApertureList(c.smallest, c.largest);
        // The count is asserted first because the next line builds its range from it, and a count
        // that is too large would read past the codes.
        ASSERT_EQ(list.count, c.codes.size()) << int(c.smallest);
        EXPECT_EQ(std::vector<uint8_t>(list.codes, list.codes + list.count), c.codes);
        EXPECT_STREQ(list.names[0], c.firstName);
    }
}

TEST(AfSearch, CurveAndFineStep)
{
    const LensEntry *lens = findLens(241);
    ASSERT_NE(lens, nullptr);
    ASSERT_GE(lens->recordCount, 1u);
    EXPECT_EQ(afCurvePosition(lens->records[0].coef, 100), 2954);
    EXPECT_EQ(afCurvePosition(lens->records[0].coef, 200), 3920);

    const AfSteps steps = afStepSizes(0, 4500, 241);
    // Other lenses take the smaller of small and medium.
    EXPECT_EQ(afFineStep(0, 1000, 5.657, steps), 20);
    // Lens 241: trunc(p^2 x 1.49e-6 + 335.7 f + 282.2 - 0.06465 p - 0.06192 f p) / 8, bounded.
    EXPECT_EQ(afFineStep(241, 3500, 1.0, steps), 24);  // trunc(195.6) / 8
    // The formula gives about 1974 here; an eighth of that, 246, is over the medium step of 60.
    EXPECT_EQ(afFineStep(241, 500, 5.657, steps), 60); // large values are held at medium
    EXPECT_EQ(afFineStep(241, 3000, 2.0, steps), 50);  // trunc(405.4) / 8
}

TEST(AfSearch, Variance)
{
    const double h[] = {1, 2, 3, 4};
    // Both indexes are inclusive and the divisor is the count: the mean is 2.5, the squared
    // differences add up to 5, and 5 / 4 = 1.25. A reversed range gives 0.
    EXPECT_DOUBLE_EQ(afVariance(h, 0, 3), 1.25);
    EXPECT_DOUBLE_EQ(afVariance(h, 2, 2), 0.0);
    EXPECT_DOUBLE_EQ(afVariance(h, 3, 2), 0.0);
}

} // namespace
} // namespace calvex
