#pragma once
// The pipeline's user-settings block and the small value types shared by the pipeline code.
//
// PLSettings is a stored format: presets keep it verbatim (184 bytes, little-endian), so its
// layout is fixed byte by byte and checked below.

#include <cstddef>
#include <cstdint>

struct PLSettings {
    uint8_t LutFlags;           // 0x04: apply the model table to raw samples
    uint8_t AutoExposureTarget; // 16..220
    uint16_t ExposureAGain;
    uint8_t AutoExposureEnable;
    uint8_t spare5[3];
    uint32_t ExposureTime; // microseconds
    int32_t Hue;           // -180..180
    int32_t Saturation;    // 0..255, 128 = unchanged
    int32_t Brightness;    // -255..255
    int32_t Contrast;      // -255..255
    int32_t Gamma;         // 20..180, 100 = linear
    uint8_t MonochromeEnable;
    uint8_t AePercent;
    uint8_t VideoDemosaic;
    uint8_t StillDemosaic;
    uint8_t MirrorDirection;
    uint8_t AntiShutterEffect;
    uint8_t DefectT1; // percent
    uint8_t DefectT2; // percent
    // Temperature/tint mode: kelvin and tint. RGB-gain mode: R gain (low 16 bits) and
    // G gain (high 16 bits) here, B gain in WhiteBalanceTint.
    uint32_t WhiteBalanceTemp;
    uint32_t WhiteBalanceTint;
    uint8_t LevelRangeLow[4];  // R, G, B, luma
    uint8_t LevelRangeHigh[4]; // R, G, B, luma
    // Rectangles relative to the frame, in units of 1/10,000,000 of width or height.
    int32_t AERectLeft, AERectTop, AERectRight, AERectBottom;
    int32_t AWBRectLeft, AWBRectTop, AWBRectRight, AWBRectBottom;
    uint8_t VignetEnable;
    uint8_t spare89;
    uint16_t ExpoTimeDamp;
    uint8_t spare92[4];
    double VignetAmount;   // -100..100
    double VignetMidPoint; // 0..0.25
    uint8_t HZ50;          // 0 60 Hz, 1 50 Hz, 2 no anti-flicker
    uint8_t spare113;
    uint16_t ExpoGainDamp;
    uint32_t PLFlags;
    int32_t ABBRectLeft, ABBRectTop, ABBRectRight, ABBRectBottom;
    uint16_t BlackOffsets[3]; // R, G, B
    uint8_t spare142[2];
    uint32_t AePolicy;
    uint8_t spare148[4];
    uint32_t AeThreshold;
    uint8_t spare156[4];
    uint32_t PseudoStart; // 0xRRGGBB
    uint32_t PseudoEnd;   // 0xRRGGBB
    int8_t PseudoEnable;
    uint8_t PresetFormat; // spare in the pipeline; the pixel format in a preset record
    uint8_t PresetMark;   // spare in the pipeline; 'F' in a preset record
    uint8_t spare171;
    int32_t AwbContinuous;
    uint8_t StageParam[8]; // stored and restored as is
};

