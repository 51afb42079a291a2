// Gaussian weights, the own renormalising blur against a naive reference, and the combination
// rule on the plain loop and the vector combiners.

#include "camlib/algo/sharpen.h"

#include <cmath>
#include <cstdint>
#include <numeric>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "camlib/algo/simd_dispatch.h"
#include "camlib/core/cpu_facts.h"

namespace
{

using namespace calvex;

TEST(GaussianKernel, FixedWeightsSigmaAndSum)
{
    struct Case {
        int32_t k;
        std::vector<double> w;
    };
    // The weights are fractions with power-of-two denominators, which double holds exactly, and
    // each row adds up to 1.
    const Case fixed[] = {
        {1, {1}},
        {3, {0.25, 0.5, 0.25}},
        {5, {1.0 / 16, 0.25, 0.375, 0.25, 1.0 / 16}},
        {7, {1.0 / 32, 7.0 / 64, 7.0 / 32, 9.0 / 32, 7.0 / 32, 7.0 / 64, 1.0 / 32}},
    };
    for (const Case &c : fixed) {
        std::vector<double> w(size_t(c.k));
        GaussianKernel(w.data(), c.k);
        for (size_t i = 0; i < w.size(); ++i)
            EXPECT_DOUBLE_EQ(w[i], c.w[i]) << c.k << " " << i;
    }
    // The ratio of the outer to the centre weight gives sigma: 1.7 at k = 9, 3.5 at k = 21.
    const std::pair<int32_t, double> sigmas[] = {{9, 1.7}, {21, 3.5}};
    for (const auto &[k, sigma] : sigmas) {
        // static_cast is needed: with w(size_t(k)) the line would declare a function named w
        // instead of a vector.
        std::vector<double> w(static_cast<size_t>(k));
        GaussianKernel(w.data(), k);
        const double half = (k - 1) / 2.0;
        // Normalising divides both weights by the same sum, so it cancels in the ratio. For k = 9,
        // half is 4 and the ratio is exp(-16 / 5.78), about 0.063.
        EXPECT_NEAR(w[0] / w[size_t(half)], std::exp(-half * half / (2 * sigma * sigma)), 1e-12);
    }
    // Runs through the odd sizes from 1 to 21, covering the fixed weights and the computed ones.
    for (int32_t k = 1; k <= 21; k += 2) {
        std::vector<double> w(static_cast<size_t>(k));
        GaussianKernel(w.data(), k);
        EXPECT_NEAR(std::accumulate(w.begin(), w.end(), 0.0), 1.0, 1e-12) << k;
    }
}

// The rule written out: taps inside the frame only, divided by their weights, + 0.5, truncated.
template <typename T>
std::vector<T> naiveBlur(const std::vector<T> &src, int32_t c, int32_t w, int32_t h, int32_t k,
                         size_t stride, int32_t chans, T fill)
{
    std::vector<double> wt(static_cast<size_t>(k));
    GaussianKernel(wt.data(), k);
    const int32_t r = k / 2;
    // Whatever the passes skip, namely other channels and row padding, keeps the fill value,
    // matching the prefilled output of the routine under test.
    std::vector<T> tmp(src.size(), fill), out(src.size(), fill);
    // One-dimensional pass over the first chans channels. Pixels are c samples apart and rows
    // stride samples apart, so the channels left out are stepped over.
    auto pass = [&](const std::vector<T> &in, std::vector<T> &o, bool horizontal) {
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x)
                for (int32_t ch = 0; ch < chans; ++ch) {
                    double sum = 0, ws = 0;
                    for (int32_t i = 0; i < k; ++i) {
                        const int32_t xx = horizontal ? x + i - r : x;
                        const int32_t yy = horizontal ? y : y + i - r;
                        // Taps outside the frame are dropped, not replaced by edge pixels. The
                        // centre tap is inside for each pixel, so ws cannot be zero, even for a 1
                        // x 1 frame.
                        if (xx < 0 || xx >= w || yy < 0 || yy >= h)
                            continue;
                        sum += wt[size_t(i)] * in[size_t(yy) * stride + size_t(xx * c + ch)];
                        ws += wt[size_t(i)];
                    }
                    // Dividing by the weights actually used keeps a flat area flat up to the
                    // border. Adding 0.5 before truncation rounds to the nearest value, as samples
                    // are not negative.
                    o[size_t(y) * stride + size_t(x * c + ch)] = T(sum / ws + 0.5);
                }
    };
    // The first pass is rounded to T before the second reads it, so the order, rows first and then
    // columns, affects the result and must match the routine under test.
    pass(src, tmp, true);
    pass(tmp, out, false);
    return out;
}

