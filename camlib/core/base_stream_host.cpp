/*
 * Lets the streaming engine work on a BaseImpl through calls that forward to camera_ or read its
 * state. Control reaches the device through StartDevice and StopDevice, which pick their requests
 * by firmware level, while InstallHooks lays the way back, from the processing object and the
 * device to engine_. Still requests wait in a queue under stillLock, where they are taken, put
 * back or cleared. InstallHooks copies engine_ into its callbacks, so setEngine has to come before
 * it.
 */
#include "camlib/core/base_stream_host.h"

#include <cstdlib>

#include "camlib/api/calvexcam_types.h"
#include "camlib/core/base_impl.h"
#include "camlib/core/cam_cfg.h"
#include "camlib/core/cpu_latency.h"
#include "camlib/core/first_open.h"
#include "camlib/core/front_buffer.h"
#include "camlib/core/settings_restore.h"
#include "camlib/core/still_handoff.h"
#include "camlib/core/trace_log.h"
#include "camlib/pipeline/pl_base.h"
#include "camlib/pipeline/pl_pipeline.h"
#include "camlib/usb/cam.h"
#include "camlib/usb/cusb.h"
#include "camlib/usb/qarvo_auto_focus.h"

namespace calvex
{

namespace
{

// Firmware from this level starts and stops the stream with requests 138 and 139.
constexpr uint16_t kNewStreamFirmware = 256;
constexpr uint8_t kRequestStart = 138;
constexpr uint8_t kRequestStop = 139;
constexpr uint16_t kRegTrigger = 0xEC29;
constexpr uint32_t kFeatureTriggerRegister = 0x2;
constexpr uint8_t kTriggerExternal = 2;

} // namespace

int32_t BaseStreamHost::OpenCamera()
{
    return calvex::OpenCamera(camera_);
}

int32_t BaseStreamHost::InitSensor(uint8_t resIndex)
{
    return camera_.InitSensor(resIndex);
}

void BaseStreamHost::StopSensor()
{
    camera_.StopSensor();
}

int32_t BaseStreamHost::StartDevice()
{
    CUsb *usb = camera_.usb;
    if (!usb)
        return S_OK;
    // In external trigger mode the register is written before the stream starts, and only when the
    // feature flags have bit 0x2.
    if ((usb->InitFeatureFlags() & kFeatureTriggerRegister) &&
        usb->triggerMode_ == kTriggerExternal)
        usb->WriteReg(kRegTrigger, usb->triggerMode_);
    // The limit is inclusive: level 256 sends request 138, level 255 takes the legacy start.
    if (usb->firmwareLevel_ >= kNewStreamFirmware) {
        logInfo("%s", "bNewStart");
        return usb->VenReq(VenReqSetup{0, kRequestStart, 0, 0}, nullptr, 0);
    }
    return usb->bLegacyInit(3);
}

void BaseStreamHost::StopDevice()
{
    CUsb *usb = camera_.usb;
    if (!usb)
        return;
    // This path ends with the stop request; the fan, TEC and CloseUSB steps below belong to the
    // older firmware alone.
    if (usb->firmwareLevel_ >= kNewStreamFirmware) {
        logInfo("%s", "bNewStop");
        usb->VenReq(VenReqSetup{0, kRequestStop, 0, 0}, nullptr, 0);
        return;
    }
    const uint64_t flags = camera_.model->flag;
    if (flags & MODEL_FLAG_FAN)
        usb->SetFanSpeed(0);
    if ((flags & MODEL_FLAG_TEC) && (flags & MODEL_FLAG_TEC_ONOFF))
        usb->SetTecEnable(0);
    usb->CloseUSB();
}

void BaseStreamHost::FlushCfg()
{
    calvex::FlushCfg(*camera_.pl, camera_.stillIndex);
}

void BaseStreamHost::DumpCfg()
{
    ::DumpCfg(camera_.cfg, camera_.SettingsEeprom());
}

void BaseStreamHost::CpuLatency(bool on)
{
    CpuLatencyHold(on, camera_.model->flag, camera_.cfg ? camera_.cfg->cpulatency : -1);
}

void BaseStreamHost::ClearStillRequests()
{
    // Queue and flag change under one lock, so the flag does not stay set for a queue emptied
    // here.
    std::lock_guard<std::mutex> lock(camera_.stillLock);
    camera_.stillRequests.clear();
    camera_.stillPending = 0;
}

bool BaseStreamHost::TakeStillRequest(StillWant &want)
{
    // Tested without the lock first: most passes of the pipeline thread find nothing.
    if (!camera_.stillPending)
        return false;
    std::lock_guard<std::mutex> lock(camera_.stillLock);
    // The queue can have been emptied between the test above and the lock, and front() needs an
    // element.
    if (camera_.stillRequests.empty()) {
        camera_.stillPending = 0;
        return false;
    }
    const StillRequest r = camera_.stillRequests.front();
    camera_.stillRequests.pop_front();
    // With two requests queued, the first take leaves the flag at 1 and the second sets it to 0.
    camera_.stillPending = camera_.stillRequests.empty() ? 0 : 1;
    want.index = r.index;
    want.count = r.count;
    want.raw = r.raw;
    want.context = r.context;
    return true;
}

// The request returns to the head of the queue, so the next TakeStillRequest gets it ahead of
// later ones.
void BaseStreamHost::PutBackStillRequest(const StillWant &want)
{
    std::lock_guard<std::mutex> lock(camera_.stillLock);
    camera_.stillRequests.push_front(StillRequest{want.index, want.count, want.raw, want.context});
    camera_.stillPending = 1;
}

// Returns true at once for a resolution other than the processing object's current one. At the
// same resolution only a raw still on a model with the ISP flag is in question, and IspStillCheck
// decides that from the device's ISP state and the configuration.
bool BaseStreamHost::StillNeedsCapture(const StillWant &want)
{
    if (want.index != camera_.pl->ResolutionIndex)
        return true;
    if (!want.raw || !(camera_.model->flag & MODEL_FLAG_ISP))
        return false;
    IspInfo info;
    camera_.cam->GetIspInfo(info);
    return IspStillCheck(true, camera_.model->flag, info, camera_.cfg && UseCameraIsp(camera_.cfg));
}

void BaseStreamHost::CaptureStill(const StillWant &want)
{
    camera_.CaptureStill(want.index, want.count, want.raw, want.context);
}

void BaseStreamHost::FreeStillPool()
{
    std::lock_guard<std::mutex> lock(camera_.streamLock);
    logInfo("%s: still front buffer, %u", "stop", static_cast<unsigned>(camera_.stillPool.size()));
    for (uint8_t *b : camera_.stillPool)
        std::free(b);
    // Cleared under the same lock as the frees, so the next holder of streamLock finds no freed
    // pointer in the pool.
    camera_.stillPool.clear();
}

void BaseStreamHost::ClearOneShotCallbacks(bool pullMode)
{
    camera_.pl->SetTempTintCallback(nullptr, nullptr);
    camera_.pl->SetWbGainCallback(nullptr, nullptr);
    if (pullMode) {
        camera_.expoCallback.clear();
        camera_.chromeCallback.clear();
    }
}

void BaseStreamHost::InstallHooks()
{
    // The lambdas capture these pointers by value, so the engine and the camera must outlive the
    // installed hooks.
    StreamEngine *engine = engine_;
    PlBase *pl = camera_.pl;
    BaseImpl *camera = &camera_;
    {
        // Raisers on other threads (an exposure write on the caller's) read them under it.
        std::lock_guard<std::mutex> lock(pl->HookLock);
        pl->OnEvent = [engine](uint32_t code, uint32_t length, const void *data) {
            engine->EvtCallback(code, length, data);
        };
        pl->OnFfc = [engine] { engine->EvtCallback(9, 0, nullptr); };
        pl->OnDfc = [engine] { engine->EvtCallback(10, 0, nullptr); };
        pl->OnFpnc = [engine] { engine->EvtCallback(15, 0, nullptr); };
        pl->OnExposure = [camera] { camera->OnExpoEvent(); };
        pl->OnChrome = [camera] { camera->OnChromeEvent(); };
    }
    // Network transports hand the event's length and data along (arg1, arg2).
    camera_.cam->eventFn_ = [engine](uint32_t code, uint64_t length, uint64_t data) {
        // The data argument arrives as a 64-bit integer and is turned back into a pointer; the
        // length is cut to 32 bits.
        engine->EvtCallback(code, static_cast<uint32_t>(length),
                            reinterpret_cast<const void *>(static_cast<uintptr_t>(data)));
    };
}

bool BaseStreamHost::HasRawCallback()
{
    return camera_.rawCallback.get().first != nullptr;
}

void BaseStreamHost::RawCallback(const void *data, const WexocamFrameInfoExt *desc,
                                 uint8_t pixelFormat)
{
    // The pair is copied once, so the test and the call use the same function even if the slot is
    // cleared after HasRawCallback returned true.
    const auto [fn, ctx] = camera_.rawCallback.get();
    if (fn)
        fn(data, desc, pixelFormat, ctx);
}

bool BaseStreamHost::ZeroPadding()
{
    return camera_.zeroPadding.load() != 0;
}

int32_t BaseStreamHost::ThreadPriority()
{
    return camera_.threadPriority.load();
}

void BaseStreamHost::TransportStats(uint32_t &directRetry, uint32_t &badPacket)
{
    const CUsb *usb = camera_.usb;
    directRetry = usb ? usb->retryCount_.load() : 0;
    badPacket = usb ? usb->badPacketCount_.load() : 0;
}

bool BaseStreamHost::AfUpdateStatus(const uint8_t *data, uint32_t length)
{
    // The controller lives from the first open to the close, which joins this thread first.
    if (!camera_.af)
        return false;
    camera_.af->AfUpdateStatus(data, length);
    return true;
}

void BaseStreamHost::AutoExposure(FrontBuffer *fb)
{
    if (camera_.pl)
        camera_.pl->PL_AutoExposure(fb);
}

} // namespace calvex
