/*
 * Checks the AHD demosaic against a slow, direct implementation of the same steps, and its vector
 * form against its plain form. The run helpers set depth and sample width on a pipeline, call the
 * entry for the wanted channel order and return the whole output buffer, which is compared sample
 * by sample. The reference builds one image with horizontally and one with vertically interpolated
 * green, picks the more homogeneous one per pixel and finishes with a median pass. Many tests push
 * different sizes through one pipeline, because its work areas persist between calls and must
 * neither be too small nor let old contents show.
 */
#include "camlib/algo/demosaic_ahd.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "camlib/api/calvexcam_types.h"
#include "camlib/pipeline/pl_pipeline.h"
#include "tests/camlib/algo/demosaic_test_util.h"
#include "tests/camlib/pipeline/pl_test_util.h"

namespace
{

using namespace calvex::test;

// Runs one entry on a pipeline of the given depth.
template <typename T>
std::vector<T> runAhd(PLPipeline &pl, bool rgb, int p, int w, int h, const std::vector<T> &s,
                      int bits, int c, int rowOrder)
{
    // The entries take no depth argument: they read it from the pipeline, so it must be set before
    // each call, also on a reused pipeline.
    pl.BitDepth = uint8_t(bits);
    pl.Wide = sizeof(T) == 2;
    // The buffer starts with a known fill, so samples that the entry leaves alone, such as row
    // padding, have a defined value when whole buffers are compared.
    std::vector<T> out(demosaicStrideOf<T>(w, c) * h, static_cast<T>(kFill));
    // The code table has to agree with the channel order of the entry chosen below.
    const uint8_t *table = rgb ? kRgbCodes : kBgrCodes;
    if constexpr (sizeof(T) == 2)
        (rgb ? DemosaicAhdRgb16 : DemosaicAhdBgr16)(&pl, uint8_t(p), table, w, h, s.data(),
                                                    out.data(), uint8_t(c), uint8_t(rowOrder));
    else
        (rgb ? DemosaicAhdRgb8 : DemosaicAhdBgr8)(&pl, uint8_t(p), table, w, h, s.data(),
                                                  out.data(), uint8_t(c), uint8_t(rowOrder));
    return out;
}

// A new pipeline has no work areas from earlier frames, so the result depends on the arguments
// alone.
template <typename T>
std::vector<T> runFresh(bool rgb, int p, int w, int h, const std::vector<T> &s, int bits, int c,
                        int rowOrder)
{
    PLPipeline pl;
    return runAhd<T>(pl, rgb, p, w, h, s, bits, c, rowOrder);
}

// A plain reading of the method on colour planes (0 R, 1 G, 2 B) in input coordinates.
template <typename T>
std::vector<T> reference(bool rgb, int p, int w, int h, const std::vector<T> &src, int bits, int c,
                         int rowOrder)
{
    // The outer two rows and columns come from the shared border helper. The interior runs from 2
    // to w - 3 and is empty at a width or height of 4, so such frames are finished here.
    auto out = borderOnly<T>(rgb, p, w, h, src, bits, c, rowOrder);
    if (w <= 4 || h <= 4)
        return out;
    const int max = (1 << bits) - 1;
    const size_t stride = demosaicStrideOf<T>(w, c);
    auto clamp = [&](int v) { return v < 0 ? 0 : v > max ? max : v; };
    auto s = [&](int x, int y) { return int(src[size_t(y) * w + x]); };
    auto colour = [&](int x, int y) { return kDemosaicCell[p][y & 1][x & 1]; };
    // Maps a colour to its place in the stored pixel: green stays in the middle, red is 0 in RGB
    // and 2 in BGR, and blue takes the other end.
    auto chan = [&](int col) { return col == 1 ? 1 : (col == 0) == rgb ? 0 : 2; };
    auto outPx = [&](int x, int y) {
        // With rowOrder 0 the image is stored bottom row first, so input row 0 lands in output row
        // h - 1. The other steps can then work in input coordinates.
        return &out[stride * size_t(rowOrder ? y : h - 1 - y) + size_t(x) * c];
    };
    auto inner = [&](int x, int y) { return x >= 2 && x <= w - 3 && y >= 2 && y <= h - 3; };
    using Plane = std::vector<int>;
    auto idx = [&](int x, int y, int col) { return (size_t(y) * w + x) * 3 + col; };
    // Two candidate images, green interpolated along rows in the first and along columns in the
    // second. Both start from the finished border, because interior pixels next to it read its
    // values.
    Plane img[2] = {Plane(size_t(w) * h * 3), Plane(size_t(w) * h * 3)};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int col = 0; col < 3; ++col)
                img[0][idx(x, y, col)] = img[1][idx(x, y, col)] = outPx(x, y)[chan(col)];
    for (int y = 2; y <= h - 3; ++y)
        for (int x = 2; x <= w - 3; ++x) {
            int gh = s(x, y), gv = s(x, y);
            if (colour(x, y) != 1) {
                // Each term is shifted before the sum, and the lost bits are part of the expected
                // result. On a flat 101 this gives 3 * 50 - 2 * 25 = 100, and on a flat 102 it
                // gives 3 * 51 - 2 * 25 = 103; one shift at the end would return the input.
                gh = clamp((s(x - 1, y) >> 1) + (s(x, y) >> 1) + (s(x + 1, y) >> 1) -
                           (s(x - 2, y) >> 2) - (s(x + 2, y) >> 2));
                gv = clamp((s(x, y - 1) >> 1) + (s(x, y) >> 1) + (s(x, y + 1) >> 1) -
                           (s(x, y - 2) >> 2) - (s(x, y + 2) >> 2));
            }
            img[0][idx(x, y, 1)] = gh;
            img[1][idx(x, y, 1)] = gv;
        }
    // Red and blue are filled in only after green is complete in both images, since the formulas
    // use the green of neighbours to the right and below.
    for (Plane &im : img) {
        auto g = [&](int x, int y) { return im[idx(x, y, 1)]; };
        for (int y = 2; y <= h - 3; ++y)
            for (int x = 2; x <= w - 3; ++x) {
                const int own = colour(x, y);
                if (own == 1) {
                    // A green site takes one missing colour from its left and right neighbours and
                    // the other from above and below. Each difference is halved on its own and
                    // truncates toward zero, so -3 contributes -1 where a shift would give -2.
                    im[idx(x, y, colour(x + 1, y))] =
                        clamp(g(x, y) + (s(x - 1, y) - g(x - 1, y)) / 2 +
                              (s(x + 1, y) - g(x + 1, y)) / 2);
                    im[idx(x, y, colour(x, y + 1))] =
                        clamp(g(x, y) + (s(x, y - 1) - g(x, y - 1)) / 2 +
                              (s(x, y + 1) - g(x, y + 1)) / 2);
                } else {
                    im[idx(x, y, own)] = s(x, y);
                    int v = g(x, y);
                    // The four diagonal neighbours carry the opposite colour. Every difference is
                    // divided separately, so four differences of 3 add nothing although their sum
                    // divided by 4 would add 3.
                    for (int dy : {-1, 1})
                        for (int dx : {-1, 1})
                            v += (s(x + dx, y + dy) - g(x + dx, y + dy)) / 4;
                    // Red is 0 and blue is 2, so 2 - own names the colour that is still missing at
                    // this site.
                    im[idx(x, y, 2 - own)] = clamp(v);
                }
            }
    }
    Plane ycc[2] = {Plane(size_t(w) * h * 3), Plane(size_t(w) * h * 3)};
    for (int i = 0; i < 2; ++i)
        for (int y = 1; y <= h - 2; ++y)
            for (int x = 1; x <= w - 2; ++x) {
                int v[3];
                // This is the library's own conversion, so an error in it would not show up as a
                // difference here; ColourSpaceAsBuilt checks its values separately.
                calvex::ahdYCbCr(img[i][idx(x, y, 0)], img[i][idx(x, y, 1)], img[i][idx(x, y, 2)],
                                 max, v);
                for (int k = 0; k < 3; ++k)
                    ycc[i][idx(x, y, k)] = v[k];
            }
    auto Y = [&](int i, int x, int y) { return ycc[i][idx(x, y, 0)]; };
    auto C2 = [&](int i, int x1, int y1, int x2, int y2) {
        // Kept in 64 bits because the square of a 16-bit difference can reach 65535 * 65535, which
        // is more than an int holds.
        const long long cb = ycc[i][idx(x1, y1, 1)] - ycc[i][idx(x2, y2, 1)];
        const long long cr = ycc[i][idx(x1, y1, 2)] - ycc[i][idx(x2, y2, 2)];
        return cb * cb + cr * cr;
    };
    std::vector<int> hom[2] = {std::vector<int>(size_t(w) * h), std::vector<int>(size_t(w) * h)};
    for (int y = 2; y <= h - 3; ++y)
        for (int x = 2; x <= w - 3; ++x) {
            // The tolerance is the smaller of two maxima: the row image's larger step along the
            // row and the column image's larger step along the column. Steps of 3 and 5 against 2
            // and 9 give min(5, 9) = 5.
            const int eL = std::min(std::max(std::abs(Y(0, x - 1, y) - Y(0, x, y)),
                                             std::abs(Y(0, x + 1, y) - Y(0, x, y))),
                                    std::max(std::abs(Y(1, x, y - 1) - Y(1, x, y)),
                                             std::abs(Y(1, x, y + 1) - Y(1, x, y))));
            const long long m = std::min(std::max(C2(0, x - 1, y, x, y), C2(0, x + 1, y, x, y)),
                                         std::max(C2(1, x, y - 1, x, y), C2(1, x, y + 1, x, y)));
            // The root is truncated and squared again in the comparison, which tightens the limit:
            // a squared distance of 10 gives 3, so only distances up to 9 pass.
            const long long eC = (long long)std::sqrt(double(m));
            // The pixel itself is among the five points and meets both limits, so each count lies
            // between 1 and 5.
            const int pts[5][2] = {{0, 0}, {-1, 0}, {1, 0}, {0, -1}, {0, 1}};
            for (int i = 0; i < 2; ++i)
                for (const auto &q : pts)
                    hom[i][size_t(y) * w + x] +=
                        std::abs(Y(i, x + q[0], y + q[1]) - Y(i, x, y)) <= eL &&
                        C2(i, x + q[0], y + q[1], x, y) <= eC * eC;
        }
    for (int y = 2; y <= h - 3; ++y)
        for (int x = 2; x <= w - 3; ++x) {
            int sum[2] = {0, 0};
            // The counts are summed over a 3 x 3 window, where positions outside the interior add
            // 0. Pixels at the interior's edge are therefore judged on fewer neighbours, equally
            // for both images.
            for (int i = 0; i < 2; ++i)
                for (int yy = y - 1; yy <= y + 1; ++yy)
                    for (int xx = x - 1; xx <= x + 1; ++xx)
                        sum[i] += inner(xx, yy) ? hom[i][size_t(yy) * w + xx] : 0;
            // A tie goes to the image with the vertically interpolated green; the kernel has to
            // break ties the same way to match.
            const Plane &from = img[sum[0] > sum[1] ? 0 : 1];
            for (int col = 0; col < 3; ++col)
                outPx(x, y)[chan(col)] = T(from[idx(x, y, col)]);
        }
    // Artefact pass, channel by channel as stored.
    auto med = [](std::vector<int> v) {
        std::sort(v.begin(), v.end());
        // The lists have 8 or 4 elements, so the median is the mean of the two middle values,
        // truncated toward zero: -3 and 0 give -1.
        return (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    };
    // This pass works in place. Neighbours above and to the left, in input coordinates, are
    // already corrected when a pixel is reached, and the others are not, so another scan order
    // would give another image.
    for (int y = 2; y <= h - 3; ++y)
        for (int x = 2; x <= w - 3; ++x) {
            std::vector<int> d0, d2, e0, e2;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    if (!dx && !dy)
                        continue;
                    const T *q = outPx(x + dx, y + dy);
                    d0.push_back(int(q[0]) - q[1]);
                    d2.push_back(int(q[2]) - q[1]);
                    // Differences against green use all eight neighbours, but the ones that
                    // correct green use only the four sharing a row or column with the pixel.
                    if (!dx || !dy) {
                        e0.push_back(int(q[1]) - q[0]);
                        e2.push_back(int(q[1]) - q[2]);
                    }
                }
            T *px = outPx(x, y);
            // Both outer channels are computed from the old green. The new green is then computed
            // from these new values, so it must be stored last.
            const int n0 = clamp(px[1] + med(d0)), n2 = clamp(px[1] + med(d2));
            px[0] = T(n0);
            px[2] = T(n2);
            px[1] = T(clamp((n0 + med(e0) + n2 + med(e2)) / 2));
        }
    return out;
}

