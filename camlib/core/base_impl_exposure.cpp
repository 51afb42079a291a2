// Exposure and gain control of the camera object: validation against the model's limits,
// state in the processing object and the active pipeline, device programming through the
// processing object's exposure path.

#include <algorithm>
#include <mutex>

#include "camlib/core/base_impl.h"
#include "camlib/core/cam_cfg.h"
#include "camlib/core/trace_log.h"
#include "camlib/models/model_entry.h"
#include "camlib/pipeline/pl_base.h"
#include "camlib/pipeline/pl_model.h"

using namespace calvex;

namespace
{

// Keeps exposure state at two levels: the processing object `pl` holds the limits as the caller
// set them, and the active pipeline holds the values auto exposure works with, which can differ
// after clamping. Setters check their arguments and the presence of `pl`, then either hand the
// value to `pl` or store it there before passing it on to the pipeline. The auto exposure target
// and metering rectangle are written under the pipeline's `ExpoLock`, because the grab thread
// works on the same state. Models without a gain range have their gain arguments ignored or
// refused.
constexpr uint32_t kDefaultAeMaxTimeUs = 350000;
constexpr uint32_t kLongestAeMaxTimeUs = 5000000;
constexpr uint16_t kDefaultAeMaxGain = 500;
constexpr uint16_t kLowestAeGain = 100;
constexpr uint16_t kHighestAeGain = 5000;
constexpr uint64_t kTriggerFlags = MODEL_FLAG_TRIGGER_SOFTWARE | MODEL_FLAG_TRIGGER_EXTERNAL;

// Folds two cases into one null result, no processing object and no active pipeline, so callers
// need a single test before they touch `Settings`.
PLPipeline *activePipeline(const BaseImpl &c)
{
    return c.pl ? c.pl->ActivePipeline() : nullptr;
}

} // namespace

HRESULT BaseImpl::get_AutoExpoEnable(int *mode)
{
    if (!mode)
        return E_POINTER;
    PLPipeline *p = activePipeline(*this);
    if (!p)
        return E_UNEXPECTED;
    *mode = p->Settings.AutoExposureEnable;
    return S_OK;
}

HRESULT BaseImpl::put_AutoExpoEnable(int mode)
{
    if (!pl)
        return E_UNEXPECTED;
    // Held across both calls below, so the mode change and the switch of the frame memory happen
    // as one step under the configuration lock.
    const auto config = lockConfig();
    const HRESULT hr = pl->SetAutoExpoEnable(static_cast<uint32_t>(mode));
    // Frame memory runs in real time while auto exposure follows the scene.
    if (pl->DdrDepth == 0)
        SetDdrRealtime();
    return hr;
}

HRESULT BaseImpl::get_AutoExpoTarget(unsigned short *target)
{
    if (!target)
        return E_POINTER;
    PLPipeline *p = activePipeline(*this);
    if (!p)
        return E_FAIL;
    *target = p->Settings.AutoExposureTarget;
    return S_OK;
}

// Accepts 16 to 220 inclusive. Setting the target already in force returns S_FALSE and leaves the
// running auto exposure state alone; a new target resets that state so the loop starts converging
// again.
HRESULT BaseImpl::put_AutoExpoTarget(unsigned short target)
{
    const uint8_t v = static_cast<uint8_t>(target & 0xFF);
    logInfo("%s: %hhu", "SetAutoExpoTarget", v);
    if (v < 16 || v > 220)
        return E_INVALIDARG;
    PLPipeline *p = activePipeline(*this);
    if (!p)
        return E_UNEXPECTED;
    logInfo("%s: %hhu", "PL_SetAutoExpoTarget", v);
    // The comparison and the three writes belong together under this lock; otherwise the grab
    // thread could see the new target with the old status or frame counter.
    std::lock_guard<std::mutex> lock(p->ExpoLock);
    if (p->Settings.AutoExposureTarget == v)
        return S_FALSE;
    p->aeStatus = 0;
    // The counter is set one short of the model's interval: with an interval of 4 it becomes 3.
    p->Settings.AutoExposureTarget = v;
    // The next frame is measured at once.
    p->aeFrameCounter = static_cast<uint32_t>(EntryOf(model)->aeInterval) - 1u;
    return S_OK;
}

HRESULT BaseImpl::get_ExpoTime(unsigned *timeUs)
{
    if (!timeUs)
        return E_POINTER;
    PLPipeline *p = activePipeline(*this);
    if (!p)
        return E_UNEXPECTED;
    *timeUs = p->Settings.ExposureTime;
    return S_OK;
}

