/*
 * Implements a recording device and a recording processing object that write to one shared log,
 * the device's calls list, so a test can check the order of operations across both. The processing
 * object reaches the log through a reference to the device, which must therefore outlive it.
 * StartCam and FirstPush also run an optional fault hook and answer with results the test sets.
 * The event pipe is separate: pushPipe and FeedPipe fill it under a lock and wake a thread waiting
 * in ReadPipe.
 */
#include "tests/support/stream_test_pl.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "camlib/api/calvexcam_types.h"
#include "camlib/core/front_buffer.h"
#include "camlib/core/trace_log.h"

namespace calvex::test
{

StreamTestDevice::StreamTestDevice(const WexocamModelV2 *model, CamCfg *cfg)
    : PlTestDevice(model, cfg)
{
}

int32_t StreamTestDevice::SetReadoutMode(uint32_t mode)
{
    calls.push_back("SetReadoutMode:" + std::to_string(mode));
    return S_OK;
}
int32_t StreamTestDevice::SetHwPercent(uint8_t percent)
{
    // to_string promotes the byte to int, so 50 is logged as "SetHwPercent:50" and not as a
    // character.
    calls.push_back("SetHwPercent:" + std::to_string(percent));
    return S_OK;
}
int32_t StreamTestDevice::SetGlobalReset(int32_t on)
{
    calls.push_back("SetGlobalReset:" + std::to_string(on));
    return S_OK;
}
int32_t StreamTestDevice::SetDefectHW(uint8_t on)
{
    calls.push_back("SetDefectHW:" + std::to_string(on));
    return nextResult;
}
int32_t StreamTestDevice::bWriteRoi(const calvex::Rect &rect)
{
    calls.emplace_back("bWriteRoi");
    lastRoi = rect;
    return S_OK;
}
int32_t StreamTestDevice::IspSetGamma(const uint16_t *table, uint8_t bitDepth)
{
    calls.emplace_back("IspSetGamma");
    // The table must hold 2^bitDepth entries: a depth of 8 copies 256 of them, a depth of 12
    // copies 4096.
    gamma.assign(table, table + (size_t{1} << bitDepth));
    return S_OK;
}

int32_t StreamTestDevice::StartCam(FrontBuffer **buffers, uint32_t count)
{
    calls.push_back("StartCam:" + std::to_string(count));
    startCamCount = count;
    // A null list is the stop: it is logged and counted, but neither the fault hook nor
    // startCamResult applies to it.
    if (!buffers)
        return S_OK;
    // The log entry and startCamCount are already written, so a start that throws here still shows
    // in both.
    if (fault)
        fault("StartCam");
    for (uint32_t i = 0; i < count; ++i) {
        if (!buffers[i] || !buffers[i]->base)
            return E_INVALIDARG; // a transport must never get a buffer without memory
    }
    return startCamResult;
}
int32_t StreamTestDevice::FirstPush()
{
    step("FirstPush");
    return firstPushResult;
}
int32_t StreamTestDevice::bWriteRoiN(const calvex::Rect *, uint32_t count, const calvex::Rect &)
{
    calls.push_back("bWriteRoiN:" + std::to_string(count));
    return S_OK;
}
int32_t StreamTestDevice::SetRealTime(int32_t value)
{
    calls.push_back("SetRealTime:" + std::to_string(value));
    return S_OK;
}

void StreamTestDevice::pushPipe(std::vector<uint8_t> bytes, int32_t result)
{
    {
        std::lock_guard<std::mutex> lock(pipeLock_);
        pipe_.push_back({std::move(bytes), result});
    }
    pipeCond_.notify_all();
}

// Queued records go first, then feeds, and the run byte is checked last, so what is already queued
// is still delivered after the byte clears.
int32_t StreamTestDevice::ReadPipe(uint8_t, void *buffer, uint32_t length, const uint8_t *running)
{
    std::unique_lock<std::mutex> lock(pipeLock_);
    for (;;) {
        if (!pipe_.empty()) {
            PipeRecord r = std::move(pipe_.front());
            pipe_.pop_front();
            // The record is already off the queue, so a failure is reported once and its bytes are
            // dropped.
            if (r.result < 0)
                return r.result;
            // A longer record is cut and its tail lost: 6 bytes read with a length of 4 return 4,
            // and the next read starts at the next record.
            const uint32_t n = std::min<uint32_t>(length, static_cast<uint32_t>(r.bytes.size()));
            std::memcpy(buffer, r.bytes.data(), n);
            return static_cast<int32_t>(n);
        }
        // Feeds are counted, so one made before the read begins is not lost; two feeds end two
        // reads with 0 bytes.
        if (fed_) {
            --fed_;
            return 0;
        }
        if (!reinterpret_cast<const std::atomic<uint8_t> *>(running)->load())
            return 0;
        // Clearing the run byte does not signal this condition, so the wait is kept short to check
        // the byte again.
        pipeCond_.wait_for(lock, std::chrono::milliseconds(5));
    }
}

int32_t StreamTestDevice::FeedPipe(uint32_t)
{
    calls.emplace_back("FeedPipe");
    {
        std::lock_guard<std::mutex> lock(pipeLock_);
        // One call releases one read, whatever count was passed.
        ++fed_;
    }
    pipeCond_.notify_all();
    return S_OK;
}

uint8_t StreamTestDevice::GetOverClockMax()
{
    return overClockMax;
}

uint16_t StreamTestDevice::CheckFocusPos()
{
    return focusPos.load();
}

int32_t StreamTestDevice::CycleBuffer(FrontBuffer **, uint32_t count)
{
    // Sums buffers, not calls: counts of 1 and 3 add 4.
    cycled += count;
    return S_OK;
}

RecordingPlBase::RecordingPlBase(const WexocamModelV2 *model, CamCfg *cfg, StreamTestDevice &device)
    : PlBase(model, cfg), device_(device)
{
    // The base constructor gets only the model and configuration, so its device pointer is set
    // here.
    Device = &device;
}

int32_t RecordingPlBase::note(const std::string &what)
{
    // Also a trace line, so that tests can order these calls against the library's own lines.
    logInfo("test: %s", what.c_str());
    device_.calls.push_back(what);
    return S_OK;
}

int32_t RecordingPlBase::SetUSM(uint32_t packed, bool force)
{
    return note("SetUSM:" + std::to_string(packed) + (force ? ",force" : ""));
}
int32_t RecordingPlBase::SetAutoExpoEnable(uint32_t mode)
{
    return note("SetAutoExpoEnable:" + std::to_string(mode));
}
int32_t RecordingPlBase::CallExpoProcBoth()
{
    return note("CallExpoProcBoth");
}
int32_t RecordingPlBase::PlbInitDefect()
{
    return note("PlbInitDefect");
}
int32_t RecordingPlBase::PlbSetBandwidth(uint8_t percent)
{
    return note("PlbSetBandwidth:" + std::to_string(percent));
}
int32_t RecordingPlBase::SetPrecise(uint32_t value)
{
    return note("SetPrecise:" + std::to_string(value));
}
// Leaves no log entry, unlike the setters.
int32_t RecordingPlBase::PlbGetPreciseRange(uint32_t *minimum, uint32_t *maximum)
{
    *minimum = 1;
    *maximum = preciseMax;
    return S_OK;
}
int32_t RecordingPlBase::PlbSetBlackLevel(uint16_t level)
{
    return note("PlbSetBlackLevel:" + std::to_string(level));
}
int32_t RecordingPlBase::SetTECTarget(int32_t target)
{
    return note("SetTECTarget:" + std::to_string(target));
}
int32_t RecordingPlBase::PlbSetFan(uint16_t speed)
{
    return note("PlbSetFan:" + std::to_string(speed));
}
int32_t RecordingPlBase::PlbSetTec(uint32_t on)
{
    return note("PlbSetTec:" + std::to_string(on));
}
int32_t RecordingPlBase::SetHeat(uint16_t level)
{
    return note("SetHeat:" + std::to_string(level));
}
int32_t RecordingPlBase::SetLightSource(uint16_t level)
{
    return note("SetLightSource:" + std::to_string(level));
}
int32_t RecordingPlBase::PlbCG(uint8_t mode)
{
    return note("PlbCG:" + std::to_string(mode));
}
int32_t RecordingPlBase::PlbApplyIspRects()
{
    return note("PlbApplyIspRects");
}
int32_t RecordingPlBase::PlbSetAntiShutter(uint8_t on)
{
    return note("PlbSetAntiShutter:" + std::to_string(on));
}
int32_t RecordingPlBase::SetLevelRangeV2(int32_t mode, const Rect *, const uint16_t low[4],
                                         const uint16_t high[4])
{
    // Kept even when levelRangeResult is a failure.
    for (int c = 0; c < 4; ++c)
        levelLow[c] = low[c], levelHigh[c] = high[c];
    note("SetLevelRangeV2:" + std::to_string(mode));
    return levelRangeResult;
}
int32_t RecordingPlBase::EnableIsp()
{
    return note("EnableIsp");
}
bool RecordingPlBase::Is7415()
{
    return is7415;
}

StreamPlRig::StreamPlRig(PlModelKind kind, PlRigOptions options) : PlRig(kind, options) {}

RecordingPlBase &StreamPlRig::build()
{
    auto device_ = std::make_unique<StreamTestDevice>(model.model(), cfg.get());
    auto pl_ = std::make_unique<RecordingPlBase>(model.model(), cfg.get(), *device_);
    // The old processing object goes before the device it may still point to.
    pl.reset();
    // Moving the pointer leaves the device at its address, so the reference held by pl_ stays
    // valid.
    device = std::move(device_);
    pl = std::move(pl_);
    return rec();
}

std::vector<std::string> StreamPlRig::calls() const
{
    std::vector<std::string> out;
    for (const std::string &c : device->calls) {
        // Whole entries are compared, so a name followed by a value would stay.
        if (c != "InitFeatureFlags" && c != "IsOpen" && c != "GetActualExpoTime")
            out.push_back(c);
    }
    return out;
}

} // namespace calvex::test
