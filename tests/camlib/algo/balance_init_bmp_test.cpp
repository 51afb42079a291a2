/*
 * These tests drive 8-bit RGB and BGR frames through the balance and colour stages and compare
 * stage names, pixels, tables and callbacks with worked-out values. Most set switches and tables
 * on a rig's pipeline, fill an image, run one frame with the same buffer as input and output, and
 * read the result back. Byte order must be set before the frame, because correction tables are
 * kept by colour in the order R, G, B while pixels are kept by position. The dark and
 * fixed-pattern sums go straight to their calculation functions, and the camera sums go through
 * DoPipeLine. The last test compares a complete run with the same stages applied one by one.
 */
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "camlib/algo/frame_drivers.h"
#include "camlib/core/frame_route.h"
#include "camlib/core/trace_log.h"
#include "camlib/pipeline/pl_colour.h"
#include "camlib/pipeline/pl_pipeline.h"
#include "tests/camlib/algo/frame_driver_rig.h"

namespace
{

using calvex::test::DriverRig;

// An RGB frame through BalanceInitBmp: 16 x 8 pixels of c bytes.
struct BmpRig : DriverRig {
    explicit BmpRig(uint64_t flags = 0, uint8_t c = 3) : DriverRig(RAW8, flags)
    {
        pl->OutChannels = c;
        // Rows are padded to a multiple of 4 bytes. 16 pixels of 3 bytes make 48 and need no
        // padding. c must equal OutChannels, which px() uses for its steps.
        stride = ((size_t(w) * 8 * c + 31) & ~size_t{31}) / 8;
        image.assign(stride * h, 0);
    }
    // The arguments are byte positions, not colours, so for BGR the caller passes blue first. A
    // fourth byte is left as it was.
    void fill(uint8_t a, uint8_t b, uint8_t c0)
    {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                uint8_t *p = px(x, y);
                p[0] = a;
                p[1] = b;
                p[2] = c0;
            }
    }
    uint8_t *px(int x, int y)
    {
        return image.data() + size_t(y) * stride + size_t(x) * pl->OutChannels;
    }
    void frame() { BalanceInitBmp(pl, image.data(), &roi, 1, image.data(), &record); }
    size_t stride = 0;
    std::vector<uint8_t> image;
    std::vector<uint8_t> dark;
};

void darkPlanes(PLPipeline *pl, size_t full, uint8_t r, uint8_t g, uint8_t b)
{
    const size_t bytes = 3 * full;
    // aligned_alloc needs a size that is a multiple of the alignment, so 384 bytes would be
    // allocated as 1024. DarkFrame.bytes keeps the unrounded size, and the memory must go back
    // through std::free.
    pl->DarkFrame.data = {
        static_cast<uint8_t *>(std::aligned_alloc(1024, (bytes + 1023) / 1024 * 1024)), std::free};
    pl->DarkFrame.bytes = bytes;
    std::memset(pl->DarkFrame.data.get(), r, full);
    std::memset(pl->DarkFrame.data.get() + full, g, full);
    std::memset(pl->DarkFrame.data.get() + 2 * full, b, full);
}

