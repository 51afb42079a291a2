/*
 * Checks the 8-bit and 16-bit bilinear demosaic kernels against a slow per-pixel model, on random
 * frames that vary size, pattern, channel count, row order and channel order. The model and the
 * kernel call each start from a buffer filled with the same sentinel and laid out with the same
 * stride, so comparing whole vectors also covers row padding and frames that are left unwritten.
 * Smaller tests pin single properties with hand-computed values. The vector row bodies are then
 * called directly and held against the plain loop, and a parameterized suite checks the bit-depth
 * clamp under three sets of processor facts.
 */
#include "camlib/algo/demosaic_bilinear.h"

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "camlib/algo/demosaic_bilinear_simd.h"
#include "camlib/algo/raw_correct.h"
#include "camlib/core/cpu_facts.h"
#include "tests/camlib/pipeline/pl_test_util.h"

namespace
{
namespace demosaic_bilinear_test
{

// Colour of the sites of each pattern, [p][y & 1][x & 1]: 0 R, 1 G, 2 B.
constexpr int kCell[4][2][2] = {
    {{1, 0}, {2, 1}}, {{0, 1}, {1, 2}}, {{2, 1}, {1, 0}}, {{1, 2}, {0, 1}}};
// The pipeline's colour-code tables (entry (y & 1) + 2 (x & 1)).
constexpr uint8_t kBgrTable[16] = {1, 0, 2, 1, 2, 1, 1, 0, 0, 1, 1, 2, 1, 2, 0, 1};
// Four entries per pattern, each an output channel; every entry is 2 minus its BGR counterpart, so
// green stays 1 and the outer channels swap.
constexpr uint8_t kRgbTable[16] = {1, 2, 0, 1, 0, 1, 1, 2, 2, 1, 1, 0, 1, 0, 2, 1};
// Fits in 8 bits, so the same value marks unwritten samples in both sample types.
constexpr uint16_t kSentinel = 0xABu;

// Maps a colour of kCell to its place in an output pixel: red is channel 0 in RGB and 2 in BGR,
// blue the reverse, and green is 1 in both.
int channelOf(int colour, bool rgb)
{
    if (colour == 1)
        return 1;
    return (colour == 0) == rgb ? 0 : 2;
}

// Row length in samples, padded to a multiple of four bytes. With w = 9 and c = 3 a row has 27
// samples and both branches give 28.
template <typename T> size_t strideOf(int w, int c)
{
    if (sizeof(T) == 2)
        return (size_t(w) * c + 1) & ~size_t{1};
    return ((size_t(w) * 8 * c + 31) & ~size_t{31}) / 8;
}

// A plain per-pixel reading of the rules: border pixels from their eight neighbours, then the
// interior cells overwrite.
template <typename T>
std::vector<T> reference(int p, int w, int h, const std::vector<T> &s, int bits, int c,
                         int rowOrder, bool rgb)
{
    const size_t stride = strideOf<T>(w, c);
    std::vector<T> out(stride * h, static_cast<T>(kSentinel));
    // Largest value of the depth: 12 bits in a 16-bit sample give 0xFFFF >> 4 = 4095.
    const uint32_t max = (sizeof(T) == 2 ? 0xFFFFu : 0xFFu) >> ((sizeof(T) == 2 ? 16 : 8) - bits);
    auto src = [&](int x, int y) { return uint32_t{s[size_t(y) * w + x]}; };
    auto colour = [&](int x, int y) { return kCell[p][y & 1][x & 1]; };
    auto px = [&](int x, int y) {
        // Row order 0 stores the frame bottom row first, so source row 0 lands in output row h -
        // 1.
        return &out[stride * size_t(rowOrder ? y : h - 1 - y) + size_t(x) * c];
    };
    // Frames this small are expected to stay untouched, so the result is all sentinel.
    if (w <= 3 || h <= 3)
        return out;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Skips the interior, which the cell pass fills. With a width or height of 4 no pixel
            // meets all four conditions, so the whole frame is treated as border.
            if (x >= 2 && x < w - 2 && y >= 2 && y < h - 2)
                continue;
            uint32_t sum[3] = {}, n[3] = {};
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int xx = x + dx, yy = y + dy;
                    // Neighbours outside the frame are dropped rather than mirrored, so a corner
                    // averages over three samples and an edge over five.
                    if ((dx || dy) && xx >= 0 && yy >= 0 && xx < w && yy < h) {
                        sum[colour(xx, yy)] += src(xx, yy);
                        ++n[colour(xx, yy)];
                    }
                }
            for (int col = 0; col < 3; ++col) {
                // The count is zero only for the own colour at an R or B site, whose eight
                // neighbours never share it. The guard avoids that division, and the own sample
                // replaces the 0 below.
                uint32_t v = n[col] ? sum[col] / n[col] : 0;
                // Only the averages are limited to the depth; the own sample stored afterwards is
                // not.
                v = v > max ? max : v;
                if (col == colour(x, y))
                    v = src(x, y); // the own sample is kept as it is
                px(x, y)[channelOf(col, rgb)] = static_cast<T>(v);
            }
        }
    }
    if (w <= 4 || h <= 4)
        return out;
    // Cells are two columns wide and start at column 2, so the last column depends on parity.
    // Width 8 gives 5, exactly the interior's end (w - 3). Width 7 also gives 5, which is w - 2,
    // so with an odd size the cells overwrite one border column that the first pass wrote. Rows
    // follow the same rule.
    const int lastX = 2 + 2 * ((w - 5) / 2) + 1;
    const int lastY = 2 + 2 * ((h - 5) / 2) + 1;
    for (int y = 2; y <= lastY; ++y) {
        for (int x = 2; x <= lastX; ++x) {
            T *o = px(x, y);
            const int own = colour(x, y);
            if (own == 1) {
                // Green at a green site is not copied: it is the mean of the sample and the green
                // one diagonally up and left, rounded down.
                o[1] = static_cast<T>((src(x, y) + src(x - 1, y - 1)) >> 1);
                // At a green site the left and right neighbours share one colour and the upper and
                // lower ones the other, so looking up one of each pair is enough to pick the
                // channel.
                o[channelOf(colour(x - 1, y), rgb)] =
                    static_cast<T>((src(x - 1, y) + src(x + 1, y)) >> 1);
                o[channelOf(colour(x, y - 1), rgb)] =
                    static_cast<T>((src(x, y - 1) + src(x, y + 1)) >> 1);
            } else {
                o[channelOf(own, rgb)] = static_cast<T>(src(x, y));
                o[1] = static_cast<T>(
                    (src(x - 1, y) + src(x + 1, y) + src(x, y - 1) + src(x, y + 1)) >> 2);
                // 2 - own turns red into blue and back; the four diagonal neighbours of an R or B
                // site all have that opposite colour.
                o[channelOf(2 - own, rgb)] =
                    static_cast<T>((src(x - 1, y - 1) + src(x + 1, y - 1) + src(x - 1, y + 1) +
                                    src(x + 1, y + 1)) >>
                                   2);
            }
        }
    }
    return out;
}

