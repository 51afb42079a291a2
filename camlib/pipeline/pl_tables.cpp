// Pipeline setters that store a user value and the table rebuilds they trigger.

#include <algorithm>
#include <cstring>

#include "camlib/algo/tone_lut.h"
#include "camlib/api/calvexcam_types.h"
#include "camlib/core/trace_log.h"
#include "camlib/models/model_entry.h"
#include "camlib/pipeline/pl_colour.h"
#include "camlib/pipeline/pl_model.h"
#include "camlib/pipeline/pl_pipeline.h"
#include "camlib/pipeline/pl_finish.h"
#include "camlib/pipeline/pl_stage_standins.h"

using namespace calvex;

namespace
{

// Output channel of every site of the four Bayer phases, four sites per phase.
constexpr uint8_t kChannelMapRgb[16] = {1, 2, 0, 1, 0, 1, 1, 2, 2, 1, 1, 0, 1, 0, 2, 1};
// The RGB map with 0 and 2 exchanged; green stays 1.
constexpr uint8_t kChannelMapBgr[16] = {1, 0, 2, 1, 2, 1, 1, 0, 0, 1, 1, 2, 1, 2, 0, 1};

} // namespace

// Changes the flag and the channel map only. rebuildLevels chooses its builder by ColorBGR, so the
// level tables take up the new order at their next rebuild.
void PL_SetByteOrder(PLPipeline *pl, bool bgr)
{
    logInfo("%s: ColorBGR = %s", "PL_SetByteOrder", bgr ? "true" : "false");
    pl->ColorBGR = bgr ? 1 : 0;
    std::memcpy(pl->ChannelMap, bgr ? kChannelMapBgr : kChannelMapRgb, sizeof(pl->ChannelMap));
}

// Both range checks come before the first store, so a rejected call leaves the previous sharpening
// settings intact.
int32_t PL_SetUSM(PLPipeline *pl, uint32_t packed)
{
    const int32_t strength = static_cast<int32_t>(packed & 0xFFFF);
    int32_t radius = static_cast<int32_t>((packed >> 16) & 0xFF);
    const int32_t threshold = static_cast<int32_t>(packed >> 24);
    logInfo("%s: strength = %d, radius = %d, threshold = %d", "PL_SetUSM", strength, radius,
            threshold);
    if (strength > 500)
        return E_INVALIDARG;
    // Radius 0 stands for the default of 2: 0x05000064 stores strength 100, radius 2, threshold 5.
    // A radius of 10 is still accepted, 11 is not.
    if (radius == 0)
        radius = 2;
    if (radius > 10)
        return E_INVALIDARG;
    pl->SharpenStrength = strength;
    pl->SharpenRadius = radius;
    pl->SharpenThreshold = threshold;
    return S_OK;
}

// Sets the limits auto exposure may work within. A zero argument means "leave this limit as it
// is", and so does a value that cannot be brought into the model's range.
void PL_SetAutoExpoRange(PLPipeline *pl, uint32_t maxTime, uint32_t minTime, uint16_t maxGain,
                         uint16_t minGain)
{
    if (!pl)
        return;
    const ModelEntry *e = EntryOf(pl->Model);
    // When the model's gain limits coincide there is nothing to regulate, and both gain arguments
    // are ignored.
    const bool gainControl = e->gainMin < e->gainMax;
    if (maxTime != 0) {
        // An upper limit is only ever lowered to fit. With a range of 100 to 1000000, 2000000 is
        // stored as 1000000, while 50 lies below the range and changes nothing.
        const uint32_t m = std::min(maxTime, pl->ExpoTimeMax);
        if (m >= pl->ExpoTimeMin)
            pl->aeMaxTime = m;
    }
    if (gainControl && maxGain != 0) {
        const uint16_t m = std::min(maxGain, e->gainMax);
        if (m >= e->gainMin)
            pl->aeMaxGain = m;
    }
    if (minTime != 0) {
        // The mirror image for a lower limit, which is only raised: in the same range 50 is stored
        // as 100, and 2000000 changes nothing.
        const uint32_t m = std::max(minTime, pl->ExpoTimeMin);
        if (m <= pl->ExpoTimeMax)
            pl->aeMinTime = m;
    }
    if (gainControl && minGain != 0) {
        const uint16_t m = std::max(minGain, e->gainMin);
        if (m <= e->gainMax)
            pl->aeMinGain = m;
    }
    // Logs the limits now in force, which may differ from the arguments.
    logInfo("%s: %u, %u, %hu, %hu", "PL_SetAutoExpoRange", pl->aeMinTime, pl->aeMaxTime,
            pl->aeMinGain, pl->aeMaxGain);
}