TEST(BalanceInitBmp, RunsItsStagesInOrder)
{
    BmpRig r;
    const size_t full = r.fullPixels();
    // The plus sign turns the lambda into a plain function pointer, which reinterpret_cast needs.
    // The empty body is enough, as only the stage names matter here.
    r.pl->ProcessCallback.fn = reinterpret_cast<calvex::PlAnyFn>(
        +[](unsigned, int, unsigned, int, int, const void *, unsigned, void *) {});
    r.pl->FfcCollect = r.pl->DfcCollect = r.pl->FpncCollect = 1;
    // A target of 5 keeps one frame from completing a collection, so the tables set below are not
    // replaced halfway through the run.
    r.pl->FfcTarget = r.pl->DfcTarget = r.pl->FpncTarget = 5;
    r.pl->FfcGains.assign(3 * full, 4096);
    r.pl->FfcApply = r.pl->FfcReady = 1;
    darkPlanes(r.pl, full, 0, 0, 0);
    r.pl->DfcApply = r.pl->DfcReady = 1;
    r.pl->FpncOffsets.assign(3 * full, 0);
    r.pl->FpncApply = r.pl->FpncReady = 1;
    r.pl->BbInitPending = 1;
    r.pl->Settings.BlackOffsets[2] = 1;
    r.pl->AwbOncePending = 1;
    r.lib->pipelineWB = true;
    r.pl->WbLutActive = 1;
    // The table is all zeros, which does not matter because no pixel is compared.
    static const uint8_t identity[256] = {};
    r.pl->ModelHookTable8 = identity;
    r.pl->Settings.LutFlags |= 0x04;
    r.pl->HistogramFlags = 1;
    r.pl->RawHistogramCallback.fn =
        reinterpret_cast<calvex::PlAnyFn>(+[](const int *, unsigned, void *) {});
    const uint8_t low[4] = {1, 0, 0, 0}, high[4] = {255, 255, 255, 255};
    PL_SetLevelRange8(r.pl, low, high);
    r.pl->AuxRectOn = 1;
    r.frame();
    // Comparing the whole list catches a missing, repeated or misplaced stage. Each correction
    // accumulates before it applies, so a calibration sees the frame before that same correction
    // has changed it. Likewise the black and white balance measurements come before the stages
    // that use their results.
    const std::vector<std::string> expected = {
        "BalanceInitBmp",     "FfcAccumulate",     "FfcApplyRgb",       "DfcAccumulate",
        "DfcApplyRgb",        "FpncAccumulate",    "FpncApplyRgb",      "BBInitBmp",
        "BlackRgb",           "WBInitBmp",         "WbLutRgb",          "ModelTable8",
        "PL_ColorMatrixRgb8", "PL_CalcHistogram8", "HistogramCallback", "PL_HistogramCallback8",
        "PL_ApplyLut3Rgb8",   "PL_Sharpen8",       "PL_DynamicDefect8", "PL_DrawAuxRect8",
        "PL_PostTransform8",
    };
    EXPECT_EQ(r.probe.stages, expected);
}

TEST(BalanceInitBmp, PixelValuesOfTheRawSideAndBalance)
{
    // Gains are in units of 4096: 200 x 5000 / 4096 = 244, and 6000 gives 292, which is limited to
    // 255. Dark values, black offsets and fixed-pattern offsets are subtracted and stop at 0, so
    // 40 - 50 gives 0. A negative fixed-pattern offset brightens: 200 + 300 stops at 255.
    struct Case {
        const char *what;
        bool bgr;
        uint8_t in[3];  // R, G, B
        uint8_t out[3]; // R, G, B
        void (*set)(BmpRig &);
    };
    const Case cases[] = {
        {"FFC x 5000",
         false,
         {200, 200, 200},
         {244, 244, 244},
         [](BmpRig &r) {
             r.pl->FfcGains.assign(3 * r.fullPixels(), 5000);
             r.pl->FfcApply = r.pl->FfcReady = 1;
         }},
        {"FFC x 6000",
         true,
         {200, 200, 200},
         {255, 255, 255},
         [](BmpRig &r) {
             r.pl->FfcGains.assign(3 * r.fullPixels(), 6000);
             r.pl->FfcApply = r.pl->FfcReady = 1;
         }},
        {"DFC",
         false,
         {30, 40, 50},
         {20, 0, 0},
         [](BmpRig &r) {
             darkPlanes(r.pl, r.fullPixels(), 10, 50, 50);
             r.pl->DfcApply = r.pl->DfcReady = 1;
         }},
        {"DFC, BGR",
         true,
         {30, 40, 50},
         {20, 0, 0},
         [](BmpRig &r) {
             darkPlanes(r.pl, r.fullPixels(), 10, 50, 50);
             r.pl->DfcApply = r.pl->DfcReady = 1;
         }},
        {"black offsets 5, 0, 7 (low bytes)",
         false,
         {30, 40, 3},
         {25, 40, 0},
         [](BmpRig &r) {
             // Only the low byte counts: 0x105 subtracts 5 from 30, not 261.
             r.pl->Settings.BlackOffsets[0] = 0x105;
             r.pl->Settings.BlackOffsets[2] = 7;
         }},
        {"black offsets, BGR",
         true,
         {30, 40, 50},
         {25, 40, 43},
         [](BmpRig &r) {
             r.pl->Settings.BlackOffsets[0] = 5;
             r.pl->Settings.BlackOffsets[2] = 7;
         }},
        {"FPNC clamps",
         false,
         {200, 200, 200},
         {255, 190, 0},
         [](BmpRig &r) {
             const size_t full = r.fullPixels();
             r.pl->FpncOffsets.assign(3 * full, 0);
             std::fill_n(r.pl->FpncOffsets.begin(), full, -300);
             std::fill_n(r.pl->FpncOffsets.begin() + full, full, 10);
             std::fill_n(r.pl->FpncOffsets.begin() + 2 * full, full, 230);
             r.pl->FpncApply = r.pl->FpncReady = 1;
         }},
    };
    for (const Case &c : cases) {
        BmpRig r;
        PL_SetByteOrder(r.pl, c.bgr);
        c.set(r);
        if (c.bgr)
            r.fill(c.in[2], c.in[1], c.in[0]);
        else
            r.fill(c.in[0], c.in[1], c.in[2]);
        r.frame();
        const uint8_t *p = r.px(3, 2);
        // The bytes are put back into R, G, B order, so one expected triple serves both byte
        // orders. The fill is uniform, so one pixel stands for the whole image.
        const uint8_t got[3] = {p[c.bgr ? 2 : 0], p[1], p[c.bgr ? 0 : 2]};
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(got[k], c.out[k]) << c.what << " colour " << k;
    }
}

