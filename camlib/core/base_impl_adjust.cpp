// Image adjustment controls: hue, saturation, brightness, contrast, gamma, grey output,
// negative, flips, level ranges, curves, linear tables, colour matrix and vignetting.
//
// Each setter validates, stores into the active pipeline (or the processing object) and lets
// it rebuild the tables that depend on the value. The fields are written on the caller's
// thread without the frame lock; a band sees the old or the new value.

#include <cmath>
#include <cstring>

#include "camlib/core/base_impl.h"
#include "camlib/core/front_buffer.h"
#include "camlib/core/lib_config.h"
#include "camlib/core/locked_field.h"
#include "camlib/core/trace_log.h"
#include "camlib/models/model_entry.h"
#include "camlib/pipeline/pl_base.h"
#include "camlib/pipeline/pl_colour.h"
#include "camlib/pipeline/pl_model.h"

using namespace calvex;

namespace
{

// Implements the get/put operations for how the picture looks, mostly as thin wrappers around the
// Settings of the pipeline that is active at the time of the call. A setter typically checks the
// model and the value first, then finds the pipeline and answers E_UNEXPECTED if there is none.
// Level ranges, curves, linear tables and the colour matrix go through the processing object
// instead, which can serve both of its pipelines. Flips and vignetting values pass through helpers
// of BaseImpl that other operations can share. Values coupled in one table, such as contrast with
// gamma, are always handed over together.
constexpr double kPi = 3.14159265358979323846;
// The integer vignetting amount is in degrees scaled by 0.6; the mid point in 1/400.
constexpr double kAmountPerUnit = kPi / 180.0 * 0.6;
// An integer mid point of 200 becomes 0.5, and 400 becomes 1.0.
constexpr double kMidPointPerUnit = 0.0025;
// Used by put_ColorMatrix as the neutral choice: each output channel takes its own input channel
// alone.
constexpr double kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

// Null both when the camera has no processing object and when that object has no active pipeline,
// so callers need a single test. A non-null result also proves that c.pl is set.
PLPipeline *activePipeline(const BaseImpl &c)
{
    return c.pl ? c.pl->ActivePipeline() : nullptr;
}

// The order must match the hsb triple built in putHsb, because the enumerator is used directly as
// its index.
enum HsbIndex { kHue, kSaturation, kBrightness };

// Hue, saturation or brightness: one of the triple replaced and handed over together.
HRESULT putHsb(BaseImpl &c, HsbIndex which, int value, int minimum, int maximum, const char *tag)
{
    if (plIsMono(c.model))
        return E_NOTIMPL;
    logInfo("%s: %d", tag, value);
    // The range is checked before the pipeline is looked up, so a bad value gives E_INVALIDARG
    // even when no pipeline exists. Both limits are themselves accepted.
    if (value < minimum || value > maximum)
        return E_INVALIDARG;
    PLPipeline *p = activePipeline(c);
    if (!p)
        return E_UNEXPECTED;
    // PL_SetHSB takes all three values, so the two that are not being changed are read back from
    // the settings. With hue 10, saturation 128 and brightness 0, setting brightness to 40 hands
    // over {10, 128, 40}.
    int32_t hsb[3] = {p->Settings.Hue, p->Settings.Saturation, p->Settings.Brightness};
    hsb[which] = value;
    return PL_SetHSB(p, hsb);
}

// The member pointer selects which setting is read, so one body serves hue, saturation and
// brightness with the same order of checks.
HRESULT getHsb(BaseImpl &c, int32_t PLSettings::*field, int *out)
{
    if (plIsMono(c.model))
        return E_NOTIMPL;
    if (!out)
        return E_POINTER;
    PLPipeline *p = activePipeline(c);
    if (!p)
        return E_UNEXPECTED;
    *out = p->Settings.*field;
    return S_OK;
}

// Both flips share one byte, bit 0x01 horizontal and bit 0x02 vertical. The current byte is
// therefore read first and written back whole, which keeps the other direction as it was.
HRESULT putFlipBit(BaseImpl &c, uint8_t bit, int flip)
{
    uint8_t mirror = 0;
    const HRESULT hr = c.GetFlip(&mirror);
    if (hr < 0)
        return hr;
    // With the byte at 0x01, turning the vertical flip on gives 0x03; turning the horizontal flip
    // off after that gives 0x02.
    const uint8_t next =
        flip ? static_cast<uint8_t>(mirror | bit) : static_cast<uint8_t>(mirror & ~bit);
    return c.SetFlip(next);
}

// The byte is read into a local first, so *out stays untouched when GetFlip fails; a positive code
// such as S_FALSE does not count as failure.
HRESULT getFlipBit(BaseImpl &c, uint8_t bit, int *out)
{
    if (!out)
        return E_POINTER;
    uint8_t mirror = 0;
    const HRESULT hr = c.GetFlip(&mirror);
    if (hr < 0)
        return hr;
    *out = (mirror & bit) ? 1 : 0;
    return S_OK;
}

// A model deeper than 8 bits needs both tables or neither.
bool tablePairOk(const BaseImpl &c, const void *table8, const void *table16)
{
    // At 8 bits a lone table is accepted, whichever of the two it is.
    if (EntryOf(c.model)->maxBitDepth <= 8)
        return true;
    // Two null pointers also count as a pair, so a caller may pass no tables at all.
    return (table8 == nullptr) == (table16 == nullptr);
}

} // namespace