namespace
{

bool isIspModel(const PLPipeline *pl)
{
    return (pl->Model->flag & MODEL_FLAG_ISP) != 0;
}

// The tone table goes to the camera instead of the stages.
bool cameraTonePath(const PLPipeline *pl)
{
    // A set IspLut keeps the tone table on the host even for an ISP model.
    return isIspModel(pl) && !pl->IspLut;
}

bool hasCurveCapability(const PLPipeline *pl)
{
    return plTakesCurve(pl->Model);
}

// Turns the user gains times the initial gains into one lookup table per channel, and passes the
// same ratios to the camera when an ISP model has the SetIspWB upcall.
void updateWbTables(PLPipeline *pl)
{
    const int32_t p[3] = {pl->WbGain[0] * pl->InitWbGain[0], pl->WbGain[1] * pl->InitWbGain[1],
                          pl->WbGain[2] * pl->InitWbGain[2]};
    const bool isp = isIspModel(pl);
    // Equal products mean every ratio is 1, so the tables are bypassed through WbLutActive instead
    // of being filled. The camera must still be told, or it would keep its earlier gains.
    if (p[0] == p[1] && p[1] == p[2]) {
        pl->WbLutActive = 0;
        if (isp && pl->Upcalls.SetIspWB) {
            const int32_t unity[3] = {256, 256, 256};
            pl->Upcalls.SetIspWB(unity);
        }
        return;
    }
    // Highest table index: a wide pipeline of depth 12 gives 0xFFFF >> 4 = 4095. A narrow one
    // stops at 255 even if BitDepth is larger.
    const uint32_t top =
        pl->Wide ? (0xFFFFu >> (16 - pl->BitDepth)) : (0xFFu >> (8 - std::min<int>(pl->BitDepth, 8)));
    // The weakest channel is the reference, so ratios are at least 1 and channels are only raised.
    // Products {512, 256, 384} give 2, 1 and 1.5: the 8-bit entry 100 becomes 200, 100 and 150,
    // and entry 200 of the first channel saturates at 255. A minimum below 1 cannot serve as
    // divisor, so the ratio is then 1.
    const int32_t m = std::min(p[0], std::min(p[1], p[2]));
    for (int c = 0; c < 3; ++c) {
        const double ratio = m >= 1 ? static_cast<double>(p[c]) / m : 1.0;
        for (uint32_t i = 0; i <= top; ++i) {
            const double v = ratio * i;
            const uint32_t e = v >= top ? top : static_cast<uint32_t>(v);
            if (pl->Wide)
                pl->WbLut16[c][i] = static_cast<uint16_t>(e);
            else
                pl->WbLut8[c][i] = static_cast<uint8_t>(e);
        }
    }
    // Raised once the loops have written every entry.
    pl->WbLutActive = 1;
    if (!isp || !pl->Upcalls.SetIspWB)
        return;
    // Camera gains are ratios to the smallest product, scaled so that 256 is 1: products {300,
    // 200, 250} give {384, 256, 320}.
    int32_t g[3] = {256, 256, 256};
    if (m >= 1) {
        bool fits = true;
        int64_t q[3];
        for (int c = 0; c < 3; ++c) {
            // Widened before the multiplication, which could overflow 32 bits.
            q[c] = static_cast<int64_t>(p[c]) * 256 / m;
            fits = fits && q[c] <= 65535;
        }
        // All or nothing: if one gain exceeds 65535, all three stay at 256, since replacing just
        // one would shift the colour balance.
        if (fits)
            for (int c = 0; c < 3; ++c)
                g[c] = static_cast<int32_t>(q[c]);
    }
    pl->Upcalls.SetIspWB(g);
}

// The camera's tone table at the model's deepest depth, with the chosen curve.
void sendCameraTone(PLPipeline *pl)
{
    const PLSettings &s = pl->Settings;
    const ModelEntry *e = EntryOf(pl->Model);
    // Keeps the table between 256 and 65536 entries whatever depth the model entry holds.
    const uint8_t d = std::clamp<uint8_t>(e->maxBitDepth, 8, 16);
    const uint32_t flags = s.PLFlags;
    const bool curveOn = hasCurveCapability(pl) || pl->IspCurve;
    const uint8_t mode = e->contrastMode;
    std::vector<uint16_t> curve16;
    const uint8_t *curve8 = nullptr;
    std::vector<uint8_t> computed8;
    // Order of preference for the curve: the user's, then the built-in, then the computed one.
    // With none of them the pointer stays null and the table holds the tone settings alone. The
    // deeper branch below ranks them the same way.
    if (curveOn && d == 8) {
        if (pl->UserCurve8) {
            curve8 = pl->UserCurve8;
        } else if (flags & kPlfBuiltinCurve) {
            curve8 = builtinToneCurve8();
        } else if (flags & kPlfComputedCurve) {
            computed8.resize(256);
            ComputeToneCurve8(computed8.data());
            curve8 = computed8.data();
        }
    } else if (curveOn) {
        // The user's and built-in 16-bit curves have 65536 entries. They are resampled to 2^d, for
        // example 4096 at depth 12, and copied unchanged at depth 16.
        const uint16_t *full = nullptr;
        if (pl->UserCurve16)
            full = pl->UserCurve16;
        else if (flags & kPlfBuiltinCurve)
            full = builtinToneCurve16();
        if (full) {
            curve16.resize(size_t{1} << d);
            if (d < 16)
                ResampleLut(curve16.data(), full, d);
            else
                std::copy(full, full + 65536, curve16.begin());
        } else if (flags & kPlfComputedCurve) {
            curve16.resize(size_t{1} << d);
            ComputeToneCurve16(curve16.data(), d);
        }
    }
    std::vector<uint16_t> table;
    // Points into either the local table or the pipeline's ToneLut. The local one is freed on
    // return, so the pointer is good only for the duration of the upcall.
    const uint16_t *sent = nullptr;
    // The pipeline's own 8-bit table has the right length here, so it is computed in place and
    // then widened to the 16-bit entries the upcall takes.
    if (!pl->Wide && d == 8) {
        CalcLutBmp(pl->ToneLut.b.data(), 8, mode, s.Contrast, s.Brightness, s.Gamma, curve8);
        table.assign(pl->ToneLut.b.begin(), pl->ToneLut.b.end());
        sent = table.data();
    } else {
        if (curve8) // an 8-bit curve for a table of 16-bit entries
            curve16.assign(curve8, curve8 + 256);
        const uint16_t *c = curve16.empty() ? nullptr : curve16.data();
        if (pl->Wide) {
            CalcLut(pl->ToneLut.w.data(), d, mode, s.Contrast, s.Brightness, s.Gamma, c);
            sent = pl->ToneLut.w.data();
        } else {
            // A narrow pipeline on a deeper camera: the 2^d entries go into the local table, and
            // ToneLut is left alone.
            table.resize(size_t{1} << d);
            CalcLut(table.data(), d, mode, s.Contrast, s.Brightness, s.Gamma, c);
            sent = table.data();
        }
    }
    if (pl->Upcalls.SetIspGamma)
        pl->Upcalls.SetIspGamma(sent);
}

// Rebuilds the tone table from contrast, brightness and gamma. On the host path the curve argument
// is null because the curve has its own table, filled by updateCurve; on the camera path
// sendCameraTone folds the curve in.
void updateLut(PLPipeline *pl)
{
    if (cameraTonePath(pl)) {
        sendCameraTone(pl);
        return;
    }
    const PLSettings &s = pl->Settings;
    const uint8_t mode = EntryOf(pl->Model)->contrastMode;
    if (pl->Wide)
        CalcLut(pl->ToneLut.w.data(), pl->BitDepth, mode, s.Contrast, s.Brightness, s.Gamma,
                nullptr);
    else
        CalcLutBmp(pl->ToneLut.b.data(), 8, mode, s.Contrast, s.Brightness, s.Gamma, nullptr);
}

void updateCurve(PLPipeline *pl)
{
    const uint32_t flags = pl->Settings.PLFlags;
    const uint8_t depth = pl->BitDepth;
    if (!pl->Wide || depth <= 8) {
        // At 8 bits only the computed curve is written into CurveLut; a user or built-in curve
        // causes no write here. The emptiness test guards against a table that was not allocated.
        if ((flags & kPlfComputedCurve) && !pl->CurveLut.b.empty())
            ComputeToneCurve8(pl->CurveLut.b.data());
        return;
    }
    uint16_t *out = pl->CurveLut.w.data();
    // Same preference as in sendCameraTone. At depth 16 a user or built-in curve is already full
    // length, so nothing is resampled and CurveLut stays as it was.
    if (pl->UserCurve16) {
        if (depth < 16)
            ResampleLut(out, pl->UserCurve16, depth);
    } else if (flags & kPlfBuiltinCurve) {
        if (depth < 16)
            ResampleLut(out, builtinToneCurve16(), depth);
    } else if (flags & kPlfComputedCurve) {
        ComputeToneCurve16(out, depth);
    }
}

void rebuildLevels(PLPipeline *pl)
{
    if (pl->Wide) {
        if (pl->ColorBGR)
            CalcLevelRangeLutB(pl);
        else
            CalcLevelRangeLut(pl);
    } else {
        if (pl->ColorBGR)
            PL_BuildLevelTables8Bgr(pl);
        else
            PL_BuildLevelTables8(pl);
    }
}

// Keeps the caller's pointers without copying the curves, so the arrays must stay valid as long as
// they are set. Passing null for both removes the user curve and lets the curve flags decide
// again.
int32_t setCurveTable(PLPipeline *pl, const uint8_t *curve8, const uint16_t *curve16)
{
    pl->UserCurve8 = curve8;
    pl->UserCurve16 = curve16;
    // With the tone table in the camera the curve is part of it, so the whole tone table is sent
    // again.
    if (cameraTonePath(pl))
        updateLut(pl);
    else if (hasCurveCapability(pl))
        updateCurve(pl);
    return S_OK;
}

void setLevelRange(PLPipeline *pl, const uint8_t low[4], const uint8_t high[4])
{
    PLSettings &s = pl->Settings;
    for (int k = 0; k < 4; ++k) {
        // Judged per channel: a pair whose low is not below its high, such as 200 and 100 or 80
        // and 80, resets that channel alone to 0 to 255.
        const bool ordered = low[k] < high[k];
        s.LevelRangeLow[k] = ordered ? low[k] : 0;
        s.LevelRangeHigh[k] = ordered ? high[k] : 255;
    }
    // The camera applies the level range itself.
    if (pl->Model->flag & MODEL_FLAG_HWSTATS)
        return;
    rebuildLevels(pl);
}

} // namespace

