#pragma once
// A processing callback (put_Process) that pauses and resumes its own stream from inside the
// processing of a frame, as a caller does that stops the pictures while it looks at one. The
// frame's processing holds the pipeline's frame lock; the pause waits for the grab (or
// receive) thread, so that thread must never wait for the frame lock itself.
//
// On its first call the callback also waits (bounded) until the grab thread has handed over
// moreFrames further frames: reading goes on while a frame is processed. A source held back
// to one frame until then is let go before the wait (letThrough). When the grab thread does
// not read on, the callback does not pause either: a pause would wait for that thread for
// good, and the stop with it.

#include <atomic>
#include <cstdint>
#include <functional>

#include "camlib/api/calvexcam.h"
#include "tests/support/stream_test_engine.h"

namespace calvex::test
{

struct PausingProcess {
    HCalvexcam h = nullptr;
    uint32_t rounds = 20;                 // calls that pause and resume
    std::function<uint32_t()> handedOver; // frames the grab or receive thread handed over
    uint32_t moreFrames = 2;
    std::function<void()> letThrough;
    std::atomic<uint32_t> calls{0};
    std::atomic<uint32_t> finished{0}; // calls that returned
    std::atomic<uint32_t> failedPauses{0};
    std::atomic<bool> readOnWhileProcessing{false};

    static void callback(unsigned, int, unsigned, int, int, const void *, unsigned, void *ctx)
    {
        auto *self = static_cast<PausingProcess *>(ctx);
        const uint32_t n = ++self->calls;
        if (n == 1) {
            const uint32_t before = self->handedOver();
            if (self->letThrough)
                self->letThrough();
            self->readOnWhileProcessing = waitUntil(
                [&] { return self->handedOver() >= before + self->moreFrames; }, 10000);
        }
        if (n <= self->rounds && self->readOnWhileProcessing.load()) {
            self->failedPauses += Calvexcam_Pause(self->h, 1) != S_OK;
            self->failedPauses += Calvexcam_Pause(self->h, 0) != S_OK;
        }
        ++self->finished;
    }
    // Bounded: a callback stuck in its pause fails the test instead of hanging it.
    bool waitRounds() const
    {
        return waitUntil([this] { return finished.load() >= rounds; }, 30000);
    }
};

} // namespace calvex::test