// The limits are in degrees of a full circle, so -180 and 180 are both allowed. Like the other two
// HSB controls, it is refused on mono models.
HRESULT BaseImpl::put_Hue(int hue)
{
    return putHsb(*this, kHue, hue, -180, 180, "SetHue");
}
HRESULT BaseImpl::get_Hue(int *hue)
{
    return getHsb(*this, &PLSettings::Hue, hue);
}
HRESULT BaseImpl::put_Saturation(int saturation)
{
    return putHsb(*this, kSaturation, saturation, 0, 255, "SetSaturation");
}
HRESULT BaseImpl::get_Saturation(int *saturation)
{
    return getHsb(*this, &PLSettings::Saturation, saturation);
}
HRESULT BaseImpl::put_Brightness(int brightness)
{
    return putHsb(*this, kBrightness, brightness, -255, 255, "SetBrightness");
}
HRESULT BaseImpl::get_Brightness(int *brightness)
{
    return getHsb(*this, &PLSettings::Brightness, brightness);
}

HRESULT BaseImpl::put_Contrast(int contrast)
{
    // Logged ahead of the range check, so rejected values show up in the trace as well.
    logInfo("%s: %d", "SetContrast", contrast);
    if (contrast < -255 || contrast > 255)
        return E_INVALIDARG;
    PLPipeline *p = activePipeline(*this);
    if (!p)
        return E_UNEXPECTED;
    // Contrast and gamma are set by one call, so the stored gamma is passed along unchanged;
    // put_Gamma does the reverse. Neither asks whether the model is mono.
    return PL_SetContrastGamma(p, contrast, p->Settings.Gamma);
}

HRESULT BaseImpl::get_Contrast(int *contrast)
{
    if (!contrast)
        return E_POINTER;
    PLPipeline *p = activePipeline(*this);
    if (!p)
        return E_UNEXPECTED;
    *contrast = p->Settings.Contrast;
    return S_OK;
}

HRESULT BaseImpl::put_Gamma(int gamma)
{
    logInfo("%s: %d", "SetGamma", gamma);
    if (gamma < 20 || gamma > 180)
        return E_INVALIDARG;
    PLPipeline *p = activePipeline(*this);
    if (!p)
        return E_UNEXPECTED;
    return PL_SetContrastGamma(p, p->Settings.Contrast, gamma);
}

HRESULT BaseImpl::get_Gamma(int *gamma)
{
    if (!gamma)
        return E_POINTER;
    PLPipeline *p = activePipeline(*this);
    if (!p)
        return E_UNEXPECTED;
    *gamma = p->Settings.Gamma;
    return S_OK;
}