namespace calvex
{

// Brings all tables in line with the current settings. Mono models skip white balance, and the
// vignette is posted only while it is enabled.
void plApplyTables(PLPipeline *pl)
{
    const bool colour = !plIsMono(pl->Model);
    rebuildLevels(pl);
    if (colour)
        updateWbTables(pl);
    if (pl->Wide)
        PL_BuildHsMatrix16(pl);
    else
        PL_BuildHsMatrix8(pl);
    updateLut(pl);
    // The curve table follows the tone mapping the settings brought: the one built with the
    // pipeline belongs to the defaults.
    if (hasCurveCapability(pl) && !cameraTonePath(pl))
        updateCurve(pl);
    if (__atomic_load_n(&pl->Settings.VignetEnable, __ATOMIC_ACQUIRE))
        plPostVignette(pl);
    if (pl->Wide)
        BuildPseudoColorTables(pl);
    else
        BuildPseudoColorTablesBmp(pl);
}

} // namespace calvex

// Identical to the 8-bit form: pl->Wide and the model decide which tables are built, not the
// function called. The same holds for the other 8 and 16 pairs below.
int32_t PL_SetCurveTable16(PLPipeline *pl, const uint8_t *curve8, const uint16_t *curve16)
{
    return setCurveTable(pl, curve8, curve16);
}

