#pragma once
// One raw frame buffer of a camera object. The transport fills it (data, trailer bytes and
// the frame record); the streaming engine keeps up to 1024 of them on its free and ready
// lists and re-arms each one before handing it back for a new frame.

#include <cstdint>

#include "camlib/api/calvexcam_types.h"

namespace calvex
{

// A rectangle in pixels: left, top, right, bottom, with right and bottom exclusive.
struct Rect {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};
static_assert(sizeof(Rect) == 16, "four i32");

} // namespace calvex

struct FrontBuffer {
    // Links of the free list or the ready list; null while a thread holds the buffer.
    FrontBuffer *next;
    FrontBuffer *prev;
    // ePixelFormat of the data; PIXELFORMAT_NONE once re-armed for a new frame.
    uint8_t pixelFormat;
    // Set by the frame-record initialisation; cleared when re-armed.
    uint8_t roiFlag;
    uint8_t windowFlag;
    uint8_t status;
    // High and low nibble of the device's binning byte, copied when re-armed.
    uint8_t binMode;
    uint8_t binFactor;
    // The device's ROI.
    calvex::Rect roi;
    // The part of the frame the device delivers; all zero means the whole resolution.
    calvex::Rect window;
    // Where the transport writes; reset to base when re-armed.
    uint8_t *data;
    // The allocated memory, aligned to 1024 bytes; null when the allocation failed.
    uint8_t *base;
    // Bytes allocated at base.
    uint32_t size;
    // Bytes that follow the image in the buffer (the device's frame trailer); written by the
    // transport, cleared when re-armed.
    uint32_t trailerBytes;
    // Owned by the transport that fills the buffer (the GenTL buffer handle); the engine
    // never looks at it.
    void *transport;
    // Width, height, flags, sequence number, timestamp, ... of the frame in the buffer.
    WexocamFrameInfoExt frame;
    // Asks the transports that support it to read a second frame into this buffer after a
    // complete first one (the second replaces the first).
    uint8_t repeat;
};

static_assert(sizeof(WexocamFrameInfoExt) == 112, "the frame record is 112 bytes");
static_assert(alignof(FrontBuffer) == 8, "pointer-aligned");