TEST(BalanceInitBmp, BlackBalanceOfAGreyRectangle)
{
    BmpRig r;
    r.fill(20, 20, 20);
    // Only this rectangle is measured. On a flat grey of 20 the offset that brings each colour to
    // zero is 20 itself, and the callback must come once for the frame, not once per colour.
    r.pl->AbbRectPx = PlRect{2, 1, 10, 5};
    r.pl->BbInitPending = 1;
    int notified = 0;
    r.pl->Upcalls.AbbDone = [&](const uint16_t *) { ++notified; };
    r.frame();
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(r.pl->Settings.BlackOffsets[k], 20);
    EXPECT_EQ(notified, 1);
}

TEST(BalanceInitBmp, FlatFieldFinishFollowsTheByteOrder)
{
    for (bool bgr : {false, true}) {
        BmpRig r;
        PL_SetByteOrder(r.pl, bgr);
        r.fill(100, 100, 100);
        r.px(0, 0)[0] = 50; // channel 0 of the first pixel darker
        // With a target of 1 the single frame both fills the sums and completes the table, which
        // also ends the collection.
        r.pl->FfcTarget = 1;
        r.pl->FfcCollect = 1;
        r.frame();
        ASSERT_EQ(r.pl->FfcReady, 1);
        EXPECT_EQ(r.pl->FfcCollect, 0);
        const size_t full = r.fullPixels();
        const size_t plane = bgr ? 2 : 0; // channel 0 is blue in BGR order
        // The darkened pixel needs more than the neutral 4096, while the other two colours are
        // flat and keep exactly 4096. Mixing up the planes would move the raised gain to the
        // opposite colour.
        EXPECT_GT(r.pl->FfcGains[plane * full], 4096u) << bgr;
        EXPECT_EQ(r.pl->FfcGains[(2 - plane) * full], 4096u) << bgr;
        EXPECT_EQ(r.pl->FfcGains[full], 4096u) << bgr;
    }
    // A channel with nothing in it makes no table.
    BmpRig r;
    // Green sums to zero, so no gain can be formed from it. The collection still ends, but the
    // table stays empty and is not marked ready, rather than keeping two usable colours.
    r.fill(100, 0, 100);
    r.pl->FfcTarget = 1;
    r.pl->FfcCollect = 1;
    r.frame();
    EXPECT_EQ(r.pl->FfcReady, 0);
    EXPECT_EQ(r.pl->FfcCollect, 0);
    EXPECT_TRUE(r.pl->FfcGains.empty());
}

