#include "camlib/algo/dyn_defect.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "camlib/algo/simd_dispatch.h"
#include "camlib/api/calvexcam_types.h"
#include "camlib/core/cpu_facts.h"
#include "camlib/core/trace_log.h"

namespace calvex::algo::simd
{
size_t neighbourBounds16Avx2(const uint16_t *up, const uint16_t *cur, const uint16_t *dn,
                             size_t from, size_t to, size_t d, uint16_t *lo, uint16_t *hi);
size_t neighbourBounds8Avx2(const uint8_t *up, const uint8_t *cur, const uint8_t *dn, size_t from,
                            size_t to, size_t d, uint8_t *lo, uint8_t *hi);
} // namespace calvex::algo::simd

namespace
{

// The dark and hot tests need only the smallest and largest neighbour: f1 >= 0 and f2 >= 0,
// so "v < f1 n for every n" is "v < f1 min", and "v >= f1 n and n < f2 v for every n" is
// "v >= f1 max and max < f2 v". The products stay in double precision as the rule states.
inline bool isDefect(double v, double f1, double f2, uint32_t lo, uint32_t hi)
{
    if (v < f1 * lo)
        return true;
    return v >= f1 * hi && hi < f2 * v;
}

template <typename T> T median(T *n, int k)
{
    std::sort(n, n + k);
    if (k & 1)
        return n[k / 2];
    return static_cast<T>((uint32_t{n[k / 2 - 1]} + n[k / 2]) >> 1);
}

template <typename T>
using BoundsFn = size_t (*)(const T *, const T *, const T *, size_t, size_t, size_t, T *, T *);

// The AVX2 bounds when the processor has AVX2 and the library's vector switch (flag 0x4000)
// is on.
template <typename T> BoundsFn<T> vectorBounds()
{
    if (!calvex::algo::hostCpuFacts().avx2 || !(calvex::privateFlags() & PRIVFLAG_SIMD))
        return nullptr;
    if constexpr (sizeof(T) == 2)
        return calvex::algo::simd::neighbourBounds16Avx2;
    else
        return calvex::algo::simd::neighbourBounds8Avx2;
}

template <typename T> class Scan
{
public:
    Scan(T *buf, int32_t w, int32_t h, size_t stride, int step, int channels, uint8_t t1,
         uint8_t t2)
        : buf_(buf), w_(w), h_(h), stride_(stride), step_(step), channels_(channels),
          f1_(t1 * 0.01), f2_(t2 * 0.01),
          // With both thresholds at most 100 % a defect lies outside [min, max] of its
          // neighbours, which lets whole rows be screened at once.
          screen_(t1 <= 100 && t2 <= 100), vec_(vectorBounds<T>())
    {
    }

    void run()
    {
        for (int32_t y = 1; y <= h_ - 2; ++y) {
            if (screen_ && y >= 2 && y <= h_ - 3 && w_ >= 5) {
                slowPixel(1, y);
                screenedRow(y);
                slowPixel(w_ - 2, y);
            } else {
                for (int32_t x = 1; x <= w_ - 2; ++x)
                    slowPixel(x, y);
            }
        }
    }

private:
    T *at(int32_t x, int32_t y) { return buf_ + size_t(y) * stride_ + size_t(x) * step_; }

    // One sample with its neighbours gathered inside the frame; true when it was replaced.
    bool slowSample(int32_t x, int32_t y, int ch)
    {
        T *p = at(x, y) + ch;
        T n[8];
        int k = 0;
        for (int oy = -2; oy <= 2; oy += 2) {
            if (y + oy < 0 || y + oy >= h_)
                continue;
            for (int ox = -2; ox <= 2; ox += 2) {
                if ((ox == 0 && oy == 0) || x + ox < 0 || x + ox >= w_)
                    continue;
                n[k++] = p[oy * ptrdiff_t(stride_) + ox * step_];
            }
        }
        if (k == 0)
            return false;
        uint32_t lo = n[0], hi = n[0];
        for (int i = 1; i < k; ++i) {
            lo = std::min<uint32_t>(lo, n[i]);
            hi = std::max<uint32_t>(hi, n[i]);
        }
        if (!isDefect(static_cast<double>(*p), f1_, f2_, lo, hi))
            return false;
        *p = median(n, k);
        return true;
    }

    void slowPixel(int32_t x, int32_t y)
    {
        for (int ch = 0; ch < channels_; ++ch)
            slowSample(x, y, ch);
    }

    // Columns 2 .. w - 3 of row y: every sample has all eight neighbours. The bounds of a
    // whole row are taken first (from the rows as corrected so far); a correction changes the
    // left neighbour of the sample two pixels on, which is then judged from scratch.
    void screenedRow(int32_t y)
    {
        const size_t d = 2 * size_t(step_);
        const size_t from = 2 * size_t(step_);
        const size_t to = size_t(w_ - 2) * step_;
        if (lo_.size() < to + d) {
            lo_.resize(to + d);
            hi_.resize(to + d);
            dirty_.resize(to + d);
        }
        // Plain pointers: thread-local objects cost a lookup on every access.
        T *lo = lo_.data();
        T *hi = hi_.data();
        uint8_t *dirty = dirty_.data();
        const T *up = buf_ + size_t(y - 2) * stride_;
        T *cur = buf_ + size_t(y) * stride_;
        const T *dn = buf_ + size_t(y + 2) * stride_;
        size_t i = from;
        if (vec_)
            i = vec_(up, cur, dn, from, to, d, lo, hi);
        for (; i < to; ++i) {
            const T a = std::min({up[i - d], up[i], up[i + d], cur[i - d], cur[i + d]});
            const T b = std::max({up[i - d], up[i], up[i + d], cur[i - d], cur[i + d]});
            lo[i] = std::min({a, dn[i - d], dn[i], dn[i + d]});
            hi[i] = std::max({b, dn[i - d], dn[i], dn[i + d]});
        }
        std::fill(dirty + from, dirty + to + d, uint8_t{0});
        for (i = from; i < to; ++i) {
            if ((step_ == 4) && (i & 3) == 3)
                continue; // the fourth sample of a 4-channel pixel is kept
            const T v = cur[i];
            if (dirty[i]) {
                const int32_t x = int32_t(i / step_);
                if (slowSample(x, y, int(i % step_)))
                    dirty[i + d] = 1;
                continue;
            }
            if (v >= lo[i] && v <= hi[i])
                continue;
            if (!isDefect(static_cast<double>(v), f1_, f2_, lo[i], hi[i]))
                continue;
            T n[8] = {up[i - d],  up[i],     up[i + d], cur[i - d],
                      cur[i + d], dn[i - d], dn[i],     dn[i + d]};
            cur[i] = median(n, 8);
            dirty[i + d] = 1;
        }
    }

    T *buf_;
    int32_t w_, h_;
    size_t stride_;
    int step_, channels_;
    double f1_, f2_;
    bool screen_;
    BoundsFn<T> vec_;
    // Per-row scratch, kept per thread so that frames after the first allocate nothing.
    static thread_local std::vector<T> lo_, hi_;
    static thread_local std::vector<uint8_t> dirty_;
};

template <typename T> thread_local std::vector<T> Scan<T>::lo_;
template <typename T> thread_local std::vector<T> Scan<T>::hi_;
template <typename T> thread_local std::vector<uint8_t> Scan<T>::dirty_;

template <typename T>
void dynDefect(T *buf, int32_t w, int32_t h, size_t stride, int step, int channels, uint8_t t1,
               uint8_t t2)
{
    if (w < 3 || h < 3)
        return;
    Scan<T>(buf, w, h, stride, step, channels, t1, t2).run();
}

} // namespace

