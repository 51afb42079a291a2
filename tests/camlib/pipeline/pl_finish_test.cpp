// Finishing stages on pipelines of the test models: sharpening, dynamic defects, the post
// transform, the pseudo-colour table builders and the rotation queries.

#include "camlib/pipeline/pl_finish.h"

#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "camlib/algo/orientation.h"
#include "camlib/algo/own_ipp.h"
#include "camlib/algo/pseudo_color.h"
#include "camlib/algo/sharpen.h"
#include "tests/camlib/pipeline/pl_colour_fixture.h"
#include "tests/camlib/pipeline/pl_test_util.h"

namespace calvex::test
{
namespace
{

// The fixed seed gives the same samples on each run, so a failure can be repeated. max is
// inclusive and must stay below the largest uint32_t, where max + 1 would wrap to a modulus of 0.
template <typename T> std::vector<T> randomFrame(size_t n, uint32_t max, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::vector<T> v(n);
    for (T &x : v)
        x = T(rng() % (max + 1));
    return v;
}

// The row length in 16-bit samples, not bytes. It sizes the uint16_t vectors directly and has to
// be doubled when compared with a byte count.
size_t stride16(int32_t w, int32_t c)
{
    return algo::sharpenStride16(w, c);
}

// ---- Sharpening ----

TEST(PlSharpen, StrengthZeroTouchesNothing)
{
    ColourPipeline p(PlModelKind::Colour12);
    p.pl->SharpenStrength = 0;
    std::vector<uint16_t> f = randomFrame<uint16_t>(stride16(8, 3) * 6, 4095, 1);
    const std::vector<uint16_t> before = f;
    PL_Sharpen16(p.pl, f.data(), 8, 6);
    EXPECT_EQ(f, before);
    // Buffers are made on first real use, so a pipeline that never sharpens does not pay for them.
    EXPECT_EQ(p.pl->Sharpen.source.data, nullptr);
    EXPECT_EQ(p.pl->Sharpen.blur.data, nullptr);
    EXPECT_EQ(p.pl->Sharpen.temp.data, nullptr);
}

TEST(PlSharpen, BuffersAreAlignedAndAllocatedOnce)
{
    ColourPipeline p(PlModelKind::Colour12);
    PLPipeline *pl = p.pl;
    pl->SharpenStrength = 100;
    pl->SharpenRadius = 2;
    std::vector<uint16_t> f = randomFrame<uint16_t>(stride16(8, 3) * 6, 4095, 2);
    PL_Sharpen16(pl, f.data(), 8, 6);
    // The addresses are kept to show that neither a second frame of the same size nor a much
    // larger one causes a new allocation. That holds because the first call, for only 8 x 6
    // pixels, already reserves room for the model's largest frame.
    const uint8_t *src = pl->Sharpen.source.data.get();
    const uint8_t *blur = pl->Sharpen.blur.data.get();
    ASSERT_NE(src, nullptr);
    ASSERT_NE(blur, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(src) % 1024, 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(blur) % 1024, 0u);
    // Sized for the model's largest frame (1920 x 1080 RGB, 16-bit).
    EXPECT_GE(pl->Sharpen.source.bytes, stride16(1920, 3) * 1080 * 2);
    PL_Sharpen16(pl, f.data(), 8, 6);
    std::vector<uint16_t> large = randomFrame<uint16_t>(stride16(640, 3) * 480, 4095, 3);
    PL_Sharpen16(pl, large.data(), 640, 480);
    EXPECT_EQ(pl->Sharpen.source.data.get(), src);
    EXPECT_EQ(pl->Sharpen.blur.data.get(), blur);
}

// The stage's result worked out from the kernels: blur, then the combination rule.
std::vector<uint16_t> expectedSharpen(const std::vector<uint16_t> &in, int32_t w, int32_t h,
                                      int32_t c, int32_t r, int32_t a, int32_t t, bool viaFilter)
{
    const int32_t k = 2 * r + 1;
    // The output starts as a copy of the input, so samples the combination leaves alone keep their
    // original value and whole buffers can be compared.
    std::vector<uint16_t> blur(in.size(), 0), tmp(in.size()), out = in;
    if (viaFilter) {
        // Four-channel frames use a three-channel filter specification, as the fourth channel is
        // not filtered. The two scratch planes below are for that reason sized with three channels
        // whatever c is.
        ipp::GaussSpec *spec = ipp::ownGaussInit(w, h, k, algo::gaussSigma(k), c == 1 ? 1 : 3, 2);
        std::vector<uint16_t> s1(stride16(w, 3) * h), s2(s1.size());
        GaussRaw16(in.data(), blur.data(), nullptr, spec, s1.data(), s2.data(), c, w, h);
        // The specification belongs to this function and must outlive the filter call above.
        ipp::ownGaussFree(spec);
    } else if (c == 1) {
        SharpenPass16B(in.data(), blur.data(), tmp.data(), c, w, h, k);
    } else {
        SharpenPass16A(in.data(), blur.data(), tmp.data(), c, w, h, k);
    }
    // 4095 is the top of the 12-bit range the result is limited to, which ties this helper to
    // pipelines of that depth.
    algo::sharpenCombine16(in.data(), blur.data(), out.data(), w, h, c, c != 1, a, t, 4095);
    return out;
}

// Takes the place of the pipeline's preparation hook and has its signature. A null result is how
// preparation reports failure.
ipp::GaussSpec *failPrepare(int32_t, int32_t, int32_t, float, int32_t, size_t)
{
    return nullptr;
}

TEST(PlSharpen, FilterPathOwnPathAndPreparationFailure)
{
    struct Case {
        int32_t channels;
        bool ipp;
        bool failPrepare;
        bool simd;
    };
    // The expected result does not depend on the simd flag, so the vector and the plain code must
    // agree to the last bit. The rows with a failing preparation expect the result of the own
    // path, not an unsharpened frame.
    const Case cases[] = {
        {3, false, false, false}, {3, false, false, true}, {1, false, false, false},
        {4, false, false, true},  {3, true, false, false}, {4, true, false, false},
        {4, true, false, true},   {1, true, false, false}, {3, true, true, false},
        {4, true, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.channels << " ch, ipp " << c.ipp << ", fail "
                                        << c.failPrepare << ", simd " << c.simd);
        ColourPipeline p(PlModelKind::Colour12);
        PLPipeline *pl = p.pl;
        pl->OutChannels = uint8_t(c.channels);
        pl->IppOn = c.ipp;
        pl->SimdOn = c.simd;
        pl->SharpenStrength = 180;
        pl->SharpenRadius = 3;
        pl->SharpenThreshold = 4;
        if (c.failPrepare)
            pl->Sharpen.prepare = failPrepare;
        // A width of 19 is no multiple of 8 or 16 pixels, so vector code also has to handle the
        // rest of a row.
        const int32_t w = 19, h = 11;
        std::vector<uint16_t> f = randomFrame<uint16_t>(stride16(w, c.channels) * h, 4095, 9);
        // Worked out before the stage runs, because the stage overwrites its input. The amount is
        // the strength scaled so that 100 percent is 128: 180 * 128 / 100 = 230 after integer
        // division.
        const std::vector<uint16_t> expected =
            expectedSharpen(f, w, h, c.channels, 3, 180 * 128 / 100, 4, c.ipp && !c.failPrepare);
        PL_Sharpen16(pl, f.data(), w, h);
        EXPECT_EQ(f, expected);
        // The specification is kept in the pipeline only when the filter path was really taken.
        // After a failed preparation it stays null.
        EXPECT_EQ(pl->Sharpen.spec != nullptr, c.ipp && !c.failPrepare);
    }
}

// Strength 1 gives the amount 1: a sample 1 below its blur drops by 1.
TEST(PlSharpen, SmallestStrengthAndFlatFrames)
{
    for (bool simd : {false, true}) {
        ColourPipeline p(PlModelKind::Colour12);
        PLPipeline *pl = p.pl;
        pl->SimdOn = simd;
        pl->SharpenStrength = 1;
        pl->SharpenRadius = 2;
        pl->SharpenThreshold = 0;
        const int32_t w = 9, h = 9;
        std::vector<uint16_t> f(stride16(w, 3) * h, 101);
        // The first channel of the middle pixel: row 4, column 4, three samples per pixel. It is
        // far enough from the edges for the radius of 2.
        f[stride16(w, 3) * 4 + 4 * 3] = 100;
        PL_Sharpen16(pl, f.data(), w, h);
        // 1 * 128 / 100 gives the amount 1, so the correction is -1/128. It is rounded downwards
        // to -1 and 100 becomes 99; rounding towards zero would have left the sample as it was.
        EXPECT_EQ(f[stride16(w, 3) * 4 + 4 * 3], 99);
    }
    // On a flat frame the blur equals the input, so there is no difference to amplify and even
    // strength 500 must return 77. Blur weights that do not add up to one would shift the level
    // and show here.
    for (int32_t strength : {1, 100, 500}) {
        for (int32_t radius : {1, 4, 10}) {
            for (int32_t threshold : {0, 20}) {
                for (bool ipp : {false, true}) {
                    ColourPipeline p(PlModelKind::Colour12, RAW8);
                    PLPipeline *pl = p.pl;
                    pl->IppOn = ipp;
                    pl->SharpenStrength = strength;
                    pl->SharpenRadius = radius;
                    pl->SharpenThreshold = threshold;
                    std::vector<uint8_t> f(algo::sharpenStride8(13, 3) * 7, 77);
                    PL_Sharpen8(pl, f.data(), 13, 7);
                    ASSERT_EQ(f, std::vector<uint8_t>(f.size(), 77))
                        << strength << " " << radius << " " << threshold << " " << ipp;
                }
            }
        }
    }
}

// ---- Dynamic defects ----

TEST(PlDynamicDefect8, ThresholdsSingleDefectSmallFramesAndChannels)
{
    const int32_t w = 7, h = 7, c = 4;
    const size_t stride = size_t(w) * c;
    std::vector<uint8_t> flat(stride * h, 100);
    for (size_t i = 3; i < flat.size(); i += 4)
        flat[i] = 250; // the fourth channel: bright, never repaired
    std::vector<uint8_t> f = flat;
    // Row 3, column 3 is the middle of the frame, so its neighbours lie inside on all sides.
    f[3 * stride + 3 * c + 1] = 250; // one bright green sample
    std::vector<uint8_t> g = f;
    // With both thresholds at 0 the stage is off. The frame comes back unchanged and can be used
    // again for the next call.
    PL_DynamicDefect8(g.data(), w, h, c, 0, 0);
    EXPECT_EQ(g, f);
    // The last threshold is the one for bright samples: 250 is 150 above its neighbours, well over
    // 50. The bright fourth channel is left alone even though each of its samples is 250.
    PL_DynamicDefect8(g.data(), w, h, c, 0, 50);
    EXPECT_EQ(g, flat); // the median of its neighbours, 100; the fourth channel stays
    // Frames 3 wide and high: no pixel has a neighbour inside the frame.
    std::vector<uint8_t> small(12 * 3, 100);
    // Rows are 12 bytes, 9 for three RGB pixels and 3 of padding, so this is row 1, pixel 1, the
    // green sample in the middle.
    small[12 + 4] = 250;
    const std::vector<uint8_t> before = small;
    PL_DynamicDefect8(small.data(), 3, 3, 3, 50, 50);
    EXPECT_EQ(small, before);
}

// ---- Post transform ----

// An 8-bit RGB pipeline with a pseudo-colour palette, negative and a quarter turn: the stage
// equals mirror, pseudo colour, negative, rotation applied one after the other.
TEST(PlPostTransform, OrderOfTheSteps)
{
    ColourPipeline p(PlModelKind::Colour12, RAW8);
    PLPipeline *pl = p.pl;
    pl->Settings.PseudoEnable = 7; // "Jet"
    BuildPseudoColorTablesBmp(pl);
    // Without active tables the stage would skip pseudo colour and the comparison below would test
    // less than it claims, so the test stops here.
    ASSERT_EQ(pl->PseudoActive, 1);
    pl->Settings.MirrorDirection = 1;
    pl->Settings.PLFlags = kPlfNegative | kPlfRotate90;
    const int32_t w = 5, h = 3;
    // The quarter turn makes the frame 3 wide and 5 high. With rows padded to 4 bytes that needs
    // 12 * 5 = 60 bytes, more than the 16 * 3 = 48 of the original; the extra 16 bytes cover it.
    std::vector<uint8_t> f = randomFrame<uint8_t>(algo::strideBmp(w, 3) * h + 16, 255, 4);
    std::vector<uint8_t> expected = f, scratch(f.size());
    // The order matters because the steps do not commute. Negative after pseudo colour gives 255 -
    // table[v], while the other way round it would give table[255 - v].
    MirrorBmp(1, w, h, expected.data(), 3, false);
    PseudoColorBmp(w, h, expected.data(), 3, pl->PseudoTables8[0], pl->PseudoTables8[1],
                   pl->PseudoTables8[2]);
    NegativeBmp(expected.data(), w, h, 3, false);
    Rotate90Bmp(expected.data(), scratch.data(), w, h, 3);
    PL_PostTransform8(pl, f.data(), nullptr, w, h, 1);
    EXPECT_EQ(f, expected);
}

TEST(PlPostTransform, BuffersFollowTheOutputMode)
{
    struct Case {
        uint32_t mode;
        bool outputIsWide;
        bool companion;
    };
    // Modes 1 and 5 deliver 16-bit samples in the main buffer. Modes 0 and 2 deliver 8-bit ones
    // and carry a 16-bit companion in the second buffer, which must receive the same transforms.
    const Case cases[] = {{1, true, false}, {5, true, false}, {0, false, true}, {2, false, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        ColourPipeline p(PlModelKind::Colour12);
        PLPipeline *pl = p.pl;
        ASSERT_TRUE(pl->Wide);
        pl->OutFormat = c.mode;
        // Modes 2 and 5 have four samples per pixel, so the buffers below are sized from the
        // channel count and not from a fixed three.
        pl->OutChannels = (c.mode == 2 || c.mode == 5) ? 4 : 3;
        pl->Settings.PLFlags = kPlfNegative;
        const int32_t w = 3, h = 2, ch = pl->OutChannels;
        std::vector<uint16_t> out16(stride16(w, ch) * h, 1000), second(stride16(w, ch) * h, 1000);
        std::vector<uint8_t> out8(algo::strideBmp(w, ch) * h, 10);
        // The cast gives both branches the common type void *, since the two pointers have
        // different element types.
        PL_PostTransform16(pl, c.outputIsWide ? static_cast<void *>(out16.data()) : out8.data(),
                           second.data(), w, h, 0);
        // A 16-bit negative is taken from the top of the 12-bit range, 4095 - 1000 = 3095, while
        // the 8-bit one is 255 - 10 = 245. Complementing all 16 bits would leave the valid range.
        if (c.outputIsWide) {
            EXPECT_EQ(out16[0], 4095 - 1000); // 12-bit negative
            EXPECT_EQ(second[0], 1000);       // no companion in these modes
        } else {
            EXPECT_EQ(out8[0], 245);          // bitwise complement
            EXPECT_EQ(second[0], 4095 - 1000);
        }
    }
}

TEST(PlPostTransform, MirrorBothAndTwoRotationFlags)
{
    ColourPipeline p(PlModelKind::Colour12, RAW8);
    PLPipeline *pl = p.pl;
    const int32_t w = 4, h = 3;
    // Room for the turned frame (its rows are padded for the new width).
    const std::vector<uint8_t> f = randomFrame<uint8_t>(algo::strideBmp(w, 3) * h + 64, 255, 5);
    std::vector<uint8_t> a = f, b = f, scratch(f.size());
    pl->Settings.MirrorDirection = 3;
    PL_PostTransform8(pl, a.data(), nullptr, w, h, 0);
    // Mirroring in both directions equals half a turn, so the rotation kernel serves as an
    // independent reference for direction 3.
    Rotate180Bmp(b.data(), w, h, 3);
    EXPECT_EQ(a, b);
    pl->Settings.MirrorDirection = 0;
    // Two rotation flags are not added up: 90 wins over 270, and the stage must choose the same
    // angle as the query.
    pl->Settings.PLFlags = kPlfRotate90 | kPlfRotate270;
    EXPECT_EQ(GetRotateAngleBmp(pl), 90);
    a = f, b = f;
    PL_PostTransform8(pl, a.data(), nullptr, w, h, 0);
    Rotate90Bmp(b.data(), scratch.data(), w, h, 3);
    EXPECT_EQ(a, b);
}

TEST(PlPostTransform, RotationAngles)
{
    struct Case {
        uint32_t flags;
        int32_t angle;
    };
    // 0x08, 0x10 and 0x20 stand for 90, 180 and 270 degrees, and the lowest one set wins: 0x30
    // gives 180 and 0x38 gives 90. Bit 0x01 is no rotation flag and leaves the angle at 0.
    const Case cases[] = {{0, 0},        {0x08, 90},  {0x10, 180}, {0x20, 270},
                          {0x28, 90},    {0x30, 180}, {0x38, 90},  {0x01, 0}};
    ColourPipeline p(PlModelKind::Colour12);
    for (const Case &c : cases) {
        p.pl->Settings.PLFlags = c.flags;
        EXPECT_EQ(GetRotateAngleRaw(p.pl), c.angle) << c.flags;
        EXPECT_EQ(GetRotateAngleBmp(p.pl), c.angle) << c.flags;
    }
}

TEST(PlPostTransform, OneChannelOutputGetsNoPseudoColour)
{
    ColourPipeline p(PlModelKind::Colour12, RAW8);
    PLPipeline *pl = p.pl;
    pl->OutChannels = 1;
    pl->Settings.PseudoEnable = 24;
    BuildPseudoColorTablesBmp(pl);
    EXPECT_EQ(pl->PseudoActive, 0);
    // Set by hand to get past the builder's refusal, so that the transform's own channel check is
    // tested too.
    pl->PseudoActive = 1; // even with tables present the kernel needs three samples
    std::vector<uint8_t> f = {1, 2, 3, 4, 5, 6, 7, 8};
    const std::vector<uint8_t> before = f;
    PL_PostTransform8(pl, f.data(), nullptr, 4, 2, 1);
    EXPECT_EQ(f, before);
}

// Replaces the pipeline's allocator to force the path without a rotation buffer.
void *failAlloc(size_t)
{
    return nullptr;
}

TEST(PlPostTransform, RotationScratchSizeAndAllocationFailure)
{
    ColourPipeline p(PlModelKind::Colour12, RAW8);
    PLPipeline *pl = p.pl;
    pl->Settings.PLFlags = kPlfRotate270;
    const int32_t w = 4, h = 3;
    std::vector<uint8_t> f = randomFrame<uint8_t>(algo::strideBmp(w, 3) * h + 64, 255, 6);
    PL_PostTransform8(pl, f.data(), nullptr, w, h, 0);
    // The scratch size is worked out from the model's largest frame as well as the current one, so
    // it is compared with the shared helper instead of a fixed number.
    EXPECT_EQ(pl->RotateScratch.bytes, AllocScratchBmp(1920, 1080, w, h, 3));

    ColourPipeline q(PlModelKind::Colour12, RAW8);
    q.pl->Settings.PLFlags = kPlfRotate90;
    q.pl->FinishAlloc = failAlloc;
    LogCapture log;
    std::vector<uint8_t> g = f;
    // The second call fails in the same way and shows that the message is not repeated for each
    // frame.
    PL_PostTransform8(q.pl, g.data(), nullptr, w, h, 0);
    PL_PostTransform8(q.pl, g.data(), nullptr, w, h, 0);
    EXPECT_EQ(g, f); // delivered unrotated
    size_t lines = 0;
    // A found message adds true, which counts as 1, so the sum is the number of matching lines.
    for (const std::string &t : log.sink.texts())
        lines += t.find("no rotation buffer") != std::string::npos;
    EXPECT_EQ(lines, 1u); // logged once
}

// ---- Pseudo-colour tables ----

TEST(PlPseudoTables, BuildersFollowTheSettings)
{
    ColourPipeline p8(PlModelKind::Colour12, RAW8);
    PLPipeline *pl = p8.pl;
    pl->Settings.PseudoEnable = 24; // "Red"
    BuildPseudoColorTablesBmp(pl);
    ASSERT_EQ(pl->PseudoActive, 1);
    for (int v = 0; v < 256; ++v) {
        // This palette keeps the level in the first table and clears the other two, so a grey v
        // comes out as (v, 0, 0).
        ASSERT_EQ(pl->PseudoTables8[0][v], v);
        ASSERT_EQ(pl->PseudoTables8[1][v], 0);
        ASSERT_EQ(pl->PseudoTables8[2][v], 0);
    }
    pl->Settings.PseudoEnable = 0;
    BuildPseudoColorTablesBmp(pl);
    EXPECT_EQ(pl->PseudoActive, 0);
    // A two-colour ramp needs both colours marked as set.
    pl->Settings.PseudoEnable = -1;
    pl->Settings.PseudoStart = 0x0000FF;
    pl->Settings.PseudoEnd = 0x80FF0000u;
    BuildPseudoColorTablesBmp(pl);
    EXPECT_EQ(pl->PseudoActive, 0);
    pl->Settings.PseudoStart |= 0x80000000u;
    BuildPseudoColorTablesBmp(pl);
    EXPECT_EQ(pl->PseudoActive, 1);
    // The lowest colour byte feeds the first table and the third byte the last one. The start
    // 0x0000FF therefore gives 255 at entry 0 of the first table, and the end 0xFF0000 gives 255
    // at entry 255 of the last.
    EXPECT_EQ(pl->PseudoTables8[0][0], 255);
    EXPECT_EQ(pl->PseudoTables8[2][255], 255);

    // The 16-bit builder: 2^12 entries with scale 4095, and the 8-bit tables as well.
    ColourPipeline p16(PlModelKind::Colour12);
    pl = p16.pl;
    ASSERT_EQ(pl->BitDepth, 12);
    pl->Settings.PseudoEnable = 24;
    BuildPseudoColorTables(pl);
    ASSERT_EQ(pl->PseudoActive, 1);
    // The ramp runs over the full 12-bit range, so each checked entry equals its index. A table
    // still scaled to 255 would fail at 4095.
    EXPECT_EQ(pl->PseudoTables16[0][4095], 4095);
    EXPECT_EQ(pl->PseudoTables16[0][2048], 2048);
    EXPECT_EQ(pl->PseudoTables8[0][255], 255);
}

// A monochrome camera's pipeline with grey output emits one sample per pixel.
TEST(PlPseudoTables, MonoPipelineNeverActivates)
{
    PlRig rig(PlModelKind::Mono8);
    PlBase &b = rig.build();
    // The grey output mode and the pixel format are set before PlbNew, which creates the pipeline
    // with its channel count from them.
    b.RgbMode = 3;
    b.PixelFormat = RAW8;
    b.PlbNew(nullptr);
    PLPipeline *pl = b.ActivePipeline();
    ASSERT_EQ(pl->OutChannels, 1);
    // One index for each kind of source: the two-colour ramp and two built-in palettes. All are
    // refused because of the single output channel.
    for (int8_t index : {int8_t(-1), int8_t(1), int8_t(24)}) {
        pl->Settings.PseudoEnable = index;
        // Both colours carry the set mark, so index -1 cannot be refused merely for a missing
        // colour.
        pl->Settings.PseudoStart = 0x800000FFu;
        pl->Settings.PseudoEnd = 0x80FF0000u;
        BuildPseudoColorTablesBmp(pl);
        EXPECT_EQ(pl->PseudoActive, 0) << int(index);
    }
}

} // namespace
} // namespace calvex::test
