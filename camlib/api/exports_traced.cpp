// Camera operations traced while debug or verbose tracing is on: trace line, handle check,
// the operation of the same name with the arguments unchanged.

#include "camlib/api/calvexcam.h"

#include "camlib/core/icam_export_frame.h"

using calvex::forward;

// Names in the trace text start with Wexocam_ while the exports start with Calvexcam_, so a log
// search has to use the text in the macro. Nothing ties that string to the function, so a rename
// has to change both by hand.
HRESULT Calvexcam_put_Binning(HCalvexcam h, const char *name, const char *mode) noexcept
{
    // The trace stands before the call, so its line records what was asked for and not how it
    // ended. The two strings are logged as addresses with %p; their text is not read here.
    CALVEX_API_TRACE("Wexocam_put_Binning", "%p, %p, %p", calvex::tp(h), calvex::tp(name),
                     calvex::tp(mode));
    // The result of forward goes back to the caller untouched. Because the function is noexcept,
    // an exception that got this far would end the process through std::terminate, so failures
    // have to travel as HRESULT values.
    return forward(h, &ICam::put_Binning, name, mode);
}

HRESULT Calvexcam_export_Cfg(HCalvexcam h, const char *target) noexcept
{
    // Here the text of target is logged, not its address. A null given directly to %s is undefined
    // behaviour, so the pointer goes through ts and should not be passed raw.
    CALVEX_API_TRACE("Wexocam_export_Cfg", "%p, %s", calvex::tp(h), calvex::ts(target));
    return forward(h, &ICam::export_Cfg, target);
}

HRESULT Calvexcam_put_AFFMPos(HCalvexcam h, int position) noexcept
{
    CALVEX_API_TRACE("Wexocam_put_AFFMPos", "%p, %d", calvex::tp(h), position);
    return forward(h, &ICam::put_AFFMPos, position);
}

HRESULT Calvexcam_put_AFAperture(HCalvexcam h, int aperture) noexcept
{
    CALVEX_API_TRACE("Wexocam_put_AFAperture", "%p, %d", calvex::tp(h), aperture);
    return forward(h, &ICam::put_AFAperture, aperture);
}

// All four numbers are unsigned, so a caller's -1 arrives as 4294967295 where unsigned has 32
// bits, and is traced that way. Nothing here compares the rectangle with the image.
HRESULT Calvexcam_put_AFRoi(HCalvexcam h, unsigned x, unsigned y, unsigned width,
                            unsigned height) noexcept
{
    CALVEX_API_TRACE("Wexocam_put_AFRoi", "%p, %u, %u, %u, %u", calvex::tp(h), x, y, width, height);
    return forward(h, &ICam::put_AFRoi, x, y, width, height);
}

HRESULT Calvexcam_put_AFMode(HCalvexcam h, unsigned mode, int fixedWd, unsigned nearPos,
                             unsigned farPos) noexcept
{
    // fixedWd is the one signed value among the four, hence the single %d between the %u fields.
    // Variadic arguments are matched by position, so the format has to follow the order of the
    // arguments.
    CALVEX_API_TRACE("Wexocam_put_AFMode", "%p, %u, %d, %u, %u", calvex::tp(h), mode, fixedWd,
                     nearPos, farPos);
    return forward(h, &ICam::put_AFMode, mode, fixedWd, nearPos, farPos);
}

HRESULT Calvexcam_put_SelfTrigger(HCalvexcam h, const SelfTriggerParams *params) noexcept
{
    CALVEX_API_TRACE("Wexocam_put_SelfTrigger", "%p", calvex::tp(h));
    return forward(h, &ICam::put_SelfTrigger, params);
}

