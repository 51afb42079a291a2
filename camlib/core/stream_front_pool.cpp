/*
 * Sizes and allocates the frame buffers of a stream and moves them between a free and a ready
 * list. A buffer leaves the free list to be filled, is queued as ready, is taken by the consumer
 * and then released; while a caller holds it, it is on neither list, but table_ still owns it.
 * When a hand-back function is set, released and dropped buffers go to that function instead of
 * the free list. List changes happen under mutex_, while signals and hand-back calls come after it
 * is unlocked.
 */
#include "camlib/core/stream_front_pool.h"

#include <cstdlib>
#include <cstring>

#include "camlib/api/calvexcam_types.h"
#include "camlib/core/stream_geometry.h"
#include "camlib/core/trace_log.h"
#include "camlib/models/model_entry.h"

namespace calvex
{

namespace
{

constexpr uint64_t kNetworked = MODEL_FLAGS_GIGE | MODEL_FLAGS_ROI_GRID;
constexpr uint64_t kThreeByteRule = MODEL_FLAG_YUV444 | MODEL_FLAG_RGB888;
constexpr uint64_t kTwoByteRule =
    MODEL_FLAG_RAW10 | MODEL_FLAG_RAW12 | MODEL_FLAG_RAW14 | MODEL_FLAG_RAW16 | MODEL_FLAG_YUV411 |
    MODEL_FLAG_VUYY | MODEL_FLAG_GMCY12 | MODEL_FLAG_UYVY | MODEL_FLAG_RAW12PACK | MODEL_FLAG_RAW11;

void resolution(const WexocamModelV2 *model, uint32_t index, uint64_t &w, uint64_t &h)
{
    uint32_t w32 = 0, h32 = 0;
    streamResolution(model, index, w32, h32);
    w = w32;
    h = h32;
}

// Sizes are computed in 64 bits and saturate here, so an oversized result cannot wrap round to a
// small allocation.
uint32_t clampSize(uint64_t v)
{
    return v > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(v);
}

// After the ready list was drained: in cycle mode the dropped buffers go back to the device
// re-armed; otherwise they already sit on the free list and only the signal is set.
void returnDropped(FrontPool &pool, const std::function<void(FrontBuffer *)> &handBack,
                   FrontBuffer *const *back, uint32_t dropped)
{
    // Runs without the pool's mutex, because handBack may call into the pool again.
    if (handBack) {
        for (uint32_t i = 0; i < dropped; ++i) {
            FrontPool::rearm(back[i]);
            handBack(back[i]);
        }
    } else if (dropped) {
        pool.bufferFree.set();
    }
}

} // namespace

// Networked models get the frame size plus 8192 pixels of slack. Other models start from the table
// size, which is replaced only when it equals the plain formula for resolution 0; any other table
// value is kept as a special size. Example for a two-byte model of 1000 x 1000: a table size of
// 2016384 matches, so 500 x 500 at 2 bytes per pixel gives (250000 + 8192) * 2 = 516384.
uint32_t frontBufferSize(const FrontSizeInput &in)
{
    const uint64_t flags = in.model->flag;
    const uint64_t bpp = calvexPixelFormatBytes(in.format);
    if (flags & kNetworked) {
        uint32_t w = 0, h = 0;
        streamFrameSize(in.model, in.resIndex, in.binX, in.binY, w, h);
        return clampSize((uint64_t{w} * h + 8192) * bpp);
    }
    uint64_t w = 0, h = 0;
    resolution(in.model, in.resIndex, w, h);

    uint64_t w0 = 0, h0 = 0;
    resolution(in.model, 0, w0, h0);
    uint64_t size = EntryOf(in.model)->frameBufSize;
    if (flags & kThreeByteRule) {
        if (size == w0 * h0 * 3 + 0x6000)
            size = (w * h + 0x2000) * bpp;
    } else if (flags & kTwoByteRule) {
        if (size == w0 * h0 * 2 + 0x4000)
            size = (w * h + 0x2000) * bpp;
    } else if (in.resIndex != 0 && size == w0 * h0 + 0x2000) {
        size = w * h + 0x2000;
    }
    // A model-table size meant for a shallower format would let the transport write past
    // the buffer.
    const uint64_t needed = (w * h + 0x2000) * bpp;
    if (size < needed) {
        logInfo("%s: size = %llu, raised to %llu", "init_frontbuffer",
                static_cast<unsigned long long>(size), static_cast<unsigned long long>(needed));
        size = needed;
    }
    return clampSize(size);
}

FrontPool::FrontPool()
{
    // Both lists are circular with the head as sentinel, so an empty list is a head that points to
    // itself and linking needs no null checks.
    freeHead_.next = freeHead_.prev = &freeHead_;
    readyHead_.next = readyHead_.prev = &readyHead_;
}

FrontPool::~FrontPool()
{
    release();
}

void FrontPool::unlink(FrontBuffer *fb)
{
    // A null next marks a buffer that is on no list, which makes unlinking it a no-op. The links
    // are cleared below to keep that rule.
    if (!fb->next)
        return;
    fb->prev->next = fb->next;
    fb->next->prev = fb->prev;
    fb->next = fb->prev = nullptr;
}

// Passing a head inserts at the front of its list, passing head.prev appends at the end. The
// buffer must already be unlinked and the mutex held.
void FrontPool::insertAfter(FrontBuffer *pos, FrontBuffer *fb)
{
    fb->prev = pos;
    fb->next = pos->next;
    pos->next->prev = fb;
    pos->next = fb;
}

uint32_t FrontPool::length(const FrontBuffer &head)
{
    uint32_t n = 0;
    for (const FrontBuffer *p = head.next; p != &head; p = p->next)
        ++n;
    return n;
}

void FrontPool::rearm(FrontBuffer *fb)
{
    fb->pixelFormat = PIXELFORMAT_NONE;
    fb->roiFlag = fb->windowFlag = fb->status = 0;
    fb->trailerBytes = 0;
    fb->data = fb->base;
}

uint32_t FrontPool::allocate(uint32_t count, uint32_t size, int32_t allocFail)
{
    // Comes before the lock, since release takes the same mutex. It also clears the hand-back
    // function, so setCycle has to follow allocate.
    release();
    if (count > kCapacity)
        count = kCapacity;
    // aligned_alloc wants a size that is a multiple of the alignment: 5000 becomes 5120. The
    // buffer still records the requested size.
    const size_t bytes = (static_cast<size_t>(size) + 1023) & ~size_t{1023};
    std::lock_guard<std::mutex> lock(mutex_);
    for (uint32_t i = 0; i < count; ++i) {
        void *mem =
            static_cast<int32_t>(i) == allocFail ? nullptr : std::aligned_alloc(1024, bytes);
        if (!mem) {
            logError("%s: failed to malloc front buffer, %d", "init_frontbuffer",
                     static_cast<int>(i));
            // A failed allocation keeps the buffers made so far; the caller learns from the
            // returned count how many there are.
            break;
        }
        auto *fb = new FrontBuffer{};
        fb->base = static_cast<uint8_t *>(mem);
        fb->size = size;
        rearm(fb);
        table_[i] = fb;
        insertAfter(freeHead_.prev, fb);
        ++count_;
    }
    return count_;
}

void FrontPool::release()
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Frees through the table, so buffers that callers still hold go too. Nobody may use a buffer
    // after this.
    for (uint32_t i = 0; i < count_; ++i) {
        std::free(table_[i]->base);
        delete table_[i];
        table_[i] = nullptr;
    }
    count_ = 0;
    freeHead_.next = freeHead_.prev = &freeHead_;
    readyHead_.next = readyHead_.prev = &readyHead_;
    handBack_ = nullptr;
}

