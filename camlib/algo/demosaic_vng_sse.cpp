// 128-bit body of the VNG interior: the shared row body (demosaic_vng_rows.h) on four 32-bit
// lanes, which x86-64 always has.

#include "camlib/algo/demosaic_vng_simd.h"

#include <cstdint>
#include <cstring>

#define CALVEX_VNG_LANES 4
#define CALVEX_VNG_NS vng_sse
#include "camlib/algo/demosaic_vng_rows.h"

namespace calvex::algo::simd
{

void vngSitesSse(const int32_t *const e[5], const int32_t *const o[5], bool green, int par,
                 int32_t i0, int32_t count, int32_t maxValue, int32_t *out1, int32_t *out2)
{
    vng_sse::sites(e, o, green, par, i0, count, maxValue, out1, out2);
}

} // namespace calvex::algo::simd
