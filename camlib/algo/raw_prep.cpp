#include "camlib/algo/raw_prep.h"

#include <cstring>

#include "camlib/algo/raw_prep_simd.h"
#include "camlib/core/cpu_facts.h"

namespace calvex::algo
{
namespace
{

constexpr size_t kAvx2Bytes = 32;
constexpr size_t kSseBytes = 16;

// The row strides of the library's image rows, in samples.
size_t stride16(size_t n)
{
    return n + (n & 1);
}
size_t stride8(size_t n)
{
    return (n + 3) & ~size_t{3};
}

// Runs op over the n samples of each of height rows laid out at the given stride, or over the
// whole frame as one run when the rows have no padding. Within a run the samples up to the
// first address aligned to alignBytes go one by one, vec does whole aligned vectors from there
// and returns how many samples it did (0 for the scalar reference), and op finishes the run.
// A run whose start is not even sample-aligned stays scalar.
template <typename T, typename Op, typename Vec>
void forEachRun(T *buffer, size_t n, size_t stride, size_t height, size_t alignBytes, Vec vec,
                Op op)
{
    auto run = [&](T *p, size_t len) {
        size_t head = len;
        size_t tail = len;
        const auto addr = reinterpret_cast<uintptr_t>(p);
        if (addr % sizeof(T) == 0) {
            const size_t mis = addr % alignBytes;
            head = mis == 0 ? 0 : (alignBytes - mis) / sizeof(T);
            if (head > len)
                head = len;
            tail = head + vec(p + head, len - head);
        }
        for (size_t i = 0; i < head; ++i)
            p[i] = op(p[i]);
        for (size_t i = tail; i < len; ++i)
            p[i] = op(p[i]);
    };
    if (n == 0 || height == 0)
        return;
    if (n == stride) {
        run(buffer, n * height);
        return;
    }
    for (size_t r = 0; r < height; ++r)
        run(buffer + r * stride, n);
}

using Vec16Sub = size_t (*)(uint16_t *, size_t, uint16_t);
using Vec8Sub = size_t (*)(uint8_t *, size_t, uint8_t);
using Vec16Shift = size_t (*)(uint16_t *, size_t, unsigned);
using Vec8Plain = size_t (*)(uint8_t *, size_t);
using VecNarrow = size_t (*)(const uint16_t *, uint8_t *, size_t, unsigned);
using VecUnpack = size_t (*)(const uint8_t *, size_t, uint8_t *);

// The vector body for forEachRun with its extra arguments bound; a null body (the scalar
// reference) does no samples.
template <typename T, typename... Arg, typename... Bound>
auto bindVec(size_t (*vec)(T *, size_t, Arg...), Bound... bound)
{
    return [vec, bound...](T *p, size_t len) {
        return vec != nullptr ? vec(p, len, bound...) : size_t{0};
    };
}

void blackLevel16With(uint16_t *buffer, uint32_t width, uint32_t height, uint8_t channels,
                      uint32_t offset, Vec16Sub vec, size_t alignBytes)
{
    const size_t n = size_t{width} * channels;
    const auto off = static_cast<uint16_t>(offset);
    forEachRun(buffer, n, stride16(n), height, alignBytes, bindVec(vec, off),
               [off](uint16_t v) { return static_cast<uint16_t>(v - off); });
}

void blackLevel8With(uint8_t *buffer, int32_t width, int32_t height, uint8_t channels,
                     uint32_t offset, Vec8Sub vec, size_t alignBytes)
{
    if (width <= 0 || height <= 0)
        return;
    const size_t n = static_cast<size_t>(width) * channels;
    const auto off = static_cast<uint8_t>(offset);
    forEachRun(buffer, n, stride8(n), static_cast<size_t>(height), alignBytes, bindVec(vec, off),
               [off](uint8_t v) { return static_cast<uint8_t>(v - off); });
}

void shiftUp16With(uint16_t *buffer, uint32_t width, uint32_t height, uint8_t channels,
                   uint16_t shift, Vec16Shift vec, size_t alignBytes)
{
    const size_t n = size_t{width} * channels;
    // Shifts of 16 or more leave nothing of a 16-bit sample; capping keeps the shift defined.
    const unsigned s = shift > 16 ? 16u : shift;
    forEachRun(buffer, n, stride16(n), height, alignBytes, bindVec(vec, s),
               [s](uint16_t v) { return static_cast<uint16_t>(uint32_t{v} << s); });
}

uint16_t topOfDepth(uint8_t depth)
{
    const unsigned d = depth > 16 ? 16u : depth;
    return static_cast<uint16_t>(0xFFFFu >> (16 - d));
}

void negative16With(uint16_t *buffer, uint32_t width, uint32_t height, uint8_t channels,
                    uint8_t depth, Vec16Sub vec, size_t alignBytes)
{
    const size_t n = size_t{width} * channels;
    const uint16_t top = topOfDepth(depth);
    forEachRun(buffer, n, stride16(n), height, alignBytes, bindVec(vec, top),
               [top](uint16_t v) { return static_cast<uint16_t>(top - v); });
}

void negativeBmpWith(uint8_t *buffer, uint32_t width, uint32_t height, uint8_t channels,
                     Vec8Plain vec, size_t alignBytes)
{
    const size_t n = size_t{width} * channels;
    forEachRun(buffer, n, stride8(n), height, alignBytes, bindVec(vec),
               [](uint8_t v) { return static_cast<uint8_t>(~v); });
}

// The narrowing reads and writes two buffers with different strides: one run when neither
// has row padding (n a multiple of 4), else row by row. No alignment: the vector body uses
// unaligned loads and stores.
void raw16To8With(const uint16_t *src, uint8_t *dst, uint32_t width, uint32_t height,
                  uint8_t channels, uint8_t depth, VecNarrow vec)
{
    const size_t n = size_t{width} * channels;
    const unsigned d = depth < 8 ? 8u : depth > 16 ? 16u : depth;
    const unsigned shift = d - 8;
    auto run = [&](const uint16_t *s, uint8_t *o, size_t len) {
        size_t done = vec != nullptr ? vec(s, o, len, shift) : 0;
        for (; done < len; ++done)
            o[done] = static_cast<uint8_t>(s[done] >> shift);
    };
    if (n == 0 || height == 0)
        return;
    const size_t srcStride = stride16(n);
    const size_t dstStride = stride8(n);
    if (n == srcStride && n == dstStride) {
        run(src, dst, n * height);
        return;
    }
    for (size_t r = 0; r < height; ++r)
        run(src + r * srcStride, dst + r * dstStride, n);
}

// One pair: b0 b1 b2 -> b0 + 256 (b1 & 15), (b1 >> 4) + 16 b2, as host-order 16-bit words.
// Bytes are read before any is written, so a pair may overlap its own output.
inline void unpackPair(const uint8_t *src, uint8_t *dst)
{
    const unsigned b0 = src[0];
    const unsigned b1 = src[1];
    const unsigned b2 = src[2];
    const auto first = static_cast<uint16_t>(b0 | ((b1 & 0x0Fu) << 8));
    const auto second = static_cast<uint16_t>((b1 >> 4) | (b2 << 4));
    std::memcpy(dst, &first, 2);
    std::memcpy(dst + 2, &second, 2);
}

bool shiftTo16With(uint8_t *buffer, uint32_t trailerLen, int32_t width, int32_t height,
                   size_t capacity, VecUnpack vec)
{
    if (width < 0 || height < 0 || (width & 1) != 0)
        return false;
    const size_t w = static_cast<size_t>(width);
    const size_t h = static_cast<size_t>(height);
    const size_t unpackedBytes = 2 * w * h;
    const size_t trailerFrom = ((3 * w * h) / 2 + 15) & ~size_t{15};
    // The device sized this frame; check both the unpacked end and where the trailer is
    // read from before anything moves.
    if (unpackedBytes + trailerLen > capacity)
        return false;
    if (trailerLen != 0 && trailerFrom + trailerLen > capacity)
        return false;
    if (trailerLen != 0)
        std::memmove(buffer + unpackedBytes, buffer + trailerFrom, trailerLen);

    const size_t packedRow = 3 * w / 2;
    const size_t pairs = w / 2;
    // Bottom up. From row 3 on, output row r starts at 2wr, at or behind the end 3w(r+1)/2 of
    // its own packed bytes, so a row can be expanded left to right (and with vectors).
    for (size_t r = h; r-- > 3;) {
        const uint8_t *in = buffer + r * packedRow;
        uint8_t *out = buffer + r * 2 * w;
        size_t done = vec != nullptr ? vec(in, packedRow, out) / 2 : 0;
        for (; done < pairs; ++done)
            unpackPair(in + 3 * done, out + 4 * done);
    }
    // Rows 0 to 2 overlap their own input. Right to left, every pair's output lies at or
    // behind its input (4p + 2wr >= 3p + 3wr/2), so the pairs still to come stay intact.
    for (size_t r = h < 3 ? h : 3; r-- > 0;) {
        const uint8_t *in = buffer + r * packedRow;
        uint8_t *out = buffer + r * 2 * w;
        for (size_t p = pairs; p-- > 0;)
            unpackPair(in + 3 * p, out + 4 * p);
    }
    return true;
}

bool raw16To8Avx2(const uint16_t *src, uint8_t *dst, uint32_t width, uint32_t height,
                  uint8_t channels, uint8_t depth)
{
    raw16To8With(src, dst, width, height, channels, depth, simd::narrow16To8Avx2);
    return true;
}

bool raw16To8Ssse3(const uint16_t *src, uint8_t *dst, uint32_t width, uint32_t height,
                   uint8_t channels, uint8_t depth)
{
    raw16To8With(src, dst, width, height, channels, depth, simd::narrow16To8Ssse3);
    return true;
}

bool shiftTo16Avx2(uint8_t *buffer, uint32_t trailerLen, int32_t width, int32_t height,
                   size_t capacity)
{
    return shiftTo16With(buffer, trailerLen, width, height, capacity, simd::unpack12Avx2);
}

bool shiftTo16Ssse3(uint8_t *buffer, uint32_t trailerLen, int32_t width, int32_t height,
                    size_t capacity)
{
    return shiftTo16With(buffer, trailerLen, width, height, capacity, simd::unpack12Ssse3);
}

} // namespace

bool shiftTo16Scalar(uint8_t *buffer, uint32_t trailerLen, int32_t width, int32_t height,
                     size_t capacity)
{
    return shiftTo16With(buffer, trailerLen, width, height, capacity, nullptr);
}

void blackLevel16Scalar(uint16_t *buffer, uint32_t width, uint32_t height, uint8_t channels,
                        uint32_t offset)
{
    blackLevel16With(buffer, width, height, channels, offset, nullptr, kSseBytes);
}

void blackLevel8Scalar(uint8_t *buffer, int32_t width, int32_t height, uint8_t channels,
                       uint32_t offset)
{
    blackLevel8With(buffer, width, height, channels, offset, nullptr, kSseBytes);
}

void shiftUp16Scalar(uint16_t *buffer, uint32_t width, uint32_t height, uint8_t channels,
                     uint16_t shift)
{
    shiftUp16With(buffer, width, height, channels, shift, nullptr, kSseBytes);
}

void negative16Scalar(uint16_t *buffer, uint32_t width, uint32_t height, uint8_t channels,
                      uint8_t depth)
{
    negative16With(buffer, width, height, channels, depth, nullptr, kSseBytes);
}

void negativeBmpScalar(uint8_t *buffer, uint32_t width, uint32_t height, uint8_t channels)
{
    negativeBmpWith(buffer, width, height, channels, nullptr, kSseBytes);
}

void raw16To8Scalar(const uint16_t *src, uint8_t *dst, uint32_t width, uint32_t height,
                    uint8_t channels, uint8_t depth)
{
    raw16To8With(src, dst, width, height, channels, depth, nullptr);
}

void RawPrepKernels::raw16To8(const uint16_t *src, uint8_t *dst, uint32_t width, uint32_t height,
                              uint8_t channels, uint8_t depth) const
{
    if (raw16To8Simd(src, dst, width, height, channels, depth))
        return;
    raw16To8Scalar(src, dst, width, height, channels, depth);
}

bool raw16To8Declined(const uint16_t *, uint8_t *, uint32_t, uint32_t, uint8_t, uint8_t)
{
    return false;
}

RawPrepKernels selectRawPrepKernels(const CpuFacts &cpu, bool simdEnabled)
{
    RawPrepKernels k;
    k.path = widestSimdPath(cpu, simdEnabled);
    switch (k.path) {
    case SimdPath::Scalar:
        break;
    case SimdPath::Avx2:
        k.shiftTo16 = shiftTo16Avx2;
        k.blackLevel16 = BlackLevelRaw16Avx2;
        k.blackLevel8 = BlackLevelRaw8Avx2;
        k.shiftUp16 = ShiftUp16Avx2;
        k.negative16 = Negative16Avx2;
        k.negativeBmp = NegativeBmpAvx2;
        k.raw16To8Simd = raw16To8Avx2;
        break;
    case SimdPath::Sse:
        k.blackLevel16 = BlackLevelRaw16Sse;
        k.blackLevel8 = BlackLevelRaw8Sse;
        k.shiftUp16 = ShiftUp16Sse;
        k.negative16 = Negative16Sse;
        k.negativeBmp = NegativeBmpSse;
        if (cpu.ssse3) {
            k.shiftTo16 = shiftTo16Ssse3;
            k.raw16To8Simd = raw16To8Ssse3;
        }
        break;
    }
    return k;
}

const RawPrepKernels &hostRawPrepKernels()
{
    static const RawPrepKernels kernels = selectRawPrepKernels(hostCpuFacts(), true);
    return kernels;
}

} // namespace calvex::algo

