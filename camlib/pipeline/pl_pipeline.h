#pragma once
// The pipeline object: everything the per-frame stages need, built from a PLConfigTV7 by
// PL_New and owned by the camera's PlBase. Two variants share this one layout: the 8-bit
// pipeline (256-entry tables) and the 16-bit pipeline (65536-entry tables, 16-bit samples);
// `Wide` tells them apart.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "camlib/algo/own_ipp.h"
#include "camlib/pipeline/defect_map.h"
#include "camlib/pipeline/pl_bands.h"
#include "camlib/pipeline/pl_colour_tables.h"
#include "camlib/pipeline/pl_config.h"
#include "camlib/pipeline/pl_settings.h"

struct CamCfg;
struct WexocamModelV2;

namespace calvex
{

// Caller callbacks are kept as a plain function pointer and its context; the stage that
// calls one casts it to its exact signature. A registration on the caller's thread replaces
// the pair while the pipeline thread may be reading it: both sides go through set()/get(),
// which take the pair as a unit, so a stage never calls a new function with an old context.
// The fields themselves are for single-threaded set-up (tests, a pipeline not yet running).
using PlAnyFn = void (*)();
struct PlCallback {
    PlAnyFn fn = nullptr;
    void *ctx = nullptr;

    PlCallback() = default;
    PlCallback(PlAnyFn f, void *c) : fn(f), ctx(c) {}
    PlCallback(const PlCallback &other)
    {
        const auto [f, c] = other.get();
        fn = f;
        ctx = c;
    }
    PlCallback &operator=(const PlCallback &other)
    {
        if (this != &other) {
            const auto [f, c] = other.get();
            set(f, c);
        }
        return *this;
    }
    void set(PlAnyFn f, void *c)
    {
        std::lock_guard<std::mutex> guard(lock);
        fn = f;
        ctx = c;
    }
    std::pair<PlAnyFn, void *> get() const
    {
        std::lock_guard<std::mutex> guard(lock);
        return {fn, ctx};
    }

private:
    mutable std::mutex lock; // protects fn and ctx while a stream runs
};

// A heap block aligned to 1024 bytes, allocated on first use.
struct PlScratch {
    size_t bytes = 0;
    std::unique_ptr<uint8_t, void (*)(void *)> data{nullptr, nullptr};
};

// Allocator of the finishing stages' buffers: 1024-byte aligned, null on failure; released
// with std::free.
using PlAllocFn = void *(*)(size_t bytes);

// Buffers and prepared filter of the sharpening stage (pipeline thread only). `three` are the
// 3-channel frames of the filter path for 4-channel pixels. The cached radius, width, height
// and channel count are those the filter was prepared for.
struct PlSharpenState {
    PlSharpenState() = default;
    PlSharpenState(const PlSharpenState &) = delete;
    PlSharpenState &operator=(const PlSharpenState &) = delete;
    ~PlSharpenState() { ipp::ownGaussFree(spec); }

    PlScratch source;
    PlScratch blur;
    PlScratch temp;
    PlScratch three[2];
    int32_t radius = -1;
    int32_t width = -1;
    int32_t height = -1;
    int32_t channels = -1;
    ipp::GaussSpec *spec = nullptr;
    // Prepares the filter; replaced by tests to make the preparation fail.
    ipp::GaussSpec *(*prepare)(int32_t w, int32_t h, int32_t k, float sigma, int32_t ch,
                               size_t sampleBytes) = ipp::ownGaussInit;
};

// The reference points of auto exposure's search (guarded by ExpoLock) and its histogram
// scratch (grab thread only). References 0/1 pair the dark and bright side of the target;
// 2/3 do the same for the gain search after the time reached a flicker step.
struct AeSearch {
    int32_t refBri[4] = {};
    uint32_t refTime[4] = {};
    uint16_t refGain[4] = {};
    int32_t lastBri = 0;
    int32_t stable = 0;
    int32_t overExpoPolicy = 0; // per mille cap from 2 up; 0 jumps to the lower limits
    std::vector<uint32_t> hist;
    std::vector<uint32_t> hist2;
};

} // namespace calvex

struct PLPipeline {
    PLPipeline() = default;
    PLPipeline(const PLPipeline &) = delete;
    PLPipeline &operator=(const PLPipeline &) = delete;

    // 1. User settings; stored verbatim in presets.
    PLSettings Settings{};

    // 2. Band-worker state.
    calvex::PlBandState Bands;

    // 3. Upcalls into the owning PlBase.
    PLUpcalls Upcalls;

