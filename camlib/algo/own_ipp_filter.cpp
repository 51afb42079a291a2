// Gaussian filter with replicated border, in-place mirror and channel copies of the own IPP
// layer.

#include "camlib/algo/own_ipp.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace calvex::ipp
{

struct GaussSpec {
    int32_t w = 0;
    int32_t h = 0;
    int32_t k = 0;
    int32_t ch = 0;
    size_t sampleBytes = 0;
    std::vector<float> weights;
    // Work rows: one source row widened by r pixels of replicated edge on each side, k
    // horizontally filtered rows (a ring indexed by source row modulo k) and one sum row.
    std::vector<float> padded;
    std::vector<float> ring;
    std::vector<float> sum;
    std::vector<const float *> rows; // the k ring rows of one output row
};

} // namespace calvex::ipp

namespace
{

using calvex::ipp::GaussSpec;

template <typename T> void mirrorLeftRight(T *buf, size_t stride, int32_t w, int32_t h, int32_t ch)
{
    for (int32_t y = 0; y < h; ++y) {
        T *a = buf + size_t(y) * stride;
        T *b = a + size_t(w - 1) * size_t(ch);
        for (int32_t x = 0; x < w / 2; ++x, a += ch, b -= ch)
            for (int32_t c = 0; c < ch; ++c)
                std::swap(a[c], b[c]);
    }
}

template <typename T> void mirrorTopBottom(T *buf, size_t stride, int32_t w, int32_t h, int32_t ch)
{
    const size_t used = size_t(w) * size_t(ch);
    for (int32_t y = 0; y < h / 2; ++y)
        std::swap_ranges(buf + size_t(y) * stride, buf + size_t(y) * stride + used,
                         buf + size_t(h - 1 - y) * stride);
}

// Both axes: pixel (y, x) against (h - 1 - y, w - 1 - x); the middle row of an odd height
// is reversed on its own.
template <typename T> void mirrorBoth(T *buf, size_t stride, int32_t w, int32_t h, int32_t ch)
{
    for (int32_t y = 0; y < h / 2; ++y) {
        T *a = buf + size_t(y) * stride;
        T *b = buf + size_t(h - 1 - y) * stride + size_t(w - 1) * size_t(ch);
        for (int32_t x = 0; x < w; ++x, a += ch, b -= ch)
            for (int32_t c = 0; c < ch; ++c)
                std::swap(a[c], b[c]);
    }
    if (h & 1)
        mirrorLeftRight(buf + size_t(h / 2) * stride, stride, w, 1, ch);
}

template <typename T>
void mirrorAs(void *buffer, size_t strideBytes, int32_t w, int32_t h, int32_t ch,
              calvex::ipp::MirrorAxis axis)
{
    T *buf = static_cast<T *>(buffer);
    const size_t stride = strideBytes / sizeof(T);
    switch (axis) {
    case calvex::ipp::kMirrorLeftRight:
        mirrorLeftRight(buf, stride, w, h, ch);
        break;
    case calvex::ipp::kMirrorTopBottom:
        mirrorTopBottom(buf, stride, w, h, ch);
        break;
    case calvex::ipp::kMirrorBoth:
        mirrorBoth(buf, stride, w, h, ch);
        break;
    }
}

// One source row into the padded row as floats, r pixels of the edge sample on either side.
template <typename T> void loadPadded(const GaussSpec &s, const T *row, float *pad)
{
    const int32_t r = s.k / 2;
    const size_t ch = size_t(s.ch);
    for (int32_t x = 0; x < r; ++x)
        for (size_t c = 0; c < ch; ++c)
            pad[size_t(x) * ch + c] = float(row[c]);
    float *mid = pad + size_t(r) * ch;
    const size_t n = size_t(s.w) * ch;
    for (size_t i = 0; i < n; ++i)
        mid[i] = float(row[i]);
    const T *last = row + n - ch;
    for (int32_t x = 0; x < r; ++x)
        for (size_t c = 0; c < ch; ++c)
            mid[n + size_t(x) * ch + c] = float(last[c]);
}

// Samples per block of the passes: a block of every row it reads stays in the first-level
// cache while the taps run over it.
constexpr size_t kBlock = 512;

// Horizontal pass of one row (the kernel is symmetric, w[i] = w[k - 1 - i]):
//   out[x] = w[r] pad[x + r ch] + sum_{i < r} w[i] (pad[x + i ch] + pad[x + (k - 1 - i) ch])
// with pad starting r pixels left of the row.
void horizontal(const GaussSpec &s, const float *pad, float *out)
{
    const size_t n = size_t(s.w) * size_t(s.ch);
    const size_t ch = size_t(s.ch);
    const int32_t r = s.k / 2;
    const float *wt = s.weights.data();
    for (size_t b0 = 0; b0 < n; b0 += kBlock) {
        const size_t b1 = std::min(n, b0 + kBlock);
        const float wc = wt[r];
        const float *c = pad + size_t(r) * ch;
        for (size_t x = b0; x < b1; ++x)
            out[x] = wc * c[x];
        for (int32_t i = 0; i < r; ++i) {
            const float wi = wt[i];
            const float *lo = pad + size_t(i) * ch;
            const float *hi = pad + size_t(s.k - 1 - i) * ch;
            for (size_t x = b0; x < b1; ++x)
                out[x] += wi * (lo[x] + hi[x]);
        }
    }
}

template <typename T>
bool gauss(GaussSpec *s, const T *src, size_t srcStride, T *dst, size_t dstStride)
{
    if (!s || s->sampleBytes != sizeof(T) || !src || !dst)
        return false;
    const int32_t r = s->k / 2;
    const size_t n = size_t(s->w) * size_t(s->ch);
    srcStride /= sizeof(T);
    dstStride /= sizeof(T);
    float *ring = s->ring.data();
    float *sum = s->sum.data();
    const float *wt = s->weights.data();
    constexpr float kMax = sizeof(T) == 1 ? 255.0f : 65535.0f;
    const float **rows = s->rows.data();
    int32_t ready = -1; // last source row in the ring
    for (int32_t y = 0; y < s->h; ++y) {
        const int32_t need = std::min(s->h - 1, y + r);
        while (ready < need) {
            ++ready;
            loadPadded(*s, src + size_t(ready) * srcStride, s->padded.data());
            horizontal(*s, s->padded.data(), ring + size_t(ready % s->k) * n);
        }
        // Vertical pass: rows above the top or below the bottom replicate the edge rows.
        for (int32_t i = 0; i < s->k; ++i) {
            const int32_t sy = std::clamp(y + i - r, 0, s->h - 1);
            rows[size_t(i)] = ring + size_t(sy % s->k) * n;
        }
        T *out = dst + size_t(y) * dstStride;
        for (size_t b0 = 0; b0 < n; b0 += kBlock) {
            const size_t b1 = std::min(n, b0 + kBlock);
            const float wc = wt[r];
            const float *c = rows[size_t(r)];
            for (size_t x = b0; x < b1; ++x)
                sum[x] = wc * c[x];
            for (int32_t i = 0; i < r; ++i) {
                const float wi = wt[i];
                const float *lo = rows[size_t(i)];
                const float *hi = rows[size_t(s->k - 1 - i)];
                for (size_t x = b0; x < b1; ++x)
                    sum[x] += wi * (lo[x] + hi[x]);
            }
            for (size_t x = b0; x < b1; ++x)
                out[x] = T(std::min(std::max(sum[x] + 0.5f, 0.0f), kMax));
        }
    }
    return true;
}

} // namespace

