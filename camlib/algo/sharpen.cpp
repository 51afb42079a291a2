/*
 * Sharpens frames in two stages: a Gaussian blur of the source goes into its own plane, then
 * source and blur are combined sample by sample into the output. The blur comes either from the
 * double-precision separable passes here, which use a tmp plane between the horizontal and the
 * vertical pass, or from the ipp filter, which needs a prepared spec. The combine stage has a
 * scalar form and an AVX2 form that reports whether the processor could run it. The caller owns
 * all buffers and must finish the blur before combining. Source, blur, tmp and output planes share
 * one row layout, given by strideOf.
 */
#include "camlib/algo/sharpen.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "camlib/algo/own_ipp.h"
#include "camlib/algo/simd_dispatch.h"
#include "camlib/core/cpu_facts.h"

using namespace calvex::algo;

namespace
{

// The stride counts samples of T, not bytes; ippBlur multiplies it by sizeof(T) because the filter
// and the channel copies take byte steps.
template <typename T> size_t strideOf(int32_t w, int32_t c)
{
    if constexpr (sizeof(T) == 1)
        return sharpenStride8(w, c);
    else
        return sharpenStride16(w, c);
}

// Samples per block of a pass: the block of every row a pass reads stays in the first-level
// cache while the taps run over it.
constexpr size_t kBlock = 512;

// Adding 0.5 and truncating rounds halves up for non-negative values: 2.5 becomes 3. No clamp is
// needed because a weighted mean with positive weights cannot exceed the largest input; rounding
// error on a mean of 255 still truncates 255.5 to 255.
template <typename T> T roundSample(double v)
{
    return static_cast<T>(v + 0.5);
}

// One separable pass of the own blur. A tap counts only when its column (horizontal) or row
// (vertical) lies inside the frame; the sum is divided by the weights of the taps used:
//
//   out(x) = sum_{i in taps} w_i s(x + i - h) / sum_{i in taps} w_i,   h = k / 2
//
// Whole rows are accumulated over every sample (vectorisable); only the processed channels
// are stored. The taps are added in the order i = 0..k - 1 on every path.
template <typename T> class BlurPass
{
public:
    // Without threeChannels only channel 0 is stored; with it at most three, so a fourth channel
    // in the destination keeps its old content. acc_ holds one row of sums and is reused by both
    // passes, so one object must not serve two threads at once.
    BlurPass(int32_t c, int32_t w, int32_t h, int32_t k, bool threeChannels)
        : c_(c), w_(w), h_(h), k_(k), half_(k / 2), stride_(strideOf<T>(w, c)),
          chans_(threeChannels ? std::min(c, 3) : 1), weights_(size_t(k))
    {
        GaussianKernel(weights_.data(), k);
        acc_.resize(size_t(w) * size_t(c));
    }

    // Interior columns are summed tap by tap over whole blocks, edge columns one sample at a time.
    // src and dst must not overlap, because the edge columns read source samples after the
    // interior has been stored.
    void horizontal(const T *src, T *dst)
    {
        const int32_t x0 = half_, x1 = w_ - half_; // columns with every tap inside
        double full = 0.0;
        for (int32_t i = 0; i < k_; ++i)
            full += weights_[size_t(i)];
        for (int32_t y = 0; y < h_; ++y) {
            const T *s = src + size_t(y) * stride_;
            T *d = dst + size_t(y) * stride_;
            // A frame no wider than 2 x half_ has no interior, for example w = 3 with k = 5 gives
            // x0 = 2 and x1 = 1; the edge loop then handles every column.
            if (x1 > x0) {
                // Sample j of the interior reads s[j - h c + i c] for tap i.
                const size_t a = size_t(x0) * size_t(c_), b = size_t(x1) * size_t(c_);
                // acc is shifted to the first interior sample, so tap 0 of j = 0 reads s[0]. With
                // k = 5 and c = 3, a is 6 (column 2), and taps 0 to 4 read s[0], s[3], s[6], s[9]
                // and s[12], which are columns 0 to 4.
                double *acc = acc_.data() + a;
                const size_t m = b - a;
                // Blocking changes only the order in which samples are visited. Each sample still
                // gets its taps in the order 0 to k - 1, which matters because floating-point sums
                // depend on order.
                for (size_t j0 = 0; j0 < m; j0 += kBlock) {
                    const size_t j1 = std::min(m, j0 + kBlock);
                    for (size_t j = j0; j < j1; ++j)
                        acc[j] = weights_[0] * s[j];
                    for (int32_t i = 1; i < k_; ++i) {
                        const double wi = weights_[size_t(i)];
                        const T *p = s + size_t(i) * size_t(c_);
                        for (size_t j = j0; j < j1; ++j)
                            acc[j] += wi * p[j];
                    }
                }
                // store indexes by position in the full row, so it gets the start of acc_ and not
                // the shifted pointer.
                store(acc_.data(), d, x0, x1, full);
            }
            for (int32_t x = 0; x < w_; ++x) {
                if (x >= x0 && x < x1)
                    continue;
                for (int32_t ch = 0; ch < chans_; ++ch) {
                    double sum = 0.0, wsum = 0.0;
                    for (int32_t i = 0; i < k_; ++i) {
                        const int32_t xx = x + i - half_;
                        // Taps outside the row are dropped and the rest renormalised. With k = 3
                        // at x = 0 and samples 100, 40, the sum is 0.5 x 100 + 0.25 x 40 = 60 and
                        // wsum is 0.75, giving 80. The tap at half_ is inside for every column, so
                        // wsum is never 0.
                        if (xx < 0 || xx >= w_)
                            continue;
                        sum += weights_[size_t(i)] * s[size_t(xx) * size_t(c_) + size_t(ch)];
                        wsum += weights_[size_t(i)];
                    }
                    d[size_t(x) * size_t(c_) + size_t(ch)] = roundSample<T>(sum / wsum);
                }
            }
        }
    }

    // Sums whole rows, including channels the horizontal pass did not write; store discards those
    // results. src and dst must be separate planes, since later rows still read rows above them.
    void vertical(const T *src, T *dst)
    {
        const size_t n = size_t(w_) * size_t(c_);
        double *acc = acc_.data();
        for (int32_t y = 0; y < h_; ++y) {
            // The tap range is clipped once per row: k = 5 at y = 0 in a tall frame gives i0 = 2
            // and i1 = 5, so rows 0 to 2 are used with wsum = 11/16. Tap half_ falls on row y
            // itself, so the range is never empty and p0 points at a valid row.
            const int32_t i0 = std::max(0, half_ - y);
            const int32_t i1 = std::min(k_, h_ - y + half_); // taps i0 .. i1 - 1 inside
            double wsum = 0.0;
            for (int32_t i = i0; i < i1; ++i)
                wsum += weights_[size_t(i)];
            for (size_t j0 = 0; j0 < n; j0 += kBlock) {
                const size_t j1 = std::min(n, j0 + kBlock);
                const T *p0 = src + size_t(y + i0 - half_) * stride_;
                for (size_t j = j0; j < j1; ++j)
                    acc[j] = weights_[size_t(i0)] * p0[j];
                for (int32_t i = i0 + 1; i < i1; ++i) {
                    const double wi = weights_[size_t(i)];
                    const T *p = src + size_t(y + i - half_) * stride_;
                    for (size_t j = j0; j < j1; ++j)
                        acc[j] += wi * p[j];
                }
            }
            store(acc, dst + size_t(y) * stride_, 0, w_, wsum);
        }
    }

private:
    // Rounds the sums of columns x0 to x1 - 1 into d. Both acc and d are indexed from the start of
    // the row, and row padding is not written.
    void store(const double *acc, T *d, int32_t x0, int32_t x1, double wsum)
    {
        // Dividing by exactly 1 changes nothing; skip it on the common interior case.
        if (wsum == 1.0) {
            for (int32_t x = x0; x < x1; ++x)
                for (int32_t ch = 0; ch < chans_; ++ch) {
                    const size_t j = size_t(x) * size_t(c_) + size_t(ch);
                    d[j] = roundSample<T>(acc[j]);
                }
            return;
        }
        for (int32_t x = x0; x < x1; ++x)
            for (int32_t ch = 0; ch < chans_; ++ch) {
                const size_t j = size_t(x) * size_t(c_) + size_t(ch);
                d[j] = roundSample<T>(acc[j] / wsum);
            }
    }

    int32_t c_, w_, h_, k_, half_;
    size_t stride_;
    int32_t chans_;
    std::vector<double> weights_;
    std::vector<double> acc_;
};

// Returns without touching blur when a pointer is null or a size is not positive. The horizontal
// result is rounded to T in tmp before the vertical pass reads it, so tmp needs the full frame
// layout of src and must overlap neither src nor blur.
template <typename T>
void ownBlur(const T *src, T *blur, T *tmp, int32_t c, int32_t w, int32_t h, int32_t k,
             bool threeChannels)
{
    if (!src || !blur || !tmp || w <= 0 || h <= 0 || c <= 0 || k < 1)
        return;
    BlurPass<T> pass(c, w, h, k, threeChannels);
    pass.horizontal(src, tmp);
    pass.vertical(tmp, blur);
}

// Frames with other than four channels are filtered directly. A four-channel frame is reduced to
// three channels in s1, filtered into s2 and expanded into blur, so the filter sees three-channel
// rows.
template <typename T>
void ippBlur(const T *src, T *blur, calvex::ipp::GaussSpec *spec, T *s1, T *s2, int32_t c,
             int32_t w, int32_t h)
{
    if (!src || !blur || !spec || w <= 0 || h <= 0)
        return;
    const size_t stride = strideOf<T>(w, c) * sizeof(T);
    auto filter = [&](const T *in, size_t inStride, T *out, size_t outStride) {
        if constexpr (sizeof(T) == 1)
            calvex::ipp::ownGauss8u(spec, in, inStride, out, outStride);
        else
            calvex::ipp::ownGauss16u(spec, in, inStride, out, outStride);
    };
    if (c != 4) {
        filter(src, stride, blur, stride);
        return;
    }
    // The scratch planes matter only on the four-channel route; without them blur stays unwritten
    // and the caller gets no signal. Each must hold h rows of the three-channel stride.
    if (!s1 || !s2)
        return;
    const size_t three = strideOf<T>(w, 3) * sizeof(T);
    const int step = static_cast<int>(stride), step3 = static_cast<int>(three);
    if constexpr (sizeof(T) == 1)
        calvex::ipp::copy4to3_8(src, step, s1, step3, w, h);
    else
        calvex::ipp::copy4to3_16(src, step, s1, step3, w, h);
    filter(s1, three, s2, three);
    if constexpr (sizeof(T) == 1)
        calvex::ipp::copy3to4_8(s2, step3, blur, step, w, h);
    else
        calvex::ipp::copy3to4_16(s2, step3, blur, step, w, h);
}

// Scalar combine: sharpenSample decides each output from the source, its blur and the a, t and max
// parameters. Channels beyond chans, and row padding, are left as they were in out.
template <typename T>
void combine(const T *src, const T *blur, T *out, int32_t w, int32_t h, int32_t c,
             bool threeChannels, int32_t a, int32_t t, int32_t max)
{
    const size_t stride = strideOf<T>(w, c);
    const int32_t chans = threeChannels ? std::min(c, 3) : 1;
    for (int32_t y = 0; y < h; ++y) {
        const size_t row = size_t(y) * stride;
        for (int32_t x = 0; x < w; ++x)
            for (int32_t ch = 0; ch < chans; ++ch) {
                const size_t j = row + size_t(x) * size_t(c) + size_t(ch);
                out[j] = static_cast<T>(sharpenSample(src[j], blur[j], a, t, max));
            }
    }
}

// The vector run goes over whole rows at once; with row padding (3-channel rows of odd
// sample count) row by row, so padding is never touched.
template <typename T, typename Run>
void simdRows(const T *src, const T *blur, T *out, int32_t w, int32_t h, int32_t c, Run run)
{
    const size_t used = size_t(w) * size_t(c);
    const size_t stride = strideOf<T>(w, c);
    // With no padding the frame is one contiguous run, so vectors may cross row ends. In both
    // branches a run starts at channel 0 of a pixel, which keeps the channel phase the same for
    // the kernel.
    if (used == stride) {
        run(src, blur, out, used * size_t(h));
        return;
    }
    for (int32_t y = 0; y < h; ++y) {
        const size_t o = size_t(y) * stride;
        run(src + o, blur + o, out + o, used);
    }
}

} // namespace

