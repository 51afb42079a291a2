// The byte tables of the colour-pixel driver: every vector form gives the plain loop's bytes
// over random rows of every width class (shorter than a vector, at and around the vector
// widths, not a multiple of them), both pixel sizes, and leaves row padding alone.

#include "camlib/algo/byte_tables.h"

#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "camlib/core/cpu_facts.h"

namespace
{

using calvex::CpuFacts;
using calvex::algo::ByteTableRowsFn;
using calvex::algo::ByteTables3;
namespace simd = calvex::algo::simd;

// With uniform set, the second and third tables copy the first. That relies on k = 0 being filled
// before the others.
ByteTables3 randomTables(std::mt19937 &rng, bool uniform)
{
    ByteTables3 t;
    for (int k = 0; k < 3; ++k)
        for (int v = 0; v < 256; ++v)
            t.t[k][v] = uniform && k > 0 ? t.t[0][v] : static_cast<uint8_t>(rng());
    return t;
}

// A block of random pixel rows of w x ch bytes, with padding behind each row.
struct Rows {
    // The row is rounded up to 4 bytes and 5 more are added: w = 7 with 3 channels gives 24 + 5 =
    // 29. Padding is never empty, and rows after the first start at odd addresses relative to the
    // buffer.
    Rows(std::mt19937 &rng, int32_t w, int32_t rows, int ch)
        : w(w), rows(rows), ch(ch), stride(((size_t(w) * ch + 3) & ~size_t{3}) + 5),
          px(stride * size_t(rows))
    {
        // Padding gets random bytes too, so a write into it is likely to show.
        for (uint8_t &b : px)
            b = static_cast<uint8_t>(rng());
    }
    int32_t w, rows;
    int ch;
    // Must stay declared before px, whose size is computed from it.
    size_t stride;
    std::vector<uint8_t> px;
};

// The expected bytes are worked out here by hand. This matters because the vector forms are later
// judged against the plain loop.
TEST(ByteTables, PlainLoopMapsThreeChannelsAndKeepsTheRest)
{
    std::mt19937 rng(3);
    for (int ch : {3, 4}) {
        Rows r(rng, 7, 3, ch);
        const ByteTables3 t = randomTables(rng, false);
        std::vector<uint8_t> want = r.px;
        for (int32_t y = 0; y < r.rows; ++y)
            for (size_t i = 0; i < size_t(r.w) * ch; ++i) {
                // A fourth byte of a pixel, like the padding, is left as it was.
                uint8_t &b = want[size_t(y) * r.stride + i];
                if (i % ch < 3)
                    b = t.t[i % ch][b];
            }
        calvex::algo::byteTableRowsScalar(r.px.data(), r.w, r.rows, r.stride, ch, t);
        EXPECT_EQ(r.px, want) << ch;
    }
}

// After then, each entry of ab must be b applied to a's entry, so one pass equals a followed by b.
// The order matters, as random tables do not commute.
TEST(ByteTables, ComposedTablesEqualTwoPasses)
{
    std::mt19937 rng(4);
    const ByteTables3 a = randomTables(rng, false), b = randomTables(rng, false);
    ByteTables3 ab = a;
    ab.then(b.t[0], b.t[1], b.t[2]);
    Rows r(rng, 33, 2, 3);
    std::vector<uint8_t> twice = r.px;
    calvex::algo::byteTableRowsScalar(twice.data(), r.w, r.rows, r.stride, 3, a);
    calvex::algo::byteTableRowsScalar(twice.data(), r.w, r.rows, r.stride, 3, b);
    calvex::algo::byteTableRowsScalar(r.px.data(), r.w, r.rows, r.stride, 3, ab);
    EXPECT_EQ(r.px, twice);
    ByteTables3 id;
    id.identity();
    EXPECT_TRUE(id.uniform());
    EXPECT_FALSE(ab.uniform());
}

TEST(ByteTables, VectorFormsEqualThePlainLoop)
{
    const CpuFacts cpu = CpuFacts::detect();
    struct Form {
        const char *name;
        ByteTableRowsFn fn;
        // This form may be given only tables that are equal for all three channels.
        bool uniformOnly;
        // Calling a form that the processor lacks would stop the run with an illegal instruction,
        // so such forms are passed over.
        bool available;
    };
    const Form forms[] = {
        {"AVX-512 VBMI", simd::byteTableRowsAvx512Vbmi, false, cpu.avx512vbmi},
        {"AVX2, uniform", simd::byteTableRowsUniformAvx2, true, cpu.avx2},
    };
    const int32_t widths[] = {1,  2,  3,  5,  10, 11,  15,  16,  17,  21,  31,
                              32, 33, 63, 64, 65, 100, 191, 192, 193, 257, 1001};
    std::mt19937 rng(11);
    int ran = 0;
    for (const Form &f : forms) {
        if (!f.available)
            continue;
        ++ran;
        for (int ch : {3, 4})
            for (int32_t w : widths)
                for (int32_t rows : {1, 3}) {
                    Rows r(rng, w, rows, ch);
                    // Widths divisible by 3 use uniform tables, so the form without that
                    // restriction meets both kinds.
                    const ByteTables3 t = randomTables(rng, f.uniformOnly || w % 3 == 0);
                    std::vector<uint8_t> want = r.px;
                    calvex::algo::byteTableRowsScalar(want.data(), w, rows, r.stride, ch, t);
                    f.fn(r.px.data(), w, rows, r.stride, ch, t);
                    // Compares whole buffers, padding included.
                    ASSERT_EQ(r.px, want)
                        << f.name << ", " << ch << " bytes, w " << w << ", rows " << rows;
                }
    }
    // Reports a skip where no form ran, instead of a pass that compared nothing.
    if (!ran)
        GTEST_SKIP() << "no vector form on this processor";
}

// Uses made-up processor facts and compares function pointers without calling them, so it runs on
// any processor.
TEST(ByteTables, FormChosenFromTheProcessorFacts)
{
    CpuFacts none, avx2, vbmi;
    avx2.ssse3 = avx2.sse41 = avx2.avx2 = true;
    vbmi = avx2;
    vbmi.avx512vbmi = true;
    struct Case {
        const CpuFacts *cpu;
        bool simd;
        bool uniform;
        ByteTableRowsFn want;
    };
    // The VBMI form is chosen for both kinds of table, the AVX2 form for uniform ones only. A
    // false simd flag forces the plain loop whatever the processor offers.
    const Case cases[] = {
        {&vbmi, true, false, simd::byteTableRowsAvx512Vbmi},
        {&vbmi, true, true, simd::byteTableRowsAvx512Vbmi},
        {&vbmi, false, true, calvex::algo::byteTableRowsScalar},
        {&avx2, true, true, simd::byteTableRowsUniformAvx2},
        {&avx2, true, false, calvex::algo::byteTableRowsScalar},
        {&none, true, true, calvex::algo::byteTableRowsScalar},
    };
    for (const Case &c : cases)
        EXPECT_EQ(calvex::algo::selectByteTableRows(*c.cpu, c.simd, c.uniform), c.want)
            << &c - cases;
}

} // namespace
