/*
 * Checks in-place sample operations (wrapping subtraction, left shift, inversion), narrowing of
 * 16-bit samples to bytes, and expansion of packed 12-bit samples to 16-bit words. The fixture
 * forces a kernel table for one instruction-set path and confirms that it was chosen; its tests
 * then compare whole buffers with references computed here, so stray writes to padding or guards
 * show up too. Hand-computed values back up the references. The tests outside the fixture check
 * which functions a table holds, when a vector routine refuses, and that the global functions
 * agree.
 */
#include "camlib/algo/raw_prep.h"

#include <cstdint>
#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "camlib/core/cpu_facts.h"

namespace calvex::algo
{
// Readable test names in failure messages.
void PrintTo(SimdPath p, std::ostream *os)
{
    *os << (p == SimdPath::Avx2 ? "Avx2" : p == SimdPath::Sse ? "Sse" : "Scalar");
}
} // namespace calvex::algo

namespace
{

using calvex::CpuFacts;
using calvex::algo::RawPrepKernels;
using calvex::algo::selectRawPrepKernels;
using calvex::algo::SimdPath;

// PrintToString finds PrintTo through the enum's namespace, so failure messages and test-name
// suffixes share the same strings.
std::string pathName(SimdPath p)
{
    return ::testing::PrintToString(p);
}

// The kernels of one path, forced through the processor facts the table is built from.
class RawPrepPath : public ::testing::TestWithParam<SimdPath>
{
protected:
    void SetUp() override
    {
        // The host's features decide only whether a path can run; the table itself is built from
        // the forced facts.
        const CpuFacts host = calvex::algo::hostCpuFacts();
        CpuFacts forced;
        switch (GetParam()) {
        case SimdPath::Avx2:
            if (!host.avx2)
                GTEST_SKIP() << "processor has no AVX2";
            forced = {true, true, true};
            break;
        case SimdPath::Sse:
            if (!host.ssse3)
                GTEST_SKIP() << "processor has no SSSE3";
            // This path needs SSSE3 alone, so the SSE4.1 fact is passed on as the host reports it
            // and kernels are not promised an instruction that is absent.
            forced = {true, host.sse41, false};
            break;
        case SimdPath::Scalar:
            break;
        }
        // The second argument turns vector code on or off; Scalar relies on it and leaves the
        // facts at their defaults.
        k_ = selectRawPrepKernels(forced, GetParam() != SimdPath::Scalar);
        // Without this check, a selection that fell back to another path would let the tests pass
        // without running the intended kernels.
        ASSERT_EQ(k_.path, GetParam());
    }