template <typename T> void compareWithReference(int bits)
{
    std::mt19937 rng(3);
    const int sizes[][2] = {{5, 5}, {6, 7}, {9, 8}, {12, 11}, {23, 10}, {40, 6}, {53, 7}};
    PLPipeline shared; // one pipeline through every size and channel count
    // A top value of 3 makes ties and near-zero samples frequent, while the full range drives the
    // interpolation into its clamps.
    for (uint32_t top : {3u, (1u << bits) - 1})
        for (const auto &sz : sizes) {
            const auto s = randomFrame<T>(rng, sz[0], sz[1], top);
            // All combinations of mosaic phase, channel count, row order and channel order run on
            // the same frame, because each of them changes how colours and rows are addressed.
            for (int p = 0; p < 4; ++p)
                for (int c : {3, 4})
                    for (int rowOrder : {0, 1})
                        for (bool rgb : {false, true}) {
                            SCOPED_TRACE(caseName(sz[0], sz[1], p, c, rowOrder, rgb));
                            const auto got =
                                runAhd<T>(shared, rgb, p, sz[0], sz[1], s, bits, c, rowOrder);
                            const auto want =
                                reference<T>(rgb, p, sz[0], sz[1], s, bits, c, rowOrder);
                            ASSERT_EQ(got.size(), want.size());
                            for (size_t i = 0; i < got.size(); ++i)
                                ASSERT_EQ(got[i], want[i]) << "sample " << i;
                        }
        }
}