template <typename T> void compareOwnBlur()
{
    std::mt19937 rng(11);
    struct Case {
        int32_t w, h, k, c;
        // Picks the A routine, which handles up to three channels, over B, which handles channel 0
        // alone.
        bool three;
    };
    // Several frames are smaller than the kernel, such as 1 x 1 with k = 5 and 4 x 2 with k = 21,
    // so that taps are cut on both sides at once.
    const Case cases[] = {
        {17, 9, 5, 3, true},  {17, 9, 5, 4, true}, {16, 7, 21, 1, false}, {13, 11, 9, 3, false},
        {2, 3, 7, 3, true},   {1, 1, 5, 4, true},  {4, 2, 21, 3, true},   {30, 25, 13, 4, false},
    };
    for (const Case &cs : cases) {
        SCOPED_TRACE(testing::Message() << cs.w << "x" << cs.h << " k" << cs.k << " c" << cs.c
                                        << (cs.three ? " A" : " B") << " " << sizeof(T) * 8);
        // Strides are in samples, not bytes, and come from the library so that the reference
        // indexes the same rows.
        const size_t stride =
            sizeof(T) == 1 ? algo::sharpenStride8(cs.w, cs.c) : algo::sharpenStride16(cs.w, cs.c);
        std::vector<T> src(stride * size_t(cs.h));
        for (T &v : src)
            v = T(rng() % (sizeof(T) == 1 ? 256 : 65536));
        const T fill = T(0x5A);
        std::vector<T> blur(src.size(), fill), tmp(src.size(), fill);
        // The 8-bit and 16-bit routines take different pointer types; if constexpr compiles only
        // the branch that fits T.
        if constexpr (sizeof(T) == 1)
            (cs.three ? SharpenPass8A : SharpenPass8B)(src.data(), blur.data(), tmp.data(), cs.c,
                                                       cs.w, cs.h, cs.k);
        else
            (cs.three ? SharpenPass16A : SharpenPass16B)(src.data(), blur.data(), tmp.data(),
                                                         cs.c, cs.w, cs.h, cs.k);
        // With four channels the A routine still stops after three; the fourth must keep the fill
        // value.
        const int32_t chans = cs.three ? std::min(cs.c, 3) : 1;
        // The whole buffers are compared, row padding included, so a write beyond the row's
        // samples fails as well.
        EXPECT_EQ(blur, naiveBlur(src, cs.c, cs.w, cs.h, cs.k, stride, chans, fill));
    }
}

// Channels 0..2 ("A") or 0 ("B") only; unprocessed channels of the blur keep their value;
// frames smaller than the kernel are cut on both sides.
TEST(OwnBlur, MatchesTheRenormalisingRule)
{
    compareOwnBlur<uint8_t>();
    compareOwnBlur<uint16_t>();
}

TEST(OwnBlur, FirstColumnUsesTheCutKernel)
{
    // One row: the vertical pass keeps the value; column 0 with k = 5 sees 3/8, 1/4, 1/16.
    std::vector<uint16_t> src = {0, 160, 320, 480, 640, 800, 960, 1120};
    std::vector<uint16_t> blur(8), tmp(8);
    SharpenPass16B(src.data(), blur.data(), tmp.data(), 1, 8, 1, 5);
    // The sum is 0 + 40 + 20 = 60 and the weights inside the frame add up to 11/16, so the value
    // is 87.27 and the stored sample is 87.
    const double v = (3.0 / 8 * 0 + 1.0 / 4 * 160 + 1.0 / 16 * 320) / (11.0 / 16);
    EXPECT_EQ(blur[0], uint16_t(v + 0.5));
}