namespace calvex::ipp
{

bool ownMirrorInplace(void *buffer, size_t strideBytes, int32_t w, int32_t h, int32_t ch,
                      size_t sampleBytes, MirrorAxis axis)
{
    if (!buffer || w <= 0 || h <= 0 || !(ch == 1 || ch == 3 || ch == 4))
        return false;
    if (sampleBytes == 1)
        mirrorAs<uint8_t>(buffer, strideBytes, w, h, ch, axis);
    else if (sampleBytes == 2)
        mirrorAs<uint16_t>(buffer, strideBytes, w, h, ch, axis);
    else
        return false;
    return true;
}

GaussSpec *ownGaussInit(int32_t w, int32_t h, int32_t k, float sigma, int32_t ch,
                        size_t sampleBytes)
{
    if (w <= 0 || h <= 0 || k < 1 || !(k & 1) || !(ch == 1 || ch == 3) || sigma <= 0.0f ||
        !(sampleBytes == 1 || sampleBytes == 2))
        return nullptr;
    try {
        auto s = std::make_unique<GaussSpec>();
        s->w = w;
        s->h = h;
        s->k = k;
        s->ch = ch;
        s->sampleBytes = sampleBytes;
        s->weights.resize(size_t(k));
        double total = 0.0;
        for (int32_t i = 0; i < k; ++i) {
            const double d = i - (k - 1) / 2;
            const double v = std::exp(-(d * d) / (2.0 * double(sigma) * double(sigma)));
            s->weights[size_t(i)] = float(v);
            total += v;
        }
        for (float &v : s->weights)
            v = float(v / total);
        const size_t n = size_t(w) * size_t(ch);
        s->padded.resize(n + size_t(k - 1) * size_t(ch));
        s->ring.resize(n * size_t(k));
        s->sum.resize(n);
        s->rows.resize(size_t(k));
        return s.release();
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

void ownGaussFree(GaussSpec *spec)
{
    delete spec;
}

const float *ownGaussWeights(const GaussSpec *spec)
{
    return spec ? spec->weights.data() : nullptr;
}

bool ownGauss8u(GaussSpec *spec, const uint8_t *src, size_t srcStride, uint8_t *dst,
                size_t dstStride)
{
    return gauss(spec, src, srcStride, dst, dstStride);
}

bool ownGauss16u(GaussSpec *spec, const uint16_t *src, size_t srcStride, uint16_t *dst,
                 size_t dstStride)
{
    return gauss(spec, src, srcStride, dst, dstStride);
}

} // namespace calvex::ipp