// With the vector switch on the kernel takes its fast form (luminance only, by rows); off,
// the plain per-pixel form. Both must give the reference frame.
TEST(DemosaicAhd, MatchesPlainReading16)
{
    for (uint32_t flags : {0u, unsigned(PRIVFLAG_SIMD)}) {
        calvex::test::ScopedFlags f(flags);
        compareWithReference<uint16_t>(12);
        compareWithReference<uint16_t>(16);
    }
}

TEST(DemosaicAhd, MatchesPlainReading8)
{
    for (uint32_t flags : {0u, unsigned(PRIVFLAG_SIMD)}) {
        calvex::test::ScopedFlags f(flags);
        compareWithReference<uint8_t>(8);
    }
}

// The fast form equals the plain form at every depth from 8 to 16 bits.
TEST(DemosaicAhd, FastFormEqualsPlainFormAtEveryDepth)
{
    std::mt19937 rng(31);
    const int w = 37, h = 29;
    // The depth sets the clamp limit and the scale of the luminance, so a form that is right at 12
    // bits could still differ at 8 or 16.
    for (int bits = 8; bits <= 16; ++bits)
        for (uint32_t top : {7u, (1u << bits) - 1}) {
            SCOPED_TRACE("bits " + std::to_string(bits) + " top " + std::to_string(top));
            const auto s = randomFrame<uint16_t>(rng, w, h, top);
            for (bool rgb : {false, true}) {
                std::vector<uint16_t> out[2];
                for (int k = 0; k < 2; ++k) {
                    calvex::test::ScopedFlags f(k ? PRIVFLAG_SIMD : 0u);
                    // Each form gets its own pipeline, so the second run cannot profit from work
                    // areas filled by the first.
                    PLPipeline pl;
                    out[k] = runAhd<uint16_t>(pl, rgb, 2, w, h, s, bits, 4, 0);
                }
                EXPECT_EQ(out[0], out[1]) << "rgb " << rgb;
            }
        }
}

