#pragma once
// The stage recorder, and the finishing stages that the frame drivers call but that are not
// built yet.
// \todo Each stage here is a pass-through: it notes that it ran and changes no pixel (an
// in-place stage leaves its input, a stage with an output leaves the output as it was handed
// over). The real stages replace these one by one, with the same names and arguments.

#include <cstdint>

struct PLPipeline;
class PlBase;

namespace calvex
{

// Receives the name of every pass-through stage that runs (on the pipeline thread).
using StageRecorder = void (*)(const char *stage, void *ctx);
// Installs the recorder (null removes it). Meant for tests and tracing.
void setStageRecorder(StageRecorder fn, void *ctx);

// Reports a stage that runs to the installed recorder (nothing without one). Every stage a
// frame driver calls reports its name, so that tests can follow a driver's order.
void noteStage(const char *stage);

// The histogram callback of a frame that computed the float histograms: publishes the band
// counts (or, when given, the camera's 256 counts from the frame trailer) as the four float
// histograms and hands them to the caller's callback.
void publishHistogram(PLPipeline *pl, const uint64_t *cameraCounts = nullptr);

} // namespace calvex

// Processing-object operations.
// True when the active pipeline turns the image by 90 or 270 degrees; false without one.
bool PlbIsRotated90(const PlBase *plb);

// Finishing stages, in the order the drivers call them.
// Histograms of one band (step 3 of the colour band routine).
void PL_CalcHistogram8(PLPipeline *pl, const uint8_t *pixels, int32_t w, int32_t h);
void PL_CalcHistogramBgr8(PLPipeline *pl, const uint8_t *pixels, int32_t w, int32_t h);
void PL_CalcHistogram16(PLPipeline *pl, const uint16_t *pixels, int32_t w, int32_t h);
void PL_CalcHistogramBgr16(PLPipeline *pl, const uint16_t *pixels, int32_t w, int32_t h);
// Pseudo-colour tables of the settings rebuild (PseudoActive stays clear).
void BuildPseudoColorTables(PLPipeline *pl);
void BuildPseudoColorTablesBmp(PLPipeline *pl);
void PL_HistogramCallback8(PLPipeline *pl);
void PL_HistogramCallbackBgr8(PLPipeline *pl);
void PL_Sharpen8(PLPipeline *pl, uint8_t *pixels, int32_t w, int32_t h);
void PL_DynamicDefect8(uint8_t *pixels, int32_t w, int32_t h, uint8_t bytesPerPixel, uint16_t t1,
                       uint16_t t2);
void PL_DrawAuxRect8(PLPipeline *pl, uint8_t *pixels);
void PL_PostTransform8(PLPipeline *pl, uint8_t *pixels, uint8_t *second, int32_t w, int32_t h,
                       uint8_t monochrome);
// The 16-bit twins.
void PL_HistogramCallback16(PLPipeline *pl);
void PL_HistogramCallbackBgr16(PLPipeline *pl);
void PL_Sharpen16(PLPipeline *pl, uint16_t *pixels, int32_t w, int32_t h);
void PL_DrawAuxRect16(PLPipeline *pl, uint16_t *pixels);
void PL_PostTransform16(PLPipeline *pl, uint8_t *out8, uint16_t *out16, int32_t w, int32_t h,
                        uint8_t monochrome);
