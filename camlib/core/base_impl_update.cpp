// The update interface: flash blocks, update mode, reboot, the firmware block channel and the
// programming of an on-camera device. USB cameras speak vendor requests; network transports
// reach their flash through the device's flash operation.

#include "camlib/core/base_impl.h"

#include <algorithm>

#include "camlib/core/clock.h"
#include "camlib/core/mcu_program.h"
#include "camlib/core/trace_log.h"
#include "camlib/usb/cam.h"
#include "camlib/usb/cusb.h"

namespace
{

constexpr uint8_t kReqFlashWrite = 0x31;
constexpr uint8_t kReqFlashRead = 0x32;
constexpr uint8_t kReqFlashErase = 0x33;
constexpr uint8_t kReqFlashBusy = 0x34;
constexpr uint8_t kReqUpdateMode = 0x35;
constexpr uint8_t kReqFwRead = 0x28;
constexpr uint8_t kReqFwWrite = 0x29;
constexpr uint8_t kReqReboot = 0xFE;
constexpr uint32_t kFwChunk = 64;
constexpr uint32_t kRwcBusy = 3;
constexpr uint32_t kRwcWrite = 5;
constexpr uint32_t kRwcRead = 4;
constexpr uint32_t kRwcErase = 6;
constexpr uint32_t kRwcBlockSize = 1;
constexpr uint32_t kRwcEraseTime = 0x54;
constexpr uint64_t kDefaultEraseMs = 3000; // a device that cannot tell its erase time
constexpr uint64_t kEraseWaitLimitMs = 300000;
constexpr uint32_t kErasePollMs = 100;

uint32_t zoneCommand(unsigned zone, uint32_t action)
{
    return (uint32_t(zone) << 24) | action;
}

calvex::Clock &clockOf(BaseImpl &camera)
{
    if (camera.usb)
        return camera.usb->clock();
    return camera.streamClock ? *camera.streamClock : calvex::systemClock();
}

} // namespace

HRESULT BaseImpl::FlashWrite(unsigned zone, const void *data, unsigned length, unsigned addr)
{
    if (usb) {
        if (length > 0xFFFF || (!data && length))
            return E_INVALIDARG;
        return usb->VenReq({0, kReqFlashWrite, 0, uint16_t(addr)}, const_cast<void *>(data),
                           uint16_t(length));
    }
    return cam->RwcFlash(zoneCommand(zone, kRwcWrite), addr, length,
                         static_cast<uint8_t *>(const_cast<void *>(data)));
}

HRESULT BaseImpl::FlashBusy(unsigned zone)
{
    if (usb) {
        uint8_t busy = 0xFF; // a failed read leaves it busy
        usb->VenReq({1, kReqFlashBusy, 0, 0}, &busy, 1);
        return busy ? E_PENDING : S_OK;
    }
    return cam->RwcFlash(zoneCommand(zone, kRwcBusy), 0, 0, nullptr);
}

HRESULT BaseImpl::put_UpdateMode(int mode)
{
    if (!usb)
        return E_NOTIMPL;
    return usb->VenReq({0, kReqUpdateMode, 0, uint16_t(mode)}, nullptr, 0);
}

HRESULT BaseImpl::Reboot()
{
    if (!usb)
        return E_NOTIMPL;
    usb->clock().SleepMs(30);
    return usb->VenReq({0, kReqReboot, 0, 0}, nullptr, 0);
}

HRESULT BaseImpl::FlashRead(unsigned zone, void *data, unsigned length, unsigned addr)
{
    if (usb) {
        if (length > 0xFFFF || (!data && length))
            return E_INVALIDARG;
        uint32_t count = 0;
        const int32_t hr =
            usb->VenReq({1, kReqFlashRead, 0, uint16_t(addr)}, data, uint16_t(length), &count);
        if (hr < 0)
            return hr;
        return count == length ? S_OK : E_FAIL; // a short read-back is no read-back
    }
    return cam->RwcFlash(zoneCommand(zone, kRwcRead), addr, length, static_cast<uint8_t *>(data));
}

