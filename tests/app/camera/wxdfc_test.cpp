// Software dark-frame correction on small buffers: hot pixels, the correction, accumulation.

#include "app/camera/wxdfc.h"

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

namespace
{

long stride(long w)
{
    return ((w * 3 + 3) / 4) * 4;
}

// A padded frame of one grey level.
std::vector<uchar> frame(long w, long h, uchar v)
{
    std::vector<uchar> f(size_t(stride(w) * h), 0);
    for (long y = 0; y < h; ++y)
        std::memset(f.data() + y * stride(w), v, size_t(w * 3));
    return f;
}

// An unpadded dark frame of one grey level, owned by the caller until handed over.
uchar *dark(long w, long h, uchar v)
{
    auto *d = new uchar[size_t(w * h * 3)];
    std::memset(d, v, size_t(w * h * 3));
    return d;
}

void setPixel(uchar *d, long w, long x, long y, uchar v)
{
    std::memset(d + (y * w + x) * 3, v, 3);
}

struct Progress {
    std::vector<std::pair<int, int>> steps;
    int completions = 0;
    static void cb(void *user, int a, int b, void *dark)
    {
        auto *p = static_cast<Progress *>(user);
        if (dark)
            ++p->completions;
        else
            p->steps.push_back({a, b});
    }
};

} // namespace

TEST(WxDfcHotPixels, ListedOnlyWhenTheFrameIsDarkEnough)
{
    // Luminance of grey g: int(g * .299) + int(g * .587) + int(g * .114). A 10 x 10 frame has
    // 64 interior pixels; rows 1-4 at grey 122 (luminance 120), rows 5-8 at a second grey.
    const long w = 10, h = 10;
    struct Case {
        uchar lower;     // grey of rows 5-8
        uchar lastPixel; // grey of pixel (8, 8)
        size_t listed;
    } cases[] = {
        // 32 * 120 + 31 * 81 + 80 = 6431 -> mean 64: everything above 80 is listed, the
        // pixel at exactly 80 is not.
        {83, 81, 63},
        // 32 * 120 + 32 * 84 = 6528 -> mean 65: the frame is not dark, nothing is listed.
        {86, 86, 0},
    };
    for (const Case &c : cases) {
        WxDfc dfc;
        ASSERT_EQ(0, dfc.initDfc(w, h, 1, nullptr, nullptr));
        uchar *d = dark(w, h, 0);
        for (long y = 1; y < h - 1; ++y)
            for (long x = 1; x < w - 1; ++x)
                setPixel(d, w, x, y, y <= 4 ? 122 : c.lower);
        setPixel(d, w, 8, 8, c.lastPixel);
        dfc.setDfcData(d);
        EXPECT_EQ(c.listed * 2, dfc.hotPixels().size()) << "lower grey " << int(c.lower);
        for (size_t i = 0; i < dfc.hotPixels().size(); i += 2)
            EXPECT_FALSE(dfc.hotPixels()[i] == 8 && dfc.hotPixels()[i + 1] == 8);
    }
}

TEST(WxDfcHotPixels, BorderNeverAndMeanOverAllPixels)
{
    const long w = 6, h = 5;
    WxDfc dfc;
    ASSERT_EQ(0, dfc.initDfc(w, h, 1, nullptr, nullptr));
    uchar *d = dark(w, h, 0);
    // Border pixels bright: never listed, and not part of the mean.
    for (long x = 0; x < w; ++x) {
        setPixel(d, w, x, 0, 255);
        setPixel(d, w, x, h - 1, 255);
    }
    // Interior 4x3 = 12 pixels; one at 255 (luminance 254), the others at grey 42 (40).
    for (long y = 1; y < h - 1; ++y)
        for (long x = 1; x < w - 1; ++x)
            setPixel(d, w, x, y, 42);
    setPixel(d, w, 2, 2, 255);
    // Mean over all 30 pixels: (11 * 40 + 254) / 30 = 23, so above 39 is hot: all 12. An
    // interior divisor (mean 57) would list only the one at 255.
    dfc.setDfcData(d);
    const std::vector<long> &hot = dfc.hotPixels();
    ASSERT_EQ(24u, hot.size());
    for (size_t i = 0; i < hot.size(); i += 2) {
        EXPECT_GT(hot[i], 0);
        EXPECT_LT(hot[i], w - 1);
        EXPECT_GT(hot[i + 1], 0);
        EXPECT_LT(hot[i + 1], h - 1);
    }
    // Row by row.
    EXPECT_EQ(1, hot[0]);
    EXPECT_EQ(1, hot[1]);
}

