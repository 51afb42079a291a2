#pragma once
// Preparation of one raw frame on the pipeline thread, before the per-frame processing:
// checking what the device says about the frame, unpacking RAW12PACK, converting a GMCY
// mosaic to RGGB, cropping to the ROI, zero offset, software binning and zero padding; plus
// the image description handed to callers and the level range a device may put in its frame
// trailer.
//
// Everything here works on plain buffers with explicit capacities. The device's rectangles,
// sizes and trailer lengths are untrusted: a frame that does not fit its buffer is refused
// before any byte moves.

#include <cstddef>
#include <cstdint>

#include "camlib/api/calvexcam.h"
#include "camlib/core/front_buffer.h"

namespace calvex
{

namespace algo
{
struct RawPrepKernels;
}

struct FrameSize {
    uint32_t width = 0;
    uint32_t height = 0;
};

// Why a frame is refused. Refused frames are dropped: never read past, never delivered.
enum class FrameFault : uint8_t {
    None,
    BadRoi,         // the ROI is empty or leaves the device window
    BadWindow,      // the window leaves the resolution, or is set without a ROI
    Oversize,       // pixels x bytes per pixel + trailer do not fit the buffer
    OddPackedWidth, // RAW12PACK needs an even width to unpack
};
const char *frameFaultName(FrameFault fault);

// Bytes of the buffer from the frame's data pointer to the end of its allocation; 0 when the
// data pointer lies outside it.
size_t frontBufferCapacity(const FrontBuffer &frame);

// Output size before binning: the ROI's size with the ROI flag, else the resolution.
FrameSize frameOutputSize(const FrontBuffer &frame, uint32_t resWidth, uint32_t resHeight);

// The size the device delivered: the window's with the window flag, else the resolution.
FrameSize deliveredSize(const FrontBuffer &frame, uint32_t resWidth, uint32_t resHeight);

// The checks before anything is moved: ROI within the window, window within the resolution
// (an all-zero window is the resolution), the delivered frame (RAW12PACK counted unpacked, two
// bytes a pixel) plus its trailer within the buffer, and an even RAW12PACK width.
FrameFault checkFrameGeometry(const FrontBuffer &frame, uint32_t resWidth, uint32_t resHeight);

// A buffer of the camera object that receives the GMCY conversion.
struct GmcyScratch {
    uint8_t *data = nullptr;
    size_t capacity = 0;
};

// Where the raw samples are after each step, and at what size.
struct PreparedFrame {
    uint8_t *data = nullptr;   // the FrontBuffer's data, or the GMCY scratch
    size_t capacity = 0;       // bytes from data to the end of its buffer
    uint32_t trailerBytes = 0; // trailer right behind the image in data (0 in the scratch)
    FrameSize delivered;       // the frame as it is in data before the crop
    FrameSize size;            // after the crop (ROI size or resolution), before binning
    FrameSize binned;          // after binning: size divided by the factor, even
    bool gmcyFailed = false;   // a GMCY frame that could not be converted: nothing valid
};

struct RawPrepOptions {
    uint64_t modelFlags = 0;
    uint8_t blackOffset = 0;         // the model's sample offset; 0 = none
    bool zeroOffsetSoftware = false; // OPT_ZERO_OFFSET handled here rather than in the device
    bool zeroPadding = false;        // OPT_ZERO_PADDING
    const algo::RawPrepKernels *kernels = nullptr; // null: the host's kernels
};

// Step 2 of the preparation: unpacks RAW12PACK in place (at the delivered size) or converts a
// GMCY frame of a GMCY model into the scratch. Fills out; returns OddPackedWidth or Oversize
// when the unpack refuses (nothing moved). Call after checkFrameGeometry.
FrameFault unpackOrConvert(FrontBuffer &frame, uint32_t resWidth, uint32_t resHeight,
                           const RawPrepOptions &options, GmcyScratch scratch, PreparedFrame *out);

// Step 3: crops a ROI frame whose window differs from the ROI to the ROI, in place in
// out->data, moving the trailer behind it. Returns Oversize when the crop refuses.
FrameFault cropToRoi(const FrontBuffer &frame, uint32_t resWidth, uint32_t resHeight,
                     PreparedFrame *prepared);

// The raw preparation of both output modes over frame->size: zero offset, software binning
// (binMode as stored in the frame buffer, nibble or byte), zero padding. Sets frame->binned.
void prepareRawSamples(PreparedFrame *frame, uint8_t pixelFormat, uint8_t binFactor,
                       uint8_t binMode, const RawPrepOptions &options);

// Size after binning: each side divided by a factor of 2 or more and rounded down to even.
FrameSize binnedSize(FrameSize size, uint8_t binFactor);

// GMCY to RGGB, w x h samples each, max 4095 (GMCY12) or 255 (GMCY8). w and h at least 4.
void gmcyToRggb16(const uint16_t *src, uint16_t *dst, uint32_t w, uint32_t h, int32_t max);
void gmcyToRggb8(const uint8_t *src, uint8_t *dst, uint32_t w, uint32_t h, int32_t max);

// Level range measured by the device, from the trailer of a w x h frame of s-byte samples in
// a buffer of `capacity` bytes: true, with low and high, when bit 0 of byte w*h*s + 2129 is
// set. Read only when the trailer holds at least 2130 bytes and they lie inside the buffer.
bool trailerLevelRange(const uint8_t *data, size_t capacity, uint32_t trailerBytes, uint32_t w,
                       uint32_t h, uint32_t s, uint8_t *low, uint8_t *high);

// Bits per pixel of the processing object's output format (0 RGB24, 1 RGB48, 2 RGB32,
// 3 GREY8, 4 GREY16, 5 RGB64); 0 for anything else.
uint32_t outputFormatBits(uint32_t outFormat);
// Bytes of one padded row: w pixels of `bits`, rounded up to a multiple of 4 bytes.
uint32_t rowBytes(uint32_t w, uint32_t bits);
// Bit count reported for raw output of a pixel format; 0 for codes above 18.
uint16_t rawBitCount(uint8_t pixelFormat);

// Image description of raw output (the raw bit count, fourCC, w x h x bytes per pixel) and of
// processed output (the output bits, compression 0, padded rows).
BITMAPINFOHEADER rawDescription(uint8_t pixelFormat, FrameSize size, uint32_t fourCC);
BITMAPINFOHEADER processedDescription(uint32_t outFormat, FrameSize size);

// A ROI mirrored top to bottom within the resolution's height (upside-down output).
Rect mirrorRoiVertically(const Rect &roi, uint32_t resHeight);

} // namespace calvex