// Calls the kernel for the sample type and channel order. The colour table has to match the chosen
// function, so both are picked from the same rgb flag.
template <typename T>
std::vector<T> run(bool rgb, int p, int w, int h, const std::vector<T> &s, int bits, int c,
                   int rowOrder)
{
    std::vector<T> out(strideOf<T>(w, c) * h, static_cast<T>(kSentinel));
    const uint8_t *table = rgb ? kRgbTable : kBgrTable;
    if constexpr (sizeof(T) == 2) {
        (rgb ? calvex::DemosaicBilinearRgb16
             : DemosaicBilinear16)(uint8_t(p), table, w, h, s.data(), out.data(), uint8_t(bits),
                                   uint8_t(c), uint8_t(rowOrder));
    } else {
        (rgb ? calvex::DemosaicBilinearRgb8 : DemosaicBilinear8)(uint8_t(p), table, w, h, s.data(),
                                                                 out.data(), uint8_t(bits),
                                                                 uint8_t(c), uint8_t(rowOrder));
    }
    return out;
}

template <typename T> void compareWithReference(int bits)
{
    // A fixed seed keeps the frames the same from run to run, so a failure can be repeated.
    std::mt19937 rng(7);
    const uint32_t max = (1u << bits) - 1;
    const int sizes[][2] = {{2, 8},   {3, 3},  {4, 4},  {4, 9},   {9, 4},   {5, 5},
                            {6, 7},   {7, 6},  {8, 8},  {11, 10}, {16, 11}, {37, 9},
                            {40, 12}, {53, 7}, {71, 6}, {100, 5}};
    for (const auto &sz : sizes) {
        const int w = sz[0], h = sz[1];
        std::vector<T> s(size_t(w) * h);
        for (T &v : s)
            v = static_cast<T>(rng() % (max + 1));
        for (int p = 0; p < 4; ++p)
            for (int c : {3, 4})
                for (int rowOrder : {0, 1})
                    for (bool rgb : {false, true}) {
                        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + " p" +
                                     std::to_string(p) + " c" + std::to_string(c) + " order" +
                                     std::to_string(rowOrder) + (rgb ? " RGB" : " BGR"));
                        // Compares the full buffers, so a write into the row padding fails as well
                        // as a wrong pixel.
                        EXPECT_EQ(run<T>(rgb, p, w, h, s, bits, c, rowOrder),
                                  reference<T>(p, w, h, s, bits, c, rowOrder, rgb));
                    }
    }
}

