#include "camlib/algo/demosaic_dir.h"

#include <cstddef>
#include <cstdlib>
#include <vector>

#include "camlib/algo/demosaic_dir_simd.h"
#include "camlib/algo/demosaic_layout.h"
#include "camlib/algo/simd_dispatch.h"
#include "camlib/api/calvexcam_types.h"
#include "camlib/core/cpu_facts.h"
#include "camlib/core/trace_log.h"
#include "camlib/pipeline/demosaic_border.h"

using calvex::clampTo;

int32_t InterpolateByGreen(int32_t g1, int32_t g0, int32_t g2, int32_t q1, int32_t q2)
{
    const int32_t lo = g1 < g2 ? g1 : g2;
    const int32_t hi = g1 < g2 ? g2 : g1;
    if (g0 <= lo || g0 >= hi)
        return (2 * g0 - g1 - g2) / 4 + (q1 + q2) / 2;
    // 16-bit samples make the product up to 33 bits wide.
    const int64_t num = int64_t{q2 - q1} * (g0 - g1);
    return q1 + static_cast<int32_t>(num / (g2 - g1));
}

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

// The plain per-pixel form of the interior, used when the library's vector switch (flag
// 0x4000) is off; the vector form must give the same samples. One implementation for both
// output orders: the colour-code table says which channel takes each site's own colour.
template <typename T>
void demosaic2Plain(const uint8_t *code, int32_t w, int32_t h, const T *src, T *dst, uint8_t bits,
                    uint8_t c, uint8_t rowOrder)
{
    const int32_t max = calvex::demosaicMax<T>(bits);
    const size_t stride = calvex::demosaicStride(dst, w, c);
    const ptrdiff_t sw = w;
    // Output row of input row y, and its step to the output row of input row y + 1.
    const ptrdiff_t down = rowOrder ? ptrdiff_t(stride) : -ptrdiff_t(stride);

    // Pass 1: green everywhere, the own colour at R and B sites.
    for (int32_t y = 2; y <= h - 3; ++y) {
        const T *s = src + sw * y;
        T *o = calvex::demosaicRow(dst, stride, h, y, rowOrder);
        for (int32_t x = 2; x <= w - 3; ++x) {
            const int k = code[(y & 1) + 2 * (x & 1)];
            const int32_t C = s[x];
            T *px = o + size_t(x) * c;
            if (k == 1) {
                px[1] = static_cast<T>(C);
                continue;
            }
            px[k] = static_cast<T>(C);
            const int32_t n1 = s[x - sw], s1 = s[x + sw], w1 = s[x - 1], e1 = s[x + 1];
            const int32_t vert = std::abs(n1 - s1), horz = std::abs(w1 - e1);
            const int32_t up = vert + 2 * std::abs(s[x - 2 * sw] - C);
            const int32_t right = horz + 2 * std::abs(s[x + 2] - C);
            const int32_t left = horz + 2 * std::abs(s[x - 2] - C);
            const int32_t dn = vert + 2 * std::abs(s[x + 2 * sw] - C);
            int32_t g;
            if (up <= right && up <= left && up <= dn)
                g = (3 * n1 + C + s1 - s[x - 2 * sw]) / 4;
            else if (right <= left && right <= dn)
                g = (3 * e1 + C + w1 - s[x + 2]) / 4;
            else if (left <= dn)
                g = (3 * w1 + C + e1 - s[x - 2]) / 4;
            else
                g = (3 * s1 + C + n1 - s[x + 2 * sw]) / 4;
            px[1] = static_cast<T>(clampTo(g, max));
        }
    }

    // Passes 2 and 3 read only pass 1's green and input samples.
    const ptrdiff_t pc = c;
    for (int32_t y = 2; y <= h - 3; ++y) {
        const T *s = src + sw * y;
        T *o = calvex::demosaicRow(dst, stride, h, y, rowOrder);
        for (int32_t x = 2; x <= w - 3; ++x) {
            const int k = code[(y & 1) + 2 * (x & 1)];
            T *px = o + size_t(x) * c;
            const int32_t C = s[x];
            if (k == 1) {
                // The row's colour from left and right, the other from above and below.
                const int a = code[(y & 1) + 2 * ((x + 1) & 1)];
                const int v = 2 - a;
                px[a] = static_cast<T>(clampTo(
                    InterpolateByGreen(px[1 - pc], C, px[1 + pc], s[x - 1], s[x + 1]), max));
                px[v] = static_cast<T>(clampTo(
                    InterpolateByGreen(px[1 - down], C, px[1 + down], s[x - sw], s[x + sw]), max));
                continue;
            }
            const int32_t G = px[1];
            const int32_t gNE = px[1 - down + pc], gSW = px[1 + down - pc];
            const int32_t gNW = px[1 - down - pc], gSE = px[1 + down + pc];
            const int32_t sNE = s[x - sw + 1], sSW = s[x + sw - 1];
            const int32_t sNW = s[x - sw - 1], sSE = s[x + sw + 1];
            const int32_t neSw = std::abs(G - gSW) + std::abs(gNE - G) + std::abs(sNE - sSW) +
                                 std::abs(s[x - 2 * sw + 2] - C) + std::abs(C - s[x + 2 * sw - 2]);
            const int32_t nwSe = std::abs(G - gSE) + std::abs(gNW - G) + std::abs(sNW - sSE) +
                                 std::abs(s[x - 2 * sw - 2] - C) + std::abs(C - s[x + 2 * sw + 2]);
            const int32_t v = nwSe < neSw ? InterpolateByGreen(gNW, G, gSE, sNW, sSE)
                                          : InterpolateByGreen(gNE, G, gSW, sNE, sSW);
            px[2 - k] = static_cast<T>(clampTo(v, max));
        }
    }
}

