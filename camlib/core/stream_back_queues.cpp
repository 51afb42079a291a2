/*
 * Passes output buffers round a loop: fill() stocks the pool, pop() lends an entry out,
 * pushVideo() or pushStill() queues it once finished, takeVideo() or takeStill() gives it to the
 * consumer, and returnToPool() closes the loop. Entries are copied by value, so the memory from
 * fill() is tracked apart from them and freed only in freeAll(). When a queued entry is discarded,
 * its FrontBuffer goes through the caller's release function first.
 */
#include "camlib/core/stream_back_queues.h"

#include <chrono>
#include <cstdlib>

namespace calvex
{

BackQueues::~BackQueues()
{
    freeAll();
}

uint32_t BackQueues::fill(uint32_t count, uint32_t bytes)
{
    // aligned_alloc wants a size that is a multiple of the alignment: 1000 bytes become 1024, and
    // 1025 become 2048. The sum is made in size_t.
    const size_t rounded = (static_cast<size_t>(bytes) + 1023) & ~size_t{1023};
    uint32_t withBuffer = 0;
    std::lock_guard<std::mutex> lock(mutex_);
    for (uint32_t i = 0; i < count; ++i) {
        BackBuffer b;
        if (bytes) {
            b.buffer = static_cast<uint8_t *>(std::aligned_alloc(1024, rounded));
            if (b.buffer) {
                owned_.push_back(b.buffer);
                ++withBuffer;
            }
        }
        // The entry joins the pool even without memory, since raw mode passes 0 bytes and uses
        // entries only to carry a FrontBuffer.
        pool_.push_back(b);
    }
    return withBuffer;
}

uint32_t BackQueues::reset(const std::function<void(FrontBuffer *)> &release)
{
    uint32_t moved = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        while (!video_.empty()) {
            BackBuffer b = video_.back();
            video_.pop_back();
            // release runs while mutex_ is held, here and in the other methods that take it, so it
            // must not call back into these queues.
            if (b.front && release)
                release(b.front);
            b.front = nullptr;
            pool_.push_back(b);
            ++moved;
        }
        for (BackBuffer &b : still_) {
            if (b.front && release)
                release(b.front);
            b.front = nullptr;
            // An 'S' buffer was made for one still and is not in owned_, so it is freed here. An
            // 'N' entry had only its FrontBuffer, given up above, and is simply dropped.
            if (b.kind == 'S')
                std::free(b.buffer);
            else if (b.kind == 'B')
                pool_.push_back(b);
        }
        still_.clear();
    }
    backFree_.notify_all();
    return moved;
}

uint32_t BackQueues::flushVideo(const std::function<void(FrontBuffer *)> &release)
{
    uint32_t moved = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        while (!video_.empty()) {
            BackBuffer b = video_.front();
            video_.pop_front();
            if (b.front && release)
                release(b.front);
            b.front = nullptr;
            pool_.push_back(b);
            ++moved;
        }
    }
    if (moved)
        backFree_.notify_all();
    return moved;
}

void BackQueues::freeAll()
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Pool buffers through the list of what was allocated: an entry a caller took and
    // never gave back is not in any queue.
    for (uint8_t *buffer : owned_)
        std::free(buffer);
    // Cleared so that a second call, such as the destructor's after a stop, frees nothing twice.
    owned_.clear();
    // A queued one-still buffer was handed over to the queues; a raw still owns nothing.
    for (BackBuffer &b : still_) {
        if (b.kind == 'S')
            std::free(b.buffer);
    }
    for (auto *q : {&pool_, &video_, &still_})
        q->clear();
}

bool BackQueues::pop(BackBuffer &out, const std::function<bool()> &keepWaiting,
                     std::atomic<uint32_t> *waits)
{
    std::unique_lock<std::mutex> lock(mutex_);
    while (pool_.empty()) {
        // keepWaiting() is asked only while the pool is empty, and with the mutex held, so it must
        // not call these queues.
        if (!keepWaiting())
            return false;
        if (waits)
            ++*waits;
        // The stream's stop and pause wake this wait; the bound only re-tests the state.
        backFree_.wait_for(lock, std::chrono::milliseconds(50));
    }
    out = pool_.back();
    pool_.pop_back();
    return true;
}

void BackQueues::returnToPool(const BackBuffer &b)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The FrontBuffer pointer is cleared in the copy without being released; a caller still
        // holding one must release it itself.
        BackBuffer e = b;
        e.front = nullptr;
        pool_.push_back(e);
    }
    backFree_.notify_all();
}

uint32_t BackQueues::pushVideo(const BackBuffer &b, bool dropOlder,
                               const std::function<void(FrontBuffer *)> &release)
{
    uint32_t moved = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // With three frames queued, all three go back to the pool, 3 is returned and the new frame
        // is the only one left to pull.
        if (dropOlder) {
            while (!video_.empty()) {
                BackBuffer old = video_.front();
                video_.pop_front();
                if (old.front && release)
                    release(old.front);
                old.front = nullptr;
                pool_.push_back(old);
                ++moved;
            }
        }
        video_.push_back(b);
    }
    if (moved)
        backFree_.notify_all();
    return moved;
}

void BackQueues::pushStill(const BackBuffer &b)
{
    std::lock_guard<std::mutex> lock(mutex_);
    still_.push_back(b);
}

bool BackQueues::takeVideo(BackBuffer &out)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (video_.empty())
        return false;
    out = video_.front();
    video_.pop_front();
    return true;
}

bool BackQueues::takeStill(BackBuffer &out)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (still_.empty())
        return false;
    out = still_.front();
    still_.pop_front();
    return true;
}

bool BackQueues::peekVideo(WexocamFrameInfoExt *record) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (video_.empty())
        return false;
    *record = video_.front().frame;
    return true;
}

bool BackQueues::peekStill(WexocamFrameInfoExt *record) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (still_.empty())
        return false;
    *record = still_.front().frame;
    return true;
}

void BackQueues::wake()
{
    {
        // Taking the mutex, even for a moment, keeps the notify from falling between a pop()'s
        // test of its condition and the start of its wait, where it would be lost.
        std::lock_guard<std::mutex> lock(mutex_);
    }
    backFree_.notify_all();
}

size_t BackQueues::poolSize() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return pool_.size();
}
size_t BackQueues::videoSize() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return video_.size();
}
size_t BackQueues::stillSize() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return still_.size();
}

} // namespace calvex