TEST(BalanceInitBmp, DarkAndFixedPatternTablesFromTheirSums)
{
    for (bool bgr : {false, true}) {
        BmpRig r;
        const size_t full = r.fullPixels();
        const int w = 2, h = 1;
        r.pl->DfcSums.assign(3 * full, 0);
        r.pl->DfcTarget = 3;
        // The sums are interleaved by pixel while the finished table has one plane per colour.
        // Over 3 frames, 30, 60 and 91 give 10, 20 and 30, the last cut down from 30.33. The
        // second pixel's 3, 6 and 9 give 1, 2 and 3.
        const uint32_t s0[6] = {30, 60, 91, 3, 6, 9};
        std::copy(s0, s0 + 6, r.pl->DfcSums.begin());
        (bgr ? DfcCalcBgr : DfcCalcRgb)(r.pl, w, h);
        ASSERT_EQ(r.pl->DfcReady, 1);
        const uint8_t *dark = r.pl->DarkFrame.data.get();
        // Colour R is the first sum in RGB order, the third in BGR order.
        EXPECT_EQ(dark[0], bgr ? 30 : 10);
        EXPECT_EQ(dark[full], 20);
        EXPECT_EQ(dark[2 * full], bgr ? 10 : 30);
        EXPECT_EQ(dark[1], bgr ? 3 : 1);

        r.pl->FpncSums.assign(3 * full, 0);
        r.pl->FpncTarget = 2;
        // The offset is a pixel's own mean minus the mean of its colour. 10 / 2 - 10.25 = -5.25
        // and 31 / 2 - 10.25 = 5.25, both cut towards zero to -5 and 5. The middle colour is 40 in
        // both pixels and gets 0.
        const uint32_t f0[6] = {10, 40, 40, 31, 40, 40};
        std::copy(f0, f0 + 6, r.pl->FpncSums.begin());
        (bgr ? FpncCalcBgr : FpncCalcRgb)(r.pl, w, h);
        ASSERT_EQ(r.pl->FpncReady, 1);
        // First sums: 10 and 31 over N = 2 frames, a = 2 pixels: mean 10.25.
        const size_t rPlane = bgr ? 2 : 0;
        EXPECT_EQ(r.pl->FpncOffsets[rPlane * full], static_cast<int32_t>(5 - 10.25));
        EXPECT_EQ(r.pl->FpncOffsets[rPlane * full + 1], static_cast<int32_t>(15.5 - 10.25));
        EXPECT_EQ(r.pl->FpncOffsets[full], 0);
    }
}

TEST(BalanceInitBmp, FourthByteIsNeverTouchedByTheRawSide)
{
    BmpRig r(0, 4);
    const size_t full = r.fullPixels();
    for (int y = 0; y < r.h; ++y)
        for (int x = 0; x < r.w; ++x)
            r.px(x, y)[3] = 0xEE;
    // Corrections, measurements and the white-balance table are all switched on together, so a
    // stage that steps by 3 bytes or writes whole 4-byte groups would disturb the 0xEE marks.
    r.pl->FfcGains.assign(3 * full, 5000);
    r.pl->FfcApply = r.pl->FfcReady = 1;
    darkPlanes(r.pl, full, 1, 1, 1);
    r.pl->DfcApply = r.pl->DfcReady = 1;
    r.pl->FpncOffsets.assign(3 * full, -3);
    r.pl->FpncApply = r.pl->FpncReady = 1;
    r.pl->Settings.BlackOffsets[0] = 2;
    r.lib->pipelineWB = true;
    r.pl->WbLutActive = 1;
    r.pl->AwbOncePending = 1;
    r.pl->BbInitPending = 1;
    r.frame();
    for (int y = 0; y < r.h; ++y)
        for (int x = 0; x < r.w; ++x)
            ASSERT_EQ(r.px(x, y)[3], 0xEE) << x << "," << y;
}

