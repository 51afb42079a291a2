#include "camlib/pipeline/demosaic_border.h"

#include <cstdint>
#include <random>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace
{

// The pipeline's BGR-order colour-code table (entry (y & 1) + 2 (x & 1) of each pattern).
constexpr uint8_t kBgrTable[16] = {1, 0, 2, 1, 2, 1, 1, 0, 0, 1, 1, 2, 1, 2, 0, 1};
// The same table for RGB order: colours 0 and 2 exchanged.
constexpr uint8_t kRgbTable[16] = {1, 2, 0, 1, 0, 1, 1, 2, 2, 1, 1, 0, 1, 0, 2, 1};
constexpr uint16_t kSentinel = 0xABu;

size_t stride16(int w, int c)
{
    return (size_t(w) * c + 1) & ~size_t{1};
}
size_t stride8(int w, int c)
{
    return ((size_t(w) * 8 * c + 31) & ~size_t{31}) / 8;
}

// The rule read plainly, one neighbour at a time: the own sample in its channel, every other
// channel the truncated mean of that colour among the neighbours inside the frame, limited to
// max; the border is the two outermost rows and columns.
template <typename T>
std::vector<T> plainBorder(const uint8_t *table, int p, int w, int h, const std::vector<T> &s,
                           uint32_t max, int c, int rowOrder, size_t stride, T fill)
{
    std::vector<T> out(stride * h, fill);
    const uint8_t *code = table + 4 * p;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (x >= 2 && x < w - 2 && y >= 2 && y < h - 2)
                continue;
            uint32_t sum[3] = {}, n[3] = {};
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int xx = x + dx, yy = y + dy;
                    if ((dx == 0 && dy == 0) || xx < 0 || yy < 0 || xx >= w || yy >= h)
                        continue;
                    const int ch = code[(yy & 1) + 2 * (xx & 1)];
                    sum[ch] += s[size_t(yy) * w + xx];
                    ++n[ch];
                }
            T *o = out.data() + stride * size_t(rowOrder ? y : h - 1 - y) + size_t(x) * c;
            const int own = code[(y & 1) + 2 * (x & 1)];
            for (int ch = 0; ch < 3; ++ch) {
                const uint32_t mean = n[ch] ? sum[ch] / n[ch] : 0;
                o[ch] = ch == own ? s[size_t(y) * w + x] : T(mean > max ? max : mean);
            }
        }
    return out;
}

TEST(DemosaicBorder, SmallFramesAreLeftAlone)
{
    for (auto [w, h] : {std::pair{3, 9}, {9, 3}, {2, 2}, {1, 1}}) {
        std::vector<uint16_t> s(size_t(w) * h, 100);
        std::vector<uint16_t> out(stride16(w, 3) * h, kSentinel);
        DemosaicBorder16(0, kBgrTable, s.data(), out.data(), w, h, 12, 3, 1);
        for (uint16_t v : out)
            EXPECT_EQ(v, kSentinel);
    }
}

TEST(DemosaicBorder, MeansAreLimitedToTheDepth)
{
    // Samples above the 10-bit maximum: a mean is clamped to 1023, the own sample is not.
    std::vector<uint16_t> s(6 * 6, 2000);
    std::vector<uint16_t> out(stride16(6, 3) * 6, 0);
    DemosaicBorder16(1, kBgrTable, s.data(), out.data(), 6, 6, 10, 3, 1);
    // (0, 0) of pattern 1 is R: own colour in channel 2 (BGR), G and B means clamped.
    EXPECT_EQ(out[2], 2000);
    EXPECT_EQ(out[1], 1023);
    EXPECT_EQ(out[0], 1023);
}