// Moving the origin by an odd amount swaps the columns or rows of the 2 x 2 cell. Pattern 0 (G R /
// B G) moved one column reads R G / G B, which is pattern 1. Only the parity of an offset matters,
// so 3 acts as 1 and 5 as 1.
TEST(BayerShiftForOffset, WholeTable)
{
    // [p][x0 odd, y0 even], [x0 even, y0 odd], [both odd]
    const uint8_t table[4][3] = {{1, 2, 3}, {0, 3, 2}, {3, 0, 1}, {2, 1, 0}};
    for (uint8_t p = 0; p < 4; ++p) {
        EXPECT_EQ(BayerShiftForOffset(p, 0, 0), p);
        EXPECT_EQ(BayerShiftForOffset(p, 2, 4), p);
        EXPECT_EQ(BayerShiftForOffset(p, 1, 0), table[p][0]);
        EXPECT_EQ(BayerShiftForOffset(p, 0, 1), table[p][1]);
        EXPECT_EQ(BayerShiftForOffset(p, 1, 1), table[p][2]);
    }
    EXPECT_EQ(BayerShiftForOffset(1, 3, 0), 0);
    EXPECT_EQ(BayerShiftForOffset(1, 0, 5), 3);
    EXPECT_EQ(BayerShiftForOffset(1, 1, 1), 2);
    EXPECT_EQ(BayerShiftForOffset(2, 2, 4), 2);
}

// With the vector switch on, three-channel rows run the processor's vector body; off, the
// plain loop. Both must give the reference frame.
TEST(BayerBilinear, MatchesPlainReference16)
{
    for (uint32_t flags : {0u, unsigned(PRIVFLAG_SIMD)}) {
        calvex::test::ScopedFlags f(flags);
        compareWithReference<uint16_t>(12);
        // At full range the sum of two samples can reach 131070, which no longer fits in 16 bits.
        compareWithReference<uint16_t>(16);
    }
}

TEST(BayerBilinear, MatchesPlainReference8)
{
    for (uint32_t flags : {0u, unsigned(PRIVFLAG_SIMD)}) {
        calvex::test::ScopedFlags f(flags);
        compareWithReference<uint8_t>(8);
    }
}

TEST(BayerBilinear, ConstantFrameGivesItsValueEverywhere)
{
    for (int p = 0; p < 4; ++p) {
        const std::vector<uint16_t> s16(9 * 7, 1234);
        const auto o16 = run<uint16_t>(false, p, 9, 7, s16, 12, 3, 1);
        const std::vector<uint8_t> s8(9 * 7, 77);
        const auto o8 = run<uint8_t>(true, p, 9, 7, s8, 8, 3, 1);
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 27; ++x) {
                EXPECT_EQ(o16[strideOf<uint16_t>(9, 3) * y + x], 1234);
                EXPECT_EQ(o8[strideOf<uint8_t>(9, 3) * y + x], 77);
            }
    }
}

TEST(BayerBilinear, ImpulseAtAGreenSite)
{
    // Pattern 1 (R G / G B): (3, 2) is a G site with R left and right.
    const int w = 8, h = 8;
    std::vector<uint16_t> s(w * h, 0);
    s[2 * w + 3] = 1000;
    const auto o = run<uint16_t>(false, 1, w, h, s, 12, 3, 1);
    auto at = [&](int x, int y, int ch) { return o[strideOf<uint16_t>(w, 3) * y + x * 3 + ch]; };
    // Half of 1000, because the diagonal green partner at (2, 1) is 0.
    EXPECT_EQ(at(3, 2, 1), 500);
    EXPECT_EQ(at(4, 3, 1), 500); // the G site diagonally down and right
    for (auto [x, y] : {std::pair{2, 2}, {4, 2}, {3, 1}, {3, 3}}) {
        // Leaves out (3, 1), which lies in the border rows. The other three are R or B sites with
        // the impulse as one of four green neighbours: 1000 / 4 = 250.
        if (x >= 2 && y >= 2) {
            EXPECT_EQ(at(x, y, 1), 250) << x << "," << y;
        }
    }
    // Red and blue are built from red and blue samples only, so a green impulse must not show in
    // them.
    for (int y = 2; y <= 5; ++y)
        for (int x = 2; x <= 5; ++x) {
            EXPECT_EQ(at(x, y, 0), 0);
            EXPECT_EQ(at(x, y, 2), 0);
        }
}

