#pragma once
// Helpers of the tests that stream model objects through the exported C API over a simulated
// camera: frames of a chosen size on the bulk endpoint and a bounded wait for delivered images
// (the clock pump comes from tests/support/clock_pump.h).

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "camlib/api/calvexcam.h"
#include "camlib/models/model_table.h"
#include "tests/support/clock_pump.h"
#include "tests/support/sensor_writes.h"
#include "tests/support/sim_usb.h"
#include "tests/support/sim_usb_device.h"
#include "tests/support/virtual_clock.h"

namespace calvex::test
{

// Frames of the current size on the bulk endpoint, block by block; a frame that fills its last
// block ends with a zero-length one. The bridge models end every frame with one
// (everyFrameEndsEmpty).
class FrameSource
{
public:
    explicit FrameSource(bool everyFrameEndsEmpty = false)
        : everyFrameEndsEmpty_(everyFrameEndsEmpty)
    {
    }
    void restart(uint32_t frameBytes)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        bytes_ = frameBytes;
        at_ = 0;
        ++frame_;
    }
    bool next(uint32_t length, SimBulkPacket *packet)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (bytes_ == 0)
            return false;
        if (at_ == bytes_) {
            at_ = 0;
            ++frame_;
            packet->data.clear();
            return true;
        }
        const uint32_t n = std::min(length, bytes_ - at_);
        if (patterned_) {
            packet->data.resize(n);
            for (uint32_t i = 0; i < n; ++i)
                packet->data[i] = patternByte(at_ + i);
        } else {
            packet->data.assign(n, static_cast<uint8_t>(frame_ * 37));
        }
        at_ += n;
        if (!everyFrameEndsEmpty_ && at_ == bytes_ && n < length) {
            at_ = 0;
            ++frame_;
        }
        return true;
    }

    // Every frame the same, each byte its own: the byte at offset i (not tied to a frame
    // number, so a frame pulled at any time can be compared).
    void setPatterned(bool on)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        patterned_ = on;
    }
    static uint8_t patternByte(uint32_t offset)
    {
        return static_cast<uint8_t>(offset * 7u + offset / 1021u);
    }

private:
    const bool everyFrameEndsEmpty_;
    bool patterned_ = false;
    std::mutex mutex_;
    uint32_t bytes_ = 0;
    uint32_t at_ = 0;
    uint32_t frame_ = 0;
};

struct Images {
    std::mutex mutex;
    std::condition_variable cv;
    uint32_t count = 0;

    static void callback(unsigned event, void *ctx)
    {
        if (event != EVT_IMAGE)
            return;
        auto *self = static_cast<Images *>(ctx);
        std::lock_guard<std::mutex> lock(self->mutex);
        ++self->count;
        self->cv.notify_all();
    }
    uint32_t taken()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return count;
    }
    // Bounded: a stream that delivers nothing fails the test instead of hanging it.
    bool waitFor(uint32_t n)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return cv.wait_for(lock, std::chrono::seconds(60), [&] { return count >= n; });
    }
};

// The sensor writes logged since the last call.
// A USB 2.0 CMOS camera at bus 1, address 9: answers its FPGA and sensor ids, and its bulk
// endpoint reads frames from `source`.
inline void answerAsUsb2Cmos(SimUsb &usb, SimCamera &camera, FrameSource &source)
{
    camera.regs.setFpga(0xFEFF, 0x01030800);
    camera.regs.setFpga(0xFFFF, 0x521A0800);
    camera.regs.setSensorReg(0x0000, 0x2C01);
    camera.regs.setSensorReg(0x3016, 0x0900);
    usb.setBulkSource(1, 9, 0x82, [&source](uint32_t length, SimBulkPacket *packet) {
        return source.next(length, packet);
    });
}

inline std::vector<SensorWrite> takeWrites(SimCamera &camera)
{
    std::vector<SensorWrite> w = WritesOnly(camera.regs.log());
    camera.regs.clearLog();
    return w;
}

// Registers the models and calls run for every entry of the table that factory builds;
// returns how many there were.
template <typename Run> size_t forEachEntryOf(ModelFactory factory, Run run)
{
    RegisterModels();
    size_t entries = 0;
    for (size_t i = 0; i < kModelSlots; ++i) {
        const ModelEntry &e = modelTable().slot(i);
        if (e.factory != factory || !e.model.name || e.pid == 0)
            continue;
        run(e);
        ++entries;
    }
    return entries;
}

// True when want appears in got in order.
inline bool inOrder(const std::vector<SensorWrite> &got, const std::vector<SensorWrite> &want)
{
    size_t at = 0;
    for (const SensorWrite &w : got)
        if (at < want.size() && w == want[at])
            ++at;
    return at == want.size();
}

} // namespace calvex::test