void FrontPool::setCycle(std::function<void(FrontBuffer *)> handBack)
{
    std::lock_guard<std::mutex> lock(mutex_);
    handBack_ = std::move(handBack);
}

FrontBuffer *FrontPool::takeFree()
{
    std::lock_guard<std::mutex> lock(mutex_);
    FrontBuffer *fb = freeHead_.next;
    if (fb == &freeHead_)
        return nullptr;
    unlink(fb);
    return fb;
}

void FrontPool::detach(FrontBuffer *fb)
{
    std::lock_guard<std::mutex> lock(mutex_);
    unlink(fb);
}

void FrontPool::releaseBuffer(FrontBuffer *fb)
{
    // The function is copied under the lock and called after it, so that it can use the pool
    // without deadlocking on the mutex.
    std::function<void(FrontBuffer *)> handBack;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (handBack_) {
            handBack = handBack_;
        } else {
            unlink(fb);
            // With frontEnd_ below 5 the buffer goes to the end and is reused last; from 5 on it
            // goes to the front and is the next one takeFree returns.
            insertAfter(frontEnd_ < 5 ? freeHead_.prev : &freeHead_, fb);
        }
    }
    if (handBack) {
        rearm(fb);
        handBack(fb);
        return;
    }
    bufferFree.set();
}

