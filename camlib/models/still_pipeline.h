#pragma once
// The still pipeline of the USB models: a still at another resolution than the video's (or a
// raw still the camera's own ISP would otherwise process) is read and processed here, on the
// pipeline thread, while the grab thread is parked.

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "camlib/core/base_impl.h"

class PlBase;

// Reads one frame of resolution resIndex while *stillFlag stays set, corrects its defects,
// copies the raw samples into raw and processes the frame into rgb (bits 0: the raw samples
// instead); either buffer may be null. Status 1 after a frame, 0 when the run byte stopped the
// read, negative for a read failure, -1 also when the work buffer cannot be had.
StillResult StillPipeline(BaseImpl &camera, PlBase *pl, uint8_t *rgb, uint8_t *raw, uint8_t bits,
                          const std::atomic<uint8_t> *stillFlag, int32_t resIndex);

// The processing chain of one still: w x h raw samples of pixelFormat (one per pixel, rows
// without padding, changed in place) into rgb, with the pipeline object of the format's depth.
// `bits` is the caller's output bit count: 48 and 64 take 16-bit pixels, anything else the
// output format's pixels. Nothing is written without that pipeline object.
void StillProcess(PlBase &plb, uint8_t pixelFormat, void *samples, uint8_t *rgb, uint8_t bits,
                  int32_t w, int32_t h);

namespace calvex
{

// Decides whether a still work buffer of `bytes` may be allocated; tests install one that
// refuses. Null restores the default (always).
using StillWorkGate = bool (*)(size_t bytes);
void setStillWorkGate(StillWorkGate gate);

} // namespace calvex
