/*
 * Computes how many bytes one raw frame takes in a buffer, from the pixel count, the storage of
 * the pixel format and the trailer.
 */
#include "camlib/core/frame_bytes.h"

#include "camlib/api/calvexcam_types.h"
#include "camlib/core/front_buffer.h"

uint32_t CalcFrameBytes(const FrontBuffer *frame, uint32_t width, uint32_t height)
{
    uint64_t pixels = static_cast<uint64_t>(width) * height;
    if (frame->windowFlag) {
        const int64_t w = static_cast<int64_t>(frame->window.right) - frame->window.left;
        const int64_t h = static_cast<int64_t>(frame->window.bottom) - frame->window.top;
        // A window that is not a rectangle holds no pixels.
        pixels = (w > 0 && h > 0) ? static_cast<uint64_t>(w * h) : 0;
    }
    uint64_t bytes;
    switch (frame->pixelFormat) {
    case YUV444:
    case RGB888:
        bytes = pixels * 3;
        break;
    case RAW12PACK:
        // Two packed 12-bit pixels share three bytes. Multiplying before halving loses less on odd
        // counts: 5 pixels give 15 / 2 = 7 bytes, not 5 / 2 * 3 = 6.
        bytes = pixels * 3 / 2;
        break;
    default:
        bytes = calvexPixelFormatDepth(frame->pixelFormat) > 8 ? pixels * 2 : pixels;
        break;
    }
    return static_cast<uint32_t>(bytes + frame->trailerBytes);
}
