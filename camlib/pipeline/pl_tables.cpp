// Pipeline setters that store a user value and the table rebuilds they trigger.

#include <algorithm>
#include <cstring>

#include "camlib/api/calvexcam_types.h"
#include "camlib/core/trace_log.h"
#include "camlib/models/model_entry.h"
#include "camlib/pipeline/pl_model.h"
#include "camlib/pipeline/pl_pipeline.h"

using namespace calvex;

namespace
{

// Output channel of every site of the four Bayer phases, four sites per phase.
constexpr uint8_t kChannelMapRgb[16] = {1, 2, 0, 1, 0, 1, 1, 2, 2, 1, 1, 0, 1, 0, 2, 1};
constexpr uint8_t kChannelMapBgr[16] = {1, 0, 2, 1, 2, 1, 1, 0, 0, 1, 1, 2, 1, 2, 0, 1};

} // namespace

void PL_SetByteOrder(PLPipeline *pl, bool bgr)
{
    logInfo("%s: ColorBGR = %s", "PL_SetByteOrder", bgr ? "true" : "false");
    pl->ColorBGR = bgr ? 1 : 0;
    std::memcpy(pl->ChannelMap, bgr ? kChannelMapBgr : kChannelMapRgb, sizeof(pl->ChannelMap));
}

int32_t PL_SetUSM(PLPipeline *pl, uint32_t packed)
{
    const int32_t strength = static_cast<int32_t>(packed & 0xFFFF);
    int32_t radius = static_cast<int32_t>((packed >> 16) & 0xFF);
    const int32_t threshold = static_cast<int32_t>(packed >> 24);
    logInfo("%s: strength = %d, radius = %d, threshold = %d", "PL_SetUSM", strength, radius,
            threshold);
    if (strength > 500)
        return E_INVALIDARG;
    if (radius == 0)
        radius = 2;
    if (radius > 10)
        return E_INVALIDARG;
    pl->SharpenStrength = strength;
    pl->SharpenRadius = radius;
    pl->SharpenThreshold = threshold;
    return S_OK;
}

void PL_SetAutoExpoRange(PLPipeline *pl, uint32_t maxTime, uint32_t minTime, uint16_t maxGain,
                         uint16_t minGain)
{
    if (!pl)
        return;
    const ModelEntry *e = EntryOf(pl->Model);
    const bool gainControl = e->gainMin < e->gainMax;
    if (maxTime != 0) {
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
        const uint32_t m = std::max(minTime, pl->ExpoTimeMin);
        if (m <= pl->ExpoTimeMax)
            pl->aeMinTime = m;
    }
    if (gainControl && minGain != 0) {
        const uint16_t m = std::max(minGain, e->gainMin);
        if (m <= e->gainMax)
            pl->aeMinGain = m;
    }
    logInfo("%s: %u, %u, %hu, %hu", "PL_SetAutoExpoRange", pl->aeMinTime, pl->aeMaxTime,
            pl->aeMinGain, pl->aeMaxGain);
}

int32_t PL_SetCurveTable16(PLPipeline *pl, const uint8_t *curve8, const uint16_t *curve16)
{
    // \todo rebuild the tone or curve table once the table builders exist.
    pl->UserCurve8 = curve8;
    pl->UserCurve16 = curve16;
    return S_OK;
}

int32_t PL_SetCurveTable8(PLPipeline *pl, const uint8_t *curve8, const uint16_t *curve16)
{
    // \todo rebuild the tone or curve table once the table builders exist.
    pl->UserCurve8 = curve8;
    pl->UserCurve16 = curve16;
    return S_OK;
}

// \todo the white-balance, tone and curve tables come with their builders; until then the
// stages run without them.
void PL_UpdateWbTables16(PLPipeline *) {}
void PL_UpdateWbTables8(PLPipeline *) {}
void PL_UpdateLut16(PLPipeline *) {}
void PL_UpdateLut8(PLPipeline *) {}
void PL_UpdateCurve16(PLPipeline *) {}
void PL_UpdateCurve8(PLPipeline *) {}

void PL_DefectClear(PLPipeline *)
{
    logInfo("%s", "PL_DefectClear");
    // \todo free the per-resolution defect buffers once the defect stage keeps any.
}

void TempTintToGain(int32_t, int32_t, int32_t gains[3])
{
    // \todo the colour-temperature conversion of the algorithms library replaces this
    // neutral answer.
    gains[0] = gains[1] = gains[2] = 256;
}