using calvex::algo::simd::DirPasses;
using calvex::algo::simd::DirRow;

// The interior by rows, pass 1 one row ahead of passes 2 and 3: source rows are split into
// even and odd columns once each (a ring of six), the green of a row is read back from the
// output once pass 1 has written it (rows 1 and H - 2 and the outer columns are the border
// routine's), and the vector bodies' results are placed by the colour-code table.
template <typename T>
void demosaic2Vector(const DirPasses &passes, const uint8_t *code, int32_t w, int32_t h,
                     const T *src, T *dst, uint8_t bits, uint8_t c, uint8_t rowOrder)
{
    using calvex::algo::simd::kDirSlack;
    const int32_t max = calvex::demosaicMax<T>(bits);
    const size_t stride = calvex::demosaicStride(dst, w, c);
    const size_t plane = size_t(w + 1) / 2 + kDirSlack;
    std::vector<int32_t> sourceRing(12 * plane, 0), greenRing(6 * plane, 0), outs(2 * plane, 0);
    auto srcRow = [&](int32_t row) {
        int32_t *e = sourceRing.data() + size_t(row % 6) * 2 * plane;
        return DirRow{e, e + plane};
    };
    auto greenRow = [&](int32_t row) {
        int32_t *e = greenRing.data() + size_t(row % 3) * 2 * plane;
        return DirRow{e, e + plane};
    };
    auto split = [&](int32_t row) {
        const T *s = src + static_cast<ptrdiff_t>(w) * row;
        int32_t *e = sourceRing.data() + size_t(row % 6) * 2 * plane;
        int32_t *o = e + plane;
        int32_t x = 0;
        for (; x + 1 < w; x += 2)
            e[x / 2] = s[x], o[x / 2] = s[x + 1];
        if (x < w)
            e[x / 2] = s[x];
    };
    auto gatherGreen = [&](int32_t row) {
        const T *g = calvex::demosaicRow(dst, stride, h, row, rowOrder) + 1;
        int32_t *e = greenRing.data() + size_t(row % 3) * 2 * plane;
        int32_t *o = e + plane;
        int32_t x = 0;
        for (; x + 1 < w; x += 2, g += 2 * size_t(c))
            e[x / 2] = g[0], o[x / 2] = g[c];
        if (x < w)
            e[x / 2] = g[0];
    };
    // Sites of parity par in a row: columns first, first + 2, ... up to W - 3.
    auto sites = [&](int par, int32_t &first, int32_t &count) {
        first = 2 + par;
        count = first > w - 3 ? 0 : (w - 3 - first) / 2 + 1;
    };
    auto pass1Row = [&](int32_t y) {
        const DirRow s[5] = {srcRow(y - 2), srcRow(y - 1), srcRow(y), srcRow(y + 1), srcRow(y + 2)};
        const T *in = src + static_cast<ptrdiff_t>(w) * y;
        T *out = calvex::demosaicRow(dst, stride, h, y, rowOrder);
        for (int par = 0; par < 2; ++par) {
            int32_t first, count;
            sites(par, first, count);
            const int k = code[(y & 1) + 2 * par];
            T *px = out + size_t(first) * c;
            const T *sx = in + first;
            const size_t step = size_t(2) * c;
            if (k == 1) {
                for (int32_t j = 0; j < count; ++j, px += step, sx += 2)
                    px[1] = *sx;
                continue;
            }
            passes.pass1(s, par, 1, count, max, outs.data());
            for (int32_t j = 0; j < count; ++j, px += step, sx += 2) {
                px[k] = *sx;
                px[1] = static_cast<T>(outs[j]);
            }
        }
    };
    auto pass23Row = [&](int32_t y) {
        const DirRow s[5] = {srcRow(y - 2), srcRow(y - 1), srcRow(y), srcRow(y + 1), srcRow(y + 2)};
        const DirRow g[3] = {greenRow(y - 1), greenRow(y), greenRow(y + 1)};
        T *out = calvex::demosaicRow(dst, stride, h, y, rowOrder);
        for (int par = 0; par < 2; ++par) {
            int32_t first, count;
            sites(par, first, count);
            const int k = code[(y & 1) + 2 * par];
            T *px = out + size_t(first) * c;
            const size_t step = size_t(2) * c;
            if (k == 1) {
                const int a = code[(y & 1) + 2 * (1 - par)];
                int32_t *outA = outs.data(), *outV = outA + plane;
                passes.pass2(s, g, par, 1, count, max, outA, outV);
                for (int32_t j = 0; j < count; ++j, px += step) {
                    px[a] = static_cast<T>(outA[j]);
                    px[2 - a] = static_cast<T>(outV[j]);
                }
            } else {
                passes.pass3(s, g, par, 1, count, max, outs.data());
                for (int32_t j = 0; j < count; ++j, px += step)
                    px[2 - k] = static_cast<T>(outs[j]);
            }
        }
    };
    for (int32_t r = 0; r <= 4; ++r)
        split(r);
    gatherGreen(1);
    pass1Row(2);
    gatherGreen(2);
    for (int32_t y = 2; y <= h - 3; ++y) {
        if (y + 1 <= h - 3) {
            split(y + 3);
            pass1Row(y + 1);
        }
        gatherGreen(y + 1);
        pass23Row(y);
    }
}