int32_t PL_SetCurveTable8(PLPipeline *pl, const uint8_t *curve8, const uint16_t *curve16)
{
    return setCurveTable(pl, curve8, curve16);
}

void PL_UpdateWbTables16(PLPipeline *pl)
{
    updateWbTables(pl);
}
void PL_UpdateWbTables8(PLPipeline *pl)
{
    updateWbTables(pl);
}
void PL_UpdateLut16(PLPipeline *pl)
{
    updateLut(pl);
}
void PL_UpdateLut8(PLPipeline *pl)
{
    updateLut(pl);
}
void PL_UpdateCurve16(PLPipeline *pl)
{
    updateCurve(pl);
}
void PL_UpdateCurve8(PLPipeline *pl)
{
    updateCurve(pl);
}

int32_t PL_SetContrastGamma(PLPipeline *pl, int32_t contrast, int32_t gamma)
{
    logInfo("%s: %d, %d", "PL_SetContrastGamma", contrast, gamma);
    gamma = std::clamp(gamma, 20, 180);
    contrast = std::clamp(contrast, -255, 255);
    PLSettings &s = pl->Settings;
    // Compared after clamping, so asking for gamma 200 while 180 is stored returns S_FALSE and
    // rebuilds nothing.
    if (contrast == s.Contrast && gamma == s.Gamma)
        return S_FALSE;
    s.Contrast = contrast;
    s.Gamma = gamma;
    updateLut(pl);
    return S_OK;
}

