/*
 * Stands in for a camera while streaming code runs: push() queues read results and ReadFrame()
 * hands them out in order, sleeping on the condition variable when none is left. Opening and
 * sensor start succeed at once and note their calls.
 */
#include "tests/support/stream_test_camera.h"

#include <chrono>

#include "camlib/api/calvexcam_types.h"
#include "camlib/core/front_buffer.h"

namespace calvex::test
{

StreamTestCamera::StreamTestCamera(const WexocamModelV2 *model, CamCfg *cfg)
    : PlTestCamera(model, cfg)
{
}

HRESULT StreamTestCamera::InitSensor(uint8_t resIndex)
{
    noteCall("InitSensor");
    pl->InitPipeLineStep1(resIndex);
    return S_OK;
}

int32_t StreamTestCamera::OpenCam(FrontBufferGetFn, FrontBufferPutFn)
{
    noteCall("OpenCam");
    open = true;
    return S_OK;
}

void StreamTestCamera::push(int32_t result, uint32_t times)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (uint32_t i = 0; i < times; ++i)
            script_.push_back(result);
    }
    cond_.notify_all();
}

int32_t StreamTestCamera::ReadFrame(FrontBuffer *frame, uint32_t width, uint32_t height,
                                    std::atomic<uint8_t> *run)
{
    std::unique_lock<std::mutex> lock(mutex_);
    // The run byte has no notification of its own; the short bound re-tests it.
    while (script_.empty()) {
        // Tested only while the script is empty, so results already queued are still delivered
        // after the run byte clears.
        if (!run->load())
            return 0;
        cond_.wait_for(lock, std::chrono::milliseconds(2));
    }
    const int32_t result = script_.front();
    script_.pop_front();
    ++reads;
    // The size is filled in for any scripted result, including errors.
    frame->frame.width = width;
    frame->frame.height = height;
    return result;
}

} // namespace calvex::test
