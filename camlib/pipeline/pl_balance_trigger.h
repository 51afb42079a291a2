#pragma once
// The per-frame trigger of the white-balance measurement.

#include <cstdint>

struct PLPipeline;

// Non-zero when the white-balance measurement runs on this frame: a pending one-shot request
// (consumed; the period restarts), else the continuous period `AwbContinuous` P: P > 0 runs
// when more than P milliseconds of the monotonic clock have passed since the last run (an
// unsigned 32-bit difference), P < 0 counts frames and runs unless the count is a multiple
// of -P, P = 0 never runs.
uint8_t PL_AwbDue(PLPipeline *pl);