void DynDefect16(uint16_t *samples, int32_t w, int32_t h, uint8_t t1, uint8_t t2)
{
    const size_t stride = (static_cast<size_t>(w < 0 ? 0 : w) + 1) & ~size_t{1};
    dynDefect(samples, w, h, stride, 1, 1, t1, t2);
}

void DynDefect8(uint8_t *samples, int32_t w, int32_t h, uint8_t t1, uint8_t t2)
{
    const size_t stride = (static_cast<size_t>(w < 0 ? 0 : w) + 3) & ~size_t{3};
    dynDefect(samples, w, h, stride, 1, 1, t1, t2);
}

void DynDefectRgb48(uint16_t *samples, int32_t w, int32_t h, uint8_t t1, uint8_t t2)
{
    if (t1 == 0 && t2 == 0)
        return;
    const size_t stride = (3 * static_cast<size_t>(w < 0 ? 0 : w) + 1) & ~size_t{1};
    dynDefect(samples, w, h, stride, 3, 3, t1, t2);
}

void DynDefectRgb64(uint16_t *samples, int32_t w, int32_t h, uint8_t t1, uint8_t t2)
{
    if (t1 == 0 && t2 == 0)
        return;
    dynDefect(samples, w, h, 4 * static_cast<size_t>(w < 0 ? 0 : w), 4, 3, t1, t2);
}

void DynDefectBmp(uint8_t *samples, int32_t w, int32_t h, uint8_t bytesPerPixel, uint8_t t1,
                  uint8_t t2)
{
    if ((t1 == 0 && t2 == 0) || bytesPerPixel == 0)
        return;
    const size_t stride = (size_t(bytesPerPixel) * size_t(w < 0 ? 0 : w) + 3) & ~size_t{3};
    dynDefect(samples, w, h, stride, bytesPerPixel, std::min<int>(bytesPerPixel, 3), t1, t2);
}
