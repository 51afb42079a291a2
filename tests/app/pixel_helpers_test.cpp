// In-place pixel helpers against naive references, with padded rows whose padding must stay.

#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "app/pixel_helpers.h"

namespace calvex::test
{
namespace
{

size_t rowBytes(int w)
{
    return size_t((24 * w + 31) / 32) * 4;
}

// A w x h frame: pixel bytes numbered, padding bytes 0xEE.
std::vector<uint8_t> frame(int w, int h)
{
    std::vector<uint8_t> f(rowBytes(w) * h, 0xEE);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w * 3; ++x)
            f[y * rowBytes(w) + x] = uint8_t(y * 40 + x + 1);
    return f;
}

TEST(PixelHelpers, VerticalFlipSwapsWholeRows)
{
    for (int h : {1, 2, 3, 4, 5}) {
        SCOPED_TRACE(h);
        const int w = 3; // 9 pixel bytes and 3 padding bytes per row
        const auto in = frame(w, h);
        auto out = in;
        vFlipData(out.data(), w, h);
        for (int y = 0; y < h; ++y)
            EXPECT_EQ(0, std::memcmp(&out[y * 12], &in[(h - 1 - y) * 12], 12)) << "row " << y;
    }
}

TEST(PixelHelpers, HorizontalFlipMirrorsPixelsAndKeepsPadding)
{
    for (int w : {1, 2, 3, 5}) {
        SCOPED_TRACE(w);
        const int h = 2;
        const auto in = frame(w, h);
        auto out = in;
        hFlipData(out.data(), w, h);
        for (int y = 0; y < h; ++y) {
            const uint8_t *a = &in[y * rowBytes(w)];
            const uint8_t *b = &out[y * rowBytes(w)];
            for (int x = 0; x < w; ++x)
                EXPECT_EQ(0, std::memcmp(b + x * 3, a + (w - 1 - x) * 3, 3)) << x;
            for (size_t p = size_t(w) * 3; p < rowBytes(w); ++p)
                EXPECT_EQ(0xEE, b[p]);
        }
    }
}

TEST(PixelHelpers, ChannelSwapOfPackedBuffer)
{
    uint8_t buf[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(3, bgr2rgb(buf, 5));
    const uint8_t once[8] = {3, 2, 1, 4, 5, 6, 7, 8};
    EXPECT_EQ(0, std::memcmp(buf, once, 8));
    for (int n : {0, 1, 2}) {
        uint8_t b[3] = {1, 2, 3};
        EXPECT_EQ(0, bgr2rgb(b, n));
        EXPECT_EQ(1, b[0]);
        EXPECT_EQ(3, b[2]);
    }
    uint8_t six[6] = {1, 2, 3, 4, 5, 6};
    EXPECT_EQ(6, bgr2rgb(six, 6));
    const uint8_t sixOut[6] = {3, 2, 1, 6, 5, 4};
    EXPECT_EQ(0, std::memcmp(six, sixOut, 6));
}

TEST(PixelHelpers, ChannelSwapOfPaddedRowsKeepsPadding)
{
    for (int w : {1, 2, 5}) {
        SCOPED_TRACE(w);
        const int h = 3;
        const auto in = frame(w, h);
        auto out = in;
        bgr2rgbRows(out.data(), w, h);
        for (int y = 0; y < h; ++y) {
            const uint8_t *a = &in[y * rowBytes(w)];
            const uint8_t *b = &out[y * rowBytes(w)];
            for (int x = 0; x < w; ++x) {
                EXPECT_EQ(a[x * 3 + 2], b[x * 3]);
                EXPECT_EQ(a[x * 3 + 1], b[x * 3 + 1]);
                EXPECT_EQ(a[x * 3], b[x * 3 + 2]);
            }
            for (size_t p = size_t(w) * 3; p < rowBytes(w); ++p)
                EXPECT_EQ(0xEE, b[p]);
        }
    }
}

} // namespace
} // namespace calvex::test