// The vector bodies of this processor when the library's vector switch is on, else null.
const DirPasses *vectorPasses()
{
    using calvex::algo::SimdPath;
    if (!(calvex::privateFlags() & PRIVFLAG_SIMD))
        return nullptr;
    static const SimdPath path = calvex::algo::widestSimdPath(calvex::algo::hostCpuFacts(), true);
    return path == SimdPath::Avx2  ? &calvex::algo::simd::kDirAvx2
           : path == SimdPath::Sse ? &calvex::algo::simd::kDirSse
                                   : nullptr;
}

// The whole-frame forms: the 512-bit one where the processor has AVX-512 VBMI, else the
// 256-bit one where it has AVX2.
enum class FrameForm { None, Avx2, Avx512 };

// The whole-frame form for a frame when the vector switch is on and the frame suits the
// forms: three channels, samples of at most 12 bits, a table with one green site in each pair
// of columns of a row.
FrameForm frameForm(uint8_t p, const uint8_t *table, int32_t w, int32_t h, int32_t max, uint8_t c)
{
    if (!(calvex::privateFlags() & PRIVFLAG_SIMD) || c != 3 || w <= 4 || h <= 4 || max > 4095)
        return FrameForm::None;
    const uint8_t *code = table + 4 * (p & 3);
    for (int r = 0; r < 2; ++r)
        if ((code[r] == 1) == (code[r + 2] == 1) || code[r] > 2 || code[r + 2] > 2)
            return FrameForm::None;
    const calvex::CpuFacts &cpu = calvex::algo::hostCpuFacts();
    return cpu.avx512vbmi ? FrameForm::Avx512 : cpu.avx2 ? FrameForm::Avx2 : FrameForm::None;
}