// Every border pixel, corners and edges of frames just big enough and of odd sizes, for both
// channel orders, all four patterns, 3 and 4 channels and both row orders, equals the plain
// reading; samples above the depth's maximum test the limit.
TEST(DemosaicBorder, EqualsThePlainReading)
{
    std::mt19937 rng(7);
    const int sizes[][2] = {{4, 4}, {5, 7}, {9, 6}, {33, 8}, {8, 33}};
    for (const uint8_t *table : {kBgrTable, kRgbTable})
        for (const auto &sz : sizes) {
            const int w = sz[0], h = sz[1];
            std::vector<uint16_t> s16(size_t(w) * h);
            std::vector<uint8_t> s8(s16.size());
            for (size_t i = 0; i < s16.size(); ++i) {
                s16[i] = uint16_t(rng() & 0x1FFF);
                s8[i] = uint8_t(rng());
            }
            for (int p = 0; p < 4; ++p)
                for (int c : {3, 4})
                    for (int rowOrder : {0, 1}) {
                        SCOPED_TRACE(::testing::Message() << w << "x" << h << " p" << p << " c"
                                                          << c << " order " << rowOrder);
                        std::vector<uint16_t> got16(stride16(w, c) * h, kSentinel);
                        DemosaicBorder16(uint8_t(p), table, s16.data(), got16.data(), w, h, 12,
                                         uint8_t(c), uint8_t(rowOrder));
                        EXPECT_EQ(got16, plainBorder<uint16_t>(table, p, w, h, s16, 4095, c,
                                                               rowOrder, stride16(w, c),
                                                               kSentinel));
                        std::vector<uint8_t> got8(stride8(w, c) * h, uint8_t(kSentinel));
                        DemosaicBorder8(uint8_t(p), table, s8.data(), got8.data(), w, h, 8,
                                        uint8_t(c), uint8_t(rowOrder));
                        EXPECT_EQ(got8, plainBorder<uint8_t>(table, p, w, h, s8, 255, c, rowOrder,
                                                             stride8(w, c), uint8_t(kSentinel)));
                    }
        }
}

// Border rows asked for a row at a time, as the frame kernels do, with the pattern and the
// table changing from one call to the next (two frames written row by row side by side, each
// through its own bands), equal the plain reading: nothing made for one table is used for
// another.
TEST(DemosaicBorder, RowsAtATimeFollowTheirOwnTable)
{
    std::mt19937 rng(11);
    const int w = 13, h = 11;
    std::vector<uint8_t> s(size_t(w) * h);
    for (uint8_t &v : s)
        v = uint8_t(rng());
    for (int p = 0; p < 4; ++p)
        for (int rowOrder : {0, 1}) {
            SCOPED_TRACE(::testing::Message() << "p" << p << " order " << rowOrder);
            const int q = (p + 1) & 3; // the other frame's pattern
            std::vector<uint8_t> a(stride8(w, 3) * h, uint8_t(kSentinel)), b(a);
            const DemosaicBorderBands bandsA(uint8_t(p), kBgrTable, w, h, 8, 3, uint8_t(rowOrder));
            const DemosaicBorderBands bandsB(uint8_t(q), kRgbTable, w, h, 8, 3, uint8_t(rowOrder));
            for (int y = 0; y < h; ++y) {
                bandsA.rows(s.data(), a.data(), y, y + 1);
                bandsB.rows(s.data(), b.data(), y, y + 1);
            }
            EXPECT_EQ(a, plainBorder<uint8_t>(kBgrTable, p, w, h, s, 255, 3, rowOrder,
                                              stride8(w, 3), uint8_t(kSentinel)));
            EXPECT_EQ(b, plainBorder<uint8_t>(kRgbTable, q, w, h, s, 255, 3, rowOrder,
                                              stride8(w, 3), uint8_t(kSentinel)));
        }
}

// Threads writing borders of their own frames with their own tables at the same time each get
// their own plain reading.
TEST(DemosaicBorder, ThreadsWithOtherTablesDoNotMix)
{
    const int w = 9, h = 40;
    std::vector<uint16_t> s(size_t(w) * h);
    std::mt19937 rng(5);
    for (uint16_t &v : s)
        v = uint16_t(rng() & 0xFFF);
    struct Job {
        const uint8_t *table;
        int p;
        std::vector<uint16_t> out;
    };
    Job jobs[4] = {{kBgrTable, 0, {}}, {kRgbTable, 1, {}}, {kBgrTable, 2, {}}, {kRgbTable, 3, {}}};
    std::vector<std::thread> threads;
    for (Job &job : jobs)
        threads.emplace_back([&job, &s] {
            for (int round = 0; round < 200; ++round) {
                job.out.assign(stride16(w, 3) * h, kSentinel);
                const DemosaicBorderBands bands(uint8_t(job.p), job.table, w, h, 12, 3, 1);
                for (int y = 0; y < h; ++y)
                    bands.rows(s.data(), job.out.data(), y, y + 1);
            }
        });
    for (std::thread &t : threads)
        t.join();
    for (const Job &job : jobs) {
        SCOPED_TRACE(::testing::Message() << "p" << job.p);
        EXPECT_EQ(job.out, plainBorder<uint16_t>(job.table, job.p, w, h, s, 4095, 3, 1,
                                                 stride16(w, 3), kSentinel));
    }
}

} // namespace
