#include "camlib/pipeline/demosaic_border.h"

#include <cstdint>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace
{

// The pipeline's BGR-order colour-code table (entry (y & 1) + 2 (x & 1) of each pattern).
constexpr uint8_t kBgrTable[16] = {1, 0, 2, 1, 2, 1, 1, 0, 0, 1, 1, 2, 1, 2, 0, 1};
constexpr uint16_t kSentinel = 0xABu;

size_t stride16(int w, int c)
{
    return (size_t(w) * c + 1) & ~size_t{1};
}

TEST(DemosaicBorder, SmallFramesAreLeftAlone)
{
    for (auto [w, h] : {std::pair{3, 9}, {9, 3}, {2, 2}, {1, 1}}) {
        std::vector<uint16_t> s(size_t(w) * h, 100);
        std::vector<uint16_t> out(stride16(w, 3) * h, kSentinel);
        DemosaicBorder16(0, kBgrTable, s.data(), out.data(), w, h, 12, 3, 1);
        for (uint16_t v : out)
            EXPECT_EQ(v, kSentinel);
    }
}

TEST(DemosaicBorder, MeansAreLimitedToTheDepth)
{
    // Samples above the 10-bit maximum: a mean is clamped to 1023, the own sample is not.
    std::vector<uint16_t> s(6 * 6, 2000);
    std::vector<uint16_t> out(stride16(6, 3) * 6, 0);
    DemosaicBorder16(1, kBgrTable, s.data(), out.data(), 6, 6, 10, 3, 1);
    // (0, 0) of pattern 1 is R: own colour in channel 2 (BGR), G and B means clamped.
    EXPECT_EQ(out[2], 2000);
    EXPECT_EQ(out[1], 1023);
    EXPECT_EQ(out[0], 1023);
}

} // namespace