// The fast form works eight rows at a time in its artefact pass and by vectors along rows:
// frames of several bands, partial last bands, rows longer than one chunk of the artefact
// pass and row lengths off the vector steps, every
// phase, channel count and row order, one pipeline through all of them (its work areas
// reused and grown), give the plain form's image.
template <typename T> void fastEqualsPlainAcrossBands(int bits)
{
    std::mt19937 rng(43);
    // 300 and 530 columns: the pass goes along a band in chunks of 256 steps.
    const int sizes[][2] = {{29, 26}, {64, 19}, {13, 41}, {70, 35}, {6, 18}, {300, 21}, {530, 12}};
    PLPipeline shared;
    for (const auto &sz : sizes)
        for (uint32_t top : {5u, (1u << bits) - 1}) {
            const auto s = randomFrame<T>(rng, sz[0], sz[1], top);
            for (int p = 0; p < 4; ++p)
                for (int c : {3, 4})
                    for (int rowOrder : {0, 1}) {
                        // Channel order follows from the parity of the other settings, which
                        // halves the number of runs. Each phase still meets both orders, since
                        // changing the channel count from 3 to 4 flips the parity.
                        const bool rgb = (p + c + rowOrder) % 2 != 0;
                        SCOPED_TRACE(caseName(sz[0], sz[1], p, c, rowOrder, rgb));
                        std::vector<T> out[2];
                        // Plain and fast form alternate on the shared pipeline, so each one starts
                        // with whatever the other left in the work areas.
                        for (int k = 0; k < 2; ++k) {
                            calvex::test::ScopedFlags f(k ? PRIVFLAG_SIMD : 0u);
                            out[k] = runAhd<T>(shared, rgb, p, sz[0], sz[1], s, bits, c, rowOrder);
                        }
                        ASSERT_EQ(out[0], out[1]);
                    }
        }
}

