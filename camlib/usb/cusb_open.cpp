// Opening and closing the USB device: the handle, the bulk transfers and their buffers, the
// session handshake and the start sequences.

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "camlib/api/calvexcam_types.h"
#include "camlib/core/cam_cfg.h"
#include "camlib/core/clock.h"
#include "camlib/core/lib_config.h"
#include "camlib/core/sys_env.h"
#include "camlib/core/trace_log.h"
#include "camlib/models/model_entry.h"
#include "camlib/usb/cusb.h"

using calvex::logError;
using calvex::logInfo;

namespace
{

constexpr uint32_t kReadyLimitMs = 2000;
constexpr uint8_t kReadyByte = 8;
constexpr uint32_t kBufferAlign = 1024;
constexpr uint16_t kOsReportValue = 0x4C49;

// A session word other than the previous one and other than 0 (0 would leave the register
// fields unmixed).
uint16_t drawSession(uint16_t previous)
{
    // One generator per thread, seeded on that thread's first draw, so concurrent opens need no
    // lock.
    thread_local std::mt19937 rng{std::random_device{}()};
    std::uniform_int_distribution<uint32_t> dist(1, 0xFFFF);
    uint16_t next = previous;
    while (next == previous)
        next = static_cast<uint16_t>(dist(rng));
    return next;
}

// The running kernel's major << 8 | minor, 0 when the release text has no three numbers.
uint16_t kernelVersionWord()
{
    std::string sysname;
    std::string release;
    if (!calvex::currentSysEnv().uname(sysname, release))
        return 0;
    unsigned short major = 0;
    unsigned short minor = 0;
    unsigned short patch = 0;
    if (std::sscanf(release.c_str(), "%hu.%hu.%hu", &major, &minor, &patch) != 3)
        return 0;
    // Release 5.15.0 gives 0x050F. Text after the third number, such as a distribution suffix,
    // does not matter.
    return static_cast<uint16_t>(major << 8 | (minor & 0xFF));
}

} // namespace

namespace calvex
{

// Scales the entry's block size by a percentage and rounds up to whole packets. At 100 percent the
// entry's size is returned untouched, without rounding; a null model gives 0.
uint32_t UsbBlockSize(const WexocamModelV2 *model, uint32_t percent)
{
    if (!model)
        return 0;
    const uint32_t base = EntryOf(model)->blockSize;
    if (percent == 100)
        return base;
    // These are the bulk packet sizes of USB 3 and high-speed USB 2. For a base of 100000 at 30
    // percent, 30000 is rounded up to 30720 with 1024-byte packets and to 30208 with 512-byte
    // ones.
    const uint32_t align = (model->flag & MODEL_FLAG_USB30) ? 1024u : 512u;
    // 32-bit arithmetic throughout, as the device firmware sizes its blocks.
    const uint32_t v = percent * base / 100;
    const uint32_t rounded = (v + align - 1) / align * align;
    // A percentage that scales to nothing, such as 0, falls back to the full size, so a model with
    // a block size never gets an empty block.
    return rounded == 0 ? base : rounded;
}

} // namespace calvex