uint32_t FrontPool::queueReady(FrontBuffer *fb, bool drop)
{
    uint32_t dropped = 0;
    // Cannot overflow, because allocate never makes more than kCapacity buffers.
    FrontBuffer *back[kCapacity];
    std::function<void(FrontBuffer *)> handBack;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        handBack = handBack_;
        // Dropping empties the ready list before the new frame is added, so the consumer finds
        // only the latest one. The number dropped is returned.
        if (drop) {
            while (readyHead_.next != &readyHead_) {
                FrontBuffer *old = readyHead_.next;
                unlink(old);
                if (handBack)
                    back[dropped] = old;
                else
                    insertAfter(&freeHead_, old);
                ++dropped;
            }
        }
        unlink(fb);
        insertAfter(readyHead_.prev, fb);
    }
    returnDropped(*this, handBack, back, dropped);
    frameReady.set();
    return dropped;
}

FrontBuffer *FrontPool::takeOldest()
{
    std::lock_guard<std::mutex> lock(mutex_);
    FrontBuffer *fb = readyHead_.next;
    if (fb == &readyHead_)
        return nullptr;
    unlink(fb);
    return fb;
}

FrontBuffer *FrontPool::takeNewest()
{
    FrontBuffer *back[kCapacity];
    uint32_t dropped = 0;
    FrontBuffer *newest = nullptr;
    std::function<void(FrontBuffer *)> handBack;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        handBack = handBack_;
        if (readyHead_.prev == &readyHead_)
            return nullptr;
        // The newest is unlinked first, so the loop that follows drops only the older frames.
        newest = readyHead_.prev;
        unlink(newest);
        while (readyHead_.next != &readyHead_) {
            FrontBuffer *old = readyHead_.next;
            unlink(old);
            if (handBack)
                back[dropped] = old;
            else
                insertAfter(&freeHead_, old);
            ++dropped;
        }
    }
    returnDropped(*this, handBack, back, dropped);
    return newest;
}

uint32_t FrontPool::releaseAllReady()
{
    uint32_t n = 0;
    // The lock is taken anew for each step, so a frame queued meanwhile is released and counted as
    // well.
    while (FrontBuffer *fb = takeOldest()) {
        releaseBuffer(fb);
        ++n;
    }
    return n;
}

void FrontPool::requeueHead(FrontBuffer *fb)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        unlink(fb);
        // At the head, the buffer is the next one takeOldest returns, ahead of frames that arrived
        // later.
        insertAfter(&readyHead_, fb);
    }
    frameReady.set();
}

uint32_t FrontPool::freeCount() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return length(freeHead_);
}

uint32_t FrontPool::readyCount() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return length(readyHead_);
}

// Index 0 is the buffer takeFree would return next. The buffer stays on the list, and an index
// past the end gives null.
FrontBuffer *FrontPool::freeAt(uint32_t index) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    FrontBuffer *p = freeHead_.next;
    for (uint32_t i = 0; i < index && p != &freeHead_; ++i)
        p = p->next;
    return p == &freeHead_ ? nullptr : const_cast<FrontBuffer *>(p);
}

} // namespace calvex
