// Mirror, quarter and half turns and the negative, in 8 and 16 bits, against coordinates
// worked out by hand and against a naive reference.

#include "camlib/algo/orientation.h"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "camlib/algo/own_ipp.h"

namespace
{

using calvex::algo::strideBmp;
using calvex::algo::strideRaw16;

// A w x h image of `ch` samples per pixel whose sample (y, x, c) is a unique value; padding
// samples hold a marker.
template <typename T> struct Image {
    int32_t w, h, ch;
    size_t stride;
    std::vector<T> data;

    Image(int32_t w_, int32_t h_, int32_t ch_) : w(w_), h(h_), ch(ch_)
    {
        stride = sizeof(T) == 1 ? strideBmp(w, ch) : strideRaw16(w, ch);
        data.assign(stride * size_t(h) + 64, T(0xEE));
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x)
                for (int32_t c = 0; c < ch; ++c)
                    at(y, x, c) = value(y, x, c);
    }
    static T value(int32_t y, int32_t x, int32_t c) { return T(y * 40 + x * 4 + c + 1); }
    T &at(int32_t y, int32_t x, int32_t c)
    {
        return data[size_t(y) * stride + size_t(x) * size_t(ch) + size_t(c)];
    }
    // Sample c of output pixel (y, x) in a frame laid out for width ow.
    T out(int32_t ow, int32_t y, int32_t x, int32_t c) const
    {
        const size_t s = sizeof(T) == 1 ? strideBmp(ow, ch) : strideRaw16(ow, ch);
        return data[size_t(y) * s + size_t(x) * size_t(ch) + size_t(c)];
    }
};

template <typename T> void rotate90(T *b, T *s, int32_t w, int32_t h, int32_t ch)
{
    if constexpr (sizeof(T) == 1)
        Rotate90Bmp(b, s, w, h, ch);
    else
        Rotate90Raw16(b, s, w, h, ch);
}
template <typename T> void rotate270(T *b, T *s, int32_t w, int32_t h, int32_t ch)
{
    if constexpr (sizeof(T) == 1)
        Rotate270Bmp(b, s, w, h, ch);
    else
        Rotate270Raw16(b, s, w, h, ch);
}
template <typename T> void rotate180(T *b, int32_t w, int32_t h, int32_t ch)
{
    if constexpr (sizeof(T) == 1)
        Rotate180Bmp(b, w, h, ch);
    else
        Rotate180Raw16(b, w, h, ch);
}
template <typename T> void mirror(uint8_t m, Image<T> &img, bool accelerated)
{
    if constexpr (sizeof(T) == 1)
        MirrorBmp(m, img.w, img.h, img.data.data(), img.ch, accelerated);
    else
        MirrorRaw16(m, img.w, img.h, img.data.data(), img.ch, accelerated);
}

template <typename T> class Orientation : public testing::Test
{
};
using SampleTypes = testing::Types<uint8_t, uint16_t>;
TYPED_TEST_SUITE(Orientation, SampleTypes);