TEST(WxDfcCorrection, SaturatesRepairsInListOrderAndKeepsPadding)
{
    // Width 5: 15 pixel bytes, padded to 16.
    const long w = 5, h = 4;
    WxDfc dfc;
    ASSERT_EQ(0, dfc.initDfc(w, h, 1, nullptr, nullptr));
    uchar *d = dark(w, h, 12);
    setPixel(d, w, 1, 1, 200);
    setPixel(d, w, 2, 1, 200);
    dfc.setDfcData(d);
    ASSERT_EQ((std::vector<long>{1, 1, 2, 1}), dfc.hotPixels());
    dfc.enableDfc(true);

    std::vector<uchar> f = frame(w, h, 10);
    // Padding bytes carry a marker that must survive.
    for (long y = 0; y < h; ++y)
        f[size_t(y * stride(w) + 15)] = 0xAB;
    // Neighbours of (1,1) and (2,1) get distinct values above the dark level.
    auto px = [&](long x, long y) { return f.data() + y * stride(w) + x * 3; };
    std::memset(px(1, 0), 12 + 40, 3);
    std::memset(px(1, 2), 12 + 80, 3);
    std::memset(px(0, 1), 12 + 20, 3);
    std::memset(px(2, 0), 12 + 100, 3);
    std::memset(px(2, 2), 12 + 60, 3);
    std::memset(px(3, 1), 12 + 120, 3);
    dfc.dfc(f.data());

    // 10 - 12 saturates to 0.
    EXPECT_EQ(0, px(4, 3)[0]);
    // (1,1) := (40 + 80 + 20 + hot (2,1) after subtraction: 10 - 200 -> 0) >> 2 = 35.
    EXPECT_EQ(35, px(1, 1)[0]);
    // (2,1) uses the repaired (1,1): (100 + 60 + 35 + 120) >> 2 = 78.
    EXPECT_EQ(78, px(2, 1)[2]);
    for (long y = 0; y < h; ++y)
        EXPECT_EQ(0xAB, f[size_t(y * stride(w) + 15)]) << "row " << y;

    // Disabled: the frame is left alone.
    std::vector<uchar> g = frame(w, h, 10);
    dfc.enableDfc(false);
    dfc.dfc(g.data());
    EXPECT_EQ(frame(w, h, 10), g);
}

TEST(WxDfcAccumulation, EarlyStopAveragesWhatWasSummed)
{
    const long w = 3, h = 3;
    Progress p;
    WxDfc dfc;
    ASSERT_EQ(0, dfc.initDfc(w, h, 10, &Progress::cb, &p));
    for (uchar v : {10, 20, 33})
        EXPECT_FALSE(dfc.dfcRender(frame(w, h, v).data()));
    EXPECT_EQ((std::vector<std::pair<int, int>>{{1, 10}, {2, 10}, {3, 10}}), p.steps);
    EXPECT_FALSE(dfc.isDfcReady());
    // A second start finishes the running one at once.
    EXPECT_EQ(1, dfc.initDfc(w, h, 10, &Progress::cb, &p));
    ASSERT_TRUE(dfc.isDfcReady());
    EXPECT_EQ(1, p.completions);
    EXPECT_EQ(21, dfc.darkFrame()[0]); // 63 / 3
    // Idle again: frames are to be corrected.
    EXPECT_TRUE(dfc.dfcRender(frame(w, h, 1).data()));
}

TEST(WxDfcAccumulation, StopBeforeAnyFrameMakesTheNextFrameTheDarkFrame)
{
    const long w = 4, h = 3;
    Progress p;
    WxDfc dfc;
    ASSERT_EQ(0, dfc.initDfc(w, h, 5, &Progress::cb, &p));
    EXPECT_EQ(1, dfc.initDfc(w, h, 5, &Progress::cb, &p));
    EXPECT_FALSE(dfc.isDfcReady());
    EXPECT_EQ(0, p.completions);
    EXPECT_FALSE(dfc.dfcRender(frame(w, h, 7).data()));
    ASSERT_TRUE(dfc.isDfcReady());
    EXPECT_EQ(7, dfc.darkFrame()[w * h * 3 - 1]);
    EXPECT_EQ(1, p.completions);
}