// The four arrays come with a single count and no lengths of their own. With a count of 3, nothing
// here can detect a width array that holds only two entries.
HRESULT Calvexcam_put_RoiN(HCalvexcam h, const unsigned *x, const unsigned *y,
                           const unsigned *width, const unsigned *height, unsigned count) noexcept
{
    CALVEX_API_TRACE("Wexocam_put_RoiN", "%p, %p, %p, %p, %p, %u", calvex::tp(h), calvex::tp(x),
                     calvex::tp(y), calvex::tp(width), calvex::tp(height), count);
    return forward(h, &ICam::put_RoiN, x, y, width, height, count);
}

HRESULT Calvexcam_put_VignetMidPointInt(HCalvexcam h, int midPoint) noexcept
{
    CALVEX_API_TRACE("Wexocam_put_VignetMidPointInt", "%p, %d", calvex::tp(h), midPoint);
    return forward(h, &ICam::put_VignetMidPointInt, midPoint);
}

HRESULT Calvexcam_put_VignetAmountInt(HCalvexcam h, int amount) noexcept
{
    CALVEX_API_TRACE("Wexocam_put_VignetAmountInt", "%p, %d", calvex::tp(h), amount);
    return forward(h, &ICam::put_VignetAmountInt, amount);
}

HRESULT Calvexcam_put_VignetEnable(HCalvexcam h, int enable) noexcept
{
    CALVEX_API_TRACE("Wexocam_put_VignetEnable", "%p, %d", calvex::tp(h), enable);
    // enable is not reduced to 0 or 1: a caller's 2 reaches the operation as 2, so the decision on
    // which values count as on lies behind ICam.
    return forward(h, &ICam::put_VignetEnable, enable);
}

// The [3] in the signature is only a note to the reader: C++ turns the parameter into a plain
// pointer, so an array of two entries compiles and is not noticed here.
HRESULT Calvexcam_put_InitWBGain(HCalvexcam h, const unsigned short gain[3]) noexcept
{
    CALVEX_API_TRACE("Wexocam_put_InitWBGain", "%p, %p", calvex::tp(h), calvex::tp(gain));
    return forward(h, &ICam::put_InitWBGain, gain);
}

HRESULT Calvexcam_put_ColorMatrix(HCalvexcam h, const double matrix[9]) noexcept
{
    CALVEX_API_TRACE("Wexocam_put_ColorMatrix", "%p, %p", calvex::tp(h), calvex::tp(matrix));
    return forward(h, &ICam::put_ColorMatrix, matrix);
}

// The two tables differ in element type, unsigned char and unsigned short, so swapping them fails
// to compile. Neither is tested for null in this function; a null goes on to the operation as it
// is.
HRESULT Calvexcam_put_Curve(HCalvexcam h, const unsigned char *table8,
                            const unsigned short *table16) noexcept
{
    CALVEX_API_TRACE("Wexocam_put_Curve", "%p, %p, %p", calvex::tp(h), calvex::tp(table8),
                     calvex::tp(table16));
    return forward(h, &ICam::put_Curve, table8, table16);
}

HRESULT Calvexcam_put_Linear(HCalvexcam h, const unsigned char *table8,
                             const unsigned short *table16) noexcept
{
    CALVEX_API_TRACE("Wexocam_put_Linear", "%p, %p, %p", calvex::tp(h), calvex::tp(table8),
                     calvex::tp(table16));
    return forward(h, &ICam::put_Linear, table8, table16);
}

HRESULT Calvexcam_write_UART(HCalvexcam h, const unsigned char *buffer, unsigned length) noexcept
{
    CALVEX_API_TRACE("Wexocam_write_UART", "%p, %p, %u", calvex::tp(h), calvex::tp(buffer), length);
    return forward(h, &ICam::write_UART, buffer, length);
}

