// PlBase: exposure time and gain from the caller to the sensor, and auto exposure per frame.
//
// The pipeline keeps the time and gain the caller (or auto exposure) chose; PlBase keeps what
// was last sent to the device (CurrentExposure, CurrentGain) and sends only a change, unless
// forced. While the device is not ready the values are only kept; the forced CallExpoProcBoth
// of the start sends them.
//
// Writes come from the caller's threads, the grab thread's auto exposure and the start, none
// serialised with the others: what they share with the start and stop (DeviceReady, the last
// sent values, PreciseFrameRate) is atomic, and the pipeline's time and gain are read under
// its ExpoLock. A write that finds the device not ready has already stored its value, and the
// start sets DeviceReady before its forced send reads the values, so either the write or the
// start sends it. The sends themselves hold SensorLock, as the start's and the stop's sensor
// sequences do; no lock is held across a hook.

#include <algorithm>
#include <mutex>

#include "camlib/algo/auto_exposure.h"
#include "camlib/api/calvexcam_types.h"
#include "camlib/core/frame_bytes.h"
#include "camlib/core/front_buffer.h"
#include "camlib/core/locked_field.h"
#include "camlib/core/stream_geometry.h"
#include "camlib/core/trace_log.h"
#include "camlib/models/model_entry.h"
#include "camlib/pipeline/pl_base.h"
#include "camlib/pipeline/pl_model.h"

using namespace calvex;

namespace
{

constexpr uint64_t kSensorType =
    MODEL_FLAG_CMOS | MODEL_FLAG_CCD_PROGRESSIVE | MODEL_FLAG_CCD_INTERLACED;
constexpr uint32_t kFeatureBoth = 0x80;            // time and gain in one call
constexpr uint32_t kFeatureSequencer = 0x10000000; // sequencer index 0 follows the exposure
constexpr uint32_t kFeatureAbbRect = 0x20000;

const char *boolText(bool v)
{
    return v ? "true" : "false";
}

} // namespace

std::unique_lock<std::recursive_mutex> PlBase::lockSensor()
{
    // The receive threads of the network transports (auto exposure) take it like any other
    // writer; only the thread that answers requests does not, as its holder may be waiting
    // for that thread's answer.
    if (Device && Device->OnRequestThread())
        return {};
    return std::unique_lock<std::recursive_mutex>(SensorLock);
}

void PlBase::exposureReached()
{
    if (const auto hook = readLocked(HookLock, OnExposure))
        hook();
}

int32_t PlBase::aeInterval() const
{
    return EntryOf(Model)->aeInterval;
}

int32_t PlBase::PlbGetRealExpoTime(uint32_t *out)
{
    PLPipeline *pl = ActivePipeline();
    if (!pl)
        return E_UNEXPECTED;
    // The caller's writes, auto exposure and preset loads change the time and the mains
    // frequency under ExpoLock, maybe on another thread.
    uint32_t stepped = 0;
    {
        std::lock_guard<std::mutex> lock(pl->ExpoLock);
        stepped = AeFlickerStep(pl, pl->Settings.ExposureTime);
    }
    *out = ActualExpoTime(stepped);
    return S_OK;
}

uint32_t PlBase::PlbGetExpoTime()
{
    uint32_t t = 0;
    return PlbGetRealExpoTime(&t) < 0 ? ExpoRange[0] : t;
}

int32_t PlBase::PlbSetExpoTime(uint32_t timeUs)
{
    logInfo("%s: %u", "PlbSetExpoTime", timeUs);
    if ((Model->flag & MODEL_FLAG_PRECISE_FRAMERATE) && PreciseFrameRate == 0) {
        logInfo("%s: sfalse, precise is zero", "PlbSetExpoTime");
        return S_FALSE;
    }
    // Tested under the lock: a stop clears it before it stops the sensor under the lock.
    const auto sensor = lockSensor();
    if (!DeviceReady)
        return S_OK;
    int32_t hr = Device->SetExpoTime(timeUs);
    if (hr < 0)
        return hr;
    if (Device->InitFeatureFlags() & kFeatureSequencer) {
        hr = Device->bSetSequencerExpotime(0, timeUs);
        if (hr < 0)
            return hr;
    }
    return S_OK;
}

int32_t PlBase::PlbSetExpoGain(uint16_t gain)
{
    if (!(Model->flag & kSensorType))
        return S_OK;
    logInfo("%s: %hu", "PlbSetExpoGain", gain);
    // Tested under the lock: a stop clears it before it stops the sensor under the lock.
    const auto sensor = lockSensor();
    if (!DeviceReady)
        return S_OK;
    int32_t hr = Device->SetExpoGain(gain);
    if (hr < 0)
        return hr;
    if (Device->InitFeatureFlags() & kFeatureSequencer) {
        hr = Device->bSetSequencerExpogain(0, gain);
        if (hr < 0)
            return hr;
    }
    return S_OK;
}

