// Camera queries: handle check, then the operation of the same name with the arguments
// unchanged. Untraced: they are polled.

#include "camlib/api/calvexcam.h"

#include "camlib/core/icam_export_frame.h"

using calvex::forward;

// The text comes back as a pointer stored through name, not as characters copied to a caller's
// buffer, so no length is passed.
HRESULT Calvexcam_get_BinningValue(HCalvexcam h, unsigned index, const char **name) noexcept
{
    return forward(h, &ICam::get_BinningValue, index, name);
}

// With no output pointer, the result is the return value itself. It shares that value with error
// codes, which are negative as HRESULTs, so test the sign before using it as a number.
HRESULT Calvexcam_get_BinningNumber(HCalvexcam h) noexcept
{
    return forward(h, &ICam::get_BinningNumber);
}

// Both outputs have the same type, so swapping name and mode would still compile; keep the order
// of the ICam operation.
HRESULT Calvexcam_get_Binning(HCalvexcam h, const char **name, const char **mode) noexcept
{
    return forward(h, &ICam::get_Binning, name, mode);
}

// Four outputs of one type in the order x, y, width, height, the same as in Calvexcam_get_Roi. The
// compiler cannot catch a change of order.
HRESULT Calvexcam_get_AFRoi(HCalvexcam h, unsigned *x, unsigned *y, unsigned *width,
                            unsigned *height) noexcept
{
    return forward(h, &ICam::get_AFRoi, x, y, width, height);
}

HRESULT Calvexcam_get_AFState(HCalvexcam h, AFState *state) noexcept
{
    return forward(h, &ICam::get_AFState, state);
}

HRESULT Calvexcam_get_LensInfo(HCalvexcam h, LensInfo *info) noexcept
{
    return forward(h, &ICam::get_LensInfo, info);
}

// The index is a plain char, whose signedness depends on the platform: where it is signed, a byte
// of 200 arrives as -56. The format is an int, the type Calvexcam_get_PixelFormatName accepts.
HRESULT Calvexcam_get_PixelFormatSupport(HCalvexcam h, char index, int *format) noexcept
{
    return forward(h, &ICam::get_PixelFormatSupport, index, format);
}

HRESULT Calvexcam_get_SelfTrigger(HCalvexcam h, SelfTriggerParams *params) noexcept
{
    return forward(h, &ICam::get_SelfTrigger, params);
}

HRESULT Calvexcam_get_VignetMidPointInt(HCalvexcam h, int *midPoint) noexcept
{
    return forward(h, &ICam::get_VignetMidPointInt, midPoint);
}

HRESULT Calvexcam_get_VignetAmountInt(HCalvexcam h, int *amount) noexcept
{
    return forward(h, &ICam::get_VignetAmountInt, amount);
}

HRESULT Calvexcam_get_VignetEnable(HCalvexcam h, int *enable) noexcept
{
    return forward(h, &ICam::get_VignetEnable, enable);
}

HRESULT Calvexcam_get_FrameRate(HCalvexcam h, unsigned *frames, unsigned *timeMs,
                                unsigned *total) noexcept
{
    return forward(h, &ICam::get_FrameRate, frames, timeMs, total);
}

// The buffer carries no size of its own, so length must not exceed what the caller allocated.
HRESULT Calvexcam_read_UART(HCalvexcam h, unsigned char *buffer, unsigned length) noexcept
{
    return forward(h, &ICam::read_UART, buffer, length);
}

HRESULT Calvexcam_get_Roi(HCalvexcam h, unsigned *x, unsigned *y, unsigned *width,
                          unsigned *height) noexcept
{
    return forward(h, &ICam::get_Roi, x, y, width, height);
}

HRESULT Calvexcam_get_FocusMotor(HCalvexcam h, FocusMotor *motor) noexcept
{
    return forward(h, &ICam::get_FocusMotor, motor);
}

// Here the buffer is void *, so a pointer to any object type converts silently; length alone tells
// how large it is.
HRESULT Calvexcam_read_Pipe(HCalvexcam h, unsigned pipe, void *buffer, unsigned length) noexcept
{
    return forward(h, &ICam::read_Pipe, pipe, buffer, length);
}

