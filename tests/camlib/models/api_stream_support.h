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
#include "tests/support/clock_pump.h"
#include "tests/support/sensor_writes.h"
#include "tests/support/sim_usb.h"
#include "tests/support/virtual_clock.h"

namespace calvex::test
{

// Frames of the current size on endpoint 0x82, block by block; a frame that fills its last
// block ends with a zero-length one.
class FrameSource
{
public:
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
        packet->data.assign(n, static_cast<uint8_t>(frame_ * 37));
        at_ += n;
        if (at_ == bytes_ && n < length) {
            at_ = 0;
            ++frame_;
        }
        return true;
    }

private:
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
