#include "app/camera/video_recorder.h"

#include <algorithm>
#include <cstring>
#include <new>

int VideoRecorder::slotsFor(size_t frameBytes)
{
    const size_t fit = frameBytes ? kQueueBytes / frameBytes : size_t(kMaxSlots);
    return int(std::clamp<size_t>(fit, kMinSlots, kMaxSlots));
}

VideoRecorder::VideoRecorder(void *writer, WriteFn write, CloseFn close, size_t frameBytes,
                             int slots)
    : writer_(writer), write_(write), close_(close), frameBytes_(frameBytes),
      slotLimit_(std::max(1, slots))
{
    thread_ = std::thread(&VideoRecorder::run, this);
}

VideoRecorder::~VideoRecorder()
{
    stop();
}

VideoRecorder::Slot *VideoRecorder::takeFreeSlot()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_)
        return nullptr;
    if (!free_.empty()) {
        Slot *slot = free_.back();
        free_.pop_back();
        return slot;
    }
    if (int(slots_.size()) >= slotLimit_)
        return nullptr;
    // A slot is made only when every earlier one is queued: a backlog, not every frame.
    auto slot = std::make_unique<Slot>();
    slot->data.reset(new (std::nothrow) uint8_t[frameBytes_]);
    if (!slot->data)
        return nullptr;
    slots_.push_back(std::move(slot));
    return slots_.back().get();
}

bool VideoRecorder::push(const void *frame, int64_t ms)
{
    Slot *slot = frame ? takeFreeSlot() : nullptr;
    if (!slot) {
        countDropped();
        return false;
    }
    // The slot belongs to this thread until it is queued: the copy runs without the lock.
    std::memcpy(slot->data.get(), frame, frameBytes_);
    slot->ms = ms;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queued_.push_back(slot);
        ++accepted_;
    }
    cv_.notify_one();
    return true;
}

void VideoRecorder::countDropped()
{
    std::lock_guard<std::mutex> lock(mutex_);
    ++dropped_;
}

void VideoRecorder::run()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        cv_.wait(lock, [this] { return stopping_ || !queued_.empty(); });
        if (queued_.empty())
            return; // stopping, and every accepted frame is written
        Slot *slot = queued_.front();
        queued_.pop_front();
        const bool skip = writeFailed_;
        lock.unlock();
        // After a failed write the writer refuses every later frame; the rest are only
        // taken off the queue.
        const bool ok = skip || write_(writer_, slot->data.get(), slot->ms) == 0;
        lock.lock();
        if (!skip) {
            if (ok)
                ++written_;
            else
                writeFailed_ = true;
        }
        free_.push_back(slot);
    }
}

bool VideoRecorder::stop()
{
    if (stopped_)
        return result_;
    stopped_ = true;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    cv_.notify_one();
    thread_.join();
    const bool closed = close_(writer_) == 0;
    writer_ = nullptr;
    std::lock_guard<std::mutex> lock(mutex_);
    result_ = closed && !writeFailed_;
    return result_;
}

uint64_t VideoRecorder::accepted() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return accepted_;
}

uint64_t VideoRecorder::dropped() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return dropped_;
}

uint64_t VideoRecorder::written() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return written_;
}
