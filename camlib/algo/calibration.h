#pragma once
// Flat-field and fixed-pattern calibration: the sums of N raw frames turned into per-pixel
// gains or offsets. Called on the pipeline thread with the calibration's lock held.
//
// Pixels fall into colour classes: three on a Bayer frame of pattern p (the class of (x, y)
// is the pipeline's ChannelMap entry 4 p + 2 (x & 1) + (y & 1), so both green sites share
// one), one on a monochrome frame. A class whose total is not above 0 stops the calibration
// with the table and ready flag untouched.

#include <cstdint>

struct PLPipeline;

// Gains: FfcGainQ12 of each pixel's sum against its class (4096 x class mean / pixel mean).
void FfcCalcRaw(PLPipeline *pl, int32_t w, int32_t h, uint8_t p);
void FfcCalcRawB(PLPipeline *pl, int32_t w, int32_t h, uint8_t p);
void FfcCalcMono(PLPipeline *pl, int32_t w, int32_t h);
// Offsets: the pixel's mean over the FpncCount frames minus its class mean, truncated.
void FpncCalcRaw(PLPipeline *pl, int32_t w, int32_t h, uint8_t p);
void FpncCalcRawB(PLPipeline *pl, int32_t w, int32_t h, uint8_t p);
void FpncCalcMono(PLPipeline *pl, int32_t w, int32_t h);