static_assert(sizeof(PLSettings) == 184, "PLSettings is a stored format");
static_assert(offsetof(PLSettings, LutFlags) == 0);
static_assert(offsetof(PLSettings, AutoExposureTarget) == 1);
static_assert(offsetof(PLSettings, ExposureAGain) == 2);
static_assert(offsetof(PLSettings, AutoExposureEnable) == 4);
static_assert(offsetof(PLSettings, ExposureTime) == 8);
static_assert(offsetof(PLSettings, Hue) == 12);
static_assert(offsetof(PLSettings, Saturation) == 16);
static_assert(offsetof(PLSettings, Brightness) == 20);
static_assert(offsetof(PLSettings, Contrast) == 24);
static_assert(offsetof(PLSettings, Gamma) == 28);
static_assert(offsetof(PLSettings, MonochromeEnable) == 32);
static_assert(offsetof(PLSettings, AePercent) == 33);
static_assert(offsetof(PLSettings, VideoDemosaic) == 34);
static_assert(offsetof(PLSettings, StillDemosaic) == 35);
static_assert(offsetof(PLSettings, MirrorDirection) == 36);
static_assert(offsetof(PLSettings, AntiShutterEffect) == 37);
static_assert(offsetof(PLSettings, DefectT1) == 38);
static_assert(offsetof(PLSettings, DefectT2) == 39);
static_assert(offsetof(PLSettings, WhiteBalanceTemp) == 40);
static_assert(offsetof(PLSettings, WhiteBalanceTint) == 44);
static_assert(offsetof(PLSettings, LevelRangeLow) == 48);
static_assert(offsetof(PLSettings, LevelRangeHigh) == 52);
static_assert(offsetof(PLSettings, AERectLeft) == 56);
static_assert(offsetof(PLSettings, AERectTop) == 60);
static_assert(offsetof(PLSettings, AERectRight) == 64);
static_assert(offsetof(PLSettings, AERectBottom) == 68);
static_assert(offsetof(PLSettings, AWBRectLeft) == 72);
static_assert(offsetof(PLSettings, AWBRectTop) == 76);
static_assert(offsetof(PLSettings, AWBRectRight) == 80);
static_assert(offsetof(PLSettings, AWBRectBottom) == 84);
static_assert(offsetof(PLSettings, VignetEnable) == 88);
static_assert(offsetof(PLSettings, ExpoTimeDamp) == 90);
static_assert(offsetof(PLSettings, VignetAmount) == 96);
static_assert(offsetof(PLSettings, VignetMidPoint) == 104);
static_assert(offsetof(PLSettings, HZ50) == 112);
static_assert(offsetof(PLSettings, ExpoGainDamp) == 114);
static_assert(offsetof(PLSettings, PLFlags) == 116);
static_assert(offsetof(PLSettings, ABBRectLeft) == 120);
static_assert(offsetof(PLSettings, ABBRectTop) == 124);
static_assert(offsetof(PLSettings, ABBRectRight) == 128);
static_assert(offsetof(PLSettings, ABBRectBottom) == 132);
static_assert(offsetof(PLSettings, BlackOffsets) == 136);
static_assert(offsetof(PLSettings, AePolicy) == 144);
static_assert(offsetof(PLSettings, AeThreshold) == 152);
static_assert(offsetof(PLSettings, PseudoStart) == 160);
static_assert(offsetof(PLSettings, PseudoEnd) == 164);
static_assert(offsetof(PLSettings, PseudoEnable) == 168);
static_assert(offsetof(PLSettings, PresetFormat) == 169);
static_assert(offsetof(PLSettings, PresetMark) == 170);
static_assert(offsetof(PLSettings, AwbContinuous) == 172);
static_assert(offsetof(PLSettings, StageParam) == 176);

// PLFlags bits.
namespace calvex
{
constexpr uint32_t kPlfNegative = 0x01;
constexpr uint32_t kPlfRotate90 = 0x08;
constexpr uint32_t kPlfRotate180 = 0x10;
constexpr uint32_t kPlfRotate270 = 0x20;
constexpr uint32_t kPlfRotateMask = 0x38;
constexpr uint32_t kPlfCg0 = 0x40;
constexpr uint32_t kPlfBuiltinCurve = 0x80;   // tone mapping 1
constexpr uint32_t kPlfComputedCurve = 0x100; // tone mapping 2
constexpr uint32_t kPlfCg1 = 0x200;
constexpr uint32_t kPlfDefect = 0x1000;
constexpr uint32_t kPlfLowNoise = 0x4000;

// Relative coordinates run 0..kRelUnit across the frame.
constexpr int32_t kRelUnit = 10000000;
constexpr int32_t kRelCentreLow = 4000000;
constexpr int32_t kRelCentreHigh = 6000000;
} // namespace calvex

// A rectangle (left, top, right, bottom), relative or in pixels depending on its owner.
struct PlRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    bool operator==(const PlRect &o) const
    {
        return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
    }
};

namespace calvex
{

enum class PlRectKind { Ae, Awb, Abb };

PlRect relRect(const PLSettings &s, PlRectKind kind);
void setRelRect(PLSettings &s, PlRectKind kind, const PlRect &r);

constexpr uint8_t kPixelFormatCount = 19;
// Largest black-balance value of a pixel format: 255 up to 8 bits, else 2^depth - 1.
uint16_t blackLimit(uint8_t format);

} // namespace calvex
