#pragma once
// Fixtures for the pipeline-start and streaming tests: a processing object whose stand-in
// operations record themselves, and a device that records the further operations of the
// start sequence, both into the device's one call log.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "camlib/pipeline/pl_base.h"
#include "tests/support/pl_test_camera.h"

namespace calvex::test
{

// The device of the start tests: PlTestDevice plus the calls the pipeline steps make.
class StreamTestDevice : public PlTestDevice
{
public:
    StreamTestDevice(const WexocamModelV2 *model, CamCfg *cfg);

    int32_t SetReadoutMode(uint32_t mode) override;
    int32_t SetHwPercent(uint8_t percent) override;
    int32_t SetGlobalReset(int32_t on) override;
    int32_t SetDefectHW(uint8_t on) override;
    int32_t bWriteRoi(const calvex::Rect &rect) override;
    int32_t IspSetGamma(const uint16_t *table, uint8_t bitDepth) override;

    // Streaming operations. Those a worker thread calls (ReadPipe, CheckFocusPos,
    // CycleBuffer) never touch the call log.
    int32_t StartCam(FrontBuffer **buffers, uint32_t count) override;
    int32_t FirstPush() override;
    int32_t bWriteRoiN(const calvex::Rect *list, uint32_t count,
                       const calvex::Rect &merged) override;
    int32_t SetRealTime(int32_t value) override;
    int32_t ReadPipe(uint8_t endpoint, void *buffer, uint32_t length,
                     const uint8_t *running) override;
    int32_t FeedPipe(uint32_t count) override;
    uint16_t CheckFocusPos() override;
    int32_t CycleBuffer(FrontBuffer **buffers, uint32_t count) override;
    uint8_t GetOverClockMax() override;
    uint8_t overClockMax = 0;

    // Queues one event-pipe record (or a failure result when bytes is empty and result < 0).
    void pushPipe(std::vector<uint8_t> bytes, int32_t result = 0);

    int32_t startCamResult = 0;
    int32_t firstPushResult = 0;
    // Called with the name of a start step before the step does anything, when set: "OpenCamera",
    // "InitSensor", "FirstPush", "StartDevice" (the host's steps) and "StartCam" (a start, not
    // the stop). A test throws from it to make that step throw.
    std::function<void(const std::string &step)> fault;
    void step(const char *name)
    {
        calls.emplace_back(name);
        if (fault)
            fault(name);
    }
    std::atomic<uint16_t> focusPos{0};
    std::atomic<uint32_t> cycled{0};
    std::atomic<uint32_t> startCamCount{0};

    // Entries of the last gamma table sent.
    std::vector<uint16_t> gamma;
    calvex::Rect lastRoi{};

private:
    struct PipeRecord {
        std::vector<uint8_t> bytes;
        int32_t result;
    };
    std::mutex pipeLock_; // protects pipe_ and fed_
    std::condition_variable pipeCond_;
    std::deque<PipeRecord> pipe_;
    uint32_t fed_ = 0;
};

// A PlBase whose stand-ins append "<name>" or "<name>:<value>" to the device's call log.
class RecordingPlBase : public PlBase
{
public:
    RecordingPlBase(const WexocamModelV2 *model, CamCfg *cfg, StreamTestDevice &device);

    int32_t SetUSM(uint32_t packed, bool force) override;
    int32_t SetAutoExpoEnable(uint32_t mode) override;
    int32_t CallExpoProcBoth() override;
    int32_t PlbInitDefect() override;
    int32_t PlbSetBandwidth(uint8_t percent) override;
    int32_t SetPrecise(uint32_t value) override;
    int32_t PlbGetPreciseRange(uint32_t *minimum, uint32_t *maximum) override;
    int32_t PlbSetBlackLevel(uint16_t level) override;
    int32_t SetTECTarget(int32_t target) override;
    int32_t PlbSetFan(uint16_t speed) override;
    int32_t PlbSetTec(uint32_t on) override;
    int32_t SetHeat(uint16_t level) override;
    int32_t SetLightSource(uint16_t level) override;
    int32_t PlbCG(uint8_t mode) override;
    int32_t PlbApplyIspRects() override;
    int32_t PlbSetAntiShutter(uint8_t on) override;
    int32_t SetLevelRangeV2(int32_t mode, const Rect *rect, const uint16_t low[4],
                            const uint16_t high[4]) override;
    int32_t EnableIsp() override;
    bool Is7415() override;

    bool is7415 = false;
    uint32_t preciseMax = 777;
    int32_t levelRangeResult = 0;
    uint16_t levelLow[4] = {};
    uint16_t levelHigh[4] = {};

private:
    int32_t note(const std::string &what);
    StreamTestDevice &device_;
};

// A PlRig whose processing object and device are the recording kinds above.
struct StreamPlRig : PlRig {
    explicit StreamPlRig(PlModelKind kind, PlRigOptions options = {});
    RecordingPlBase &build();
    StreamTestDevice &dev() { return *static_cast<StreamTestDevice *>(device.get()); }
    RecordingPlBase &rec() { return *static_cast<RecordingPlBase *>(pl.get()); }
    // The call log without the feature-word and open-state queries.
    std::vector<std::string> calls() const;
};

} // namespace calvex::test