namespace calvex::algo
{

// The caller supplies max here, while the vector form derives it from bits; both must describe the
// same range for matching output.
void sharpenCombine16(const uint16_t *src, const uint16_t *blur, uint16_t *out, int32_t w,
                      int32_t h, int32_t c, bool threeChannels, int32_t a, int32_t t, int32_t max)
{
    combine(src, blur, out, w, h, c, threeChannels, a, t, max);
}

void sharpenCombine8(const uint8_t *src, const uint8_t *blur, uint8_t *out, int32_t w, int32_t h,
                     int32_t c, bool threeChannels, int32_t a, int32_t t)
{
    combine(src, blur, out, w, h, c, threeChannels, a, t, 255);
}

// False means no AVX2 and nothing written, so the scalar combine can still take the frame. Null
// pointers or non-positive sizes give true with nothing written, so true does not prove that out
// was filled.
bool sharpenSimd16For(const CpuFacts &cpu, const uint16_t *src, const uint16_t *blur, uint16_t *out,
                      int32_t w, int32_t h, int32_t c, int32_t bits, int32_t a, int32_t t)
{
    if (!cpu.avx2)
        return false;
    if (!src || !blur || !out || w <= 0 || h <= 0 || c <= 0)
        return true;
    // The largest sample value for the bit depth: bits = 12 gives 0xFFFF >> 4 = 4095. The clamp
    // keeps the shift within 0 to 15, so bits = 0 acts as 1 and bits = 20 as 16.
    const int32_t max = int32_t(0xFFFFu >> (16 - std::clamp(bits, 1, 16)));
    simdRows(src, blur, out, w, h, c,
             [&](const uint16_t *s, const uint16_t *b, uint16_t *o, size_t n) {
                 sharpenRun16Avx2(s, b, o, n, c, a, t, max);
             });
    return true;
}

// Same return contract as the 16-bit form.
bool sharpenSimd8For(const CpuFacts &cpu, const uint8_t *src, const uint8_t *blur, uint8_t *out,
                     int32_t w, int32_t h, int32_t c, int32_t a, int32_t t)
{
    if (!cpu.avx2)
        return false;
    if (!src || !blur || !out || w <= 0 || h <= 0 || c <= 0)
        return true;
    simdRows(src, blur, out, w, h, c,
             [&](const uint8_t *s, const uint8_t *b, uint8_t *o, size_t n) {
                 sharpenRun8Avx2(s, b, o, n, c, a, t);
             });
    return true;
}

} // namespace calvex::algo

