// 256-bit body of the colour matrix step (see colour_matrix_simd.h): eight pixels per step,
// their channels gathered into 32-bit lanes, three wrapping multiply-adds per output channel.
// Compiled for AVX2; called only when the processor has it.

#include "camlib/algo/colour_matrix_simd.h"

#include <cstddef>
#include <cstdint>

#pragma GCC push_options
#pragma GCC target("avx2")

namespace calvex::algo::simd
{
namespace
{

typedef uint32_t VU __attribute__((vector_size(32)));
typedef int32_t VI __attribute__((vector_size(32)));

template <typename T>
int32_t matrixRow(T *p, int32_t w, int ch, int ir, int ib, const int32_t q[9], int32_t max,
                  const T *tone)
{
    const VU q0 = VU{} + uint32_t(q[0]), q1 = VU{} + uint32_t(q[1]), q2 = VU{} + uint32_t(q[2]);
    const VU q3 = VU{} + uint32_t(q[3]), q4 = VU{} + uint32_t(q[4]), q5 = VU{} + uint32_t(q[5]);
    const VU q6 = VU{} + uint32_t(q[6]), q7 = VU{} + uint32_t(q[7]), q8 = VU{} + uint32_t(q[8]);
    const VI top = VI{} + max;
    const VU utop = VU{} + uint32_t(max);
    auto value = [&](VU sum) {
        const VI s = VI(sum);
        const VI v = s >> 14;
        return s < 0 ? VI{} : (v > top ? top : v);
    };
    int32_t x = 0;
    for (; x + 8 <= w; x += 8) {
        T *px = p + static_cast<ptrdiff_t>(x) * ch;
        VU a, b, c;
        for (int k = 0; k < 8; ++k) {
            a[k] = px[k * ch + ir];
            b[k] = px[k * ch + 1];
            c[k] = px[k * ch + ib];
        }
        const VI over = (a > utop) | (b > utop) | (c > utop);
        bool any = false;
        for (int k = 0; k < 8; ++k)
            any |= over[k] != 0;
        if (any)
            break;
        const VI r = value(a * q0 + b * q1 + c * q2);
        const VI g = value(a * q3 + b * q4 + c * q5);
        const VI bl = value(a * q6 + b * q7 + c * q8);
        for (int k = 0; k < 8; ++k) {
            T *o = px + k * ch;
            if (tone) {
                o[ir] = tone[r[k]];
                o[1] = tone[g[k]];
                o[ib] = tone[bl[k]];
            } else {
                o[ir] = static_cast<T>(r[k]);
                o[1] = static_cast<T>(g[k]);
                o[ib] = static_cast<T>(bl[k]);
            }
        }
    }
    return x;
}

} // namespace

int32_t matrixRow16Avx2(uint16_t *p, int32_t w, int ch, int ir, int ib, const int32_t q[9],
                        int32_t max, const uint16_t *tone)
{
    return matrixRow(p, w, ch, ir, ib, q, max, tone);
}
int32_t matrixRow8Avx2(uint8_t *p, int32_t w, int ch, int ir, int ib, const int32_t q[9],
                       int32_t max, const uint8_t *tone)
{
    return matrixRow(p, w, ch, ir, ib, q, max, tone);
}

} // namespace calvex::algo::simd

#pragma GCC pop_options
