// 256-bit body of the VNG interior: the shared row body (demosaic_vng_rows.h) on eight
// 32-bit lanes, compiled for AVX2. Called only when the processor has AVX2.

#include "camlib/algo/demosaic_vng_simd.h"

#include <cstdint>
#include <cstring>

#pragma GCC push_options
#pragma GCC target("avx2")

#define CALVEX_VNG_LANES 8
#define CALVEX_VNG_NS vng_avx2
#include "camlib/algo/demosaic_vng_rows.h"

namespace calvex::algo::simd
{

void vngSitesAvx2(const int32_t *const e[5], const int32_t *const o[5], bool green, int par,
                  int32_t i0, int32_t count, int32_t maxValue, int32_t *out1, int32_t *out2)
{
    vng_avx2::sites(e, o, green, par, i0, count, maxValue, out1, out2);
}

} // namespace calvex::algo::simd

#pragma GCC pop_options
