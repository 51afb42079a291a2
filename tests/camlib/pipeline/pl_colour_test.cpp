// The colour stages on a band: colour matrix with hue and saturation, grey output, level range,
// tone curve and vignetting; the tables they read; and the band routine over band workers.

#include "camlib/pipeline/pl_colour.h"

#include <array>
#include <atomic>
#include <cmath>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "camlib/pipeline/pl_bands.h"
#include "tests/camlib/pipeline/pl_colour_fixture.h"
#include "tests/camlib/pipeline/pl_test_util.h"

namespace calvex::test
{
namespace
{

using Px = std::array<int32_t, 3>; // R, G, B

// The largest sample value: 4095 for a wide pipeline with a bit depth of 12, and 255 for one that
// is not wide.
int32_t maxOf(const PLPipeline *pl)
{
    return pl->Wide ? (1 << pl->BitDepth) - 1 : 255;
}

// Sums the three table entries first and converts once, so fractions from the channels add up
// before they are cut. Samples index the tables directly and must lie within 0..maxOf.
int32_t lumaOf(const PLPipeline *pl, const Px &p)
{
    return static_cast<int32_t>(pl->LumaTables[0][p[0]] + pl->LumaTables[1][p[1]] +
                                pl->LumaTables[2][p[2]]);
}

// Writes entries 0..maxOf and leaves the rest of the table as it was. Results of fn are narrowed
// without a check, so fn has to stay within the sample range of the pipeline's depth.
void fillTone(PLPipeline *pl, const std::function<int32_t(int32_t)> &fn)
{
    for (int32_t i = 0; i <= maxOf(pl); ++i) {
        if (pl->Wide)
            pl->ToneLut.w[i] = static_cast<uint16_t>(fn(i));
        else
            pl->ToneLut.b[i] = static_cast<uint8_t>(fn(i));
    }
}

// The tests write Settings and UserMatrix directly, so the derived matrix and its product tables
// are stale until this is called. Call it after the last change to hue, saturation or matrix.
void rebuildHs(PLPipeline *pl)
{
    if (pl->Wide)
        PL_BuildHsMatrix16(pl);
    else
        PL_BuildHsMatrix8(pl);
}

// The test model carries a colour matrix of its own; these tests start from the identity.
void identityMatrix(PLPipeline *pl)
{
    const double id[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    std::copy(id, id + 9, pl->UserMatrix);
    pl->MatrixActive = 0;
    rebuildHs(pl);
}

// Four-channel pixels in RGB order in, RGB order out; the BGR twin must give the same with
// channels 0 and 2 exchanged, and neither may touch the fourth channel.
template <typename T>
std::vector<Px> runStage(PLPipeline *pl, const std::vector<Px> &in,
                         void (*rgb)(PLPipeline *, const PlRows<T> &, bool),
                         void (*bgr)(PLPipeline *, const PlRows<T> &, bool), bool gray)
{
    // 165 fits both sample types, so the same check works for 8-bit and 16-bit buffers.
    const T sentinel = static_cast<T>(0xA5);
    // With swap set, R is stored in channel 2 and B in channel 0, and they are read back the same
    // way. Both runs therefore return R, G, B, and the results can be compared directly.
    auto run = [&](bool swap) {
        std::vector<T> buf(in.size() * 4);
        for (size_t i = 0; i < in.size(); ++i) {
            buf[4 * i + (swap ? 2 : 0)] = static_cast<T>(in[i][0]);
            buf[4 * i + 1] = static_cast<T>(in[i][1]);
            buf[4 * i + (swap ? 0 : 2)] = static_cast<T>(in[i][2]);
            buf[4 * i + 3] = sentinel;
        }
        // All pixels form a single row. The stride is counted in samples rather than bytes, so it
        // equals the buffer size.
        PlRows<T> rows{buf.data(), static_cast<int32_t>(in.size()), 1, buf.size(), 4};
        (swap ? bgr : rgb)(pl, rows, gray);
        std::vector<Px> out;
        for (size_t i = 0; i < in.size(); ++i) {
            EXPECT_EQ(buf[4 * i + 3], sentinel);
            out.push_back(Px{buf[4 * i + (swap ? 2 : 0)], buf[4 * i + 1],
                             buf[4 * i + (swap ? 0 : 2)]});
        }
        return out;
    };
    const std::vector<Px> a = run(false);
    EXPECT_EQ(run(true), a) << "BGR twin";
    return a;
}

std::vector<Px> colourMatrix(PLPipeline *pl, const std::vector<Px> &in, bool gray)
{
    if (pl->Wide)
        return runStage<uint16_t>(pl, in, PL_ColorMatrixRgb16, PL_ColorMatrixBgr16, gray);
    return runStage<uint8_t>(pl, in, PL_ColorMatrixRgb8, PL_ColorMatrixBgr8, gray);
}

// The values stay within 8 bits so that one list serves both depths. Black is included because a
// table lookup or an offset shows up there even when scaling does not.
const std::vector<Px> kPixels = {{10, 200, 255}, {0, 0, 0}, {255, 1, 77}, {37, 120, 90}};

// Each case runs on a 12-bit and an 8-bit pipeline of a model without camera-side ISP.
TEST(ColourMatrix, Cases)
{
    // setup changes a fresh pipeline that already has the identity matrix. expected is evaluated
    // after the stage has run and gets the pipeline too, so it can read the luma tables and the
    // sample maximum.
    struct Case {
        const char *what;
        bool gray;
        std::function<void(PLPipeline *)> setup;
        std::function<Px(PLPipeline *, const Px &)> expected;
    };
    const Case cases[] = {
        {"neutral changes nothing", false, [](PLPipeline *) {},
         [](PLPipeline *, const Px &p) { return p; }},
        {"saturation 0 is grey", false,
         [](PLPipeline *pl) {
             // Saturation 0 leaves just the luma weights in each matrix row, so the three outputs
             // are equal.
             pl->Settings.Saturation = 0;
             rebuildHs(pl);
         },
         [](PLPipeline *, const Px &p) {
             // The weights are 0.299, 0.587 and 0.114 in Q14, each truncated. Pixel (10, 200, 255)
             // sums to 2448465, and shifting right by 14 gives 149. The weights add up to 16382
             // and not 16384, so 255 on all channels would give 254.
             const int32_t v = (p[0] * 4898 + p[1] * 9617 + p[2] * 1867) >> 14;
             return Px{v, v, v};
         }},
        {"grey output reads the tone table at the luma", true,
         [](PLPipeline *pl) {
             // A falling ramp tells a real lookup from a skipped one, because the identity would
             // return the luma itself.
             const int32_t max = maxOf(pl);
             fillTone(pl, [max](int32_t i) { return max - i; });
         },
         [](PLPipeline *pl, const Px &p) {
             const int32_t v = maxOf(pl) - lumaOf(pl, p);
             return Px{v, v, v};
         }},
        {"grey output with a hue scales the luma by the first row", true,
         [](PLPipeline *pl) {
             // HsMatrix is filled by hand and deliberately not rebuilt: rebuildHs would overwrite
             // the row with one derived from hue 10. The identity tone table keeps the scaling
             // visible in the output.
             pl->Settings.Hue = 10;
             const double row[3] = {0.5, 0.5, 0.5};
             std::copy(row, row + 3, pl->HsMatrix);
             fillTone(pl, [](int32_t i) { return i; });
         },
         [](PLPipeline *pl, const Px &p) {
             // The row sums to 1.5. A luma of 200 becomes 300, which 12-bit output keeps and 8-bit
             // output limits to 255.
             const int32_t v = std::min(maxOf(pl), static_cast<int32_t>(lumaOf(pl, p) * 1.5));
             return Px{v, v, v};
         }},
        {"sums below 0 and above max are limited", false,
         [](PLPipeline *pl) {
             // Row 0 negates red, so its sum is never above 0. Row 2 multiplies blue by 100: the
             // smallest non-zero blue in kPixels, 77, gives 7700, beyond 4095 as well as 255. A
             // blue between 1 and 40 would stay below the 12-bit limit and break the expectation.
             const double m[9] = {-1, 0, 0, 0, 1, 0, 0, 0, 100};
             std::copy(m, m + 9, pl->UserMatrix);
             pl->MatrixActive = 1;
             rebuildHs(pl);
         },
         [](PLPipeline *pl, const Px &p) {
             return Px{0, p[1], p[2] ? maxOf(pl) : 0};
         }},
        {"colour output without tone settings skips the tone table", false,
         [](PLPipeline *pl) {
             // Saturation is in units of 1/128, so 127 is just off neutral: the matrix has work to
             // do but hardly moves a sample. The table full of 7s would reveal a lookup, since
             // black would come out as 7.
             pl->Settings.Saturation = 127;
             rebuildHs(pl);
             fillTone(pl, [](int32_t) { return 7; });
         },
         [](PLPipeline *, const Px &p) {
             Px out;
             for (int r = 0; r < 3; ++r)
                 out[r] = p[r]; // checked loosely below
             return out;
         }},
        {"colour output with a tone setting goes through the tone table", false,
         [](PLPipeline *pl) {
             // The same setup as the case before plus a contrast of 1. That one setting must bring
             // the tone table in, and the constant table then hides whatever the matrix produced.
             pl->Settings.Saturation = 127;
             pl->Settings.Contrast = 1;
             rebuildHs(pl);
             fillTone(pl, [](int32_t) { return 7; });
         },
         [](PLPipeline *, const Px &) { return Px{7, 7, 7}; }},
        {"tone only", false,
         [](PLPipeline *pl) {
             // Saturation and matrix stay neutral here, so the halving can come from the tone
             // table alone.
             pl->Settings.Gamma = 99;
             fillTone(pl, [](int32_t i) { return i / 2; });
         },
         [](PLPipeline *, const Px &p) { return Px{p[0] / 2, p[1] / 2, p[2] / 2}; }},
    };
    for (const Case &c : cases) {
        for (uint8_t format : {RAW12, RAW8}) {
            SCOPED_TRACE(testing::Message() << c.what << (format == RAW12 ? ", 12-bit" : ", 8-bit"));
            // A new pipeline for each case and depth keeps the settings and tables of one setup
            // from leaking into the next.
            ColourPipeline p(PlModelKind::Colour12, format);
            identityMatrix(p.pl);
            c.setup(p.pl);
            const std::vector<Px> out = colourMatrix(p.pl, kPixels, c.gray);
            for (size_t i = 0; i < kPixels.size(); ++i) {
                const Px want = c.expected(p.pl, kPixels[i]);
                // The word "skips" in a case's name selects the tolerant comparison. Renaming a
                // case, or using that word in a new one, changes how it is checked. At saturation
                // 127 a sample moves by about 1/128 of its distance from the luma, at most 2
                // levels, plus rounding.
                if (std::string(c.what).find("skips") != std::string::npos) {
                    // Saturation 127 moves a sample by at most a few levels, never to 7.
                    for (int k = 0; k < 3; ++k)
                        EXPECT_NEAR(out[i][k], want[k], 3) << i;
                } else {
                    EXPECT_EQ(out[i], want) << "pixel " << i;
                }
            }
        }
    }
}

// On a model with camera-side ISP the software stage does no matrix work. IspLut decides whether
// the tone table is applied on the host, and the grey flag decides whether the luma replaces the
// three channels; the four combinations are independent.
TEST(ColourMatrix, IspModels)
{
    struct Case {
        uint8_t ispLut;
        bool gray;
        const char *expect; // "tone(luma)", "tone", "luma", "same"
    };
    const Case cases[] = {
        {1, true, "tone(luma)"}, {1, false, "tone"}, {0, true, "luma"}, {0, false, "same"}};
    for (const Case &c : cases) {
        for (uint8_t format : {RAW12, RAW8}) {
            SCOPED_TRACE(testing::Message() << c.expect << ", " << int(format));
            ColourPipeline p(PlModelKind::Isp, format);
            p.pl->IspLut = c.ispLut;
            p.pl->Settings.Saturation = 0; // has no effect on an ISP model
            const int32_t max = maxOf(p.pl);
            // The ramp is written after the pipeline is built, replacing whatever the tone table
            // held, and it makes the four expected results differ from each other.
            fillTone(p.pl, [max](int32_t i) { return max - i; });
            const std::vector<Px> out = colourMatrix(p.pl, kPixels, c.gray);
            for (size_t i = 0; i < kPixels.size(); ++i) {
                const Px &in = kPixels[i];
                const int32_t l = lumaOf(p.pl, in);
                // Starting from the input covers the "same" case; the branches below replace it
                // for the other three.
                Px want = in;
                if (std::string(c.expect) == "tone(luma)")
                    want = Px{max - l, max - l, max - l};
                else if (std::string(c.expect) == "tone")
                    want = Px{max - in[0], max - in[1], max - in[2]};
                else if (std::string(c.expect) == "luma")
                    want = Px{l, l, l};
                EXPECT_EQ(out[i], want) << i;
            }
        }
    }
}

// With the key off, even grey output returns the three channels untouched, although saturation and
// contrast would otherwise change every coloured pixel. The configuration is set before the
// pipelines are built.
TEST(ColourMatrix, PipelineMatrixKeyOffChangesNothing)
{
    ScopedLibConfig config;
    config->pipelineMatrix = false;
    for (uint8_t format : {RAW12, RAW8}) {
        ColourPipeline p(PlModelKind::Colour12, format);
        p.pl->Settings.Saturation = 0;
        p.pl->Settings.Contrast = 50;
        rebuildHs(p.pl);
        EXPECT_EQ(colourMatrix(p.pl, kPixels, true), kPixels);
        EXPECT_EQ(colourMatrix(p.pl, kPixels, false), kPixels);
    }
}

TEST(HsMatrix, BuildsTheQ14ProductTables)
{
    for (uint8_t format : {RAW12, RAW8}) {
        ColourPipeline p(PlModelKind::Isp, format);
        p.recordIsp();
        PLPipeline *pl = p.pl;
        identityMatrix(pl);
        for (int i = 0; i < 9; ++i) {
            // Indices 0, 4 and 8 are the diagonal of the row-major matrix, and 16384 is 1.0 in
            // Q14.
            EXPECT_NEAR(pl->HsMatrix[i], i % 4 == 0 ? 1.0 : 0.0, 1e-12) << i;
            EXPECT_EQ(pl->MatrixQ14[i], i % 4 == 0 ? 16384 : 0) << i;
        }
        // Hue 90, saturation 64: entry (0, 2) is 0.114 - 0.497049 / 2 = -0.1345245, x 16384 =
        // -2204.05, truncated toward zero.
        pl->Settings.Hue = 90;
        pl->Settings.Saturation = 64;
        // The rebuild for the identity may already have reached the recorder. Clearing here lets
        // the check below demand exactly one upload for the second rebuild.
        p.calls.clear();
        rebuildHs(pl);
        // Saturation 64 divided by 128.
        const double d = 0.5;
        const double s = std::sin(90 * 3.141592653589793 / 180);
        const double c = std::cos(90 * 3.141592653589793 / 180);
        const double h02 = 0.114 - 0.114 * d * c - 0.497049 * d * s;
        EXPECT_DOUBLE_EQ(pl->HsMatrix[2], h02);
        EXPECT_EQ(pl->MatrixQ14[2], static_cast<int32_t>(h02 * 16384));
        // A literal next to the formula, so that a mistake shared by the test's formula and the
        // code would still be noticed.
        EXPECT_EQ(pl->MatrixQ14[2], -2204);
        const uint32_t max = static_cast<uint32_t>(maxOf(pl));
        for (int k = 0; k < 9; ++k) {
            // Each of the nine tables holds sample times coefficient, so entry 1 is the
            // coefficient itself. The last entry checks the far end: at 12 bits, table 2 ends at
            // 4095 x -2204 = -9025380.
            EXPECT_EQ(pl->MatrixTables[k][1], pl->MatrixQ14[k]);
            EXPECT_EQ(pl->MatrixTables[k][max], static_cast<int32_t>(max) * pl->MatrixQ14[k]);
        }
        // The camera receives the nine Q14 values, as doubles.
        ASSERT_EQ(p.calls, std::vector<std::string>{"Matrix"});
        // The camera gets the truncated values and not HsMatrix: entry 2 is -2204 / 16384, about
        // -0.134521, rather than -0.1345245. Division by a power of two is exact in a double, so
        // plain equality holds.
        for (int k = 0; k < 9; ++k)
            EXPECT_EQ(p.matrix[k], pl->MatrixQ14[k] / 16384.0) << k;
    }
}

// ---- Level range ----

template <typename T> std::vector<Px> band(PLPipeline *pl, const std::vector<Px> &in, bool gray)
{
    // Runs the whole band routine rather than a single stage, on one row of three-channel pixels.
    // Pixels keep their memory order, so with ColorBGR set the first value of a Px is blue. The
    // empty RadiusRows supplies no radii.
    std::vector<T> buf(in.size() * 3);
    for (size_t i = 0; i < in.size(); ++i)
        for (int k = 0; k < 3; ++k)
            buf[3 * i + k] = static_cast<T>(in[i][k]);
    PlRows<T> rows{buf.data(), static_cast<int32_t>(in.size()), 1, buf.size(), 3};
    if constexpr (sizeof(T) == 2)
        plColourBand16(pl, rows, gray, false, RadiusRows{});
    else
        plColourBand8(pl, rows, gray, false, RadiusRows{});
    std::vector<Px> out;
    for (size_t i = 0; i < in.size(); ++i)
        out.push_back(Px{buf[3 * i], buf[3 * i + 1], buf[3 * i + 2]});
    return out;
}

std::vector<Px> bandOf(PLPipeline *pl, const std::vector<Px> &in, bool gray)
{
    return pl->Wide ? band<uint16_t>(pl, in, gray) : band<uint8_t>(pl, in, gray);
}

// Entries 0 to 2 are the channel pairs and entry 3 is the luma pair. Limits are given in 8-bit
// units at either depth.
void setLevels(PLPipeline *pl, std::array<uint8_t, 4> lo, std::array<uint8_t, 4> hi)
{
    if (pl->Wide)
        PL_SetLevelRange16(pl, lo.data(), hi.data());
    else
        PL_SetLevelRange8(pl, lo.data(), hi.data());
}

TEST(LevelRange, EachChannelGoesThroughItsPairInBothOrders)
{
    for (uint8_t bgr : {0, 1}) {
        SCOPED_TRACE(bgr ? "BGR" : "RGB");
        ColourPipeline p(PlModelKind::Colour12, RAW8);
        PLPipeline *pl = p.pl;
        // With both curve flags off no tone curve follows the level stage, so the output shows the
        // level tables alone.
        pl->Settings.PLFlags &= ~(kPlfBuiltinCurve | kPlfComputedCurve);
        // The order has to be set before the levels, because it decides which table each pair is
        // built into.
        pl->ColorBGR = bgr;
        setLevels(pl, {16, 0, 0, 0}, {240, 255, 128, 255});
        const std::vector<Px> in = {{16, 16, 16}, {240, 240, 64}, {128, 128, 200}};
        // Pair 0 stretches 16..240: (128 - 16) x 255 / 224 = 127.5, cut to 127. Pair 2 stretches
        // 0..128: 16 gives 31.875, cut to 31, and 200 lies above the upper limit and becomes 255.
        // Position 0 follows pair 0 in both orders, so for BGR it has to be looked up in table 2.
        const std::vector<Px> want = {{0, 16, 31}, {255, 240, 127}, {127, 128, 255}};
        EXPECT_EQ(bandOf(pl, in, false), want);
        // The tables themselves: table 0 holds pair 2 in BGR order.
        EXPECT_EQ(pl->LevelLuts[0].b[128], bgr ? 255 : 127);
        EXPECT_EQ(pl->LevelLuts[2].b[128], bgr ? 127 : 255);
    }
}

TEST(LevelRange, GreyOutputUsesTheLumaPair)
{
    for (uint8_t format : {RAW12, RAW8}) {
        ColourPipeline p(PlModelKind::Colour12, format);
        PLPipeline *pl = p.pl;
        pl->Settings.PLFlags &= ~(kPlfBuiltinCurve | kPlfComputedCurve);
        // The channel pairs span the full range, so a change in the grey output can come only from
        // the luma pair. At 8 bits, (150 - 100) x 255 / 100 = 127.5 is cut to 127.
        setLevels(pl, {0, 0, 0, 100}, {255, 255, 255, 200});
        const std::vector<Px> in = {{100, 100, 100}, {150, 150, 150}, {250, 250, 250}};
        const int32_t mid = pl->Wide ? 150 : 127; // 12-bit: the pair is in 8-bit units << 4
        const std::vector<Px> out = bandOf(pl, in, true);
        if (!pl->Wide) {
            EXPECT_EQ(out[0], (Px{0, 0, 0}));
            EXPECT_EQ(out[1], (Px{mid, mid, mid}));
            EXPECT_EQ(out[2], (Px{255, 255, 255}));
        } else {
            // 100 << 4 = 1600 is the new black: every input here is below it.
            EXPECT_EQ(out[2], (Px{0, 0, 0}));
        }
    }
}

TEST(LevelRange, SkippedOnHardwareStatisticsAndFullRanges)
{
    {
        // The flag is set through the tweak, which runs before the rig is built.
        ColourPipeline p(PlModelKind::Colour12, RAW8, {}, [](PlTestModel &m) {
            m.entry.model.flag |= MODEL_FLAG_HWSTATS;
        });
        p.pl->Settings.PLFlags &= ~(kPlfBuiltinCurve | kPlfComputedCurve);
        // A copy, not a reference, so the comparison below shows whether the call touched the
        // table.
        const std::vector<uint8_t> before = p.pl->LevelLuts[0].b;
        setLevels(p.pl, {16, 16, 16, 16}, {240, 240, 240, 240});
        // The setting is still stored although no table is built from it.
        EXPECT_EQ(p.pl->Settings.LevelRangeLow[0], 16);
        EXPECT_EQ(p.pl->LevelLuts[0].b, before) << "no software table on a flag-41 model";
        EXPECT_EQ(bandOf(p.pl, kPixels, false), kPixels);
    }
    {
        ColourPipeline p(PlModelKind::Colour12, RAW8);
        p.pl->Settings.PLFlags &= ~(kPlfBuiltinCurve | kPlfComputedCurve);
        // Tables that would change pixels, but all pairs are 0..255: the stage is skipped.
        std::fill(p.pl->LevelLuts[0].b.begin(), p.pl->LevelLuts[0].b.end(), 0);
        EXPECT_EQ(bandOf(p.pl, kPixels, false), kPixels);
    }
}

// ---- Tone curve ----

TEST(ToneCurve, GetLutChoosesByDepthAndFlags)
{
    // Just the addresses of these arrays matter: the test compares pointers and does not read the
    // contents.
    static const uint8_t user8[256] = {};
    static const uint16_t user16[65536] = {};
    struct Case {
        uint8_t format;
        uint32_t bits;
        bool user;
        uint32_t flags;
        const char *want; // "user8", "user16", "builtin", "curve", "none"
    };
    // At 8 and 16 bits a user curve wins over the built-in one, which wins over the computed one.
    // At 12 bits a user curve or either flag leads to the pipeline's own CurveLut, since the other
    // tables are made for 8 or 16 bits. With nothing selected the result is null.
    const Case cases[] = {
        {RAW8, 8, true, kPlfBuiltinCurve, "user8"},
        {RAW8, 8, false, kPlfBuiltinCurve | kPlfComputedCurve, "builtin"},
        {RAW8, 8, false, kPlfComputedCurve, "curve"},
        {RAW8, 8, false, 0, "none"},
        {RAW16, 16, true, kPlfComputedCurve, "user16"},
        {RAW16, 16, false, kPlfBuiltinCurve, "builtin"},
        {RAW16, 16, false, kPlfComputedCurve, "curve"},
        {RAW16, 16, false, 0, "none"},
        {RAW12, 12, true, 0, "curve"},
        {RAW12, 12, false, kPlfBuiltinCurve, "curve"},
        {RAW12, 12, false, kPlfComputedCurve, "curve"},
        {RAW12, 12, false, 0, "none"},
    };
    for (const Case &c : cases) {
        ColourPipeline p(PlModelKind::Colour12, c.format, {}, [](PlTestModel &m) {
            // Set for all cases, so the three formats run on the same model.
            m.entry.model.flag |= MODEL_FLAG_RAW16;
        });
        PLPipeline *pl = p.pl;
        pl->Settings.PLFlags = c.flags;
        pl->UserCurve8 = c.user ? user8 : nullptr;
        pl->UserCurve16 = c.user ? user16 : nullptr;
        const void *got = PL_GetLut(pl, c.bits);
        const std::string want = c.want;
        const void *expected = nullptr;
        if (want == "user8")
            expected = user8;
        else if (want == "user16")
            expected = user16;
        else if (want == "builtin")
            expected = c.bits == 8 ? static_cast<const void *>(builtinToneCurve8())
                                   : static_cast<const void *>(builtinToneCurve16());
        else if (want == "curve")
            expected = c.bits == 8 ? static_cast<const void *>(pl->CurveLut.b.data())
                                   : static_cast<const void *>(pl->CurveLut.w.data());
        EXPECT_EQ(got, expected) << c.bits << " bits, " << c.want;
    }
}

TEST(ToneCurve, AppliedOnlyWhereTheModelAllowsIt)
{
    struct Case {
        PlModelKind kind;
        uint8_t curve;
        uint8_t ispLut;
        bool applied;
    };
    // A model without ISP follows its curve entry. On an ISP model the curve entry alone is not
    // enough: the host applies the curve only when IspLut is set as well.
    const Case cases[] = {
        {PlModelKind::Colour12, 1, 0, true},
        {PlModelKind::Colour12, 0, 0, false},
        {PlModelKind::Isp, 1, 0, false},
        {PlModelKind::Isp, 1, 1, true},
    };
    for (const Case &c : cases) {
        ColourPipeline p(c.kind, RAW8, {}, [&](PlTestModel &m) { m.entry.curve = c.curve; });
        PLPipeline *pl = p.pl;
        // IspLut and the flags are set ahead of PL_UpdateLut8 so that the update works with the
        // case's values.
        pl->IspLut = c.ispLut;
        pl->Settings.PLFlags = kPlfBuiltinCurve;
        PL_UpdateLut8(pl); // with IspLut the tone table is the pipeline's own again
        const std::vector<Px> in = {{16, 64, 128}};
        const Px curved{27, 115, 194};
        EXPECT_EQ(bandOf(pl, in, false)[0], c.applied ? curved : in[0])
            << int(c.curve) << int(c.ispLut);
    }
}

// ---- Vignetting ----

TEST(Vignetting, TablesCoverTheCornerRadius)
{
    struct Case {
        int32_t w, h;
        int32_t n;
    };
    // n is half the diagonal, rounded up. For 1024 x 768 it is sqrt(512² + 384²) = 640 exactly;
    // for 641 x 481 it is about 400.7, giving 401; for 3 x 1 it is about 1.58, giving 2.
    const Case cases[] = {{1024, 768, 640}, {640, 480, 400}, {641, 481, 401}, {3, 1, 2}};
    for (const Case &c : cases) {
        PLPipeline pl;
        pl.Settings.VignetAmount = 0.5;
        std::vector<int32_t> map(static_cast<size_t>(c.w) * c.h);
        // The gains are indexed by radius from 0 to n inclusive, hence n + 1 entries.
        std::vector<double> gains(plVignetteEntries(c.w, c.h));
        ASSERT_EQ(gains.size(), static_cast<size_t>(c.n) + 1) << c.w << "x" << c.h;
        PL_BuildVignette16(&pl, c.w, c.h, map.data(), gains.data());
        const int32_t corner = map[0];
        // The largest radius in the map may fall short of n when n was rounded up, so the test
        // asks for an upper bound here and for exact values further down.
        EXPECT_LE(corner, c.n) << c.w << "x" << c.h;
        for (int32_t r : map)
            ASSERT_LT(static_cast<size_t>(r), gains.size());
        // The last entry is the formula's, not left over.
        const double t = std::max(0.0, c.n - pl.Settings.VignetMidPoint * c.n) / c.n;
        EXPECT_DOUBLE_EQ(gains[c.n], 1 / std::pow(std::cos(0.5 * t), 4));
    }
    PLPipeline pl;
    std::vector<int32_t> map(1024 * 768);
    std::vector<double> gains(plVignetteEntries(1024, 768));
    PL_BuildVignette16(&pl, 1024, 768, map.data(), gains.data());
    EXPECT_EQ(map[0], 640);
    // The pixel at (512, 384) is the centre, where the radius is 0.
    EXPECT_EQ(map[512 + 384 * 1024], 0);
}

TEST(Vignetting, GainFollowsAmountAndMidPoint)
{
    for (double amount : {0.8, -0.8}) {
        PLPipeline pl;
        pl.Settings.VignetAmount = amount;
        pl.Settings.VignetMidPoint = 0.25;
        std::vector<int32_t> map(64 * 48);
        // Half the diagonal of 64 x 48 is 40, so the mid point 0.25 lies at radius 10.
        std::vector<double> gains(plVignetteEntries(64, 48)); // n = 40
        PL_BuildVignette8(&pl, 64, 48, map.data(), gains.data());
        for (int i = 0; i <= 10; ++i)
            EXPECT_EQ(gains[i], 1.0) << "inside the mid point, " << i;
        for (int i = 11; i <= 40; ++i) {
            // At radius 40 and amount 0.8 the angle is 0.8 x 30 / 40 = 0.6, and cos⁴ is about
            // 0.464. A positive amount divides by it and brightens the corner about 2.16 times; a
            // negative one multiplies by it and darkens. The cosine ignores the sign, so the sign
            // acts only through that choice.
            const double c4 = std::pow(std::cos(amount * (i - 10.0) / 40), 4);
            EXPECT_NEAR(gains[i], amount >= 0 ? 1 / c4 : c4, 1e-12) << i;
        }
        EXPECT_GT(gains[40], amount >= 0 ? 1.0 : 0.0);
        EXPECT_EQ(gains[40] > 1.0, amount >= 0);
    }
}

// Applies a chosen gain to one pixel: radius 0 selects the only entry of the gain table. The pixel
// is laid out in the requested order and converted back, so callers use R, G, B throughout. Other
// tests also use it to compute the value they expect from the full band routine.
template <typename T>
Px vignettePixel(PLPipeline *pl, Px in, double gain, bool bgr)
{
    T buf[4] = {static_cast<T>(in[bgr ? 2 : 0]), static_cast<T>(in[1]),
                static_cast<T>(in[bgr ? 0 : 2]), 0x5A};
    const int32_t radius = 0;
    const double gains[1] = {gain};
    PlRows<T> rows{buf, 1, 1, 4, 4};
    RadiusRows rr{&radius, 0, 1};
    if constexpr (sizeof(T) == 2)
        (bgr ? PL_VignetteBgr16 : PL_VignetteRgb16)(pl, rows, rr, gains);
    else
        (bgr ? PL_VignetteBgr8 : PL_VignetteRgb8)(pl, rows, rr, gains);
    // The fourth channel carries a marker that the stage must leave alone.
    EXPECT_EQ(buf[3], 0x5A);
    return bgr ? Px{buf[2], buf[1], buf[0]} : Px{buf[0], buf[1], buf[2]};
}

TEST(Vignetting, PixelFormula)
{
    ColourPipeline p(PlModelKind::Colour12, RAW12);
    ColourPipeline p8(PlModelKind::Colour12, RAW8);
    // The vector path (when the processor has it) and the plain one give the same results.
    for (uint8_t simd : {0, 1})
    for (bool bgr : {false, true}) {
        p.pl->SimdOn = p8.pl->SimdOn = simd;
        // The constants of Y and of the subtracted terms differ slightly.
        EXPECT_EQ(vignettePixel<uint16_t>(p.pl, {100, 100, 100}, 1.0, bgr), (Px{99, 99, 99}));
        EXPECT_EQ(vignettePixel<uint8_t>(p8.pl, {100, 100, 100}, 1.0, bgr), (Px{99, 99, 99}));
        EXPECT_EQ(vignettePixel<uint8_t>(p8.pl, {200, 200, 200}, 2.0, bgr), (Px{255, 255, 255}));
        // A gain of 2 turns 200 into 418 rather than 400, so the stage is not a plain
        // multiplication of the samples. At 8 bits the same input ends at the limit, 255.
        EXPECT_EQ(vignettePixel<uint16_t>(p.pl, {200, 200, 200}, 2.0, bgr), (Px{418, 418, 418}));
        EXPECT_EQ(vignettePixel<uint16_t>(p.pl, {4000, 4000, 4000}, 2.0, bgr),
                  (Px{4095, 4095, 4095}));
        // With a gain of 0 just the subtracted terms remain, and the negative result is limited to
        // 0.
        EXPECT_EQ(vignettePixel<uint16_t>(p.pl, {10, 10, 10}, 0.0, bgr), (Px{0, 0, 0}));
    }
    // A long row through both paths: every batch and the tail agree.
    std::vector<uint16_t> rows[2];
    for (uint8_t simd : {0, 1}) {
        p.pl->SimdOn = simd;
        // 37 pixels are an odd count, so batches of any even size leave a tail for the plain code.
        rows[simd].resize(37 * 3);
        std::vector<int32_t> radius(37);
        std::vector<double> gains(37);
        for (size_t i = 0; i < rows[simd].size(); ++i)
            rows[simd][i] = static_cast<uint16_t>(i * 97 % 4096);
        for (int i = 0; i < 37; ++i) {
            // Radii run against the pixel order, so a vector path that took gains by position
            // instead of by radius would give a different row. The gains span 0.5 to 2.3, covering
            // darkening as well as brightening.
            radius[i] = 36 - i;
            gains[i] = 0.5 + i / 20.0;
        }
        PL_VignetteRgb16(p.pl, PlRows16{rows[simd].data(), 37, 1, 111, 3},
                         RadiusRows{radius.data(), 0, 1}, gains.data());
    }
    EXPECT_EQ(rows[0], rows[1]);
}

// A 16-bit pipeline whose map and gains are built by hand: radius x + 10 y, gain 1 + radius/8.
void handMadeTables(PLPipeline *pl, int32_t w, int32_t h)
{
    auto t = std::make_unique<VignetteTables>();
    t->width = w;
    t->height = h;
    t->radiusMap.resize(static_cast<size_t>(w) * h);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            t->radiusMap[static_cast<size_t>(y) * w + x] = x + 10 * y;
    // The largest radius is (w - 1) + 10 (h - 1), which is 77 for an 8 x 8 map, within the 88
    // entries allocated.
    t->gains.resize(static_cast<size_t>(w + 10 * h));
    for (size_t i = 0; i < t->gains.size(); ++i)
        t->gains[i] = 1 + i / 8.0;
    // Installed directly, together with the enable setting. Going through PL_SetVignetEnable would
    // build tables from the vignetting settings instead of these. No stream is running, so no band
    // reads the pointer meanwhile.
    pl->Vignette = std::move(t);
    pl->Settings.VignetEnable = 1;
}

TEST(Vignetting, RoiFramesAreSkippedAndBinnedFramesReadTheFullMap)
{
    ColourPipeline p(PlModelKind::Colour12, RAW12);
    PLPipeline *pl = p.pl;
    pl->Settings.PLFlags &= ~(kPlfBuiltinCurve | kPlfComputedCurve);
    handMadeTables(pl, 8, 8);
    // A 4 x 4 frame binned by 2: pixel (1, 1) reads map (2, 2), radius 22.
    std::vector<uint16_t> frame(4 * 4 * 3, 1000);
    PlColourFrame f;
    f.binning = 2;
    plRunColourBands(pl, frame.data(), 4, 4, 12, f, false);
    // The gain at radius 22 is 1 + 22 / 8 = 3.75. Pixel (1, 1) starts at sample (1 x 4 + 1) x 3 =
    // 15 of the frame.
    const Px want = vignettePixel<uint16_t>(pl, {1000, 1000, 1000}, 1 + 22 / 8.0, false);
    EXPECT_EQ((Px{frame[15], frame[16], frame[17]}), want);
    const Px corner = vignettePixel<uint16_t>(pl, {1000, 1000, 1000}, 1 + 66 / 8.0, false);
    EXPECT_EQ((Px{frame[45], frame[46], frame[47]}), corner) << "pixel (3, 3) reads (6, 6)";

    std::vector<uint16_t> roi(4 * 4 * 3, 1000);
    f.binning = 1;
    // The map is large enough for this 4 x 4 frame, so only the roi mark can be the reason for
    // skipping it.
    f.roi = true;
    plRunColourBands(pl, roi.data(), 4, 4, 12, f, false);
    EXPECT_EQ(roi, std::vector<uint16_t>(4 * 4 * 3, 1000));

    // A frame the map does not cover is left alone rather than read past the map.
    std::vector<uint16_t> big(6 * 6 * 3, 1000);
    f.roi = false;
    // Column 5 of the 6 x 6 frame would read map column 10, while the map ends at column 7.
    f.binning = 2;
    plRunColourBands(pl, big.data(), 6, 6, 18, f, false);
    EXPECT_EQ(big, std::vector<uint16_t>(6 * 6 * 3, 1000));
}

// ---- Band routine ----

std::vector<uint16_t> testFrame(int32_t w, int32_t h)
{
    // A repeatable noise-like frame: each sample is bits 20 to 31 of its index times a large odd
    // constant, so sample 1 is 2531. Only bits below 32 are used, which makes the result
    // independent of the width of size_t.
    std::vector<uint16_t> f(static_cast<size_t>(w) * h * 3);
    for (size_t i = 0; i < f.size(); ++i)
        f[i] = static_cast<uint16_t>((i * 2654435761u) >> 20) & 0xFFF;
    return f;
}

TEST(ColourBands, OutputIsTheSameForAnyWorkerCount)
{
    // 37 rows do not divide evenly into two or four bands, so the bands cannot all have the same
    // height.
    const int32_t w = 64, h = 37;
    std::vector<std::vector<uint16_t>> outputs;
    for (int32_t cpus : {2, 4, 8}) {
        ScopedCpus scoped(cpus);
        ColourPipeline p(PlModelKind::Colour12, RAW12);
        PLPipeline *pl = p.pl;
        // The size and the amount are set before vignetting is enabled, because the tables are
        // built from them at that point.
        pl->Width = w;
        pl->Height = h;
        pl->Settings.VignetAmount = 1.2;
        PL_SetVignetEnable(pl, true);
        const int32_t hsb[3] = {20, 150, 10};
        PL_SetHSB(pl, hsb);
        const uint8_t lo[4] = {10, 0, 0, 0}, hi[4] = {200, 255, 255, 255};
        PL_SetLevelRange16(pl, lo, hi);
        PL_Start(pl);
        // The thread that calls the band routine takes a band as well, so 0, 1 and 3 workers mean
        // 1, 2 and 4 bands.
        EXPECT_EQ(pl->Bands.workerCount, cpus == 2 ? 0u : cpus == 4 ? 1u : 3u);
        std::vector<uint16_t> frame = testFrame(w, h);
        plRunColourBands(pl, frame.data(), w, h, static_cast<size_t>(w) * 3, PlColourFrame{},
                         false);
        PL_Stop(pl);
        outputs.push_back(frame);
    }
    // Without this check the comparisons below would also pass if every stage were skipped.
    EXPECT_NE(outputs[0], testFrame(w, h));
    EXPECT_EQ(outputs[1], outputs[0]);
    EXPECT_EQ(outputs[2], outputs[0]);
}

// Notes the vignetting tables every band of a frame sees, then runs the band routine.
struct AdoptionProbe {
    // Shared by all bands of a frame and only read while they run.
    PlColourFrame frame;
    std::mutex mutex; // protects seen
    std::vector<const VignetteTables *> seen;

    // Static because the band job takes a plain function pointer; the probe comes back through
    // ctx.
    static void stage(PLPipeline *pl, const PlBand &band, void *ctx)
    {
        auto *self = static_cast<AdoptionProbe *>(ctx);
        {
            // The lock covers just the note and is released before the colour stage, so the bands
            // still overlap while they work.
            std::lock_guard<std::mutex> lock(self->mutex);
            self->seen.push_back(pl->Vignette.get());
        }
        plColourStage(pl, band, &self->frame);
    }
};

TEST(ColourBands, VignettingSwitchedFromAnotherThreadIsAdoptedBetweenFrames)
{
    // Eight processors give three workers, hence four bands and four notes per frame.
    ScopedCpus cpus(8);
    ColourPipeline p(PlModelKind::Colour12, RAW12);
    PLPipeline *pl = p.pl;
    const int32_t w = 32, h = 24;
    pl->Width = w;
    pl->Height = h;
    pl->Settings.VignetAmount = 1.0;
    PL_Start(pl);
    ASSERT_EQ(pl->Bands.workerCount, 3u);

    // Tells the frame loop how far the setter has got without joining it.
    std::atomic<int> toggles{0};
    std::thread setter([&] {
        for (int i = 0; i < 1000; ++i) {
            // The setter works while frames are running, so new tables must wait in
            // VignettePending until no band uses the old ones. The last call, with i = 999,
            // switches vignetting off.
            PL_SetVignetEnable(pl, i % 2 == 0);
            toggles.store(i + 1);
        }
    });
    std::vector<uint16_t> frame(static_cast<size_t>(w) * h * 3);
    AdoptionProbe probe;
    size_t frames = 0;
    size_t replaced = 0;
    const VignetteTables *last = pl->Vignette.get();
    auto runFrame = [&] {
        std::fill(frame.begin(), frame.end(), 2000);
        // Cleared without the mutex: PL_RunBands has returned for the previous frame, so no band
        // is adding notes.
        probe.seen.clear();
        PlBandFrame job;
        job.data = reinterpret_cast<uint8_t *>(frame.data());
        job.height = h;
        // In bytes, unlike the stride of plRunColourBands: 32 pixels x 3 channels x 2 bytes = 192.
        job.rowStride = static_cast<size_t>(w) * 3 * 2;
        job.frameWidth = w;
        job.stages = &AdoptionProbe::stage;
        job.ctx = &probe;
        PL_RunBands(pl, job);
        ++frames;
        ASSERT_EQ(probe.seen.size(), 4u);
        for (const VignetteTables *t : probe.seen)
            ASSERT_EQ(t, probe.seen[0]) << "frame " << frames;
        // Counts the frames whose table address differs from that of the frame before. A new set
        // placed at the same address would go uncounted, so the test demands no more than one
        // change.
        replaced += probe.seen[0] != last;
        last = probe.seen[0];
    };
    // Frames run until the setter is done; each frame's bands must agree on one table set.
    while (toggles.load() < 1000 || frames < 4)
        runFrame();
    // Joined before the final frame, so nothing can be posted after it.
    setter.join();
    // The last set posted is taken over by the next frame at the latest.
    runFrame();
    PL_Stop(pl);
    EXPECT_GE(replaced, 1u);
    EXPECT_EQ(pl->VignettePending.load(), nullptr) << "stop takes over what was posted";
    ASSERT_NE(pl->Vignette, nullptr);
    // The tables stay in place although the last call switched vignetting off. For 32 x 24 they
    // have 21 entries, radii 0 to 20.
    EXPECT_EQ(pl->Vignette->gains.size(), plVignetteEntries(w, h));
}

// No band can be reading the tables while no stream runs, so the setter installs them itself and
// leaves nothing pending.
TEST(ColourBands, WithoutAStreamTheSwitchAdoptsAtOnce)
{
    ColourPipeline p(PlModelKind::Colour12, RAW8);
    PLPipeline *pl = p.pl;
    pl->Width = 640;
    pl->Height = 480;
    PL_SetVignetEnable(pl, true);
    ASSERT_NE(pl->Vignette, nullptr);
    EXPECT_EQ(pl->VignettePending.load(), nullptr);
    EXPECT_EQ(pl->Vignette->gains.size(), 401u);
    EXPECT_EQ(pl->Vignette->radiusMap[0], 400);
    // The corner pixel reads entry 400.
    pl->Vignette->gains[400] = 0.0;
    // A tone curve could move the blackened corner or the centre value, so the curves are off.
    pl->Settings.PLFlags &= ~(kPlfBuiltinCurve | kPlfComputedCurve);
    std::vector<uint8_t> frame(640 * 480 * 3, 100);
    plRunColourBands(pl, frame.data(), 640, 480, 640 * 3, PlColourFrame{}, false);
    EXPECT_EQ(frame[0], 0);
    EXPECT_EQ(frame[1], 0);
    // The centre pixel (320, 240) has radius 0 and its own gain, so the zero entry must not reach
    // it.
    EXPECT_NE(frame[320 * 3 + 240 * 640 * 3], 0);
}

} // namespace
} // namespace calvex::test