int32_t PlBase::ExpoProcTime(bool force)
{
    uint32_t real = 0;
    const int32_t hr = PlbGetRealExpoTime(&real);
    if (hr < 0)
        return hr;
    real = std::clamp(real, ExpoRange[0], std::max(ExpoRange[0], ExpoRange[1]));
    logInfo("%s: %u, force = %s", "ExpoProcTime", real, boolText(force));
    if (!force && real == CurrentExposure)
        return S_OK;
    CurrentExposure = real;
    logInfo("%s: real = %u", "ExpoProcTime", real);
    if (Model->flag & kSensorType) {
        const int32_t sent = PlbSetExpoTime(real);
        if (sent < 0)
            return sent;
    }
    exposureReached();
    return S_OK;
}

int32_t PlBase::ExpoProcGain(uint16_t gain, bool force)
{
    logInfo("%s: %hu, force = %s", "ExpoProcGain", gain, boolText(force));
    const ModelEntry *e = EntryOf(Model);
    gain = std::clamp(gain, e->gainMin, std::max(e->gainMin, e->gainMax));
    if (!force && gain == CurrentGain)
        return S_OK;
    CurrentGain = gain;
    logInfo("%s: %hu", "ExpoProcGain", gain);
    const int32_t hr = PlbSetExpoGain(gain);
    if (hr < 0)
        return hr;
    exposureReached();
    return S_OK;
}

int32_t PlBase::ExpoProcBoth(uint16_t gain)
{
    logInfo("%s: %hu, force = %s", "ExpoProcBoth", gain, "false");
    uint32_t real = 0;
    int32_t hr = PlbGetRealExpoTime(&real);
    if (hr < 0)
        return hr;
    const ModelEntry *e = EntryOf(Model);
    gain = std::clamp(gain, e->gainMin, std::max(e->gainMin, e->gainMax));
    real = std::clamp(real, ExpoRange[0], std::max(ExpoRange[0], ExpoRange[1]));
    if (gain == CurrentGain && real == CurrentExposure)
        return S_OK;
    const bool timeChanged = real != CurrentExposure;
    const bool gainChanged = gain != CurrentGain;
    CurrentGain = gain;
    CurrentExposure = real;
    const uint32_t features = Device->InitFeatureFlags();
    if (features & kFeatureBoth) {
        logInfo("%s: both = %u, %hu", "ExpoProcBoth", real, gain);
        logInfo("%s: %u, %hu", "PlbSetExpoBoth", real, gain);
        const auto sensor = lockSensor();
        if (DeviceReady) {
            if ((hr = Device->SetExpoBoth(real, gain)) < 0)
                return hr;
            if (features & kFeatureSequencer) {
                if ((hr = Device->bSetSequencerExpotime(0, real)) < 0)
                    return hr;
                if ((hr = Device->bSetSequencerExpogain(0, gain)) < 0)
                    return hr;
            }
        }
    } else {
        if (timeChanged) {
            logInfo("%s: time, real = %u", "ExpoProcBoth", real);
            if ((Model->flag & kSensorType) && (hr = PlbSetExpoTime(real)) < 0)
                return hr;
        }
        if (gainChanged) {
            logInfo("%s: gain = %hu", "ExpoProcBoth", gain);
            if ((hr = PlbSetExpoGain(gain)) < 0)
                return hr;
        }
    }
    exposureReached();
    return S_OK;
}

int32_t PlBase::CallExpoProcTime()
{
    logInfo("%s", "CallExpoProcTime");
    return ExpoProcTime(true);
}

int32_t PlBase::CallExpoProcGain()
{
    PLPipeline *pl = ActivePipeline();
    if (!pl)
        return E_UNEXPECTED;
    logInfo("%s", "CallExpoProcGain");
    return ExpoProcGain(readLocked(pl->ExpoLock, pl->Settings.ExposureAGain), true);
}

int32_t PlBase::CallExpoProcBoth()
{
    logInfo("%s", "CallExpoProcBoth");
    const int32_t hr = CallExpoProcTime();
    if (hr < 0)
        return hr;
    return CallExpoProcGain();
}

int32_t PlBase::SetExpoTime(uint32_t timeUs)
{
    logInfo("%s: %u", "SetExpoTime", timeUs);
    if (timeUs < ExpoRange[0] || timeUs > ExpoRange[1])
        return E_INVALIDARG;
    PLPipeline *pl = ActivePipeline();
    if (!pl)
        return E_UNEXPECTED;
    PL_SetExpoTime(pl, timeUs);
    if (Device->triggerMode_)
        TriggerExposure = timeUs;
    else
        VideoExposure = timeUs;
    const int32_t hr = ExpoProcTime(false);
    return hr < 0 ? hr : S_OK;
}

