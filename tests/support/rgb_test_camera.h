#pragma once
// A test-only RGB888 colour camera over the simulated device: registered in the library's
// model table with its own product id, so that enumeration and open find it through SimUsb,
// and with a frame read that produces numbered frames as fast as it is allowed to.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "tests/support/pl_test_camera.h"

namespace calvex::test
{

constexpr uint16_t kRgbTestPid = 0x1A31;

// The registered slot (resolutions 64 x 48 and 1920 x 1080), added once per process.
const ModelEntry &rgbTestModel();

// Byte i of frame n's data. It repeats every 65536 bytes, and frame n's bytes are frame 0's
// bytes from offset 256 * (31 n mod 256) on.
inline uint8_t rgbTestByte(uint32_t n, size_t i)
{
    return static_cast<uint8_t>(n * 31 + i * 7 + (i >> 8));
}

class RgbTestCamera : public PlTestCamera
{
public:
    RgbTestCamera(const WexocamModelV2 *model, CamCfg *cfg);

    // The simulated device opens.
    int32_t OpenCam(FrontBufferGetFn getFront, FrontBufferPutFn handBack) override;
    // Writes frame n (1, 2, ...) while frames are allowed: RGB888 bytes rgbTestByte(n, i),
    // sequence number n, timestamp 1000 n, transport bytes 24..43 from n; otherwise waits a
    // little (real time) and reports no frame.
    int32_t ReadFrame(FrontBuffer *frame, uint32_t width, uint32_t height,
                      std::atomic<uint8_t> *run) override;

    // Allows n more frames.
    void allow(uint32_t n);
    // Paces the allowed frames at fps frames per second of real time, as a sensor does
    // (0: as fast as allowed, the default). A frame that falls behind is not made up for.
    void setPace(uint32_t fps);
    // Frames written so far.
    std::atomic<uint32_t> produced{0};

    // The transport bytes the read writes for frame n.
    static void transportBytes(uint32_t n, WexocamFrameInfoExt &record);

private:
    std::mutex mutex_; // protects allowed_
    std::condition_variable cond_;
    uint32_t allowed_ = 0;
    std::chrono::nanoseconds period_{0};
    std::chrono::steady_clock::time_point nextDue_{};
};

// The model's factory: the camera with its first open done.
BaseImpl *rgbTestFactory(const char *id, CamCfg *cfg, const WexocamModelV2 *model);

// The last camera the factory built (tests reach its controls through it).
RgbTestCamera *lastRgbTestCamera();

} // namespace calvex::test