// A 3 x 2 RGB image (8-bit stride 12) turned by 90 becomes 2 x 3 (8-bit stride 8).
TYPED_TEST(Orientation, QuarterTurnsOfASmallImage)
{
    using T = TypeParam;
    struct Move {
        int32_t y, x, toY, toX;
    };
    struct Case {
        bool clockwise;
        std::vector<Move> moves;
    };
    const Case cases[] = {
        {true, {{0, 0, 2, 0}, {1, 2, 0, 1}, {0, 2, 0, 0}, {1, 0, 2, 1}}},
        {false, {{0, 0, 0, 1}, {1, 2, 2, 0}, {0, 2, 2, 1}, {1, 0, 0, 0}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.clockwise ? "90" : "270");
        Image<T> img(3, 2, 3);
        if (sizeof(T) == 1) {
            EXPECT_EQ(img.stride, 12u);
            EXPECT_EQ(strideBmp(2, 3), 8u);
        }
        std::vector<T> scratch(img.stride * 2);
        if (c.clockwise)
            rotate90(img.data.data(), scratch.data(), 3, 2, 3);
        else
            rotate270(img.data.data(), scratch.data(), 3, 2, 3);
        for (const Move &m : c.moves)
            for (int ch = 0; ch < 3; ++ch)
                EXPECT_EQ(img.out(2, m.toY, m.toX, ch), Image<T>::value(m.y, m.x, ch))
                    << m.y << "," << m.x;
    }
}

TYPED_TEST(Orientation, HalfTurnReversesTheMiddleRow)
{
    using T = TypeParam;
    for (int32_t h : {1, 2, 3, 5}) {
        for (int32_t w : {1, 3, 4}) {
            SCOPED_TRACE(testing::Message() << w << " x " << h);
            Image<T> img(w, h, 3);
            rotate180(img.data.data(), w, h, 3);
            for (int32_t y = 0; y < h; ++y)
                for (int32_t x = 0; x < w; ++x)
                    for (int32_t c = 0; c < 3; ++c)
                        ASSERT_EQ(img.out(w, y, x, c), Image<T>::value(h - 1 - y, w - 1 - x, c));
        }
    }
}

// Both mirror bits without acceleration equal a half turn; the accelerated mirror equals the
// own loops for 1, 3 and 4 channels and every bit pattern.
TYPED_TEST(Orientation, MirrorBitsAndAcceleratedMirror)
{
    using T = TypeParam;
    for (int32_t ch : {1, 3, 4}) {
        for (int32_t w : {1, 4, 5}) {
            for (int32_t h : {1, 3, 4}) {
                SCOPED_TRACE(testing::Message() << ch << " ch, " << w << " x " << h);
                Image<T> both(w, h, ch), turned(w, h, ch);
                mirror<T>(3, both, false);
                rotate180(turned.data.data(), w, h, ch);
                EXPECT_EQ(both.data, turned.data);
                for (uint8_t bits : {1, 2, 3}) {
                    Image<T> own(w, h, ch), fast(w, h, ch);
                    mirror<T>(bits, own, false);
                    mirror<T>(bits, fast, true);
                    EXPECT_EQ(own.data, fast.data) << int(bits);
                }
            }
        }
    }
}

TYPED_TEST(Orientation, AcceleratedMirrorLeavesOtherChannelCountsAlone)
{
    using T = TypeParam;
    Image<T> img(4, 3, 2);
    const std::vector<T> before = img.data;
    mirror<T>(3, img, true);
    EXPECT_EQ(img.data, before);
}

// A 16-bit row of odd sample count keeps its padding sample through mirror and negative.
TEST(Orientation, OddRowsKeepTheirPaddingSample)
{
    Image<uint16_t> img(3, 3, 1);
    ASSERT_EQ(img.stride, 4u);
    for (bool accelerated : {false, true}) {
        for (uint8_t bits : {1, 2, 3})
            MirrorRaw16(bits, 3, 3, img.data.data(), 1, accelerated);
        for (bool vector : {false, true})
            Negative16(img.data.data(), 3, 3, 1, 12, vector);
    }
    for (int32_t y = 0; y < 3; ++y)
        EXPECT_EQ(img.data[size_t(y) * 4 + 3], 0xEE) << y;
}

TEST(Orientation, NegativeOfEachDepth)
{
    for (bool vector : {false, true}) {
        SCOPED_TRACE(vector ? "vector" : "scalar");
        std::vector<uint16_t> w16 = {0, 4095, 100, 0xEE};
        Negative16(w16.data(), 3, 1, 1, 12, vector);
        EXPECT_EQ(w16, (std::vector<uint16_t>{4095, 0, 3995, 0xEE}));
        std::vector<uint8_t> w8 = {0, 255, 10, 0xEE};
        NegativeBmp(w8.data(), 3, 1, 1, vector);
        EXPECT_EQ(w8, (std::vector<uint8_t>{255, 0, 245, 0xEE}));
        // Long rows take the vector bodies; padding stays.
        Image<uint8_t> img(37, 3, 3);
        const std::vector<uint8_t> before = img.data;
        NegativeBmp(img.data.data(), 37, 3, 3, vector);
        for (size_t i = 0; i < before.size(); ++i) {
            const bool used = i < img.stride * 3 && (i % img.stride) < 37 * 3;
            ASSERT_EQ(img.data[i], used ? uint8_t(255 - before[i]) : before[i]) << i;
        }
    }
}

TEST(Orientation, ScratchIsTheLargestOfFourProducts)
{
    // 8-bit RGB: stride(100) = 300, stride(50) = 152 (padded), model 100 x 50, frame 10 x 200.
    EXPECT_EQ(AllocScratchBmp(100, 50, 10, 200, 3), std::max<size_t>({300 * 50, 152 * 100, 32 * 200, 600 * 10}));
    // 16-bit grey, odd sizes: stride(7) = 8 samples = 16 bytes.
    EXPECT_EQ(AllocScratchRaw(7, 9, 3, 3, 1), std::max<size_t>({16 * 9, 20 * 7, 8 * 3}));
}

} // namespace
