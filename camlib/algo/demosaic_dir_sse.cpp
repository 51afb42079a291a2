// 128-bit body of the mode-2 interior: the shared row body (demosaic_dir_rows.h) on four
// 32-bit lanes, which x86-64 always has.

#include "camlib/algo/demosaic_dir_simd.h"

#include <cstdint>
#include <cstring>

#define CALVEX_DIR_LANES 4
#define CALVEX_DIR_NS dir_sse
#include "camlib/algo/demosaic_dir_rows.h"

namespace calvex::algo::simd
{

const DirPasses kDirSse = {dir_sse::pass1, dir_sse::pass2, dir_sse::pass3};

} // namespace calvex::algo::simd
