// The VNG interior of one row on planar samples, written once and compiled once per vector
// width: demosaic_vng_sse.cpp includes it with 4 lanes of 32 bits (SSE2, part of x86-64) and
// demosaic_vng_avx2.cpp with 8 lanes of 32 bits and, for samples of at most 12 bits, with 16
// lanes of 16 bits (CALVEX_VNG_WORDS), under the AVX2 target. Define CALVEX_VNG_LANES and
// CALVEX_VNG_NS before including; everything here has internal linkage, so the copies never
// mix.
//
// Each of the five source rows around the output row is split into its even and odd columns
// (e = columns 0, 2, 4 ..., o = columns 1, 3, 5 ...). A row's sites of one parity are then all
// of one kind (green, or red/blue), and their 5 x 5 neighbours sit at fixed offsets in those
// planar rows, so one straight loop does a whole vector of sites without branches. The
// planar rows and the outputs carry at least CALVEX_VNG_LANES entries of slack at the end,
// so the last vector may run past the row's sites; its extra lanes are never read.
//
// The mean colour differences are divided in single precision and truncated toward zero:
// the numerators stay below 2^20 in magnitude and the divisor is 1..8, so the quotient's
// rounding error (at most 2^-5) never crosses an integer (a fraction is at least 1/8 away),
// and the result equals the integer division of the scalar form.
//
// 16-bit lanes: with samples below 2^12 every intermediate fits. A gradient is at most
// 2 * 4095 + 4 * 2047 (or 4 * 4095), the threshold below 1.5 times that, a sum over the
// selected directions at most 8 * 4095 = 32760, and a difference of two such sums lies in
// -32760 .. 32760; every shift is of a value that is not negative. So the words give the same
// integers as 32-bit lanes, and the result of the same division.

#include <cstdint>
#include <cstring>

#ifndef CALVEX_VNG_LANES
#error "CALVEX_VNG_LANES must be defined"
#endif

