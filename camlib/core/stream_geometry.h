#pragma once
// Frame geometry shared by the stream engine, its threads, the front-buffer pool and the
// pipeline's start: one definition of each rule (stream_engine.cpp).

#include <cstdint>

struct WexocamModelV2;

namespace calvex {

// Output bits per pixel of an RGB mode (OPT_RGB).
uint32_t streamOutputBits(uint32_t rgbMode);
// Bytes of one padded output row (rows padded to 4 bytes).
uint32_t streamRowBytes(uint32_t width, uint32_t bits);
// Width and height of a resolution from the model's list; 0 x 0 when there is none.
void streamResolution(const WexocamModelV2 *model, uint32_t index, uint32_t &w, uint32_t &h);
// Width and height of the frames a camera delivers at a resolution, before any ROI: a camera
// not on USB bins on the device, so its frames are the resolution divided by the device's
// binning factors (binX, binY; 0 counts as 1), each rounded down to even as the device is
// programmed; a USB camera's frames are the resolution itself.
void streamFrameSize(const WexocamModelV2 *model, uint32_t index, uint8_t binX, uint8_t binY,
                     uint32_t &w, uint32_t &h);

} // namespace calvex