int32_t PlBase::SetExpoGain(uint16_t gain)
{
    logInfo("%s: %hu", "SetExpoGain", gain);
    const ModelEntry *e = EntryOf(Model);
    if (gain < e->gainMin || gain > e->gainMax)
        return E_INVALIDARG;
    PLPipeline *pl = ActivePipeline();
    if (!pl)
        return E_UNEXPECTED;
    logInfo("%s: %hu", "PL_SetExpoGain", gain);
    {
        std::lock_guard<std::mutex> lock(pl->ExpoLock);
        pl->Settings.ExposureAGain = gain;
        pl->AeExpoGain = gain;
        pl->aeFrameCounter = 0;
        pl->aeStatus = 0;
    }
    const int32_t hr = ExpoProcGain(gain, false);
    return hr < 0 ? hr : S_OK;
}

void PlBase::PlbRestoreExpoTime()
{
    if (Cfg && Cfg->tree)
        SetExpoTime(Device->triggerMode_ ? TriggerExposure : VideoExposure);
}

int32_t PlBase::SetAutoExpoEnable(uint32_t mode)
{
    logInfo("%s: %d", "SetAutoExpoEnable", static_cast<int32_t>(mode));
    PLPipeline *pl = ActivePipeline();
    if (!pl)
        return E_UNEXPECTED;
    logInfo("%s: %d", "PL_SetAutoExpoEnable", static_cast<int32_t>(mode));
    {
        std::lock_guard<std::mutex> lock(pl->ExpoLock);
        if (mode) {
            pl->aeStatus = 0;
            pl->Settings.AutoExposureEnable = static_cast<uint8_t>(mode);
            // Unsigned: the interval is the camera's own value and may be any 32-bit one.
            pl->aeFrameCounter = static_cast<uint32_t>(aeInterval()) - 1u;
        } else {
            pl->Settings.AutoExposureEnable = 0;
        }
    }
    return ExpoProcTime(false);
}

int32_t PlBase::SetAePercent(uint8_t percent)
{
    logInfo("%s: %hhu", "SetAePercent", percent);
    if (percent <= 100) {
        if (PLPipeline *pl = ActivePipeline()) {
            // Auto exposure copies it under this lock on the grab thread.
            std::lock_guard<std::mutex> lock(pl->ExpoLock);
            pl->Settings.AePercent = percent;
        }
    }
    if (!(Device->InitFeatureFlags() & kFeatureBoth))
        return S_OK;
    if (!DeviceReady)
        return S_FALSE;
    return Device->SetHwPercent(percent);
}

Rect PlBase::ispWindow() const
{
    Rect w = Device->roi_;
    if (w.left == 0 && w.top == 0 && w.right == 0 && w.bottom == 0) {
        uint32_t rw = 0, rh = 0;
        streamResolution(Model, ResolutionIndex, rw, rh);
        w = {0, 0, static_cast<int32_t>(rw), static_cast<int32_t>(rh)};
    }
    if (UpsideDown) {
        uint32_t rw = 0, rh = 0;
        streamResolution(Model, ResolutionIndex, rw, rh);
        const int32_t h = static_cast<int32_t>(rh);
        w = {w.left, h - w.bottom, w.right, h - w.top};
    }
    return w;
}

int32_t PlBase::sendIspRect(const PlRect &r, int32_t (Cam::*send)(uint16_t, uint16_t, uint16_t,
                                                                   uint16_t))
{
    const Rect w = ispWindow();
    if (r.left < w.left || r.right > w.right || r.top < w.top || r.bottom > w.bottom)
        return S_FALSE;
    // The vertical offset counts from the window's bottom edge: sample rows are bottom-up.
    return (Device->*send)(static_cast<uint16_t>(r.left - w.left),
                           static_cast<uint16_t>(r.right - r.left),
                           static_cast<uint16_t>(w.bottom - r.bottom),
                           static_cast<uint16_t>(r.bottom - r.top));
}

int32_t PlBase::PlbApplyAeRect()
{
    PLPipeline *pl = ActivePipeline();
    if (!pl)
        return E_UNEXPECTED;
    if (!(IspUpcallsOn || (DeviceReady && (Model->flag & MODEL_FLAG_RAW12PACK))))
        return S_FALSE;
    return sendIspRect(pl->AeRectPx, &Cam::IspSetAERect);
}

int32_t PlBase::PlbApplyAwbRect()
{
    PLPipeline *pl = ActivePipeline();
    if (!pl)
        return E_UNEXPECTED;
    if (!IspUpcallsOn)
        return S_FALSE;
    return sendIspRect(pl->AwbRectPx, &Cam::IspSetAWBRect);
}

