// 256-bit body of the mode-2 interior: the shared row body (demosaic_dir_rows.h) on eight
// 32-bit lanes, compiled for AVX2. Used only when the processor has AVX2.

#include "camlib/algo/demosaic_dir_simd.h"

#include <cstdint>
#include <cstring>

#pragma GCC push_options
#pragma GCC target("avx2")

#define CALVEX_DIR_LANES 8
#define CALVEX_DIR_NS dir_avx2
#include "camlib/algo/demosaic_dir_rows.h"

namespace calvex::algo::simd
{

const DirPasses kDirAvx2 = {dir_avx2::pass1, dir_avx2::pass2, dir_avx2::pass3};

} // namespace calvex::algo::simd

#pragma GCC pop_options