HRESULT BaseImpl::FlashErase(unsigned zone, unsigned block)
{
    if (usb) {
        uint8_t reply = 0;
        return usb->VenReq({1, kReqFlashErase, 0, uint16_t(block & 0xFF)}, &reply, 1);
    }
    int32_t hr;
    if (zone == 255 || zone == 3) {
        hr = cam->RwcFlash(zoneCommand(zone, kRwcErase), 0, 0, nullptr);
    } else {
        const int32_t size = cam->RwcFlash(zoneCommand(zone, kRwcBlockSize), 0, 0, nullptr);
        if (size < 0)
            return size;
        hr = cam->RwcFlash(zoneCommand(zone, kRwcErase), (block & 0xFF) * uint32_t(size),
                           uint32_t(size), nullptr);
    }
    if (hr < 0)
        return hr;
    // The device states in seconds how long it may answer E_TIMEOUT ("still erasing") before the
    // erase counts as failed; that clock starts at its first E_TIMEOUT, so time it spent
    // answering plain "busy" does not count, and a device inside its stated time is waited
    // for however long that is. Only the time spent on answers that are neither idle nor
    // E_TIMEOUT (busy for ever, or gone) counts against kEraseWaitLimitMs.
    calvex::Clock &clock = clockOf(*this);
    bool timing = false;
    uint64_t timeoutSince = 0;
    uint64_t otherMs = 0; // time spent on answers other than 0 and E_TIMEOUT
    bool lastWasOther = false;
    uint64_t last = clock.monotonicMs();
    for (;;) {
        const int32_t seconds = cam->RwcFlash(kRwcEraseTime, 0, 0, nullptr);
        const uint64_t limitMs = seconds >= 0 ? uint64_t(seconds) * 1000 : kDefaultEraseMs;
        const int32_t busy = cam->RwcFlash(zoneCommand(zone, kRwcBusy), 0, 0, nullptr);
        if (busy == 0)
            return S_OK;
        const uint64_t now = clock.monotonicMs();
        if (lastWasOther)
            otherMs += now - last;
        last = now;
        lastWasOther = busy != E_TIMEOUT;
        if (busy == E_TIMEOUT) {
            if (!timing) {
                timing = true;
                timeoutSince = now;
            } else if (now - timeoutSince > limitMs) {
                return E_TIMEOUT;
            }
        } else if (otherMs >= kEraseWaitLimitMs) {
            calvex::logInfo("%s: no end, %llu ms, hr = 0x%08x", "FlashErase",
                            static_cast<unsigned long long>(otherMs), unsigned(busy));
            return E_TIMEOUT;
        }
        clock.SleepMs(kErasePollMs);
    }
}

HRESULT BaseImpl::bFWWrite(unsigned length, const void *data)
{
    calvex::logInfo("%s: %u", "bFWWrite", length);
    if (!usb)
        return E_NOTIMPL;
    if (!data && length)
        return E_POINTER;
    const auto *bytes = static_cast<const uint8_t *>(data);
    for (uint32_t offset = 0; offset < length; offset += kFwChunk) {
        const uint32_t chunk = std::min(kFwChunk, length - offset);
        uint32_t count = 0;
        const int32_t hr = usb->VenReq({0, kReqFwWrite, uint16_t(offset & 0xFFFF), 0},
                                       const_cast<uint8_t *>(bytes + offset), uint16_t(chunk),
                                       &count);
        if (hr < 0)
            return hr;
        if (count != chunk)
            return 0;
    }
    return HRESULT(length);
}

HRESULT BaseImpl::bFWRead(unsigned length, void *data)
{
    calvex::logInfo("%s: %u", "bFWRead", length);
    if (!usb)
        return E_NOTIMPL;
    if (!data && length)
        return E_POINTER;
    auto *bytes = static_cast<uint8_t *>(data);
    for (uint32_t offset = 0; offset < length; offset += kFwChunk) {
        const uint32_t chunk = std::min(kFwChunk, length - offset);
        uint32_t count = 0;
        const int32_t hr =
            usb->VenReq({1, kReqFwRead, uint16_t(offset & 0xFFFF), uint16_t(offset >> 16)},
                        bytes + offset, uint16_t(chunk), &count);
        if (hr < 0)
            return hr;
        if (count != chunk)
            return 0;
    }
    return HRESULT(length);
}

HRESULT BaseImpl::ProgramMcu(int action, const void *image, CalvexcamMcuProgressCallback progress,
                             void *ctx)
{
    if (!usb)
        return E_NOTIMPL;
    if (!image)
        return E_POINTER;
    // Without a length of its own, the image is taken at its header's word.
    const auto *bytes = static_cast<const uint8_t *>(image);
    const uint32_t length = uint32_t(bytes[25]) | uint32_t(bytes[26]) << 8 |
                            uint32_t(bytes[27]) << 16 | uint32_t(bytes[28]) << 24;
    return ProgramMcuImage(action, image, length, progress, ctx);
}

HRESULT BaseImpl::ProgramMcuImage(int action, const void *image, uint32_t imageLength,
                                  CalvexcamMcuProgressCallback progress, void *ctx)
{
    if (!usb)
        return E_NOTIMPL;
    if (!image)
        return E_POINTER;
    return calvex::RunMcuProgram(*usb, action, static_cast<const uint8_t *>(image), imageLength,
                                 progress, ctx);
}
