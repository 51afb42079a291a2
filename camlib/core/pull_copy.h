#pragma once
// The copy of a pull: one queued image into the caller's buffer, converted on the fly to the
// bit depth and row pitch the caller asks for, without allocating.
//
// Processed images are queued in the processing object's output format with rows padded to
// 4 bytes; raw images are queued in their pixel format with packed rows.

#include <cstddef>
#include <cstdint>

#include "camlib/api/calvexcam_types.h"

namespace calvex
{

// One queued image as the pull sees it.
struct PullSource {
    const uint8_t *data = nullptr;
    uint32_t width = 0;
    uint32_t height = 0;
    bool raw = false;       // raw data: packed rows of rawFormat, `bits` ignored
    uint8_t rawFormat = 0;  // ePixelFormat of raw data
    uint32_t outFormat = 0; // output format of a processed image (0 RGB24 ... 5 RGB64)
};

// Resolves `bits` (0 = the output format's natural bits) against the output format: 8, 24 and
// 32 for the 8-bit formats, 16, 48 and 64 for the 16-bit ones. E_INVALIDARG otherwise, logged
// with the tag "CheckBits".
HRESULT CheckBits(uint32_t outFormat, int bits, int *resolved);

// Row pitch of the destination: 0 = rows padded to 4 bytes (packed for raw data), -1 = packed,
// else the value, which must be at least the packed row. 0 when the value is too small.
size_t pullRowPitch(uint32_t width, uint32_t bytesPerPixel, int rowPitch, bool raw);

// Copies src into dst with `bits` already resolved by CheckBits (ignored for raw data).
// E_OUTOFMEMORY, logged with the tag "pullbuffer", when rowPitch is below the packed row;
// nothing is written then.
HRESULT pullbuffer(const PullSource &src, void *dst, int bits, int rowPitch);

// Copies the leading `bytes` of the frame record (24, 40, 104 or 112) into info.
inline void copyRecordPrefix(const WexocamFrameInfoExt &record, void *info, size_t bytes)
{
    const auto *from = reinterpret_cast<const uint8_t *>(&record);
    auto *to = static_cast<uint8_t *>(info);
    for (size_t i = 0; i < bytes && i < sizeof(record); ++i)
        to[i] = from[i];
}

} // namespace calvex
