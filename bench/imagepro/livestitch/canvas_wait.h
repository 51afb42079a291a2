#pragma once
// The canvas is built on the blend thread after the constructor has returned; until then its
// read-outs and painting refuse at once. A row that times them waits for the canvas first.

#include <chrono>

#include <benchmark/benchmark.h>

#include "bench/bench_threads.h"
#include "imagepro/livestitch/cwxblend.h"

namespace calvex::bench
{

// Long enough for the largest canvas the rows ask for, on two cores under a sanitizer.
constexpr std::chrono::milliseconds kCanvasWait{5000};

// Whether the blend thread has built the canvas within kCanvasWait; the row fails otherwise.
inline bool canvasBuilt(benchmark::State &state, const CWxBlend &blend)
{
    waitUntil([&] { return blend.canvasReady() || blend.canvasFailed(); }, kCanvasWait);
    if (blend.canvasReady())
        return true;
    state.SkipWithError(blend.canvasFailed() ? "the canvas could not be built"
                                             : "the canvas was not built within 5 s");
    return false;
}

} // namespace calvex::bench