namespace calvex::algo::CALVEX_VNG_NS
{
namespace
{

#ifdef CALVEX_VNG_WORDS
static_assert(CALVEX_VNG_LANES == 16, "the 16-bit form is written for 16 lanes");
#define CALVEX_LANES CALVEX_VNG_LANES
#define CALVEX_LANE_TYPE int16_t
#include "camlib/algo/demosaic_lane_ops.h"
#undef CALVEX_LANES
typedef int16_t VHalf __attribute__((vector_size(CALVEX_VNG_LANES)));
typedef int32_t VWide __attribute__((vector_size(2 * CALVEX_VNG_LANES)));
using Sample = int16_t;

// The divisor of a vector of sites, in two halves of single precision.
struct Divisor {
    VF lo, hi;
};
inline Divisor divisor(VI n)
{
    const VHalf lo = __builtin_shufflevector(n, n, 0, 1, 2, 3, 4, 5, 6, 7);
    const VHalf hi = __builtin_shufflevector(n, n, 8, 9, 10, 11, 12, 13, 14, 15);
    return {__builtin_convertvector(lo, VF), __builtin_convertvector(hi, VF)};
}
// num / n truncated toward zero.
inline VI quotient(VI num, const Divisor &n)
{
    const VHalf lo = __builtin_shufflevector(num, num, 0, 1, 2, 3, 4, 5, 6, 7);
    const VHalf hi = __builtin_shufflevector(num, num, 8, 9, 10, 11, 12, 13, 14, 15);
    const VHalf qlo = __builtin_convertvector(
        __builtin_convertvector(__builtin_convertvector(lo, VF) / n.lo, VWide), VHalf);
    const VHalf qhi = __builtin_convertvector(
        __builtin_convertvector(__builtin_convertvector(hi, VF) / n.hi, VWide), VHalf);
    return __builtin_shufflevector(qlo, qhi, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
}
#else
#define CALVEX_LANES CALVEX_VNG_LANES
#include "camlib/algo/demosaic_lane_ops.h"
#undef CALVEX_LANES
using Sample = int32_t;

using Divisor = VF;
inline Divisor divisor(VI n)
{
    return __builtin_convertvector(n, VF);
}
// num / n truncated toward zero.
inline VI quotient(VI num, const Divisor &n)
{
    return __builtin_convertvector(__builtin_convertvector(num, VF) / n, VI);
}
#endif

// Planar rows around the output row: e[r] / o[r] for source row y - 2 + r.
struct Planes {
    const Sample *e[5];
    const Sample *o[5];
};

// s(x + DX, y + DY) for the sites x = 2 (i + k) + PAR, k = 0 .. lanes - 1.
template <int PAR, int DX, int DY> inline VI at(const Planes &p, int32_t i)
{
    constexpr int col = PAR + DX;
    const Sample *row = (col & 1) ? p.o[DY + 2] : p.e[DY + 2];
    return load(row + i + (col >> 1));
}

// c0 + num / n, truncated toward zero, clamped to 0 .. max.
inline VI finish(VI c0, VI num, const Divisor &n, VI max)
{
    const VI v = c0 + quotient(num, n);
    return vmin(vmax(v, VI{} + 0), max);
}

inline VI threshold(const VI (&g)[8])
{
    VI lo = g[0], hi = g[0];
    for (int d = 1; d < 8; ++d) {
        lo = vmin(lo, g[d]);
        hi = vmax(hi, g[d]);
    }
    return lo + (hi >> 1);
}

// The sample at (DX, DY) from the current vector of sites (PAR, p and i in scope).
#define S(dx, dy) at<PAR, dx, dy>(p, i)

template <int PAR>
__attribute__((always_inline)) inline void axial(const Planes &p, int32_t i, VI c0, VI (&g)[8])
{
    g[0] = ad(S(0, -1), S(0, 1)) + ad(S(0, -2), c0) + (ad(S(-1, -1), S(-1, 1)) >> 1) +
           (ad(S(1, -1), S(1, 1)) >> 1) + (ad(S(-1, -2), S(-1, 0)) >> 1) +
           (ad(S(1, -2), S(1, 0)) >> 1);
    g[1] = ad(S(1, 0), S(-1, 0)) + ad(S(2, 0), c0) + (ad(S(1, -1), S(-1, -1)) >> 1) +
           (ad(S(1, 1), S(-1, 1)) >> 1) + (ad(S(2, -1), S(0, -1)) >> 1) +
           (ad(S(2, 1), S(0, 1)) >> 1);
    g[2] = ad(S(-1, 0), S(1, 0)) + ad(S(-2, 0), c0) + (ad(S(-1, -1), S(1, -1)) >> 1) +
           (ad(S(-1, 1), S(1, 1)) >> 1) + (ad(S(-2, -1), S(0, -1)) >> 1) +
           (ad(S(-2, 1), S(0, 1)) >> 1);
    g[3] = ad(S(0, 1), S(0, -1)) + ad(S(0, 2), c0) + (ad(S(-1, 1), S(-1, -1)) >> 1) +
           (ad(S(1, 1), S(1, -1)) >> 1) + (ad(S(-1, 2), S(-1, 0)) >> 1) +
           (ad(S(1, 2), S(1, 0)) >> 1);
}

// Red/blue sites of parity PAR, sites i0 .. i0 + count - 1 (site i at column 2 i + PAR):
// outG = green, outY = the other colour.
template <int PAR>
void redBlueSites(const Planes &p, int32_t i0, int32_t count, int32_t maxValue, Sample *outG,
                  Sample *outY)
{
    const VI max = VI{} + static_cast<Sample>(maxValue);
    for (int32_t k = 0; k < count; k += kLanes) {
        const int32_t i = i0 + k;
        const VI c0 = S(0, 0);
        VI g[8];
        axial<PAR>(p, i, c0, g);
        g[4] = ad(S(1, -1), S(-1, 1)) + ad(S(2, -2), c0) + (ad(S(0, -1), S(-1, 0)) >> 1) +
               (ad(S(1, 0), S(0, 1)) >> 1) + (ad(S(1, -2), S(0, -1)) >> 1) +
               (ad(S(2, -1), S(1, 0)) >> 1);
        g[5] = ad(S(1, 1), S(-1, -1)) + ad(S(2, 2), c0) + (ad(S(1, 0), S(0, -1)) >> 1) +
               (ad(S(0, 1), S(-1, 0)) >> 1) + (ad(S(1, 2), S(0, 1)) >> 1) +
               (ad(S(2, 1), S(1, 0)) >> 1);
        g[6] = ad(S(-1, -1), S(1, 1)) + ad(S(-2, -2), c0) + (ad(S(-1, 0), S(0, 1)) >> 1) +
               (ad(S(0, -1), S(1, 0)) >> 1) + (ad(S(-1, -2), S(0, -1)) >> 1) +
               (ad(S(-2, -1), S(-1, 0)) >> 1);
        g[7] = ad(S(-1, 1), S(1, -1)) + ad(S(-2, 2), c0) + (ad(S(0, 1), S(1, 0)) >> 1) +
               (ad(S(-1, 0), S(0, -1)) >> 1) + (ad(S(-2, 1), S(-1, 0)) >> 1) +
               (ad(S(-1, 2), S(0, 1)) >> 1);
        const VI t = threshold(g);
        VI sa{}, sg{}, sb{}, n{};
        auto add = [&](int d, VI x, VI gv, VI y) {
            const VI m = g[d] <= t;
            sa += x & m, sg += gv & m, sb += y & m, n -= m;
        };
        add(0, (S(0, -2) + c0) >> 1, S(0, -1), (S(-1, -1) + S(1, -1)) >> 1);
        add(1, (S(2, 0) + c0) >> 1, S(1, 0), (S(1, -1) + S(1, 1)) >> 1);
        add(2, (S(-2, 0) + c0) >> 1, S(-1, 0), (S(-1, -1) + S(-1, 1)) >> 1);
        add(3, (S(0, 2) + c0) >> 1, S(0, 1), (S(-1, 1) + S(1, 1)) >> 1);
        add(4, (S(2, -2) + c0) >> 1, (S(1, 0) + S(0, -1) + S(1, -2) + S(2, -1)) >> 2, S(1, -1));
        add(5, (S(2, 2) + c0) >> 1, (S(0, 1) + S(1, 0) + S(2, 1) + S(1, 2)) >> 2, S(1, 1));
        add(6, (S(-2, -2) + c0) >> 1, (S(-1, 0) + S(0, -1) + S(-1, -2) + S(-2, -1)) >> 2,
            S(-1, -1));
        add(7, (S(-2, 2) + c0) >> 1, (S(0, 1) + S(-1, 0) + S(-2, 1) + S(-1, 2)) >> 2, S(-1, 1));
        const Divisor fn = divisor(n);
        store(outG + k, finish(c0, sg - sa, fn, max));
        store(outY + k, finish(c0, sb - sa, fn, max));
    }
}

// Green sites of parity PAR: outA = the colour left and right, outV = the colour above and
// below.
template <int PAR>
void greenSites(const Planes &p, int32_t i0, int32_t count, int32_t maxValue, Sample *outA,
                Sample *outV)
{
    const VI max = VI{} + static_cast<Sample>(maxValue);
    for (int32_t k = 0; k < count; k += kLanes) {
        const int32_t i = i0 + k;
        const VI c0 = S(0, 0);
        VI g[8];
        axial<PAR>(p, i, c0, g);
        g[4] = ad(S(1, -1), S(-1, 1)) + ad(S(2, -2), c0) + ad(S(2, -1), S(0, 1)) +
               ad(S(1, -2), S(-1, 0));
        g[5] = ad(S(1, 1), S(-1, -1)) + ad(S(2, 2), c0) + ad(S(2, 1), S(0, -1)) +
               ad(S(1, 2), S(-1, 0));
        g[6] = ad(S(-1, -1), S(1, 1)) + ad(S(-2, -2), c0) + ad(S(-2, -1), S(0, 1)) +
               ad(S(-1, -2), S(1, 0));
        g[7] = ad(S(-1, 1), S(1, -1)) + ad(S(-2, 2), c0) + ad(S(-2, 1), S(0, -1)) +
               ad(S(-1, 2), S(1, 0));
        const VI t = threshold(g);
        VI sa{}, sg{}, sb{}, n{};
        auto add = [&](int d, VI a, VI gv, VI v) {
            const VI m = g[d] <= t;
            sa += a & m, sg += gv & m, sb += v & m, n -= m;
        };
        add(0, (S(-1, 0) + S(1, 0) + S(-1, -2) + S(1, -2)) >> 2, (S(0, -2) + c0) >> 1, S(0, -1));
        add(1, S(1, 0), (S(2, 0) + c0) >> 1, (S(0, -1) + S(0, 1) + S(2, -1) + S(2, 1)) >> 2);
        add(2, S(-1, 0), (S(-2, 0) + c0) >> 1, (S(-2, -1) + S(0, -1) + S(-2, 1) + S(0, 1)) >> 2);
        add(3, (S(-1, 0) + S(1, 0) + S(-1, 2) + S(1, 2)) >> 2, (S(0, 2) + c0) >> 1, S(0, 1));
        add(4, (S(1, 0) + S(1, -2)) >> 1, S(1, -1), (S(0, -1) + S(2, -1)) >> 1);
        add(5, (S(1, 0) + S(1, 2)) >> 1, S(1, 1), (S(0, 1) + S(2, 1)) >> 1);
        add(6, (S(-1, 0) + S(-1, -2)) >> 1, S(-1, -1), (S(0, -1) + S(-2, -1)) >> 1);
        add(7, (S(-1, 0) + S(-1, 2)) >> 1, S(-1, 1), (S(0, 1) + S(-2, 1)) >> 1);
        const Divisor fn = divisor(n);
        store(outA + k, finish(c0, sa - sg, fn, max));
        store(outV + k, finish(c0, sb - sg, fn, max));
    }
}

#undef S

// One row's sites of one kind and parity; the translation unit exports it under its name.
void sites(const Sample *const e[5], const Sample *const o[5], bool green, int par, int32_t i0,
           int32_t count, int32_t maxValue, Sample *out1, Sample *out2)
{
    Planes p;
    for (int r = 0; r < 5; ++r)
        p.e[r] = e[r], p.o[r] = o[r];
    if (green)
        par ? greenSites<1>(p, i0, count, maxValue, out1, out2)
            : greenSites<0>(p, i0, count, maxValue, out1, out2);
    else
        par ? redBlueSites<1>(p, i0, count, maxValue, out1, out2)
            : redBlueSites<0>(p, i0, count, maxValue, out1, out2);
}

} // namespace
} // namespace calvex::algo::CALVEX_VNG_NS
