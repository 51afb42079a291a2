#pragma once
// Small free routines shared by the core, the pipeline and the network transports: merging a
// multi-ROI list, cropping a frame in place while keeping its trailer, and finding the
// directory the library was loaded from.

#include <cstddef>
#include <cstdint>
#include <string>

#include "camlib/api/calvexcam_types.h"
#include "camlib/core/front_buffer.h"

// Checks a list of ROIs against the device's alignment steps and folds it into *out.
//
// Per axis, either every rectangle shares the first one's edges (out takes them), or the
// rectangles sit side by side (in x) or stacked (in y): then each edge must be a multiple
// of xStep/yStep, each extent a multiple of widthStep/heightStep, no rectangle may overlap
// an earlier one on that axis, and each extent is added to out.right/out.bottom (out.left
// and out.top are left alone; pass out zeroed for a plain merge). A grid fails the overlap
// rule.
//
// Returns S_OK, or E_INVALIDARG for a null pointer, an empty list, a zero step that a rule
// needs, a rule broken, or a sum that leaves the i32 range (out may then be partly changed).
HRESULT MergeRoiN(calvex::Rect *out, const calvex::Rect *rects, uint32_t count, uint32_t xStep,
                  uint32_t yStep, uint32_t widthStep, uint32_t heightStep);

// Crops a frame in place: the rows of the width x height rectangle at (x, y) are packed to the
// start of buffer, then the trailerBytes that followed the full frame are moved to directly
// behind the cropped image. Sizes in pixels; bytesPerPixel per pixel.
//
// capacity is the size of buffer in bytes. Returns E_INVALIDARG, moving nothing, when the
// rectangle leaves the frame or the frame and its trailer do not fit in capacity; else S_OK.
HRESULT CopyRect(uint8_t *buffer, uint32_t frameWidth, uint32_t frameHeight, uint32_t width,
                 uint32_t height, uint32_t x, uint32_t y, uint8_t bytesPerPixel,
                 uint32_t trailerBytes, size_t capacity);

// The absolute directory of the loaded library (of the executable, when the library code is
// linked in statically), without a trailing slash; empty when it cannot be found.
std::string GetLibraryDir();
