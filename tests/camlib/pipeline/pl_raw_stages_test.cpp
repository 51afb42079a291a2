/*
 * Runs the raw-frame stages directly, with no camera behind them: dark-frame calibration,
 * replacement of defective pixels, then black level, lookup tables, flat field and dark field on
 * raw samples. StageRig supplies a hand-filled PLPipeline, and the tests steer a stage by writing
 * that object's fields. Calibration frames are summed into DfcSums while DfcCollect is set; the
 * frame that reaches DfcTarget turns the sums into DarkFrame and appends hot pixels to DefectList.
 * The correction tests fill DefectList themselves. The per-site stages are compared with a plain
 * scalar calculation, the flat and dark field stages with their own non-vector path.
 */
#include "camlib/pipeline/pl_raw_stages.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "camlib/api/calvexcam_types.h"
#include "camlib/pipeline/pl_pipeline.h"
#include "tests/camlib/pipeline/pl_test_util.h"

namespace
{

// StageRig copies one of these two tables whole into ChannelMap and sets ColorBGR from the same
// argument, so table and flag agree in a rig.
constexpr uint8_t kRgbTable[16] = {1, 2, 0, 1, 0, 1, 1, 2, 2, 1, 1, 0, 1, 0, 2, 1};
constexpr uint8_t kBgrTable[16] = {1, 0, 2, 1, 2, 1, 1, 0, 0, 1, 1, 2, 1, 2, 0, 1};
// Site colours of each pattern, [p][y & 1][x & 1]: 0 R, 1 G, 2 B.
constexpr int kSite[4][2][2] = {
    {{1, 0}, {2, 1}}, {{0, 1}, {1, 2}}, {{2, 1}, {1, 0}}, {{1, 2}, {0, 1}}};

// A pipeline object with a model of its own. Model points at a member and the DfcChanged callback
// captures this, so a copied or moved rig would still refer to the old one; build it in place. The
// model is declared before the pipeline and is therefore destroyed after it.
struct StageRig {
    WexocamModelV2 model{};
    PLPipeline pl;
    int upcalls = 0;
    StageRig(int w, int h, uint8_t bits, bool mono = false, bool bgr = false)
    {
        model.flag = mono ? MODEL_FLAG_MONO : 0;
        pl.Model = &model;
        pl.Width = w;
        pl.Height = h;
        pl.BitDepth = bits;
        pl.Wide = bits > 8;
        pl.ColorBGR = bgr ? 1 : 0;
        std::memcpy(pl.ChannelMap, bgr ? kBgrTable : kRgbTable, 16);
        // Defect correction starts switched on; the test of the switches clears this flag itself.
        pl.Settings.PLFlags = calvex::kPlfDefect;
        pl.Upcalls.DfcChanged = [this] { ++upcalls; };
    }
    // Views the dark frame's bytes as 16-bit samples. Use it only on a rig deeper than 8 bits and
    // after DfcReady is set, since the data pointer is null until a dark frame has been allocated.
    const uint16_t *dark16() const
    {
        return reinterpret_cast<const uint16_t *>(pl.DarkFrame.data.get());
    }
};

TEST(DarkFieldCalibration, SumsCountsAndUpcalls)
{
    StageRig r(8, 6, 12);
    r.pl.DfcTarget = 3;
    std::vector<uint16_t> frame(48, 10);
    PL_AccumulateCal16(&r.pl, frame.data(), 8, 6, 1); // not collecting: ignored
    EXPECT_EQ(r.upcalls, 0);
    EXPECT_TRUE(r.pl.DfcSums.empty());
    r.pl.DfcCollect = 1;
    for (int i = 0; i < 3; ++i) {
        frame.assign(48, static_cast<uint16_t>(10 + i));
        PL_AccumulateCal16(&r.pl, frame.data(), 8, 6, 1);
        EXPECT_EQ(r.upcalls, i + 1); // after every summed frame
        EXPECT_EQ(r.pl.DfcReady, i == 2 ? 1 : 0);
    }
    EXPECT_EQ(r.pl.DfcCollect, 0);
    for (int i = 0; i < 48; ++i)
        EXPECT_EQ(r.dark16()[i], 11); // (10 + 11 + 12) / 3
    // Reaching the target cleared DfcCollect, so a fourth frame is ignored again and the callback
    // count stays at 3.
    PL_AccumulateCal16(&r.pl, frame.data(), 8, 6, 1);
    EXPECT_EQ(r.upcalls, 3);
}

TEST(DarkFieldCalibration, TargetOneMakesTheFirstFrameTheDarkFrame)
{
    StageRig r(8, 6, 8);
    r.pl.DfcTarget = 1;
    r.pl.DfcCollect = 1;
    std::vector<uint8_t> frame(48);
    // The 48 samples are all different, so a shifted or swapped pixel in the dark frame would show
    // in the comparison.
    for (size_t i = 0; i < frame.size(); ++i)
        frame[i] = static_cast<uint8_t>(i);
    PL_AccumulateCal8(&r.pl, frame.data(), 8, 6, 2);
    ASSERT_EQ(r.pl.DfcReady, 1);
    EXPECT_EQ(std::memcmp(r.pl.DarkFrame.data.get(), frame.data(), 48), 0);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(r.pl.DarkFrame.data.get()) % 1024, 0u);
}

