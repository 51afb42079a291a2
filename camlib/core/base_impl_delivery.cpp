// Frame delivery: pulls, waits and frame statistics, over the camera's streaming engine.

#include "camlib/core/base_impl.h"
#include "camlib/core/clock.h"
#include "camlib/core/frame_rate_window.h"
#include "camlib/core/front_buffer.h"
#include "camlib/core/pull_image.h"
#include "camlib/core/still_pool.h"
#include "camlib/core/stream_engine.h"
#include "camlib/pipeline/pl_base.h"

namespace
{

// The pull side of the engine's queues, for one pull.
class EngineQueue final : public calvex::PullQueue
{
public:
    // Both members are references, so the queue must not outlive the camera or its engine; the
    // waits below keep it on the stack for one call.
    explicit EngineQueue(BaseImpl &camera) : camera_(camera), e_(camera.stream()) {}

    // Started and not ended: a failed frame read stops the stream from inside while `started`
    // stays set until the caller's Stop, and a pull then has nothing more to wait for.
    bool streaming() const override { return e_.started.load() != 0 && e_.streamRunning(); }
    bool peek(bool still, WexocamFrameInfoExt *record) override
    {
        return still ? e_.back.peekStill(record) : e_.back.peekVideo(record);
    }
    bool take(bool still, calvex::BackBuffer &out) override
    {
        return still ? e_.back.takeStill(out) : e_.back.takeVideo(out);
    }
    // Undoes a take. A front buffer, when there is one, is released first for video and stills
    // alike, then the memory goes back by kind: a video buffer goes to the pool whatever its kind,
    // a still only as 'B', while an 'S' still goes to PushStillFrame.
    void giveBack(bool still, const calvex::BackBuffer &b) override
    {
        if (b.front)
            e_.front.releaseBuffer(b.front);
        if (!still || b.kind == 'B')
            e_.back.returnToPool(b);
        else if (b.kind == 'S')
            PushStillFrame(&camera_, b.buffer);
        // 'N': a raw still from the stream owns nothing but its FrontBuffer.
    }
    // Raises the count that pullEnds lowers, so the two must be called in pairs or the engine
    // keeps counting a pull that is over.
    void pullBegins() override { ++e_.pullsInFlight; }
    void pullEnds() override { --e_.pullsInFlight; }
    // Returns the count with this pull included, so the first still pull gives 1 however many
    // video pulls came before.
    uint32_t countOk(bool still) override
    {
        return still ? ++e_.stats.pullStillOk : ++e_.stats.pullImageOk;
    }
    bool rawMode() const override { return e_.rawMode != 0; }
    uint32_t outputFormat() const override { return camera_.pl ? camera_.pl->RgbMode : 0; }

private:
    BaseImpl &camera_;
    calvex::StreamEngine &e_;
};

// A clock set on the camera replaces the system clock, for the waits and the rate window alike.
calvex::Clock &clockOf(const BaseImpl &camera)
{
    return camera.streamClock ? *camera.streamClock : calvex::systemClock();
}

calvex::FrameRateWindow window(BaseImpl &camera)
{
    // The milliseconds are cut to 32 bits and so wrap to 0 after 2^32 ms, about 49.7 days.
    const uint32_t now = static_cast<uint32_t>(clockOf(camera).monotonicMs());
    return calvex::frameRateWindow(camera.stream().rate.snapshot(), now);
}

} // namespace

HRESULT BaseImpl::get_FrameRate(unsigned *frames, unsigned *timeMs, unsigned *total)
{
    if (!frames && !timeMs && !total)
        return E_POINTER;
    // One window fills all the outputs, so the numbers handed back belong together.
    const calvex::FrameRateWindow w = window(*this);
    if (frames)
        *frames = w.frames;
    if (timeMs)
        *timeMs = w.timeMs;
    if (total)
        *total = w.total;
    return S_OK;
}

HRESULT BaseImpl::get_FrameStatistics(unsigned *frames, unsigned *timeMs, unsigned *total,
                                      unsigned *processed, unsigned *totalProcessed)
{
    // Unlike get_FrameRate, a call with no output pointer at all is accepted and writes nothing.
    const calvex::FrameRateWindow w = window(*this);
    if (frames)
        *frames = w.frames;
    if (timeMs)
        *timeMs = w.timeMs;
    if (total)
        *total = w.total;
    if (processed)
        *processed = w.processed;
    if (totalProcessed)
        *totalProcessed = w.totalProcessed;
    return S_OK;
}

HRESULT BaseImpl::WaitImage(unsigned timeoutMs, void *buffer, int bits, int rowPitch,
                            WexocamFrameInfoExt *info)
{
    EngineQueue q(*this);
    return calvex::waitImage(q, clockOf(*this), "WaitImage", timeoutMs, false, buffer, bits,
                             rowPitch, info);
}

HRESULT BaseImpl::WaitStillImage(unsigned timeoutMs, void *buffer, int bits, int rowPitch,
                                 WexocamFrameInfoExt *info)
{
    EngineQueue q(*this);
    return calvex::waitImage(q, clockOf(*this), "WaitStillImage", timeoutMs, true, buffer, bits,
                             rowPitch, info);
}
