#include "camlib/algo/demosaic_vng.h"

#include <cstddef>
#include <cstdlib>
#include <vector>

#include "camlib/algo/demosaic_layout.h"
#include "camlib/algo/demosaic_vng_simd.h"
#include "camlib/algo/simd_dispatch.h"
#include "camlib/api/calvexcam_types.h"
#include "camlib/core/cpu_facts.h"
#include "camlib/core/trace_log.h"
#include "camlib/pipeline/demosaic_border.h"

using calvex::clampTo;

namespace
{

inline void border(uint8_t p, const uint8_t *table, const uint16_t *src, uint16_t *dst, int32_t w,
                   int32_t h, uint8_t bits, uint8_t c, uint8_t rowOrder)
{
    DemosaicBorder16(p, table, src, dst, w, h, bits, c, rowOrder);
}
inline void border(uint8_t p, const uint8_t *table, const uint8_t *src, uint8_t *dst, int32_t w,
                   int32_t h, uint8_t bits, uint8_t c, uint8_t rowOrder)
{
    DemosaicBorder8(p, table, src, dst, w, h, bits, c, rowOrder);
}

// The 5 x 5 neighbourhood of one pixel: at(dx, dy) = s(x + dx, y + dy).
template <typename T> struct Window {
    const T *rows[5]; // rows y - 2 .. y + 2, each pointing at column x
    int32_t at(int dx, int dy) const { return rows[dy + 2][dx]; }
};

inline int32_t ad(int32_t a, int32_t b)
{
    return std::abs(a - b);
}

// The eight directions N, E, W, S, NE, SE, NW, SW share the selection rule: the threshold is
// min + max / 2 over the gradients, and a direction takes part when its gradient is at most
// the threshold (the smallest always does).
struct Sums {
    int32_t a = 0, g = 0, b = 0, n = 0;
};

inline int32_t threshold(const int32_t (&grad)[8])
{
    int32_t lo = grad[0], hi = grad[0];
    for (int i = 1; i < 8; ++i) {
        lo = grad[i] < lo ? grad[i] : lo;
        hi = grad[i] > hi ? grad[i] : hi;
    }
    return lo + hi / 2;
}

// The axial gradients N, E, W, S, the same at every site.
template <typename T> void axialGradients(const Window<T> &s, int32_t *g)
{
    const int32_t c0 = s.at(0, 0);
    g[0] = ad(s.at(0, -1), s.at(0, 1)) + ad(s.at(0, -2), c0) +
           (ad(s.at(-1, -1), s.at(-1, 1)) >> 1) + (ad(s.at(1, -1), s.at(1, 1)) >> 1) +
           (ad(s.at(-1, -2), s.at(-1, 0)) >> 1) + (ad(s.at(1, -2), s.at(1, 0)) >> 1);
    g[1] = ad(s.at(1, 0), s.at(-1, 0)) + ad(s.at(2, 0), c0) + (ad(s.at(1, -1), s.at(-1, -1)) >> 1) +
           (ad(s.at(1, 1), s.at(-1, 1)) >> 1) + (ad(s.at(2, -1), s.at(0, -1)) >> 1) +
           (ad(s.at(2, 1), s.at(0, 1)) >> 1);
    g[2] = ad(s.at(-1, 0), s.at(1, 0)) + ad(s.at(-2, 0), c0) +
           (ad(s.at(-1, -1), s.at(1, -1)) >> 1) + (ad(s.at(-1, 1), s.at(1, 1)) >> 1) +
           (ad(s.at(-2, -1), s.at(0, -1)) >> 1) + (ad(s.at(-2, 1), s.at(0, 1)) >> 1);
    g[3] = ad(s.at(0, 1), s.at(0, -1)) + ad(s.at(0, 2), c0) + (ad(s.at(-1, 1), s.at(-1, -1)) >> 1) +
           (ad(s.at(1, 1), s.at(1, -1)) >> 1) + (ad(s.at(-1, 2), s.at(-1, 0)) >> 1) +
           (ad(s.at(1, 2), s.at(1, 0)) >> 1);
}

// R or B site: a = own colour X, g = G, b = the other colour Y.
template <typename T> Sums redBlueSite(const Window<T> &s)
{
    const int32_t c0 = s.at(0, 0);
    int32_t grad[8];
    axialGradients(s, grad);
    grad[4] = ad(s.at(1, -1), s.at(-1, 1)) + ad(s.at(2, -2), c0) +
              (ad(s.at(0, -1), s.at(-1, 0)) >> 1) + (ad(s.at(1, 0), s.at(0, 1)) >> 1) +
              (ad(s.at(1, -2), s.at(0, -1)) >> 1) + (ad(s.at(2, -1), s.at(1, 0)) >> 1);
    grad[5] = ad(s.at(1, 1), s.at(-1, -1)) + ad(s.at(2, 2), c0) +
              (ad(s.at(1, 0), s.at(0, -1)) >> 1) + (ad(s.at(0, 1), s.at(-1, 0)) >> 1) +
              (ad(s.at(1, 2), s.at(0, 1)) >> 1) + (ad(s.at(2, 1), s.at(1, 0)) >> 1);
    grad[6] = ad(s.at(-1, -1), s.at(1, 1)) + ad(s.at(-2, -2), c0) +
              (ad(s.at(-1, 0), s.at(0, 1)) >> 1) + (ad(s.at(0, -1), s.at(1, 0)) >> 1) +
              (ad(s.at(-1, -2), s.at(0, -1)) >> 1) + (ad(s.at(-2, -1), s.at(-1, 0)) >> 1);
    grad[7] = ad(s.at(-1, 1), s.at(1, -1)) + ad(s.at(-2, 2), c0) +
              (ad(s.at(0, 1), s.at(1, 0)) >> 1) + (ad(s.at(-1, 0), s.at(0, -1)) >> 1) +
              (ad(s.at(-2, 1), s.at(-1, 0)) >> 1) + (ad(s.at(-1, 2), s.at(0, 1)) >> 1);
    const int32_t t = threshold(grad);
    Sums sum;
    auto add = [&](int dir, int32_t x, int32_t g, int32_t y) {
        if (grad[dir] > t)
            return;
        sum.a += x, sum.g += g, sum.b += y, ++sum.n;
    };
    add(0, (s.at(0, -2) + c0) >> 1, s.at(0, -1), (s.at(-1, -1) + s.at(1, -1)) >> 1);
    add(1, (s.at(2, 0) + c0) >> 1, s.at(1, 0), (s.at(1, -1) + s.at(1, 1)) >> 1);
    add(2, (s.at(-2, 0) + c0) >> 1, s.at(-1, 0), (s.at(-1, -1) + s.at(-1, 1)) >> 1);
    add(3, (s.at(0, 2) + c0) >> 1, s.at(0, 1), (s.at(-1, 1) + s.at(1, 1)) >> 1);
    add(4, (s.at(2, -2) + c0) >> 1, (s.at(1, 0) + s.at(0, -1) + s.at(1, -2) + s.at(2, -1)) >> 2,
        s.at(1, -1));
    add(5, (s.at(2, 2) + c0) >> 1, (s.at(0, 1) + s.at(1, 0) + s.at(2, 1) + s.at(1, 2)) >> 2,
        s.at(1, 1));
    add(6, (s.at(-2, -2) + c0) >> 1, (s.at(-1, 0) + s.at(0, -1) + s.at(-1, -2) + s.at(-2, -1)) >> 2,
        s.at(-1, -1));
    add(7, (s.at(-2, 2) + c0) >> 1, (s.at(0, 1) + s.at(-1, 0) + s.at(-2, 1) + s.at(-1, 2)) >> 2,
        s.at(-1, 1));
    return sum;
}

// G site: a = the colour A left and right, g = G, b = the colour V above and below.
template <typename T> Sums greenSite(const Window<T> &s)
{
    const int32_t c0 = s.at(0, 0);
    int32_t grad[8];
    axialGradients(s, grad);
    grad[4] = ad(s.at(1, -1), s.at(-1, 1)) + ad(s.at(2, -2), c0) + ad(s.at(2, -1), s.at(0, 1)) +
              ad(s.at(1, -2), s.at(-1, 0));
    grad[5] = ad(s.at(1, 1), s.at(-1, -1)) + ad(s.at(2, 2), c0) + ad(s.at(2, 1), s.at(0, -1)) +
              ad(s.at(1, 2), s.at(-1, 0));
    grad[6] = ad(s.at(-1, -1), s.at(1, 1)) + ad(s.at(-2, -2), c0) + ad(s.at(-2, -1), s.at(0, 1)) +
              ad(s.at(-1, -2), s.at(1, 0));
    grad[7] = ad(s.at(-1, 1), s.at(1, -1)) + ad(s.at(-2, 2), c0) + ad(s.at(-2, 1), s.at(0, -1)) +
              ad(s.at(-1, 2), s.at(1, 0));
    const int32_t t = threshold(grad);
    Sums sum;
    auto add = [&](int dir, int32_t a, int32_t g, int32_t v) {
        if (grad[dir] > t)
            return;
        sum.a += a, sum.g += g, sum.b += v, ++sum.n;
    };
    add(0, (s.at(-1, 0) + s.at(1, 0) + s.at(-1, -2) + s.at(1, -2)) >> 2, (s.at(0, -2) + c0) >> 1,
        s.at(0, -1));
    add(1, s.at(1, 0), (s.at(2, 0) + c0) >> 1,
        (s.at(0, -1) + s.at(0, 1) + s.at(2, -1) + s.at(2, 1)) >> 2);
    add(2, s.at(-1, 0), (s.at(-2, 0) + c0) >> 1,
        (s.at(-2, -1) + s.at(0, -1) + s.at(-2, 1) + s.at(0, 1)) >> 2);
    add(3, (s.at(-1, 0) + s.at(1, 0) + s.at(-1, 2) + s.at(1, 2)) >> 2, (s.at(0, 2) + c0) >> 1,
        s.at(0, 1));
    add(4, (s.at(1, 0) + s.at(1, -2)) >> 1, s.at(1, -1), (s.at(0, -1) + s.at(2, -1)) >> 1);
    add(5, (s.at(1, 0) + s.at(1, 2)) >> 1, s.at(1, 1), (s.at(0, 1) + s.at(2, 1)) >> 1);
    add(6, (s.at(-1, 0) + s.at(-1, -2)) >> 1, s.at(-1, -1), (s.at(0, -1) + s.at(-2, -1)) >> 1);
    add(7, (s.at(-1, 0) + s.at(-1, 2)) >> 1, s.at(-1, 1), (s.at(0, 1) + s.at(-2, 1)) >> 1);
    return sum;
}

// The plain per-pixel form of the interior, used when the library's vector switch (flag
// 0x4000) is off; the vector form must give the same samples. One implementation for both
// output orders: the colour-code table says which channel takes each site's own colour.
template <typename T>
void vngPlain(const uint8_t *code, int32_t w, int32_t h, const T *src, T *dst, uint8_t bits,
              uint8_t c, uint8_t rowOrder)
{
    const int32_t max = calvex::demosaicMax<T>(bits);
    const size_t stride = calvex::demosaicStride(dst, w, c);
    for (int32_t y = 2; y <= h - 3; ++y) {
        T *o = calvex::demosaicRow(dst, stride, h, y, rowOrder);
        Window<T> win;
        for (int i = 0; i < 5; ++i)
            win.rows[i] = src + static_cast<ptrdiff_t>(w) * (y - 2 + i) + 2;
        for (int32_t x = 2; x <= w - 3;
             ++x, ++win.rows[0], ++win.rows[1], ++win.rows[2], ++win.rows[3], ++win.rows[4]) {
            const int k = code[(y & 1) + 2 * (x & 1)];
            const int32_t c0 = win.at(0, 0);
            T *px = o + static_cast<size_t>(x) * c;
            if (k != 1) {
                const Sums s = redBlueSite(win);
                px[k] = static_cast<T>(c0);
                px[1] = static_cast<T>(clampTo(c0 + (s.g - s.a) / s.n, max));
                px[2 - k] = static_cast<T>(clampTo(c0 + (s.b - s.a) / s.n, max));
            } else {
                const int a = code[(y & 1) + 2 * ((x + 1) & 1)];
                const Sums s = greenSite(win);
                px[1] = static_cast<T>(c0);
                px[a] = static_cast<T>(clampTo(c0 + (s.a - s.g) / s.n, max));
                px[2 - a] = static_cast<T>(clampTo(c0 + (s.b - s.g) / s.n, max));
            }
        }
    }
}

template <typename P>
using SitesFn = void (*)(const P *const *, const P *const *, bool, int, int32_t, int32_t, int32_t,
                         P *, P *);

// The row splitting and pixel placement of the 32-bit planes: plain loops.
template <typename T> void splitRow(const T *s, int32_t w, int32_t *e, int32_t *o)
{
    int32_t x = 0;
    for (; x + 1 < w; x += 2)
        e[x / 2] = s[x], o[x / 2] = s[x + 1];
    if (x < w)
        e[x / 2] = s[x];
}
template <typename T> int32_t placeRow(const int32_t *const (&)[3][2], int32_t, T *)
{
    return 0;
}

// The 16-bit planes, AVX2 only: vector splitting and, for three channels, placement.
template <typename T> void splitRow(const T *s, int32_t w, int16_t *e, int16_t *o)
{
    calvex::algo::simd::vngSplitWords(s, w, e, o);
}
template <typename T> int32_t placeRow(const int16_t *const (&ch)[3][2], int32_t pairs, T *px)
{
    return calvex::algo::simd::vngPlaceWords(ch, pairs, px);
}

// The interior by rows: the five source rows around an output row are split into even and odd
// columns once each (a ring of five), the vector body computes the two missing colours of
// each kind of site, and a last pass places them by the colour-code table. P is the planes'
// sample type: 32-bit, or 16-bit words for samples below 2^12.
template <typename P, typename T>
void vngVector(SitesFn<P> sites, int32_t slack, const uint8_t *code, int32_t w, int32_t h,
               const T *src, T *dst, uint8_t bits, uint8_t c, uint8_t rowOrder)
{
    const int32_t max = calvex::demosaicMax<T>(bits);
    // Word lanes hold at most 32767; their samples are below 2^12, so a clamp there is the
    // same as at max.
    const int32_t clampAt = sizeof(P) == 2 && max > 32767 ? 32767 : max;
    const size_t stride = calvex::demosaicStride(dst, w, c);
    const size_t plane = size_t(w + 1) / 2 + size_t(slack);
    std::vector<P> ring(10 * plane, 0);
    std::vector<P> outs(4 * plane, 0);
    auto split = [&](int32_t row) {
        P *e = ring.data() + size_t(row % 5) * 2 * plane;
        splitRow(src + static_cast<ptrdiff_t>(w) * row, w, e, e + plane);
    };
    for (int32_t r = 0; r < 4; ++r)
        split(r);
    // The sites of each column parity, columns 2 + par, 4 + par, ... up to w - 3: the same on
    // every row (none of parity 1 in a row of five columns).
    int32_t counts[2];
    for (int par = 0; par < 2; ++par) {
        const int32_t first = 2 + par;
        counts[par] = first > w - 3 ? 0 : (w - 3 - first) / 2 + 1;
    }
    // Sites of both parities, columns 2 .. 2 pairs + 1.
    const int32_t pairs = counts[1];
    for (int32_t y = 2; y <= h - 3; ++y) {
        split(y + 2);
        const P *e[5], *o[5];
        for (int r = 0; r < 5; ++r) {
            e[r] = ring.data() + size_t((y - 2 + r) % 5) * 2 * plane;
            o[r] = e[r] + plane;
        }
        T *out = calvex::demosaicRow(dst, stride, h, y, rowOrder);
        // Plane of each output channel per column parity, for the pairs of columns 2 j + 2,
        // 2 j + 3.
        const P *ch[3][2] = {};
        for (int par = 0; par < 2; ++par) {
            const int32_t count = counts[par];
            if (count == 0)
                continue;
            const int k = code[(y & 1) + 2 * par];
            const bool green = k == 1;
            P *a = outs.data() + size_t(2 * par) * plane;
            P *b = a + plane;
            sites(e, o, green, par, 1, count, clampAt, a, b);
            // Green sites: a goes to the row's colour (left and right), b to the other; red
            // and blue sites keep their own colour and take green and the other colour.
            const int own = green ? 1 : k;
            const int ca = green ? code[(y & 1) + 2 * (1 - par)] : 1;
            const int cb = green ? 2 - ca : 2 - k;
            ch[own][par] = (par ? o[2] : e[2]) + 1;
            ch[ca][par] = a;
            ch[cb][par] = b;
        }
        // Whole pairs by the vector placement where there is one, the rest one by one.
        const int32_t done = c == 3 && pairs > 0 ? placeRow(ch, pairs, out + 6) : 0;
        for (int par = 0; par < 2; ++par) {
            const int32_t count = counts[par];
            if (count == 0)
                continue;
            T *px = out + size_t(2 + par + 2 * done) * c;
            const size_t step = size_t(2) * c;
            for (int32_t j = done; j < count; ++j, px += step)
                for (int k = 0; k < 3; ++k)
                    px[k] = static_cast<T>(ch[k][par][j]);
        }
    }
}

// The vector bodies of the widest path the facts allow when the library's vector switch is on,
// else none: the 32-bit body, and the 16-bit one where the processor has AVX2.
struct VectorBodies {
    SitesFn<int32_t> sites = nullptr;
    SitesFn<int16_t> words = nullptr;
};
VectorBodies vectorBodies(const calvex::CpuFacts &cpu)
{
    if (!(calvex::privateFlags() & PRIVFLAG_SIMD))
        return {};
    namespace simd = calvex::algo::simd;
    switch (calvex::algo::widestSimdPath(cpu, true)) {
    case calvex::algo::SimdPath::Avx2:
        return VectorBodies{simd::vngSitesAvx2, simd::vngSitesAvx2Words};
    case calvex::algo::SimdPath::Sse:
        return VectorBodies{simd::vngSitesSse, nullptr};
    default:
        return VectorBodies{};
    }
}

inline bool fitsWords(const uint8_t *, size_t)
{
    return true;
}
inline bool fitsWords(const uint16_t *s, size_t n)
{
    return calvex::algo::simd::vngFitsWords(s, n);
}

// Frames of at most four columns or rows are all border.
inline bool hasInterior(int32_t w, int32_t h)
{
    return w > 4 && h > 4;
}

// The body the interior of this frame takes: the 16-bit one when there is one and every
// sample fits its lanes, else the 32-bit one, else the plain loop.
enum class VngBody { Plain, Wide, Words };
template <typename T>
VngBody chooseBody(const VectorBodies &bodies, int32_t w, int32_t h, const T *src)
{
    if (bodies.words && fitsWords(src, size_t(w) * size_t(h)))
        return VngBody::Words;
    return bodies.sites ? VngBody::Wide : VngBody::Plain;
}

template <typename T>
void vng(uint8_t p, const uint8_t *table, int32_t w, int32_t h, const T *src, T *dst, uint8_t bits,
         uint8_t c, uint8_t rowOrder)
{
    border(p, table, src, dst, w, h, bits, c, rowOrder);
    if (!hasInterior(w, h))
        return;
    const uint8_t *code = table + 4 * (p & 3);
    const VectorBodies bodies = vectorBodies(calvex::algo::hostCpuFacts());
    using calvex::algo::simd::kVngSlack;
    using calvex::algo::simd::kVngWordSlack;
    switch (chooseBody(bodies, w, h, src)) {
    case VngBody::Words:
        vngVector(bodies.words, kVngWordSlack, code, w, h, src, dst, bits, c, rowOrder);
        break;
    case VngBody::Wide:
        vngVector(bodies.sites, kVngSlack, code, w, h, src, dst, bits, c, rowOrder);
        break;
    case VngBody::Plain:
        vngPlain(code, w, h, src, dst, bits, c, rowOrder);
        break;
    }
}

template <typename T>
const char *vngFormName(const calvex::CpuFacts &cpu, int32_t w, int32_t h, const T *src)
{
    if (!hasInterior(w, h))
        return "plain";
    const VectorBodies bodies = vectorBodies(cpu);
    switch (chooseBody(bodies, w, h, src)) {
    case VngBody::Words:
        return "avx2 16-bit";
    case VngBody::Wide:
        return bodies.sites == calvex::algo::simd::vngSitesAvx2 ? "avx2 32-bit" : "sse 32-bit";
    case VngBody::Plain:
        break;
    }
    return "plain";
}

} // namespace