// Each case feeds one synthetic frame and compares the coordinates found with the expected list.
// An entry needs a value over the threshold and also a place where both same-colour neighbours,
// two pixels away on either side, exist. At width 4 that leaves no column: x - 2 >= 0 needs x of
// at least 2, x + 2 <= 3 needs x of at most 1.
TEST(DarkFieldCalibration, HotPixels)
{
    struct Case {
        const char *what;
        int w, h;
        uint8_t bits;
        uint16_t base;
        std::vector<std::array<int, 3>> spots; // x, y, value
        std::vector<uint16_t> expected;        // pairs x, y
    };
    const Case cases[] = {
        // A 12-bit dark frame of 64: weighted mean about 1.5 on the 8-bit scale, threshold
        // 17.5; a green site at 64 is 2.3 there and is no hot pixel. One green site at 600
        // (22 on that scale) is.
        {"12-bit, one hot green", 16, 12, 12, 64, {{4, 5, 600}}, {4, 5}},
        {"12-bit, nothing hot", 16, 12, 12, 64, {}, {}},
        {"too narrow", 4, 12, 12, 64, {{2, 5, 4000}}, {}},
        {"too low", 16, 4, 12, 64, {{4, 2, 4000}}, {}},
        {"not dark", 40, 40, 8, 250, {{4, 5, 255}}, {}},
        {"8-bit, hot on the inner edge only", 16, 12, 8, 5, {{2, 2, 250}, {1, 1, 250}}, {2, 2}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        StageRig r(c.w, c.h, c.bits);
        // With a target of one the dark frame equals the frame fed in, so the spot values reach
        // the search without being averaged down.
        r.pl.DfcTarget = 1;
        r.pl.DfcCollect = 1;
        // Pattern 1 (R G / G B): (4, 5) and (2, 2)... green at x + y odd.
        if (c.bits > 8) {
            std::vector<uint16_t> f(size_t(c.w) * c.h, c.base);
            for (auto [x, y, v] : c.spots)
                f[size_t(y) * c.w + x] = static_cast<uint16_t>(v);
            PL_AccumulateCal16(&r.pl, f.data(), c.w, c.h, 1);
        } else {
            std::vector<uint8_t> f(size_t(c.w) * c.h, static_cast<uint8_t>(c.base));
            for (auto [x, y, v] : c.spots)
                f[size_t(y) * c.w + x] = static_cast<uint8_t>(v);
            PL_AccumulateCal8(&r.pl, f.data(), c.w, c.h, 1);
        }
        // The dark frame becomes ready in every case, even where the search is skipped for size or
        // brightness; an empty defect list is not a failed calibration.
        EXPECT_EQ(r.pl.DfcReady, 1);
        EXPECT_EQ(r.pl.DefectList, c.expected);
    }
}

// A new calibration neither clears the defect list nor filters duplicates: the same hot pixel,
// index 5 * 16 + 6 and so x = 6, y = 5, is listed once per round.
TEST(DarkFieldCalibration, RepeatedCalibrationAppendsAgain)
{
    StageRig r(16, 12, 8, true);
    std::vector<uint8_t> f(16 * 12, 5);
    f[5 * 16 + 6] = 200;
    for (int round = 0; round < 2; ++round) {
        // Sums and count are reset together so that the second round averages its own frame only.
        // In the first round the vector is still empty and the assign does nothing.
        r.pl.DfcSums.assign(r.pl.DfcSums.size(), 0);
        r.pl.DfcCount = 0;
        r.pl.DfcTarget = 1;
        r.pl.DfcCollect = 1;
        PL_AccumulateCal8(&r.pl, f.data(), 16, 12, 4);
    }
    EXPECT_EQ(r.pl.DefectList, (std::vector<uint16_t>{6, 5, 6, 5}));
}

// When the dark frame can't be allocated, collecting still stops and the callback still fires, so
// a listener hears of the end and finds DfcReady at 0.
TEST(DarkFieldCalibration, FailedDarkFrameAllocation)
{
    calvex::setDarkFrameAllocator([](size_t) -> void * { return nullptr; });
    StageRig r(8, 6, 12);
    r.pl.DfcTarget = 1;
    r.pl.DfcCollect = 1;
    std::vector<uint16_t> f(48, 3);
    PL_AccumulateCal16(&r.pl, f.data(), 8, 6, 0);
    // The hook is set through a free function, not on the rig, so it has to be taken out here or
    // it would stay in force for later tests.
    calvex::setDarkFrameAllocator(nullptr);
    EXPECT_EQ(r.pl.DfcReady, 0);
    EXPECT_EQ(r.pl.DfcCollect, 0);
    EXPECT_EQ(r.upcalls, 1);
    EXPECT_EQ(r.pl.DarkFrame.data, nullptr);
}

TEST(DarkFieldCalibration, ConcurrentStarterNeverSeesAHalfAddedFrame)
{
    // Every frame adds the same value to every sum, so under the lock the sums are always
    // equal; a starter that saw them differ would have looked in the middle of an addition.
    StageRig r(64, 48, 12);
    // A high target keeps collection running for many frames, so the two threads meet mostly in
    // the adding step.
    r.pl.DfcTarget = 255;
    r.pl.DfcCollect = 1;
    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    std::thread starter([&] {
        for (int i = 0; i < 200; ++i) {
            // This must be the mutex that the accumulating call holds while it adds a frame; the
            // check means nothing without it. Before the first frame the sums are empty and the
            // loop below does not run.
            std::lock_guard<std::mutex> lock(r.pl.DfcLock);
            const auto &s = r.pl.DfcSums;
            for (size_t k = 1; k < s.size(); ++k)
                if (s[k] != s[0]) {
                    // Counts snapshots, not pixels: one differing sum is enough for this round.
                    ++torn;
                    break;
                }
            // Sums, count and collect flag change under one lock. If the sums were cleared but the
            // count kept, the average would be divided by too many frames.
            std::fill(r.pl.DfcSums.begin(), r.pl.DfcSums.end(), 0u);
            r.pl.DfcCount = 0;
            r.pl.DfcCollect = 1;
        }
        done = true;
    });
    std::vector<uint16_t> f(64 * 48, 7);
    while (!done)
        PL_AccumulateCal16(&r.pl, f.data(), 64, 48, 0);
    starter.join();
    EXPECT_EQ(torn.load(), 0);
}

TEST(DefectListCorrection, NeighboursByModelAndEdges)
{
    for (bool mono : {true, false}) {
        SCOPED_TRACE(mono ? "mono" : "colour");
        StageRig r(10, 10, 12, mono);
        // In a colour mosaic the same colour returns every second site, so neighbours lie two
        // pixels away; a mono sensor uses the adjacent ones.
        const int d = mono ? 1 : 2;
        std::vector<uint16_t> f(100);
        for (size_t i = 0; i < f.size(); ++i)
            f[i] = static_cast<uint16_t>(i * 7);
        auto at = [&](int x, int y) { return f[size_t(y) * 10 + x]; };
        const uint32_t want = (at(5, 5 - d) + at(5, 5 + d) + at(5 - d, 5) + at(5 + d, 5)) >> 2;
        // (5, 5), an edge pixel, one at distance d - 1 from the edge, and an odd last value.
        r.pl.DefectList = {5, 5, 0, 4, uint16_t(d - 1), 4, 9, 9, 3};
        auto before = f;
        PL_CorrectDefects16(10, 10, f.data(), &r.pl);
        EXPECT_EQ(at(5, 5), want);
        // Takes over the one corrected pixel, index 5 * 10 + 5, so that the comparison covers the
        // other 99.
        before[55] = f[55];
        EXPECT_EQ(f, before); // nothing else changed
    }
}

TEST(DefectListCorrection, SkippedAfterARoiShrinksTheFrame)
{
    StageRig r(64, 64, 8, false);
    // The list still holds coordinates of the full 64 x 64 frame. In the 6 x 6 buffer, (40, 40)
    // would be index 280 of 36, and (5, 5) lies on the last row and column, where neighbours are
    // missing.
    r.pl.DefectList = {40, 40, 5, 5};
    std::vector<uint8_t> f(6 * 6, 9); // exact size: a sanitizer catches any stray access
    PL_CorrectDefects8(6, 6, f.data(), &r.pl);
    EXPECT_EQ(f, std::vector<uint8_t>(36, 9));
}

TEST(DefectListCorrection, SwitchesAndRgb)
{
    StageRig r(8, 8, 8, false);
    r.pl.DefectList = {3, 3};
    std::vector<uint8_t> f(64, 10);
    f[27] = 200;
    r.pl.Settings.PLFlags = 0;
    PL_CorrectDefects8(8, 8, f.data(), &r.pl);
    EXPECT_EQ(f[27], 200);
    {
        // The library-wide switch is off only inside this block. The pipeline flag set below stays
        // on, so the RGB call after the block runs with both switches on.
        calvex::test::ScopedLibConfig cfg;
        cfg->enableDefect = false;
        r.pl.Settings.PLFlags = calvex::kPlfDefect;
        PL_CorrectDefects8(8, 8, f.data(), &r.pl);
        EXPECT_EQ(f[27], 200);
    }
    std::vector<uint8_t> rgb(3 * 64);
    for (size_t i = 0; i < rgb.size(); ++i)
        rgb[i] = static_cast<uint8_t>(i);
    auto px = [&](int x, int y) { return &rgb[3 * size_t(y * 8 + x)]; };
    uint8_t want[3];
    // RGB pixels carry all three channels, so the neighbours are the adjacent ones even on a
    // colour rig, and each channel is averaged alone. The values are taken before the call because
    // it works in place.
    for (int c = 0; c < 3; ++c)
        want[c] =
            static_cast<uint8_t>((px(3, 2)[c] + px(3, 4)[c] + px(2, 3)[c] + px(4, 3)[c]) >> 2);
    PL_CorrectDefectsRgb8(8, 8, rgb.data(), &r.pl);
    for (int c = 0; c < 3; ++c)
        EXPECT_EQ(px(3, 3)[c], want[c]);
}

TEST(BayerSites, BlackLevelAndTablesPerSite)
{
    // Indexed by colour as in kSite, and different for each so that a wrong site shows. The sample
    // 18 at x = 1 in row 0 becomes 8 under phase 3 (blue, 18 - 10) and 0 under phase 0 (red, 18 -
    // 30 clamped).
    const uint16_t offsets[3] = {30, 20, 10};
    std::vector<uint16_t> t16[3];
    std::vector<uint8_t> t8[3];
    for (int c = 0; c < 3; ++c) {
        t16[c].resize(65536);
        t8[c].resize(256);
        // The tables cover the full range of the sample type, so any sample is a valid index.
        // Products over 65535 wrap in the cast, which is harmless as the expectation reads the
        // same table.
        for (int v = 0; v < 65536; ++v)
            t16[c][size_t(v)] = static_cast<uint16_t>(v * (c + 2));
        for (int v = 0; v < 256; ++v)
            t8[c][size_t(v)] = static_cast<uint8_t>(255 - v / (c + 1));
    }
    for (uint32_t flags : {0u, unsigned(PRIVFLAG_SIMD)})
        for (int p = 0; p < 4; ++p) {
            // Odd and even widths, short and long, so that a vector loop also has to finish rows
            // that are no multiple of its step.
            for (int w : {5, 6, 37, 70}) {
                calvex::test::ScopedFlags scoped(flags);
                SCOPED_TRACE("phase " + std::to_string(p) + " width " + std::to_string(w) +
                             " flags " + std::to_string(flags));
                const int h = 3;
                std::vector<uint16_t> a(size_t(w) * h), b;
                std::vector<uint8_t> a8(size_t(w) * h), b8;
                for (size_t i = 0; i < a.size(); ++i) {
                    a[i] = static_cast<uint16_t>(i * 3 + (i % 4 == 0 ? 0 : 15));
                    a8[i] = static_cast<uint8_t>(i * 5);
                }
                // The untouched input is kept: black level works in place on a and a8, while the
                // table stages get fresh copies and the expectations read b and b8.
                b = a;
                b8 = a8;
                PL_BayerBlack16(uint8_t(p), offsets, w, h, a.data());
                PL_BayerBlack8(uint8_t(p), offsets, w, h, a8.data());
                auto lut16 = b;
                auto lut8 = b8;
                PL_BayerLut16(uint8_t(p), t16[0].data(), t16[1].data(), t16[2].data(), w, h,
                              lut16.data());
                PL_BayerLut8(uint8_t(p), t8[0].data(), t8[1].data(), t8[2].data(), w, h,
                             lut8.data());
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x) {
                        const size_t i = size_t(y) * w + x;
                        const int c = kSite[p][y & 1][x & 1];
                        EXPECT_EQ(a[i], b[i] > offsets[c] ? b[i] - offsets[c] : 0);
                        EXPECT_EQ(a8[i], b8[i] > offsets[c] ? b8[i] - offsets[c] : 0);
                        EXPECT_EQ(lut16[i], t16[c][b[i]]);
                        EXPECT_EQ(lut8[i], t8[c][b8[i]]);
                    }
            }
        }
}