HRESULT BaseImpl::put_ExpoTime(unsigned timeUs)
{
    if (!pl)
        return E_UNEXPECTED;
    // Not while a restart replaces the pipeline or the exposure range this reads.
    const auto config = lockConfig();
    return pl->SetExpoTime(timeUs);
}

// Gain support is tested before the pointer, so a model without a gain range answers E_NOTIMPL
// even when `gain` is null.
HRESULT BaseImpl::get_ExpoAGain(unsigned short *gain)
{
    if (!plHasGainRange(model))
        return E_NOTIMPL;
    if (!gain)
        return E_POINTER;
    PLPipeline *p = activePipeline(*this);
    if (!p)
        return E_UNEXPECTED;
    *gain = p->Settings.ExposureAGain;
    return S_OK;
}

HRESULT BaseImpl::put_ExpoAGain(unsigned short gain)
{
    if (!plHasGainRange(model))
        return E_NOTIMPL;
    if (!pl)
        return E_UNEXPECTED;
    // Taken for the same reason as in put_ExpoTime: a restart must not swap the pipeline while the
    // gain is being applied.
    const auto config = lockConfig();
    return pl->SetExpoGain(gain);
}

HRESULT BaseImpl::put_HZ(int hz)
{
    if (!pl)
        return E_UNEXPECTED;
    return pl->PL_SetLightFrquency(static_cast<uint8_t>(hz & 0xFF));
}

HRESULT BaseImpl::get_HZ(int *hz)
{
    if (!hz)
        return E_POINTER;
    PLPipeline *p = activePipeline(*this);
    if (!p)
        return E_UNEXPECTED;
    *hz = p->Settings.HZ50;
    return S_OK;
}

// Works with or without a processing object. While `pl` exists its `ExpoRange` is reported, in the
// order minimum, maximum, default; otherwise the values come from the model's table entry. Null
// pointers are skipped, so a caller can ask for a single bound.
HRESULT BaseImpl::get_ExpTimeRange(unsigned *minUs, unsigned *maxUs, unsigned *defUs)
{
    const ModelEntry *e = EntryOf(model);
    const uint32_t range[3] = {pl ? pl->ExpoRange[0] : e->expoMin,
                               pl ? pl->ExpoRange[1] : e->expoMax,
                               pl ? pl->ExpoRange[2] : e->expoDef};
    if (minUs)
        *minUs = range[0];
    if (maxUs)
        *maxUs = range[1];
    if (defUs)
        *defUs = range[2];
    return S_OK;
}

// Reads the model table alone, so it answers without a processing object or pipeline.
HRESULT BaseImpl::get_ExpoAGainRange(unsigned short *minGain, unsigned short *maxGain,
                                     unsigned short *defGain)
{
    const ModelEntry *e = EntryOf(model);
    if (minGain)
        *minGain = e->gainMin;
    if (maxGain)
        *maxGain = e->gainMax;
    if (defGain)
        *defGain = e->gainDef;
    return S_OK;
}

// Takes a rectangle in pixels of the active pipeline's frame, with exclusive right and bottom
// edges. On a 640 by 480 frame, {0, 0, 640, 480} is accepted as the full frame, while a right edge
// of 641 or an empty rectangle such as left = right = 10 gives E_INVALIDARG and keeps the old one.
HRESULT BaseImpl::put_AEAuxRect(const RECT *rect)
{
    if (!rect)
        return E_POINTER;
    PLPipeline *p = activePipeline(*this);
    if (!p)
        return E_UNEXPECTED;
    const PlRect r{static_cast<int32_t>(rect->left), static_cast<int32_t>(rect->top),
                   static_cast<int32_t>(rect->right), static_cast<int32_t>(rect->bottom)};
    if (r.left >= r.right || r.top >= r.bottom || r.left < 0 || r.top < 0 || r.right > p->Width ||
        r.bottom > p->Height)
        return E_INVALIDARG;
    {
        // Auto exposure copies it under this lock on the grab thread.
        std::lock_guard<std::mutex> lock(p->ExpoLock);
        p->AeRectPx = r;
    }
    // Runs after the lock's scope has ended, and only for models with one of these two flags; for
    // the others, storing the rectangle is all that happens.
    if (model->flag & (MODEL_FLAG_ISP | MODEL_FLAG_RAW12PACK))
        pl->PlbApplyAeRect();
    return S_OK;
}