HRESULT BaseImpl::put_Chrome(int chrome)
{
    if (plIsMono(model))
        return E_NOTIMPL;
    // Any non-zero argument counts as on, so the log and the stored byte hold only 0 or 1.
    const int on = chrome != 0 ? 1 : 0;
    logInfo("%s: %d", "SetMonochrome", on);
    PLPipeline *p = activePipeline(*this);
    if (!p)
        return E_UNEXPECTED;
    logInfo("%s: %d", "PL_SetMono", on);
    // The pipeline has a model pointer of its own, which is tested separately; for a mono pipeline
    // the setting is left alone.
    if (!plIsMono(p->Model))
        p->Settings.MonochromeEnable = static_cast<uint8_t>(on);
    // The hook is tested and called through a local copy, so replacing OnChrome in between cannot
    // turn a passed test into an empty call. It runs on every successful call, even when the value
    // did not change.
    if (const auto hook = readLocked(pl->HookLock, pl->OnChrome))
        hook();
    return S_OK;
}

HRESULT BaseImpl::get_Chrome(int *chrome)
{
    if (!chrome)
        return E_POINTER;
    // A mono model reports 1 without needing a pipeline; S_FALSE is still a success code and tells
    // the caller that the answer is fixed.
    if (plIsMono(model)) {
        *chrome = 1;
        return S_FALSE;
    }
    PLPipeline *p = activePipeline(*this);
    if (!p)
        return E_UNEXPECTED;
    *chrome = p->Settings.MonochromeEnable ? 1 : 0;
    return S_OK;
}

HRESULT BaseImpl::put_Negative(int negative)
{
    const int on = negative != 0 ? 1 : 0;
    logInfo("%s: %d", "SetNegative", on);
    PLPipeline *p = activePipeline(*this);
    if (!p)
        return E_UNEXPECTED;
    logInfo("%s: %d", "PL_SetNegative", on);
    // PLFlags holds other flags too, so only this one bit is set or cleared.
    if (on)
        p->Settings.PLFlags |= kPlfNegative;
    else
        p->Settings.PLFlags &= ~kPlfNegative;
    return S_OK;
}

HRESULT BaseImpl::get_Negative(int *negative)
{
    if (!negative)
        return E_POINTER;
    PLPipeline *p = activePipeline(*this);
    if (!p)
        return E_UNEXPECTED;
    *negative = (p->Settings.PLFlags & kPlfNegative) ? 1 : 0;
    return S_OK;
}

HRESULT BaseImpl::put_HFlip(int flip)
{
    return putFlipBit(*this, 0x01, flip);
}
HRESULT BaseImpl::get_HFlip(int *flip)
{
    return getFlipBit(*this, 0x01, flip);
}
HRESULT BaseImpl::put_VFlip(int flip)
{
    return putFlipBit(*this, 0x02, flip);
}
HRESULT BaseImpl::get_VFlip(int *flip)
{
    return getFlipBit(*this, 0x02, flip);
}

HRESULT BaseImpl::put_LevelRange(const unsigned short low[4], const unsigned short high[4])
{
    if (!low || !high)
        return E_POINTER;
    // Must follow the null check, as the logging reads all eight array elements.
    logInfo("%s: low = %hu, %hu, %hu, %hu; high = %hu, %hu, %hu, %hu", "put_LevelRange", low[0],
            low[1], low[2], low[3], high[0], high[1], high[2], high[3]);
    if (!pl)
        return E_UNEXPECTED;
    // Only the low byte of each level is passed on: 255 stays 255, while 256 becomes 0.
    uint8_t l[4], h[4];
    for (int c = 0; c < 4; ++c) {
        l[c] = static_cast<uint8_t>(low[c] & 0xFF);
        h[c] = static_cast<uint8_t>(high[c] & 0xFF);
    }
    return pl->PlbSetLevelRange(l, h);
}

// Reads the active pipeline, so it can fail where put_LevelRange, which needs just the processing
// object, succeeds.
HRESULT BaseImpl::get_LevelRange(unsigned short low[4], unsigned short high[4])
{
    if (!low || !high)
        return E_POINTER;
    PLPipeline *p = activePipeline(*this);
    if (!p)
        return E_UNEXPECTED;
    for (int c = 0; c < 4; ++c) {
        low[c] = p->Settings.LevelRangeLow[c];
        high[c] = p->Settings.LevelRangeHigh[c];
    }
    return S_OK;
}

