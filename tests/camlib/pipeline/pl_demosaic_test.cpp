/*
 * Runs small random mosaics through the demosaic stage and checks that the optional primitives
 * give the same pixels as the own kernels. A pipeline is first set up by configure, then run
 * allocates the output from its channel count and calls the kernel for the sample width. Because
 * equal pixels cannot show which route was taken, a StageProbe alive during the run supplies the
 * names of the operations used. Further tests cover the channel copies, the user callbacks and the
 * mono path.
 */
#include "camlib/pipeline/pl_demosaic.h"

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "camlib/algo/demosaic_bilinear.h"
#include "camlib/algo/demosaic_layout.h"
#include "camlib/algo/own_ipp.h"
#include "camlib/pipeline/pl_pipeline.h"
#include "tests/camlib/pipeline/pl_test_util.h"

namespace
{

using calvex::test::StageProbe;

constexpr int kW = 14;
// An odd height leaves the last row outside any complete 2 x 2 mosaic cell, so the edge handling
// is exercised as well.
constexpr int kH = 11;

// The fixed seed gives the same samples on every run. The mask keeps them in range: 12 bits allow
// 0 to 4095.
template <typename T> std::vector<T> mosaic(uint32_t seed, int bits)
{
    std::mt19937 rng(seed);
    std::vector<T> v(static_cast<size_t>(kW) * kH);
    for (T &s : v)
        s = static_cast<T>(rng() & ((1u << bits) - 1));
    return v;
}

// Filled by position in the tests, so the field order matters: {true, false, 4, 0} means
// primitives on, RGB order, four channels, not upside down.
struct Setup {
    bool ipp = false;
    bool bgr = false;
    uint8_t c = 3;
    uint8_t upsideDown = 0;
};

// A pipeline of 12-bit (wide) or 8-bit samples with room in both scratch buffers.
void configure(PLPipeline &pl, bool wide, const Setup &s)
{
    pl.Wide = wide;
    pl.BitDepth = wide ? 12 : 8;
    pl.OutChannels = s.c;
    pl.UpsideDown = s.upsideDown;
    pl.IppOn = s.ipp ? 1 : 0;
    PL_SetByteOrder(&pl, s.bgr);
    // The stage goes by these sizes to decide whether a primitive that needs scratch may run;
    // setting them to 0 sends it to the own kernel.
    pl.IppScratch[0].bytes = 1 << 16;
    pl.IppScratch[1].bytes = 1 << 12;
}

// The stride is counted in samples, not bytes, and may exceed width times channels. The null
// pointer only selects the overload for the sample type.
template <typename T> size_t outSamples(uint8_t c)
{
    return calvex::demosaicStride(static_cast<const T *>(nullptr), kW, c) * kH;
}

// The output is filled with a known value first, so comparing two whole results also catches a
// route that writes where the other does not. Needs a configured pipeline, as OutChannels sets the
// buffer size.
template <typename T>
std::vector<T> run(PLPipeline &pl, uint8_t mode, uint8_t phase, const std::vector<T> &in,
                   T fill = T(0x5A))
{
    std::vector<T> out(outSamples<T>(pl.OutChannels), fill);
    if constexpr (sizeof(T) == 2)
        PL_Demosaic16(&pl, 0, phase, pl.ChannelMap, mode, kW, kH, in.data(), out.data());
    else
        PL_Demosaic8(&pl, 0, phase, pl.ChannelMap, mode, kW, kH, in.data(), out.data());
    return out;
}

template <typename T> void checkModes()
{
    const auto in = mosaic<T>(7, sizeof(T) == 2 ? 12 : 8);
    for (bool bgr : {false, true}) {
        for (uint8_t c : {uint8_t{3}, uint8_t{4}}) {
            for (uint8_t ud : {uint8_t{0}, uint8_t{1}}) {
                for (uint8_t phase = 0; phase < 4; ++phase) {
                    PLPipeline off, on;
                    configure(off, sizeof(T) == 2, {false, bgr, c, ud});
                    configure(on, sizeof(T) == 2, {true, bgr, c, ud});
                    // Mode 0 with the primitives off is the reference for modes 4, 5 and 9, which
                    // must all end in the same bilinear result. Modes 1 to 3 are only compared
                    // with themselves, primitives on against off.
                    const auto mode0 = run(off, 0, phase, in);
                    for (uint8_t mode : {0, 1, 2, 3, 4, 5, 9}) {
                        const std::string what = "mode " + std::to_string(mode) + " bgr " +
                                                 std::to_string(bgr) + " c " + std::to_string(c) +
                                                 " ud " + std::to_string(ud) + " phase " +
                                                 std::to_string(phase);
                        const auto a = run(off, mode, phase, in);
                        const auto b = run(on, mode, phase, in);
                        EXPECT_EQ(a, b) << "primitives change pixels: " << what;
                        if (mode == 4 || mode >= 5) {
                            EXPECT_EQ(a, mode0) << what;
                        }
                    }
                }
            }
        }
    }
}

TEST(PlDemosaic, PrimitivesGiveTheOwnKernelsResultInEveryMode16)
{
    checkModes<uint16_t>();
}

TEST(PlDemosaic, PrimitivesGiveTheOwnKernelsResultInEveryMode8)
{
    checkModes<uint8_t>();
}

TEST(PlDemosaic, PrimitivesReceiveTheGridCodesOfThePhaseAndOrder)
{
    const auto in = mosaic<uint16_t>(3, 12);
    struct Case {
        uint8_t mode;
        bool bgr;
        const char *op;
        // Indexed by phase. Swapping to BGR exchanges codes 0 with 1 and 2 with 3, and the VNG
        // codes are those of the opposite order in the other two primitives. Mode 4 at phase 2
        // expects "ipp.bilinear.0" for RGB and "ipp.bilinear.1" for BGR.
        int grids[4];
    };
    const Case cases[] = {
        {4, false, "ipp.bilinear.", {3, 1, 0, 2}}, {4, true, "ipp.bilinear.", {2, 0, 1, 3}},
        {3, false, "ipp.ahd.", {3, 1, 0, 2}},      {3, true, "ipp.ahd.", {2, 0, 1, 3}},
        {1, false, "ipp.vng.", {2, 0, 1, 3}},      {1, true, "ipp.vng.", {3, 1, 0, 2}},
    };
    for (const Case &c : cases) {
        for (uint8_t phase = 0; phase < 4; ++phase) {
            PLPipeline pl;
            configure(pl, true, {true, c.bgr, 3, 0});
            StageProbe probe;
            run(pl, c.mode, phase, in);
            const std::string want = c.op + std::to_string(c.grids[phase]);
            EXPECT_TRUE(probe.has(want)) << want << " phase " << int(phase);
        }
    }
    // Mode 2 has no primitive; modes 0 and 5 take the own bilinear kernel.
    for (uint8_t mode : {0, 2, 5}) {
        PLPipeline pl;
        configure(pl, true, {true, false, 3, 0});
        StageProbe probe;
        run(pl, mode, 1, in);
        // Searching backwards from position 0 can only match at the start, so this tests for the
        // prefix.
        for (const std::string &s : probe.stages)
            EXPECT_NE(s.rfind("ipp.", 0), 0u) << s << " mode " << int(mode);
    }
}

TEST(PlDemosaic, MissingScratchFallsBackToTheOwnKernel)
{
    const auto in = mosaic<uint16_t>(11, 12);
    for (uint8_t mode : {1, 3, 4}) {
        for (uint8_t c : {uint8_t{3}, uint8_t{4}}) {
            PLPipeline own, bare;
            configure(own, true, {false, false, c, 0});
            configure(bare, true, {true, false, c, 0});
            bare.IppScratch[0].bytes = 0;
            bare.IppScratch[1].bytes = 0;
            // Also alive while the own pipeline runs below, which is harmless because that one has
            // the primitives off and adds no "ipp." names.
            StageProbe probe;
            const auto b = run(bare, mode, 2, in);
            EXPECT_EQ(run(own, mode, 2, in), b) << int(mode) << " c " << int(c);
            // Bilinear into three channels and VNG into four need no scratch: those
            // primitives still run.
            const bool needsScratch = mode == 3 || (mode == 4 && c == 4) || (mode == 1 && c == 3);
            // At phase 2 in RGB order the grid codes are 0 for bilinear and AHD and 1 for VNG,
            // hence these three names.
            EXPECT_EQ(probe.has("ipp.bilinear.0") || probe.has("ipp.ahd.0") ||
                          probe.has("ipp.vng.1"),
                      !needsScratch)
                << int(mode) << " c " << int(c);
        }
    }
}

TEST(OwnIpp, ChannelCopiesMoveThreeChannelsAndKeepTheFourth)
{
    const int w = 3, h = 2;
    std::vector<uint16_t> three(w * 3 * h), four(w * 4 * h, 999);
    for (size_t i = 0; i < three.size(); ++i)
        three[i] = static_cast<uint16_t>(i + 1);
    // Steps are in bytes, so 16-bit rows need the extra factor of 2: 18 bytes in and 24 out.
    ASSERT_EQ(calvex::ipp::copy3to4_16(three.data(), w * 3 * 2, four.data(), w * 4 * 2, w, h), 0);
    for (int p = 0; p < w * h; ++p) {
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(four[4 * p + k], three[3 * p + k]);
        EXPECT_EQ(four[4 * p + 3], 999);
    }
    // The one spare byte catches a copy that writes four bytes per pixel, since the last pixel
    // would then spill into it.
    std::vector<uint8_t> src4(w * 4 * h), dst3(w * 3 * h + 1, 77);
    for (size_t i = 0; i < src4.size(); ++i)
        src4[i] = static_cast<uint8_t>(i);
    ASSERT_EQ(calvex::ipp::copy4to3_8(src4.data(), w * 4, dst3.data(), w * 3, w, h), 0);
    for (int p = 0; p < w * h; ++p)
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(dst3[3 * p + k], src4[4 * p + k]);
    EXPECT_EQ(dst3.back(), 77);
    // A step the kernels cannot write is refused, not guessed.
    std::vector<uint16_t> in(16, 1), out(64, 0);
    // A row of four 16-bit pixels takes 24 bytes with three channels or 32 with four; 100 is
    // neither.
    EXPECT_LT(calvex::ipp::demosaicBilinear16(in.data(), 8, 4, 4, out.data(), 100, 1), 0);
    // The step is valid this time, so the refusal must come from code 7, outside the 0 to 3 used
    // for grids.
    EXPECT_LT(calvex::ipp::demosaicBilinear16(in.data(), 8, 4, 4, out.data(), 24, 7), 0);
}

// Both callbacks append to fourccs, so its order also proves that the process callback runs before
// the demosaic callback.
struct Seen {
    std::vector<uint32_t> codes;
    std::vector<uint32_t> fourccs;
    std::vector<unsigned> bits;
};

std::string fourccText(uint32_t v)
{
    std::string s(4, ' ');
    std::memcpy(&s[0], &v, 4);
    return s;
}

TEST(PlDemosaic, CallbacksSeeTheirCodesAndFourCCs)
{
    const auto in = mosaic<uint16_t>(5, 12);
    const char *names[4] = {"GBRG", "RGGB", "BGGR", "GRBG"};
    for (uint8_t phase = 0; phase < 4; ++phase) {
        PLPipeline pl;
        configure(pl, true, {false, false, 3, 0});
        Seen seen;
        // The plus sign turns the lambda into a plain function pointer, which the cast needs. Such
        // a lambda cannot capture, so its results travel through ctx.
        pl.ProcessCallback.fn = reinterpret_cast<calvex::PlAnyFn>(
            +[](unsigned code, int, unsigned fourcc, int, int, const void *, unsigned, void *ctx) {
                static_cast<Seen *>(ctx)->codes.push_back(code);
                static_cast<Seen *>(ctx)->fourccs.push_back(fourcc);
            });
        pl.ProcessCallback.ctx = &seen;
        pl.DemosaicCallback.fn = reinterpret_cast<calvex::PlAnyFn>(
            +[](unsigned fourcc, int, int, const void *, void *out, unsigned bits, void *ctx) {
                static_cast<Seen *>(ctx)->fourccs.push_back(fourcc);
                static_cast<Seen *>(ctx)->bits.push_back(bits);
                static_cast<uint16_t *>(out)[0] = 4321;
            });
        pl.DemosaicCallback.ctx = &seen;
        const auto out = run(pl, 3, phase, in);
        ASSERT_EQ(seen.fourccs.size(), 2u);
        EXPECT_EQ(seen.codes, std::vector<uint32_t>{68});
        EXPECT_EQ(fourccText(seen.fourccs[0]), "YYYY");
        EXPECT_EQ(fourccText(seen.fourccs[1]), names[phase]);
        EXPECT_EQ(seen.bits, std::vector<unsigned>{12});
        // The callback replaced the demosaic: everything but its one sample is as handed over.
        EXPECT_EQ(out[0], 4321);
        EXPECT_EQ(out[1], 0x5A);
    }
}

template <typename T> void checkMono()
{
    std::vector<T> in(static_cast<size_t>(kW) * kH);
    // Neighbouring samples differ by 3, so a shifted copy is noticed. In 8 bits the values wrap: i
    // = 85 gives 256, stored as 0.
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = static_cast<T>(i * 3 + 1);
    for (uint8_t c : {uint8_t{1}, uint8_t{3}, uint8_t{4}}) {
        for (uint8_t ud : {uint8_t{0}, uint8_t{1}}) {
            PLPipeline pl;
            configure(pl, sizeof(T) == 2, {false, false, c, ud});
            std::vector<T> out(outSamples<T>(c), T(0x77));
            if constexpr (sizeof(T) == 2)
                PL_DemosaicMono16(&pl, 0, kW, kH, in.data(), out.data());
            else
                PL_DemosaicMono8(&pl, 0, kW, kH, in.data(), out.data());
            const size_t stride = calvex::demosaicStride(static_cast<const T *>(nullptr), kW, c);
            for (int y = 0; y < kH; ++y) {
                // Output is bottom-up unless UpsideDown is set: input row 0 lands in output row 10
                // by default and in row 0 otherwise.
                const int row = ud ? y : kH - 1 - y;
                for (int x = 0; x < kW; ++x) {
                    const T *p = out.data() + row * stride + x * c;
                    const T v = in[static_cast<size_t>(y) * kW + x];
                    for (int k = 0; k < (c == 1 ? 1 : 3); ++k)
                        ASSERT_EQ(p[k], v) << int(c) << " " << x << "," << y;
                    if (c == 4) {
                        // The buffer was filled with 0x77, so a 0 here shows that the fourth
                        // channel is written, not skipped.
                        ASSERT_EQ(p[3], 0);
                    }
                }
            }
        }
    }
}

TEST(PlDemosaicMono, CopiesSamplesIntoOneThreeOrFourChannels)
{
    checkMono<uint16_t>();
    checkMono<uint8_t>();
}

} // namespace