// The address and the length are both unsigned and sit on either side of the buffer, so exchanging
// them compiles without a warning.
HRESULT Calvexcam_read_EEPROM(HCalvexcam h, unsigned addr, unsigned char *buffer,
                              unsigned length) noexcept
{
    return forward(h, &ICam::read_EEPROM, addr, buffer, length);
}

// The callback and its ctx travel as a pair; ctx is opaque and is not read here. The callback type
// differs from the one Calvexcam_GetHistogramV2 takes, so each export needs its own ICam
// operation.
HRESULT Calvexcam_GetHistogram(HCalvexcam h, CalvexcamHistogramCallback fn, void *ctx) noexcept
{
    return forward(h, &ICam::GetHistogram, fn, ctx);
}

// As parameters, low and high are plain pointers: the 4 documents the size but is not checked, so
// the caller must supply four elements in both.
HRESULT Calvexcam_get_LevelRangeV2(HCalvexcam h, unsigned short *mode, RECT *rect,
                                   unsigned short low[4], unsigned short high[4]) noexcept
{
    return forward(h, &ICam::get_LevelRangeV2, mode, rect, low, high);
}

// Takes the two four-element arrays without the mode and rectangle of the V2 call, and goes to an
// ICam operation of its own.
HRESULT Calvexcam_get_LevelRange(HCalvexcam h, unsigned short low[4],
                                 unsigned short high[4]) noexcept
{
    return forward(h, &ICam::get_LevelRange, low, high);
}

HRESULT Calvexcam_get_PixelSize(HCalvexcam h, unsigned index, float *x, float *y) noexcept
{
    return forward(h, &ICam::get_PixelSize, index, x, y);
}

// A signed short, so values below zero can be returned.
HRESULT Calvexcam_get_Temperature(HCalvexcam h, short *temperature) noexcept
{
    return forward(h, &ICam::get_Temperature, temperature);
}

// The mode is the return value, declared int and not HRESULT, so there is no separate status for
// the caller to look at.
int Calvexcam_get_MonoMode(HCalvexcam h) noexcept
{
    return forward(h, &ICam::get_MonoMode);
}

HRESULT Calvexcam_get_ABBAuxRect(HCalvexcam h, RECT *rect) noexcept
{
    return forward(h, &ICam::get_ABBAuxRect, rect);
}

HRESULT Calvexcam_get_AEAuxRect(HCalvexcam h, RECT *rect) noexcept
{
    return forward(h, &ICam::get_AEAuxRect, rect);
}

HRESULT Calvexcam_get_AWBAuxRect(HCalvexcam h, RECT *rect) noexcept
{
    return forward(h, &ICam::get_AWBAuxRect, rect);
}

// The output is called skip although the operation is get_Mode; the value passes through without
// translation.
HRESULT Calvexcam_get_Mode(HCalvexcam h, int *skip) noexcept
{
    return forward(h, &ICam::get_Mode, skip);
}

HRESULT Calvexcam_get_HZ(HCalvexcam h, int *hz) noexcept
{
    return forward(h, &ICam::get_HZ, hz);
}

int Calvexcam_get_FanMaxSpeed(HCalvexcam h) noexcept
{
    return forward(h, &ICam::get_FanMaxSpeed);
}

HRESULT Calvexcam_get_Speed(HCalvexcam h, unsigned short *speed) noexcept
{
    return forward(h, &ICam::get_Speed, speed);
}

HRESULT Calvexcam_get_Negative(HCalvexcam h, int *negative) noexcept
{
    return forward(h, &ICam::get_Negative, negative);
}

HRESULT Calvexcam_get_HFlip(HCalvexcam h, int *flip) noexcept
{
    return forward(h, &ICam::get_HFlip, flip);
}

HRESULT Calvexcam_get_VFlip(HCalvexcam h, int *flip) noexcept
{
    return forward(h, &ICam::get_VFlip, flip);
}

HRESULT Calvexcam_get_Chrome(HCalvexcam h, int *chrome) noexcept
{
    return forward(h, &ICam::get_Chrome, chrome);
}

