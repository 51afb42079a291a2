// Clarity factor: the luminance variance of a rectangle, the layouts, and the refusals.

#include "camlib/algo/clarity.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "camlib/api/calvexcam.h"

namespace
{

TEST(Clarity, RefusalsAndSmallCases)
{
    // A 4 x 4 grey 8-bit image, rows of 4 bytes.
    std::vector<uint8_t> img(16, 50);
    img[2 * 4 + 0] = img[2 * 4 + 1] = img[3 * 4 + 0] = img[3 * 4 + 1] = 255;
    img[0] = img[1] = img[4] = img[5] = 0;
    struct Case {
        const char *what;
        int32_t bits;
        uint32_t x, y, rw, rh;
        double expected;
    };
    const Case cases[] = {
        {"uniform", 8, 2, 0, 2, 2, 0.0},
        {"rw of 1", 8, 0, 0, 1, 2, -1.0},
        {"rh of 1", 8, 0, 0, 2, 1, -1.0},
        {"one past the right edge", 8, 3, 0, 2, 2, -1.0},
        {"one past the bottom edge", 8, 0, 3, 2, 2, -1.0},
        {"ends at the edge", 8, 2, 2, 2, 2, 0.0},
        {"12 bits per pixel", 12, 0, 0, 2, 2, -1.0},
        {"40 bits per pixel", 40, 0, 0, 2, 2, -1.0},
        {"x wraps", 8, 0xFFFFFFFFu, 0, 2, 2, -1.0},
        {"y wraps", 8, 0, 0xFFFFFFFFu, 2, 2, -1.0},
        {"rw wraps", 8, 2, 0, 0xFFFFFFFFu, 2, -1.0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(CalcClarityFactor(img.data(), c.bits, 4, 4, c.x, c.y, c.rw, c.rh), c.expected)
            << c.what;
    }
    // Rows 1 and 2, columns 0 and 1: 0, 0 above 255, 255.
    EXPECT_EQ(CalcClarityFactor(img.data(), 8, 4, 4, 0, 1, 2, 2), 16256.25);
    EXPECT_EQ(CalcClarityFactor(nullptr, 8, 4, 4, 0, 0, 2, 2), -1.0);
}

// Every accepted layout measures the right samples with its own stride: a 3 x 2 image whose
// top row is black and bottom row white gives the variance of two equal halves.
TEST(Clarity, EveryLayout)
{
    struct Case {
        int32_t bits;
        int samples;
        bool wide;
        size_t stride; // in samples, for width 3
        double white;  // value of a white pixel
    };
    // 16-bit colour luminance: trunc(G 0.587 + R 0.299 + B 0.114) in double.
    const double w16 = double(uint16_t(65535 * 0.587 + 65535 * 0.299 + 65535 * 0.114));
    const Case cases[] = {
        {8, 1, false, 4, 255},  {24, 3, false, 12, 254}, {32, 4, false, 12, 254},
        {16, 1, true, 4, 65535}, {30, 3, true, 10, w16},  {33, 3, true, 10, w16},
        {36, 3, true, 10, w16},  {42, 3, true, 10, w16},  {48, 3, true, 10, w16},
        {64, 4, true, 12, w16},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.bits);
        const size_t bytes = c.wide ? 2 : 1;
        // Exactly sized; padding and the fourth sample hold values that must not count.
        std::vector<uint8_t> img(c.stride * 2 * bytes, 0);
        auto put = [&](size_t i, uint32_t v) {
            if (c.wide) {
                const uint16_t s = uint16_t(v);
                std::memcpy(&img[i * 2], &s, 2);
            } else {
                img[i] = uint8_t(v);
            }
        };
        for (size_t i = 0; i < c.stride; ++i)
            put(c.stride + i, c.wide ? 65535 : 255);
        for (size_t i = size_t(3 * c.samples); i < c.stride; ++i)
            put(i, 1234); // padding of the black row
        if (c.samples == 4)
            for (int x = 0; x < 3; ++x)
                put(size_t(x * 4 + 3), 999);
        const double half = c.white / 2;
        EXPECT_DOUBLE_EQ(CalcClarityFactor(img.data(), c.bits, 3, 2, 0, 0, 3, 2), half * half);
    }
}

TEST(Clarity, ExportsTakeTheCentredFifth)
{
    // 100 x 50: x = 40, y = 20, 20 x 10. Only that rectangle carries a pattern.
    std::vector<uint8_t> img(100 * 50, 0);
    for (int y = 20; y < 30; ++y)
        for (int x = 40; x < 60; ++x)
            img[size_t(y) * 100 + size_t(x)] = (x & 1) ? 200 : 100;
    EXPECT_EQ(Calvexcam_calc_ClarityFactor(img.data(), 8, 100, 50), 2500.0);
    EXPECT_EQ(Calvexcam_calc_ClarityFactorV2(img.data(), 8, 100, 50, 40, 20, 20, 10), 2500.0);
    EXPECT_EQ(Calvexcam_calc_ClarityFactorV2(img.data(), 8, 100, 50, 0xFFFFFFFFu, 0, 2, 2), -1.0);
    EXPECT_EQ(Calvexcam_calc_ClarityFactor(img.data(), 8, 9, 50), -1.0); // narrower than 2
    EXPECT_EQ(Calvexcam_calc_ClarityFactor(nullptr, 24, 10, 10), -1.0);
    EXPECT_EQ(Calvexcam_calc_ClarityFactorV2(nullptr, 24, 10, 10, 0, 0, 1, 1), -1.0);
}

} // namespace
