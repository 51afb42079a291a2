#include "camlib/algo/demosaic_dir.h"

#include <algorithm>
#include <cfenv>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "camlib/algo/demosaic_dir_simd.h"
#include "camlib/algo/simd_dispatch.h"
#include "camlib/api/calvexcam_types.h"
#include "camlib/core/cpu_facts.h"
#include "tests/camlib/algo/demosaic_test_util.h"
#include "tests/camlib/pipeline/pl_test_util.h"

namespace
{
namespace demosaic_dir_test
{

using namespace calvex::test;

template <typename T> KernelFn<T> kernel(bool rgb)
{
    if constexpr (sizeof(T) == 2)
        return rgb ? Demosaic2Rgb16 : Demosaic2Bgr16;
    else
        return rgb ? Demosaic2Rgb8 : Demosaic2Bgr8;
}

// A plain reading of the three passes on a frame of R, G, B planes (channels as colours),
// border pixels taken from the border routine.
template <typename T>
std::vector<T> reference(bool rgb, int p, int w, int h, const std::vector<T> &src, int bits, int c,
                         int rowOrder)
{
    auto out = borderOnly<T>(rgb, p, w, h, src, bits, c, rowOrder);
    if (w <= 4 || h <= 4)
        return out;
    const int max = (1 << bits) - 1;
    auto clamp = [&](int v) { return v < 0 ? 0 : v > max ? max : v; };
    auto s = [&](int x, int y) { return int(src[size_t(y) * w + x]); };
    auto colour = [&](int x, int y) { return kDemosaicCell[p][y & 1][x & 1]; };
    auto chan = [&](int col) { return col == 1 ? 1 : (col == 0) == rgb ? 0 : 2; };
    // Green next to the interior is the border routine's (passes 2 and 3 read the output).
    const size_t stride = demosaicStrideOf<T>(w, c);
    std::vector<int> g(size_t(w) * h), val(size_t(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            g[size_t(y) * w + x] =
                out[stride * size_t(rowOrder ? y : h - 1 - y) + size_t(x) * c + 1];
    auto v = [&](int x, int y, int col) -> int & { return val[(size_t(y) * w + x) * 3 + col]; };
    for (int y = 2; y <= h - 3; ++y)
        for (int x = 2; x <= w - 3; ++x) {
            const int C = s(x, y);
            if (colour(x, y) == 1) {
                g[size_t(y) * w + x] = C;
                continue;
            }
            const int grad[4] = {
                std::abs(s(x, y - 1) - s(x, y + 1)) + 2 * std::abs(s(x, y - 2) - C),
                std::abs(s(x - 1, y) - s(x + 1, y)) + 2 * std::abs(s(x + 2, y) - C),
                std::abs(s(x - 1, y) - s(x + 1, y)) + 2 * std::abs(s(x - 2, y) - C),
                std::abs(s(x, y - 1) - s(x, y + 1)) + 2 * std::abs(s(x, y + 2) - C)};
            const int est[4] = {(3 * s(x, y - 1) + C + s(x, y + 1) - s(x, y - 2)) / 4,
                                (3 * s(x + 1, y) + C + s(x - 1, y) - s(x + 2, y)) / 4,
                                (3 * s(x - 1, y) + C + s(x + 1, y) - s(x - 2, y)) / 4,
                                (3 * s(x, y + 1) + C + s(x, y - 1) - s(x, y + 2)) / 4};
            int best = 0;
            for (int d = 1; d < 4; ++d)
                if (grad[d] < grad[best])
                    best = d;
            g[size_t(y) * w + x] = clamp(est[best]);
        }
    auto G = [&](int x, int y) { return g[size_t(y) * w + x]; };
    for (int y = 2; y <= h - 3; ++y)
        for (int x = 2; x <= w - 3; ++x) {
            const int own = colour(x, y), C = s(x, y);
            v(x, y, 1) = G(x, y);
            v(x, y, own) = C;
            if (own == 1) {
                v(x, y, colour(x - 1, y)) = clamp(
                    InterpolateByGreen(G(x - 1, y), C, G(x + 1, y), s(x - 1, y), s(x + 1, y)));
                v(x, y, colour(x, y - 1)) = clamp(
                    InterpolateByGreen(G(x, y - 1), C, G(x, y + 1), s(x, y - 1), s(x, y + 1)));
                continue;
            }
            const int g0 = G(x, y);
            const int neSw = std::abs(g0 - G(x - 1, y + 1)) + std::abs(G(x + 1, y - 1) - g0) +
                             std::abs(s(x + 1, y - 1) - s(x - 1, y + 1)) +
                             std::abs(s(x + 2, y - 2) - C) + std::abs(C - s(x - 2, y + 2));
            const int nwSe = std::abs(g0 - G(x + 1, y + 1)) + std::abs(G(x - 1, y - 1) - g0) +
                             std::abs(s(x - 1, y - 1) - s(x + 1, y + 1)) +
                             std::abs(s(x - 2, y - 2) - C) + std::abs(C - s(x + 2, y + 2));
            v(x, y, 2 - own) =
                clamp(nwSe < neSw ? InterpolateByGreen(G(x - 1, y - 1), g0, G(x + 1, y + 1),
                                                       s(x - 1, y - 1), s(x + 1, y + 1))
                                  : InterpolateByGreen(G(x + 1, y - 1), g0, G(x - 1, y + 1),
                                                       s(x + 1, y - 1), s(x - 1, y + 1)));
        }
    for (int y = 2; y <= h - 3; ++y)
        for (int x = 2; x <= w - 3; ++x)
            for (int col = 0; col < 3; ++col)
                out[stride * size_t(rowOrder ? y : h - 1 - y) + size_t(x) * c + chan(col)] =
                    static_cast<T>(v(x, y, col));
    return out;
}

template <typename T> void compareWithReference(int bits)
{
    std::mt19937 rng(5);
    // Widths past two vector lengths of either parity exercise the vector bodies' last vector;
    // the 512-bit form takes 64 columns a step, so widths around 64 and 128 (odd and even)
    // end its rows in every way.
    const int sizes[][2] = {{5, 5},  {6, 7},  {9, 8},  {12, 11}, {23, 10}, {40, 6},
                            {53, 7}, {65, 6}, {66, 9}, {67, 5},  {130, 7}, {131, 8}};
    // A narrow range makes equal gradients and scores common, so the tie rules are exercised.
    for (uint32_t top : {3u, (1u << bits) - 1})
        for (const auto &sz : sizes) {
            const auto s = randomFrame<T>(rng, sz[0], sz[1], top);
            for (int p = 0; p < 4; ++p)
                for (int c : {3, 4})
                    for (int rowOrder : {0, 1})
                        for (bool rgb : {false, true}) {
                            SCOPED_TRACE(caseName(sz[0], sz[1], p, c, rowOrder, rgb));
                            const auto got = runKernel<T>(kernel<T>(rgb), rgb, p, sz[0], sz[1], s,
                                                          bits, c, rowOrder);
                            const auto want =
                                reference<T>(rgb, p, sz[0], sz[1], s, bits, c, rowOrder);
                            ASSERT_EQ(got.size(), want.size());
                            for (size_t i = 0; i < got.size(); ++i)
                                ASSERT_EQ(got[i], want[i]) << "sample " << i;
                        }
        }
}

TEST(InterpolateByGreen, LinearAndOutsideRules)
{
    struct Case {
        int32_t g1, g0, g2, q1, q2, want;
    };
    const Case cases[] = {
        {10, 20, 30, 100, 200, 150}, // green halfway: linear
        {10, 40, 30, 100, 200, 160}, // green above both: (80 - 40) / 4 + 150
        {20, 20, 20, 5, 8, 6},       // equal greens never divide by their difference
        {30, 20, 10, 200, 100, 150}, // falling green
        {0, 1, 4, 0, -3, 0},         // truncation toward zero: -3 / 4
        // 16-bit extremes: the product needs 33 bits.
        {0, 65534, 65535, 0, 65535, 65534},
        {0, 32768, 65535, 65535, 0, 32767},
        {0, 65535, 65535, 65535, 65535, 81918}, // not clamped here
    };
    for (const Case &k : cases)
        EXPECT_EQ(InterpolateByGreen(k.g1, k.g0, k.g2, k.q1, k.q2), k.want)
            << k.g1 << " " << k.g0 << " " << k.g2 << " " << k.q1 << " " << k.q2;
}

// With the vector switch on the interior runs the processor's vector bodies; off, the plain
// per-pixel loops. Both must give the reference frame and keep the family's properties.
TEST(Demosaic2, MatchesPlainReading16)
{
    for (uint32_t flags : {0u, unsigned(PRIVFLAG_SIMD)}) {
        calvex::test::ScopedFlags f(flags);
        compareWithReference<uint16_t>(12);
        compareWithReference<uint16_t>(16);
    }
}

TEST(Demosaic2, MatchesPlainReading8)
{
    for (uint32_t flags : {0u, unsigned(PRIVFLAG_SIMD)}) {
        calvex::test::ScopedFlags f(flags);
        compareWithReference<uint8_t>(8);
    }
}

// Samples above the bit depth's maximum: the 512-bit form's 16-bit lanes take 12-bit samples
// only, so a 16-bit frame with one larger sample anywhere (here in its last row, met after
// most rows are written) must still give the plain form's result, as must 8-bit samples
// above a depth of 6 bits.
TEST(Demosaic2, SamplesAboveTheDepthGiveThePlainResult)
{
    calvex::test::ScopedFlags f(PRIVFLAG_SIMD);
    std::mt19937 rng(3);
    for (const auto &sz : {std::pair{67, 6}, std::pair{131, 9}}) {
        const int w = sz.first, h = sz.second;
        auto wide = randomFrame<uint16_t>(rng, w, h, 4095);
        wide[size_t(h - 1) * w + w / 2] = 40000;
        const auto narrow = randomFrame<uint8_t>(rng, w, h, 255);
        for (int p = 0; p < 4; ++p)
            for (int rowOrder : {0, 1}) {
                SCOPED_TRACE(caseName(w, h, p, 3, rowOrder, false));
                EXPECT_EQ(runKernel<uint16_t>(Demosaic2Bgr16, false, p, w, h, wide, 12, 3, rowOrder),
                          reference<uint16_t>(false, p, w, h, wide, 12, 3, rowOrder));
                EXPECT_EQ(runKernel<uint8_t>(Demosaic2Bgr8, false, p, w, h, narrow, 6, 3, rowOrder),
                          reference<uint8_t>(false, p, w, h, narrow, 6, 3, rowOrder));
            }
    }
}

// The 512-bit whole-frame form itself, called directly so that a run says whether it was
// checked (the tests above reach it only where the processor has it): random frames at 8 and
// 12 bits (a narrow range makes ties common) and extremes at 8, 7 and 12 bits, on widths that
// end its 64-column steps in every way, against the plain reading. A 16-bit sample above
// 4095 hands the frame back to the other forms.
TEST(Demosaic2, Avx512FrameFormMatchesPlainReading)
{
    // The processor's own facts: a cap on the dispatch (CALVEX_SIMD_CAP) does not stop a
    // direct call.
    if (!calvex::CpuFacts::detect().avx512vbmi)
        GTEST_SKIP() << "no AVX-512 VBMI on this processor: the 512-bit form is not checked";
    namespace simd = calvex::algo::simd;
    std::mt19937 rng(17);
    auto check = [&](const auto &src, int w, int h, int bits, const std::string &what) {
        using T = typename std::decay_t<decltype(src)>::value_type;
        for (int p = 0; p < 4; ++p)
            for (int rowOrder : {0, 1})
                for (bool rgb : {false, true}) {
                    SCOPED_TRACE(caseName(w, h, p, 3, rowOrder, rgb) + " " + what);
                    std::vector<T> got(demosaicStrideOf<T>(w, 3) * h, static_cast<T>(kFill));
                    ASSERT_TRUE(simd::Demosaic2FrameAvx512(uint8_t(p), rgb ? kRgbCodes : kBgrCodes,
                                                           w, h, src.data(), got.data(),
                                                           uint8_t(bits), uint8_t(rowOrder)));
                    ASSERT_EQ(got, reference<T>(rgb, p, w, h, src, bits, 3, rowOrder));
                }
    };
    const int sizes[][2] = {{5, 5},  {6, 7},  {40, 6},  {63, 5},  {64, 6},
                            {65, 6}, {66, 9}, {130, 7}, {131, 8}, {259, 7}};
    for (const auto &sz : sizes) {
        const int w = sz[0], h = sz[1];
        for (uint32_t top : {3u, 255u})
            check(randomFrame<uint8_t>(rng, w, h, top), w, h, 8, "random " + std::to_string(top));
        for (uint32_t top : {3u, 4095u})
            check(randomFrame<uint16_t>(rng, w, h, top), w, h, 12, "random " + std::to_string(top));
        check(extremesFrame<uint8_t>(rng, w, h, 255), w, h, 8, "extremes");
        check(extremesFrame<uint8_t>(rng, w, h, 127), w, h, 7, "extremes");
        check(extremesFrame<uint16_t>(rng, w, h, 4095), w, h, 12, "extremes");
    }

    auto wide = randomFrame<uint16_t>(rng, 67, 6, 4095);
    wide.back() = 4096;
    std::vector<uint16_t> out(demosaicStrideOf<uint16_t>(67, 3) * 6);
    EXPECT_FALSE(simd::Demosaic2FrameAvx512(0, kBgrCodes, 67, 6, wide.data(), out.data(), 12, 1));
}

// Lanes whose interpolation does not divide still pass through the vector division. Flat
// frames (every pair of greens equal) and narrow random ones, through each whole-frame form the
// processor has and through the dispatch (three and four channels, so the row forms run too),
// run with division by zero and invalid operations unmasked, as a caller may have them: they
// must not trap, raise neither flag, and leave the caller's masks and its earlier flags as
// they were.
TEST(Demosaic2, VectorFormsRaiseNoDivisionByZero)
{
    namespace simd = calvex::algo::simd;
    const calvex::CpuFacts &cpu = calvex::algo::hostCpuFacts();
    calvex::test::ScopedFlags f(PRIVFLAG_SIMD);
    std::mt19937 rng(3);
    const int w = 70, h = 9;
    constexpr int kTrapped = FE_DIVBYZERO | FE_INVALID;
    auto raised = [&](auto &&run) {
        std::feclearexcept(FE_ALL_EXCEPT);
        std::feraiseexcept(FE_INEXACT);
        const int before = feenableexcept(kTrapped);
        run();
        const int enabled = fedisableexcept(kTrapped);
        feenableexcept(before);
        EXPECT_EQ(enabled, kTrapped) << "the caller's exception masks changed";
        EXPECT_TRUE(std::fetestexcept(FE_INEXACT)) << "the caller's flags were cleared";
        return std::fetestexcept(kTrapped) != 0;
    };
    auto check = [&](const auto &src, int bits, const std::string &what) {
        using T = typename std::decay_t<decltype(src)>::value_type;
        SCOPED_TRACE(what);
        std::vector<T> out(demosaicStrideOf<T>(w, 4) * h);
        if (cpu.avx2) {
            EXPECT_FALSE(raised([&] {
                simd::Demosaic2FrameAvx2(1, kBgrCodes, w, h, src.data(), out.data(), uint8_t(bits),
                                         1);
            })) << "256-bit frame form";
        }
        if (cpu.avx512vbmi) {
            EXPECT_FALSE(raised([&] {
                simd::Demosaic2FrameAvx512(1, kBgrCodes, w, h, src.data(), out.data(),
                                           uint8_t(bits), 1);
            })) << "512-bit frame form";
        }
        for (uint8_t c : {uint8_t{3}, uint8_t{4}}) {
            EXPECT_FALSE(raised([&] {
                kernel<T>(false)(1, kBgrCodes, w, h, src.data(), out.data(), uint8_t(bits), c, 1);
            })) << "dispatch, " << int(c) << " channels";
        }
    };
    check(std::vector<uint8_t>(size_t(w) * h, 77), 8, "flat 8-bit");
    check(std::vector<uint16_t>(size_t(w) * h, 1234), 12, "flat 12-bit");
    check(randomFrame<uint8_t>(rng, w, h, 3), 8, "narrow 8-bit");
    check(randomFrame<uint16_t>(rng, w, h, 3), 12, "narrow 12-bit");
}

// Frames of the extremes only (0 and the maximum), and of the extremes mixed with values near
// them, drive the interpolation by green to its largest overshoots below 0 and above the
// maximum, its largest products and quotients and its equal greens. The 512-bit form leaves
// the clamp of 8-bit samples of 8 bits to the output's saturating pack and clamps at other
// depths; widths past 64 columns give rows of whole steps and a shorter last one of either
// parity.
TEST(Demosaic2, ExtremeSamplesMatchPlainReading)
{
    std::mt19937 rng(41);
    const int sizes[][2] = {{200, 9}, {259, 7}, {67, 6}};
    for (uint32_t flags : {0u, unsigned(PRIVFLAG_SIMD)}) {
        calvex::test::ScopedFlags f(flags);
        for (const auto &sz : sizes)
            for (bool mixed : {false, true}) {
                const int w = sz[0], h = sz[1];
                const auto s8 = extremesFrame<uint8_t>(rng, w, h, 255, mixed);
                const auto s7 = extremesFrame<uint8_t>(rng, w, h, 127, mixed);
                const auto s12 = extremesFrame<uint16_t>(rng, w, h, 4095, mixed);
                for (int p = 0; p < 4; ++p)
                    for (int rowOrder : {0, 1})
                        for (bool rgb : {false, true}) {
                            SCOPED_TRACE(caseName(w, h, p, 3, rowOrder, rgb) +
                                         (mixed ? " mixed" : "") + " flags " +
                                         std::to_string(flags));
                            EXPECT_EQ(runKernel<uint8_t>(kernel<uint8_t>(rgb), rgb, p, w, h, s8, 8,
                                                         3, rowOrder),
                                      reference<uint8_t>(rgb, p, w, h, s8, 8, 3, rowOrder));
                            EXPECT_EQ(runKernel<uint8_t>(kernel<uint8_t>(rgb), rgb, p, w, h, s7, 7,
                                                         3, rowOrder),
                                      reference<uint8_t>(rgb, p, w, h, s7, 7, 3, rowOrder));
                            EXPECT_EQ(runKernel<uint16_t>(kernel<uint16_t>(rgb), rgb, p, w, h, s12,
                                                          12, 3, rowOrder),
                                      reference<uint16_t>(rgb, p, w, h, s12, 12, 3, rowOrder));
                        }
            }
    }
}

TEST(Demosaic2, FamilyProperties)
{
    for (uint32_t flags : {0u, unsigned(PRIVFLAG_SIMD)}) {
        calvex::test::ScopedFlags f(flags);
        checkFamilyProperties<uint16_t>(Demosaic2Bgr16, Demosaic2Rgb16, 12);
        checkFamilyProperties<uint16_t>(Demosaic2Bgr16, Demosaic2Rgb16, 16);
        checkFamilyProperties<uint8_t>(Demosaic2Bgr8, Demosaic2Rgb8, 8);
    }
}

// The vector bodies' interpolation by green divides in floating point (single precision up to
// 12 bits, double above): on many random sites at the edges of both ranges it equals the
// integer form, for the host's body and the 128-bit one.
TEST(Demosaic2, VectorInterpolationByGreenIsExact)
{
    namespace simd = calvex::algo::simd;
    std::mt19937 rng(23);
    const int32_t half = 40, plane = half + simd::kDirSlack, count = half - 2;
    std::vector<const simd::DirPasses *> bodies = {&simd::kDirSse};
    if (calvex::CpuFacts::detect().avx2)
        bodies.push_back(&simd::kDirAvx2);
    for (int32_t top : {4095, 65535})
        for (int round = 0; round < 300; ++round) {
            // Values near the top make the largest products and quotients.
            std::vector<int32_t> rows(16 * plane, 0);
            for (int32_t &v : rows)
                v = top - int32_t(rng() % uint32_t(round & 1 ? top + 1 : 64));
            simd::DirRow s[5], g[3];
            for (int r = 0; r < 8; ++r) {
                const simd::DirRow row{rows.data() + 2 * r * plane,
                                       rows.data() + (2 * r + 1) * plane};
                (r < 5 ? s[r] : g[r - 5]) = row;
            }
            if (round == 0) {
                // Quotients just below a whole number with products past 2^24, such as
                // 65535 x 65533 / 65534: single precision would round them up to it.
                int32_t *e2 = rows.data() + 2 * 2 * plane, *o2 = e2 + plane;
                int32_t *o6 = rows.data() + (2 * 6 + 1) * plane;
                for (int32_t i = 1; i + 1 < half; i += 2) {
                    o6[i - 1] = 0, e2[i] = top - 1 - i, o6[i] = top - 1; // greens g1, g0, g2
                    o2[i - 1] = 0, o2[i] = top;                          // q1, q2
                }
            }
            for (const simd::DirPasses *body : bodies) {
                std::vector<int32_t> a(plane), v(plane);
                body->pass2(s, g, 0, 1, count, top, a.data(), v.data());
                for (int32_t k = 0; k < count; ++k) {
                    const int32_t i = 1 + k; // site at column 2 i: neighbours in the odd plane
                    const int32_t c = s[2].e[i];
                    const int32_t wantA = std::clamp(
                        InterpolateByGreen(g[1].o[i - 1], c, g[1].o[i], s[2].o[i - 1], s[2].o[i]),
                        0, top);
                    const int32_t wantV = std::clamp(
                        InterpolateByGreen(g[0].e[i], c, g[2].e[i], s[1].e[i], s[3].e[i]), 0, top);
                    ASSERT_EQ(a[k], wantA) << "top " << top << " site " << k;
                    ASSERT_EQ(v[k], wantV) << "top " << top << " site " << k;
                }
            }
        }
}

// The 128-bit and 256-bit bodies of the three passes agree on random planar rows, at full
// 16-bit range (products past 32 bits) and at small values where ties are common.
TEST(Demosaic2, VectorBodiesAgree)
{
    if (!calvex::CpuFacts::detect().avx2)
        GTEST_SKIP() << "no AVX2 on this processor";
    namespace simd = calvex::algo::simd;
    std::mt19937 rng(11);
    const int32_t half = 37, plane = half + simd::kDirSlack;
    for (int32_t top : {3, 65535}) {
        std::vector<int32_t> rows(16 * plane, 0);
        for (int32_t r = 0; r < 16; ++r)
            for (int32_t i = 0; i < half; ++i)
                rows[r * plane + i] = int32_t(rng() % uint32_t(top + 1));
        simd::DirRow s[5], g[3];
        for (int r = 0; r < 8; ++r) {
            const simd::DirRow row{rows.data() + 2 * r * plane, rows.data() + (2 * r + 1) * plane};
            (r < 5 ? s[r] : g[r - 5]) = row;
        }
        for (int par : {0, 1})
            for (int32_t count : {1, 7, 8, 9, 35}) {
                std::vector<int32_t> out[2][3];
                for (int v = 0; v < 2; ++v) {
                    const simd::DirPasses &k = v ? simd::kDirAvx2 : simd::kDirSse;
                    for (auto &o : out[v])
                        o.assign(plane, 0);
                    k.pass1(s, par, 1, count, top, out[v][0].data());
                    k.pass2(s, g, par, 1, count, top, out[v][1].data(), out[v][2].data());
                }
                for (int n = 0; n < 3; ++n)
                    for (int32_t i = 0; i < count; ++i)
                        ASSERT_EQ(out[0][n][i], out[1][n][i])
                            << "output " << n << " par " << par << " count " << count;
                for (int v = 0; v < 2; ++v) {
                    const simd::DirPasses &k = v ? simd::kDirAvx2 : simd::kDirSse;
                    k.pass3(s, g, par, 1, count, top, out[v][0].data());
                }
                for (int32_t i = 0; i < count; ++i)
                    ASSERT_EQ(out[0][0][i], out[1][0][i]) << "pass 3 par " << par;
            }
    }
}

// The 256-bit whole-frame form called directly (where the processor has AVX-512 the dispatch
// takes the 512-bit one instead), for frames it takes: three channels, samples of at most 12
// bits.
template <typename T>
void dirFrameAvx2Kernel(uint8_t p, const uint8_t *table, int32_t w, int32_t h, const T *src, T *dst,
                        uint8_t bits, uint8_t c, uint8_t rowOrder)
{
    ASSERT_EQ(c, 3);
    EXPECT_TRUE(calvex::algo::simd::Demosaic2FrameAvx2(p, table, w, h, src, dst, bits, rowOrder));
}

// It gives the reference frame for every pattern, row order and channel order, at widths
// whose rows end at every place of its 32-column steps (both parities, shorter than one step
// too), at depths it takes with samples within and above the depth, on random samples, narrow
// ones (ties common) and the extremes (largest overshoots, equal greens); a 16-bit frame with
// a sample above 4095 is declined.
TEST(Demosaic2, FrameAvx2MatchesPlainReading)
{
    if (!calvex::CpuFacts::detect().avx2)
        GTEST_SKIP() << "no AVX2 on this processor";
    std::mt19937 rng(67);
    const int sizes[][2] = {{5, 5},  {6, 6},  {20, 7}, {33, 7}, {34, 6}, {35, 9}, {36, 5},
                            {37, 8}, {64, 6}, {65, 7}, {66, 5}, {67, 6}, {99, 5}, {200, 9}};
    enum Content { Random, Narrow, Extremes };
    auto frameOf = [&](auto zero, int w, int h, uint32_t top, Content content) {
        using T = decltype(zero);
        return content == Random   ? randomFrame<T>(rng, w, h, top)
               : content == Narrow ? randomFrame<T>(rng, w, h, 3)
                                   : extremesFrame<T>(rng, w, h, top);
    };
    calvex::test::ScopedFlags f(PRIVFLAG_SIMD);
    for (const auto &sz : sizes)
        for (Content content : {Random, Narrow, Extremes}) {
            const int w = sz[0], h = sz[1];
            // Depth, largest sample.
            const std::pair<int, uint32_t> depths8[] = {{8, 255}, {7, 127}, {6, 255}};
            const std::pair<int, uint32_t> depths16[] = {{12, 4095}, {10, 4095}};
            for (int p = 0; p < 4; ++p)
                for (int rowOrder : {0, 1})
                    for (bool rgb : {false, true}) {
                        SCOPED_TRACE(caseName(w, h, p, 3, rowOrder, rgb) + " content " +
                                     std::to_string(content));
                        for (const auto &[bits, top] : depths8) {
                            const auto s = frameOf(uint8_t{}, w, h, top, content);
                            ASSERT_EQ(runKernel<uint8_t>(dirFrameAvx2Kernel<uint8_t>, rgb, p, w, h,
                                                         s, bits, 3, rowOrder),
                                      reference<uint8_t>(rgb, p, w, h, s, bits, 3, rowOrder))
                                << "bits " << bits;
                        }
                        for (const auto &[bits, top] : depths16) {
                            const auto s = frameOf(uint16_t{}, w, h, top, content);
                            ASSERT_EQ(runKernel<uint16_t>(dirFrameAvx2Kernel<uint16_t>, rgb, p, w,
                                                          h, s, bits, 3, rowOrder),
                                      reference<uint16_t>(rgb, p, w, h, s, bits, 3, rowOrder))
                                << "bits " << bits;
                        }
                    }
        }
    for (const auto &sz : {std::pair{67, 6}, std::pair{20, 9}}) {
        auto s = frameOf(uint16_t{}, sz.first, sz.second, 4095, Random);
        s.back() = 4096;
        std::vector<uint16_t> out(demosaicStrideOf<uint16_t>(sz.first, 3) * size_t(sz.second));
        EXPECT_FALSE(calvex::algo::simd::Demosaic2FrameAvx2(1, kBgrCodes, sz.first, sz.second,
                                                            s.data(), out.data(), 12, 1));
    }
}

TEST(Demosaic2, ConstantFrameGivesItsValue)
{
    for (int p = 0; p < 4; ++p) {
        const auto o16 = runKernel<uint16_t>(Demosaic2Bgr16, false, p, 9, 8,
                                             std::vector<uint16_t>(72, 4000), 12, 3, 1);
        const auto o8 = runKernel<uint8_t>(Demosaic2Rgb8, true, p, 9, 8,
                                           std::vector<uint8_t>(72, 201), 8, 3, 0);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 27; ++x) {
                EXPECT_EQ(o16[demosaicStrideOf<uint16_t>(9, 3) * y + x], 4000);
                EXPECT_EQ(o8[demosaicStrideOf<uint8_t>(9, 3) * y + x], 201);
            }
    }
}

// Green at the R site (3, 3) of pattern 2 from a chosen neighbourhood, all other samples 0.
struct GreenCase {
    const char *name;
    int n1, s1, w1, e1, nn, ss, ww, ee; // direct neighbours, then same colour at distance 2
    int want;
};

TEST(Demosaic2, GreenDirectionAndTies)
{
    const GreenCase cases[] = {
        // every gradient 8: up wins; estimates up 6, right 0, left 0, down 2
        {"all equal: up", 8, 0, 0, 0, 0, 0, 4, 4, 6},
        // up 12, right = left = down = 8: right (6) before left (2) and down (0)
        {"right before left and down", 0, 0, 0, 8, 6, 4, 0, 0, 6},
        // up 12, right 12, left = down = 8: left (2) before down (0)
        {"left before down", 0, 0, 0, 8, 6, 4, 0, 2, 2},
        // only down smallest: (3 * 8 + 0 + 0 - 0) / 4
        {"down", 0, 8, 0, 0, 40, 0, 40, 40, 6},
    };
    for (const GreenCase &k : cases) {
        std::vector<uint16_t> s(7 * 7, 0);
        auto at = [&](int x, int y) -> uint16_t & { return s[size_t(y) * 7 + x]; };
        at(3, 2) = uint16_t(k.n1), at(3, 4) = uint16_t(k.s1);
        at(2, 3) = uint16_t(k.w1), at(4, 3) = uint16_t(k.e1);
        at(3, 1) = uint16_t(k.nn), at(3, 5) = uint16_t(k.ss);
        at(1, 3) = uint16_t(k.ww), at(5, 3) = uint16_t(k.ee);
        const auto o = runKernel<uint16_t>(Demosaic2Bgr16, false, 2, 7, 7, s, 12, 3, 1);
        EXPECT_EQ(o[demosaicStrideOf<uint16_t>(7, 3) * 3 + 3 * 3 + 1], k.want) << k.name;
    }
}

TEST(Demosaic2, HorizontalLineChoosesRight)
{
    // Row 4 holds L, everything else B; row 4 of pattern 1 is an R/G row.
    const int w = 10, h = 9, L = 900, B = 100;
    std::vector<uint16_t> s(size_t(w) * h, B);
    for (int x = 0; x < w; ++x)
        s[size_t(4) * w + x] = L;
    const auto o = runKernel<uint16_t>(Demosaic2Bgr16, false, 1, w, h, s, 12, 3, 1);
    const size_t stride = demosaicStrideOf<uint16_t>(w, 3);
    for (int x = 2; x <= w - 3; x += 2) { // R sites of the line
        EXPECT_EQ(o[stride * 4 + size_t(x) * 3 + 1], L) << x;
        EXPECT_EQ(o[stride * 4 + size_t(x) * 3 + 2], L) << x;
    }
}

TEST(Demosaic2, StrongDifferencesClamp)
{
    // A bright R site in a dark frame drives the up estimate below 0; a dark G cross drives
    // estimates beyond the maximum.
    std::vector<uint8_t> s(7 * 7, 0);
    s[3 * 7 + 3] = 0;
    s[1 * 7 + 3] = 255; // same colour two rows up: up estimate (0 + 0 + 0 - 255) / 4 < 0
    s[5 * 7 + 3] = 255, s[3 * 7 + 1] = 255, s[3 * 7 + 5] = 255;
    const auto lo = runKernel<uint8_t>(Demosaic2Bgr8, false, 2, 7, 7, s, 8, 3, 1);
    EXPECT_EQ(lo[demosaicStrideOf<uint8_t>(7, 3) * 3 + 9 + 1], 0);

    std::vector<uint8_t> t(7 * 7, 255);
    t[1 * 7 + 3] = 0, t[5 * 7 + 3] = 0, t[3 * 7 + 1] = 0, t[3 * 7 + 5] = 0;
    const auto hi = runKernel<uint8_t>(Demosaic2Bgr8, false, 2, 7, 7, t, 8, 3, 1);
    EXPECT_EQ(hi[demosaicStrideOf<uint8_t>(7, 3) * 3 + 9 + 1], 255); // (3*255+255+255)/4 > 255
}

}  // namespace demosaic_dir_test
} // namespace