void DemosaicVngBgr16(uint8_t p, const uint8_t *table, int32_t w, int32_t h, const uint16_t *src,
                      uint16_t *dst, uint8_t bits, uint8_t c, uint8_t rowOrder)
{
    vng(p, table, w, h, src, dst, bits, c, rowOrder);
}
void DemosaicVngBgr8(uint8_t p, const uint8_t *table, int32_t w, int32_t h, const uint8_t *src,
                     uint8_t *dst, uint8_t bits, uint8_t c, uint8_t rowOrder)
{
    vng(p, table, w, h, src, dst, bits, c, rowOrder);
}

namespace calvex
{

void DemosaicVngRgb16(uint8_t p, const uint8_t *table, int32_t w, int32_t h, const uint16_t *src,
                      uint16_t *dst, uint8_t bits, uint8_t c, uint8_t rowOrder)
{
    vng(p, table, w, h, src, dst, bits, c, rowOrder);
}
void DemosaicVngRgb8(uint8_t p, const uint8_t *table, int32_t w, int32_t h, const uint8_t *src,
                     uint8_t *dst, uint8_t bits, uint8_t c, uint8_t rowOrder)
{
    vng(p, table, w, h, src, dst, bits, c, rowOrder);
}

const char *DemosaicVngFormName(const CpuFacts &cpu, int32_t w, int32_t h, const uint16_t *src)
{
    return vngFormName(cpu, w, h, src);
}
const char *DemosaicVngFormName(const CpuFacts &cpu, int32_t w, int32_t h, const uint8_t *src)
{
    return vngFormName(cpu, w, h, src);
}

} // namespace calvex