TEST(WxDfcAccumulation, EmptySizeStartsNothing)
{
    for (auto [w, h] : {std::pair<long, long>{0, 5}, {5, 0}, {-1, 3}}) {
        WxDfc dfc;
        EXPECT_EQ(1, dfc.initDfc(w, h, 3, nullptr, nullptr));
        EXPECT_TRUE(dfc.dfcRender(nullptr));
    }
}

TEST(WxDfcAccumulation, ANewDarkFrameStartsAFreshHotPixelList)
{
    const long w = 5, h = 5;
    WxDfc dfc;
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(0, dfc.initDfc(w, h, 1, nullptr, nullptr));
        std::vector<uchar> f = frame(w, h, 0);
        std::memset(f.data() + 2 * stride(w) + (round ? 3 : 1) * 3, 255, 3);
        EXPECT_FALSE(dfc.dfcRender(f.data()));
        ASSERT_TRUE(dfc.isDfcReady());
        EXPECT_EQ((std::vector<long>{round ? 3 : 1, 2}), dfc.hotPixels()) << "round " << round;
    }
}

TEST(WxDfcAccumulation, FrameCountClampedTo257)
{
    // 300 white frames would wrap the 16-bit sums; the accumulation ends at 257.
    const long w = 2, h = 2;
    Progress p;
    WxDfc dfc;
    ASSERT_EQ(0, dfc.initDfc(w, h, 300, &Progress::cb, &p));
    std::vector<uchar> f = frame(w, h, 255);
    int consumed = 0;
    while (!dfc.dfcRender(f.data()) && consumed < 400)
        ++consumed;
    EXPECT_EQ(257, consumed);
    ASSERT_TRUE(dfc.isDfcReady());
    EXPECT_EQ(255, dfc.darkFrame()[0]);
    EXPECT_EQ(257, p.steps.back().second);
}

TEST(WxDfcCorrection, WideRowsSubtractAndSumEveryByte)
{
    // Rows long enough for the wide paths, with a tail: 37 pixels = 111 bytes. Two rows have
    // no interior, so no hot pixel repair mixes in.
    const long w = 37, h = 2;
    WxDfc dfc;
    ASSERT_EQ(0, dfc.initDfc(w, h, 2, nullptr, nullptr));
    std::vector<uchar> a = frame(w, h, 0), b = frame(w, h, 0);
    for (long y = 0; y < h; ++y)
        for (long i = 0; i < w * 3; ++i) {
            a[size_t(y * stride(w) + i)] = uchar((i * 7 + y) % 256);
            b[size_t(y * stride(w) + i)] = uchar(255 - (i * 7 + y) % 256);
        }
    dfc.dfcRender(a.data());
    dfc.dfcRender(b.data());
    ASSERT_TRUE(dfc.isDfcReady());
    // (x + 255 - x) / 2 = 127 for every byte, whatever its position in the row.
    for (long i = 0; i < w * h * 3; ++i)
        ASSERT_EQ(127, dfc.darkFrame()[i]) << i;
    dfc.enableDfc(true);
    std::vector<uchar> f = frame(w, h, 0);
    for (long y = 0; y < h; ++y) {
        for (long i = 0; i < w * 3; ++i)
            f[size_t(y * stride(w) + i)] = uchar(i * 2 + y);
        f[size_t(y * stride(w) + w * 3)] = 0xCD; // padding
    }
    dfc.dfc(f.data());
    for (long y = 0; y < h; ++y) {
        for (long i = 0; i < w * 3; ++i) {
            const int v = int(uchar(i * 2 + y));
            ASSERT_EQ(v >= 127 ? v - 127 : 0, f[size_t(y * stride(w) + i)]) << y << "," << i;
        }
        EXPECT_EQ(0xCD, f[size_t(y * stride(w) + w * 3)]);
    }
}
