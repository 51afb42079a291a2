#pragma once
// The colour stages that run on a band of rows after demosaicing: vignetting, the colour
// matrix with hue and saturation (and grey output for colour cameras in monochrome mode), the
// level range and the tone curve; and the tables that belong to them.
//
// Pixels have `channels` samples (3 or 4; a fourth is never written). Channel k is the k-th
// sample in memory: R, G, B in RGB order, B, G, R in BGR order. `stride` is the distance from
// row to row in samples (16-bit) or bytes (8-bit).

#include <cstddef>
#include <cstdint>

struct PLPipeline;

namespace calvex
{

struct PlBand;

template <typename T> struct PlRows {
    T *px = nullptr;
    int32_t width = 0;
    int32_t rows = 0;
    size_t stride = 0;
    uint8_t channels = 3;
};
using PlRows16 = PlRows<uint16_t>;
using PlRows8 = PlRows<uint8_t>;

// Where the vignetting stage reads radii: the map row of the first pixel row, the map
// distance between two pixel rows and the map step between two pixels (both grow with a
// software binning factor: a binned pixel (x, y) reads the full frame's map at (x f, y f)).
struct RadiusRows {
    const int32_t *row = nullptr;
    size_t rowStep = 0;
    uint32_t step = 1;
};

// How a frame's bands run the colour stages (the `ctx` of plColourStage).
struct PlColourFrame {
    bool roi = false;     // a ROI frame is never vignetted
    uint32_t binning = 1; // software binning factor of the frame
    uint8_t channels = 3;
};

// The band routine: steps 1-5 (vignetting, colour matrix, histogram, level range, tone curve)
// on one band. `gray`: produce grey output. `band`: the band's index (kMaxBandWorkers for the
// pipeline thread's band), which picks its histogram counts.
void plColourBand16(PLPipeline *pl, const PlRows16 &rows, bool gray, bool roi,
                    const RadiusRows &radius, uint32_t band = 3);
void plColourBand8(PLPipeline *pl, const PlRows8 &rows, bool gray, bool roi,
                   const RadiusRows &radius, uint32_t band = 3);
// The band routine as a band-worker stage; ctx is a PlColourFrame.
void plColourStage(PLPipeline *pl, const PlBand &band, void *ctx);
// Runs the band routine over a whole frame on the band workers and the calling thread.
void plRunColourBands(PLPipeline *pl, void *pixels, int32_t width, int32_t height, size_t stride,
                      const PlColourFrame &frame, bool gray);
// Radius rows of a band for a frame `binning` times smaller than the map; null row when the
// pipeline has no vignetting tables or the map does not cover the frame.
RadiusRows plRadiusRows(const PLPipeline *pl, int32_t firstRow, int32_t width, int32_t rows,
                        uint32_t binning);

// Vignetting table hand-over. plPostVignette builds a fresh set for the pipeline's frame size
// on the calling thread and posts it (adopted at once while no stream runs);
// plAdoptVignette runs on the pipeline thread at a frame start, before any band.
void plPostVignette(PLPipeline *pl);
void plAdoptVignette(PLPipeline *pl);
// Entries of the gain table of a w x h frame: the rounded half diagonal plus one.
size_t plVignetteEntries(int32_t w, int32_t h);

} // namespace calvex

void PL_VignetteRgb16(PLPipeline *pl, const calvex::PlRows16 &rows, const calvex::RadiusRows &r,
                      const double *gains);
void PL_VignetteBgr16(PLPipeline *pl, const calvex::PlRows16 &rows, const calvex::RadiusRows &r,
                      const double *gains);
void PL_VignetteRgb8(PLPipeline *pl, const calvex::PlRows8 &rows, const calvex::RadiusRows &r,
                     const double *gains);
void PL_VignetteBgr8(PLPipeline *pl, const calvex::PlRows8 &rows, const calvex::RadiusRows &r,
                     const double *gains);

void PL_ColorMatrixRgb16(PLPipeline *pl, const calvex::PlRows16 &rows, bool gray);
void PL_ColorMatrixBgr16(PLPipeline *pl, const calvex::PlRows16 &rows, bool gray);
void PL_ColorMatrixRgb8(PLPipeline *pl, const calvex::PlRows8 &rows, bool gray);
void PL_ColorMatrixBgr8(PLPipeline *pl, const calvex::PlRows8 &rows, bool gray);

// The tone curve the stages apply at a depth (a uint8_t table at 8 bits, else uint16_t);
// null when none is selected.
const void *PL_GetLut(const PLPipeline *pl, uint32_t bits);

void PL_ApplyLut16(const uint16_t *lut, const calvex::PlRows16 &rows);
void PL_ApplyLut3Rgb16(const uint16_t *t0, const uint16_t *t1, const uint16_t *t2,
                       const calvex::PlRows16 &rows);
void PL_ApplyLut3Bgr16(const uint16_t *t0, const uint16_t *t1, const uint16_t *t2,
                       const calvex::PlRows16 &rows);
void PL_ApplyLutGray16(const uint16_t *lut, const calvex::PlRows16 &rows);
void PL_ApplyLutMono16(const uint16_t *lut, const calvex::PlRows16 &rows);
void PL_ApplyLut8(const uint8_t *lut, const calvex::PlRows8 &rows);
void PL_ApplyLut3Rgb8(const uint8_t *t0, const uint8_t *t1, const uint8_t *t2,
                      const calvex::PlRows8 &rows);
void PL_ApplyLut3Bgr8(const uint8_t *t0, const uint8_t *t1, const uint8_t *t2,
                      const calvex::PlRows8 &rows);
void PL_ApplyLutMono8(const uint8_t *lut, const calvex::PlRows8 &rows);

void PL_BuildHsMatrix16(PLPipeline *pl);
void PL_BuildHsMatrix8(PLPipeline *pl);
void PL_BuildLevelTables8(PLPipeline *pl);
void PL_BuildLevelTables8Bgr(PLPipeline *pl);
// Fills a w x h radius map and plVignetteEntries(w, h) gains.
void PL_BuildVignette16(PLPipeline *pl, int32_t w, int32_t h, int32_t *radiusMap, double *gains);
void PL_BuildVignette8(PLPipeline *pl, int32_t w, int32_t h, int32_t *radiusMap, double *gains);
// Vignetting switch: on builds and posts fresh tables.
void PL_SetVignetEnable(PLPipeline *pl, bool on);
