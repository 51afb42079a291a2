/*
 * Checks per-sample frame arithmetic: multiplying by a gain in which 4096 means 1.0, subtracting a
 * dark frame or a black level, and limiting the result to the sample range. The fixture tests run
 * once per instruction-set level: a kernel table is built from forced processor facts and wrapped
 * so that a kernel returning false hands the frame to the plain loop. A constant-value sweep
 * covers widths, alignments and guards, a random frame is compared with the plain loops, and
 * another test pins down which inputs a kernel refuses. The last tests call free functions
 * directly.
 */
#include "camlib/algo/raw_correct.h"

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "camlib/core/cpu_facts.h"

namespace
{

using calvex::CpuFacts;
using calvex::algo::RawCorrectKernels;
using calvex::algo::selectRawCorrectKernels;

enum class Path { Scalar, Sse2Only, Sse41, Avx2 };

// The default label covers Avx2, so control cannot run off the end. The strings become test-name
// suffixes, which gtest requires to be unique and free of spaces and punctuation.
std::string name(Path p)
{
    switch (p) {
    case Path::Scalar:
        return "Scalar";
    case Path::Sse2Only:
        return "Sse2Only";
    case Path::Sse41:
        return "Sse41";
    default:
        return "Avx2";
    }
}

// The stage's rule: the vector kernel when it takes the frame, else the plain loop. The
// scalar set is the switch turned off.
struct Stages {
    RawCorrectKernels k;
    // When false, the && in the methods below short-circuits: the kernel is not even called and
    // the plain loop handles the frame.
    bool vector = true;