HRESULT Calvexcam_get_Gamma(HCalvexcam h, int *gamma) noexcept
{
    return forward(h, &ICam::get_Gamma, gamma);
}

HRESULT Calvexcam_get_Contrast(HCalvexcam h, int *contrast) noexcept
{
    return forward(h, &ICam::get_Contrast, contrast);
}

HRESULT Calvexcam_get_Brightness(HCalvexcam h, int *brightness) noexcept
{
    return forward(h, &ICam::get_Brightness, brightness);
}

HRESULT Calvexcam_get_Saturation(HCalvexcam h, int *saturation) noexcept
{
    return forward(h, &ICam::get_Saturation, saturation);
}

HRESULT Calvexcam_get_Hue(HCalvexcam h, int *hue) noexcept
{
    return forward(h, &ICam::get_Hue, hue);
}

// A path goes in and no output pointer comes with it, so the HRESULT is the one thing the caller
// learns from the call. The other two exports of this kind have the same signature, so a wrong
// member name would compile.
HRESULT Calvexcam_FpncExport(HCalvexcam h, const char *path) noexcept
{
    return forward(h, &ICam::FpncExport, path);
}

HRESULT Calvexcam_DfcExport(HCalvexcam h, const char *path) noexcept
{
    return forward(h, &ICam::DfcExport, path);
}

HRESULT Calvexcam_FfcExport(HCalvexcam h, const char *path) noexcept
{
    return forward(h, &ICam::FfcExport, path);
}

// Three unsigned short elements, 6 bytes, while Calvexcam_get_WhiteBalanceGain needs three ints,
// 12 bytes where int is 32 bits. A buffer for one does not suit the other.
HRESULT Calvexcam_get_BlackBalance(HCalvexcam h, unsigned short offset[3]) noexcept
{
    return forward(h, &ICam::get_BlackBalance, offset);
}

HRESULT Calvexcam_get_WhiteBalanceGain(HCalvexcam h, int gain[3]) noexcept
{
    return forward(h, &ICam::get_WhiteBalanceGain, gain);
}

HRESULT Calvexcam_get_TempTint(HCalvexcam h, int *temp, int *tint) noexcept
{
    return forward(h, &ICam::get_TempTint, temp, tint);
}

// Order is minimum, maximum, default, as in Calvexcam_get_ExpTimeRange.
HRESULT Calvexcam_get_ExpoAGainRange(HCalvexcam h, unsigned short *minGain, unsigned short *maxGain,
                                     unsigned short *defGain) noexcept
{
    return forward(h, &ICam::get_ExpoAGainRange, minGain, maxGain, defGain);
}

HRESULT Calvexcam_get_ExpoAGain(HCalvexcam h, unsigned short *gain) noexcept
{
    return forward(h, &ICam::get_ExpoAGain, gain);
}

HRESULT Calvexcam_get_ExpTimeRange(HCalvexcam h, unsigned *minUs, unsigned *maxUs,
                                   unsigned *defUs) noexcept
{
    return forward(h, &ICam::get_ExpTimeRange, minUs, maxUs, defUs);
}

// Has the signature of Calvexcam_get_ExpoTime, so the compiler would accept either member in
// either export; the name after ICam:: is what keeps them apart.
HRESULT Calvexcam_get_RealExpoTime(HCalvexcam h, unsigned *timeUs) noexcept
{
    return forward(h, &ICam::get_RealExpoTime, timeUs);
}

HRESULT Calvexcam_get_ExpoTime(HCalvexcam h, unsigned *timeUs) noexcept
{
    return forward(h, &ICam::get_ExpoTime, timeUs);
}

HRESULT Calvexcam_get_MinAutoExpoTimeAGain(HCalvexcam h, unsigned *minTimeUs,
                                           unsigned short *minGain) noexcept
{
    return forward(h, &ICam::get_MinAutoExpoTimeAGain, minTimeUs, minGain);
}

HRESULT Calvexcam_get_MaxAutoExpoTimeAGain(HCalvexcam h, unsigned *maxTimeUs,
                                           unsigned short *maxGain) noexcept
{
    return forward(h, &ICam::get_MaxAutoExpoTimeAGain, maxTimeUs, maxGain);
}