// Writes k weights normalised to sum to 1, from a table for k = 1, 3, 5 and 7 and from a sampled
// exponential otherwise. A null pointer or k below 1 writes nothing.
void GaussianKernel(double *weights, int32_t k)
{
    if (!weights || k < 1)
        return;
    // The table entries are exact binary fractions that add up to exactly 1.0, so the final
    // division leaves them unchanged and BlurPass can skip its own division wherever all taps are
    // inside.
    static const double k1[] = {1.0};
    static const double k3[] = {0.25, 0.5, 0.25};
    static const double k5[] = {1.0 / 16, 0.25, 3.0 / 8, 0.25, 1.0 / 16};
    static const double k7[] = {1.0 / 32, 7.0 / 64, 7.0 / 32, 9.0 / 32,
                                7.0 / 32, 7.0 / 64, 1.0 / 32};
    const double *fixed = k == 1 ? k1 : k == 3 ? k3 : k == 5 ? k5 : k == 7 ? k7 : nullptr;
    double sum = 0.0;
    if (fixed) {
        for (int32_t i = 0; i < k; ++i)
            sum += weights[i] = fixed[i];
    } else {
        // Sigma grows with the kernel size: k = 9 gives 0.3 x (4 - 1) + 0.8 = 1.7. The smallest
        // size reaching this branch, k = 2, gives 0.65, so the division below never meets 0.
        const double sigma = 0.3 * ((k - 1) * 0.5 - 1.0) + 0.8;
        const double scale = -0.5 / (sigma * sigma);
        for (int32_t i = 0; i < k; ++i) {
            const double d = i - (k - 1) * 0.5;
            sum += weights[i] = std::exp(scale * d * d);
        }
    }
    for (int32_t i = 0; i < k; ++i)
        weights[i] /= sum;
}