// Creates the context, finds the device by bus and address, opens it and claims interface 0. On
// failure the context, and after a failed claim also the open handle, are left in the output
// arguments; the caller must release them, as NewHandle does.
int32_t UsbOpen(calvex::UsbBackend &backend, const char *id, calvex::UsbContext **context,
                calvex::UsbDeviceHandle **handle, uint16_t *vendorId, uint16_t *productId)
{
    unsigned short bus = 0;
    unsigned short address = 0;
    unsigned short vid = 0;
    unsigned short pid = 0;
    // Bus and address are decimal, the two ids hexadecimal, and all four must parse. This comes
    // before the context is created, so a malformed id leaves nothing to release.
    if (!id || std::sscanf(id, "wx-%hu-%hu-%04hx-%04hx", &bus, &address, &vid, &pid) < 4)
        return E_INVALIDARG;

    int err = backend.createContext(context);
    if (err < 0) {
        logError("%s: libusb_init, err = %d", "UsbOpen", err);
        return UsbErrorToHresult(err);
    }
    std::vector<calvex::UsbDeviceInfo> devices;
    const calvex::UsbDeviceInfo *found = nullptr;
    // A failed listing and a device that is no longer present both leave found null and end as
    // E_FAIL.
    if (backend.listDevices(*context, &devices) >= 0) {
        for (const calvex::UsbDeviceInfo &d : devices) {
            if (d.bus == bus && d.address == address) {
                found = &d;
                break;
            }
        }
    }
    int32_t hr = E_FAIL;
    if (found) {
        err = backend.open(*context, found->bus, found->address, handle);
        if (err < 0) {
            logError("%s: libusb_open, err = %d", "UsbOpen", err);
            *handle = nullptr;
            hr = UsbErrorToHresult(err);
        } else {
            // The ids come from the device; the id text only selects bus and address.
            *vendorId = found->vendorId;
            *productId = found->productId;
            hr = S_OK;
        }
    }
    if (hr < 0) {
        logError("%s: hr = 0x%08x", "UsbOpen", static_cast<unsigned>(hr));
        return hr;
    }
    // Must come before the claim, since the kernel driver is detached when the interface is
    // claimed.
    backend.setAutoDetachKernelDriver(*handle, true);
    err = backend.claimInterface(*handle, 0);
    if (err < 0) {
        hr = UsbErrorToHresult(err);
        logError("%s: libusb_claim_interface, err = %d", "UsbOpen", err);
        logError("%s: hr = 0x%08x", "UsbOpen", static_cast<unsigned>(hr));
        return hr;
    }
    logInfo("%s: ok", "UsbOpen");
    logInfo("%s: hr = 0x%08x", "UsbOpen", 0u);
    return S_OK;
}

int32_t CUsb::NewHandle()
{
    logInfo("%s", "NewHandle");
    // A context without a handle is left over from an earlier attempt. It is destroyed here
    // because UsbOpen stores a new one in the same member.
    if (context_ && !handle_) {
        backend_.destroyContext(context_);
        context_ = nullptr;
    }
    const int32_t hr = UsbOpen(backend_, deviceId_, &context_, &handle_, &vendorId_, &productId_);
    if (hr < 0) {
        // The handle is closed before its context, as libusb requires. Both members are null by
        // the time DelHandle runs.
        if (handle_) {
            backend_.close(handle_);
            handle_ = nullptr;
        }
        if (context_) {
            backend_.destroyContext(context_);
            context_ = nullptr;
        }
        DelHandle();
        return hr;
    }
    logInfo("%s", "PostNewHandle");
    // Needs the open handle. bOpenUSB later picks the start sequence by this level.
    firmwareLevel_ = GetRevision();
    return S_OK;
}

// Visits every possible slot instead of only transferCount_, so it also cleans up after a partial
// open or a changed count. Each pointer is cleared, which makes a second call harmless.
void CUsb::FreeTransfers()
{
    if (auxTransfer_) {
        backend_.freeTransfer(auxTransfer_);
        auxTransfer_ = nullptr;
    }
    for (uint32_t i = 0; i < calvex::kMaxTransfers; ++i) {
        if (transfers_[i]) {
            backend_.freeTransfer(transfers_[i]);
            transfers_[i] = nullptr;
        }
        if (buffers_[i]) {
            // The two kinds of memory have different release calls. Device memory is returned
            // through the handle with its size, so the handle must still be open and blockSize_
            // must still be the value used to allocate.
            if (deviceMemory_[i])
                backend_.freeDeviceMemory(handle_, buffers_[i], blockSize_);
            else
                std::free(buffers_[i]);
            buffers_[i] = nullptr;
            deviceMemory_[i] = false;
        }
    }
}

