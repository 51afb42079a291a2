/*
 * Keeps running totals of queued and processed frames and samples them into a ring, all under one
 * mutex. Both counting calls raise their total first and sample second, so a sample includes the
 * frame that caused it. The limit decision compares the processed total with a sample about a
 * second old and counts the frame only when it lets it through.
 */
#include "camlib/core/stream_frame_rate.h"

namespace calvex
{

void FrameRateHistory::clear()
{
    std::lock_guard<std::mutex> lock(mutex_);
    firstMs_ = frames_ = processed_ = 0;
    head_ = count_ = 0;
}

const FrameRateHistory::Sample &FrameRateHistory::sampleLocked(unsigned age) const
{
    // head_ is the next slot to write, so the newest sample sits one behind it; adding kSamples
    // keeps the sum from going below zero. With head_ = 0 and age 0 this gives slot 10.
    return ring_[(head_ + kSamples - 1 - age) % kSamples];
}

void FrameRateHistory::addSampleLocked(uint32_t nowMs)
{
    if (count_ > 0 && nowMs - sampleLocked(0).timeMs < kSampleSpacingMs)
        return;
    ring_[head_] = Sample{nowMs, frames_, processed_};
    head_ = (head_ + 1) % kSamples;
    if (count_ < kSamples)
        ++count_;
}

void FrameRateHistory::onQueued(uint32_t nowMs)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (firstMs_ == 0)
        firstMs_ = nowMs;
    ++frames_;
    addSampleLocked(nowMs);
}

void FrameRateHistory::onProcessed(uint32_t nowMs)
{
    std::lock_guard<std::mutex> lock(mutex_);
    ++processed_;
    addSampleLocked(nowMs);
}

bool FrameRateHistory::limitSkips(uint32_t nowMs)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // With no sample yet there is nothing to measure against, so the first frame after clear
    // passes.
    if (limit_ != 0 && count_ > 0) {
        // The newest sample at least a second old, else the oldest one.
        const Sample *base = &sampleLocked(count_ - 1);
        for (unsigned age = 0; age < count_; ++age) {
            const Sample &s = sampleLocked(age);
            if (nowMs - s.timeMs >= 1000) {
                base = &s;
                break;
            }
        }
        const uint64_t done = static_cast<uint64_t>(processed_ - base->processed) * 1000;
        const uint64_t allowed = static_cast<uint64_t>(nowMs - base->timeMs) * limit_;
        // Both sides are scaled by 1000 to avoid a division. With limit 10 and a base 500 ms old,
        // 5 processed frames give 5000 >= 5000 and the frame is skipped; 4 let it through.
        if (done >= allowed)
            return true;
    }
    ++processed_;
    addSampleLocked(nowMs);
    return false;
}

void FrameRateHistory::setLimit(uint32_t fps)
{
    std::lock_guard<std::mutex> lock(mutex_);
    limit_ = fps;
}

uint32_t FrameRateHistory::limit() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return limit_;
}

FrameRateHistory::Snapshot FrameRateHistory::snapshot() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    Snapshot s;
    s.firstMs = firstMs_;
    s.frames = frames_;
    s.processed = processed_;
    s.count = count_;
    for (unsigned i = 0; i < count_; ++i)
        s.samples[i] = sampleLocked(count_ - 1 - i);
    return s;
}

} // namespace calvex
