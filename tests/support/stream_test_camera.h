#pragma once
// A test camera object that can stream: the test camera with its processing part, whose
// sensor start runs the first pipeline step and whose frame read follows a script.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

#include "tests/support/pl_test_camera.h"

namespace calvex::test
{

class StreamTestCamera : public PlTestCamera
{
public:
    // cfg is owned by the object.
    StreamTestCamera(const WexocamModelV2 *model, CamCfg *cfg);

    HRESULT InitSensor(uint8_t resIndex) override;
    int32_t OpenCam(FrontBufferGetFn getFront, FrontBufferPutFn handBack) override;
    // Reads answer the scripted results in order; with none left a read waits (bounded)
    // until one is pushed or the run byte clears, then answers 0.
    int32_t ReadFrame(FrontBuffer *frame, uint32_t width, uint32_t height,
                      std::atomic<uint8_t> *run) override;
    void push(int32_t result, uint32_t times = 1);

    std::atomic<uint32_t> reads{0};

private:
    std::mutex mutex_; // protects script_
    std::condition_variable cond_;
    std::deque<int32_t> script_;
};

} // namespace calvex::test