    // 4. Configuration copy.
    bool Wide = false;    // the 16-bit variant
    uint8_t BitDepth = 8; // 8, or the format's sample depth in the 16-bit pipeline
    uint8_t PixelFormat = 0;
    uint8_t SupportedFormats[calvex::kPixelFormatCount] = {};
    uint8_t ModelFlag40 = 0;
    uint8_t IspMode = 0;
    uint8_t IspLut = 0;
    uint8_t IspCurve = 0;
    uint8_t BandWorkersAllowed = 0;
    uint8_t UpsideDown = 0;
    uint8_t ColorBGR = 0;
    uint8_t ChannelMap[16] = {};
    uint8_t DeviceFeature7 = 0;
    uint8_t AntiShutter = 0;    // device feature bit 8
    uint8_t DfcFlaggedOnly = 0; // device feature bit 25
    uint8_t MatrixActive = 0;
    uint8_t IppOn = 0;
    uint8_t SimdOn = 0;
    uint8_t BayerPhase = 0;
    uint32_t OutFormat = 0;
    uint8_t OutChannels = 3;
    const WexocamModelV2 *Model = nullptr;
    CamCfg *Cfg = nullptr;
    uint32_t ResolutionIndex = 0;
    int32_t Width = 0;
    int32_t Height = 0;

    // 5. Stage state.
    uint8_t AuxRectOn = 0;
    int32_t SharpenStrength = 0;
    int32_t SharpenRadius = 0;
    int32_t SharpenThreshold = 0;
    const uint8_t *UserCurve8 = nullptr;
    const uint16_t *UserCurve16 = nullptr;

    // 6. Exposure state; ExpoLock guards the Ae* fields, ExposureTime/Gain and the counters.
    uint32_t ExpoTimeMin = 0;
    uint32_t ExpoTimeMax = 0;
    uint32_t ExpoTimeDefault = 0;
    uint32_t aeMinTime = 0;
    uint32_t aeMaxTime = 0;
    uint32_t AeExpoTime = 0;
    uint16_t AeExpoGain = 0;
    uint16_t aeMaxGain = 0;
    uint16_t aeMinGain = 0;
    uint32_t aeFrameCounter = 0;
    uint32_t aeStatus = 0;
    int32_t aeBook[4] = {2, 0, 0, -1};
    // Counts preset loads. Auto exposure takes it with the settings it measures by and steps
    // only while it is unchanged, so a measurement and its step see one preset.
    uint32_t aeSettingsSerial = 0;

    // 7. Rectangles in pixels of the current frame (inclusive corners). AeRectPx is written
    // under ExpoLock: auto exposure reads it on the grab thread.
    PlRect AeRectPx;
    PlRect AwbRectPx;
    PlRect AbbRectPx;

    // 8. White balance (256 = unity).
    int32_t WbGain[3] = {256, 256, 256};
    int32_t InitWbGain[3] = {256, 256, 256};