TEST(RawStages, FlatAndDarkFieldStagesGiveTheSameFrameWithAndWithoutVectors)
{
    const int w = 37, h = 5;
    std::vector<uint16_t> s(size_t(w) * h), dark(size_t(w) * h);
    std::vector<uint32_t> g(size_t(w) * h);
    for (size_t i = 0; i < s.size(); ++i) {
        s[i] = static_cast<uint16_t>(i * 97 % 4096);
        dark[i] = static_cast<uint16_t>(i % 50);
        g[i] = 2048 + uint32_t(i * 31 % 8192);
    }
    auto a = s, b = s;
    // Both copies start out identical and keep their results for the dark field step, so a
    // difference from either stage ends up in a comparison.
    PL_ApplyFfc16(w, h, a.data(), 12, g.data(), 1);
    PL_ApplyFfc16(w, h, b.data(), 12, g.data(), 0);
    EXPECT_EQ(a, b);
    // The frame one sample off the dark frame's alignment: the kernel declines, the loop runs.
    PL_ApplyDfc16(w, h - 1, a.data() + 1, dark.data(), 1);
    // One row fewer, because starting one sample late with all five rows would end at 1 + 37 * 5 =
    // 186, past the 185 samples.
    PL_ApplyDfc16(w, h - 1, b.data() + 1, dark.data(), 0);
    EXPECT_EQ(a, b);
}

} // namespace
