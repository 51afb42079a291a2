// The mode-2 (directional colour-difference) interior of one row on planar 32-bit samples,
// written once and compiled once per vector width: demosaic_dir_sse.cpp includes it with 4
// lanes (SSE2, part of x86-64) and demosaic_dir_avx2.cpp with 8 lanes under the AVX2 target.
// Define CALVEX_DIR_LANES and CALVEX_DIR_NS before including; everything here has internal
// linkage, so the two copies never mix.
//
// Rows are split into even and odd columns (see demosaic_dir_simd.h), so a row's sites of one
// parity are all of one kind and their neighbours sit at fixed offsets. The planar rows and
// the outputs carry at least CALVEX_DIR_LANES entries of slack, so the last vector may run
// past the row's sites; its extra lanes are never read.
//
// Integer divisions by 2 and 4 truncate toward zero as the plain form's do. The interpolation
// by green divides a product of up to 33 bits by a difference of greens: both are exact in
// double precision, the quotient is at most 2^16 in magnitude, and its rounding error (below
// 2^-36) never crosses an integer, since a fraction is at least 2^-16 away from one; the
// truncated quotient equals the plain form's 64-bit integer division. Samples of at most 12
// bits use single precision: the product stays below 2^24 (exact), the quotient below 2^12
// with a rounding error of at most 2^-13, and a fraction is at least 1/4095 away from an
// integer.

#include <cstdint>
#include <cstring>

#include "camlib/algo/demosaic_dir_simd.h"

#ifndef CALVEX_DIR_LANES
#error "CALVEX_DIR_LANES must be defined"
#endif