using namespace calvex::algo;

bool ShiftTo16(uint8_t *buffer, uint32_t trailerLen, int32_t width, int32_t height, size_t capacity)
{
    return hostRawPrepKernels().shiftTo16(buffer, trailerLen, width, height, capacity);
}

void BlackLevelRaw16Avx2(uint16_t *buffer, uint32_t width, uint32_t height, uint8_t channels,
                         uint32_t offset)
{
    blackLevel16With(buffer, width, height, channels, offset, simd::subtract16Avx2, kAvx2Bytes);
}

void BlackLevelRaw16Sse(uint16_t *buffer, uint32_t width, uint32_t height, uint8_t channels,
                        uint32_t offset)
{
    blackLevel16With(buffer, width, height, channels, offset, simd::subtract16Sse2, kSseBytes);
}

void BlackLevelRaw8Avx2(uint8_t *buffer, int32_t width, int32_t height, uint8_t channels,
                        uint32_t offset)
{
    blackLevel8With(buffer, width, height, channels, offset, simd::subtract8Avx2, kAvx2Bytes);
}

void BlackLevelRaw8Sse(uint8_t *buffer, int32_t width, int32_t height, uint8_t channels,
                       uint32_t offset)
{
    blackLevel8With(buffer, width, height, channels, offset, simd::subtract8Sse2, kSseBytes);
}