HRESULT BaseImpl::get_AEAuxRect(RECT *rect)
{
    if (!rect)
        return E_POINTER;
    PLPipeline *p = activePipeline(*this);
    if (!p)
        return E_UNEXPECTED;
    rect->left = p->AeRectPx.left;
    rect->top = p->AeRectPx.top;
    rect->right = p->AeRectPx.right;
    rect->bottom = p->AeRectPx.bottom;
    return S_OK;
}

HRESULT BaseImpl::put_MaxAutoExpoTimeAGain(unsigned maxTimeUs, unsigned short maxGain)
{
    if (!pl)
        return E_UNEXPECTED;
    return pl->SetMaxAutoExpoTimeGain(maxTimeUs, maxGain);
}

HRESULT BaseImpl::get_RealExpoTime(unsigned *timeUs)
{
    if (!timeUs)
        return E_POINTER;
    if (!pl)
        return E_UNEXPECTED;
    // Read into a local first, so the caller's variable stays unchanged when the query fails.
    uint32_t t = 0;
    const int32_t hr = pl->PlbGetRealExpoTime(&t);
    if (hr >= 0)
        *timeUs = t;
    return hr;
}

HRESULT BaseImpl::get_MaxAutoExpoTimeAGain(unsigned *maxTimeUs, unsigned short *maxGain)
{
    if (!pl)
        return E_UNEXPECTED;
    if (maxTimeUs)
        *maxTimeUs = pl->AeMaxTime;
    // On a model without a gain range `*maxGain` is left untouched, although the call still
    // returns S_OK; callers should initialise it.
    if (maxGain && plHasGainRange(model))
        *maxGain = pl->AeMaxGain;
    return S_OK;
}

// Changes the lower limits alone, checked against the upper limits already held in `pl`. The
// request is kept in `pl` as given, and a clamped copy goes to the active pipeline.
// get_MinAutoExpoTimeAGain therefore returns the requested value, not the clamped one.
HRESULT BaseImpl::put_MinAutoExpoTimeAGain(unsigned minTimeUs, unsigned short minGain)
{
    logInfo("%s: %u, %hu", "SetMinAutoExpoTimeGain", minTimeUs, minGain);
    if (!pl)
        return E_UNEXPECTED;
    const bool gainControl = plHasGainRange(model);
    if (minTimeUs > pl->AeMaxTime || minGain > pl->AeMaxGain) {
        if (gainControl)
            logInfo("%s: max = %u, %hu, set = %u, %hu", "SetMinAutoExpoTimeGain", pl->AeMaxTime,
                    pl->AeMaxGain, minTimeUs, minGain);
        else
            logInfo("%s: max = %u, set = %u", "SetMinAutoExpoTimeGain", pl->AeMaxTime, minTimeUs);
        return E_INVALIDARG;
    }
    // Stored before the pipeline is looked up, so the limits are kept even when the call ends with
    // E_UNEXPECTED for want of an active pipeline.
    pl->AeMinTime = minTimeUs;
    if (gainControl)
        pl->AeMinGain = minGain;
    PLPipeline *p = pl->ActivePipeline();
    if (!p)
        return E_UNEXPECTED;
    const ModelEntry *e = EntryOf(model);
    // Zero leaves the pipeline's minimum as it was. Otherwise the value is raised to the
    // pipeline's shortest exposure: a request of 10 with `ExpoTimeMin` at 50 gives 50. A result
    // above `ExpoTimeMax` is not passed on.
    if (minTimeUs) {
        const uint32_t m = std::max(minTimeUs, p->ExpoTimeMin);
        if (m <= p->ExpoTimeMax)
            p->aeMinTime = m;
    }
    // Same scheme as for the time, with bounds from the model table instead of the pipeline.
    if (gainControl && minGain) {
        const uint16_t m = std::max(minGain, e->gainMin);
        if (m <= e->gainMax)
            p->aeMinGain = m;
    }
    logInfo("%s: %u, %hu", "PL_SetMinAutoExpoTimeGain", p->aeMinTime, p->aeMinGain);
    return S_OK;
}

HRESULT BaseImpl::get_MinAutoExpoTimeAGain(unsigned *minTimeUs, unsigned short *minGain)
{
    if (!pl)
        return E_UNEXPECTED;
    if (minTimeUs)
        *minTimeUs = pl->AeMinTime;
    if (minGain && plHasGainRange(model))
        *minGain = pl->AeMinGain;
    return S_OK;
}