HRESULT BaseImpl::put_LevelRangeV2(unsigned short mode, const RECT *rect,
                                   const unsigned short low[4], const unsigned short high[4])
{
    if (!pl)
        return E_UNEXPECTED;
    Rect r{};
    if (rect) {
        // The camera's stage measures in groups of channels: the rectangle's left edge and
        // width must fall on a group boundary.
        const int64_t step = cam ? cam->GetLevelRangeChannels() : 4;
        // Widened to 64 bits before subtracting, so extreme edges cannot overflow.
        const int64_t width = static_cast<int64_t>(rect->right) - rect->left;
        // With a step of 4, left 8 and right 24 pass (width 16), but left 6 is refused. The step >
        // 0 test also keeps the remainder from dividing by zero. Top and bottom are not restricted
        // here.
        if (step > 0 && (rect->left % step != 0 || width % step != 0))
            return E_INVALIDARG;
        r = Rect{static_cast<int32_t>(rect->left), static_cast<int32_t>(rect->top),
                 static_cast<int32_t>(rect->right), static_cast<int32_t>(rect->bottom)};
    }
    // A missing rectangle is passed on as null rather than as an all-zero one, so the processing
    // object can tell the two apart.
    return pl->SetLevelRangeV2(static_cast<int16_t>(mode), rect ? &r : nullptr, low, high);
}

HRESULT BaseImpl::get_LevelRangeV2(unsigned short *mode, RECT *rect, unsigned short low[4],
                                   unsigned short high[4])
{
    // The mode and rectangle are written only for models with this flag; otherwise the caller's
    // variables keep what they held.
    if (pl && (model->flag & MODEL_FLAG_HWSTATS)) {
        if (mode)
            *mode = pl->LevelRangeMode;
        if (rect) {
            rect->left = pl->LevelRangeRect[0];
            rect->top = pl->LevelRangeRect[1];
            rect->right = pl->LevelRangeRect[2];
            rect->bottom = pl->LevelRangeRect[3];
        }
    }
    PLPipeline *p = activePipeline(*this);
    // Every output pointer is optional. Without a pipeline the levels read as 0 and the call still
    // succeeds, unlike get_LevelRange.
    for (int c = 0; c < 4; ++c) {
        if (low)
            low[c] = p ? p->Settings.LevelRangeLow[c] : 0;
        if (high)
            high[c] = p ? p->Settings.LevelRangeHigh[c] : 0;
    }
    return S_OK;
}

HRESULT BaseImpl::LevelRangeAuto()
{
    if (!started || !pl)
        return E_UNEXPECTED;
    logInfo("%s", "LevelRangeAuto");
    // Models with this flag skip the calculation here and still answer S_OK.
    if (!(model->flag & MODEL_FLAG_HWSTATS))
        pl->CalcLevelRangeAuto();
    return S_OK;
}

HRESULT BaseImpl::put_Curve(const unsigned char *table8, const unsigned short *table16)
{
    if (!EntryOf(model)->curve)
        return E_NOTIMPL;
    if (!tablePairOk(*this, table8, table16))
        return E_POINTER;
    if (!pl)
        return E_UNEXPECTED;
    // The caller keeps both tables alive while the camera object exists.
    pl->UserCurve8 = table8;
    // Only the pointers are stored, not the table contents, which is why the tables have to
    // outlive the call.
    pl->UserCurve16 = table16;
    // Both pipelines receive the curve, not just the active one, so it still holds after a change
    // between them. Each may be absent.
    if (pl->Pl8)
        PL_SetCurveTable8(pl->Pl8, table8, table16);
    if (pl->Pl16)
        PL_SetCurveTable16(pl->Pl16, table8, table16);
    return S_OK;
}

HRESULT BaseImpl::put_Linear(const unsigned char *table8, const unsigned short *table16)
{
    if (!tablePairOk(*this, table8, table16))
        return E_POINTER;
    if (!pl)
        return E_UNEXPECTED;
    return pl->PlbSetModelHook(table8, table16);
}