int32_t PlBase::PlbApplyIspRects()
{
    if (!(Model->flag & MODEL_FLAG_ISP)) {
        if (Model->flag & MODEL_FLAG_RAW12PACK)
            return PlbApplyAeRect();
        return S_OK;
    }
    int32_t hr = PlbApplyAeRect();
    if (plIsMono(Model))
        return hr;
    hr = PlbApplyAwbRect();
    if (Device->InitFeatureFlags() & kFeatureAbbRect) {
        PLPipeline *pl = ActivePipeline();
        if (pl && IspUpcallsOn)
            hr = sendIspRect(pl->AbbRectPx, &Cam::IspSetABBRect);
    }
    return hr;
}

int32_t PlBase::PlbApplyAbbRect()
{
    if (!(Device->InitFeatureFlags() & kFeatureAbbRect))
        return S_OK;
    PLPipeline *pl = ActivePipeline();
    if (!pl || !IspUpcallsOn)
        return S_FALSE;
    return sendIspRect(pl->AbbRectPx, &Cam::IspSetABBRect);
}

void PlBase::PL_AutoExposure(FrontBuffer *fb)
{
    if (fb->pixelFormat != RAW12PACK)
        PlbCorrectDefects(this, fb);
    if (Device->triggerMode_ && !AeInTrigger)
        return;

    // The frame as the device sent it (binned on the device for a camera not on USB).
    uint32_t resW = 0, resH = 0;
    streamFrameSize(Model, ResolutionIndex, Device->hwBinX_, Device->hwBinY_, resW, resH);
    PlRect window;
    const PlRect *roi = nullptr;
    if (fb->windowFlag) {
        window = {fb->window.left, fb->window.top, fb->window.right, fb->window.bottom};
        if (UpsideDown) {
            const int32_t h = static_cast<int32_t>(resH);
            window.top = h - fb->window.bottom;
            window.bottom = h - fb->window.top;
        }
        roi = &window;
    }

    const ModelEntry *e = EntryOf(Model);
    const bool deep = aeFormatDepth(fb->pixelFormat) > 8;
    PLPipeline *pl = nullptr;
    if (e->maxBitDepth > 8 && Pl16 && deep)
        pl = Pl16;
    else if (Pl8 && !deep)
        pl = Pl8;
    if (!pl || pl->FfcCollect || pl->DfcCollect || pl->FpncCollect)
        return;

    // Never read past the buffer, whatever the record claims.
    const uint32_t frameBytes = CalcFrameBytes(fb, resW, resH);
    AeFrame frame;
    frame.data = fb->data;
    frame.pixelBytes = std::min(frameBytes - std::min(frameBytes, fb->trailerBytes), fb->size);
    frame.trailerBytes = std::min(fb->trailerBytes, fb->size - frame.pixelBytes);
    frame.pixelFormat = fb->pixelFormat;
    frame.info = &fb->frame;

    const int32_t interval = aeInterval();
    uint32_t statusBefore = 0;
    {
        // The switch is written under this lock (setters, preset loads).
        std::lock_guard<std::mutex> lock(pl->ExpoLock);
        if (!pl->Settings.AutoExposureEnable)
            return;
        statusBefore = pl->aeStatus;
    }
    const bool trailerStats = (Model->flag & (MODEL_FLAG_ISP | MODEL_FLAG_RAW12PACK)) != 0;
    // No frame lock: the pipeline thread holds it while the caller's callbacks run, and a
    // callback that pauses or flushes waits for this thread. The measurement works on a copy
    // of its settings and steps only if no preset was loaded meanwhile.
    const int32_t status = AutoExposure(pl, frame, roi, interval, e->maxBitDepth, trailerStats);

    bool changed = false;
    uint16_t newGain = 0;
    {
        std::lock_guard<std::mutex> lock(pl->ExpoLock);
        const uint32_t t = pl->Settings.ExposureTime;
        const uint16_t g = pl->Settings.ExposureAGain;
        if (t == pl->AeExpoTime && g == pl->AeExpoGain) {
            logFrame("%s: idle, %u, %hu", "PL_AutoExposure", t, g);
            if (statusBefore != 0 && pl->aeStatus == 0)
                pl->aeFrameCounter = static_cast<uint32_t>(interval) - 1u;
        } else {
            logInfo("%s: call, new = %u, %hu, old = %u, %hu", "PL_AutoExposure", t, g,
                    pl->AeExpoTime, pl->AeExpoGain);
            pl->aeFrameCounter = 0;
            pl->AeExpoTime = t;
            pl->AeExpoGain = g;
            changed = true;
            newGain = g;
        }
    }
    // The device calls run outside the lock: the caller's setters take it too.
    if (changed && pl->Upcalls.ExpoProcBoth)
        pl->Upcalls.ExpoProcBoth(newGain);
    if (status != 0 && pl->Upcalls.EventProc)
        pl->Upcalls.EventProc(static_cast<uint32_t>(status));
}