void ShiftUp16Avx2(uint16_t *buffer, uint32_t width, uint32_t height, uint8_t channels,
                   uint16_t shift)
{
    shiftUp16With(buffer, width, height, channels, shift, simd::shiftLeft16Avx2, kAvx2Bytes);
}

void ShiftUp16Sse(uint16_t *buffer, uint32_t width, uint32_t height, uint8_t channels,
                  uint16_t shift)
{
    shiftUp16With(buffer, width, height, channels, shift, simd::shiftLeft16Sse2, kSseBytes);
}

void Negative16Avx2(uint16_t *buffer, uint32_t width, uint32_t height, uint8_t channels,
                    uint8_t depth)
{
    negative16With(buffer, width, height, channels, depth, simd::reflect16Avx2, kAvx2Bytes);
}

void Negative16Sse(uint16_t *buffer, uint32_t width, uint32_t height, uint8_t channels,
                   uint8_t depth)
{
    negative16With(buffer, width, height, channels, depth, simd::reflect16Sse2, kSseBytes);
}

void NegativeBmpAvx2(uint8_t *buffer, uint32_t width, uint32_t height, uint8_t channels)
{
    negativeBmpWith(buffer, width, height, channels, simd::complement8Avx2, kAvx2Bytes);
}

void NegativeBmpSse(uint8_t *buffer, uint32_t width, uint32_t height, uint8_t channels)
{
    negativeBmpWith(buffer, width, height, channels, simd::complement8Sse2, kSseBytes);
}

void Raw16To8(const uint16_t *src, uint8_t *dst, uint32_t width, uint32_t height, uint8_t channels,
              uint8_t depth, uint8_t vectorAllowed)
{
    if (vectorAllowed != 0 && Raw16To8Simd(src, dst, width, height, channels, depth))
        return;
    raw16To8Scalar(src, dst, width, height, channels, depth);
}

bool Raw16To8Simd(const uint16_t *src, uint8_t *dst, uint32_t width, uint32_t height,
                  uint8_t channels, uint8_t depth)
{
    return hostRawPrepKernels().raw16To8Simd(src, dst, width, height, channels, depth);
}