// Opens the handle if needed, allocates transfers and buffers, draws a session word, waits for the
// device to report ready and then runs the start sequence that suits its firmware level.
int32_t CUsb::bOpenUSB(uint8_t legacyStart)
{
    logInfo("%s", "bOpenUSB");
    if (!handle_) {
        const int32_t hr = NewHandle();
        if (!handle_)
            return hr < 0 ? hr : E_FAIL;
    }
    // Whatever an earlier open left is replaced.
    FreeTransfers();

    // Turns false at the first failed allocation and stops the loops below, so one cleanup path
    // serves them all.
    bool allocated = true;
    if (modelFlags() & MODEL_FLAG_EVENT_HARDWARE) {
        auxTransfer_ = backend_.allocTransfer();
        allocated = auxTransfer_ != nullptr;
    }
    for (uint32_t i = 0; allocated && i < transferCount_; ++i) {
        transfers_[i] = backend_.allocTransfer();
        allocated = transfers_[i] != nullptr;
    }
    // Device memory lets the controller write straight into the buffers; the kernel maps it
    // only in whole 512-byte packets.
    const bool zeroCopy =
        calvex::loadFacts().zeroCopySupported && cfg_ && cfg_->zerocopy && blockSize_ % 512 == 0;
    // aligned_alloc needs a size that is a multiple of the alignment: 1500 becomes 2048. A block
    // size of 0 counts as 1 and gives 1024.
    const size_t heapBytes = (static_cast<size_t>(blockSize_ ? blockSize_ : 1) + kBufferAlign - 1) /
                             kBufferAlign * kBufferAlign;
    for (uint32_t i = 0; allocated && i < transferCount_; ++i) {
        uint8_t *buffer = nullptr;
        if (zeroCopy) {
            buffer = backend_.allocDeviceMemory(handle_, blockSize_);
            if (buffer) {
                deviceMemory_[i] = true;
                logInfo("%s: devmem[%d] = %p, size = %u", "bOpenDevice", static_cast<int>(i),
                        static_cast<void *>(buffer), blockSize_);
            }
        }
        // Also reached when device memory runs out, so one open can mix both kinds; deviceMemory_
        // records which buffer is which.
        if (!buffer)
            buffer = static_cast<uint8_t *>(std::aligned_alloc(kBufferAlign, heapBytes));
        buffers_[i] = buffer;
        allocated = buffer != nullptr;
    }
    if (!allocated) {
        // Nothing of this open may outlive it: transfers, buffers and the handle go together.
        FreeTransfers();
        // Only after FreeTransfers, which needs the handle to return device memory.
        DelHandle();
        return E_OUTOFMEMORY;
    }

    // Drawn before bCheckSelf, which hands this word to the device.
    session_ = drawSession(session_);
    int32_t hr = bCheckSelf();
    if (hr < 0)
        return hr;

    if (c7415Mode_) {
        const uint16_t version = kernelVersionWord();
        logInfo("%s: %04hx, %04x", "bOSVer", version, static_cast<unsigned>(kOsReportValue));
        // The result is not checked, so a device that refuses the report does not stop the open.
        VenReq({0, 0x23, kOsReportValue, version}, nullptr, 0);
    }
    // From level 256 on, a single request starts the device and legacyStart has no effect. Below
    // that, the staged start runs only when the caller asks for it.
    if (firmwareLevel_ >= 256) {
        logInfo("%s", "bNewOpen");
        return VenReq({0, 0x87, 0, 0}, nullptr, 0);
    }
    if (!legacyStart)
        return S_OK;
    for (uint8_t stage : {1, 0, 1}) {
        hr = bLegacyInit(stage);
        if (hr < 0)
            return hr;
    }
    return S_OK;
}

// Polls until the first reply byte is the ready value. A failed transfer ends the wait at once; a
// reply with any other value is retried until the limit, which gives E_ACCESSDENIED.
int32_t CUsb::bCheckSelf()
{
    const uint64_t start = clock_.monotonicMs();
    for (;;) {
        // Checked before each request, so the total wait can exceed the limit by the last sleep
        // and transfer.
        if (clock_.monotonicMs() - start > kReadyLimitMs) {
            logError("%s: fail", "bCheckSelf");
            return E_ACCESSDENIED;
        }
        // The device learns the session word from this request, so it goes in clear.
        uint8_t reply[2] = {};
        uint32_t count = 0;
        const int32_t hr = VenReq({1, 0x16, session_, 0}, reply, 2, &count);
        if (hr < 0)
            return hr;
        if (count >= 1 && reply[0] == kReadyByte) {
            clock_.SleepMs(10);
            return S_OK;
        }
        // With quick replies, this spacing allows about ten tries within the limit.
        clock_.SleepMs(200);
    }
}
