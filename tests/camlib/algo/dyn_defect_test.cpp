/*
 * Checks the four dynamic defect-pixel kernels, which replace a sample when it is dark or hot
 * against all its same-channel neighbours at distance 2. A table describes each kernel's layout,
 * and an adapter runs it on a buffer of 32-bit samples, so the parameterised tests share one frame
 * type for 8-bit and 16-bit data. Hand-made frames pin single decisions, and random frames are
 * compared with a plain reference, with the SIMD flag off and on. The last tests call for one
 * layout or a 16-bit range.
 */
#include "camlib/algo/dyn_defect.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "camlib/api/calvexcam_types.h"
#include "tests/camlib/pipeline/pl_test_util.h"

namespace
{

// One kernel seen through a common frame: w x h pixels of `channels` corrected samples,
// `step` samples per pixel and `stride` samples per row.
struct Kernel {
    const char *name;
    int step;
    int channels;
    size_t (*stride)(int w);
    std::function<void(std::vector<uint32_t> &, int, int, uint8_t, uint8_t)> run;
};

// Narrows the whole buffer to T, padding included, lets K correct that copy in place and widens
// the result back. Stray writes to padding or to a fourth channel therefore stay visible to the
// caller.
template <typename T, void (*K)(T *, int32_t, int32_t, uint8_t, uint8_t)>
std::function<void(std::vector<uint32_t> &, int, int, uint8_t, uint8_t)> adapt()
{
    return [](std::vector<uint32_t> &buf, int w, int h, uint8_t t1, uint8_t t2) {
        std::vector<T> s(buf.begin(), buf.end());
        K(s.data(), w, h, t1, t2);
        std::copy(s.begin(), s.end(), buf.begin());
    };
}

// Strides count samples, not bytes, and round a row up to a multiple of four bytes: width 7 gives
// 8 samples for DynDefect16 and DynDefect8, and 22 for DynDefectRgb48. Four 16-bit samples per
// pixel need no rounding.
const Kernel kKernels[] = {
    {"DynDefect16", 1, 1, [](int w) { return size_t(w + 1) & ~size_t{1}; },
     adapt<uint16_t, DynDefect16>()},
    {"DynDefect8", 1, 1, [](int w) { return size_t(w + 3) & ~size_t{3}; },
     adapt<uint8_t, DynDefect8>()},
    {"DynDefectRgb48", 3, 3, [](int w) { return size_t(3 * w + 1) & ~size_t{1}; },
     adapt<uint16_t, DynDefectRgb48>()},
    {"DynDefectRgb64", 4, 3, [](int w) { return size_t(4 * w); },
     adapt<uint16_t, DynDefectRgb64>()},
};

struct Frame {
    // A reference into the static table, so copying a Frame duplicates only its samples and both
    // copies run the same kernel.
    const Kernel &k;
    int w, h;
    std::vector<uint32_t> s;
    Frame(const Kernel &kernel, int width, int height, uint32_t fill)
        : k(kernel), w(width), h(height), s(kernel.stride(width) * height, fill)
    {
    }
    uint32_t &at(int x, int y, int ch = 0) { return s[k.stride(w) * y + size_t(x) * k.step + ch]; }
    void run(uint8_t t1, uint8_t t2) { k.run(s, w, h, t1, t2); }
};

// The eight same-channel neighbours at distance 2 of (x, y).
void setNeighbours(Frame &f, int x, int y, const std::vector<uint32_t> &v, int ch = 0)
{
    // Fills row by row from the top left, skipping the centre. The caller must supply eight values
    // and keep (x, y) at least two pixels from every edge.
    size_t i = 0;
    for (int dy = -2; dy <= 2; dy += 2)
        for (int dx = -2; dx <= 2; dx += 2)
            if (dx || dy)
                f.at(x + dx, y + dy, ch) = v[i++];
}

class DynDefectKernels : public ::testing::TestWithParam<size_t>
{
protected:
    const Kernel &k() const { return kKernels[GetParam()]; }
};

TEST_P(DynDefectKernels, DarkAndHotSamples)
{
    // Values stay within 8 bits for the 8-bit kernel.
    struct Case {
        const char *what;
        uint8_t t1, t2;
        uint32_t centre;
        std::vector<uint32_t> neighbours;
        uint32_t expected;
    };
    // With T1 = 50 a centre of 100 is dark against 250 (limit 125) but not against 150 (limit 75),
    // and that single dissent keeps it. With T2 = 50 a centre of 250 is hot only if every
    // neighbour is below 125, so a neighbour of exactly 125 keeps it. Zero thresholds make both
    // limits 0, which no unsigned sample is below.
    const std::vector<Case> cases = {
        {"dark among 250s", 50, 0, 100, {250, 250, 250, 250, 250, 250, 250, 250}, 250},
        {"one neighbour too dark to judge",
         50,
         0,
         100,
         {250, 250, 250, 150, 250, 250, 250, 250},
         100},
        {"hot, median of eight", 0, 50, 250, {10, 10, 12, 13, 14, 15, 16, 40}, 13},
        {"not hot: one neighbour at half", 0, 50, 250, {10, 10, 12, 13, 14, 15, 16, 125}, 250},
        {"thresholds off", 0, 0, 0, {250, 250, 250, 250, 250, 250, 250, 250}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // One channel at a time is set while the others stay 0, so a kernel that mixed channels
        // would see zeros among the neighbours.
        for (int ch = 0; ch < k().channels; ++ch) {
            Frame f(k(), 9, 9, 0);
            setNeighbours(f, 4, 4, c.neighbours, ch);
            f.at(4, 4, ch) = c.centre;
            f.run(c.t1, c.t2);
            EXPECT_EQ(f.at(4, 4, ch), c.expected) << "channel " << ch;
        }
    }
}

TEST_P(DynDefectKernels, CornerPixelHasThreeNeighbours)
{
    // From (1, 1) a step of -2 leaves the frame, so only (3, 1), (1, 3) and (3, 3) count. The
    // darkest gives a limit of 50, still above 10, so all three agree.
    Frame f(k(), 6, 6, 200);
    f.at(1, 1) = 10;
    f.at(3, 1) = 100;
    f.at(1, 3) = 150;
    f.at(3, 3) = 120;
    f.run(50, 0);
    EXPECT_EQ(f.at(1, 1), 120); // the middle of 100, 120, 150
}

TEST_P(DynDefectKernels, OuterRowsAndColumnsAndTinyFramesStay)
{
    Frame f(k(), 7, 7, 200);
    for (int i = 0; i < 7; ++i) {
        f.at(i, 0) = f.at(0, i) = f.at(i, 6) = f.at(6, i) = 1;
    }
    const auto before = f.s;
    f.run(50, 50);
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(f.at(i, 0), 1u);
        EXPECT_EQ(f.at(0, i), 1u);
        EXPECT_EQ(f.at(i, 6), 1u);
        EXPECT_EQ(f.at(6, i), 1u);
    }
    // In the 3x3 frame the only inner pixel has no neighbour at distance 2; in the other two, (1,
    // 1) lies on the outer column or row.
    for (auto [w, h] : {std::pair{3, 3}, {2, 9}, {9, 2}}) {
        Frame t(k(), w, h, 200);
        t.at(1, 1) = 1;
        const auto b = t.s;
        t.run(50, 50);
        EXPECT_EQ(t.s, b);
    }
}

// The rule read plainly: count the neighbours each sample is dark against, and among the
// others those below T2 % of it; replace by the median when either count is all of them.
std::vector<uint32_t> reference(const Kernel &k, std::vector<uint32_t> s, int w, int h, uint8_t t1,
                                uint8_t t2)
{
    const size_t stride = k.stride(w);
    // Scaled in double before multiplying by a sample, because rounding decides ties, as
    // ComparisonsInDoublePrecision shows.
    const double f1 = t1 * 0.01, f2 = t2 * 0.01;
    for (int y = 1; y <= h - 2; ++y)
        for (int x = 1; x <= w - 2; ++x)
            for (int ch = 0; ch < k.channels; ++ch) {
                // A reference into the working frame: a corrected value is what later samples read
                // as their neighbour, so the scan order (rows, then columns) is part of the
                // expected result.
                uint32_t &v = s[stride * y + size_t(x) * k.step + ch];
                std::vector<uint32_t> n;
                for (int dy = -2; dy <= 2; dy += 2)
                    for (int dx = -2; dx <= 2; dx += 2)
                        if ((dx || dy) && x + dx >= 0 && x + dx < w && y + dy >= 0 && y + dy < h)
                            n.push_back(s[stride * (y + dy) + size_t(x + dx) * k.step + ch]);
                size_t o = 0, m = 0;
                for (uint32_t q : n) {
                    if (v < f1 * q)
                        ++o;
                    else if (q < f2 * v)
                        ++m;
                }
                // The empty check matters: with no neighbours both counts would equal the size 0
                // and the median would index an empty list.
                if (!n.empty() && (o == n.size() || m == n.size())) {
                    std::sort(n.begin(), n.end());
                    const size_t c = n.size();
                    // An odd count takes the middle value; an even one takes the mean of the
                    // middle two, rounded down, so 13 and 14 give 13.
                    v = c & 1 ? n[c / 2] : (n[c / 2 - 1] + n[c / 2]) >> 1;
                }
            }
    return s;
}

TEST_P(DynDefectKernels, RandomFramesFollowThePlainRuleOnBothPaths)
{
    std::mt19937 rng(17);
    for (auto [w, h] : {std::pair{53, 41}, {4, 7}, {5, 5}, {70, 6}}) {
        for (auto [t1, t2] :
             {std::pair<uint8_t, uint8_t>{50, 50}, {30, 0}, {0, 70}, {100, 100}, {7, 93}}) {
            Frame f(k(), w, h, 0);
            // Picks out the 8-bit kernel: its one-pixel row is padded to 4 samples. DynDefectRgb48
            // and DynDefectRgb64 also have a stride of 4 there, hence the test on step.
            const uint32_t top = k().stride(1) == 4 && k().step == 1 ? 255 : 4000;
            // Background of 100 to 139 goes into padding and fourth samples too, and the
            // comparison covers the full buffer, so a change to either fails the test.
            for (auto &v : f.s)
                v = 100 + rng() % 40;
            for (int i = 0; i < w * h / 6; ++i) // spikes, dark and bright
                f.at(int(rng() % w), int(rng() % h), int(rng() % k().channels)) =
                    rng() & 1 ? uint32_t(rng() % 20) : top - rng() % 50;
            const auto want = reference(k(), f.s, w, h, t1, t2);
            for (uint32_t flags : {0u, unsigned(PRIVFLAG_SIMD)}) {
                calvex::test::ScopedFlags scoped(flags);
                // Kernels work in place, so each flag setting needs its own copy of the
                // uncorrected frame.
                Frame g = f;
                g.run(t1, t2);
                EXPECT_EQ(g.s, want) << w << "x" << h << " T1 " << int(t1) << " T2 " << int(t2)
                                     << " flags " << flags;
            }
        }
    }
}

// The range must match the number of entries in kKernels, or a new kernel goes untested. The names
// become test name suffixes, so they must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(All, DynDefectKernels, ::testing::Range<size_t>(0, 4),
                         [](const auto &info) { return std::string(kKernels[info.param].name); });