TEST(BayerBilinear, RgbIsBgrWithOuterChannelsExchanged)
{
    std::mt19937 rng(3);
    std::vector<uint16_t> s(13 * 9);
    for (auto &v : s)
        v = static_cast<uint16_t>(rng() & 4095);
    for (int p = 0; p < 4; ++p) {
        const auto bgr = run<uint16_t>(false, p, 13, 9, s, 12, 3, 0);
        const auto rgb = run<uint16_t>(true, p, 13, 9, s, 12, 3, 0);
        for (int y = 0; y < 9; ++y)
            for (int x = 0; x < 13; ++x) {
                const size_t i = strideOf<uint16_t>(13, 3) * y + x * 3;
                EXPECT_EQ(bgr[i], rgb[i + 2]);
                EXPECT_EQ(bgr[i + 1], rgb[i + 1]);
                EXPECT_EQ(bgr[i + 2], rgb[i]);
            }
    }
}

TEST(BayerBilinear, RowOrderZeroIsTheVerticalMirror)
{
    std::vector<uint8_t> s(10 * 7);
    // The product wraps at 256, and neighbouring rows differ by 370 mod 256 = 114, so a misplaced
    // row cannot pass unnoticed.
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = static_cast<uint8_t>(i * 37);
    const auto up = run<uint8_t>(false, 2, 10, 7, s, 8, 4, 1);
    const auto down = run<uint8_t>(false, 2, 10, 7, s, 8, 4, 0);
    const size_t stride = strideOf<uint8_t>(10, 4);
    for (int y = 0; y < 7; ++y)
        for (size_t i = 0; i < stride; ++i)
            EXPECT_EQ(up[stride * y + i], down[stride * (6 - y) + i]);
}

// Each vector row body on its own, against the plain loop's rows (the frame path only runs the
// widest body this processor has).
template <typename T>
void compareRowBodies(int32_t (*body)(const T *, size_t, T *, int32_t, int, bool), int bits)
{
    std::mt19937 rng(23);
    int32_t widest = 0;
    // Widths of 3 more than a multiple of 32 end an 8-bit step on the row's last sample, where
    // the row below may be the frame's last: the frame is allocated to its size, so a read
    // past it shows under the address sanitizer.
    for (int w : {21, 35, 37, 64, 67, 77, 100}) {
        const int h = 9;
        std::vector<T> s(size_t(w) * h);
        for (T &v : s)
            v = static_cast<T>(rng() & ((1u << bits) - 1));
        for (int p = 0; p < 4; ++p) {
            // With no flags set, run() takes the plain loop, which makes it the yardstick for the
            // vector body.
            calvex::test::ScopedFlags scalar(0);
            const auto want = run<T>(false, p, w, h, s, bits, 3, 1);
            const size_t stride = strideOf<T>(w, 3);
            // One past the last cell column: width 35 gives 34. The body receives it as its limit
            // and returns the column it stopped at.
            const int32_t last = 2 + 2 * ((w - 5) / 2) + 2;
            for (int y = 2; y < 2 + 2 * ((h - 5) / 2) + 2; ++y) {
                // The interior starts at column 2, so the colour of the even columns tells whether
                // the row's first site is green; x then becomes the row's other colour, red or
                // blue.
                const int even = kCell[p][y & 1][0];
                const bool gFirst = even == 1;
                const int x = gFirst ? kCell[p][y & 1][1] : even;
                std::vector<T> row(stride, static_cast<T>(kSentinel));
                const int32_t done = body(s.data() + size_t(y) * w, size_t(w), row.data(), last,
                                          channelOf(x, false), gFirst);
                // A body stops on a cell boundary, and 2, the starting column, means that it took
                // no step.
                ASSERT_EQ(done % 2, 0);
                ASSERT_GE(done, 2);
                widest = std::max(widest, done);
                // Sample 6 is column 2 with three channels; the two border columns before it are
                // not compared.
                for (size_t i = 6; i < size_t(done) * 3; ++i)
                    ASSERT_EQ(row[i], want[stride * y + i])
                        << "w " << w << " p " << p << " y " << y;
                for (size_t i = size_t(done) * 3; i < stride; ++i)
                    ASSERT_EQ(row[i], static_cast<T>(kSentinel)); // nothing past its end
            }
        }
    }
    // Without this a body that always returned 2 would pass, since the loop above would compare
    // nothing.
    EXPECT_GT(widest, 60); // the bodies did take whole steps
}