// An RGB888 frame of an ISP camera through the dispatch: the camera's white-balance sums lie
// behind the 3 W H pixel bytes, and a trailer too short for them makes the measurement fail.
TEST(BalanceInitBmp, CameraSumsOfAnRgbFrameComeFromBehindItsPixels)
{
    // The sums start 24 bytes into the trailer and take 24 more, so they need 48. The 72-byte
    // trailer holds them, while with 40 bytes only the first 16 fit.
    for (uint32_t trailerBytes : {72u, 40u}) {
        DriverRig r(RAW8, MODEL_FLAG_ISP);
        const int w = 16, h = 8;
        std::vector<uint8_t> raw(size_t(w) * h * 3 + trailerBytes, 90);
        // The three sums are unequal on purpose: a successful measurement must then move the red
        // or the blue gain.
        const int64_t sums[3] = {1000, 2000, 4000};
        std::memcpy(raw.data() + size_t(w) * h * 3 + 24, sums,
                    std::min<size_t>(sizeof(sums), trailerBytes > 24 ? trailerBytes - 24 : 0));
        std::vector<uint8_t> out(size_t(w) * 3 * h + 64);
        calvex::PipelineRoute route;
        route.plb = r.base;
        route.resWidth = 1920;
        route.resHeight = 1080;
        route.rawCapacity = raw.size();
        route.trailerBytes = trailerBytes;
        route.outputCapacity = out.size();
        int raised = 0;
        r.pl->Upcalls.AwbTempTintDone = [&](uint32_t, uint32_t) { ++raised; };
        r.pl->Upcalls.AwbGainDone = [&](const int32_t *) { ++raised; };
        // The gains are copied because the frame changes them in place.
        const int32_t before[3] = {r.pl->WbGain[0], r.pl->WbGain[1], r.pl->WbGain[2]};
        r.pl->AwbOncePending = 1;
        r.pl->AwbRectPx = PlRect{2, 2, 10, 6};
        DoPipeLine(route, raw.data(), &r.record, RGB888, out.data(), nullptr, &r.roi, 1, false);
        // One completion callback is due even when the measurement fails, so a waiting caller is
        // always answered. Only the gains tell the two outcomes apart.
        EXPECT_EQ(raised, 1) << trailerBytes;
        const bool changed = r.pl->WbGain[0] != before[0] || r.pl->WbGain[2] != before[2];
        EXPECT_EQ(changed, trailerBytes >= 72) << trailerBytes;
        EXPECT_EQ(r.pl->FrameTrailer, nullptr) << "the trailer view ends with the frame";
    }
}