// Fields are bit depth, strength a (128 is 1.0), threshold t, source s and blur b. With d = s - b,
// the result is s + ((a x d) >> 7) limited to 0..max when |d| > t, else min(s, max). The shift
// rounds down: s 100, b 101, a 64 gives -64 >> 7 = -1 and so 99. With a 640, d 10 adds 50.
struct RuleCase {
    int32_t bits, a, t, s, b, expected;
};

// B = 12 unless noted; 8-bit cases use bits 8.
const RuleCase kRules[] = {
    {12, 128, 0, 4000, 3000, 4095}, // 4000 + 1000 limited at 4095
    {12, 128, 0, 100, 300, 0},      // 100 - 200 limited at 0
    {12, 1, 0, 100, 101, 99},       // (1 x -1) >> 7 = -1
    {12, 64, 0, 100, 101, 99},      // (64 x -1) >> 7 = -1
    {12, 128, 10, 100, 110, 100},   // |d| = 10: not sharpened
    {12, 128, 10, 100, 111, 89},    // |d| = 11: sharpened
    {12, 640, 0, 2000, 1990, 2050}, // strength 500
    {12, 128, 0, 4095, 4095, 4095}, // flat
    {12, 128, 5, 5000, 5000, 4095}, // above the depth, within the threshold: min(s, max)
    {8, 128, 0, 200, 100, 255},     {8, 128, 0, 20, 100, 0},
    {8, 1, 0, 100, 101, 99},        {8, 128, 10, 100, 90, 100},
    {8, 128, 10, 100, 89, 111},     {8, 640, 3, 50, 50, 50},
};

TEST(SharpenCombine, RuleOnThePlainLoop)
{
    for (const RuleCase &c : kRules) {
        SCOPED_TRACE(testing::Message() << c.bits << " " << c.a << " " << c.t << " " << c.s << " "
                                        << c.b);
        if (c.bits == 8) {
            // A single one-channel pixel; the arrays are four bytes long, or two words below, so
            // that they hold a row padded to four bytes.
            uint8_t s[4] = {uint8_t(c.s), 0, 0, 0}, b[4] = {uint8_t(c.b), 0, 0, 0}, o[4] = {};
            algo::sharpenCombine8(s, b, o, 1, 1, 1, false, c.a, c.t);
            EXPECT_EQ(o[0], c.expected);
        } else {
            uint16_t s[2] = {uint16_t(c.s), 0}, b[2] = {uint16_t(c.b), 0}, o[2] = {};
            // The 16-bit loop has to be told the maximum, here 4095 for 12 bits; the 8-bit one has
            // no such argument.
            algo::sharpenCombine16(s, b, o, 1, 1, 1, false, c.a, c.t, (1 << c.bits) - 1);
            EXPECT_EQ(o[0], c.expected);
        }
    }
}

