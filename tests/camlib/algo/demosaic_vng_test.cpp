#include "camlib/algo/demosaic_vng.h"

#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "camlib/algo/demosaic_vng_simd.h"
#include "camlib/algo/simd_dispatch.h"
#include "camlib/api/calvexcam_types.h"
#include "camlib/core/cpu_facts.h"
#include "tests/camlib/algo/demosaic_test_util.h"
#include "tests/camlib/pipeline/pl_test_util.h"

namespace
{
namespace demosaic_vng_test
{

using namespace calvex::test;

template <typename T> KernelFn<T> kernel(bool rgb)
{
    if constexpr (sizeof(T) == 2)
        return rgb ? calvex::DemosaicVngRgb16 : DemosaicVngBgr16;
    else
        return rgb ? calvex::DemosaicVngRgb8 : DemosaicVngBgr8;
}

// The reference reads the gradient and estimate lists as data: a gradient is a list of
// sample pairs, each full or halved; an estimate is the mean (by shift) of a list of samples.
struct Term {
    int dx1, dy1, dx2, dy2, half;
};
struct Pt {
    int dx, dy;
};
struct Estimate {
    int n; // 1, 2 or 4 samples
    Pt at[4];
};

// Directions N, E, W, S, NE, SE, NW, SW.
const Term kAxial[4][6] = {
    {{0, -1, 0, 1, 0},
     {0, -2, 0, 0, 0},
     {-1, -1, -1, 1, 1},
     {1, -1, 1, 1, 1},
     {-1, -2, -1, 0, 1},
     {1, -2, 1, 0, 1}},
    {{1, 0, -1, 0, 0},
     {2, 0, 0, 0, 0},
     {1, -1, -1, -1, 1},
     {1, 1, -1, 1, 1},
     {2, -1, 0, -1, 1},
     {2, 1, 0, 1, 1}},
    {{-1, 0, 1, 0, 0},
     {-2, 0, 0, 0, 0},
     {-1, -1, 1, -1, 1},
     {-1, 1, 1, 1, 1},
     {-2, -1, 0, -1, 1},
     {-2, 1, 0, 1, 1}},
    {{0, 1, 0, -1, 0},
     {0, 2, 0, 0, 0},
     {-1, 1, -1, -1, 1},
     {1, 1, 1, -1, 1},
     {-1, 2, -1, 0, 1},
     {1, 2, 1, 0, 1}},
};
const Term kDiagRb[4][6] = {
    {{1, -1, -1, 1, 0},
     {2, -2, 0, 0, 0},
     {0, -1, -1, 0, 1},
     {1, 0, 0, 1, 1},
     {1, -2, 0, -1, 1},
     {2, -1, 1, 0, 1}},
    {{1, 1, -1, -1, 0},
     {2, 2, 0, 0, 0},
     {1, 0, 0, -1, 1},
     {0, 1, -1, 0, 1},
     {1, 2, 0, 1, 1},
     {2, 1, 1, 0, 1}},
    {{-1, -1, 1, 1, 0},
     {-2, -2, 0, 0, 0},
     {-1, 0, 0, 1, 1},
     {0, -1, 1, 0, 1},
     {-1, -2, 0, -1, 1},
     {-2, -1, -1, 0, 1}},
    {{-1, 1, 1, -1, 0},
     {-2, 2, 0, 0, 0},
     {0, 1, 1, 0, 1},
     {-1, 0, 0, -1, 1},
     {-2, 1, -1, 0, 1},
     {-1, 2, 0, 1, 1}},
};
const Term kDiagG[4][4] = {
    {{1, -1, -1, 1, 0}, {2, -2, 0, 0, 0}, {2, -1, 0, 1, 0}, {1, -2, -1, 0, 0}},
    {{1, 1, -1, -1, 0}, {2, 2, 0, 0, 0}, {2, 1, 0, -1, 0}, {1, 2, -1, 0, 0}},
    {{-1, -1, 1, 1, 0}, {-2, -2, 0, 0, 0}, {-2, -1, 0, 1, 0}, {-1, -2, 1, 0, 0}},
    {{-1, 1, 1, -1, 0}, {-2, 2, 0, 0, 0}, {-2, 1, 0, -1, 0}, {-1, 2, 1, 0, 0}},
};
// [direction][X, G, Y] at R/B sites.
const Estimate kEstRb[8][3] = {
    {{2, {{0, -2}, {0, 0}}}, {1, {{0, -1}}}, {2, {{-1, -1}, {1, -1}}}},
    {{2, {{2, 0}, {0, 0}}}, {1, {{1, 0}}}, {2, {{1, -1}, {1, 1}}}},
    {{2, {{-2, 0}, {0, 0}}}, {1, {{-1, 0}}}, {2, {{-1, -1}, {-1, 1}}}},
    {{2, {{0, 2}, {0, 0}}}, {1, {{0, 1}}}, {2, {{-1, 1}, {1, 1}}}},
    {{2, {{2, -2}, {0, 0}}}, {4, {{1, 0}, {0, -1}, {1, -2}, {2, -1}}}, {1, {{1, -1}}}},
    {{2, {{2, 2}, {0, 0}}}, {4, {{0, 1}, {1, 0}, {2, 1}, {1, 2}}}, {1, {{1, 1}}}},
    {{2, {{-2, -2}, {0, 0}}}, {4, {{-1, 0}, {0, -1}, {-1, -2}, {-2, -1}}}, {1, {{-1, -1}}}},
    {{2, {{-2, 2}, {0, 0}}}, {4, {{0, 1}, {-1, 0}, {-2, 1}, {-1, 2}}}, {1, {{-1, 1}}}},
};
// [direction][A, G, V] at G sites.
const Estimate kEstG[8][3] = {
    {{4, {{-1, 0}, {1, 0}, {-1, -2}, {1, -2}}}, {2, {{0, -2}, {0, 0}}}, {1, {{0, -1}}}},
    {{1, {{1, 0}}}, {2, {{2, 0}, {0, 0}}}, {4, {{0, -1}, {0, 1}, {2, -1}, {2, 1}}}},
    {{1, {{-1, 0}}}, {2, {{-2, 0}, {0, 0}}}, {4, {{-2, -1}, {0, -1}, {-2, 1}, {0, 1}}}},
    {{4, {{-1, 0}, {1, 0}, {-1, 2}, {1, 2}}}, {2, {{0, 2}, {0, 0}}}, {1, {{0, 1}}}},
    {{2, {{1, 0}, {1, -2}}}, {1, {{1, -1}}}, {2, {{0, -1}, {2, -1}}}},
    {{2, {{1, 0}, {1, 2}}}, {1, {{1, 1}}}, {2, {{0, 1}, {2, 1}}}},
    {{2, {{-1, 0}, {-1, -2}}}, {1, {{-1, -1}}}, {2, {{0, -1}, {-2, -1}}}},
    {{2, {{-1, 0}, {-1, 2}}}, {1, {{-1, 1}}}, {2, {{0, 1}, {-2, 1}}}},
};

template <typename T>
std::vector<T> reference(bool rgb, int p, int w, int h, const std::vector<T> &src, int bits, int c,
                         int rowOrder)
{
    auto out = borderOnly<T>(rgb, p, w, h, src, bits, c, rowOrder);
    const int max = (1 << bits) - 1;
    const size_t stride = demosaicStrideOf<T>(w, c);
    auto colour = [&](int x, int y) { return kDemosaicCell[p][y & 1][x & 1]; };
    auto chan = [&](int col) { return col == 1 ? 1 : (col == 0) == rgb ? 0 : 2; };
    for (int y = 2; y <= h - 3; ++y)
        for (int x = 2; x <= w - 3; ++x) {
            auto s = [&](int dx, int dy) { return int(src[size_t(y + dy) * w + x + dx]); };
            auto grad = [&](const Term *t, int n) {
                int g = 0;
                for (int i = 0; i < n; ++i)
                    g += std::abs(s(t[i].dx1, t[i].dy1) - s(t[i].dx2, t[i].dy2)) >> t[i].half;
                return g;
            };
            auto est = [&](const Estimate &e) {
                int sum = 0;
                for (int i = 0; i < e.n; ++i)
                    sum += s(e.at[i].dx, e.at[i].dy);
                return sum >> (e.n == 4 ? 2 : e.n == 2 ? 1 : 0);
            };
            const bool green = colour(x, y) == 1;
            int g[8];
            for (int d = 0; d < 4; ++d) {
                g[d] = grad(kAxial[d], 6);
                g[4 + d] = green ? grad(kDiagG[d], 4) : grad(kDiagRb[d], 6);
            }
            int lo = g[0], hi = g[0];
            for (int v : g)
                lo = std::min(lo, v), hi = std::max(hi, v);
            const int t = lo + hi / 2;
            int sum[3] = {}, n = 0;
            for (int d = 0; d < 8; ++d)
                if (g[d] <= t) {
                    ++n;
                    for (int e = 0; e < 3; ++e)
                        sum[e] += est(green ? kEstG[d][e] : kEstRb[d][e]);
                }
            const int c0 = s(0, 0);
            auto clamp = [&](int v) { return v < 0 ? 0 : v > max ? max : v; };
            T *o = &out[stride * size_t(rowOrder ? y : h - 1 - y) + size_t(x) * c];
            if (green) {
                o[1] = T(c0);
                o[chan(colour(x + 1, y))] = T(clamp(c0 + (sum[0] - sum[1]) / n));
                o[chan(colour(x, y + 1))] = T(clamp(c0 + (sum[2] - sum[1]) / n));
            } else {
                o[chan(colour(x, y))] = T(c0);
                o[1] = T(clamp(c0 + (sum[1] - sum[0]) / n));
                o[chan(2 - colour(x, y))] = T(clamp(c0 + (sum[2] - sum[0]) / n));
            }
        }
    return out;
}

template <typename T> void compareWithReference(int bits)
{
    std::mt19937 rng(9);
    // Widths past two vector lengths of either parity exercise the vector body's last vector,
    // for 32-bit lanes (8 sites) and 16-bit lanes (16 sites, 32 columns).
    const int sizes[][2] = {{5, 5},  {6, 7},  {9, 8},  {12, 11}, {23, 10},
                            {40, 6}, {53, 7}, {70, 5}, {77, 7},  {102, 6}};
    // 16-bit frames also with samples above their depth: the 16-bit lanes must not take them.
    for (uint32_t top : {3u, (1u << bits) - 1, sizeof(T) == 2 ? 0xFFFFu : 0xFFu})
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

// With the vector switch on the interior runs the processor's vector body; off, the plain
// per-pixel loop. Both must give the reference frame.
TEST(DemosaicVng, MatchesPlainReading16)
{
    for (uint32_t flags : {0u, unsigned(PRIVFLAG_SIMD)}) {
        calvex::test::ScopedFlags f(flags);
        compareWithReference<uint16_t>(12);
        compareWithReference<uint16_t>(16);
    }
}

TEST(DemosaicVng, MatchesPlainReading8)
{
    for (uint32_t flags : {0u, unsigned(PRIVFLAG_SIMD)}) {
        calvex::test::ScopedFlags f(flags);
        compareWithReference<uint8_t>(8);
    }
}

// The 128-bit and 256-bit bodies give the same sites on random planar rows, at full 16-bit
// range and at small values where threshold ties are common.
TEST(DemosaicVng, VectorBodiesAgree)
{
    if (!calvex::CpuFacts::detect().avx2)
        GTEST_SKIP() << "no AVX2 on this processor";
    namespace simd = calvex::algo::simd;
    std::mt19937 rng(5);
    const int32_t half = 37, plane = half + simd::kVngSlack;
    for (int32_t top : {3, 65535}) {
        std::vector<int32_t> rows(10 * plane, 0);
        for (int32_t r = 0; r < 10; ++r)
            for (int32_t i = 0; i < half; ++i)
                rows[r * plane + i] = int32_t(rng() % uint32_t(top + 1));
        const int32_t *e[5], *o[5];
        for (int r = 0; r < 5; ++r)
            e[r] = rows.data() + 2 * r * plane, o[r] = e[r] + plane;
        for (bool green : {false, true})
            for (int par : {0, 1})
                for (int32_t count : {1, 7, 8, 9, 35}) {
                    std::vector<int32_t> a1(plane), b1(plane), a2(plane), b2(plane);
                    simd::vngSitesSse(e, o, green, par, 1, count, top, a1.data(), b1.data());
                    simd::vngSitesAvx2(e, o, green, par, 1, count, top, a2.data(), b2.data());
                    for (int32_t i = 0; i < count; ++i) {
                        ASSERT_EQ(a1[i], a2[i]) << green << par << count << " site " << i;
                        ASSERT_EQ(b1[i], b2[i]) << green << par << count << " site " << i;
                    }
                }
    }
}

// The 16-bit body gives the 32-bit body's sites on samples below 2^12, at the largest values,
// at small values where threshold ties are common, and with the clamp at 32767 that a 16-bit
// frame of full depth passes.
TEST(DemosaicVng, WordBodyAgreesWithTheWideOne)
{
    if (!calvex::CpuFacts::detect().avx2)
        GTEST_SKIP() << "no AVX2 on this processor";
    namespace simd = calvex::algo::simd;
    std::mt19937 rng(6);
    const int32_t half = 53, plane = half + simd::kVngWordSlack;
    for (int32_t top : {3, 255, 4095}) {
        std::vector<int32_t> rows(10 * plane, 0);
        std::vector<int16_t> words(10 * plane, 0);
        for (int32_t r = 0; r < 10; ++r)
            for (int32_t i = 0; i < half; ++i) {
                const int32_t v = int32_t(rng() % uint32_t(top + 1));
                rows[r * plane + i] = v;
                words[r * plane + i] = int16_t(v);
            }
        const int32_t *e[5], *o[5];
        const int16_t *ew[5], *ow[5];
        for (int r = 0; r < 5; ++r) {
            e[r] = rows.data() + 2 * r * plane, o[r] = e[r] + plane;
            ew[r] = words.data() + 2 * r * plane, ow[r] = ew[r] + plane;
        }
        for (int32_t clampAt : {top, 32767})
            for (bool green : {false, true})
                for (int par : {0, 1})
                    for (int32_t count : {1, 15, 16, 17, 33, 50}) {
                        std::vector<int32_t> a1(plane), b1(plane);
                        std::vector<int16_t> a2(plane), b2(plane);
                        simd::vngSitesAvx2(e, o, green, par, 1, count, clampAt, a1.data(),
                                           b1.data());
                        simd::vngSitesAvx2Words(ew, ow, green, par, 1, count, clampAt, a2.data(),
                                                b2.data());
                        for (int32_t i = 0; i < count; ++i) {
                            ASSERT_EQ(a1[i], a2[i])
                                << top << green << par << count << " site " << i;
                            ASSERT_EQ(b1[i], b2[i])
                                << top << green << par << count << " site " << i;
                        }
                    }
    }
}

// A 16-bit frame takes the 16-bit lanes only when no sample has its top four bits set, wherever
// the one that has them lies: first, inside a block, last of a block, or in the tail.
TEST(DemosaicVng, WordFitTellsEverySampleAbove12Bits)
{
    if (!calvex::CpuFacts::detect().avx2)
        GTEST_SKIP() << "no AVX2 on this processor";
    for (size_t n : {size_t{7}, size_t{16}, size_t{4096}, size_t{10000}, size_t{10007}}) {
        std::vector<uint16_t> s(n, 4095);
        EXPECT_TRUE(calvex::algo::simd::vngFitsWords(s.data(), n)) << n;
        for (size_t at : {size_t{0}, n / 2, size_t{4095}, n - 17, n - 1}) {
            if (at >= n)
                continue;
            for (uint16_t v : {uint16_t{4096}, uint16_t{0x8000}}) {
                s[at] = v;
                EXPECT_FALSE(calvex::algo::simd::vngFitsWords(s.data(), n)) << n << " " << at;
                s[at] = 4095;
            }
        }
    }
}

TEST(DemosaicVng, FamilyProperties)
{
    for (uint32_t flags : {0u, unsigned(PRIVFLAG_SIMD)}) {
        calvex::test::ScopedFlags f(flags);
        checkFamilyProperties<uint16_t>(DemosaicVngBgr16, calvex::DemosaicVngRgb16, 12);
        checkFamilyProperties<uint16_t>(DemosaicVngBgr16, calvex::DemosaicVngRgb16, 16);
        checkFamilyProperties<uint8_t>(DemosaicVngBgr8, calvex::DemosaicVngRgb8, 8);
    }
}

TEST(DemosaicVng, ConstantFrameGivesItsValue)
{
    for (int p = 0; p < 4; ++p) {
        const auto o16 = runKernel<uint16_t>(DemosaicVngBgr16, false, p, 9, 8,
                                             std::vector<uint16_t>(72, 4000), 12, 4, 1);
        const auto o8 = runKernel<uint8_t>(calvex::DemosaicVngRgb8, true, p, 9, 8,
                                           std::vector<uint8_t>(72, 201), 8, 3, 0);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 9; ++x)
                for (int ch = 0; ch < 3; ++ch) {
                    EXPECT_EQ(o16[demosaicStrideOf<uint16_t>(9, 4) * y + x * 4 + ch], 4000);
                    EXPECT_EQ(o8[demosaicStrideOf<uint8_t>(9, 3) * y + x * 3 + ch], 201);
                }
    }
}

TEST(DemosaicVng, VerticalStepEdgeKeepsDarkSideDark)
{
    // 0 in columns 0..5, the maximum from column 6; pattern 1 puts R at (4, even y).
    const int w = 12, h = 9;
    std::vector<uint16_t> s(size_t(w) * h, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 6; x < w; ++x)
            s[size_t(y) * w + x] = 4095;
    const auto o = runKernel<uint16_t>(DemosaicVngBgr16, false, 1, w, h, s, 12, 3, 1);
    const size_t stride = demosaicStrideOf<uint16_t>(w, 3);
    for (int y : {2, 4, 6})
        for (int ch = 0; ch < 3; ++ch)
            EXPECT_EQ(o[stride * y + 4 * 3 + ch], 0) << y << " " << ch;
}

// An R site of value v whose own colour two steps away is u, in a field of green g and the
// other colour 0: green = v + (g - (u + v) / 2), clamped.
template <typename T> int greenAtLoneSite(int v, int u, int g, int bits)
{
    const int w = 9, h = 9, p = 1; // R at even x, even y
    std::vector<T> s(size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int col = kDemosaicCell[p][y & 1][x & 1];
            s[size_t(y) * w + x] = T(col == 1 ? g : col == 0 ? u : 0);
        }
    s[size_t(4) * w + 4] = T(v);
    const auto o = runKernel<T>(kernel<T>(false), false, p, w, h, s, bits, 3, 1);
    return o[demosaicStrideOf<T>(w, 3) * 4 + 4 * 3 + 1];
}

TEST(DemosaicVng, ResultsClampToDepth)
{
    EXPECT_EQ(greenAtLoneSite<uint8_t>(255, 0, 255, 8), 255);      // 255 + 128 clamps
    EXPECT_EQ(greenAtLoneSite<uint16_t>(4095, 0, 4095, 12), 4095); // 4095 + 2048 clamps
    EXPECT_EQ(greenAtLoneSite<uint8_t>(0, 255, 0, 8), 0);          // 0 - 127 clamps
    EXPECT_EQ(greenAtLoneSite<uint16_t>(0, 4095, 0, 12), 0);       // 0 - 2047 clamps
    EXPECT_EQ(greenAtLoneSite<uint16_t>(100, 100, 300, 12), 300);  // in range: 100 + 200
}

// The facts of a processor with every vector form, capped as CALVEX_SIMD_CAP caps the host's.
calvex::CpuFacts vngNamesFacts(calvex::algo::SimdCap cap)
{
    calvex::CpuFacts all;
    all.ssse3 = all.sse41 = all.avx2 = all.avx512vbmi = true;
    return calvex::algo::capCpuFacts(all, cap);
}

// The form name says which body the interior takes under each cap and vector switch: an 8-bit
// frame always fits the 16-bit lanes, so it names every body there is.
TEST(DemosaicVng, FormNameFollowsTheCapAndTheSwitch)
{
    using calvex::algo::SimdCap;
    const struct {
        SimdCap cap;
        uint32_t flags;
        const char *name;
    } cases[] = {
        {SimdCap::Avx512, PRIVFLAG_SIMD, "avx2 16-bit"},
        {SimdCap::Avx2, PRIVFLAG_SIMD, "avx2 16-bit"},
        {SimdCap::Sse, PRIVFLAG_SIMD, "sse 32-bit"},
        {SimdCap::None, PRIVFLAG_SIMD, "plain"},
        {SimdCap::Avx512, 0, "plain"},
        {SimdCap::Sse, 0, "plain"},
    };
    const std::vector<uint8_t> frame8(9 * 8, 200);
    const std::vector<uint16_t> frame16(9 * 8, 0xFFFF);
    for (const auto &k : cases) {
        SCOPED_TRACE(calvex::algo::simdFormName(vngNamesFacts(k.cap)));
        calvex::test::ScopedFlags f(k.flags);
        const calvex::CpuFacts cpu = vngNamesFacts(k.cap);
        EXPECT_STREQ(calvex::DemosaicVngFormName(cpu, 9, 8, frame8.data()), k.name) << k.flags;
        // The 16-bit lanes' sample check is AVX2 code: 16-bit frames here only without AVX2.
        if (!cpu.avx2 || !(k.flags & PRIVFLAG_SIMD)) {
            EXPECT_STREQ(calvex::DemosaicVngFormName(cpu, 9, 8, frame16.data()), k.name) << k.flags;
        }
        // A frame of at most four columns or rows is all border, done by plain code.
        EXPECT_STREQ(calvex::DemosaicVngFormName(cpu, 4, 8, frame8.data()), "plain");
        EXPECT_STREQ(calvex::DemosaicVngFormName(cpu, 9, 4, frame8.data()), "plain");
    }
}

// With AVX2 a 16-bit frame takes the 16-bit lanes only while every sample is below 2^12.
TEST(DemosaicVng, FormNameOf16BitFrameFollowsItsSamples)
{
    if (!calvex::CpuFacts::detect().avx2)
        GTEST_SKIP() << "no AVX2 on this processor";
    calvex::test::ScopedFlags f(PRIVFLAG_SIMD);
    const calvex::CpuFacts cpu = vngNamesFacts(calvex::algo::SimdCap::Avx2);
    std::vector<uint16_t> s(40 * 7, 4095);
    EXPECT_STREQ(calvex::DemosaicVngFormName(cpu, 40, 7, s.data()), "avx2 16-bit");
    s.back() = 4096;
    EXPECT_STREQ(calvex::DemosaicVngFormName(cpu, 40, 7, s.data()), "avx2 32-bit");
    EXPECT_STREQ(
        calvex::DemosaicVngFormName(vngNamesFacts(calvex::algo::SimdCap::Sse), 40, 7, s.data()),
        "sse 32-bit");
}

}  // namespace demosaic_vng_test
} // namespace