// The whole-frame form when one suits the frame; true when it did the frame (false also when
// a 16-bit sample exceeds its range: the caller then runs the row form over the frame).
template <typename T>
bool wholeFrame(uint8_t p, const uint8_t *table, int32_t w, int32_t h, const T *src, T *dst,
                uint8_t bits, uint8_t c, uint8_t rowOrder)
{
    namespace simd = calvex::algo::simd;
    switch (frameForm(p, table, w, h, calvex::demosaicMax<T>(bits), c)) {
    case FrameForm::Avx512:
        return simd::Demosaic2FrameAvx512(p, table, w, h, src, dst, bits, rowOrder);
    case FrameForm::Avx2:
        return simd::Demosaic2FrameAvx2(p, table, w, h, src, dst, bits, rowOrder);
    case FrameForm::None:
        break;
    }
    return false;
}

template <typename T>
void demosaic2(uint8_t p, const uint8_t *table, int32_t w, int32_t h, const T *src, T *dst,
               uint8_t bits, uint8_t c, uint8_t rowOrder)
{
    if (wholeFrame(p, table, w, h, src, dst, bits, c, rowOrder))
        return;
    border(p, table, src, dst, w, h, bits, c, rowOrder);
    if (w <= 4 || h <= 4)
        return;
    const uint8_t *code = table + 4 * (p & 3);
    if (const DirPasses *passes = vectorPasses())
        demosaic2Vector(*passes, code, w, h, src, dst, bits, c, rowOrder);
    else
        demosaic2Plain(code, w, h, src, dst, bits, c, rowOrder);
}

} // namespace

void Demosaic2Rgb16(uint8_t p, const uint8_t *table, int32_t w, int32_t h, const uint16_t *src,
                    uint16_t *dst, uint8_t bits, uint8_t c, uint8_t rowOrder)
{
    demosaic2(p, table, w, h, src, dst, bits, c, rowOrder);
}
void Demosaic2Bgr16(uint8_t p, const uint8_t *table, int32_t w, int32_t h, const uint16_t *src,
                    uint16_t *dst, uint8_t bits, uint8_t c, uint8_t rowOrder)
{
    demosaic2(p, table, w, h, src, dst, bits, c, rowOrder);
}
void Demosaic2Rgb8(uint8_t p, const uint8_t *table, int32_t w, int32_t h, const uint8_t *src,
                   uint8_t *dst, uint8_t bits, uint8_t c, uint8_t rowOrder)
{
    demosaic2(p, table, w, h, src, dst, bits, c, rowOrder);
}
void Demosaic2Bgr8(uint8_t p, const uint8_t *table, int32_t w, int32_t h, const uint8_t *src,
                   uint8_t *dst, uint8_t bits, uint8_t c, uint8_t rowOrder)
{
    demosaic2(p, table, w, h, src, dst, bits, c, rowOrder);
}

const char *Demosaic2FormName(uint8_t p, const uint8_t *table, int32_t w, int32_t h,
                              bool sixteenBit, uint8_t bits, uint8_t c)
{
    const int32_t max =
        sixteenBit ? calvex::demosaicMax<uint16_t>(bits) : calvex::demosaicMax<uint8_t>(bits);
    switch (frameForm(p, table, w, h, max, c)) {
    case FrameForm::Avx512:
        return "avx512 frame";
    case FrameForm::Avx2:
        return "avx2 frame";
    case FrameForm::None:
        break;
    }
    const DirPasses *passes = vectorPasses();
    return passes == &calvex::algo::simd::kDirAvx2 ? "avx2 rows" : passes ? "sse rows" : "plain";
}
