/*
 * Corrects raw frames in place: flat-field gain, dark frame, black level and clipping to the bit
 * depth. The global functions forward to a table of function pointers that is filled once from the
 * processor facts. The templates in between wrap a vector body, which does whole vectors and
 * returns its count, with scalar loops for the remaining samples. Gain and dark-frame entries may
 * return false with the frame untouched, while black level and clipping do the work on every path.
 */
#include "camlib/algo/raw_correct.h"

#include <cstddef>

#include "camlib/algo/raw_correct_simd.h"
#include "camlib/core/cpu_facts.h"

namespace calvex::algo
{
namespace
{

constexpr size_t kAvx2Bytes = 32;
constexpr size_t kSseBytes = 16;

// Both factors are widened before the multiplication, so a large frame does not overflow int32_t.
// A zero or negative dimension gives 0, which turns the callers' loops into no-ops.
size_t frameSamples(int32_t w, int32_t h)
{
    return w > 0 && h > 0 ? static_cast<size_t>(w) * static_cast<size_t>(h) : 0;
}

// 12 bits give 0xFFFF >> 4 = 4095 and 0 bits give 0. Capping at 16 keeps the shift count from
// going negative.
uint32_t sampleMax(uint8_t bits)
{
    const unsigned b = bits > 16 ? 16u : bits;
    return 0xFFFFu >> (16 - b);
}

// Samples before the first address aligned to alignBytes (all of them when the run is shorter
// or not even sample-aligned).
template <typename T> size_t headOf(const T *p, size_t n, size_t alignBytes)
{
    const auto addr = reinterpret_cast<uintptr_t>(p);
    // Stepping by whole samples from such an address never reaches an aligned one, so the whole
    // run is left to the scalar loop.
    if (addr % sizeof(T) != 0)
        return n;
    const size_t mis = addr % alignBytes;
    // For 16-bit samples at an address 10 bytes past a 32-byte boundary the head is (32 - 10) / 2
    // = 11 samples.
    const size_t head = mis == 0 ? 0 : (alignBytes - mis) / sizeof(T);
    return head > n ? n : head;
}

template <typename T> inline T subSat(T v, T d)
{
    return static_cast<T>(v > d ? v - d : 0);
}

// One run: one by one up to the aligned address, vector by vector, then the tail.
template <typename T, typename Vec> void alignedRun(T *p, size_t n, size_t alignBytes, Vec vec, T k)
{
    // With that head of 11, a run of 100 samples and 16 per vector, vec does 80 and the last loop
    // finishes the remaining 9.
    const size_t head = headOf(p, n, alignBytes);
    for (size_t i = 0; i < head; ++i)
        p[i] = subSat(p[i], k);
    size_t i = head + vec(p + head, n - head, k);
    for (; i < n; ++i)
        p[i] = subSat(p[i], k);
}

// The alignment test comes before any write, so a false return leaves the frame intact for the
// caller's own loop. A run too short for a vector still returns true, done entirely by the scalar
// loops.
template <typename T, typename Vec>
bool dfcRun(T *p, const T *d, size_t n, size_t alignBytes, Vec vec)
{
    // Both buffers must lie at the same distance from the vector alignment, so that one head
    // brings both to aligned addresses.
    if (reinterpret_cast<uintptr_t>(p) % alignBytes != reinterpret_cast<uintptr_t>(d) % alignBytes)
        return false;
    const size_t head = headOf(p, n, alignBytes);
    for (size_t i = 0; i < head; ++i)
        p[i] = subSat(p[i], d[i]);
    size_t i = head + vec(p + head, d + head, n - head);
    for (; i < n; ++i)
        p[i] = subSat(p[i], d[i]);
    return true;
}

// The kernels of each path.
bool ffc16Declined(int32_t, int32_t, uint16_t *, uint8_t, const uint32_t *)
{
    // Being a real function, it keeps the table entry callable, so FfcApply16 needs no null check.
    return false;
}
bool ffc8Declined(int32_t, int32_t, uint8_t *, uint8_t, const uint32_t *)
{
    return false;
}
bool dfc16Declined(int32_t, int32_t, uint16_t *, const uint16_t *)
{
    return false;
}
bool dfc8Declined(int32_t, int32_t, uint8_t *, const uint8_t *)
{
    return false;
}

// Black level has no way to decline, since it returns void, so the scalar path must do the
// subtraction itself.
void black16Scalar(int32_t w, int32_t h, uint16_t *p, uint16_t k)
{
    const size_t n = frameSamples(w, h);
    for (size_t i = 0; i < n; ++i)
        p[i] = subSat(p[i], k);
}
void black8Scalar(int32_t w, int32_t h, uint8_t *p, uint8_t k)
{
    const size_t n = frameSamples(w, h);
    for (size_t i = 0; i < n; ++i)
        p[i] = subSat(p[i], k);
}

// Body is a template argument, so each instantiation is a plain function that fits the table's
// pointer type. No head is split off, because the flat-field bodies accept any alignment.
template <size_t (*Body)(uint16_t *, const uint32_t *, size_t, uint32_t)>
bool ffc16With(int32_t w, int32_t h, uint16_t *p, uint8_t bits, const uint32_t *g)
{
    const size_t n = frameSamples(w, h);
    const uint32_t max = sampleMax(bits);
    size_t i = Body(p, g, n, max);
    for (; i < n; ++i) {
        // Gains are Q12, so 4096 means 1.0: a sample of 2000 with gain 6144 gives 12288000 >> 12 =
        // 3000. The unsigned product wraps at 32 bits just as the vector multiply does, so tail
        // and vector samples follow the same rule.
        const uint32_t v = (uint32_t{p[i]} * g[i]) >> 12;
        p[i] = static_cast<uint16_t>(v > max ? max : v);
    }
    return true;
}

// The depth argument is unnamed and unused; it is there only to match the signature of the table
// entry.
template <size_t (*Body)(uint8_t *, const uint32_t *, size_t)>
bool ffc8With(int32_t w, int32_t h, uint8_t *p, uint8_t, const uint32_t *g)
{
    const size_t n = frameSamples(w, h);
    size_t i = Body(p, g, n);
    for (; i < n; ++i) {
        const uint32_t v = (uint32_t{p[i]} * g[i]) >> 12;
        p[i] = static_cast<uint8_t>(v > 255 ? 255 : v);
    }
    return true;
}

// Align must be the alignment that Body's loads and stores demand, because dfcRun only brings the
// pointers to that boundary.
template <typename T, size_t (*Body)(T *, const T *, size_t), size_t Align>
bool dfcWith(int32_t w, int32_t h, T *p, const T *d)
{
    return dfcRun(p, d, frameSamples(w, h), Align, Body);
}

template <typename T, size_t (*Body)(T *, size_t, T), size_t Align>
void blackWith(int32_t w, int32_t h, T *p, T k)
{
    alignedRun(p, frameSamples(w, h), Align, Body, k);
}

// ClipBits16 with a vector minimum: one run over the whole buffer when rows have no padding,
// else each row's first W c samples.
template <size_t (*Body)(uint16_t *, size_t, uint16_t), size_t Align>
void clipWith(uint16_t *buffer, uint8_t bits, int32_t w, int32_t h, uint8_t c)
{
    // At 16 bits or more no uint16_t value can exceed the limit, so there is nothing to clip.
    if (bits >= 16 || w <= 0 || h <= 0)
        return;
    const auto max = static_cast<uint16_t>(sampleMax(bits));
    const size_t n = static_cast<size_t>(w) * c;
    // Rows are padded to an even number of samples: width 5 with 3 channels gives n = 15 and a
    // stride of 16.
    const size_t stride = (n + 1) & ~size_t{1};
    auto run = [&](uint16_t *p, size_t len) {
        const size_t head = headOf(p, len, Align);
        for (size_t i = 0; i < head; ++i)
            p[i] = p[i] > max ? max : p[i];
        size_t i = head + Body(p + head, len - head, max);
        for (; i < len; ++i)
            p[i] = p[i] > max ? max : p[i];
    };
    // An even n means no padding, so one run covers the frame with a single head and tail.
    // Otherwise each row finds its own head and the padding sample is left alone.
    if (stride == n) {
        run(buffer, n * static_cast<size_t>(h));
        return;
    }
    for (int32_t y = 0; y < h; ++y)
        run(buffer + stride * static_cast<size_t>(y), n);
}

// Reporting 0 samples done makes clipWith finish the whole run in its scalar tail.
size_t noVector(uint16_t *, size_t, uint16_t)
{
    return 0;
}

} // namespace

void ffcApply16Scalar(int32_t w, int32_t h, uint16_t *samples, uint8_t bits, const uint32_t *gains)
{
    const size_t n = frameSamples(w, h);
    const uint32_t max = sampleMax(bits);
    for (size_t i = 0; i < n; ++i) {
        const uint32_t v = (uint32_t{samples[i]} * gains[i]) >> 12;
        samples[i] = static_cast<uint16_t>(v > max ? max : v);
    }
}

void ffcApply8Scalar(int32_t w, int32_t h, uint8_t *samples, const uint32_t *gains)
{
    const size_t n = frameSamples(w, h);
    for (size_t i = 0; i < n; ++i) {
        const uint32_t v = (uint32_t{samples[i]} * gains[i]) >> 12;
        samples[i] = static_cast<uint8_t>(v > 255 ? 255 : v);
    }
}

void dfcApply16Scalar(int32_t w, int32_t h, uint16_t *samples, const uint16_t *dark)
{
    const size_t n = frameSamples(w, h);
    for (size_t i = 0; i < n; ++i)
        samples[i] = subSat(samples[i], dark[i]);
}

void dfcApply8Scalar(int32_t w, int32_t h, uint8_t *samples, const uint8_t *dark)
{
    const size_t n = frameSamples(w, h);
    for (size_t i = 0; i < n; ++i)
        samples[i] = subSat(samples[i], dark[i]);
}

void clipBits16Scalar(uint16_t *buffer, uint8_t bits, int32_t w, int32_t h, uint8_t c)
{
    clipWith<noVector, 2>(buffer, bits, w, h, c);
}

// The table is filled with the scalar or declining entries first and then overwritten, so every
// return hands out a complete set. Only subPair16 and subPair8 can stay null, on the scalar path.
RawCorrectKernels selectRawCorrectKernels(const CpuFacts &cpu)
{
    RawCorrectKernels k;
    k.ffcApply16 = ffc16Declined;
    k.ffcApply8 = ffc8Declined;
    k.dfcApply16 = dfc16Declined;
    k.dfcApply8 = dfc8Declined;
    k.subtractBlack16 = black16Scalar;
    k.subtractBlack8 = black8Scalar;
    k.clipBits16 = clipBits16Scalar;
    k.path = widestSimdPath(cpu, true);
    if (k.path == SimdPath::Avx2) {
        k.ffcApply16 = ffc16With<simd::ffc16Avx2>;
        k.ffcApply8 = ffc8With<simd::ffc8Avx2>;
        k.dfcApply16 = dfcWith<uint16_t, simd::subDark16Avx2, kAvx2Bytes>;
        k.dfcApply8 = dfcWith<uint8_t, simd::subDark8Avx2, kAvx2Bytes>;
        k.subtractBlack16 = blackWith<uint16_t, simd::subConst16Avx2, kAvx2Bytes>;
        k.subtractBlack8 = blackWith<uint8_t, simd::subConst8Avx2, kAvx2Bytes>;
        k.clipBits16 = clipWith<simd::min16Avx2, kAvx2Bytes>;
        k.subPair16 = simd::subPair16Avx2;
        k.subPair8 = simd::subPair8Avx2;
        // Leaving here keeps the 128-bit assignments below from replacing the AVX2 entries.
        return k;
    }
    if (k.path != SimdPath::Sse)
        return k;
    // The flat field needs SSE4.1 for its 128-bit form.
    if (cpu.sse41) {
        k.ffcApply16 = ffc16With<simd::ffc16Sse41>;
        k.ffcApply8 = ffc8With<simd::ffc8Sse41>;
    }
    k.dfcApply16 = dfcWith<uint16_t, simd::subDark16Sse2, kSseBytes>;
    k.dfcApply8 = dfcWith<uint8_t, simd::subDark8Sse2, kSseBytes>;
    k.subtractBlack16 = blackWith<uint16_t, simd::subConst16Sse2, kSseBytes>;
    k.subtractBlack8 = blackWith<uint8_t, simd::subConst8Sse2, kSseBytes>;
    k.clipBits16 = clipWith<simd::min16Sse2, kSseBytes>;
    k.subPair16 = simd::subPair16Sse2;
    k.subPair8 = simd::subPair8Sse2;
    return k;
}

// The function-local static is initialised once, even when several threads make the first call
// together.
const RawCorrectKernels &hostRawCorrectKernels()
{
    static const RawCorrectKernels kernels = selectRawCorrectKernels(hostCpuFacts());
    return kernels;
}

} // namespace calvex::algo

