// The colour matrix step's vector body multiplies where the step's loop looks up product
// tables; on samples within the depth both give the same pixels, and a step holding a sample
// above the depth is left to the table loop.

#include "camlib/algo/colour_matrix_simd.h"

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "camlib/core/cpu_facts.h"

namespace
{

// The table form, as the colour stage's loop computes it: t_k[v] = v q_k (wrapping).
template <typename T>
void tableRow(T *p, int32_t from, int32_t w, int ch, int ir, int ib, const int32_t q[9],
              int32_t max, const T *tone)
{
    auto t = [&](int k, uint32_t v) { return v * static_cast<uint32_t>(q[k]); };
    auto value = [max](uint32_t wrapped) {
        const int32_t sum = static_cast<int32_t>(wrapped);
        const int32_t v = sum >> 14;
        return sum < 0 ? 0 : (v > max ? max : v);
    };
    for (int32_t x = from; x < w; ++x) {
        T *o = p + static_cast<size_t>(x) * ch;
        const uint32_t a = o[ir], b = o[1], c = o[ib];
        const int32_t r = value(t(0, a) + t(1, b) + t(2, c));
        const int32_t g = value(t(3, a) + t(4, b) + t(5, c));
        const int32_t bl = value(t(6, a) + t(7, b) + t(8, c));
        o[ir] = tone ? tone[r] : static_cast<T>(r);
        o[1] = tone ? tone[g] : static_cast<T>(g);
        o[ib] = tone ? tone[bl] : static_cast<T>(bl);
    }
}

template <typename T>
void compare(int32_t (*body)(T *, int32_t, int, int, int, const int32_t *, int32_t, const int32_t *),
             int32_t max)
{
    std::mt19937 rng(17);
    std::vector<T> tone(size_t(max) + 1);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = static_cast<T>(max - int32_t(i) / 3);
    const std::vector<int32_t> tone32(tone.begin(), tone.end());
    for (int round = 0; round < 40; ++round) {
        int32_t q[9];
        for (int32_t &v : q) // from small to far outside any sane matrix, both signs
            v = static_cast<int32_t>(rng()) >> (round % 20);
        const int ch = round % 2 ? 4 : 3;
        const bool bgr = round % 3 == 0;
        const int ir = bgr ? 2 : 0, ib = 2 - ir;
        const int32_t w = 37 + round;
        std::vector<T> px(size_t(w) * ch);
        for (T &v : px)
            v = static_cast<T>(rng() % (uint32_t(max) + 1));
        std::vector<T> want = px;
        tableRow(want.data(), 0, w, ch, ir, ib, q, max, round % 2 ? tone.data() : nullptr);
        std::vector<T> got = px;
        const T *t = round % 2 ? tone.data() : nullptr;
        const int32_t done = body(got.data(), w, ch, ir, ib, q, max, t ? tone32.data() : nullptr);
        EXPECT_EQ(done, w / 8 * 8);
        tableRow(got.data(), done, w, ch, ir, ib, q, max, t);
        ASSERT_EQ(got, want) << "round " << round;
    }
    // A sample above max stops the body before its step.
    std::vector<T> px(size_t(40) * 3, 1);
    px[size_t(19) * 3 + 2] = static_cast<T>(max + 1);
    const int32_t q[9] = {16384, 0, 0, 0, 16384, 0, 0, 0, 16384};
    std::vector<T> got = px;
    EXPECT_EQ(body(got.data(), 40, 3, 0, 2, q, max, nullptr), 16);
    EXPECT_TRUE(std::equal(got.begin() + 16 * 3, got.end(), px.begin() + 16 * 3));
}

TEST(ColourMatrixRows, VectorBodyEqualsTheTableForm)
{
    if (!calvex::CpuFacts::detect().avx2)
        GTEST_SKIP() << "no AVX2 on this processor";
    compare<uint16_t>(calvex::algo::simd::matrixRow16Avx2, 4095);
    compare<uint16_t>(calvex::algo::simd::matrixRow16Avx2, 65534);
    compare<uint8_t>(calvex::algo::simd::matrixRow8Avx2, 254);
}

// The 8-bit body's pair-product form (max 255, factors within 16 bits, steps of sixteen
// pixels) against the table form, at the factor limits and with widths that leave every
// remainder; factors beyond 16 bits leave it to the 32-bit form.
TEST(ColourMatrixRows, PairProductFormEqualsTheTableForm)
{
    if (!calvex::CpuFacts::detect().avx2)
        GTEST_SKIP() << "no AVX2 on this processor";
    std::mt19937 rng(23);
    std::vector<uint8_t> tone(256);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = static_cast<uint8_t>(255 - i / 2);
    const std::vector<int32_t> tone32(tone.begin(), tone.end());
    for (int round = 0; round < 48; ++round) {
        int32_t q[9];
        for (int32_t &v : q)
            v = static_cast<int32_t>(rng() % 65536) - 32768;
        if (round % 4 == 0)
            for (int k = 0; k < 9; ++k)
                q[k] = k % 2 ? 32767 : -32768;
        const int ch = round % 2 ? 4 : 3;
        const int ir = round % 3 == 0 ? 2 : 0;
        const int32_t w = 1 + round * 3;
        const bool withTone = round % 5 == 1;
        std::vector<uint8_t> px(size_t(w) * ch);
        for (uint8_t &v : px)
            v = static_cast<uint8_t>(rng());
        std::vector<uint8_t> want = px;
        tableRow(want.data(), 0, w, ch, ir, 2 - ir, q, 255, withTone ? tone.data() : nullptr);
        std::vector<uint8_t> got = px;
        const int32_t *t32 = withTone ? tone32.data() : nullptr;
        EXPECT_EQ(calvex::algo::simd::matrixRow8PairsAvx2(got.data(), w, ch, ir, q, 255, t32),
                  w / 16 * 16);
        const int32_t done =
            calvex::algo::simd::matrixRow8Avx2(px.data(), w, ch, ir, 2 - ir, q, 255, t32);
        EXPECT_EQ(done, w / 8 * 8);
        tableRow(px.data(), done, w, ch, ir, 2 - ir, q, 255, withTone ? tone.data() : nullptr);
        ASSERT_EQ(px, want) << "round " << round;
    }
    uint8_t px[48] = {};
    const int32_t wide[9] = {32768, 0, 0, 0, 16384, 0, 0, 0, 16384};
    EXPECT_EQ(calvex::algo::simd::matrixRow8PairsAvx2(px, 16, 3, 0, wide, 255, nullptr), 0);
    const int32_t unit[9] = {16384, 0, 0, 0, 16384, 0, 0, 0, 16384};
    EXPECT_EQ(calvex::algo::simd::matrixRow8PairsAvx2(px, 16, 3, 0, unit, 254, nullptr), 0);
}

} // namespace
