#pragma once
// Table types of the colour side of the pipeline.

#include <cstdint>
#include <vector>

namespace calvex
{

// A table of the pipeline's sample width: 256 bytes in the 8-bit pipeline (`b`), 65536
// 16-bit entries in the 16-bit pipeline (`w`). Allocated once with the pipeline and
// rewritten in place, so a stage never reads freed memory.
struct PlLut {
    std::vector<uint8_t> b;
    std::vector<uint16_t> w;
    void init(bool wide)
    {
        if (wide)
            w.assign(65536, 0);
        else
            b.assign(256, 0);
    }
};

// The vignetting tables of one frame size: the integer radius of every pixel and the gain of
// every radius (entries 0..n, n the rounded half diagonal, so the corner radius is covered).
// A set is built whole on the setter's thread and handed to the pipeline thread, which
// adopts it between frames.
struct VignetteTables {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<int32_t> radiusMap;
    std::vector<double> gains;
};

} // namespace calvex