TEST(DynDefect, HotMedianOfEvenNeighboursOnSixteenBits)
{
    // Uses values beyond 8 bits: the limit is 500, and even the neighbour of 400 is below it.
    Frame f(kKernels[0], 9, 9, 0);
    setNeighbours(f, 4, 4, {100, 100, 120, 130, 140, 150, 160, 400});
    f.at(4, 4) = 1000;
    f.run(0, 50);
    EXPECT_EQ(f.at(4, 4), 135u); // (130 + 140) >> 1
}

TEST(DynDefect, Rgb64KeepsTheFourthChannel)
{
    std::vector<uint16_t> s(4 * 7 * 7, 200);
    for (size_t i = 3; i < s.size(); i += 4)
        s[i] = 7;
    // Against fourth samples of 7 the dark limit is 3.5, so a kernel that treated this channel
    // like the others would replace the 1 by 7.
    s[(4 * 7 + 3) * 4 + 3] = 1; // fourth sample of the centre
    s[(3 * 7 + 3) * 4 + 0] = 5; // a dark R sample
    DynDefectRgb64(s.data(), 7, 7, 50, 50);
    EXPECT_EQ(s[(3 * 7 + 3) * 4 + 0], 200);
    for (size_t i = 3; i < s.size(); i += 4)
        EXPECT_EQ(s[i], i == (4 * 7 + 3) * 4 + 3 ? 1 : 7);
}