namespace calvex::algo::CALVEX_DIR_NS
{
namespace
{

#define CALVEX_LANES CALVEX_DIR_LANES
#include "camlib/algo/demosaic_lane_ops.h"
#undef CALVEX_LANES
typedef double VD __attribute__((vector_size(8 * CALVEX_DIR_LANES)));

inline VI clampTo(VI v, VI max)
{
    return vmin(vmax(v, VI{} + 0), max);
}
// a / 4 and a / 2, truncated toward zero.
inline VI div4(VI a)
{
    return (a + ((a >> 31) & 3)) >> 2;
}
inline VI div2(VI a)
{
    return (a + ((a >> 31) & 1)) >> 1;
}

// The interpolation by green (the plain form is InterpolateByGreen); V is the floating vector
// type the division runs in.
template <typename V> inline VI byGreen(VI g1, VI g0, VI g2, VI q1, VI q2)
{
    const VI outside = (g0 <= vmin(g1, g2)) | (g0 >= vmax(g1, g2));
    const VI mean = div4(2 * g0 - g1 - g2) + div2(q1 + q2);
    const VI den = outside ? VI{} + 1 : g2 - g1;
    const V num = __builtin_convertvector(q2 - q1, V) * __builtin_convertvector(g0 - g1, V);
    const VI ratio = q1 + __builtin_convertvector(num / __builtin_convertvector(den, V), VI);
    return outside ? mean : ratio;
}

using Row = simd::DirRow;

// Row r at x + DX for the sites x = 2 (i + k) + PAR, k = 0 .. lanes - 1.
template <int PAR, int DX> inline VI at(const Row &r, int32_t i)
{
    constexpr int col = PAR + DX;
    return load(((col & 1) ? r.o : r.e) + i + (col >> 1));
}

// Pass 1, the red/blue sites of parity PAR: green from the smoothest of the four directions
// (ties go up, right, left, down). s[r] is source row y - 2 + r.
template <int PAR>
void greenAtColour(const Row *s, int32_t i0, int32_t count, int32_t maxValue, int32_t *out)
{
    const VI max = VI{} + maxValue;
    for (int32_t k = 0; k < count; k += kLanes) {
        const int32_t i = i0 + k;
        const VI c = at<PAR, 0>(s[2], i);
        const VI n1 = at<PAR, 0>(s[1], i), s1 = at<PAR, 0>(s[3], i);
        const VI w1 = at<PAR, -1>(s[2], i), e1 = at<PAR, 1>(s[2], i);
        const VI n2 = at<PAR, 0>(s[0], i), s2 = at<PAR, 0>(s[4], i);
        const VI w2 = at<PAR, -2>(s[2], i), e2 = at<PAR, 2>(s[2], i);
        const VI vert = ad(n1, s1), horz = ad(w1, e1);
        const VI up = vert + 2 * ad(n2, c), right = horz + 2 * ad(e2, c);
        const VI left = horz + 2 * ad(w2, c), down = vert + 2 * ad(s2, c);
        VI g = div4(3 * s1 + c + n1 - s2);
        g = left <= down ? div4(3 * w1 + c + e1 - w2) : g;
        g = (right <= left) & (right <= down) ? div4(3 * e1 + c + w1 - e2) : g;
        g = (up <= right) & (up <= left) & (up <= down) ? div4(3 * n1 + c + s1 - n2) : g;
        store(out + k, clampTo(g, max));
    }
}

// Pass 2, the green sites of parity PAR: the row's colour from left and right (outA) and the
// other from above and below (outV). s[r] is source row y - 2 + r, g[r] green row y - 1 + r.
template <int PAR, typename V>
void colourAtGreen(const Row *s, const Row *g, int32_t i0, int32_t count, int32_t maxValue,
                   int32_t *outA, int32_t *outV)
{
    const VI max = VI{} + maxValue;
    for (int32_t k = 0; k < count; k += kLanes) {
        const int32_t i = i0 + k;
        const VI c = at<PAR, 0>(s[2], i);
        const VI a = byGreen<V>(at<PAR, -1>(g[1], i), c, at<PAR, 1>(g[1], i), at<PAR, -1>(s[2], i),
                                at<PAR, 1>(s[2], i));
        const VI v = byGreen<V>(at<PAR, 0>(g[0], i), c, at<PAR, 0>(g[2], i), at<PAR, 0>(s[1], i),
                                at<PAR, 0>(s[3], i));
        store(outA + k, clampTo(a, max));
        store(outV + k, clampTo(v, max));
    }
}

// Pass 3, the red/blue sites of parity PAR: the other colour along the smoother diagonal
// (NE-SW wins equal scores).
template <int PAR, typename V>
void colourAtColour(const Row *s, const Row *g, int32_t i0, int32_t count, int32_t maxValue,
                    int32_t *out)
{
    const VI max = VI{} + maxValue;
    for (int32_t k = 0; k < count; k += kLanes) {
        const int32_t i = i0 + k;
        const VI c = at<PAR, 0>(s[2], i);
        const VI gc = at<PAR, 0>(g[1], i);
        const VI gNE = at<PAR, 1>(g[0], i), gSW = at<PAR, -1>(g[2], i);
        const VI gNW = at<PAR, -1>(g[0], i), gSE = at<PAR, 1>(g[2], i);
        const VI sNE = at<PAR, 1>(s[1], i), sSW = at<PAR, -1>(s[3], i);
        const VI sNW = at<PAR, -1>(s[1], i), sSE = at<PAR, 1>(s[3], i);
        const VI neSw = ad(gc, gSW) + ad(gNE, gc) + ad(sNE, sSW) + ad(at<PAR, 2>(s[0], i), c) +
                        ad(c, at<PAR, -2>(s[4], i));
        const VI nwSe = ad(gc, gSE) + ad(gNW, gc) + ad(sNW, sSE) + ad(at<PAR, -2>(s[0], i), c) +
                        ad(c, at<PAR, 2>(s[4], i));
        const VI nw = nwSe < neSw;
        const VI v = byGreen<V>(nw ? gNW : gNE, gc, nw ? gSE : gSW, nw ? sNW : sNE, nw ? sSE : sSW);
        store(out + k, clampTo(v, max));
    }
}

// The translation unit exports these under its own names.
void pass1(const Row *s, int par, int32_t i0, int32_t count, int32_t maxValue, int32_t *out)
{
    par ? greenAtColour<1>(s, i0, count, maxValue, out)
        : greenAtColour<0>(s, i0, count, maxValue, out);
}
void pass2(const Row *s, const Row *g, int par, int32_t i0, int32_t count, int32_t maxValue,
           int32_t *outA, int32_t *outV)
{
    if (maxValue < 4096)
        par ? colourAtGreen<1, VF>(s, g, i0, count, maxValue, outA, outV)
            : colourAtGreen<0, VF>(s, g, i0, count, maxValue, outA, outV);
    else
        par ? colourAtGreen<1, VD>(s, g, i0, count, maxValue, outA, outV)
            : colourAtGreen<0, VD>(s, g, i0, count, maxValue, outA, outV);
}
void pass3(const Row *s, const Row *g, int par, int32_t i0, int32_t count, int32_t maxValue,
           int32_t *out)
{
    if (maxValue < 4096)
        par ? colourAtColour<1, VF>(s, g, i0, count, maxValue, out)
            : colourAtColour<0, VF>(s, g, i0, count, maxValue, out);
    else
        par ? colourAtColour<1, VD>(s, g, i0, count, maxValue, out)
            : colourAtColour<0, VD>(s, g, i0, count, maxValue, out);
}

} // namespace
} // namespace calvex::algo::CALVEX_DIR_NS