// Blurs up to three channels; the B form below blurs channel 0 only and leaves the others in blur
// unchanged.
void SharpenPass16A(const uint16_t *src, uint16_t *blur, uint16_t *tmp, int32_t c, int32_t w,
                    int32_t h, int32_t k)
{
    ownBlur(src, blur, tmp, c, w, h, k, true);
}
void SharpenPass16B(const uint16_t *src, uint16_t *blur, uint16_t *tmp, int32_t c, int32_t w,
                    int32_t h, int32_t k)
{
    ownBlur(src, blur, tmp, c, w, h, k, false);
}
void SharpenPass8A(const uint8_t *src, uint8_t *blur, uint8_t *tmp, int32_t c, int32_t w, int32_t h,
                   int32_t k)
{
    ownBlur(src, blur, tmp, c, w, h, k, true);
}
void SharpenPass8B(const uint8_t *src, uint8_t *blur, uint8_t *tmp, int32_t c, int32_t w, int32_t h,
                   int32_t k)
{
    ownBlur(src, blur, tmp, c, w, h, k, false);
}

// The unnamed byte pointer is ignored, and the scratch planes are used only when c is 4.
void GaussRaw16(const uint16_t *src, uint16_t *blur, uint8_t *, calvex::ipp::GaussSpec *spec,
                uint16_t *scratch1, uint16_t *scratch2, int32_t c, int32_t w, int32_t h)
{
    ippBlur(src, blur, spec, scratch1, scratch2, c, w, h);
}

void GaussBmp(const uint8_t *src, uint8_t *blur, uint8_t *, calvex::ipp::GaussSpec *spec,
              uint8_t *scratch1, uint8_t *scratch2, int32_t c, int32_t w, int32_t h)
{
    ippBlur(src, blur, spec, scratch1, scratch2, c, w, h);
}

// Uses the facts of the running processor; on false the caller still has to produce out another
// way.
bool SharpenSimd16(const uint16_t *src, const uint16_t *blur, uint16_t *out, int32_t w, int32_t h,
                   int32_t c, int32_t bits, int32_t a, int32_t t)
{
    return sharpenSimd16For(hostCpuFacts(), src, blur, out, w, h, c, bits, a, t);
}

bool SharpenSimd8(const uint8_t *src, const uint8_t *blur, uint8_t *out, int32_t w, int32_t h,
                  int32_t c, int32_t a, int32_t t)
{
    return sharpenSimd8For(hostCpuFacts(), src, blur, out, w, h, c, a, t);
}
