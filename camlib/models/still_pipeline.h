#pragma once
// The still pipeline the models' still hook hands a captured still to.

#include <atomic>
#include <cstdint>

#include "camlib/core/base_impl.h"

class PlBase;

// Grabs a still of the resolution while *stillFlag stays set, processes it into rgb and
// copies the raw frame into raw (either may be null) and reports the outcome (first word).
// \todo The still capture path: until it is built the record reports "nothing read" (-1).
StillResult StillPipeline(BaseImpl &camera, PlBase *pl, uint8_t *rgb, uint8_t *raw, uint8_t bits,
                          const std::atomic<uint8_t> *stillFlag, int32_t resIndex);