TEST(BayerBilinear, VectorRowBodiesMatchThePlainLoop)
{
    const calvex::CpuFacts cpu = calvex::algo::hostCpuFacts();
    namespace simd = calvex::algo::simd;
    // Each direct call is made only if the processor reports the instruction set, as running
    // unsupported instructions would fault.
    if (cpu.ssse3) {
        compareRowBodies<uint16_t>(simd::bilinearRow16Ssse3, 16);
        compareRowBodies<uint16_t>(simd::bilinearRow16Ssse3, 12);
        compareRowBodies<uint8_t>(simd::bilinearRow8Ssse3, 8);
    }
    if (cpu.avx2) {
        compareRowBodies<uint16_t>(simd::bilinearRow16Avx2, 16);
        compareRowBodies<uint16_t>(simd::bilinearRow16Avx2, 12);
        compareRowBodies<uint8_t>(simd::bilinearRow8Avx2, 8);
    }
}

// ClipBits16 on every vector path.
class ClipBitsPath : public ::testing::TestWithParam<int>
{
};

TEST_P(ClipBitsPath, ClampsEveryRunSampleAndNoPadding)
{
    const calvex::CpuFacts host = calvex::algo::hostCpuFacts();
    calvex::CpuFacts facts;
    if (GetParam() == 2) {
        if (!host.avx2)
            GTEST_SKIP() << "no AVX2";
        facts = {true, true, true};
    } else if (GetParam() == 1) {
        facts = {true, true, false};
    }
    const auto k = calvex::algo::selectRawCorrectKernels(facts);
    for (int w = 1; w <= 40; ++w)
        for (int c : {3, 4})
            for (int offset : {0, 1, 3}) {
                const int h = 3;
                const size_t n = size_t(w) * c;
                const size_t stride = (n + 1) & ~size_t{1};
                // Surrounds the image with guard samples of 7, offset of them in front and one
                // behind. The offsets also start the image 0, 2 or 6 bytes into the buffer, which
                // varies its alignment.
                std::vector<uint16_t> buf(stride * h + offset + 1, 7);
                uint16_t *b = buf.data() + offset;
                for (int y = 0; y < h; ++y) {
                    // Cycles through one above the 12-bit limit, the largest 16-bit value and the
                    // limit itself. 65535 would read as -1 in a signed comparison and escape the
                    // clamp.
                    for (size_t i = 0; i < n; ++i)
                        b[stride * y + i] = static_cast<uint16_t>(i % 3 == 0   ? 4096
                                                                  : i % 3 == 1 ? 65535
                                                                               : 4095);
                    if (stride != n)
                        b[stride * y + n] = 65535; // padding
                }
                b[0] = 4096;
                // With three channels n is a multiple of 3, so the pattern ends each row on 4095,
                // and a skipped last sample would go unseen without this value.
                b[stride * (h - 1) + n - 1] = 65535;
                k.clipBits16(b, 12, w, h, uint8_t(c));
                for (int y = 0; y < h; ++y) {
                    for (size_t i = 0; i < n; ++i) {
                        ASSERT_EQ(b[stride * y + i], 4095) << w << " " << c << " " << i;
                    }
                    if (stride != n) {
                        ASSERT_EQ(b[stride * y + n], 65535);
                    }
                }
                if (offset > 0) {
                    EXPECT_EQ(buf[offset - 1], 7);
                }
                EXPECT_EQ(buf.back(), 7);
                std::vector<uint16_t> before(buf);
                // No 16-bit sample can exceed the 16-bit limit, so the call must leave image,
                // padding and guards as they are.
                k.clipBits16(b, 16, w, h, uint8_t(c));
                EXPECT_EQ(buf, before);
            }
}

INSTANTIATE_TEST_SUITE_P(Paths, ClipBitsPath, ::testing::Values(0, 1, 2));

}  // namespace demosaic_bilinear_test
} // namespace