// outValue is handed over by value, while inValue points to a non-const int and is the only
// argument through which the operation can write back to the caller.
HRESULT Calvexcam_IoControl(HCalvexcam h, unsigned ioLine, unsigned type, int outValue,
                            int *inValue) noexcept
{
    // type is printed as eight hex digits, so 4 appears as 0x00000004 and 26 as 0x0000001a.
    // inValue appears as an address because the operation has not run yet and there is no result
    // to print.
    CALVEX_API_TRACE("Wexocam_IoControl", "%p, %u, 0x%08x, %d, %p", calvex::tp(h), ioLine, type,
                     outValue, calvex::tp(inValue));
    return forward(h, &ICam::IoControl, ioLine, type, outValue, inValue);
}

HRESULT Calvexcam_put_Roi(HCalvexcam h, unsigned x, unsigned y, unsigned width,
                          unsigned height) noexcept
{
    CALVEX_API_TRACE("Wexocam_put_Roi", "%p, %u, %u, %u, %u", calvex::tp(h), x, y, width, height);
    return forward(h, &ICam::put_Roi, x, y, width, height);
}

HRESULT Calvexcam_put_XY(HCalvexcam h, int x, int y) noexcept
{
    CALVEX_API_TRACE("Wexocam_put_XY", "%p, %d, %d", calvex::tp(h), x, y);
    return forward(h, &ICam::put_XY, x, y);
}

HRESULT Calvexcam_feed_Pipe(HCalvexcam h, unsigned pipe) noexcept
{
    CALVEX_API_TRACE("Wexocam_feed_Pipe", "%p, %u", calvex::tp(h), pipe);
    return forward(h, &ICam::feed_Pipe, pipe);
}

HRESULT Calvexcam_write_Pipe(HCalvexcam h, unsigned pipe, const void *buffer,
                             unsigned length) noexcept
{
    CALVEX_API_TRACE("Wexocam_write_Pipe", "%p, %u, %p, %u", calvex::tp(h), pipe,
                     calvex::tp(buffer), length);
    return forward(h, &ICam::write_Pipe, pipe, buffer, length);
}

// buffer is not const, so the operation may write into it as well as read it, which the const
// buffer of write_EEPROM rules out.
HRESULT Calvexcam_rwc_Flash(HCalvexcam h, unsigned action, unsigned addr, unsigned length,
                            void *buffer) noexcept
{
    // action and addr are in hex and length is in decimal: action 1 at address 4096 with length
    // 256 is logged as 0x00000001, 0x00001000, 256.
    CALVEX_API_TRACE("Wexocam_rwc_Flash", "%p, 0x%08x, 0x%08x, %u, %p", calvex::tp(h), action, addr,
                     length, calvex::tp(buffer));
    return forward(h, &ICam::rwc_Flash, action, addr, length, buffer);
}

HRESULT Calvexcam_write_EEPROM(HCalvexcam h, unsigned addr, const unsigned char *buffer,
                               unsigned length) noexcept
{
    // %04x sets a minimum width and does not cut: 18 prints as 0x0012, while 74565 prints in full
    // as 0x12345.
    CALVEX_API_TRACE("Wexocam_write_EEPROM", "%p, 0x%04x, %p, %u", calvex::tp(h), addr,
                     calvex::tp(buffer), length);
    return forward(h, &ICam::write_EEPROM, addr, buffer, length);
}

HRESULT Calvexcam_put_LEDState(HCalvexcam h, unsigned short led, unsigned short state,
                               unsigned short periodMs) noexcept
{
    // The h in %hu makes the formatter convert the promoted int back to unsigned short, so each of
    // these fields prints within 0 to 65535.
    CALVEX_API_TRACE("Wexocam_put_LEDState", "%p, %hu, %hu, %hu", calvex::tp(h), led, state,
                     periodMs);
    return forward(h, &ICam::put_LEDState, led, state, periodMs);
}

HRESULT Calvexcam_LevelRangeAuto(HCalvexcam h) noexcept
{
    CALVEX_API_TRACE("Wexocam_LevelRangeAuto", "%p", calvex::tp(h));
    return forward(h, &ICam::LevelRangeAuto);
}