    // The kernel's return value tells whether it did the work. A refusing kernel must leave the
    // samples as they were, because the plain loop then runs on the same buffer and would
    // otherwise apply the gain twice.
    void ffc16(int w, int h, uint16_t *s, uint8_t bits, const uint32_t *g) const
    {
        if (!(vector && k.ffcApply16(w, h, s, bits, g)))
            calvex::algo::ffcApply16Scalar(w, h, s, bits, g);
    }
    void ffc8(int w, int h, uint8_t *s, const uint32_t *g) const
    {
        // The 8-bit kernel still takes a bit depth, fixed at 8 here, while its plain loop has
        // none.
        if (!(vector && k.ffcApply8(w, h, s, 8, g)))
            calvex::algo::ffcApply8Scalar(w, h, s, g);
    }
    void dfc16(int w, int h, uint16_t *s, const uint16_t *d) const
    {
        // A kernel may refuse because the two frames sit at different offsets from a 32-byte
        // boundary; the plain loop then gives the result.
        if (!(vector && k.dfcApply16(w, h, s, d)))
            calvex::algo::dfcApply16Scalar(w, h, s, d);
    }
    void dfc8(int w, int h, uint8_t *s, const uint8_t *d) const
    {
        if (!(vector && k.dfcApply8(w, h, s, d)))
            calvex::algo::dfcApply8Scalar(w, h, s, d);
    }
};

class RawCorrectPath : public ::testing::TestWithParam<Path>
{
protected:
    // GTEST_SKIP returns from SetUp at once and gtest then leaves out the test body, so a skipped
    // level never reaches the selection at the end.
    void SetUp() override
    {
        const CpuFacts host = calvex::algo::hostCpuFacts();
        CpuFacts f;
        switch (GetParam()) {
        case Path::Scalar:
            st_.vector = false;
            break;
        case Path::Sse2Only:
            f = {false, false, false};
            break;
        case Path::Sse41:
            // The forced facts make real instructions run, so the host must have them; otherwise
            // the test would die on an illegal instruction instead of being skipped.
            if (!host.sse41)
                GTEST_SKIP() << "no SSE4.1";
            f = {true, true, false};
            break;
        case Path::Avx2:
            if (!host.avx2)
                GTEST_SKIP() << "no AVX2";
            f = {true, true, true};
            break;
        }
        // Needed on the Scalar path as well, since KernelTable calls the black-level entries
        // straight from this table and not through a fallback.
        st_.k = selectRawCorrectKernels(f);
    }
    Stages st_;
};

// One kernel case: a per-sample rule and the input values it is tried on.
template <typename T> struct Case {
    const char *what;
    uint32_t v;     // sample
    uint32_t other; // gain, dark value or black level
    T expected;
};

// Runs op on frames of every width 1..70 (one and three rows), at sample offsets 0..3 from a
// 32-byte boundary, with a guard sample before and after; every frame sample must equal
// expected and the guards must be untouched.
template <typename T, typename Op> void sweep(uint32_t v, uint32_t other, T expected, Op op)
{
    for (int h : {1, 3}) {
        // 70 bytes is two 32-byte vectors and a tail of 6, so the widths run from tail-only rows
        // to rows with several vector steps.
        for (int w = 1; w <= 70; ++w) {
            for (int off = 0; off < 4; ++off) {
                const size_t n = size_t(w) * h;
                // The 64 spare samples cover the worst case for bytes: up to 31 to reach the
                // boundary, one guard in front, an offset of 3 and one guard behind, 36 in all.
                std::vector<T> buf(n + 64, static_cast<T>(0x5A));
                // Start at a 32-byte boundary plus off samples, with one guard sample before.
                T *base = buf.data();
                while (reinterpret_cast<uintptr_t>(base) % 32 != 0)
                    ++base;
                // With off 0 the sample at the boundary itself is the front guard, so the frame
                // starts one sample past it; the starts are 1 to 4 samples past the boundary.
                T *s = base + 1 + off;
                for (size_t i = 0; i < n; ++i)
                    s[i] = static_cast<T>(v);
                op(w, h, s, other);
                // A failing ASSERT returns from sweep only, so the caller goes on with its next
                // sweep.
                for (size_t i = 0; i < n; ++i)
                    ASSERT_EQ(s[i], expected) << "w " << w << " h " << h << " off " << off;
                ASSERT_EQ(s[-1], static_cast<T>(0x5A));
                ASSERT_EQ(s[n], static_cast<T>(0x5A));
            }
        }
    }
}

TEST_P(RawCorrectPath, KernelTable)
{
    const Stages &st = st_;
    // Per-frame tables of the same shape as the frame, same alignment offset as the frame.
    auto ffc16 = [&](uint8_t bits) {
        // bits is captured by value because the returned lambda outlives the call that received
        // it.
        return [&st, bits](int w, int h, uint16_t *s, uint32_t g) {
            std::vector<uint32_t> gains(size_t(w) * h, g);
            st.ffc16(w, h, s, bits, gains.data());
        };
    };
    // 4095 x 8192 / 4096 = 8190, which is above the 12-bit maximum and becomes 4095. The next
    // lines show gain 1.0, gain 2.0 and the 16-bit limit, where 80000 becomes 65535.
    sweep<uint16_t>(4095, 8192, 4095, ffc16(12));
    sweep<uint16_t>(1000, 4096, 1000, ffc16(12));
    sweep<uint16_t>(1000, 8192, 2000, ffc16(12));
    sweep<uint16_t>(40000, 8192, 65535, ffc16(16));
    sweep<uint8_t>(200, 8192, 255, [&st](int w, int h, uint8_t *s, uint32_t g) {
        std::vector<uint32_t> gains(size_t(w) * h, g);
        st.ffc8(w, h, s, gains.data());
    });
    // Gain 0.5: 100 x 2048 / 4096 = 50.
    sweep<uint8_t>(100, 2048, 50, [&st](int w, int h, uint8_t *s, uint32_t g) {
        std::vector<uint32_t> gains(size_t(w) * h, g);
        st.ffc8(w, h, s, gains.data());
    });
    // The dark frame shares the frame's alignment offset, so the vector path takes it.
    auto dfc16 = [&st](int w, int h, uint16_t *s, uint32_t d) {
        std::vector<uint16_t> dark(size_t(w) * h + 64);
        uint16_t *dp = dark.data();
        // The walk is at most 15 samples for 16-bit data, well inside the 64 spare ones. Both
        // addresses are even, so stepping by two bytes is bound to meet the frame's offset.
        while (reinterpret_cast<uintptr_t>(dp) % 32 != reinterpret_cast<uintptr_t>(s) % 32)
            ++dp;
        std::fill_n(dp, size_t(w) * h, static_cast<uint16_t>(d));
        st.dfc16(w, h, s, dp);
    };
    // 3 - 7 has to stop at 0; a wrapping subtraction would give 65532.
    sweep<uint16_t>(3, 7, 0, dfc16);
    sweep<uint16_t>(3000, 7, 2993, dfc16);
    sweep<uint8_t>(3, 7, 0, [&st](int w, int h, uint8_t *s, uint32_t d) {
        std::vector<uint8_t> dark(size_t(w) * h + 64);
        uint8_t *dp = dark.data();
        while (reinterpret_cast<uintptr_t>(dp) % 32 != reinterpret_cast<uintptr_t>(s) % 32)
            ++dp;
        std::fill_n(dp, size_t(w) * h, static_cast<uint8_t>(d));
        st.dfc8(w, h, s, dp);
    });
    // These entries are called without a fallback, so on every path the table has to hold a
    // routine that handles all widths and offsets of the sweep by itself.
    const auto &k = st.k;
    sweep<uint16_t>(5, 10, 0, [&k](int w, int h, uint16_t *s, uint32_t b) {
        k.subtractBlack16(w, h, s, static_cast<uint16_t>(b));
    });
    sweep<uint16_t>(500, 10, 490, [&k](int w, int h, uint16_t *s, uint32_t b) {
        k.subtractBlack16(w, h, s, static_cast<uint16_t>(b));
    });
    sweep<uint8_t>(200, 10, 190, [&k](int w, int h, uint8_t *s, uint32_t b) {
        k.subtractBlack8(w, h, s, static_cast<uint8_t>(b));
    });
}

TEST_P(RawCorrectPath, RandomFramesMatchTheScalarLoops)
{
    // The fixed seed makes a failure repeatable. On the Scalar path both sides run the same loop,
    // so the comparison tells something only on the other paths.
    std::mt19937 rng(11);
    const int w = 67, h = 5;
    const size_t n = size_t(w) * h;
    std::vector<uint16_t> s16(n), d16(n);
    std::vector<uint8_t> s8(n), d8(n);
    std::vector<uint32_t> g(n);
    for (size_t i = 0; i < n; ++i) {
        s16[i] = static_cast<uint16_t>(rng());
        d16[i] = static_cast<uint16_t>(rng());
        s8[i] = static_cast<uint8_t>(rng());
        d8[i] = static_cast<uint8_t>(rng());
        // For 16-bit samples the largest product, 65535 x 1048575, is about 6.9e10 and passes
        // 2^32, so the kernels must wrap exactly like the plain loop.
        g[i] = rng() & 0xFFFFF; // up to x 256, products wrap modulo 2^32 as the rule says
    }
    // The routines work in place, so each side gets its own copy and the source stays intact for
    // the next comparison.
    auto ref16 = s16, got16 = s16;
    calvex::algo::ffcApply16Scalar(w, h, ref16.data(), 16, g.data());
    st_.ffc16(w, h, got16.data(), 16, g.data());
    EXPECT_EQ(got16, ref16);
    auto ref8 = s8, got8 = s8;
    calvex::algo::ffcApply8Scalar(w, h, ref8.data(), g.data());
    st_.ffc8(w, h, got8.data(), g.data());
    EXPECT_EQ(got8, ref8);
    ref16 = s16, got16 = s16;
    calvex::algo::dfcApply16Scalar(w, h, ref16.data(), d16.data());
    // The offsets of these two vectors are left to the allocator. If they differ the kernel may
    // refuse, and the fallback must still give equal samples.
    st_.dfc16(w, h, got16.data(), d16.data());
    EXPECT_EQ(got16, ref16);
    ref8 = s8, got8 = s8;
    calvex::algo::dfcApply8Scalar(w, h, ref8.data(), d8.data());
    st_.dfc8(w, h, got8.data(), d8.data());
    EXPECT_EQ(got8, ref8);
}

TEST_P(RawCorrectPath, WhatEachPathDeclines)
{
    std::vector<uint16_t> s(64 + 16, 100), d(64 + 16, 1);
    // Gain 4096 is 1.0, so the samples are still 100 after the gain call, whether it was taken or
    // refused.
    std::vector<uint32_t> g(64, 4096);
    const Path p = GetParam();
    if (p == Path::Scalar)
        return;
    // The gain kernel needs more than the lowest level offers: Sse2Only is refused, Sse41 and Avx2
    // are taken.
    EXPECT_EQ(st_.k.ffcApply16(8, 8, s.data(), 12, g.data()), p != Path::Sse2Only);
    // Dark frame one sample further from the alignment than the frame: declined, untouched.
    uint16_t *f = s.data();
    while (reinterpret_cast<uintptr_t>(f) % 32 != 0)
        ++f;
    uint16_t *dark = d.data();
    // The remainder is in bytes: 2 is one 16-bit sample past the boundary.
    while (reinterpret_cast<uintptr_t>(dark) % 32 != 2)
        ++dark;
    EXPECT_FALSE(st_.k.dfcApply16(8, 4, f, dark));
    EXPECT_EQ(f[0], 100);
    // Also refused: the frame is 2 bytes past the boundary and the dark frame 6.
    EXPECT_FALSE(st_.k.dfcApply16(8, 4, f + 1, dark + 2));
    // Same offset: taken.
    EXPECT_TRUE(st_.k.dfcApply16(8, 4, f + 1, dark));
    // 100 - 1 = 99. A value of 98 would mean that an earlier, refused call had subtracted as well.
    EXPECT_EQ(f[1], 99);
}

INSTANTIATE_TEST_SUITE_P(Paths, RawCorrectPath,
                         ::testing::Values(Path::Scalar, Path::Sse2Only, Path::Sse41, Path::Avx2),
                         [](const auto &info) { return name(info.param); });

TEST(SubtractDarkFrame16, ClampsBothWays)
{
    struct C {
        uint16_t v;
        int32_t o;
        uint8_t bits;
        uint16_t expected;
    };
    // Offsets are signed, so both ends can be hit: 5 - 10 stops at 0, 4090 + 10 = 4100 stops at
    // 4095, and 65530 + 10 = 65540 stops at 65535 instead of wrapping to 4.
    const C cases[] = {{5, 10, 12, 0},
                       {4090, -10, 12, 4095},
                       {100, -1, 12, 101},
                       {100, 30, 12, 70},
                       {65530, -10, 16, 65535}};
    for (const C &c : cases) {
        // The frame is two samples wide; the third is a guard that must survive.
        uint16_t s[3] = {c.v, c.v, 0x5A};
        const int32_t o[2] = {c.o, c.o};
        SubtractDarkFrame16(2, 1, s, o, c.bits);
        EXPECT_EQ(s[0], c.expected);
        EXPECT_EQ(s[1], c.expected);
        EXPECT_EQ(s[2], 0x5A);
    }
}

TEST(FfcGainQ12, GainsAndCaps)
{
    // The expected gain is total x 4096 / (own sum x count): 400 x 4096 / (100 x 4) = 4096.
    EXPECT_EQ(FfcGainQ12(12, 100, 100.0 * 4, 4), 4096u);   // uniform frame
    EXPECT_EQ(FfcGainQ12(12, 50, 100.0 * 4, 4), 8192u);    // half the class mean
    EXPECT_EQ(FfcGainQ12(12, 0, 100.0 * 4, 4), 409600u);   // sum 0 counts as 1
    // 4000 x 4096 / 4 = 4096000 exceeds the cap 2^20 - 1. The caps here are 2^(32 - bits) - 1,
    // which keeps sample x gain within 32 bits.
    EXPECT_EQ(FfcGainQ12(12, 0, 1000.0 * 4, 4), 1048575u); // ... and is capped
    EXPECT_EQ(FfcGainQ12(8, 0, 1e9, 1), 16777215u);
    EXPECT_EQ(FfcGainQ12(16, 0, 1e9, 1), 65535u);
    EXPECT_EQ(FfcGainQ12(12, 3, 10.0, 3), 4551u); // 10 x 4096 / 9 = 4551.1, truncated
}

TEST(InitFloatLut4, SameRoundedValueInAllFour)
{
    uint64_t src[256];
    // Values just above 2^40 need more than the 24 significant bits of a float, where neighbours
    // lie 131072 apart, so the conversion has to round and the tables must agree on the rounded
    // value.
    for (int k = 0; k < 256; ++k)
        src[k] = (uint64_t{1} << 40) + uint64_t(k) * 12345677u + 1;
    float a[256], b[256], c[256], d[256];
    InitFloatLut4(src, a, b, c, d);
    for (int k = 0; k < 256; ++k) {
        const float want = static_cast<float>(src[k]);
        EXPECT_EQ(a[k], want);
        EXPECT_EQ(b[k], want);
        EXPECT_EQ(c[k], want);
        EXPECT_EQ(d[k], want);
    }
}

} // namespace
