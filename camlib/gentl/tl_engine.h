#pragma once
// One acquisition run of a GenTL camera: the device's first data stream with the camera
// object's front buffers announced as its buffers, the new-buffer event, and a thread that
// hands each filled buffer on without copying it.

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

#include "camlib/core/front_buffer.h"
#include "camlib/gentl/gentl_c.h"

class TLModule;
class TLImpl;
class TLCam;

class TLEng
{
public:
    TLEng(TLImpl &owner, std::shared_ptr<TLCam> camera);
    ~TLEng();
    TLEng(const TLEng &) = delete;
    TLEng &operator=(const TLEng &) = delete;

    // Opens the stream, announces and queues the buffers, starts the acquisition and the
    // thread, each step only while no earlier one failed; the result is kept in status, also
    // when a step threw (E_OUTOFMEMORY for memory or a thread, else E_FAIL).
    void start(DEV_HANDLE device, FrontBuffer **buffers, uint32_t count);
    // Queues buffers the camera object has finished with; the mapped error of the first
    // failure, after which nothing more is queued.
    int32_t queue(FrontBuffer **buffers, uint32_t count);

    // True on the acquisition thread of an engine of owner (its auto exposure and its lost-
    // stream event run there).
    static bool OnLoopOf(const TLImpl *owner);

    int32_t status = 0;

private:
    // start's steps; they may throw.
    void startSteps(DEV_HANDLE device, FrontBuffer **buffers, uint32_t count);
    void loop();
    void onframe(FrontBuffer *buffer);

    TLModule *const module_;
    TLImpl &owner_;
    std::shared_ptr<TLCam> camera_;
    DS_HANDLE stream_ = nullptr;
    EVENT_HANDLE event_ = nullptr;
    std::atomic<uint8_t> run_{1};
    std::thread thread_;
};
