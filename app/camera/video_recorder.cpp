#include "app/camera/video_recorder.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

int VideoRecorder::slotsFor(size_t frameBytes)
{
    const size_t fit = frameBytes ? kQueueBytes / frameBytes : size_t(kMaxSlots);
    return int(std::clamp<size_t>(fit, kMinSlots, kMaxSlots));
}

VideoRecorder::VideoRecorder(void *writer, WriteFn write, CloseFn close, size_t frameBytes,
                             int slots, FailureFn onFailure, FramesFn frames)
    : writer_(writer), write_(write), close_(close), frames_(frames), frameBytes_(frameBytes),
      slotLimit_(std::max(1, slots)), onFailure_(std::move(onFailure))
{
    thread_ = std::thread(&VideoRecorder::run, this);
}

VideoRecorder::~VideoRecorder()
{
    stop();
}

VideoRecorder::Slot *VideoRecorder::takeFreeSlot()
{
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
    Slot *slot = nullptr;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The file takes no more frames: the recording is over, not behind.
        if (writeFailed_)
            return false;
        slot = frame ? takeFreeSlot() : nullptr;
        if (!slot) {
            ++dropped_;
            return false;
        }
    }
    // The slot belongs to this thread until it is queued: the copy runs without the lock.
    std::memcpy(slot->data.get(), frame, frameBytes_);
    slot->ms = ms;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (writeFailed_) { // failed during the copy
            free_.push_back(slot);
            return false;
        }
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
        lock.unlock();
        // A failing writer leaves errno at the OS cause; it is cleared first so that a value
        // left by some earlier call is never taken for the cause.
        errno = 0;
        const bool ok = write_(writer_, slot->data.get(), slot->ms) == 0;
        const int cause = errno;
        lock.lock();
        free_.push_back(slot);
        if (ok) {
            ++written_;
            continue;
        }
        writeFailed_ = true;
        error_ = cause ? cause : EIO;
        // The writer refuses every frame after a failed one: what is still queued is let go.
        free_.insert(free_.end(), queued_.begin(), queued_.end());
        queued_.clear();
        break;
    }
    lock.unlock();
    // Asked before the failure is told, so that the owner's stop finds the answer. Only this
    // thread calls the writer until stop() has joined it.
    const int64_t inFile = frames_ ? frames_(writer_) : -1;
    lock.lock();
    framesInFile_ = inFile;
    lock.unlock();
    if (onFailure_)
        onFailure_();
    lock.lock();
    cv_.wait(lock, [this] { return stopping_; });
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
    errno = 0;
    const bool closed = close_(writer_) == 0;
    const int cause = errno;
    writer_ = nullptr;
    std::lock_guard<std::mutex> lock(mutex_);
    // A close after a failed write fails too; the write's cause is the one to tell.
    if (!closed && error_ == 0)
        error_ = cause ? cause : EIO;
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

uint64_t VideoRecorder::framesInFile() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return writeFailed_ && framesInFile_ >= 0 ? uint64_t(framesInFile_) : written_;
}

int VideoRecorder::error() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return error_;
}

bool VideoRecorder::writeFailed() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return writeFailed_;
}
