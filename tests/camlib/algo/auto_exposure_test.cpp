// One auto-exposure step: the flicker rounding, the brightness measures (plain, brightest
// percent, camera trailer, colour pixels, device-reported), the gate, the steps of the search
// and a closed loop against a simulated scene.

#include "camlib/algo/auto_exposure.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "camlib/pipeline/pl_pipeline.h"
#include "tests/camlib/pipeline/pl_test_util.h"

namespace calvex::test
{
namespace
{

// A pipeline with the limits auto exposure reads; the rectangle is the whole w x h frame.
std::unique_ptr<PLPipeline> makePipeline(int32_t w = 100, int32_t h = 100)
{
    // The defaults give round numbers: with target 120, time 10000 and gain 100, a brightness of
    // 60 asks for twice the time, 20000, well inside the limits of 100 to 1000000.
    auto pl = std::make_unique<PLPipeline>();
    pl->Width = w;
    pl->Height = h;
    pl->AeRectPx = {0, 0, w, h};
    pl->ExpoTimeMin = 100;
    pl->ExpoTimeMax = 2000000000u;
    pl->aeMinTime = 100;
    pl->aeMaxTime = 1000000;
    pl->aeMinGain = 100;
    pl->aeMaxGain = 5000;
    PLSettings &s = pl->Settings;
    s.AutoExposureEnable = 1;
    s.AutoExposureTarget = 120;
    s.AeThreshold = 5;
    // The value 2 leaves times unrounded, so expected times come out exact. Tests that need mains
    // rounding set 0 or 1 themselves.
    s.HZ50 = 2;
    s.ExposureTime = 10000;
    s.ExposureAGain = 100;
    // An identity table passes luma samples through unchanged until a test puts in its own curve.
    for (int i = 0; i < 256; ++i)
        pl->VideoLuma[i] = i;
    return pl;
}

// A frame record saying the frame was taken with the pipeline's current time and gain.
WexocamFrameInfoExt currentInfo(const PLPipeline &pl)
{
    // The remaining fields stay zero. A record that is zero throughout matches neither the time
    // nor the gain set in makePipeline, which is how step() produces an older frame.
    WexocamFrameInfoExt info{};
    info.item5 = pl.Settings.ExposureTime;
    info.item3 = pl.Settings.ExposureAGain;
    return info;
}

struct Raw8 {
    std::vector<uint8_t> bytes;
    AeFrame frame(const WexocamFrameInfoExt *info)
    {
        // The frame only borrows the bytes and the record. Both must outlive it, and resizing the
        // vector would leave f.data dangling.
        AeFrame f;
        f.data = bytes.data();
        f.pixelBytes = static_cast<uint32_t>(bytes.size());
        f.pixelFormat = RAW8;
        f.info = info;
        return f;
    }
};

Raw8 uniform8(int32_t w, int32_t h, uint8_t v)
{
    return Raw8{std::vector<uint8_t>(static_cast<size_t>(w) * h, v)};
}

int32_t step(PLPipeline &pl, uint8_t brightness, bool current = true, int32_t interval = 1)
{
    Raw8 raw = uniform8(pl.Width, pl.Height, brightness);
    // The record is built before the call because AutoExposure writes its new time and gain into
    // the same Settings. Calling step() again on one pipeline therefore plays a camera that has
    // already adopted the last result, while the search state in pl carries over from frame to
    // frame.
    WexocamFrameInfoExt info = current ? currentInfo(pl) : WexocamFrameInfoExt{};
    return AutoExposure(&pl, raw.frame(&info), nullptr, interval, 8, false);
}

// Some line of the capture holds text.
bool logged(const CaptureLogSink &sink, const std::string &text)
{
    // Matching a substring lets a caller give just the words that tell one branch from another.
    // The LogCapture must exist before the step whose lines are searched.
    for (const std::string &t : sink.texts()) {
        if (t.find(text) != std::string::npos)
            return true;
    }
    return false;
}

TEST(AeFlickerStep, RoundsToTheMainsStepBeforeTheQuantiser)
{
    // Mains 1 rounds to multiples of 10000 and mains 0 to multiples of 25000 / 3, halves going up
    // and never below one step. 20000 is 2.4 steps of 8333.3, so it becomes 16666. When rounding
    // up would pass maxTime, the multiple below is taken: 15000 with a limit of 15000 would give
    // 20000 and falls back to 10000.
    struct Case {
        uint8_t mains;
        uint32_t maxTime;
        uint32_t in, out;
    };
    const Case cases[] = {
        {1, 2000000, 14999, 10000}, {1, 2000000, 15000, 20000}, {1, 2000000, 4000, 10000},
        {1, 2000000, 1, 10000},     {0, 2000000, 4166, 8333},   {0, 2000000, 12500, 16666},
        {0, 2000000, 20000, 16666}, {1, 15000, 15000, 10000},   {0, 20000, 20834, 16666},
        {2, 2000000, 12345, 12345},
        // 3 x 1.5e9 does not fit 32 bits.
        {0, 2000000000u, 1500000000u, 1500000000u},
    };
    for (const Case &c : cases) {
        auto pl = makePipeline();
        pl->Settings.HZ50 = c.mains;
        pl->ExpoTimeMax = c.maxTime;
        EXPECT_EQ(AeFlickerStep(pl.get(), c.in), c.out) << int(c.mains) << " " << c.in;
    }
}

TEST(AeFlickerStep, PassesEverythingButTheBareStepThroughTheQuantiser)
{
    auto pl = makePipeline();
    pl->Settings.HZ50 = 1;
    std::vector<uint32_t> asked;
    pl->Upcalls.ActualExpoTime = [&asked](uint32_t t) {
        asked.push_back(t);
        return t - t % 7;
    };
    // An input of 1 is raised to the bare step of 10000, which is returned without asking. 10000
    // is no multiple of 7, so a quantised result would differ.
    EXPECT_EQ(AeFlickerStep(pl.get(), 1), 10000u);
    EXPECT_TRUE(asked.empty());
    // 25000 is 2.5 steps and rounds up to 30000. The quantiser receives that rounded time, not the
    // input, and its 29995 is returned.
    EXPECT_EQ(AeFlickerStep(pl.get(), 25000), 30000u - 30000u % 7);
    EXPECT_EQ(asked, std::vector<uint32_t>{30000});
}

TEST(AeBrightness, MeasuresByFormatAndMethod)
{
    // Plain means at depth 8 and 12 (divided by 16).
    {
        auto pl = makePipeline(10, 10);
        Raw8 raw = uniform8(10, 10, 77);
        EXPECT_EQ(AeBrightness(pl.get(), raw.frame(nullptr), nullptr, 8, false), 77);
        // 1600 / 16 = 100. The largest 12-bit sample, 4095, gives 255.9 and is cut to 255, so full
        // scale still fits the 8-bit range.
        std::vector<uint16_t> deep(100, 1600);
        AeFrame f;
        f.data = reinterpret_cast<const uint8_t *>(deep.data());
        f.pixelBytes = 200;
        f.pixelFormat = RAW12;
        EXPECT_EQ(AeBrightness(pl.get(), f, nullptr, 12, false), 100);
        deep.assign(100, 4095 * 16 > 65535 ? 4095 : 4095);
        EXPECT_EQ(AeBrightness(pl.get(), f, nullptr, 12, false), 255);
    }
    // Colour pixels through the pipeline's Y table; RGB888 is not measured.
    {
        auto pl = makePipeline(8, 4);
        for (int i = 0; i < 256; ++i)
            pl->VideoLuma[i] = i / 2;
        std::vector<uint8_t> uyvy(8 * 4 * 2, 0);
        // UYVY keeps luma in the odd bytes. The chroma bytes stay zero, so reading the wrong ones
        // would pull the mean down. The halving table turns 116 into 58.
        for (size_t i = 1; i < uyvy.size(); i += 2)
            uyvy[i] = 116;
        AeFrame f;
        f.data = uyvy.data();
        f.pixelBytes = static_cast<uint32_t>(uyvy.size());
        f.pixelFormat = UYVY;
        EXPECT_EQ(AeBrightness(pl.get(), f, nullptr, 8, false), 58);
        std::vector<uint8_t> vuyy(8 * 4 * 2, 0);
        // VUYY keeps its two luma samples in bytes 2 and 3 of each group of four, and 200 becomes
        // 100 through the same table.
        for (size_t i = 0; i < vuyy.size(); i += 4)
            vuyy[i + 2] = vuyy[i + 3] = 200;
        f.data = vuyy.data();
        f.pixelFormat = VUYY;
        EXPECT_EQ(AeBrightness(pl.get(), f, nullptr, 8, false), 100);
        f.pixelFormat = RGB888;
        EXPECT_EQ(AeBrightness(pl.get(), f, nullptr, 8, false), -1);
    }
    // The device's own means, and a negative one.
    {
        auto pl = makePipeline();
        // With this flag the brightness comes from the frame record, so the frame needs no pixels.
        // AePercent then chooses between the two figures: zero takes meany, 10 takes peaky.
        pl->DeviceFeature7 = 1;
        WexocamFrameInfoExt info{};
        info.meany = 90;
        info.peaky = 150;
        AeFrame f;
        f.info = &info;
        EXPECT_EQ(AeBrightness(pl.get(), f, nullptr, 8, false), 90);
        pl->Settings.AePercent = 10;
        EXPECT_EQ(AeBrightness(pl.get(), f, nullptr, 8, false), 150);
        // Read as a signed number this is -1, which AeBrightness hands on as a failed measurement.
        // AutoExposure answers such a frame with 0, not with kAeStable.
        info.peaky = 0xFFFFFFFFu;
        EXPECT_EQ(AeBrightness(pl.get(), f, nullptr, 8, false), -1);
        EXPECT_EQ(AutoExposure(pl.get(), f, nullptr, 1, 8, false), 0);
    }
}

TEST(AeBrightness, PlainMeanMatchesANaiveSumAtEveryWidthAndOffset)
{
    std::mt19937 rng(11);
    // The widths run 1, 5, 9 and so on to 41, and the left edge moves separately, so rows start at
    // uneven addresses and end in leftovers of different lengths, which a block-wise sum must
    // handle.
    for (int32_t w = 1; w <= 41; w += 4) {
        for (int32_t x0 : {0, 1, 3}) {
            // An offset at or past the width would leave an empty rectangle and an area of zero to
            // divide by.
            if (x0 >= w)
                continue;
            const int32_t h = 5;
            auto pl = makePipeline(w, h);
            pl->AeRectPx = {x0, 1, w, h};
            std::vector<uint8_t> b8(static_cast<size_t>(w) * h);
            std::vector<uint16_t> b16(b8.size());
            for (size_t i = 0; i < b8.size(); ++i) {
                b8[i] = static_cast<uint8_t>(rng());
                b16[i] = static_cast<uint16_t>(rng() % 4096);
            }
            uint64_t s8 = 0, s16 = 0;
            for (int32_t y = 1; y < h; ++y) {
                for (int32_t x = x0; x < w; ++x) {
                    // Image row y lies in buffer row h - 1 - y because the frames are stored
                    // bottom-up. The rectangle starts at y = 1, so the last buffer row must stay
                    // out of the sum.
                    const size_t i = static_cast<size_t>(h - 1 - y) * w + x;
                    s8 += b8[i];
                    s16 += b16[i];
                }
            }
            // Both means are whole-number divisions. The 12-bit one divides by the area first and
            // by 16 afterwards, in the order the expectation below uses.
            const uint64_t area = static_cast<uint64_t>(h - 1) * (w - x0);
            AeFrame f;
            f.data = b8.data();
            f.pixelBytes = static_cast<uint32_t>(b8.size());
            f.pixelFormat = RAW8;
            EXPECT_EQ(AeBrightness(pl.get(), f, nullptr, 8, false),
                      static_cast<int32_t>(s8 / area))
                << w << " " << x0;
            f.data = reinterpret_cast<const uint8_t *>(b16.data());
            f.pixelBytes = static_cast<uint32_t>(b16.size() * 2);
            f.pixelFormat = RAW12;
            EXPECT_EQ(AeBrightness(pl.get(), f, nullptr, 12, false),
                      static_cast<int32_t>(std::min<uint64_t>(s16 / area / 16, 255)))
                << w << " " << x0;
        }
    }
}

TEST(AeBrightness, PercentAveragesTheBrightestSamples)
{
    auto pl = makePipeline(100, 100);
    // Ten percent of 10000 samples is 1000, so the expected value is the truncated mean of the
    // first 1000 after sorting downwards.
    pl->Settings.AePercent = 10;
    std::mt19937 rng(7);
    Raw8 raw{std::vector<uint8_t>(10000)};
    for (uint8_t &v : raw.bytes)
        v = static_cast<uint8_t>(rng() % 256);
    std::vector<uint8_t> sorted = raw.bytes;
    std::sort(sorted.rbegin(), sorted.rend());
    uint64_t sum = 0;
    for (int i = 0; i < 1000; ++i)
        sum += sorted[i];
    EXPECT_EQ(AeBrightness(pl.get(), raw.frame(nullptr), nullptr, 8, false),
              static_cast<int32_t>(sum / 1000));

    // 16-bit samples use 2^depth bins and scale down afterwards.
    std::vector<uint16_t> deep(10000);
    // Taking the remainder by 4096 keeps the samples below 2^12, so each one has a bin. The final
    // scaling by 16 comes after the average over the top 1000, not before.
    for (uint16_t &v : deep)
        v = static_cast<uint16_t>(rng() % 4096);
    std::vector<uint16_t> s16 = deep;
    std::sort(s16.rbegin(), s16.rend());
    uint64_t sum16 = 0;
    for (int i = 0; i < 1000; ++i)
        sum16 += s16[i];
    AeFrame f;
    f.data = reinterpret_cast<const uint8_t *>(deep.data());
    f.pixelBytes = 20000;
    f.pixelFormat = RAW12;
    EXPECT_EQ(AeBrightness(pl.get(), f, nullptr, 12, false),
              static_cast<int32_t>(std::min<uint64_t>(sum16 / 1000 / 16, 255)));
}

// A frame of exactly pixelBytes + trailer bytes, so that AddressSanitizer sees any read past it.
struct TrailerFrame {
    // The frame points into this vector, so the two must stay together for as long as the frame is
    // in use.
    std::vector<uint8_t> bytes;
    AeFrame frame;
    TrailerFrame(uint32_t pixelBytes, uint8_t format, uint32_t trailer, const int64_t sums[3])
        : bytes(pixelBytes + trailer, 0)
    {
        // For RAW12PACK the trailer starts at the next multiple of 16: 150 pixel bytes put it at
        // 160. With a trailer of 40 the buffer ends at 190, leaving room for the 24 bytes of sums.
        // Other formats have it directly behind the pixels.
        uint32_t offset = format == RAW12PACK ? (pixelBytes + 15) & ~15u : pixelBytes;
        // Sums that would not fit are left out, so the short-trailer cases keep exactly the size
        // they claim.
        if (trailer >= 24 && offset + 24 <= bytes.size())
            std::memcpy(bytes.data() + offset, sums, 24);
        frame.data = bytes.data();
        frame.pixelBytes = pixelBytes;
        frame.trailerBytes = trailer;
        frame.pixelFormat = format;
    }
};

TEST(AeBrightness, CameraSumsComeFromTheTrailerInsideTheBuffer)
{
    auto pl = makePipeline(10, 10);
    // R 1000, G 2000, B 3000 per pixel: 0.299 x 1000 + 0.587 x 2000 + 0.114 x 3000 = 1815.
    const int64_t sums[3] = {100000, 200000, 300000};
    // The sums are divided by the 100 pixels of the frame. Scaling follows modelDepth and not the
    // pixel format: a 12-bit model gives 1815 >> 4 = 113 even for a YUV frame, while an 8-bit
    // model leaves 1815, which is limited to 255. A trailer under 24 bytes gives -1.
    struct Case {
        const char *what;
        uint8_t format;
        uint32_t pixelBytes, trailer;
        uint8_t modelDepth;
        int32_t expected;
    };
    const Case cases[] = {
        {"RAW12, deep model", RAW12, 200, 72, 12, 1815 >> 4},
        {"RAW8, 8-bit model", RAW8, 100, 72, 8, 255},
        {"YUV444 frame", YUV444, 300, 24, 12, 1815 >> 4},
        {"YUV411 frame", YUV411, 150, 24, 12, 1815 >> 4},
        {"packed 12-bit, rounded up to 16", RAW12PACK, 150, 40, 12, 1815 >> 4},
        {"short trailer", RAW12, 200, 16, 12, -1},
        {"no trailer", YUV444, 300, 0, 12, -1},
    };
    for (const Case &c : cases) {
        TrailerFrame t(c.pixelBytes, c.format, c.trailer, sums);
        EXPECT_EQ(AeBrightness(pl.get(), t.frame, nullptr, c.modelDepth, true), c.expected)
            << c.what;
    }
}

TEST(AeBrightness, GmcyRectanglesAtTheLastColumnAndRowStayInside)
{
    // 7 x 5 frames, the rectangle touching the last column and row; buffers exactly sized.
    auto pl = makePipeline(7, 5);
    // The right and bottom edges are exclusive, so this covers columns 3 to 6 and rows 2 to 4. Any
    // neighbour fetched beyond column 6 or row 4 would lie outside the image.
    pl->AeRectPx = {3, 2, 7, 5};
    std::vector<uint8_t> g8(35, 100);
    AeFrame f;
    f.data = g8.data();
    f.pixelBytes = 35;
    f.pixelFormat = GMCY8;
    // A flat 100 measures as 150 in this format. The 12-bit frame below gives the same, since 1600
    // / 16 = 100, although the depth argument is 8 both times: the scaling comes from the format.
    EXPECT_EQ(AeBrightness(pl.get(), f, nullptr, 8, false), 150);
    std::vector<uint16_t> g12(35, 1600);
    f.data = reinterpret_cast<const uint8_t *>(g12.data());
    f.pixelBytes = 70;
    f.pixelFormat = GMCY12;
    EXPECT_EQ(AeBrightness(pl.get(), f, nullptr, 8, false), 150);
}

TEST(AeBrightness, RectangleOutsideTheRoiIsRefused)
{
    LogCapture log;
    auto pl = makePipeline(100, 100);
    // The left edge, 10, lies outside the window that begins at 20, while the other three edges
    // are inside. One edge is enough to refuse the measurement, although the buffer matches the
    // window's 80 x 100 size.
    pl->AeRectPx = {10, 10, 60, 60};
    const PlRect roi{20, 0, 100, 100};
    Raw8 raw = uniform8(80, 100, 50);
    EXPECT_EQ(AeBrightness(pl.get(), raw.frame(nullptr), &roi, 8, false), -1);
    EXPECT_TRUE(logged(log.sink,
                       "AutoExposure: bad roi, ae = [10, 10, 60, 60], roi = [20, 0, 100, 100]"));
    // Inside the window it is measured relative to it; the bottom-up rows are honoured.
    const PlRect inside{0, 0, 100, 100};
    pl->AeRectPx = {0, 0, 100, 50}; // the top half of the image = the last 50 buffer rows
    Raw8 half = uniform8(100, 100, 10);
    // Byte 5000 starts buffer row 50. Reading the rows top-down would measure the dark half and
    // return 10.
    std::fill(half.bytes.begin() + 5000, half.bytes.end(), 200);
    EXPECT_EQ(AeBrightness(pl.get(), half.frame(nullptr), &inside, 8, false), 200);
}

TEST(AutoExposureGate, OverExposureAndConvergenceLimits)
{
    {
        LogCapture log;
        auto pl = makePipeline();
        // Policy 0 is the case in which over-exposure skips the gradual search. The limit is
        // strict: 231 counts as over-exposed and 230, in the next block, is handled as an ordinary
        // bright frame.
        pl->Settings.AePolicy = 0;
        pl->Settings.ExposureTime = 50000;
        step(*pl, 231);
        EXPECT_TRUE(logged(log.sink, "over exposure, nBri = 231"));
        EXPECT_EQ(pl->Settings.ExposureTime, 100u) << "policy 0 jumps to the lower limit";
    }
    {
        LogCapture log;
        auto pl = makePipeline();
        pl->Settings.ExposureTime = 50000;
        step(*pl, 230);
        EXPECT_FALSE(logged(log.sink, "over exposure"));
        EXPECT_LT(pl->Settings.ExposureTime, 50000u);
    }
    // Stable means closer to the target than the threshold: 116 and 124 are 4 away from 120 and
    // pass, while 115 and 125 are exactly 5 away and the search goes on.
    struct Case {
        uint8_t b;
        int32_t expected;
    };
    for (const Case &c : {Case{116, kAeStable}, Case{124, kAeStable}, Case{115, 0},
                          Case{125, 0}}) {
        auto pl = makePipeline();
        EXPECT_EQ(step(*pl, c.b), c.expected) << int(c.b);
    }
}

TEST(AutoExposureGate, OlderFramesWaitForTheInterval)
{
    // The zero record makes each frame here an older one. Acting on such a frame at once would
    // correct again for an exposure the camera has not yet shown.
    auto pl = makePipeline();
    // Interval 3: two older frames are skipped, the third is measured.
    EXPECT_EQ(step(*pl, 60, false, 3), 0);
    EXPECT_EQ(step(*pl, 60, false, 3), 0);
    EXPECT_EQ(pl->Settings.ExposureTime, 10000u);
    step(*pl, 60, false, 3);
    EXPECT_GT(pl->Settings.ExposureTime, 10000u);

    // Interval 0: only over-exposed older frames count.
    auto p0 = makePipeline();
    // With interval 0 no number of waiting frames leads to a step, whereas a single older frame
    // above 230 brings the time down to the lower limit.
    for (int i = 0; i < 5; ++i)
        step(*p0, 60, false, 0);
    EXPECT_EQ(p0->Settings.ExposureTime, 10000u);
    step(*p0, 250, false, 0);
    EXPECT_EQ(p0->Settings.ExposureTime, 100u);
}

TEST(AutoExposureGate, OnceModeOverExposedAtTheBottomGivesUp)
{
    LogCapture log;
    auto pl = makePipeline();
    pl->Settings.AutoExposureEnable = 2;
    pl->Settings.AePolicy = 1;
    // Time and gain both start at their lower limits, so nothing is left to darken with. Once mode
    // then ends the search and switches auto exposure off, where continuous mode would remain
    // enabled.
    pl->Settings.ExposureTime = 100;
    pl->Settings.ExposureAGain = 100;
    EXPECT_EQ(step(*pl, 250), kAeOnceUnstable);
    EXPECT_EQ(pl->Settings.AutoExposureEnable, 0);
    EXPECT_TRUE(logged(log.sink, "once exit without stable, over exposure"));
}

TEST(AutoExposureSteps, FirstStepSecantAndDamping)
{
    // Policy 3 darkening 200,000 us by l = 0.5 at the gain maximum.
    {
        auto pl = makePipeline();
        pl->Settings.AePolicy = 3;
        // The factor is target over brightness, 100 / 200 = 0.5. Policy 3 takes it wholly from the
        // time, 200000 to 100000, and leaves the gain at its maximum.
        pl->Settings.AutoExposureTarget = 100;
        pl->Settings.ExposureTime = 200000;
        pl->Settings.ExposureAGain = 5000;
        step(*pl, 200);
        EXPECT_EQ(pl->Settings.ExposureTime, 100000u);
        EXPECT_EQ(pl->Settings.ExposureAGain, 5000);
    }
    // State 2, policy 0: the secant between the references.
    {
        auto pl = makePipeline();
        // The state and both references are set by hand to skip the first steps. They lie on
        // either side of the target 120, which is what interpolation needs, and the measured 100
        // replaces the lower one because it is nearer.
        pl->aeStatus = 2;
        pl->Ae.refBri[0] = 80, pl->Ae.refTime[0] = 10000;
        pl->Ae.refBri[1] = 160, pl->Ae.refTime[1] = 30000;
        pl->Ae.lastBri = 100;
        pl->Settings.ExposureTime = 10000;
        step(*pl, 100);
        // References become (100, 10000) and (160, 30000): 30000 - 40 x 20000 / 60.
        EXPECT_EQ(pl->Settings.ExposureTime, 16667u);
        EXPECT_EQ(pl->aeStatus, 2u);
    }
    // Damping 500 halves a step; above 230 the step is taken whole.
    struct Case {
        uint8_t b;
        uint16_t damp;
        uint32_t expected;
    };
    for (const Case &c : {Case{60, 0, 20000}, Case{60, 500, 15000}, Case{240, 500, 5000}}) {
        auto pl = makePipeline();
        // With this value an over-exposed frame gets the proportional step and not the jump to the
        // lower limit, so 240 can show its 5000.
        pl->Ae.overExpoPolicy = 1;
        pl->Settings.ExpoTimeDamp = c.damp;
        step(*pl, c.b);
        EXPECT_EQ(pl->Settings.ExposureTime, c.expected) << int(c.b) << " " << c.damp;
    }
}

TEST(AutoExposureSteps, ClampMovesOffTheOldTimeByOneFlickerStep)
{
    // The old time is 20000. Requests of 21000 and 19000 both round back to it, which would leave
    // the search standing still, so the result moves one step of 10000 in the wanted direction.
    // 36000 rounds to 40000 and needs no push.
    struct Case {
        uint32_t requested;
        uint32_t expected;
    };
    for (const Case &c : {Case{21000, 30000}, Case{19000, 10000}, Case{36000, 40000}}) {
        auto pl = makePipeline();
        pl->Settings.HZ50 = 1;
        pl->Settings.ExposureTime = c.requested;
        AeClampToLimits(pl.get(), 20000, true, true, 10000, 1000000);
        EXPECT_EQ(pl->Settings.ExposureTime, c.expected) << c.requested;
    }
}

// A scene whose brightness is k x time x gain, clamped to 255; each step's output becomes the
// next frame.
struct Scene {
    double k;
    uint8_t brightness(const PLPipeline &pl) const
    {
        // The limit is applied before the cast because converting a double above 255 to uint8_t is
        // undefined. The cast truncates, so a brightness just under 120 reads as 119, still within
        // the threshold.
        const double b = k * pl.Settings.ExposureTime * pl.Settings.ExposureAGain;
        return static_cast<uint8_t>(std::min(255.0, b));
    }
};

struct LoopRow {
    uint32_t policy;
    uint8_t mains;
    uint32_t targetTime; // the scene gives the target at (targetTime, targetGain)
    uint16_t targetGain;
};

std::string describe(const LoopRow &r, double factor, int mode)
{
    return "policy " + std::to_string(r.policy) + ", mains " + std::to_string(r.mains) +
           ", start x" + std::to_string(factor) + ", mode " + std::to_string(mode);
}

TEST(AutoExposureLoop, ReachesTheTargetFromBothSides)
{
    const LoopRow rows[] = {
        {0, 0, 50000, 100}, {0, 1, 50000, 100}, {0, 2, 43210, 100},
        {1, 0, 100000, 300}, {1, 1, 100000, 300}, {1, 2, 100000, 300},
        {2, 0, 20000, 400}, {2, 1, 20000, 400}, {2, 2, 20000, 400},
        {3, 0, 33333, 1000}, {3, 1, 30000, 1000}, {3, 2, 30000, 1000},
    };
    for (const LoopRow &r : rows) {
        for (double factor : {0.1, 10.0}) {
            for (int mode : {1, 2}) {
                auto pl = makePipeline();
                // This is a reference, so the loop below reads the time and gain each step has
                // just written.
                PLSettings &s = pl->Settings;
                s.AePolicy = r.policy;
                s.HZ50 = r.mains;
                s.AutoExposureEnable = static_cast<uint8_t>(mode);
                // The limits are fitted to the rows. Policy 1 ends its time range at 100000, so
                // its target needs a gain of 300 on top, and policy 3 ends its gain range at the
                // 1000 its target uses.
                pl->aeMaxTime = r.policy == 1 ? 100000 : 1000000;
                pl->aeMaxGain = r.policy == 3 ? 1000 : 5000;
                const Scene scene{120.0 / (double(r.targetTime) * r.targetGain)};
                // Start a factor away from the target in the controlled quantity.
                if (r.policy == 2) {
                    s.ExposureTime = r.targetTime;
                    // The start gain has to stay in range: 400 x 0.1 = 40 is raised to 100, which
                    // makes the first brightness 30 and not 12.
                    s.ExposureAGain = static_cast<uint16_t>(std::clamp(
                        r.targetGain * factor, 100.0, 5000.0));
                } else {
                    s.ExposureAGain = r.policy == 0 ? r.targetGain : 100;
                    // The start time makes up for a gain different from targetGain. Policy 1 at
                    // factor 0.1 starts with 100000 x 0.1 x 300 / 100 = 30000, a tenth of the
                    // target brightness. It is rounded to the mains step like the times the search
                    // itself sets.
                    s.ExposureTime = AeFlickerStep(
                        pl.get(), static_cast<uint32_t>(r.targetTime * factor * r.targetGain /
                                                        s.ExposureAGain));
                }
                int32_t result = 0;
                int frames = 0;
                std::string trail;
                // Zero means the search is still running. The bound of 30 frames turns a search
                // that swings forever into a failure.
                while (frames < 30 && result == 0) {
                    ++frames;
                    const uint8_t b = scene.brightness(*pl);
                    result = step(*pl, b);
                    // The trail pairs the brightness a step was given with the settings it left
                    // behind, so a failure message shows the whole path.
                    trail += " [" + std::to_string(b) + " " + std::to_string(s.ExposureTime) +
                             " " + std::to_string(s.ExposureAGain) + " s" +
                             std::to_string(pl->aeStatus) + "]";
                }
                const std::string what = describe(r, factor, mode) + trail;
                if (mode == 1) {
                    EXPECT_EQ(result, kAeStable) << what;
                } else {
                    // Once mode may also stop without being stable, so both endings count, but
                    // either way it must have switched itself off.
                    EXPECT_TRUE(result == kAeStable || result == kAeOnceUnstable) << what;
                    EXPECT_EQ(s.AutoExposureEnable, 0) << what;
                }
            }
        }
    }
}

TEST(AutoExposureLoop, OnceModeGivesUpAtTheEndsOfTheRange)
{
    struct Case {
        uint8_t b;
        uint32_t time;
        const char *why;
    };
    // Each case stands at one end of the time range and still needs to go further. The dark one
    // gives up although its gain is only 100 of 5000. 200 stays below the over-exposure limit, so
    // the reason logged is "too bright".
    for (const Case &c : {Case{20, 1000000, "too dark"}, Case{200, 100, "too bright"}}) {
        LogCapture log;
        auto pl = makePipeline();
        pl->Settings.AutoExposureEnable = 2;
        pl->Settings.ExposureTime = c.time;
        EXPECT_EQ(step(*pl, c.b), kAeOnceUnstable) << c.why;
        EXPECT_EQ(pl->Settings.AutoExposureEnable, 0);
        EXPECT_TRUE(logged(log.sink, std::string("once exit without stable, ") + c.why));
    }
}

TEST(AutoExposureLoop, SceneChangeBeyondTheToleranceRestartsTheSearch)
{
    struct Case {
        uint8_t mains;
        uint8_t jump; // brightness change after the first reference
        bool restart;
    };
    // Reference 0 is 60 (below the target): the search restarts when the brightness falls
    // more than the tolerance under it (6 with anti-flicker, 3 without).
    for (const Case &c : {Case{1, 7, true}, Case{1, 6, false}, Case{2, 4, true},
                          Case{2, 3, false}}) {
        LogCapture log;
        auto pl = makePipeline();
        pl->Settings.HZ50 = c.mains;
        pl->Settings.ExposureTime = c.mains == 1 ? 10000 : 10000;
        pl->Ae.overExpoPolicy = 1;
        step(*pl, 60);
        // The log text checked below names state 1, so without this state the second step could
        // not show what is meant. Its record again carries the current settings, which keeps the
        // frame from being skipped as an older one.
        ASSERT_EQ(pl->aeStatus, 1u);
        pl->Settings.ExpoTimeDamp = 0;
        step(*pl, static_cast<uint8_t>(60 - c.jump));
        EXPECT_EQ(logged(log.sink, "condition change from 1"), c.restart)
            << int(c.mains) << " " << int(c.jump);
    }
}

} // namespace
} // namespace calvex::test
