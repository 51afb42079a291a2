#pragma once
// The raw frame buffers of a streaming camera: a table of up to 1024 FrontBuffers, the free
// list and the ready list (doubly linked through the buffers, with head sentinels) under one
// mutex, and the two hand-over signals between the grab side and the pipeline thread.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>

#include "camlib/core/base_impl_signal.h"
#include "camlib/core/front_buffer.h"

struct WexocamModelV2;

namespace calvex
{

// Inputs of the raw buffer size.
struct FrontSizeInput {
    const WexocamModelV2 *model = nullptr;
    uint32_t resIndex = 0;
    uint8_t format = 0;
    uint8_t binX = 1; // the device's binning factors (networked cameras)
    uint8_t binY = 1;
};
// Size of one raw buffer for the current resolution and format. A USB size below
// (w x h + 0x2000) x bytes per pixel is raised to it (and logged): a buffer must hold a
// whole frame of the current format.
uint32_t frontBufferSize(const FrontSizeInput &in);

class FrontPool
{
public:
    static constexpr uint32_t kCapacity = 1024;

    FrontPool();
    ~FrontPool();
    FrontPool(const FrontPool &) = delete;
    FrontPool &operator=(const FrontPool &) = delete;

    // Allocates count buffers of size bytes (1024-aligned) in table order, each on the free
    // list re-armed; stops at the first failed allocation. Returns the number allocated.
    // allocFail (tests) makes the allocation of that index fail.
    uint32_t allocate(uint32_t count, uint32_t size, int32_t allocFail = -1);
    // Frees every buffer and empties both lists.
    void release();

    // The table and its allocated length, for the device's StartCam.
    FrontBuffer **table() { return table_; }
    uint32_t count() const { return count_; }

    // Front-end length: below 5 a released buffer goes to the tail of the free list (buffers
    // rotate), from 5 on to its head (the warm one is reused first).
    void setFrontEndLength(uint32_t length) { frontEnd_ = length; }
    // Cycle mode: released buffers go back to the device through handBack instead.
    void setCycle(std::function<void(FrontBuffer *)> handBack);
    bool cycle() const { return static_cast<bool>(handBack_); }

    // Takes the first free buffer; null when none is free.
    FrontBuffer *takeFree();
    // Takes a given buffer out of whatever list holds it.
    void detach(FrontBuffer *fb);
    // Gives a buffer back as free (release rule above) and sets the buffer-free signal.
    void releaseBuffer(FrontBuffer *fb);
    // Appends to the ready list; with drop, older ready buffers go to the front of the free
    // list first. Sets the frame-ready signal. Returns the number dropped.
    uint32_t queueReady(FrontBuffer *fb, bool drop);
    FrontBuffer *takeOldest();
    // Takes the newest ready buffer; the older ones go to the front of the free list.
    FrontBuffer *takeNewest();
    // Releases every ready buffer; returns how many.
    uint32_t releaseAllReady();
    // Puts a buffer back at the head of the ready list (a frame the pipeline could not take).
    void requeueHead(FrontBuffer *fb);

    uint32_t freeCount() const;
    uint32_t readyCount() const;
    // Free buffers in list order (tests and traces).
    FrontBuffer *freeAt(uint32_t index) const;

    Signal bufferFree{1};
    Signal frameReady{0};

    // Clears the buffer for a new frame: format none, flags and trailer cleared, data = base.
    static void rearm(FrontBuffer *fb);

private:
    // Caller holds mutex_.
    static void unlink(FrontBuffer *fb);
    static void insertAfter(FrontBuffer *pos, FrontBuffer *fb);
    static uint32_t length(const FrontBuffer &head);

    mutable std::mutex mutex_; // protects both lists
    FrontBuffer freeHead_{};
    FrontBuffer readyHead_{};
    FrontBuffer *table_[kCapacity] = {};
    uint32_t count_ = 0;
    uint32_t frontEnd_ = 4;
    std::function<void(FrontBuffer *)> handBack_;
};

} // namespace calvex