// fn and ctx travel as a pair. ctx is not looked at here, so its type is a matter between the
// caller and its callback, and a null fn is not refused at this level.
HRESULT Calvexcam_put_ChromeCallback(HCalvexcam h, CalvexcamChromeCallback fn, void *ctx) noexcept
{
    CALVEX_API_TRACE("Wexocam_put_ChromeCallback", "%p, %p, %p", calvex::tp(h), calvex::tp(fn),
                     calvex::tp(ctx));
    return forward(h, &ICam::put_ChromeCallback, fn, ctx);
}

HRESULT Calvexcam_put_ExpoCallback(HCalvexcam h, CalvexcamExposureCallback fn, void *ctx) noexcept
{
    // A function pointer does not convert to void * by itself, and %p expects a void *, so fn goes
    // through tp like the data pointers.
    CALVEX_API_TRACE("Wexocam_put_ExpoCallback", "%p, %p, %p", calvex::tp(h), calvex::tp(fn),
                     calvex::tp(ctx));
    return forward(h, &ICam::put_ExpoCallback, fn, ctx);
}

// low and high have the same type, so exchanging them in the forward call would compile and
// silently hand over the limits the wrong way round. The order is mode, rect, low, high.
HRESULT Calvexcam_put_LevelRangeV2(HCalvexcam h, unsigned short mode, const RECT *rect,
                                   const unsigned short low[4],
                                   const unsigned short high[4]) noexcept
{
    CALVEX_API_TRACE("Wexocam_put_LevelRangeV2", "%p, %hu, %p, %p, %p", calvex::tp(h), mode,
                     calvex::tp(rect), calvex::tp(low), calvex::tp(high));
    return forward(h, &ICam::put_LevelRangeV2, mode, rect, low, high);
}

HRESULT Calvexcam_put_LevelRange(HCalvexcam h, const unsigned short low[4],
                                 const unsigned short high[4]) noexcept
{
    CALVEX_API_TRACE("Wexocam_put_LevelRange", "%p, %p, %p", calvex::tp(h), calvex::tp(low),
                     calvex::tp(high));
    return forward(h, &ICam::put_LevelRange, low, high);
}

HRESULT Calvexcam_Flush(HCalvexcam h) noexcept
{
    CALVEX_API_TRACE("Wexocam_Flush", "%p", calvex::tp(h));
    return forward(h, &ICam::Flush);
}

HRESULT Calvexcam_put_RealTime(HCalvexcam h, int value) noexcept
{
    CALVEX_API_TRACE("Wexocam_put_RealTime", "%p, %d", calvex::tp(h), value);
    return forward(h, &ICam::put_RealTime, value);
}

HRESULT Calvexcam_put_ABBAuxRect(HCalvexcam h, const RECT *rect) noexcept
{
    CALVEX_API_TRACE("Wexocam_put_ABBAuxRect", "%p, %p", calvex::tp(h), calvex::tp(rect));
    return forward(h, &ICam::put_ABBAuxRect, rect);
}

HRESULT Calvexcam_put_AEAuxRect(HCalvexcam h, const RECT *rect) noexcept
{
    CALVEX_API_TRACE("Wexocam_put_AEAuxRect", "%p, %p", calvex::tp(h), calvex::tp(rect));
    return forward(h, &ICam::put_AEAuxRect, rect);
}

HRESULT Calvexcam_put_AWBAuxRect(HCalvexcam h, const RECT *rect) noexcept
{
    CALVEX_API_TRACE("Wexocam_put_AWBAuxRect", "%p, %p", calvex::tp(h), calvex::tp(rect));
    return forward(h, &ICam::put_AWBAuxRect, rect);
}

HRESULT Calvexcam_put_Mode(HCalvexcam h, int skip) noexcept
{
    CALVEX_API_TRACE("Wexocam_put_Mode", "%p, %d", calvex::tp(h), skip);
    return forward(h, &ICam::put_Mode, skip);
}

