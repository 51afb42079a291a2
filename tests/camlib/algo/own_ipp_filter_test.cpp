// The own Gaussian with replicated border against a double-precision reference, and the
// 4-channel path through the channel copies.

#include "camlib/algo/own_ipp.h"

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "camlib/algo/sharpen.h"

namespace
{

using namespace calvex;

// Direct 2-D sum with the separable weights and clamped coordinates.
template <typename T>
std::vector<double> reference(const std::vector<T> &src, int32_t w, int32_t h, int32_t ch,
                              size_t stride, int32_t k)
{
    const double sigma = algo::gaussSigma(k);
    std::vector<double> wt(static_cast<size_t>(k));
    double sum = 0;
    for (int32_t i = 0; i < k; ++i) {
        // Integer division finds the centre tap: for k = 5 it is 2, so d runs from -2 to 2 and the
        // weights are symmetric.
        const double d = i - (k - 1) / 2;
        sum += wt[size_t(i)] = std::exp(-d * d / (2 * sigma * sigma));
    }
    // Scaled to a sum of 1, so that a flat image keeps its level.
    for (double &v : wt)
        v /= sum;
    const int32_t r = k / 2;
    // Packed at w * ch samples per row, unlike src, whose rows lie stride samples apart.
    std::vector<double> out(size_t(w) * size_t(h) * size_t(ch));
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            for (int32_t c = 0; c < ch; ++c) {
                double acc = 0;
                for (int32_t i = 0; i < k; ++i)
                    for (int32_t j = 0; j < k; ++j) {
                        // Clamping replicates the border: with k = 5, y = 0 and i = 0, row -2
                        // becomes row 0.
                        const int32_t yy = std::clamp(y + i - r, 0, h - 1);
                        const int32_t xx = std::clamp(x + j - r, 0, w - 1);
                        acc += wt[size_t(i)] * wt[size_t(j)] *
                               src[size_t(yy) * stride + size_t(xx) * size_t(ch) + size_t(c)];
                    }
                out[(size_t(y) * size_t(w) + size_t(x)) * size_t(ch) + size_t(c)] = acc;
            }
    return out;
}

// Filters one noise image with each odd kernel from 3 to 21 and compares the used samples with
// reference(). A failing ASSERT returns from this helper only, so the test still goes on to the
// next depth or channel count.
template <typename T> void checkAgainstReference(int32_t ch)
{
    std::mt19937 rng(7);
    // The largest kernel is taller than the image: with k = 21 the window at y = 8 covers rows
    // -2..18 of 0..16, so both borders are replicated at once.
    const int32_t w = 23, h = 17;
    const size_t stride = sizeof(T) == 1 ? algo::sharpenStride8(w, ch) : algo::sharpenStride16(w, ch);
    std::vector<T> src(stride * h), dst(stride * h);
    std::uniform_int_distribution<int> dist(0, sizeof(T) == 1 ? 255 : 65535);
    // Noise fills any row padding too, so a filter that mistook padding for pixels would miss the
    // reference.
    for (T &v : src)
        v = T(dist(rng));
    for (int32_t k = 3; k <= 21; k += 2) {
        SCOPED_TRACE(testing::Message() << "k = " << k << ", " << ch << " ch");
        ipp::GaussSpec *spec = ipp::ownGaussInit(w, h, k, algo::gaussSigma(k), ch, sizeof(T));
        ASSERT_NE(spec, nullptr);
        bool ok;
        // Strides here count samples, but ownGauss16u takes bytes, hence the factor 2 in its call.
        if constexpr (sizeof(T) == 1)
            ok = ipp::ownGauss8u(spec, src.data(), stride, dst.data(), stride);
        else
            ok = ipp::ownGauss16u(spec, src.data(), stride * 2, dst.data(), stride * 2);
        // Freed before ok is checked, because a failing ASSERT returns at once and would leak the
        // spec.
        ipp::ownGaussFree(spec);
        ASSERT_TRUE(ok);
        const std::vector<double> ref = reference(src, w, h, ch, stride, k);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t i = 0; i < w * ch; ++i)
                ASSERT_LE(std::fabs(dst[size_t(y) * stride + size_t(i)] -
                                    ref[size_t(y) * size_t(w * ch) + size_t(i)]),
                          1.0)
                    << y << "," << i;
    }
}

TEST(OwnGauss, WithinOneOfTheReference)
{
    for (int32_t ch : {1, 3}) {
        checkAgainstReference<uint8_t>(ch);
        checkAgainstReference<uint16_t>(ch);
    }
}

TEST(OwnGauss, RefusesWhatItCannotPrepare)
{
    // Each of the three refused calls has one bad argument, here a width of 0.
    EXPECT_EQ(ipp::ownGaussInit(0, 5, 5, 1.0f, 3, 1), nullptr);
    EXPECT_EQ(ipp::ownGaussInit(5, 5, 4, 1.0f, 3, 1), nullptr); // even kernel
    EXPECT_EQ(ipp::ownGaussInit(5, 5, 5, 1.0f, 4, 1), nullptr); // 1 or 3 channels only
    ipp::GaussSpec *spec = ipp::ownGaussInit(5, 5, 5, 1.0f, 1, 2);
    ASSERT_NE(spec, nullptr);
    uint8_t b[32] = {};
    // The refusal must come before any pixel access: b is shorter than five rows of stride 8.
    EXPECT_FALSE(ipp::ownGauss8u(spec, b, 8, b + 8, 8)); // prepared for 16-bit samples
    ipp::ownGaussFree(spec);
}

// 4-channel frames go through the 4 -> 3 copy, the 3-channel filter and the 3 -> 4 copy: the
// first three channels equal the 3-channel filter, the fourth of the blur is not written.
TEST(OwnGauss, FourChannelFramesKeepTheirFourthChannel)
{
    const int32_t w = 9, h = 6, k = 5;
    const size_t s3 = algo::sharpenStride16(w, 3); // 28: 27 samples and one padding
    std::mt19937 rng(3);
    std::vector<uint16_t> four(size_t(w) * h * 4), three(s3 * h);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            for (int c = 0; c < 4; ++c) {
                const size_t p = size_t(y) * w + size_t(x);
                // Samples stay below 4096, so no blurred value can equal the 0x7777 marker.
                four[p * 4 + c] = uint16_t(rng() & 0xFFF);
                if (c < 3)
                    three[size_t(y) * s3 + size_t(x) * 3 + c] = four[p * 4 + c];
            }
    ipp::GaussSpec *spec = ipp::ownGaussInit(w, h, k, algo::gaussSigma(k), 3, 2);
    ASSERT_NE(spec, nullptr);
    std::vector<uint16_t> blur4(four.size(), 0x7777), s1(three.size()), s2(three.size());
    GaussRaw16(four.data(), blur4.data(), nullptr, spec, s1.data(), s2.data(), 4, w, h);
    std::vector<uint16_t> blur3(three.size());
    // Three channels need no copy, so both scratch pointers are null.
    GaussRaw16(three.data(), blur3.data(), nullptr, spec, nullptr, nullptr, 3, w, h);
    ipp::ownGaussFree(spec);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const size_t p = size_t(y) * w + size_t(x);
            // Rows of blur4 are packed, those of blur3 padded: for y = 1, x = 2, c = 1 the indices
            // are 45 and 35.
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(blur4[p * 4 + c], blur3[size_t(y) * s3 + size_t(x) * 3 + c]) << p;
            ASSERT_EQ(blur4[p * 4 + 3], 0x7777) << p;
        }
}

} // namespace
