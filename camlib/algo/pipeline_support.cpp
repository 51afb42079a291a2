/*
 * Scales Q14 matrix entries by 1/16384 and supplies an idle progress callback.
 */
#include "camlib/algo/pipeline_support.h"

void MatrixQ14ToDouble(double out[9], const int32_t in[9])
{
    for (int i = 0; i < 9; ++i)
        out[i] = in[i] * 0.00006103515625;
}

int32_t UpdateNoProgress(int32_t)
{
    return 0;
}