HRESULT BaseImpl::put_LinearEnable(int value)
{
    if (!pl)
        return E_UNEXPECTED;
    // Only the low byte is kept, and it is passed on as a set of flags rather than reduced to 0 or
    // 1.
    return pl->PlbSetLutFlags(static_cast<uint8_t>(value));
}

// Returns the flag byte as it is stored, so a caller should test for non-zero instead of comparing
// with 1.
HRESULT BaseImpl::get_LinearEnable(int *value)
{
    if (!value)
        return E_POINTER;
    PLPipeline *p = activePipeline(*this);
    if (!p)
        return E_UNEXPECTED;
    *value = p->Settings.LutFlags;
    return S_OK;
}

HRESULT BaseImpl::put_ColorMatrix(const double matrix[9])
{
    if (plIsMono(model))
        return E_NOTIMPL;
    if (!pl)
        return E_UNEXPECTED;
    const double *from = matrix;
    // A null matrix asks for the default: the model's own matrix if the library configuration
    // enables it, else the identity.
    if (!from)
        from = libConfig().thisMatrix ? EntryOf(model)->colorMatrix : kIdentity;
    // The values are copied, so the caller's array may go away after the call. The copy has to
    // come before PlbApplyColorMatrix, which takes no argument and works from the stored matrix.
    std::memcpy(pl->ColorMatrix, from, sizeof(pl->ColorMatrix));
    pl->PlbApplyColorMatrix();
    return S_OK;
}

HRESULT BaseImpl::put_VignetEnable(int enable)
{
    PLPipeline *p = activePipeline(*this);
    if (!p)
        return E_UNEXPECTED;
    // Builds complete tables and posts them; the band workers adopt them between frames.
    PL_SetVignetEnable(p, enable != 0);
    return S_OK;
}

HRESULT BaseImpl::get_VignetEnable(int *enable)
{
    if (!enable)
        return E_POINTER;
    PLPipeline *p = activePipeline(*this);
    if (!p)
        return E_UNEXPECTED;
    *enable = p->Settings.VignetEnable ? 1 : 0;
    return S_OK;
}

HRESULT BaseImpl::put_VignetAmount(double amount)
{
    return SetVignetAmount(amount);
}

HRESULT BaseImpl::get_VignetAmount(double *amount)
{
    if (!amount)
        return E_POINTER;
    PLPipeline *p = activePipeline(*this);
    if (!p)
        return E_UNEXPECTED;
    *amount = p->Settings.VignetAmount;
    return S_OK;
}

HRESULT BaseImpl::put_VignetMidPoint(double midPoint)
{
    return SetVignetMidPoint(midPoint);
}

HRESULT BaseImpl::get_VignetMidPoint(double *midPoint)
{
    if (!midPoint)
        return E_POINTER;
    PLPipeline *p = activePipeline(*this);
    if (!p)
        return E_UNEXPECTED;
    *midPoint = p->Settings.VignetMidPoint;
    return S_OK;
}

// An amount of 100 stands for 60 degrees and is stored as about 1.047 radians.
HRESULT BaseImpl::put_VignetAmountInt(int amount)
{
    return SetVignetAmount(amount * kAmountPerUnit);
}

// The pipeline is looked up before the pointer is tested, and a null pointer is accepted with
// S_OK, unlike in get_VignetAmount.
HRESULT BaseImpl::get_VignetAmountInt(int *amount)
{
    PLPipeline *p = activePipeline(*this);
    if (!p)
        return E_UNEXPECTED;
    // The conversion back truncates: 100 reads back as 99.
    if (amount)
        *amount = static_cast<int>(p->Settings.VignetAmount * 180.0 / (0.6 * kPi));
    return S_OK;
}

HRESULT BaseImpl::put_VignetMidPointInt(int midPoint)
{
    return SetVignetMidPoint(midPoint * kMidPointPerUnit);
}

HRESULT BaseImpl::get_VignetMidPointInt(int *midPoint)
{
    PLPipeline *p = activePipeline(*this);
    if (!p)
        return E_UNEXPECTED;
    // The cast drops the fraction: a mid point of 0.5037 set through the double version gives
    // 201.48 and reads as 201.
    if (midPoint)
        *midPoint = static_cast<int>(p->Settings.VignetMidPoint * 400.0);
    return S_OK;
}