int32_t PL_SetHSB(PLPipeline *pl, const int32_t hsb[3])
{
    // Mono models report success but store none of the three values, brightness included.
    if (plIsMono(pl->Model))
        return S_OK;
    PLSettings &s = pl->Settings;
    if (hsb[0] == s.Hue && hsb[1] == s.Saturation && hsb[2] == s.Brightness)
        return S_OK;
    logInfo("%s: %d, %d, %d", "PL_SetHSB", hsb[0], hsb[1], hsb[2]);
    const int32_t oldBrightness = s.Brightness;
    s.Hue = std::clamp(hsb[0], -180, 180);
    s.Saturation = std::clamp(hsb[1], 0, 255);
    s.Brightness = std::clamp(hsb[2], -255, 255);
    if (pl->Wide)
        PL_BuildHsMatrix16(pl);
    else
        PL_BuildHsMatrix8(pl);
    // Hue and saturation live in the matrix; brightness also feeds the tone table, which is
    // rebuilt only when the clamped brightness really changed.
    if (s.Brightness != oldBrightness)
        updateLut(pl);
    return S_OK;
}

// Both values are stored even while the vignette is off, so plApplyTables can use them once it is
// enabled.
int32_t PL_SetVignet(PLPipeline *pl, double amount, double midPoint)
{
    PLSettings &s = pl->Settings;
    s.VignetAmount = std::clamp(amount, -100.0, 100.0);
    s.VignetMidPoint = std::clamp(midPoint, 0.0, 0.25);
    if (__atomic_load_n(&s.VignetEnable, __ATOMIC_ACQUIRE))
        plPostVignette(pl);
    return S_OK;
}

void PL_SetLevelRange8(PLPipeline *pl, const uint8_t low[4], const uint8_t high[4])
{
    setLevelRange(pl, low, high);
}

void PL_SetLevelRange16(PLPipeline *pl, const uint8_t low[4], const uint8_t high[4])
{
    setLevelRange(pl, low, high);
}