HRESULT Calvexcam_put_HZ(HCalvexcam h, int hz) noexcept
{
    CALVEX_API_TRACE("Wexocam_put_HZ", "%p, %d", calvex::tp(h), hz);
    return forward(h, &ICam::put_HZ, hz);
}

HRESULT Calvexcam_put_Speed(HCalvexcam h, unsigned short speed) noexcept
{
    CALVEX_API_TRACE("Wexocam_put_Speed", "%p, %hu", calvex::tp(h), speed);
    return forward(h, &ICam::put_Speed, speed);
}

HRESULT Calvexcam_put_Negative(HCalvexcam h, int negative) noexcept
{
    CALVEX_API_TRACE("Wexocam_put_Negative", "%p, %d", calvex::tp(h), negative);
    return forward(h, &ICam::put_Negative, negative);
}

HRESULT Calvexcam_put_HFlip(HCalvexcam h, int flip) noexcept
{
    CALVEX_API_TRACE("Wexocam_put_HFlip", "%p, %d", calvex::tp(h), flip);
    return forward(h, &ICam::put_HFlip, flip);
}

HRESULT Calvexcam_put_VFlip(HCalvexcam h, int flip) noexcept
{
    CALVEX_API_TRACE("Wexocam_put_VFlip", "%p, %d", calvex::tp(h), flip);
    return forward(h, &ICam::put_VFlip, flip);
}

HRESULT Calvexcam_put_Chrome(HCalvexcam h, int chrome) noexcept
{
    CALVEX_API_TRACE("Wexocam_put_Chrome", "%p, %d", calvex::tp(h), chrome);
    return forward(h, &ICam::put_Chrome, chrome);
}

HRESULT Calvexcam_put_Gamma(HCalvexcam h, int gamma) noexcept
{
    CALVEX_API_TRACE("Wexocam_put_Gamma", "%p, %d", calvex::tp(h), gamma);
    // gamma is sent on unclamped, like the plain int settings that follow down to put_Hue. An
    // out-of-range value is traced as given, and the HRESULT is the only sign here of whether it
    // was taken.
    return forward(h, &ICam::put_Gamma, gamma);
}

HRESULT Calvexcam_put_Contrast(HCalvexcam h, int contrast) noexcept
{
    CALVEX_API_TRACE("Wexocam_put_Contrast", "%p, %d", calvex::tp(h), contrast);
    return forward(h, &ICam::put_Contrast, contrast);
}

HRESULT Calvexcam_put_Brightness(HCalvexcam h, int brightness) noexcept
{
    CALVEX_API_TRACE("Wexocam_put_Brightness", "%p, %d", calvex::tp(h), brightness);
    return forward(h, &ICam::put_Brightness, brightness);
}

HRESULT Calvexcam_put_Saturation(HCalvexcam h, int saturation) noexcept
{
    CALVEX_API_TRACE("Wexocam_put_Saturation", "%p, %d", calvex::tp(h), saturation);
    return forward(h, &ICam::put_Saturation, saturation);
}

HRESULT Calvexcam_put_Hue(HCalvexcam h, int hue) noexcept
{
    CALVEX_API_TRACE("Wexocam_put_Hue", "%p, %d", calvex::tp(h), hue);
    return forward(h, &ICam::put_Hue, hue);
}

HRESULT Calvexcam_FpncImport(HCalvexcam h, const char *path) noexcept
{
    // The path is logged before the import starts, so the line is there even when the import
    // fails, for example on a missing file.
    CALVEX_API_TRACE("Wexocam_FpncImport", "%p, %s", calvex::tp(h), calvex::ts(path));
    return forward(h, &ICam::FpncImport, path);
}

HRESULT Calvexcam_DfcImport(HCalvexcam h, const char *path) noexcept
{
    CALVEX_API_TRACE("Wexocam_DfcImport", "%p, %s", calvex::tp(h), calvex::ts(path));
    return forward(h, &ICam::DfcImport, path);
}

