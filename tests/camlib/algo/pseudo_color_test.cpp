// Palettes, ramps and pseudo-colour kernels. The colormap palettes are compared with OpenCV's
// applyColorMap on a 0..255 ramp.

#include "camlib/algo/pseudo_color.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace
{

using namespace calvex::algo;

// Three planes of 256 entries in one array: red from 0, green from 256, blue from 512. The
// accessors return int so that failures print numbers instead of characters.
struct Table {
    uint8_t t[768];
    int r(int i) const { return t[i]; }
    int g(int i) const { return t[256 + i]; }
    int b(int i) const { return t[512 + i]; }
};

// Builds the 8-bit table of a palette, scaling its 0..1 control points by 255. It uses EXPECT
// because ASSERT cannot stand in a function that returns a value; with no palette the caller gets
// an all-zero table and the test is already marked as failed.
Table ramp(int32_t index)
{
    const PseudoPalette *p = pseudoPalette(index);
    Table out{};
    EXPECT_NE(p, nullptr);
    if (p) {
        EXPECT_TRUE(PseudoColorRamp(out.t, p->red, p->green, p->blue, p->n, 255.0f));
    }
    return out;
}

// Colours are packed with red in the lowest byte, so 0x0000FF is pure red and 0x336699 has red
// 0x99, green 0x66 and blue 0x33. Each byte is divided by 255 to give the 0..1 range the HSL
// builder is fed with.
Table hsl(uint32_t from, uint32_t to)
{
    double a[3], e[3];
    for (int c = 0; c < 3; ++c) {
        a[c] = ((from >> (8 * c)) & 0xFF) / 255.0;
        e[c] = ((to >> (8 * c)) & 0xFF) / 255.0;
    }
    Table out{};
    EXPECT_TRUE(PseudoColorHsl(out.t, a, e));
    return out;
}

TEST(PseudoPalettes, NamesAndCounts)
{
    const char *names[26] = {"Spot",     "Spring",  "Summer",  "Autumn",  "Winter",   "Bone",
                             "Jet",      "Rainbow", "Deepgreen", "Ocean", "Cool",     "Hsv",
                             "Pink",     "Hot",     "Parula",  "Magma",   "Inferno",  "Plasma",
                             "Viridis",  "Cividis", "Twilight", "Twshifted", "Turbo", "Red",
                             "Green",    "Blue"};
    const int counts[26] = {256, 64, 64, 64, 11, 64, 256, 64, 64, 64, 64, 64, 64,
                            64,  9,  256, 256, 256, 256, 256, 510, 510, 256, 2, 2, 2};
    // Palette indices start at 1, so the arrays are read at i - 1, and the indices just outside
    // 1..26 must give null.
    for (int i = 1; i <= 26; ++i) {
        const PseudoPalette *p = pseudoPalette(i);
        ASSERT_NE(p, nullptr) << i;
        EXPECT_STREQ(p->name, names[i - 1]);
        EXPECT_EQ(p->n, counts[i - 1]) << p->name;
    }
    EXPECT_EQ(pseudoPalette(0), nullptr);
    EXPECT_EQ(pseudoPalette(27), nullptr);
}

// The palettes given by formulas, at every control point.
TEST(PseudoPalettes, FormulaPalettes)
{
    // Each function gets the control point k and the point count n. The lambdas capture nothing,
    // which is what lets them convert to these plain function pointers.
    struct Case {
        int index;
        float (*r)(int, int), (*g)(int, int), (*b)(int, int);
    };
    // Constants in the formulas match the point counts: with 64 points 0.5 + k / 126 climbs from
    // 0.5 to 1 at k = 63, and with 11 points 1 - k / 20 falls from 1 to 0.5 at k = 10. The last
    // three palettes have two points, so k itself is 0 or 1.
    const Case cases[] = {
        {2, [](int, int) { return 1.0f; }, [](int k, int n) { return float(k) / float(n - 1); },
         [](int k, int n) { return 1.0f - float(k) / float(n - 1); }},
        {3, [](int k, int n) { return float(k) / float(n - 1); },
         [](int k, int) { return 0.5f + float(k) / 126.0f; }, [](int, int) { return 0.4f; }},
        {4, [](int, int) { return 1.0f; }, [](int k, int n) { return float(k) / float(n - 1); },
         [](int, int) { return 0.0f; }},
        {5, [](int, int) { return 0.0f; }, [](int k, int) { return float(k) / 10.0f; },
         [](int k, int) { return 1.0f - float(k) / 20.0f; }},
        {11, [](int k, int n) { return float(k) / float(n - 1); },
         [](int k, int n) { return 1.0f - float(k) / float(n - 1); },
         [](int, int) { return 1.0f; }},
        {24, [](int k, int) { return float(k); }, [](int, int) { return 0.0f; },
         [](int, int) { return 0.0f; }},
        {25, [](int, int) { return 0.0f; }, [](int k, int) { return float(k); },
         [](int, int) { return 0.0f; }},
        {26, [](int, int) { return 0.0f; }, [](int, int) { return 0.0f; },
         [](int k, int) { return float(k); }},
    };
    for (const Case &c : cases) {
        const PseudoPalette *p = pseudoPalette(c.index);
        for (int k = 0; k < p->n; ++k) {
            // Compared with a tolerance of a few float steps, since the palette may evaluate the
            // same formula in another order.
            EXPECT_FLOAT_EQ(p->red[k], c.r(k, p->n)) << p->name << " " << k;
            EXPECT_FLOAT_EQ(p->green[k], c.g(k, p->n)) << p->name << " " << k;
            EXPECT_FLOAT_EQ(p->blue[k], c.b(k, p->n)) << p->name << " " << k;
        }
    }
}

TEST(PseudoPalettes, ParulaAndSpotRows)
{
    const PseudoPalette *parula = pseudoPalette(15);
    const float pr[9] = {0.2078f, 0.0118f, 0.0784f, 0.0235f, 0.2196f, 0.5725f, 0.8510f, 0.9882f, 0.9765f};
    const float pb[9] = {0.5294f, 0.8824f, 0.8314f, 0.7765f, 0.6196f, 0.4510f, 0.3373f, 0.1804f, 0.0549f};
    for (int k = 0; k < 9; ++k) {
        EXPECT_EQ(parula->red[k], pr[k]);
        EXPECT_EQ(parula->blue[k], pb[k]);
    }
    EXPECT_EQ(parula->green[8], 0.9843f);
    struct Row {
        int k;
        float r, g, b;
    };
    // Anchors lie 32 entries apart except the last, which is at 255 instead of 256, so the final
    // interval has only 31 steps.
    const Row rows[] = {{0, 0.2471f, 0.2627f, 0.3020f}, {32, 0.8235f, 0, 0.5294f},
                        {64, 0, 0, 0.8039f},           {96, 0, 0.8235f, 1},
                        {128, 0, 0.8039f, 0},          {160, 0.8275f, 0.9725f, 0},
                        {192, 1, 0.7333f, 0},          {224, 1, 0.4078f, 0},
                        {255, 1, 1, 1}};
    const PseudoPalette *spot = pseudoPalette(1);
    for (const Row &r : rows) {
        EXPECT_EQ(spot->red[r.k], r.r) << r.k;
        EXPECT_EQ(spot->green[r.k], r.g) << r.k;
        EXPECT_EQ(spot->blue[r.k], r.b) << r.k;
    }
    // Between two rows: the linear interpolation (half way from 0 to 32 at 16).
    EXPECT_NEAR(spot->red[16], (0.2471f + 0.8235f) / 2, 1e-6);
    // Entry 240 is 16 of 31 steps past the anchor at 224, so green is 0.4078 + 0.5922 * 16 / 31,
    // about 0.7135.
    EXPECT_NEAR(spot->green[240], 0.4078f + (1 - 0.4078f) * 16 / 31, 1e-6);
}

TEST(PseudoRamp, RedAndWinterTables)
{
    // Two control points, 0 and 1, scaled by 255 make an identity in red, so an off-by-one in the
    // interpolation shows at once.
    const Table red = ramp(24);
    for (int v = 0; v < 256; ++v) {
        ASSERT_EQ(red.r(v), v);
        ASSERT_EQ(red.g(v), 0);
        ASSERT_EQ(red.b(v), 0);
    }
    const Table winter = ramp(5);
    EXPECT_EQ(winter.r(0), 0);
    EXPECT_EQ(winter.g(0), 0);
    EXPECT_EQ(winter.b(0), 255);
    EXPECT_EQ(winter.r(255), 0);
    EXPECT_EQ(winter.g(255), 255);
    // The last blue point is 0.5, and 0.5 * 255 = 127.5 is stored as 127: the fraction is dropped,
    // not rounded up.
    EXPECT_EQ(winter.b(255), 127);
}

// The 16-bit builder's form: 2^depth entries with scale N - 1.
TEST(PseudoRamp, DeepTablesSpanTheirDepth)
{
    const PseudoPalette *p = pseudoPalette(24);
    for (int bits : {10, 12, 16}) {
        const int n = 1 << bits;
        // Red gets one entry more than the table needs, holding a marker that reveals a write past
        // the end.
        std::vector<uint16_t> r(size_t(n) + 1, 0xBEEF), g(static_cast<size_t>(n)),
            b(static_cast<size_t>(n));
        ASSERT_TRUE(pseudoRamp(r.data(), g.data(), b.data(), n, p->red, p->green, p->blue, p->n,
                               float(n - 1)));
        EXPECT_EQ(r[0], 0);
        EXPECT_EQ(r[size_t(n) - 1], n - 1);
        // The middle index falls between two table steps of the ramp, so one level either way is
        // accepted: 512 give or take 1 for 10 bits.
        EXPECT_NEAR(r[size_t(n) / 2], n / 2, 1);
        EXPECT_EQ(r[size_t(n)], 0xBEEF); // nothing past N entries
    }
}

TEST(PseudoHsl, RedToBlueRunsThroughMagenta)
{
    double h, s, l;
    const double red[3] = {1, 0, 0}, blue[3] = {0, 0, 1};
    rgbToHsl(red, h, s, l);
    // Pure red is reported as hue 360, not 0. This decides the path of the ramp: from 360 down to
    // blue at 240 it passes magenta at 300, whereas from 0 up to 240 it would pass green at 120.
    EXPECT_EQ(h, 360.0);
    rgbToHsl(blue, h, s, l);
    EXPECT_EQ(h, 240.0);
    const Table t = hsl(0x0000FF, 0xFF0000);
    EXPECT_EQ(t.r(0), 255);
    EXPECT_EQ(t.g(0), 0);
    EXPECT_EQ(t.b(0), 0);
    EXPECT_GE(t.r(128), 250); // hue about 300
    EXPECT_EQ(t.g(128), 0);
    EXPECT_GE(t.b(128), 250);
    EXPECT_EQ(t.r(255), 0);
    EXPECT_EQ(t.g(255), 0);
    EXPECT_EQ(t.b(255), 255);
    for (int i = 1; i < 256; ++i)
        ASSERT_EQ(t.g(i), 0) << i; // never through green
}

TEST(PseudoHsl, EqualColoursAndGreyStart)
{
    const Table same = hsl(0x336699, 0x336699);
    for (int i = 0; i < 256; ++i) {
        // The trip through HSL and back may shift a channel by one level, but the shift has to be
        // the same in each entry, which the equality checks on red and blue pin down.
        ASSERT_NEAR(same.r(i), 0x99, 1) << i;
        ASSERT_NEAR(same.g(i), 0x66, 1) << i;
        ASSERT_NEAR(same.b(i), 0x33, 1) << i;
        ASSERT_EQ(same.r(i), same.r(0));
        ASSERT_EQ(same.b(i), same.b(0));
    }
    // A grey start has saturation 0: the first entries are (nearly) grey.
    const Table grey = hsl(0x808080, 0x0000FF);
    // If saturation climbs evenly from 0 to 1 over 255 steps, entry 3 has 3 / 255, which at half
    // lightness spreads the channels by about 3 levels; hence the limit.
    for (int i = 0; i < 4; ++i) {
        EXPECT_LE(std::abs(grey.r(i) - grey.g(i)), 3) << i;
        EXPECT_LE(std::abs(grey.g(i) - grey.b(i)), 3) << i;
    }
    EXPECT_GT(grey.r(255) - grey.g(255), 200);
}

// Each colormap palette's 256-entry 8-bit table within 2 of applyColorMap on a 0..255 ramp.
TEST(PseudoPalettes, ColormapsMatchOpenCv)
{
    // Pairs a palette index with its OpenCV map. Indices missing here, 1 to 5, 11, 15 and 24 to
    // 26, are covered by the formula and row tests above.
    const std::pair<int, int> maps[] = {
        {6, cv::COLORMAP_BONE},      {7, cv::COLORMAP_JET},       {8, cv::COLORMAP_RAINBOW},
        {9, cv::COLORMAP_DEEPGREEN}, {10, cv::COLORMAP_OCEAN},    {12, cv::COLORMAP_HSV},
        {13, cv::COLORMAP_PINK},     {14, cv::COLORMAP_HOT},      {16, cv::COLORMAP_MAGMA},
        {17, cv::COLORMAP_INFERNO},  {18, cv::COLORMAP_PLASMA},   {19, cv::COLORMAP_VIRIDIS},
        {20, cv::COLORMAP_CIVIDIS},  {21, cv::COLORMAP_TWILIGHT}, {22, cv::COLORMAP_TWILIGHT_SHIFTED},
        {23, cv::COLORMAP_TURBO},
    };
    // One row whose column i holds the value i, so column i of the mapped image is entry i of
    // OpenCV's table.
    cv::Mat grey(1, 256, CV_8UC1);
    for (int i = 0; i < 256; ++i)
        grey.at<uint8_t>(0, i) = uint8_t(i);
    for (const auto &[index, cvMap] : maps) {
        const Table t = ramp(index);
        cv::Mat bgr;
        cv::applyColorMap(grey, bgr, cvMap);
        int worst = 0;
        for (int i = 0; i < 256; ++i) {
            // OpenCV orders the channels blue, green, red, so px[0] is held against b and px[2]
            // against r.
            const cv::Vec3b px = bgr.at<cv::Vec3b>(0, i);
            worst = std::max({worst, std::abs(t.b(i) - px[0]), std::abs(t.g(i) - px[1]),
                              std::abs(t.r(i) - px[2])});
        }
        EXPECT_LE(worst, 2) << pseudoPalette(index)->name;
    }
}

TEST(PseudoKernels, IndexAndLuminanceKernels)
{
    uint8_t r8[256], g8[256], b8[256];
    uint16_t r16[4096], g16[4096], b16[4096];
    // Identity, inverse and half give a different output per channel, so swapped channels cannot
    // pass unnoticed.
    for (int i = 0; i < 256; ++i)
        r8[i] = uint8_t(i), g8[i] = uint8_t(255 - i), b8[i] = uint8_t(i / 2);
    for (int i = 0; i < 4096; ++i)
        r16[i] = uint16_t(i), g16[i] = uint16_t(4095 - i), b16[i] = uint16_t(i / 2);
    // One weight per possible 16-bit sample, so even 65535 can be looked up; the 8-bit kernel
    // below is handed the same tables.
    std::vector<double> wr(65536), wg(65536), wb(65536);
    for (int i = 0; i < 65536; ++i)
        wr[size_t(i)] = i * 0.299, wg[size_t(i)] = i * 0.587, wb[size_t(i)] = i * 0.114;

    // Index kernels take the first sample: RGB writes (r, g, b), BGR writes (b, g, r).
    uint8_t px[8] = {100, 7, 9, 0xCC, 0, 0, 0, 0};
    // Only the first sample, 100, selects the entry: 100, 255 - 100 = 155 and 100 / 2 = 50. The
    // fourth sample must survive.
    PseudoColorBmp(1, 1, px, 4, r8, g8, b8);
    EXPECT_EQ(std::vector<int>(px, px + 4), (std::vector<int>{100, 155, 50, 0xCC}));
    uint8_t qx[4] = {100, 7, 9, 0};
    PseudoColorBmpBgr(1, 1, qx, 3, r8, g8, b8);
    EXPECT_EQ(std::vector<int>(qx, qx + 3), (std::vector<int>{50, 155, 100}));
    uint16_t m16[4] = {3000, 1, 2, 0x5555};
    PseudoColorMono16Bgr(1, 1, m16, 4, r16, g16, b16);
    EXPECT_EQ(std::vector<int>(m16, m16 + 4), (std::vector<int>{1500, 1095, 3000, 0x5555}));

    // Luminance kernels: trunc(wR + wG + wB), capped at maxIndex.
    uint16_t l16[4] = {1000, 2000, 3000, 0};
    // The products are 299, 1174 and 342, about 1815 in sum. They are formed just as in the weight
    // tables, so that truncation sees the same floating-point values.
    const int y = int(1000 * 0.299 + 2000 * 0.587 + 3000 * 0.114);
    PseudoColorRgb16(1, 1, l16, 3, r16, g16, b16, wr.data(), wg.data(), wb.data(), 4095);
    EXPECT_EQ(std::vector<int>(l16, l16 + 3), (std::vector<int>{y, 4095 - y, y / 2}));
    // White sums to about 65535, far beyond the 4096-entry tables; without the cap at 4095 the
    // lookup would run past their end.
    uint16_t bright[4] = {65535, 65535, 65535, 0};
    PseudoColorRgb16Bgr(1, 1, bright, 3, r16, g16, b16, wr.data(), wg.data(), wb.data(), 4095);
    EXPECT_EQ(std::vector<int>(bright, bright + 3), (std::vector<int>{4095 / 2, 0, 4095}));
    // BGR order reads R from channel 2.
    uint8_t l8[4] = {200, 100, 10, 0x77};
    PseudoColorRgb8Bgr(1, 1, l8, 4, r8, g8, b8, wr.data(), wg.data(), wb.data());
    // 2.99 + 58.7 + 22.8 = 84.49 gives index 84. Reading red from channel 0 would give 119
    // instead, so the unequal samples expose a wrong order.
    const int y8 = int(10 * 0.299 + 100 * 0.587 + 200 * 0.114);
    EXPECT_EQ(std::vector<int>(l8, l8 + 4), (std::vector<int>{y8 / 2, 255 - y8, y8, 0x77}));
}

} // namespace