TEST(DynDefect, OddWidthSixteenBitRowsHaveOnePaddingSample)
{
    // Width 7: rows of 8 samples. The padding sample is never a neighbour nor written.
    std::vector<uint16_t> s(8 * 7, 200);
    for (int y = 0; y < 7; ++y)
        s[8 * y + 7] = 1;
    s[8 * 3 + 3] = 5;
    DynDefect16(s.data(), 7, 7, 50, 0);
    EXPECT_EQ(s[8 * 3 + 3], 200);
    for (int y = 0; y < 7; ++y)
        EXPECT_EQ(s[8 * y + 7], 1);
}

TEST(DynDefect, ComparisonsInDoublePrecision)
{
    // T1 = 7: 0.07 x 100 is 7.000000000000001 in double precision, so a 7 among 100s is
    // dark; an integer rule (7 < 7) would keep it.
    ASSERT_GT(7 * 0.01 * 100, 7.0);
    // Width 7 takes rows of 8 samples here. All eight neighbours of (3, 3) are 100, so the outcome
    // rests on that one comparison.
    std::vector<uint16_t> s(8 * 7, 100);
    s[8 * 3 + 3] = 7;
    DynDefect16(s.data(), 7, 7, 7, 0);
    EXPECT_EQ(s[8 * 3 + 3], 100);
}

} // namespace