HRESULT Calvexcam_FfcImport(HCalvexcam h, const char *path) noexcept
{
    CALVEX_API_TRACE("Wexocam_FfcImport", "%p, %s", calvex::tp(h), calvex::ts(path));
    return forward(h, &ICam::FfcImport, path);
}

HRESULT Calvexcam_FpncOnce(HCalvexcam h) noexcept
{
    CALVEX_API_TRACE("Wexocam_FpncOnce", "%p", calvex::tp(h));
    return forward(h, &ICam::FpncOnce);
}

// offset is unsigned, so a negative offset cannot be expressed, while the gain array of
// put_WhiteBalanceGain holds signed ints.
HRESULT Calvexcam_put_BlackBalance(HCalvexcam h, const unsigned short offset[3]) noexcept
{
    CALVEX_API_TRACE("Wexocam_put_BlackBalance", "%p, %p", calvex::tp(h), calvex::tp(offset));
    return forward(h, &ICam::put_BlackBalance, offset);
}

HRESULT Calvexcam_put_WhiteBalanceGain(HCalvexcam h, const int gain[3]) noexcept
{
    CALVEX_API_TRACE("Wexocam_put_WhiteBalanceGain", "%p, %p", calvex::tp(h), calvex::tp(gain));
    return forward(h, &ICam::put_WhiteBalanceGain, gain);
}

HRESULT Calvexcam_put_TempTint(HCalvexcam h, int temp, int tint) noexcept
{
    // temp and tint are both int, so a swap would compile. The order, temp first, is the same as
    // in Calvexcam_TempTint2Gain.
    CALVEX_API_TRACE("Wexocam_put_TempTint", "%p, %d, %d", calvex::tp(h), temp, tint);
    return forward(h, &ICam::put_TempTint, temp, tint);
}

HRESULT Calvexcam_AwbInit(HCalvexcam h, CalvexcamWhiteBalanceCallback fn, void *ctx) noexcept
{
    CALVEX_API_TRACE("Wexocam_AwbInit", "%p, %p, %p", calvex::tp(h), calvex::tp(fn),
                     calvex::tp(ctx));
    return forward(h, &ICam::AwbInit, fn, ctx);
}

HRESULT Calvexcam_put_ExpoAGain(HCalvexcam h, unsigned short gain) noexcept
{
    CALVEX_API_TRACE("Wexocam_put_ExpoAGain", "%p, %hu", calvex::tp(h), gain);
    return forward(h, &ICam::put_ExpoAGain, gain);
}

HRESULT Calvexcam_put_ExpoTime(HCalvexcam h, unsigned timeUs) noexcept
{
    // timeUs is a full unsigned, unlike the 16-bit gain of put_ExpoAGain, so a time of 100000
    // passes whole instead of being cut to 34464.
    CALVEX_API_TRACE("Wexocam_put_ExpoTime", "%p, %u", calvex::tp(h), timeUs);
    return forward(h, &ICam::put_ExpoTime, timeUs);
}

HRESULT Calvexcam_put_MinAutoExpoTimeAGain(HCalvexcam h, unsigned minTimeUs,
                                           unsigned short minGain) noexcept
{
    CALVEX_API_TRACE("Wexocam_put_MinAutoExpoTimeAGain", "%p, %u, %hu", calvex::tp(h), minTimeUs,
                     minGain);
    return forward(h, &ICam::put_MinAutoExpoTimeAGain, minTimeUs, minGain);
}

// This has the same shape as put_MinAutoExpoTimeAGain, and nothing here compares the new maximum
// with a minimum set there.
HRESULT Calvexcam_put_MaxAutoExpoTimeAGain(HCalvexcam h, unsigned maxTimeUs,
                                           unsigned short maxGain) noexcept
{
    CALVEX_API_TRACE("Wexocam_put_MaxAutoExpoTimeAGain", "%p, %u, %hu", calvex::tp(h), maxTimeUs,
                     maxGain);
    return forward(h, &ICam::put_MaxAutoExpoTimeAGain, maxTimeUs, maxGain);
}