TEST(DemosaicAhd, FastFormEqualsPlainFormAcrossBands)
{
    fastEqualsPlainAcrossBands<uint8_t>(8);
    fastEqualsPlainAcrossBands<uint16_t>(12);
    fastEqualsPlainAcrossBands<uint16_t>(16);
}

// Adapts the entry to the signature that the shared family check calls. The depth arrives as an
// argument there and has to be moved into a pipeline, which is new for each call.
template <bool rgb>
void ahd16(uint8_t p, const uint8_t *t, int32_t w, int32_t h, const uint16_t *s, uint16_t *d,
           uint8_t bits, uint8_t c, uint8_t rowOrder)
{
    PLPipeline pl;
    pl.BitDepth = bits;
    pl.Wide = true;
    (rgb ? DemosaicAhdRgb16 : DemosaicAhdBgr16)(&pl, p, t, w, h, s, d, c, rowOrder);
}
// The 8-bit counterpart; the depth argument stays unnamed because the depth is fixed at 8.
template <bool rgb>
void ahd8(uint8_t p, const uint8_t *t, int32_t w, int32_t h, const uint8_t *s, uint8_t *d, uint8_t,
          uint8_t c, uint8_t rowOrder)
{
    PLPipeline pl;
    pl.BitDepth = 8;
    (rgb ? DemosaicAhdRgb8 : DemosaicAhdBgr8)(&pl, p, t, w, h, s, d, c, rowOrder);
}

TEST(DemosaicAhd, FamilyProperties)
{
    for (uint32_t flags : {0u, unsigned(PRIVFLAG_SIMD)}) {
        calvex::test::ScopedFlags f(flags);
        checkFamilyProperties<uint16_t>(ahd16<false>, ahd16<true>, 12);
        checkFamilyProperties<uint16_t>(ahd16<false>, ahd16<true>, 16);
        checkFamilyProperties<uint8_t>(ahd8<false>, ahd8<true>, 8);
    }
}

TEST(DemosaicAhd, ColourSpaceAsBuilt)
{
    // The expected luminance follows the max argument: full red gives 49 out of 255 and 795 out of
    // 4095, about the same fraction. Both chrominance values are expected to be 0 even for
    // saturated colours.
    struct Case {
        int r, g, b, max, y;
    };
    const Case cases[] = {
        {255, 0, 0, 255, 49},    {0, 0, 255, 255, 8}, {100, 100, 100, 255, 69},
        {4095, 0, 0, 4095, 795}, {0, 0, 0, 255, 0}, // below the offset: 0
    };
    for (const Case &k : cases) {
        int32_t v[3];
        calvex::ahdYCbCr(k.r, k.g, k.b, k.max, v);
        EXPECT_EQ(v[0], k.y) << k.r << " " << k.g << " " << k.b;
        EXPECT_EQ(v[1], 0);
        EXPECT_EQ(v[2], 0);
    }
    // The chrominance offsets exceed every chrominance term at every depth.
    std::mt19937 rng(1);
    // Random colours at nine depths support the rule on which the fast form rests: with both
    // chrominances at 0, the chrominance limits hold everywhere and comparing luminance alone
    // selects the same image.
    for (int bits = 8; bits <= 16; ++bits) {
        const int max = (1 << bits) - 1;
        for (int i = 0; i < 2000; ++i) {
            int32_t v[3];
            calvex::ahdYCbCr(int(rng() % (max + 1)), int(rng() % (max + 1)), int(rng() % (max + 1)),
                             max, v);
            ASSERT_EQ(v[1], 0);
            ASSERT_EQ(v[2], 0);
            ASSERT_LE(v[0], max);
        }
    }
}

