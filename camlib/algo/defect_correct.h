#pragma once
// Static defect correction: the camera's defect list of a resolution, prepared once per frame
// rectangle (CalDefect) and applied to every raw frame of it.
//
// Codes of a prepared entry: 1..4 mean of that many listed neighbours (offsets dx, dy);
// 5 mean of the four direct neighbours at distance D (1 mono, 2 colour: the nearest sites of
// the same Bayer colour); 6 row segment (row in bytes 4..5, columns x..y); 7 column segment
// (column in bytes 4..5, rows x..y). Every pixel a prepared entry reads or writes lies inside
// the frame.

#include <cstdint>

#include "camlib/core/front_buffer.h"
#include "camlib/pipeline/defect_map.h"

struct PLPipeline;

// Prepares map for a frame of width x height (or the ROI of it) at distance d, unless the
// slot already holds the list for that rectangle. Returns the slot.
DefectSlot *CalDefect(DefectSlot *slot, const DefectMap *map, int32_t width, int32_t height,
                      const calvex::Rect *roi, int32_t d);

// Corrects a frame in place from map: width and height are the resolution's, the samples the
// frame's (the ROI's rows when roi is given). Runs only while "EnableDefect" and the
// pipeline's defect flag are on; the prepared list is cached in the pipeline.
void DefectCorrect16(PLPipeline *pl, const DefectMap *map, int32_t width, int32_t height,
                     uint16_t *samples, const calvex::Rect *roi);
void DefectCorrect8(PLPipeline *pl, const DefectMap *map, int32_t width, int32_t height,
                    uint8_t *samples, const calvex::Rect *roi);

// Prepared (D = 1) entries on packed 3-byte pixels: codes 1..5 per channel, segments left.
void DefectCorrectRgb24(const DefectSlot *slot, int32_t width, int32_t height, uint8_t *bytes,
                        const calvex::Rect *roi);
// Prepared (D = 1) entries on 2-byte pixels: code 5 only, first byte only; even x from the
// four neighbours, odd x from the pixels above and below.
void DefectCorrectYuv(const DefectSlot *slot, int32_t width, int32_t height, uint8_t *bytes,
                      const calvex::Rect *roi);

namespace calvex
{
// The prepared correction of one-sample-per-pixel frames (w x h, no row padding).
void correctPrepared16(const DefectSlot &slot, int32_t w, int32_t h, uint16_t *samples, int32_t d);
void correctPrepared8(const DefectSlot &slot, int32_t w, int32_t h, uint8_t *samples, int32_t d);
} // namespace calvex
