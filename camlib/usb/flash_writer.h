#pragma once
// Flash programming through a camera's update interface: one verified block, the erase of a
// region, and a whole image written from zone address 0 and verified (or reloaded by the
// camera). USB cameras program 4096-byte blocks addressed in 256-byte pages and erase
// 64 KiB sectors; network cameras program 1024-byte blocks at byte addresses and erase a
// zone in one call.

#include <cstdint>
#include <functional>

#include "camlib/api/calvexcam_types.h"
#include "camlib/api/calvexcam.h"

struct IUpdate;
class BaseImpl;

namespace calvex
{
class Clock;

// What the writer needs of a camera.
struct FlashCamera {
    IUpdate *update = nullptr;
    bool network = false; // a network transport (model flag bits 45..48)
    Clock *clock = nullptr;
    // Asks the camera to reload its flash ("reloadflash"); the named write's result.
    std::function<HRESULT()> reload;
};

// The update interface, the kind and the clock of a camera object.
FlashCamera flashCameraOf(BaseImpl &camera, Clock &clock);

// The caller's running percentage and its report.
struct FlashProgress {
    double *value = nullptr;
    CalvexcamProgressCallback callback = nullptr;
    void *context = nullptr;
    // Adds delta and reports min(int(value), 100).
    void add(double delta) const;
};

// Regions beyond this many bytes would wrap the 8-bit sector index and 16-bit page address
// of a USB camera.
constexpr uint64_t kUsbFlashLimit = 16u * 1024 * 1024;
// How long a block write may keep the flash busy.
constexpr uint32_t kFlashBusyLimitMs = 3000;

} // namespace calvex

class FlashWriter
{
public:
    // Writes one block (the source padded with 0xFF to blockLength) and, unless noVerify,
    // reads it back and compares the source bytes; up to 5 attempts, then E_CRC. A source
    // longer than the block: E_INVALIDARG. A flash busy for 3000 ms: E_TIMEOUT.
    static HRESULT WriteBlock(IUpdate *update, bool noVerify, uint32_t zone, const void *source,
                              uint32_t sourceLength, uint32_t address, uint32_t blockLength,
                              calvex::Clock &clock);
    // Erases what a region of length bytes covers; step: percent per byte.
    static HRESULT EraseRegion(const calvex::FlashCamera &camera, uint32_t zone, uint32_t length,
                               const calvex::FlashProgress &progress, double step);
    // Writes length bytes from zone address 0, then verifies the region or, with reload,
    // asks the camera to reload its flash and waits 60 s.
    static HRESULT Program(const calvex::FlashCamera &camera, bool reload, uint32_t zone,
                           const uint8_t *data, uint32_t length,
                           const calvex::FlashProgress &progress, double step);
};