using calvex::algo::hostRawCorrectKernels;

bool FfcApply16(int32_t w, int32_t h, uint16_t *samples, uint8_t bits, const uint32_t *gains)
{
    return hostRawCorrectKernels().ffcApply16(w, h, samples, bits, gains);
}
bool FfcApply8(int32_t w, int32_t h, uint8_t *samples, uint8_t bits, const uint32_t *gains)
{
    return hostRawCorrectKernels().ffcApply8(w, h, samples, bits, gains);
}
bool DfcApply16(int32_t w, int32_t h, uint16_t *samples, const uint16_t *dark)
{
    return hostRawCorrectKernels().dfcApply16(w, h, samples, dark);
}
bool DfcApply8(int32_t w, int32_t h, uint8_t *samples, const uint8_t *dark)
{
    return hostRawCorrectKernels().dfcApply8(w, h, samples, dark);
}
void SubtractBlack16(int32_t w, int32_t h, uint16_t *samples, uint16_t k)
{
    hostRawCorrectKernels().subtractBlack16(w, h, samples, k);
}
void SubtractBlack8(int32_t w, int32_t h, uint8_t *samples, uint8_t k)
{
    hostRawCorrectKernels().subtractBlack8(w, h, samples, k);
}

void SubtractDarkFrame16(int32_t w, int32_t h, uint16_t *samples, const int32_t *offsets,
                         uint8_t bits)
{
    const size_t n = w > 0 && h > 0 ? static_cast<size_t>(w) * static_cast<size_t>(h) : 0;
    const unsigned b = bits > 16 ? 16u : bits;
    const int32_t max = static_cast<int32_t>(0xFFFFu >> (16 - b));
    for (size_t i = 0; i < n; ++i) {
        // Offsets are signed, so a negative one brightens: at 12 bits, 4000 with offset -200
        // becomes 4200 and is clamped to 4095.
        const int32_t d = static_cast<int32_t>(samples[i]) - offsets[i];
        samples[i] = static_cast<uint16_t>(d < 0 ? 0 : d > max ? max : d);
    }
}