    RawPrepKernels k_;
};

// ---------------------------------------------------------------------------------------
// Element-wise kernels against a reference written here.

enum class Op { Offset16, Offset8, Pad16, Negative16, NegativeBmp };

struct OpCase {
    const char *name;
    Op op;
    // Read differently by each operation and ignored by NegativeBmp.
    uint32_t param; // offset, shift or depth
};

// Reference for one sample. Results wrap at the sample width and are not clamped, so 0 - 1 gives
// 65535 or 255.
uint32_t apply(Op op, uint32_t param, uint32_t v)
{
    switch (op) {
    case Op::Offset16:
        // Masking drops the upper bits of the offset as well: 0x51234 acts as 0x1234.
        return (v - param) & 0xFFFF;
    case Op::Offset8:
        return (v - param) & 0xFF;
    case Op::Pad16:
        // Shifts of 16 or more are answered with 0 before the shift, which also keeps the count
        // below the 32-bit width, where the language leaves the result undefined.
        return param >= 16 ? 0 : (v << param) & 0xFFFF;
    case Op::Negative16:
        // The maximum for the depth minus the sample: depth 12 gives 0xFFFF >> 4 = 4095. A sample
        // above it wraps, so 4096 becomes 65535. The depth must not exceed 16, or the shift count
        // would wrap to a huge number.
        return ((0xFFFFu >> (16 - param)) - v) & 0xFFFF;
    case Op::NegativeBmp:
        return 255 - v;
    }
    // Reached only with a value outside the enum, as all five enumerators return above.
    return 0;
}

// Decides which sample type a test allocates; it has to agree with the pointer that runOp uses for
// the same operation.
bool is16(Op op)
{
    return op == Op::Offset16 || op == Op::Pad16 || op == Op::Negative16;
}

void runOp(const RawPrepKernels &k, Op op, uint32_t param, void *buf, uint32_t w, uint32_t h,
           uint8_t channels)
{
    // Both views are formed up front, but only the one matching the operation is used, so buf must
    // hold samples of that width.
    auto *p16 = static_cast<uint16_t *>(buf);
    auto *p8 = static_cast<uint8_t *>(buf);
    switch (op) {
    case Op::Offset16:
        k.blackLevel16(p16, w, h, channels, param);
        break;
    case Op::Offset8:
        // The 8-bit black-level kernel takes signed dimensions, unlike the others here.
        k.blackLevel8(p8, static_cast<int32_t>(w), static_cast<int32_t>(h), channels, param);
        break;
    case Op::Pad16:
        k.shiftUp16(p16, w, h, channels, static_cast<uint16_t>(param));
        break;
    case Op::Negative16:
        k.negative16(p16, w, h, channels, static_cast<uint8_t>(param));
        break;
    case Op::NegativeBmp:
        k.negativeBmp(p8, w, h, channels);
        break;
    }
}

// A frame placed `lead` samples into a guarded allocation, so starts fall on every
// alignment; guards, row padding and everything past the frame must stay as they were.
template <typename T> struct GuardedFrame {
    // Counted in samples, not bytes, and placed on both sides of the frame.
    static constexpr size_t kGuard = 64;
    std::vector<T> mem;
    size_t lead, stride, rows, n;

    GuardedFrame(size_t n_, size_t stride_, size_t rows_, size_t lead_, std::mt19937 &rng)
        : lead(lead_), stride(stride_), rows(rows_), n(n_)
    {
        mem.resize(kGuard + lead + stride * rows + kGuard);
        // Random guards and padding make a stray write likely to change a value, which a constant
        // fill could hide if the same constant were written.
        for (auto &v : mem)
            v = static_cast<T>(rng());
    }
    T *frame() { return mem.data() + kGuard + lead; }
    // Position in mem, not relative to frame(), so the same index also works on a copy of mem.
    size_t index(size_t r, size_t i) const { return kGuard + lead + r * stride + i; }
};

template <typename T>
void checkOp(const RawPrepKernels &k, const OpCase &c, uint32_t w, uint32_t h, uint8_t channels,
             size_t lead, std::mt19937 &rng)
{
    const size_t n = size_t{w} * channels;
    // Rows are padded to a multiple of four bytes: 5 samples take 6 words at 16 bits, or 8 bytes
    // at 8 bits.
    const size_t stride = sizeof(T) == 2 ? n + (n & 1) : (n + 3) & ~size_t{3};
    GuardedFrame<T> f(n, stride, h, lead, rng);
    // The copy is taken before the kernel runs, and only the frame's samples are then changed in
    // it, so padding and guards are expected to keep their values.
    std::vector<T> expected = f.mem;
    for (size_t r = 0; r < h; ++r)
        for (size_t i = 0; i < n; ++i)
            expected[f.index(r, i)] = static_cast<T>(apply(c.op, c.param, expected[f.index(r, i)]));
    runOp(k, c.op, c.param, f.frame(), w, h, channels);
    // Comparing the entire allocation covers the samples, the row padding and the guards in one
    // step.
    ASSERT_EQ(f.mem, expected) << c.name << " w " << w << " h " << h << " ch " << int(channels)
                               << " lead " << lead;
}

// The offsets 0x51234 and 0x19C have bits above the sample width, which must be ignored; 0x19C
// acts as 0x9C. A shift of 16 must clear the samples.
const OpCase kOps[] = {
    {"zero offset 16", Op::Offset16, 1},     {"zero offset 16 by 0x1234", Op::Offset16, 0x51234},
    {"zero offset 8", Op::Offset8, 1},       {"zero offset 8 by 0x9C", Op::Offset8, 0x19C},
    {"padding 12-bit", Op::Pad16, 4},        {"padding 10-bit", Op::Pad16, 6},
    {"shift 16 clears", Op::Pad16, 16},      {"negative 12-bit", Op::Negative16, 12},
    {"negative 16-bit", Op::Negative16, 16}, {"negative 8", Op::NegativeBmp, 0},
};

TEST_P(RawPrepPath, ElementKernelsChangeEverySampleOnceAndNothingElse)
{
    std::mt19937 rng(12345);
    // The step through the leads changes with the width to limit the number of runs: w = 5 steps
    // by 1 and tries all 16 leads, while w = 4 steps by 5 and tries 0, 5, 10 and 15.
    for (const OpCase &c : kOps)
        for (uint32_t w = 1; w <= 70; ++w)
            for (uint8_t channels : {1, 3, 4})
                for (uint32_t h : {1u, 3u})
                    for (size_t lead = 0; lead < 16; lead += (w % 5) + 1) {
                        if (is16(c.op))
                            checkOp<uint16_t>(k_, c, w, h, channels, lead, rng);
                        else
                            checkOp<uint8_t>(k_, c, w, h, channels, lead, rng);
                        // An ASSERT inside checkOp leaves only checkOp, so the loops have to be
                        // stopped here or one defect would be reported thousands of times.
                        if (HasFatalFailure())
                            return;
                    }
}

TEST_P(RawPrepPath, LargeFramesMatchTheReference)
{
    // Long runs where the vector body does nearly everything, contiguous and padded rows.
    std::mt19937 rng(777);
    // A width of 640 has no row padding; 643 and 1921 are padded in both sample sizes, for example
    // 643 to 644.
    for (const OpCase &c : kOps)
        for (auto [w, h] : {std::pair{640u, 5u}, std::pair{643u, 5u}, std::pair{1921u, 3u}})
            for (size_t lead : {0u, 5u}) {
                if (is16(c.op))
                    checkOp<uint16_t>(k_, c, w, h, 1, lead, rng);
                else
                    checkOp<uint8_t>(k_, c, w, h, 1, lead, rng);
            }
}

struct Golden {
    const char *name;
    Op op;
    uint32_t param, in, out;
};

TEST_P(RawPrepPath, ElementKernelGoldens)
{
    // Fixed numbers guard against an error shared by the kernels and apply(): 4095 << 4 = 65520,
    // 1023 << 6 = 65472, 255 - 0x5A = 0xA5.
    const Golden cases[] = {
        {"offset 1 on 0 wraps", Op::Offset16, 1, 0, 65535},
        {"offset 1 on 100", Op::Offset16, 1, 100, 99},
        {"8-bit offset 1 on 0 wraps", Op::Offset8, 1, 0, 255},
        {"8-bit offset 1 on 100", Op::Offset8, 1, 100, 99},
        {"12-bit padding", Op::Pad16, 4, 4095, 65520},
        {"10-bit padding", Op::Pad16, 6, 1023, 65472},
        {"12-bit negative of 0", Op::Negative16, 12, 0, 4095},
        {"12-bit negative of 4095", Op::Negative16, 12, 4095, 0},
        {"8-bit negative", Op::NegativeBmp, 0, 0x5A, 0xA5},
    };
    for (const Golden &g : cases) {
        // 100 samples: head, vectors and tail all see the value.
        if (is16(g.op)) {
            // 100 samples need no row padding at either width, so the complete buffer can be
            // compared with one value.
            std::vector<uint16_t> buf(100, static_cast<uint16_t>(g.in));
            runOp(k_, g.op, g.param, buf.data(), 100, 1, 1);
            EXPECT_EQ(buf, std::vector<uint16_t>(100, static_cast<uint16_t>(g.out))) << g.name;
        } else {
            std::vector<uint8_t> buf(100, static_cast<uint8_t>(g.in));
            runOp(k_, g.op, g.param, buf.data(), 100, 1, 1);
            EXPECT_EQ(buf, std::vector<uint8_t>(100, static_cast<uint8_t>(g.out))) << g.name;
        }
    }
}

TEST_P(RawPrepPath, EightBitRowPaddingIsLeftAlone)
{
    // 6 samples wide, stride 8: bytes 6 and 7 of every row are padding.
    for (Op op : {Op::Offset8, Op::NegativeBmp}) {
        std::vector<uint8_t> buf(8 * 4, 0x11);
        for (size_t r = 0; r < 4; ++r)
            buf[r * 8 + 6] = buf[r * 8 + 7] = 0xEE;
        // The parameter 1 is the offset for Offset8; NegativeBmp does not read it.
        runOp(k_, op, 1, buf.data(), 6, 4, 1);
        for (size_t r = 0; r < 4; ++r) {
            EXPECT_EQ(buf[r * 8 + 6], 0xEE) << r;
            EXPECT_EQ(buf[r * 8 + 7], 0xEE) << r;
            // 0x11 - 1 = 0x10, and 255 - 0x11 = 0xEE. Padding that was processed by mistake would
            // turn into 0xED or 0x11, so both errors are visible.
            EXPECT_EQ(buf[r * 8], op == Op::Offset8 ? 0x10 : 0xEE) << r;
        }
    }
}

// ---------------------------------------------------------------------------------------
// Narrowing.

TEST_P(RawPrepPath, NarrowingGoldens)
{
    // The sample is shifted right by depth - 8 and the low byte is kept, with no limiting: at
    // depth 12, 4096 >> 4 = 256 becomes 0, and at depth 8, 0x1234 becomes 0x34.
    struct {
        uint8_t depth;
        uint16_t in;
        uint8_t out;
    } const cases[] = {
        {12, 4095, 255}, {12, 4096, 0}, {8, 0x1234, 0x34}, {16, 0xABCD, 0xAB}, {10, 0x3FC, 0xFF}};
    for (const auto &c : cases) {
        std::vector<uint16_t> src(96, c.in);
        std::vector<uint8_t> dst(96, 0x77);
        k_.raw16To8(src.data(), dst.data(), 96, 1, 1, c.depth);
        EXPECT_EQ(dst, std::vector<uint8_t>(96, c.out)) << "depth " << int(c.depth);
    }
}

TEST_P(RawPrepPath, NarrowingMatchesTheReference)
{
    std::mt19937 rng(99);
    for (uint8_t depth = 8; depth <= 16; ++depth)
        for (uint32_t w : {1u, 2u, 3u, 5u, 15u, 16u, 17u, 31u, 33u, 63u, 64u, 65u, 70u, 259u})
            for (uint8_t channels : {1, 3, 4})
                for (uint32_t h : {1u, 2u, 3u}) {
                    const size_t n = size_t{w} * channels;
                    // Source and destination rows are padded separately, so their strides differ:
                    // 5 samples occupy 6 words in the source and 8 bytes in the destination.
                    const size_t srcStride = n + (n & 1);
                    const size_t dstStride = (n + 3) & ~size_t{3};
                    std::vector<uint16_t> src(srcStride * h);
                    // Full 16-bit values, even for small depths, so the dropping of high bits is
                    // tested too.
                    for (auto &v : src)
                        v = static_cast<uint16_t>(rng());
                    // The random contents and the 32 extra bytes show writes into row padding or
                    // past the last row.
                    std::vector<uint8_t> dst(dstStride * h + 32);
                    for (auto &v : dst)
                        v = static_cast<uint8_t>(rng());
                    std::vector<uint8_t> expected = dst;
                    for (size_t r = 0; r < h; ++r)
                        for (size_t i = 0; i < n; ++i)
                            expected[r * dstStride + i] =
                                static_cast<uint8_t>(src[r * srcStride + i] >> (depth - 8));
                    k_.raw16To8(src.data(), dst.data(), w, h, channels, depth);
                    ASSERT_EQ(dst, expected) << "depth " << int(depth) << " w " << w << " ch "
                                             << int(channels) << " h " << h;
                }
}

TEST(RawPrepNarrowing, WithoutAvx2OrSsse3TheVectorRoutineDeclines)
{
    // Vector code is allowed but no feature is claimed, so the refusal comes from the facts and
    // not from the switch.
    const RawPrepKernels k = selectRawPrepKernels(CpuFacts{false, false, false}, true);
    std::vector<uint16_t> src(64, 4095);
    std::vector<uint8_t> dst(64, 0x77);
    EXPECT_FALSE(k.raw16To8Simd(src.data(), dst.data(), 64, 1, 1, 12));
    EXPECT_EQ(dst, std::vector<uint8_t>(64, 0x77)) << "a declining routine writes nothing";
    // raw16To8 takes the same arguments and finishes the job on its own: 4095 >> 4 = 255.
    k.raw16To8(src.data(), dst.data(), 64, 1, 1, 12);
    EXPECT_EQ(dst, std::vector<uint8_t>(64, 255)) << "the scalar loop did the work";
}

TEST(RawPrepNarrowing, VectorSwitchGivesTheSameBytes)
{
    // 101 samples per row: source rows of 102 words, destination rows of 104 bytes.
    std::vector<uint16_t> src(4 * 102);
    // Bits 7 to 22 of the product become the sample, a repeatable pattern spread over the 16-bit
    // range.
    for (size_t i = 0; i < src.size(); ++i)
        src[i] = static_cast<uint16_t>(i * 2654435761u >> 7);
    // Both start zeroed, so the three padding bytes of each row compare equal as long as neither
    // run writes there.
    std::vector<uint8_t> on(4 * 104, 0), off(4 * 104, 0);
    Raw16To8(src.data(), on.data(), 101, 4, 1, 12, 1);
    Raw16To8(src.data(), off.data(), 101, 4, 1, 12, 0);
    EXPECT_EQ(on, off);
}

// ---------------------------------------------------------------------------------------
// RAW12PACK unpack.

std::vector<uint16_t> referenceUnpack(const std::vector<uint8_t> &packed, size_t w, size_t h)
{
    std::vector<uint16_t> out(w * h);
    // Three bytes hold two samples, and the stream runs on across rows without padding, so the
    // count of samples must be even. Bytes 0x21 0x43 0x65 give 0x321 and 0x654: the middle byte's
    // low nibble tops the first sample, its high nibble starts the second.
    for (size_t p = 0; p < w * h / 2; ++p) {
        const uint32_t b0 = packed[3 * p], b1 = packed[3 * p + 1], b2 = packed[3 * p + 2];
        out[2 * p] = static_cast<uint16_t>(b0 + 256 * (b1 & 0x0F));
        out[2 * p + 1] = static_cast<uint16_t>((b1 >> 4) + 16 * b2);
    }
    return out;
}

std::vector<uint16_t> wordsOf(const std::vector<uint8_t> &buf, size_t count)
{
    std::vector<uint16_t> words(count);
    // memcpy reads the bytes as words without breaking aliasing or alignment rules. buf must hold
    // at least 2 x count bytes.
    std::memcpy(words.data(), buf.data(), 2 * count);
    return words;
}

TEST_P(RawPrepPath, UnpackGolden)
{
    // The expansion is in place, so the buffer needs a fourth byte: three packed bytes grow to two
    // words.
    std::vector<uint8_t> buf = {0x21, 0x43, 0x65, 0x00};
    ASSERT_TRUE(k_.shiftTo16(buf.data(), 0, 2, 1, buf.size()));
    EXPECT_EQ(wordsOf(buf, 2), (std::vector<uint16_t>{0x321, 0x654}));
}

TEST_P(RawPrepPath, UnpackMatchesTheReferenceAndMovesTheTrailer)
{
    std::mt19937 rng(4242);
    for (int32_t w = 2; w <= 96; w += 2)
        for (int32_t h : {1, 2, 3, 4, 7})
            for (uint32_t trailer : {0u, 1u, 37u}) {
                const size_t samples = size_t(w) * size_t(h);
                const size_t packedBytes = 3 * samples / 2;
                // The trailer is expected at the packed size rounded up to 16 and has to end up
                // right behind the words. For 96 x 1 it moves up from 144 to 192, for 2 x 1 down
                // from 16 to 4.
                const size_t trailerFrom = (packedBytes + 15) & ~size_t{15};
                const size_t capacity = std::max(2 * samples, trailerFrom) + trailer;
                std::vector<uint8_t> buf(capacity);
                for (auto &v : buf)
                    v = static_cast<uint8_t>(rng());
                // The samples and the trailer are both saved before the call, because the output
                // overwrites them. At 96 x 1 the words cover bytes 0 to 191, which includes the
                // old place of a 37-byte trailer.
                const auto expectedSamples = referenceUnpack(buf, w, h);
                const std::vector<uint8_t> trailerBytes(buf.begin() + trailerFrom,
                                                        buf.begin() + trailerFrom + trailer);

                ASSERT_TRUE(k_.shiftTo16(buf.data(), trailer, w, h, capacity));

                ASSERT_EQ(wordsOf(buf, samples), expectedSamples) << "w " << w << " h " << h;
                const std::vector<uint8_t> moved(buf.begin() + 2 * samples,
                                                 buf.begin() + 2 * samples + trailer);
                ASSERT_EQ(moved, trailerBytes) << "w " << w << " h " << h << " L " << trailer;
            }
}

TEST_P(RawPrepPath, UnpackOfAFullWidthRow)
{
    // A sensor-width frame: rows long enough for many vector steps.
    const int32_t w = 5472, h = 6;
    const size_t samples = size_t{w} * h;
    // Exactly the output size, with no room for a vector store past the last word.
    std::vector<uint8_t> buf(2 * samples);
    std::mt19937 rng(5);
    for (auto &v : buf)
        v = static_cast<uint8_t>(rng());
    const auto expected = referenceUnpack(buf, w, h);
    ASSERT_TRUE(k_.shiftTo16(buf.data(), 0, w, h, buf.size()));
    EXPECT_EQ(wordsOf(buf, samples), expected);
}

TEST_P(RawPrepPath, UnpackRefusesBadGeometryBeforeTouchingTheBuffer)
{
    struct {
        const char *name;
        int32_t w, h;
        uint32_t trailer;
        // Positive values leave ample room, so that the geometry alone must cause the refusal; -1
        // tests the capacity check.
        long capacityDelta; // relative to the exact need
    } const cases[] = {
        {"odd width", 5, 4, 0, 64},
        {"negative width", -4, 4, 0, 64},
        {"negative height", 4, -4, 0, 64},
        {"one byte short", 8, 4, 0, -1},
        {"one byte short with trailer", 8, 4, 20, -1},
        {"trailer read past the end", 2, 1, 4, -1},
    };
    for (const auto &c : cases) {
        // Negative sizes are replaced by 4 merely to compute a plausible buffer size; the kernel
        // still gets the original values.
        const size_t w = c.w > 0 ? size_t(c.w) : 4, h = c.h > 0 ? size_t(c.h) : 4;
        const size_t trailerFrom = (3 * w * h / 2 + 15) & ~size_t{15};
        // Both the output and the trailer's old place must fit. For 2 x 1 with 4 trailer bytes
        // that is max(4, 16) + 4 = 20, so a capacity of 19 would cut off the last byte read.
        const size_t need = std::max(2 * w * h, c.trailer != 0 ? trailerFrom : 0) + c.trailer;
        const size_t capacity = size_t(long(need) + c.capacityDelta);
        // The real allocation is larger than the stated capacity, so a kernel that wrongly went
        // ahead would change bytes inside it, where the comparison sees them.
        std::vector<uint8_t> buf(std::max(capacity, need) + 64);
        for (size_t i = 0; i < buf.size(); ++i)
            buf[i] = static_cast<uint8_t>(i * 13 + 7);
        const auto before = buf;
        EXPECT_FALSE(k_.shiftTo16(buf.data(), c.trailer, c.w, c.h, capacity)) << c.name;
        EXPECT_EQ(buf, before) << c.name;
    }
    // The exact need is accepted.
    std::vector<uint8_t> buf(2 * 8 * 4 + 20);
    EXPECT_TRUE(k_.shiftTo16(buf.data(), 20, 8, 4, buf.size()));
}

INSTANTIATE_TEST_SUITE_P(Paths, RawPrepPath,
                         ::testing::Values(SimdPath::Avx2, SimdPath::Sse, SimdPath::Scalar),
                         [](const ::testing::TestParamInfo<SimdPath> &info) {
                             return std::string(pathName(info.param));
                         });

// ---------------------------------------------------------------------------------------

TEST(RawPrepDispatch, TablesUseTheKernelsOfTheirPath)
{
    // Only function addresses are compared and no kernel runs, so this needs no check of the
    // host's features.
    const RawPrepKernels avx2 = selectRawPrepKernels(CpuFacts{true, true, true}, true);
    EXPECT_EQ(avx2.blackLevel16, &BlackLevelRaw16Avx2);
    EXPECT_EQ(avx2.blackLevel8, &BlackLevelRaw8Avx2);
    EXPECT_EQ(avx2.shiftUp16, &ShiftUp16Avx2);
    EXPECT_EQ(avx2.negative16, &Negative16Avx2);
    EXPECT_EQ(avx2.negativeBmp, &NegativeBmpAvx2);

    const RawPrepKernels sse = selectRawPrepKernels(CpuFacts{true, true, false}, true);
    EXPECT_EQ(sse.blackLevel16, &BlackLevelRaw16Sse);
    EXPECT_EQ(sse.blackLevel8, &BlackLevelRaw8Sse);
    EXPECT_EQ(sse.shiftUp16, &ShiftUp16Sse);
    EXPECT_EQ(sse.negative16, &Negative16Sse);
    EXPECT_EQ(sse.negativeBmp, &NegativeBmpSse);

    // The vector switch off wins over every feature.
    const RawPrepKernels off = selectRawPrepKernels(CpuFacts{true, true, true}, false);
    EXPECT_EQ(off.path, SimdPath::Scalar);
    EXPECT_EQ(off.blackLevel16, &calvex::algo::blackLevel16Scalar);
    EXPECT_EQ(off.shiftTo16, &calvex::algo::shiftTo16Scalar);
}

TEST(RawPrepDispatch, NamedEntryPointsAgreeWithTheirTables)
{
    // The global entry points run this processor's choice.
    std::vector<uint8_t> buf = {0x21, 0x43, 0x65, 0x00};
    ASSERT_TRUE(ShiftTo16(buf.data(), 0, 2, 1, buf.size()));
    EXPECT_EQ(wordsOf(buf, 2), (std::vector<uint16_t>{0x321, 0x654}));
    // An odd width is refused, since its last sample would end in the middle of a byte.
    EXPECT_FALSE(ShiftTo16(buf.data(), 0, 3, 1, buf.size()));
}

} // namespace
