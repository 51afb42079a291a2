/*
 * Writes, erases and verifies camera flash through IUpdate. The network flag in FlashCamera
 * selects the block size, the address unit and the erase method, and Program sends each block
 * through WriteBlock, which waits for the flash and retries a mismatch. Program does not erase, so
 * a caller that needs erased flash runs EraseRegion first. Both take step as percent per byte and
 * add to the caller's running value, so their steps have to share the 100 points.
 */
#include "camlib/usb/flash_writer.h"

#include <cstring>
#include <vector>

#include "camlib/core/base_impl.h"
#include "camlib/core/clock.h"

namespace calvex
{

namespace
{

constexpr uint32_t kUsbBlock = 4096;
// Counted in 256-byte pages, 4096 / 256 = 16, so USB block 3 goes to address 48.
constexpr uint32_t kUsbAddressStep = 16;
constexpr uint32_t kNetBlock = 1024;
constexpr uint32_t kUsbSector = 65536;
constexpr uint64_t kNetFlagMask = 0xFull << 45;
constexpr int kAttempts = 5;
constexpr uint32_t kPollMs = 10;
constexpr uint32_t kReloadWaitMs = 60000;

} // namespace

FlashCamera flashCameraOf(BaseImpl &camera, Clock &clock)
{
    FlashCamera out;
    out.update = static_cast<IUpdate *>(&camera);
    out.network = (camera.model->flag & kNetFlagMask) != 0;
    out.clock = &clock;
    BaseImpl *cam = &camera;
    // Raw pointers are kept here and in update and clock, so the camera and the clock must outlive
    // the returned FlashCamera.
    out.reload = [cam] { return cam->set_Name("reloadflash", nullptr, 0); };
    return out;
}

void FlashProgress::add(double delta) const
{
    if (value)
        *value += delta;
    if (callback) {
        const double v = value ? *value : 0.0;
        // Limited while still a double, so rounding or the extra reload point cannot report 101;
        // with no value the callback gets 0.
        callback(v > 100.0 ? 100 : static_cast<int>(v), context);
    }
}

} // namespace calvex

HRESULT FlashWriter::WriteBlock(IUpdate *update, bool noVerify, uint32_t zone,
                                const void *source, uint32_t sourceLength, uint32_t address,
                                uint32_t blockLength, calvex::Clock &clock)
{
    if (!update || (!source && sourceLength) || sourceLength > blockLength)
        return E_INVALIDARG;
    std::vector<uint8_t> block(blockLength, 0xFF);
    if (sourceLength)
        std::memcpy(block.data(), source, sourceLength);
    std::vector<uint8_t> readBack(blockLength);
    for (int attempt = 0; attempt < calvex::kAttempts; ++attempt) {
        HRESULT hr = update->FlashWrite(zone, block.data(), blockLength, address);
        if (hr < 0)
            return hr;
        clock.SleepMs(calvex::kPollMs);
        // A flash that never reports idle (or a camera that went away) ends the wait.
        const uint64_t deadline = clock.monotonicMs() + calvex::kFlashBusyLimitMs;
        // Every result but S_OK counts as busy, so a failing status query is also polled until the
        // deadline, which starts anew for each attempt.
        while (update->FlashBusy(zone) != S_OK) {
            if (clock.monotonicMs() >= deadline)
                return E_TIMEOUT;
            clock.SleepMs(calvex::kPollMs);
        }
        // Without a comparison nothing can ask for another attempt, so this path writes once.
        if (noVerify)
            return S_OK;
        std::fill(readBack.begin(), readBack.end(), uint8_t{0});
        hr = update->FlashRead(zone, readBack.data(), blockLength, address);
        if (hr < 0)
            return hr;
        if (hr != S_OK)
            return E_FAIL; // an incomplete read-back proves nothing
        if (std::memcmp(block.data(), readBack.data(), sourceLength) == 0)
            return S_OK;
    }
    return E_CRC;
}