// The stages after the balance measurements run strip by strip, with adjacent tables composed
// and vector bodies where the processor has them. The result must be that of the stages as
// whole-image passes in their order with the vector switch off, for random frames of odd
// sizes, both byte orders and both pixel sizes, with histograms between the matrix and the
// level range or not, and with a matrix beyond the 16-bit factors.
TEST(BalanceInitBmp, StripsEqualWholeImagePassesOfThePlainStages)
{
    struct Case {
        int32_t w, h;
        bool bgr;
        uint8_t c;
        bool histogram;
        bool rawHistogram;
        double gain;           // diagonal of the user matrix
        bool tone;             // tone inside the matrix step
        bool vignette = false; // needs the whole frame: no ROI
    };
    // The sizes go from a single pixel to 250 x 200. Odd widths such as 33, 65 and 333 leave a
    // remainder after any vector block, and the larger images give the strip division something to
    // divide.
    const Case cases[] = {
        {1, 1, false, 3, false, false, 1.2, false},
        {1, 5, true, 4, false, true, 0.8, true},
        {7, 3, false, 4, true, false, 1.0, false},
        {33, 2, true, 3, false, false, 1.5, false},
        {65, 9, false, 3, false, false, 2.5, true, true},
        {101, 7, true, 4, false, false, 1.1, false},
        {333, 70, false, 3, false, true, 1.3, false},
        {333, 70, true, 4, true, false, 0.9, true},
        {1001, 3, false, 3, false, false, 1.0, false},
        {250, 200, true, 3, false, false, 1.4, false, true},
        {250, 200, false, 4, false, false, 3.0, false},
        {17, 4, false, 3, false, false, 1.0, true},
    };
    std::mt19937 rng(99);
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.w << "x" << c.h << (c.bgr ? " BGR" : " RGB") << " c " << int(c.c));
        DriverRig r(RAW8, 0, c.w, c.h);
        // The vignette needs the pipeline to have exactly the frame's size because it runs without
        // a ROI. Otherwise the pipeline only has to be large enough to contain the frame. The size
        // is set before plPostVignette is called.
        r.pl->Width = c.vignette ? c.w : std::max(r.pl->Width, c.w);
        r.pl->Height = c.vignette ? c.h : std::max(r.pl->Height, c.h);
        if (c.vignette) {
            r.pl->Settings.VignetEnable = 1;
            r.pl->Settings.VignetAmount = 0.8;
            r.pl->Settings.VignetMidPoint = 0.1;
            calvex::plPostVignette(r.pl);
        }
        PL_SetByteOrder(r.pl, c.bgr);
        r.pl->OutChannels = c.c;
        // White balance and model tables, a user matrix, levels, tone and a curve.
        r.lib->pipelineWB = true;
        r.pl->WbLutActive = 1;
        // Random tables have no order or symmetry, so composing two of them the wrong way round,
        // or using another colour's table, changes the result.
        for (auto &t : r.pl->WbLut8)
            for (uint8_t &v : t)
                v = static_cast<uint8_t>(rng());
        std::vector<uint8_t> model(256), curve(256);
        for (int i = 0; i < 256; ++i) {
            model[i] = static_cast<uint8_t>(255 - i);
            curve[i] = static_cast<uint8_t>(rng());
        }
        r.pl->ModelHookTable8 = model.data();
        r.pl->Settings.LutFlags |= 0x04;
        const double m[9] = {c.gain, 0.1, -0.2, -0.05, c.gain, 0.15, 0.2, -0.3, c.gain};
        std::copy(m, m + 9, r.pl->UserMatrix);
        r.pl->MatrixActive = 1;
        // The user matrix has to be in place before this call. Its unequal off-diagonal terms make
        // a swap of red and blue visible.
        PL_BuildHsMatrix8(r.pl);
        if (c.tone) {
            r.pl->Settings.Gamma = 120;
            for (uint8_t &v : r.pl->ToneLut.b)
                v = static_cast<uint8_t>(rng());
        }
        const uint8_t low[4] = {3, 10, 0, 0}, high[4] = {250, 255, 200, 255};
        PL_SetLevelRange8(r.pl, low, high);
        r.pl->UserCurve8 = curve.data();
        r.pl->HistogramFlags = c.histogram ? 1 : 0;
        if (c.rawHistogram)
            r.pl->RawHistogramCallback.fn =
                reinterpret_cast<calvex::PlAnyFn>(+[](const int *, unsigned, void *) {});

        // A row of 333 pixels with 3 bytes takes 999 and is padded to 1000. The padding is filled
        // with random bytes as well.
        const size_t stride = ((size_t(c.w) * 8 * c.c + 31) & ~size_t{31}) / 8;
        std::vector<uint8_t> image(stride * c.h);
        for (uint8_t &v : image)
            v = static_cast<uint8_t>(rng());

        // The reference: the plain stages over the whole image, one after the other.
        std::vector<uint8_t> want = image;
        calvex::PlRows8 rows{want.data(), c.w, c.h, stride, c.c};
        // fetch_and returns the value from before the change, so flags holds what has to be
        // restored at the end.
        const uint32_t flags = calvex::g_privateFlags.fetch_and(~uint32_t{PRIVFLAG_SIMD});
        for (int32_t y = 0; y < c.h; ++y)
            for (int32_t x = 0; x < c.w; ++x) {
                uint8_t *p = want.data() + size_t(y) * stride + size_t(x) * c.c;
                // The white-balance table comes first and the model table second. WbLut8 is
                // indexed by colour, hence 2 - k for BGR, and a fourth byte is passed over.
                for (int k = 0; k < 3; ++k)
                    p[k] = model[r.pl->WbLut8[c.bgr ? 2 - k : k][p[k]]];
            }
        // The vignette belongs after the byte tables and before the matrix. At any other place
        // rounding and clamping would give different pixels.
        if (c.vignette)
            (c.bgr ? PL_VignetteBgr8 : PL_VignetteRgb8)(r.pl, rows,
                                                        calvex::plRadiusRows(r.pl, 0, c.w, c.h, 1),
                                                        r.pl->Vignette->gains.data());
        (c.bgr ? PL_ColorMatrixBgr8 : PL_ColorMatrixRgb8)(r.pl, rows, false);
        const uint8_t *lv[3] = {r.pl->LevelLuts[0].b.data(), r.pl->LevelLuts[1].b.data(),
                                r.pl->LevelLuts[2].b.data()};
        (c.bgr ? PL_ApplyLut3Bgr8 : PL_ApplyLut3Rgb8)(lv[0], lv[1], lv[2], rows);
        PL_ApplyLut8(curve.data(), rows);
        // The switch is forced on for the run under test, even if it was off before, so that the
        // vector bodies take part.
        calvex::g_privateFlags.store(flags | PRIVFLAG_SIMD);

        r.pl->SimdOn = 1;
        BalanceInitBmp(r.pl, image.data(), c.vignette ? nullptr : &r.roi, 1, image.data(),
                       &r.record);
        // The flags are restored before the assertion because a failing ASSERT_EQ leaves the
        // function at once and would hand the changed flags to later tests. The assertion covers
        // the whole buffer, so row padding and fourth bytes must be unchanged too.
        calvex::g_privateFlags.store(flags);
        ASSERT_EQ(image, want);
    }
}

} // namespace