// Sets all four auto exposure limits together. Zero selects a default for the maximum time and for
// both gains, while a minimum time of zero is kept as it is. Nothing is stored until the whole set
// has passed, so a refused call leaves the old limits in force.
HRESULT BaseImpl::put_AutoExpoRange(unsigned maxTimeUs, unsigned minTimeUs,
                                    unsigned short maxGain, unsigned short minGain)
{
    constexpr const char *tag = "SetAutoExpoRange";
    logInfo("%s: %u, %u, %hu, %hu", tag, maxTimeUs, minTimeUs, maxGain, minGain);
    if (!pl)
        return E_UNEXPECTED;
    // The default is filled in before the comparison with the minimum: maximum 0 with minimum
    // 400000 becomes 350000 against 400000 and is refused.
    if (maxTimeUs == 0)
        maxTimeUs = kDefaultAeMaxTimeUs;
    if (maxTimeUs > kLongestAeMaxTimeUs)
        return E_INVALIDARG;
    if (plHasGainRange(model)) {
        if (maxGain == 0)
            maxGain = kDefaultAeMaxGain;
        if (maxGain < kLowestAeGain || maxGain > kHighestAeGain)
            return E_INVALIDARG;
        if (minGain == 0)
            minGain = kLowestAeGain;
        // No separate upper check is needed: the next test refuses a minimum above `maxGain`,
        // which is already known to be at most 5000.
        if (minGain < kLowestAeGain)
            return E_INVALIDARG;
        if (maxTimeUs < minTimeUs || maxGain < minGain) {
            logInfo("%s: bad range, %u, %u, %hu, %hu", tag, maxTimeUs, minTimeUs, maxGain,
                    minGain);
            return E_INVALIDARG;
        }
        pl->AeMaxGain = maxGain;
        pl->AeMinGain = minGain;
    } else if (maxTimeUs < minTimeUs) {
        logInfo("%s: bad range, %u, %u", tag, maxTimeUs, minTimeUs);
        return E_INVALIDARG;
    }
    // Stored ahead of the pipeline lookup, so a caller that gets E_UNEXPECTED from the missing
    // pipeline still finds the new range through get_AutoExpoRange.
    pl->AeMaxTime = maxTimeUs;
    pl->AeMinTime = minTimeUs;
    PLPipeline *p = pl->ActivePipeline();
    if (!p)
        return E_UNEXPECTED;
    PL_SetAutoExpoRange(p, maxTimeUs, minTimeUs, maxGain, minGain);
    return S_OK;
}

HRESULT BaseImpl::get_AutoExpoRange(unsigned *maxTimeUs, unsigned *minTimeUs,
                                    unsigned short *maxGain, unsigned short *minGain)
{
    if (!pl)
        return E_UNEXPECTED;
    if (maxTimeUs)
        *maxTimeUs = pl->AeMaxTime;
    if (minTimeUs)
        *minTimeUs = pl->AeMinTime;
    if (plHasGainRange(model)) {
        if (maxGain)
            *maxGain = pl->AeMaxGain;
        if (minGain)
            *minGain = pl->AeMinGain;
    }
    return S_OK;
}

// Keeps separate exposure times for trigger and video operation, chosen by a nonzero or zero
// `mode`. The time reaches SetExpoTime at once only if the camera is in that mode now; setting the
// trigger time during video just records it.
HRESULT BaseImpl::put_ModeExpoTime(int mode, unsigned timeUs)
{
    if (!(model->flag & kTriggerFlags))
        return E_NOTIMPL;
    if (!pl)
        return E_UNEXPECTED;
    // Without an open camera this counts as video mode, so a video time is applied at once and a
    // trigger time is only kept.
    const bool triggerNow = cam && cam->triggerMode_ != 0;
    // The kept time stays even when SetExpoTime refuses it: a later switch applies it.
    if (mode) {
        pl->TriggerExposure = timeUs;
        if (triggerNow)
            pl->SetExpoTime(timeUs);
    } else {
        pl->VideoExposure = timeUs;
        if (!triggerNow)
            pl->SetExpoTime(timeUs);
    }
    // Written to the configuration as well, when a configuration tree is present, whether or not
    // the time was applied now.
    if (cfg && cfg->tree)
        CfgPutUint(cfg, mode ? "TriggerModeTime" : "VideoModeTime", timeUs);
    return S_OK;
}

HRESULT BaseImpl::get_ModeExpoTime(int mode, unsigned *timeUs)
{
    if (!timeUs)
        return E_POINTER;
    if (!(model->flag & kTriggerFlags))
        return E_NOTIMPL;
    if (!pl)
        return E_UNEXPECTED;
    *timeUs = mode ? pl->TriggerExposure : pl->VideoExposure;
    return S_OK;
}
