#pragma once
// Test-only camera models over the simulated device, one for each processing route other
// than RGB888: packed 12-bit raw, GMCY 8 and 12 bit, monochrome 8 and 12 bit, 8-bit Bayer and
// a 12-bit colour mosaic whose frames carry a pattern.
// Each is registered in the library's model table with its own product id, so that
// enumeration and open find it through SimUsb, and its frame read writes plain frames of its
// pixel format while frames are allowed.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "tests/support/pl_test_camera.h"

namespace calvex::test
{

enum class RouteVariant { Raw12Pack, Gmcy8, Gmcy12, Mono8, Mono12, Bayer8, Raw12Colour };

// Frame size of every variant (its only resolution).
constexpr uint32_t kRouteTestWidth = 64;
constexpr uint32_t kRouteTestHeight = 48;

// The variant's product id (vendor 0x0547).
uint16_t routeTestPid(RouteVariant variant);
// The variant's pixel format.
uint8_t routeTestFormat(RouteVariant variant);
// Sample (x, y) of frame n of the patterned 12-bit colour mosaic: it varies with position and
// frame, so that the demosaic has edges to follow.
uint16_t routeTestSample(uint32_t n, uint32_t x, uint32_t y);
// The registered slot of the variant, added once per process; null when the table had no room.
const ModelEntry *routeTestModel(RouteVariant variant);

class RouteTestCamera : public PlTestCamera
{
public:
    RouteTestCamera(const WexocamModelV2 *model, CamCfg *cfg, uint8_t format);

    // The simulated device opens.
    int32_t OpenCam(FrontBufferGetFn getFront, FrontBufferPutFn handBack) override;
    // Writes frame n (1, 2, ...) in the model's format while frames are allowed (every byte
    // 0x11, or routeTestSample for the 12-bit colour mosaic; sequence number n, timestamp
    // 1000 n); otherwise waits a little (real time) and
    // reports no frame.
    int32_t ReadFrame(FrontBuffer *frame, uint32_t width, uint32_t height,
                      std::atomic<uint8_t> *run) override;

    // Allows n more frames.
    void allow(uint32_t n);
    // Frames written so far.
    std::atomic<uint32_t> produced{0};

private:
    const uint8_t format_;
    const bool patterned_;
    std::mutex mutex_; // protects allowed_
    std::condition_variable cond_;
    uint32_t allowed_ = 0;
};

// The last camera a route model's factory built.
RouteTestCamera *lastRouteTestCamera();

} // namespace calvex::test
