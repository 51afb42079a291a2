#pragma once
// The size of one raw frame as a transport delivers it into a frame buffer.

#include <cstdint>

struct FrontBuffer;

// Bytes of one raw frame of the buffer's pixel format: the pixel count (the device window's
// area when the buffer's window flag is set, else width x height) times 3 for YUV444 and
// RGB888, times 3/2 for RAW12PACK, times 1 for formats of at most 8 bits and times 2 for the
// deeper ones, plus the buffer's trailer byte count. Computed in 64 bits and cut to 32, as
// the transports count frames in 32-bit sizes.
uint32_t CalcFrameBytes(const FrontBuffer *frame, uint32_t width, uint32_t height);
