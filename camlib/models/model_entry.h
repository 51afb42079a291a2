#pragma once
// One slot of the model table: the public model record callers see, plus the library's
// private description of the model (product ids, factory, resolutions, limits, defaults and
// colour data). Slots live in static storage for as long as the library is loaded, and every
// camera object keeps a pointer to the public record inside its slot.

#include <cstddef>
#include <cstdint>

#include "camlib/api/calvexcam_types.h"

class BaseImpl;
struct CamCfg;

// One resolution of a model's resolution list.
struct WexocamResEntry {
    uint32_t width;  // pixels
    uint32_t height; // pixels
    uint32_t fps;    // highest frame rate at this resolution; readers take 0 as 25
    uint32_t binNum; // pixel size here = xpixsz * binNum / binDen (2, 1 for 2x2 binning)
    uint32_t binDen;
};
static_assert(sizeof(WexocamResEntry) == 20, "WexocamResEntry size");

// Exposure range and default of one resolution, in microseconds.
struct WexocamExpoRange {
    uint32_t minimum;
    uint32_t maximum;
    uint32_t defaultValue;
};
static_assert(sizeof(WexocamExpoRange) == 12, "WexocamExpoRange size");

// Builds the camera object of a device of this model: the camera id text (without its
// parameters), the per-camera configuration (ownership passes to the object) and the public
// record inside the matched slot. Returns the object's primary interface, the camera handle.
using ModelFactory = BaseImpl *(*)(const char *id, CamCfg *cfg, const WexocamModelV2 *model);

struct ModelEntry {
    ModelFactory factory; // null in entries added by network discovery
    WexocamModelV2 model; // the public record; its address is what callers hold
    uint16_t pid;         // product ids of vendor 0x0547; 0 never matches
    uint16_t pid2;
    uint16_t pid3;
    uint8_t contrastMode; // default contrast mode
    uint8_t builtinCurve; // set by no model; the tone curve follows `curve`
    // Published last, with a release store, when an entry is added at run time; scans load it
    // with acquire and skip slots where it is still null (see calvex::ModelTable).
    const char *modelCode;
    const WexocamResEntry *resList;        // exactly model.preview entries, not terminated
    const WexocamExpoRange *expoRangeList; // per resolution index, or null
    uint32_t defectNum;
    uint32_t maxWidth;
    uint32_t maxHeight;
    uint32_t frameBufSize; // bytes of one output frame at the largest resolution
    uint32_t blockSize;    // USB bulk block size in bytes; 0 for non-USB models
    uint32_t defRes;
    uint32_t lowPowerTime;
    uint8_t defPixelFormat; // ePixelFormat
    uint8_t bayer;          // 0 GB, 1 RG, 2 BG, 3 GR, 4 mono
    uint8_t curve;          // the model takes a tone curve (option, stages, user curves)
    uint8_t defLowNoise;
    uint8_t defHighFullwell;
    uint8_t defLowPower;
    uint8_t defTec;
    uint8_t defSkip;
    uint8_t fanOffAtClose;
    uint8_t zeroOffset;
    uint8_t fieldCount;
    uint8_t maxBitDepth;
    uint8_t defDenoise;
    uint8_t denoiseScale;
    uint8_t defCg;
    uint8_t defSpeed;
    uint8_t defAntiShutter;
    uint8_t defReadoutMode;
    uint8_t defTriggerCancelMode;
    uint8_t defCds;
    uint16_t maxRoiN;
    uint16_t defUsm;
    uint16_t sharpenScale;
    uint16_t defFanSpeed;
    uint16_t defTecVoltage;
    uint16_t defHdrK;
    uint16_t defHdrB;
    uint16_t defHdrThreshold;
    uint16_t defBlackLevel;   // 8-bit units
    int32_t defTecTarget;     // 0.1 degC
    int32_t tecTargetMin;     // 0.1 degC
    int32_t tecTargetMax;     // 0.1 degC
    uint32_t tecVoltageRange; // minimum in the low 16 bits, maximum in the high 16 bits
    int32_t aeInterval;       // auto-exposure step
    double colorMatrix[9];    // row by row; all zero for mono models and accessories
    uint32_t wbGain[3];       // red, green, blue
    uint16_t gainMin;         // percent, 100 = unity
    uint16_t gainMax;
    uint16_t gainDef;
    uint16_t lightSourceMax;
    uint16_t heatMax;
    uint16_t defHeat;
    uint32_t expoMin; // microseconds
    uint32_t expoMax;
    uint32_t expoDef;
    uint16_t triggerTimeout[3]; // percent of the exposure, fixed addend, third value
    WexocamModel modelV1;       // the older public record, copied by completion
};

static_assert(sizeof(ModelEntry) == 576, "ModelEntry size");
static_assert(offsetof(ModelEntry, model) == 8, "ModelEntry.model");
static_assert(offsetof(ModelEntry, pid) == 180, "ModelEntry.pid");
static_assert(offsetof(ModelEntry, contrastMode) == 186, "ModelEntry.contrastMode");
static_assert(offsetof(ModelEntry, builtinCurve) == 187, "ModelEntry.builtinCurve");
static_assert(offsetof(ModelEntry, modelCode) == 192, "ModelEntry.modelCode");
static_assert(offsetof(ModelEntry, defectNum) == 216, "ModelEntry.defectNum");
static_assert(offsetof(ModelEntry, defPixelFormat) == 244, "ModelEntry.defPixelFormat");
static_assert(offsetof(ModelEntry, maxRoiN) == 264, "ModelEntry.maxRoiN");
static_assert(offsetof(ModelEntry, defTecTarget) == 284, "ModelEntry.defTecTarget");
static_assert(offsetof(ModelEntry, aeInterval) == 300, "ModelEntry.aeInterval");
static_assert(offsetof(ModelEntry, colorMatrix) == 304, "ModelEntry.colorMatrix");
static_assert(offsetof(ModelEntry, triggerTimeout) == 412, "ModelEntry.triggerTimeout");
static_assert(offsetof(ModelEntry, modelV1) == 424, "ModelEntry.modelV1");

// The slot that holds a public record. Only valid for records inside the model table (or a
// test's own table); callers hold nothing else.
inline const ModelEntry *EntryOf(const WexocamModelV2 *model)
{
    return reinterpret_cast<const ModelEntry *>(reinterpret_cast<const char *>(model) -
                                                offsetof(ModelEntry, model));
}
inline ModelEntry *EntryOf(WexocamModelV2 *model)
{
    return reinterpret_cast<ModelEntry *>(reinterpret_cast<char *>(model) -
                                          offsetof(ModelEntry, model));
}
