#pragma once
// The camera object's side of its streaming engine: the device open and sensor hooks, the USB
// stream start and stop requests, the settings flush and dump, and the hooks that route the
// processing object's and the device's events into the engine.

#include <cstdint>

#include "camlib/core/stream_engine.h"

class BaseImpl;

namespace calvex
{

class BaseStreamHost final : public StreamHost
{
public:
    explicit BaseStreamHost(BaseImpl &camera) : camera_(camera) {}

    // The engine events are routed to; set once the engine exists.
    void setEngine(StreamEngine *engine) { engine_ = engine; }

    int32_t OpenCamera() override;
    int32_t InitSensor(uint8_t resIndex) override;
    void StopSensor() override;
    int32_t StartDevice() override;
    void StopDevice() override;
    void FlushCfg() override;
    void DumpCfg() override;
    void CpuLatency(bool on) override;
    void ClearStillRequests() override;
    bool TakeStillRequest(StillWant &want) override;
    void PutBackStillRequest(const StillWant &want) override;
    bool StillNeedsCapture(const StillWant &want) override;
    void CaptureStill(const StillWant &want) override;
    void FreeStillPool() override;
    void ClearOneShotCallbacks(bool pullMode) override;
    void InstallHooks() override;
    bool HasRawCallback() override;
    void RawCallback(const void *data, const WexocamFrameInfoExt *desc,
                     uint8_t pixelFormat) override;
    bool ZeroPadding() override;
    int32_t ThreadPriority() override;
    // The USB transport's restart and rejected-block counters (CUsb); zeros without one.
    void TransportStats(uint32_t &directRetry, uint32_t &badPacket) override;
    void AutoExposure(FrontBuffer *fb) override;
    // Hands a lens status record to the camera's autofocus controller, when it has one.
    bool AfUpdateStatus(const uint8_t *data, uint32_t length) override;

private:
    BaseImpl &camera_;
    StreamEngine *engine_ = nullptr;
};

} // namespace calvex
