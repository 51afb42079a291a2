#pragma once
// The finished side of a streaming camera: the back-end pool of output buffers and the video
// and still queues that the pulls take frames from, all under one mutex with one condition,
// back-buffer-free.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "camlib/api/calvexcam_types.h"

struct FrontBuffer;

namespace calvex
{

// One finished frame waiting for (or lent to) the caller.
struct BackBuffer {
    uint8_t *buffer = nullptr; // null when the frame stays in its FrontBuffer (raw mode)
    FrontBuffer *front = nullptr;
    WexocamFrameInfoExt frame{};
    uint8_t rawFormat = 0;
    uint8_t kind = 'B'; // 'B' pool, 'S' one still, 'N' raw still from the stream
    uint8_t raw = 0;
};

class BackQueues
{
public:
    BackQueues() = default;
    ~BackQueues();
    BackQueues(const BackQueues &) = delete;
    BackQueues &operator=(const BackQueues &) = delete;

    // Fills the pool with count entries; with bytes > 0 each gets a 1024-aligned buffer
    // (null when that allocation fails). Returns the number with a buffer. The buffers
    // belong to the queues, not to the entries: an entry taken out and never given back
    // still has its buffer freed by freeAll() or the destructor.
    uint32_t fill(uint32_t count, uint32_t bytes);

    // Moves every queued entry back to the pool (video newest first, then stills: 'S'
    // buffers freed); release gets every FrontBuffer an entry still holds.
    // Returns the number of video entries moved.
    uint32_t reset(const std::function<void(FrontBuffer *)> &release);
    // Moves every video entry back to the pool (a flush); returns the number moved.
    uint32_t flushVideo(const std::function<void(FrontBuffer *)> &release);
    // Frees every buffer the pool was filled with (queued or lent out) and every queued
    // still buffer, and empties the three queues.
    void freeAll();

    // The most recently returned pool entry; waits while the pool is empty and keepWaiting()
    // holds, counting each wait in *waits. False when the wait was given up.
    bool pop(BackBuffer &out, const std::function<bool()> &keepWaiting,
             std::atomic<uint32_t> *waits);
    void returnToPool(const BackBuffer &b);
    // Appends a finished video frame; with dropOlder the queued ones go back to the pool
    // first (their FrontBuffers through release). Returns the number moved.
    uint32_t pushVideo(const BackBuffer &b, bool dropOlder,
                       const std::function<void(FrontBuffer *)> &release);
    void pushStill(const BackBuffer &b);
    bool takeVideo(BackBuffer &out);
    bool takeStill(BackBuffer &out);
    // The record of the oldest queued video (still) frame, left queued; false when empty.
    bool peekVideo(WexocamFrameInfoExt *record) const;
    bool peekStill(WexocamFrameInfoExt *record) const;

    // Wakes a pop() so that it re-tests its condition.
    void wake();

    size_t poolSize() const;
    size_t videoSize() const;
    size_t stillSize() const;

private:
    mutable std::mutex mutex_; // protects the three queues
    std::condition_variable backFree_;
    std::deque<BackBuffer> pool_;
    std::deque<BackBuffer> video_;
    std::deque<BackBuffer> still_;
    std::vector<uint8_t *> owned_; // every buffer fill() allocated
};

} // namespace calvex
