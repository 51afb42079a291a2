// Float and raw histograms, their band merge, and the AE-rectangle marking.

#include "camlib/pipeline/pl_histogram.h"

#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "camlib/pipeline/pl_bands.h"
#include "tests/camlib/pipeline/pl_colour_fixture.h"
#include "tests/camlib/pipeline/pl_test_util.h"

namespace calvex::test
{
namespace
{

using Counts = uint32_t[4][256];

struct RawCall {
    std::vector<int> counts;
    unsigned bits = 0;
    int calls = 0;
};

void rawSink(const int *counts, unsigned bits, void *ctx)
{
    auto *r = static_cast<RawCall *>(ctx);
    const size_t n = size_t{1} << (bits & 0xFF);
    r->counts.assign(counts, counts + ((bits & 0x8000) ? n : 3 * n));
    r->bits = bits;
    ++r->calls;
}

struct FloatCall {
    std::array<std::vector<float>, 4> h;
    int calls = 0;
};

void floatSink(const float *l, const float *r, const float *g, const float *b, void *ctx)
{
    auto *f = static_cast<FloatCall *>(ctx);
    const float *src[4] = {l, r, g, b};
    for (int k = 0; k < 4; ++k)
        f->h[size_t(k)].assign(src[k], src[k] + 256);
    ++f->calls;
}

// 12-bit samples: bins v >> 4; a sample above 4095 (a caller's callback can leave one) counts
// in the last bin of both histograms.
TEST(PlHistogram, TwelveBitBinsAndOutOfRangeSamples)
{
    ColourPipeline p(PlModelKind::Colour12);
    PLPipeline *pl = p.pl;
    ASSERT_EQ(pl->BitDepth, 12);
    // Three RGB pixels: (16, 32, 4095), (65535, 65535, 65535), (0, 1000, 2000).
    const std::vector<uint16_t> px = {16, 32, 4095, 65535, 65535, 65535, 0, 1000, 2000, 0};
    Counts c;
    PL_CalcHistogram16(pl, 0, px.data(), 3, 1, px.size(), 3, 1, c);
    EXPECT_EQ(c[1][1], 1u);     // R 16
    EXPECT_EQ(c[2][2], 1u);     // G 32
    EXPECT_EQ(c[3][255], 2u);   // B 4095 and 65535
    EXPECT_EQ(c[1][255], 1u);   // R 65535
    EXPECT_EQ(c[2][62], 1u);    // G 1000 >> 4
    EXPECT_EQ(c[0][255], 1u);   // luma of the white-hot pixel, capped
    uint32_t total = 0;
    for (int i = 0; i < 256; ++i)
        total += c[0][i];
    EXPECT_EQ(total, 3u);
    {
        std::lock_guard<std::mutex> lock(pl->HistoLock);
        EXPECT_EQ(pl->HistoFloat[3][255], 2.0f); // published with the flag
    }

    RawCall raw;
    pl->RawHistogramCallback = {reinterpret_cast<PlAnyFn>(rawSink), &raw};
    PL_HistogramCallback16(pl, px.data(), 3, 1, 3, 0);
    ASSERT_EQ(raw.calls, 1);
    EXPECT_EQ(raw.bits, 12u);
    ASSERT_EQ(raw.counts.size(), 3u * 4096);
    EXPECT_EQ(raw.counts[16], 1);            // R
    EXPECT_EQ(raw.counts[4095], 1);          // R 65535 in the last bin
    EXPECT_EQ(raw.counts[4096 + 1000], 1);   // G
    EXPECT_EQ(raw.counts[2 * 4096 + 4095], 2);
    PL_HistogramCallback16(pl, px.data(), 3, 1, 3, 1);
    EXPECT_EQ(raw.bits, 0x800Cu);
    ASSERT_EQ(raw.counts.size(), 4096u);
    EXPECT_EQ(raw.counts[4095], 1);
}

TEST(PlHistogram, GreyOutputAndBgrTwins)
{
    ColourPipeline p(PlModelKind::Colour12, RAW8);
    PLPipeline *pl = p.pl;
    const std::vector<uint8_t> px = {10, 20, 30, 40, 50, 60, 0, 0};
    Counts c;
    PL_CalcHistogram8(pl, 1, px.data(), 2, 1, 8, 3, 1, c);
    {
        std::lock_guard<std::mutex> lock(pl->HistoLock);
        for (int k = 1; k < 4; ++k)
            for (int i = 0; i < 256; ++i)
                ASSERT_EQ(pl->HistoFloat[k][i], pl->HistoFloat[0][i]);
        EXPECT_EQ(pl->HistoFloat[0][10], 1.0f);
        EXPECT_EQ(pl->HistoFloat[0][40], 1.0f);
    }
    PL_CalcHistogramBgr8(pl, 0, px.data(), 2, 1, 8, 3, 0, c);
    EXPECT_EQ(c[1][30], 1u); // R from channel 2
    EXPECT_EQ(c[3][10], 1u); // B from channel 0
    RawCall raw;
    pl->RawHistogramCallback = {reinterpret_cast<PlAnyFn>(rawSink), &raw};
    PL_HistogramCallbackBgr8(pl, px.data(), 2, 1, 3, 0);
    EXPECT_EQ(raw.bits, 8u);
    EXPECT_EQ(raw.counts[60], 1);       // R of the second pixel
    EXPECT_EQ(raw.counts[512 + 40], 1); // its B
}

// The band counts merged after the bands equal the count of one band over the whole frame,
// with 0, 1 and 3 band workers; without a callback they are published all the same.
TEST(PlHistogram, BandsMergeToTheWholeFrame)
{
    const int32_t w = 37, h = 29;
    std::vector<uint16_t> input((size_t(w) * 3 + 1) / 2 * 2 * h);
    std::mt19937 rng(8);
    for (uint16_t &v : input)
        v = uint16_t(rng() & 0xFFF);
    std::array<std::vector<float>, 4> first;
    struct Case {
        int32_t cpus;
        uint32_t workers;
        bool callback;
    };
    const Case cases[] = {{1, 0, true}, {4, 1, false}, {8, 3, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.workers);
        ScopedCpus cpus(c.cpus);
        ColourPipeline p(PlModelKind::Colour12);
        PLPipeline *pl = p.pl;
        if (c.workers)
            PL_Start(pl);
        ASSERT_EQ(pl->Bands.workerCount, c.workers);
        FloatCall calls;
        if (c.callback)
            pl->HistogramCallback = {reinterpret_cast<PlAnyFn>(floatSink), &calls};
        pl->HistogramFlags = 1;
        std::vector<uint16_t> frame = input;
        plHistogramBegin(pl);
        PlColourFrame f;
        plRunColourBands(pl, frame.data(), w, h, (size_t(w) * 3 + 1) / 2 * 2, f, false);
        plHistogramPublish(pl, false);
        EXPECT_EQ(calls.calls, c.callback ? 1 : 0);
        std::array<std::vector<float>, 4> got;
        {
            std::lock_guard<std::mutex> lock(pl->HistoLock);
            for (int k = 0; k < 4; ++k)
                got[size_t(k)].assign(pl->HistoFloat[k], pl->HistoFloat[k] + 256);
        }
        float total = 0;
        for (float v : got[1])
            total += v;
        EXPECT_EQ(total, float((w & ~1) * h)); // bands process an even width
        if (first[0].empty())
            first = got;
        EXPECT_EQ(got, first);
        if (c.workers)
            PL_Stop(pl);
    }
}

TEST(PlHistogram, OneShotAndContinuousRequests)
{
    ColourPipeline p(PlModelKind::Colour12, RAW8);
    PLPipeline *pl = p.pl;
    FloatCall calls;
    pl->HistogramCallback = {reinterpret_cast<PlAnyFn>(floatSink), &calls};
    std::vector<uint8_t> frame(8 * 3 * 4, 50);
    auto runFrame = [&] {
        plHistogramBegin(pl);
        PlColourFrame f;
        plRunColourBands(pl, frame.data(), 8, 4, 24, f, false);
        plHistogramPublish(pl, false);
    };
    pl->HistogramFlags = 1;
    for (int i = 0; i < 3; ++i)
        runFrame();
    EXPECT_EQ(calls.calls, 1);
    EXPECT_EQ(calls.h[1][50], 32.0f);
    pl->HistogramFlags = 3;
    for (int i = 0; i < 3; ++i)
        runFrame();
    EXPECT_EQ(calls.calls, 4);
}

// ---- AE-rectangle marking ----

TEST(PlAuxRect, BlinksAndInvertsBottomUpRows)
{
    ColourPipeline p(PlModelKind::Colour12, RAW8);
    PLPipeline *pl = p.pl;
    pl->AeRectPx = PlRect{1, 0, 2, 1}; // column 1 of rectangle row 0
    const int32_t w = 3, h = 2;
    std::vector<uint8_t> f(12 * 2, 10);
    std::vector<int> drawn;
    for (int frame = 1; frame <= 8; ++frame) {
        const std::vector<uint8_t> before = f;
        PL_DrawAuxRect8(pl, f.data(), w, h, 3, nullptr, 1);
        if (f != before)
            drawn.push_back(frame);
    }
    EXPECT_EQ(drawn, (std::vector<int>{2, 3, 4, 6, 7, 8}));
    // Six inversions leave the frame as it was; one more draws: row 0 of the rectangle is
    // buffer row 1.
    pl->AuxFrameCount = 1;
    PL_DrawAuxRect8(pl, f.data(), w, h, 3, nullptr, 1);
    EXPECT_EQ(f[12 + 3], 245);
    EXPECT_EQ(f[12 + 5], 245);
    EXPECT_EQ(f[3], 10);

    ColourPipeline q(PlModelKind::Colour12);
    q.pl->AeRectPx = PlRect{0, 0, 1, 1};
    q.pl->AuxFrameCount = 1;
    std::vector<uint16_t> g = {100, 200, 300, 7, 0, 0, 0, 0};
    PL_DrawAuxRect16(q.pl, g.data(), 1, 2, 4, nullptr, 1);
    // 65535 - v in buffer row 1; the fourth channel and row 0 are kept.
    EXPECT_EQ(g, (std::vector<uint16_t>{100, 200, 300, 7, 65535, 65535, 65535, 0}));
}

// ROI and binned frames: the rectangle is moved into the frame's coordinates and clipped;
// nothing outside the exactly sized frame is written.
TEST(PlAuxRect, RoiAndBinnedFramesKeepInside)
{
    struct Case {
        const char *what;
        PlRect rect;
        bool roi;
        uint8_t binning;
        int32_t left, top, right, bottom; // expected, in frame coordinates
    };
    const Case cases[] = {
        {"roi", {104, 52, 106, 54}, true, 1, 4, 2, 6, 4},
        {"binning 2", {8, 4, 12, 8}, false, 2, 4, 2, 6, 4},
        {"roi and binning 2", {108, 54, 112, 58}, true, 2, 4, 2, 6, 4},
        {"clipped", {0, 0, 1920, 1080}, true, 1, 0, 0, 8, 6},
        {"outside", {0, 0, 50, 40}, true, 1, 0, 0, 0, 0},
    };
    const calvex::Rect roi{100, 50, 108, 56};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ColourPipeline p(PlModelKind::Colour12, RAW8);
        p.pl->AeRectPx = c.rect;
        p.pl->AuxFrameCount = 1;
        const int32_t w = 8, h = 6;
        std::vector<uint8_t> f(size_t(w) * 3 * h, 0); // exactly the frame
        PL_DrawAuxRect8(p.pl, f.data(), w, h, 3, c.roi ? &roi : nullptr, c.binning);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                const bool in = x >= c.left && x < c.right && y >= c.top && y < c.bottom;
                ASSERT_EQ(f[size_t(h - 1 - y) * w * 3 + size_t(x) * 3], in ? 255 : 0)
                    << x << "," << y;
            }
    }
}

} // namespace
} // namespace calvex::test