// The value at R/B sites of a constant frame, away from the edge of the interior.
template <typename T> void checkConstant(int v, int bits, int wantGreenAtRb)
{
    const int w = 14, h = 12;
    for (int p = 0; p < 4; ++p)
        for (bool rgb : {false, true}) {
            const auto o =
                runFresh<T>(rgb, p, w, h, std::vector<T>(size_t(w) * h, T(v)), bits, 3, 1);
            const size_t stride = demosaicStrideOf<T>(w, 3);
            // Starts two pixels inside the interior, whose first index is 2, so the border's
            // differently computed green does not enter the checked neighbourhoods.
            for (int y = 4; y <= h - 5; ++y)
                for (int x = 4; x <= w - 5; ++x)
                    if (kDemosaicCell[p][y & 1][x & 1] != 1) {
                        // Green is the middle sample in RGB and in BGR, so the same index serves
                        // both channel orders.
                        EXPECT_EQ(o[stride * y + size_t(x) * 3 + 1], wantGreenAtRb)
                            << v << " at " << x << "," << y;
                    }
        }
}

TEST(DemosaicAhd, ConstantFrames)
{
    // A multiple of 4 passes through unchanged, everywhere.
    for (int p = 0; p < 4; ++p) {
        // For 4000 the shifts lose nothing: 3 * 2000 - 2 * 1000 = 4000. The check covers the 11 *
        // 3 = 33 samples of each row and leaves out its padding.
        const auto o =
            runFresh<uint16_t>(false, p, 11, 9, std::vector<uint16_t>(99, 4000), 12, 3, 0);
        for (int y = 0; y < 9; ++y)
            for (int i = 0; i < 33; ++i)
                EXPECT_EQ(o[demosaicStrideOf<uint16_t>(11, 3) * y + i], 4000);
    }
    // The separately shifted green terms: 101 gives 100, 102 gives 103.
    checkConstant<uint8_t>(101, 8, 100);
    checkConstant<uint8_t>(102, 8, 103);
    checkConstant<uint16_t>(101, 12, 100);
    checkConstant<uint16_t>(102, 12, 103);
}

void scratchFollowsTheFrame();

TEST(DemosaicAhd, ScratchFollowsTheFrame)
{
    for (uint32_t flags : {0u, unsigned(PRIVFLAG_SIMD)}) {
        calvex::test::ScopedFlags f(flags);
        scratchFollowsTheFrame();
    }
}

void scratchFollowsTheFrame()
{
    // 3 channels, then 4, then a larger frame, all in one pipeline whose model lists a small
    // largest frame: every result equals a fresh pipeline's, and the blocks grow to fit.
    WexocamModelV2 model{};
    // Two resolutions are listed, the larger being 16 x 12. The model is declared before the
    // pipeline that points to it, so it is destroyed later.
    model.preview = 2;
    model.res[0] = {16, 12};
    model.res[1] = {8, 6};
    PLPipeline pl;
    pl.Model = &model;
    std::mt19937 rng(21);
    struct Step {
        int w, h, c;
    };
    // The second step needs a fourth channel at the listed size, the third exceeds every listed
    // size, and the last is small again, so leftovers of the large frame surround its data in the
    // reused blocks.
    const Step steps[] = {{8, 6, 3}, {16, 12, 4}, {40, 31, 4}, {9, 7, 3}};
    for (const Step &k : steps) {
        SCOPED_TRACE(std::to_string(k.w) + "x" + std::to_string(k.h) + " c" + std::to_string(k.c));
        const auto s16 = randomFrame<uint16_t>(rng, k.w, k.h, 4095);
        EXPECT_EQ(runAhd<uint16_t>(pl, false, 1, k.w, k.h, s16, 12, k.c, 1),
                  runFresh<uint16_t>(false, 1, k.w, k.h, s16, 12, k.c, 1));
        // The stride counts samples, so the factor 2 turns the product into bytes for 16-bit
        // output.
        const size_t need = demosaicStrideOf<uint16_t>(k.w, k.c) * k.h * 2;
        EXPECT_GE(pl.AhdScratch[0].bytes, need);
        // This holds from the first step on: even the 8 x 6 frame has to leave room for the
        // model's largest one at three channels.
        EXPECT_GE(pl.AhdScratch[0].bytes, demosaicStrideOf<uint16_t>(16, 3) * 12 * 2);
        EXPECT_GE(pl.AhdScratch[7].bytes, size_t(k.w) * k.h * 2);
    }
    // No model is attached here, so the sizes of the work areas can only come from the frames
    // themselves.
    PLPipeline pl8;
    for (const Step &k : steps) {
        const auto s8 = randomFrame<uint8_t>(rng, k.w, k.h, 255);
        EXPECT_EQ(runAhd<uint8_t>(pl8, true, 2, k.w, k.h, s8, 8, k.c, 0),
                  runFresh<uint8_t>(true, 2, k.w, k.h, s8, 8, k.c, 0));
    }
}

} // namespace