HRESULT Calvexcam_put_AutoExpoRange(HCalvexcam h, unsigned maxTimeUs, unsigned minTimeUs,
                                    unsigned short maxGain, unsigned short minGain) noexcept
{
    CALVEX_API_TRACE("Wexocam_put_AutoExpoRange", "%p, %u %u, %hu, %u", calvex::tp(h), maxTimeUs,
                     minTimeUs, maxGain, minGain);
    // The maximum comes before the minimum for both time and gain. The values 50000, 100, 500, 120
    // mean maxTimeUs 50000, minTimeUs 100, maxGain 500 and minGain 120; swapped neighbours would
    // still compile.
    return forward(h, &ICam::put_AutoExpoRange, maxTimeUs, minTimeUs, maxGain, minGain);
}

HRESULT Calvexcam_put_AutoExpoTarget(HCalvexcam h, unsigned short target) noexcept
{
    CALVEX_API_TRACE("Wexocam_put_AutoExpoTarget", "%p, %hu", calvex::tp(h), target);
    return forward(h, &ICam::put_AutoExpoTarget, target);
}

HRESULT Calvexcam_put_AutoExpoEnable(HCalvexcam h, int mode) noexcept
{
    CALVEX_API_TRACE("Wexocam_put_AutoExpoEnable", "%p, %d", calvex::tp(h), mode);
    // mode is an int rather than a plain switch and is not folded to 0 or 1, so values above 1
    // stay distinct for the operation.
    return forward(h, &ICam::put_AutoExpoEnable, mode);
}

HRESULT Calvexcam_put_eSize(HCalvexcam h, unsigned index) noexcept
{
    CALVEX_API_TRACE("Wexocam_put_eSize", "%p, %u", calvex::tp(h), index);
    return forward(h, &ICam::put_eSize, index);
}

HRESULT Calvexcam_put_Size(HCalvexcam h, int width, int height) noexcept
{
    CALVEX_API_TRACE("Wexocam_put_Size", "%p, %u, %u", calvex::tp(h), width, height);
    return forward(h, &ICam::put_Size, width, height);
}

HRESULT Calvexcam_Trigger(HCalvexcam h, unsigned short count) noexcept
{
    CALVEX_API_TRACE("Wexocam_Trigger", "%p, %hu", calvex::tp(h), count);
    // count has 16 bits: a caller's -1 arrives as 65535 and 65536 as 0, both converted before this
    // function is entered.
    return forward(h, &ICam::Trigger, count);
}

HRESULT Calvexcam_ZQR(HCalvexcam h, unsigned action, unsigned value, int *out) noexcept
{
    CALVEX_API_TRACE("Wexocam_ZQR", "%p, %d, %d", calvex::tp(h), action, value);
    return forward(h, &ICam::ZQR, action, value, out);
}

HRESULT Calvexcam_put_RoiMode(HCalvexcam h, int mode, unsigned xOffset, unsigned yOffset) noexcept
{
    CALVEX_API_TRACE("Wexocam_put_RoiMode", "%p, %d, %u, %u", calvex::tp(h), mode, xOffset,
                     yOffset);
    return forward(h, &ICam::put_RoiMode, mode, xOffset, yOffset);
}

HRESULT Calvexcam_put_Temperature(HCalvexcam h, short temperature) noexcept
{
    CALVEX_API_TRACE("Wexocam_put_Temperature", "%p, %hu", calvex::tp(h), temperature);
    // temperature stays a signed short on its way to the operation, so values below zero are
    // passed on unchanged.
    return forward(h, &ICam::put_Temperature, temperature);
}