HRESULT FlashWriter::EraseRegion(const calvex::FlashCamera &camera, uint32_t zone,
                                 uint32_t length, const calvex::FlashProgress &progress,
                                 double step)
{
    IUpdate *update = camera.update;
    if (camera.network) {
        const HRESULT hr = update->FlashErase(zone, 0);
        if (hr < 0)
            return hr;
        progress.add(length * step);
        return S_OK;
    }
    if (length > calvex::kUsbFlashLimit)
        return E_INVALIDARG;
    // The limit check above keeps this sum from wrapping. 100000 bytes give 165535 / 65536 = 2
    // sectors, and the 16 MiB limit gives 256, indexes 0 to 255.
    const uint32_t sectors = (length + calvex::kUsbSector - 1) / calvex::kUsbSector;
    HRESULT hr = update->FlashErase(zone, 0);
    if (hr < 0)
        return hr;
    // Zero length leaves here, before the division by sectors, with sector 0 already erased.
    if (sectors == 0)
        return S_OK;
    const double share = double(length) * step / sectors;
    progress.add(share);
    for (uint32_t s = 1; s < sectors; ++s) {
        camera.clock->SleepMs(calvex::kPollMs);
        hr = update->FlashErase(zone, s & 0xFF);
        if (hr < 0)
            return hr;
        progress.add(share);
    }
    return S_OK;
}

HRESULT FlashWriter::Program(const calvex::FlashCamera &camera, bool reload, uint32_t zone,
                             const uint8_t *data, uint32_t length,
                             const calvex::FlashProgress &progress, double step)
{
    IUpdate *update = camera.update;
    calvex::Clock &clock = *camera.clock;
    const uint32_t block = camera.network ? calvex::kNetBlock : calvex::kUsbBlock;
    const uint32_t addressStep = camera.network ? calvex::kNetBlock : calvex::kUsbAddressStep;
    if (!camera.network && length > calvex::kUsbFlashLimit)
        return E_INVALIDARG;
    // Writing earns the full share when the camera reloads, else half; the read-back below earns
    // the other half.
    const double f = reload ? 1.0 : 0.5;
    const uint32_t whole = length / block;
    const uint32_t rest = length % block;
    for (uint32_t k = 0; k < whole; ++k) {
        const HRESULT hr = WriteBlock(update, reload, zone, data + size_t(k) * block, block,
                                      k * addressStep, block, clock);
        if (hr < 0)
            return hr;
        progress.add(block * step * f);
    }
    if (rest) {
        // WriteBlock pads the tail to a full block: 5000 USB bytes go out as 4096 at address 0 and
        // 904 at address 16.
        const HRESULT hr = WriteBlock(update, reload, zone, data + size_t(whole) * block, rest,
                                      whole * addressStep, block, clock);
        if (hr < 0)
            return hr;
        progress.add(rest * step * f);
    }
    if (reload) {
        // A camera that does not know the request keeps its flash as written.
        if (!camera.reload || camera.reload() < 0)
            return S_OK;
        const uint64_t start = clock.monotonicMs();
        while (clock.monotonicMs() - start < calvex::kReloadWaitMs) {
            clock.SleepMs(1000);
            // Sixty sleeps of one second add about one point on top of length * step.
            progress.add(1.0 / 60.0);
        }
        return S_OK;
    }
    // The spare block makes room for the last read, which is a full block: 5000 USB bytes need two
    // reads, 8192 bytes, within 9096.
    std::vector<uint8_t> readBack(size_t(length) + block, 0);
    const uint32_t reads = whole + (rest ? 1 : 0);
    // Reading again after all writes also catches a block that a later write changed; a mismatch
    // here is not retried.
    for (uint32_t k = 0; k < reads; ++k) {
        const HRESULT hr =
            update->FlashRead(zone, readBack.data() + size_t(k) * block, block, k * addressStep);
        if (hr < 0)
            return hr;
        if (hr != S_OK)
            return E_FAIL;
        clock.SleepMs(calvex::kPollMs);
        progress.add((k < whole ? block : rest) * step * 0.5);
    }
    return std::memcmp(readBack.data(), data, length) == 0 ? S_OK : E_CRC;
}