uint32_t FfcGainCap(uint8_t bits)
{
    // Shifting a 32-bit value by 32 is undefined, hence the separate case. For 12 bits the cap is
    // 1048575, and 4095 times that still fits in 32 bits.
    return bits >= 32 ? 0u : 0xFFFFFFFFu >> bits;
}

uint32_t FfcGainQ12(uint8_t bits, uint32_t s, double t, double n)
{
    const uint32_t cap = FfcGainCap(bits);
    // With t = 1000000 over n = 1000 pixels the mean is 1000; a pixel with s = 500 gets 8192, a
    // gain of 2.0.
    const double g = t * 4096.0 / (static_cast<double>(s == 0 ? 1u : s) * n);
    // The negated comparison is also true for NaN, as from t = 0 and n = 0, so NaN and infinity
    // return the cap instead of reaching the integer conversion.
    if (!(g <= static_cast<double>(cap)))
        return cap;
    return static_cast<uint32_t>(g);
}

void InitFloatLut4(const uint64_t *src, float *a, float *b, float *c, float *d)
{
    for (int k = 0; k < 256; ++k) {
        // Counts up to 2^24 convert exactly; larger ones may be rounded.
        const float v = static_cast<float>(src[k]);
        a[k] = v;
        b[k] = v;
        c[k] = v;
        d[k] = v;
    }
}