// The maximum comes before the minimum here, the reverse of Calvexcam_get_ExpTimeRange. The two
// times share one type and the two gains another, so a swap within a pair would go unnoticed.
HRESULT Calvexcam_get_AutoExpoRange(HCalvexcam h, unsigned *maxTimeUs, unsigned *minTimeUs,
                                    unsigned short *maxGain, unsigned short *minGain) noexcept
{
    return forward(h, &ICam::get_AutoExpoRange, maxTimeUs, minTimeUs, maxGain, minGain);
}

HRESULT Calvexcam_get_AutoExpoTarget(HCalvexcam h, unsigned short *target) noexcept
{
    return forward(h, &ICam::get_AutoExpoTarget, target);
}

HRESULT Calvexcam_get_AutoExpoEnable(HCalvexcam h, int *mode) noexcept
{
    return forward(h, &ICam::get_AutoExpoEnable, mode);
}

// Calvexcam_deBayerV2 takes its code as unsigned too, but its depth as unsigned char, so a caller
// passing bits on narrows it.
HRESULT Calvexcam_get_RawFormat(HCalvexcam h, unsigned *fourcc, unsigned *bits) noexcept
{
    return forward(h, &ICam::get_RawFormat, fourcc, bits);
}

// Two integers keep a ratio such as 1/3 exact, which a single float could not.
HRESULT Calvexcam_get_ResolutionRatio(HCalvexcam h, unsigned index, int *numerator,
                                      int *denominator) noexcept
{
    return forward(h, &ICam::get_ResolutionRatio, index, numerator, denominator);
}

HRESULT Calvexcam_get_Resolution(HCalvexcam h, unsigned index, int *width, int *height) noexcept
{
    return forward(h, &ICam::get_Resolution, index, width, height);
}

// Same signature as Calvexcam_get_Size but a different operation, so the two are not
// interchangeable.
HRESULT Calvexcam_get_FinalSize(HCalvexcam h, int *width, int *height) noexcept
{
    return forward(h, &ICam::get_FinalSize, width, height);
}

HRESULT Calvexcam_get_Size(HCalvexcam h, int *width, int *height) noexcept
{
    return forward(h, &ICam::get_Size, width, height);
}

// The mode is a signed int and the offsets are unsigned, so exchanging mode with an offset fails
// to compile, while exchanging the offsets does not.
HRESULT Calvexcam_get_RoiMode(HCalvexcam h, int *mode, unsigned *xOffset,
                              unsigned *yOffset) noexcept
{
    return forward(h, &ICam::get_RoiMode, mode, xOffset, yOffset);
}

HRESULT Calvexcam_GetHistogramV2(HCalvexcam h, CalvexcamHistogramCallbackV2 fn, void *ctx) noexcept
{
    return forward(h, &ICam::GetHistogramV2, fn, ctx);
}

HRESULT Calvexcam_get_RealTime(HCalvexcam h, int *value) noexcept
{
    return forward(h, &ICam::get_RealTime, value);
}

// Delivers an unsigned index, the type Calvexcam_get_Resolution takes as its index.
HRESULT Calvexcam_get_eSize(HCalvexcam h, unsigned *index) noexcept
{
    return forward(h, &ICam::get_eSize, index);
}

int Calvexcam_get_MaxBitDepth(HCalvexcam h) noexcept
{
    return forward(h, &ICam::get_MaxBitDepth);
}

int Calvexcam_get_MaxSpeed(HCalvexcam h) noexcept
{
    return forward(h, &ICam::get_MaxSpeed);
}

int Calvexcam_get_Field(HCalvexcam h) noexcept
{
    return forward(h, &ICam::get_Field);
}

// Number and failure both have to fit in the int returned, as in the other exports here that take
// just the handle and return int.
int Calvexcam_get_ResolutionNumber(HCalvexcam h) noexcept
{
    return forward(h, &ICam::get_ResolutionNumber);
}

// Returns a pointer, so no HRESULT can reach the caller; whatever forward returns for a rejected
// handle must convert to this pointer type as well.
const WexocamModelV2 *Calvexcam_query_Model(HCalvexcam h) noexcept
{
    return forward(h, &ICam::query_Model);
}