    // 9. Colour matrix.
    double UserMatrix[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

    // 10. Locks.
    std::mutex ExpoLock;  // gain and exposure
    std::mutex HistoLock; // histogram requests and arrays
    std::mutex FfcLock;   // flat-field calibration
    std::mutex DfcLock;   // dark-field calibration
    std::mutex FpncLock;  // fixed-pattern calibration
    // Held by the pipeline thread while it runs one frame through this pipeline and by a
    // preset load while it replaces the settings block and rebuilds the tables from it, so
    // that a frame sees the old preset or the new one, never a mixture. Recursive: a frame's
    // own callbacks, on the pipeline thread, may load a preset. Never taken on the grab or
    // receive thread: the frame's callbacks run under it, and a callback that pauses or
    // flushes waits for that thread.
    std::recursive_mutex FrameLock;

    // 11. Callbacks copied from PlBase.
    calvex::PlCallback HistogramCallback;
    uint32_t HistogramFlags = 0;
    calvex::PlCallback RawHistogramCallback;
    calvex::PlCallback DemosaicCallback;
    calvex::PlCallback ProcessCallback;
    const uint8_t *ModelHookTable8 = nullptr;   // 8-bit pipeline
    const uint16_t *ModelHookTable16 = nullptr; // 16-bit pipeline

    // 12. Tables (one entry per level: 256 or 65536) and buffers.
    std::vector<uint16_t> ChannelTables[3]; // identity: value = index
    std::vector<double> LumaTables[3];      // index x 0.299, 0.587, 0.114
    int32_t VideoLuma[256] = {};            // (index - 16) x 1.164, truncated
    // 16-bit pipeline: one frame of (width x channels, rounded up to even) x height samples.
    std::unique_ptr<uint16_t[]> WorkBuffer;
    size_t WorkBufferSamples = 0;
    calvex::PlScratch IppScratch[2];

    // 13. Colour tables: white balance, tone, curve, level range, hue/saturation matrix and
    // vignetting. Rebuilt by their setters; the stages only read them.
    // White-balance tables R, G, B (identity until white balance is set): 65536 entries in the
    // 16-bit pipeline, 256 in the 8-bit one.
    std::vector<uint16_t> WbLut16[3];
    uint8_t WbLut8[3][256] = {};
    uint8_t WbLutActive = 0; // the tables are not the identity
    calvex::PlLut ToneLut;
    calvex::PlLut CurveLut;
    calvex::PlLut LevelLuts[3];
    calvex::PlLut GrayLevelLut;
    double HsMatrix[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    int32_t MatrixQ14[9] = {16384, 0, 0, 0, 16384, 0, 0, 0, 16384};
    std::vector<int32_t> MatrixTables[9]; // 3r + k: v x MatrixQ14[3r + k]
    // The vignetting tables the bands read; replaced only by the pipeline thread between
    // frames (or by a setter while no stream runs). VignettePending holds a set a setter
    // built and posted.
    std::unique_ptr<calvex::VignetteTables> Vignette;
    std::atomic<calvex::VignetteTables *> VignettePending{nullptr};
    // Frames may be in flight: set by PL_Start, cleared by PL_Stop.
    std::atomic<uint8_t> Streaming{0};

    // 14. Raw stages. The collect flags, counts, sums, ready and apply flags and tables of
    // each calibration are guarded by its lock (FfcLock, DfcLock, FpncLock); the pipeline
    // thread holds it while it sums or applies a frame, so an import or a discard falls
    // between frames. Sums and tables have Width x Height entries; a frame uses the first
    // w x h of them. The collect flags are changed only under their lock, but auto exposure
    // on the grab thread tests them without it (it must not wait for a frame being summed),
    // hence atomic.
    std::atomic<uint8_t> FfcCollect{0}, DfcCollect{0}, FpncCollect{0};
    uint8_t FfcApply = 0, FfcReady = 0;
    uint8_t DfcApply = 0, DfcReady = 0;
    uint8_t FpncApply = 0, FpncReady = 0;
    uint8_t FfcTarget = 1, FfcCount = 0;
    uint8_t DfcTarget = 1, DfcCount = 0;
    uint8_t FpncTarget = 1, FpncCount = 0;
    std::vector<uint32_t> FfcSums;
    std::vector<uint32_t> DfcSums;
    std::vector<uint32_t> FpncSums;
    std::vector<uint32_t> FfcGains;   // Q12, 4096 = 1.0
    calvex::PlScratch DarkFrame;      // one sample per pixel of the pipeline's sample width
    std::vector<int32_t> FpncOffsets; // subtracted, signed
    // Hot pixels found by dark-field calibrations, as pairs x, y; it only grows.
    std::vector<uint16_t> DefectList;
    uint8_t BbInitPending = 0; // one black-balance measurement requested
    // The camera's defect lists prepared per frame rectangle: list index + 32 for shifted
    // lists. Not locked: changed only on the pipeline thread or with streaming stopped.
    DefectSlot DefectSlots[64];

    // 15. Scratch of the homogeneity-directed demosaic (pipeline thread only): the row- and
    // column-interpolated images, their luminance/chrominance forms, the two tolerance maps
    // and the two homogeneity maps. `bytes` is each block's capacity; a frame that needs more
    // replaces the block before it is used.
    calvex::PlScratch AhdScratch[8];

    // 16. Histograms. HistoPending lives for one frame (pipeline thread; the bands read it);
    // each band counts into its own HistoBands entry (index: the band's worker index, the
    // last one for the pipeline thread's band). HistoFloat is guarded by HistoLock.
    uint8_t HistoPending = 0;
    uint32_t HistoBands[calvex::kMaxBandWorkers + 1][4][256] = {};
    float HistoFloat[4][256] = {};
    // Calls of the AE-rectangle marking (pipeline thread).
    uint32_t AuxFrameCount = 0;

    // 17. Finishing stages (pipeline thread, tables rebuilt by setters between frames).
    uint8_t PseudoActive = 0;
    uint8_t PseudoTables8[3][256] = {};
    std::vector<uint16_t> PseudoTables16[3]; // 65536 entries each once built
    calvex::PlScratch RotateScratch;         // quarter turns; `bytes` is its capacity
    uint8_t RotateScratchFailed = 0;         // its allocation failure was logged
    calvex::PlSharpenState Sharpen;
    // Allocator of the finishing buffers; null: std::aligned_alloc. Tests inject failures.
    calvex::PlAllocFn FinishAlloc = nullptr;

    // 18. Auto exposure's search state.
    calvex::AeSearch Ae;
    // 19. White-balance trigger and the statistics trailer of the frame being processed.
    uint8_t AwbOncePending = 0; // one white-balance measurement requested
    uint32_t AwbStamp = 0;      // milliseconds of the last run (period > 0) or frame counter
    // The bytes behind the current frame's pixels that lie inside its buffer, as the frame
    // dispatch found them (null and 0 when there are none); the drivers read camera-side
    // statistics only from inside this range.
    const uint8_t *FrameTrailer = nullptr;
    size_t FrameTrailerBytes = 0;

    ~PLPipeline();
};

namespace calvex
{

// Number of table levels of a pipeline: 256 or 65536.
inline uint32_t plLevels(const PLPipeline &pl)
{
    return pl.Wide ? 65536u : 256u;
}
// The first use allocates the buffer (1024-byte aligned); null when that fails or no size
// was recorded.
uint8_t *plScratch(PLPipeline &pl, int which);
// The ISP switch of a camera configuration: 1 on, -1 off, else on unless in raw mode.
bool UseCameraIsp(const CamCfg *cfg);
// Steps 3-8 of the settings rebuild: level, white-balance, hue/saturation, tone, vignetting
// and pseudo-colour tables.
void plApplyTables(PLPipeline *pl);
// Relative (0..10,000,000) to inclusive, clamped, ordered pixel rectangle of a w x h frame.
PlRect ScaleRect(const PlRect &rel, int32_t w, int32_t h);

} // namespace calvex

// Construction and destruction. `settings` null: load them from the settings tree.
PLPipeline *PL_New(PLConfigTV7 &config, bool wide, const PLSettings *settings);
void PL_Delete(PLPipeline *pl);

void PL_DefaultSettings(PLPipeline *pl, PLSettings *out);
int32_t PL_GetSettings(PLPipeline *pl, PLSettings *out);
int32_t PL_ApplyPreset(PLPipeline *pl, const PLSettings *in);

// Settings keys of the per-camera tree.
void PL_LoadSettings(PLPipeline *pl);
void PL_SaveSettings(PLPipeline *pl);
PlRect PL_RectToRelative16(const PLPipeline *pl, const PlRect &px);
PlRect PL_RectToRelative8(const PLPipeline *pl, const PlRect &px);

// Pixel rectangles of the current frame from relative ones.
void ScaleRectRaw(PlRect *out, const PlRect *in, const PLPipeline *pl);
void ScaleRectBmp(PlRect *out, const PlRect *in, const PLPipeline *pl);

// Tables and setters.
void PL_ApplySettings16(PLPipeline *pl, bool gainsFromSettings);
void PL_ApplySettings8(PLPipeline *pl, bool gainsFromSettings);
void PL_UpdateWbTables16(PLPipeline *pl);
void PL_UpdateWbTables8(PLPipeline *pl);
void PL_UpdateLut16(PLPipeline *pl);
void PL_UpdateLut8(PLPipeline *pl);
void PL_UpdateCurve16(PLPipeline *pl);
void PL_UpdateCurve8(PLPipeline *pl);
int32_t PL_SetCurveTable16(PLPipeline *pl, const uint8_t *curve8, const uint16_t *curve16);
int32_t PL_SetCurveTable8(PLPipeline *pl, const uint8_t *curve8, const uint16_t *curve16);
int32_t PL_SetUSM(PLPipeline *pl, uint32_t packed);
void PL_SetByteOrder(PLPipeline *pl, bool bgr);
void PL_DefectClear(PLPipeline *pl);
void PL_SetDefectEnable(PLPipeline *pl, bool on);
void PL_Stop(PLPipeline *pl);
// Sets the exposure time of a pipeline (clamped to its limits) and restarts auto exposure's
// count; nothing for a null pipeline.
void PL_SetExpoTime(PLPipeline *pl, uint32_t timeUs);
void PL_SetAutoExpoRange(PLPipeline *pl, uint32_t maxTime, uint32_t minTime, uint16_t maxGain,
                         uint16_t minGain);

int32_t PL_SetContrastGamma(PLPipeline *pl, int32_t contrast, int32_t gamma);
// hsb: hue, saturation, brightness.
int32_t PL_SetHSB(PLPipeline *pl, const int32_t hsb[3]);
int32_t PL_SetVignet(PLPipeline *pl, double amount, double midPoint);
void PL_SetLevelRange8(PLPipeline *pl, const uint8_t low[4], const uint8_t high[4]);
void PL_SetLevelRange16(PLPipeline *pl, const uint8_t low[4], const uint8_t high[4]);
// The computed tone curve (tone mapping 2): 2^bits entries / 256 bytes.
void ComputeToneCurve16(uint16_t *out, uint8_t bits);
void ComputeToneCurve8(uint8_t *out);

namespace calvex
{
// The built-in tone curve (tone mapping 1), 256 and 65536 entries.
const uint8_t *builtinToneCurve8();
const uint16_t *builtinToneCurve16();
} // namespace calvex