// Every case in every position of a 4-channel frame wider than a vector: the first three
// channels follow the rule, the fourth keeps the source value, tails included.
TEST(SharpenCombine, VectorCombinersFollowTheRule)
{
    const CpuFacts none{};
    uint16_t w16[4] = {};
    uint8_t w8[4] = {};
    // With no feature claimed both combiners must refuse. This stands before the skip, so it is
    // checked on hosts without AVX2 too.
    EXPECT_FALSE(algo::sharpenSimd16For(none, w16, w16, w16, 1, 1, 4, 12, 128, 0));
    EXPECT_FALSE(algo::sharpenSimd8For(none, w8, w8, w8, 1, 1, 4, 128, 0));
    const CpuFacts &host = algo::hostCpuFacts();
    if (!host.avx2)
        GTEST_SKIP() << "no AVX2 on this processor";
    for (const RuleCase &c : kRules) {
        for (int32_t ch : {1, 3, 4}) {
            SCOPED_TRACE(testing::Message() << c.bits << " " << c.a << " " << c.t << " " << c.s
                                            << " " << c.b << " ch " << ch);
            const int32_t w = 23, h = 3; // 69 or 92 samples a row: vectors and a tail
            const size_t n = (c.bits == 8 ? algo::sharpenStride8(w, ch)
                                          : algo::sharpenStride16(w, ch)) * h;
            if (c.bits == 8) {
                // 0xA5 marks samples that were not written; the row padding must still hold it
                // afterwards.
                std::vector<uint8_t> s(n, uint8_t(c.s)), b(n, uint8_t(c.b)), o(n, 0xA5);
                ASSERT_TRUE(algo::sharpenSimd8For(host, s.data(), b.data(), o.data(), w, h, ch,
                                                  c.a, c.t));
                for (size_t i = 0; i < n; ++i) {
                    // Position inside the padded row, which separates samples from padding. The
                    // fourth channel is found from i itself, which relies on four-channel rows
                    // starting at a multiple of four samples.
                    const size_t inRow = i % algo::sharpenStride8(w, ch);
                    if (inRow >= size_t(w * ch))
                        ASSERT_EQ(o[i], 0xA5) << i; // padding untouched
                    else
                        ASSERT_EQ(o[i], (ch == 4 && i % 4 == 3) ? c.s : c.expected) << i;
                }
            } else {
                std::vector<uint16_t> s(n, uint16_t(c.s)), b(n, uint16_t(c.b)), o(n, 0xA5);
                ASSERT_TRUE(algo::sharpenSimd16For(host, s.data(), b.data(), o.data(), w, h, ch,
                                                   c.bits, c.a, c.t));
                // The fourth channel is copied without the limit: for the case with s = 5000 at 12
                // bits it stays 5000, while the first three become 4095.
                for (size_t i = 0; i < n; ++i) {
                    const size_t inRow = i % algo::sharpenStride16(w, ch);
                    if (inRow >= size_t(w * ch))
                        ASSERT_EQ(o[i], 0xA5) << i;
                    else
                        ASSERT_EQ(o[i], (ch == 4 && i % 4 == 3) ? c.s : c.expected) << i;
                }
            }
        }
    }
}

// Random frames: the vector combiners equal the plain loop on channels 0..2.
TEST(SharpenCombine, VectorEqualsPlainOnRandomFrames)
{
    const CpuFacts &host = algo::hostCpuFacts();
    if (!host.avx2)
        GTEST_SKIP() << "no AVX2 on this processor";
    std::mt19937 rng(5);
    for (int32_t ch : {3, 4}) {
        const int32_t w = 41, h = 5;
        const size_t n16 = algo::sharpenStride16(w, ch) * h, n8 = algo::sharpenStride8(w, ch) * h;
        std::vector<uint16_t> s16(n16), b16(n16);
        std::vector<uint8_t> s8(n8), b8(n8);
        // The mask keeps samples within 14 bits, in line with the depth 14 and the maximum 16383
        // passed below.
        for (size_t i = 0; i < n16; ++i)
            s16[i] = uint16_t(rng() & 0x3FFF), b16[i] = uint16_t(rng() & 0x3FFF);
        for (size_t i = 0; i < n8; ++i)
            s8[i] = uint8_t(rng()), b8[i] = uint8_t(rng());
        // Threshold 0 sharpens any difference, while 7 leaves small ones alone, so both branches
        // of the rule are reached.
        for (int32_t t : {0, 7}) {
            // Both outputs start as copies of the source, so padding that neither routine writes
            // compares equal, and a fourth channel matches whether it is copied or left alone.
            std::vector<uint16_t> o16 = s16, p16 = s16;
            algo::sharpenSimd16For(host, s16.data(), b16.data(), o16.data(), w, h, ch, 14, 300, t);
            algo::sharpenCombine16(s16.data(), b16.data(), p16.data(), w, h, ch, true, 300, t,
                                   16383);
            EXPECT_EQ(o16, p16) << ch << " " << t;
            std::vector<uint8_t> o8 = s8, p8 = s8;
            algo::sharpenSimd8For(host, s8.data(), b8.data(), o8.data(), w, h, ch, 300, t);
            algo::sharpenCombine8(s8.data(), b8.data(), p8.data(), w, h, ch, true, 300, t);
            EXPECT_EQ(o8, p8) << ch << " " << t;
        }
    }
}

} // namespace
