/*
 * Adapts libusb-1.0 to the UsbBackend interface by wrapping its context, device handle and
 * transfer in subclasses of the interface's own types. A caller creates a context, finds a device,
 * opens it by bus and address, then uses synchronous transfers or submits asynchronous ones.
 * Completions and hot-plug events reach the caller's callbacks through transferDone and
 * hotplugFired, which libusb runs while some thread handles events. Handles must be closed before
 * their context is destroyed.
 */
#include "camlib/usb/libusb_backend.h"

#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include <libusb.h>

#include "camlib/core/never_destroyed.h"

namespace calvex
{

// Return codes from libusb are handed to callers as they are, so each kUsbError constant compared
// here must equal its libusb counterpart; a mismatch stops the build instead of misreporting an
// error at run time.
static_assert(kUsbErrorIo == LIBUSB_ERROR_IO, "libusb numbering");
static_assert(kUsbErrorInvalidParam == LIBUSB_ERROR_INVALID_PARAM, "libusb numbering");
static_assert(kUsbErrorAccess == LIBUSB_ERROR_ACCESS, "libusb numbering");
static_assert(kUsbErrorNoDevice == LIBUSB_ERROR_NO_DEVICE, "libusb numbering");
static_assert(kUsbErrorNotFound == LIBUSB_ERROR_NOT_FOUND, "libusb numbering");
static_assert(kUsbErrorBusy == LIBUSB_ERROR_BUSY, "libusb numbering");
static_assert(kUsbErrorTimeout == LIBUSB_ERROR_TIMEOUT, "libusb numbering");
static_assert(kUsbErrorOverflow == LIBUSB_ERROR_OVERFLOW, "libusb numbering");
static_assert(kUsbErrorPipe == LIBUSB_ERROR_PIPE, "libusb numbering");
static_assert(kUsbErrorInterrupted == LIBUSB_ERROR_INTERRUPTED, "libusb numbering");
static_assert(kUsbErrorNoMem == LIBUSB_ERROR_NO_MEM, "libusb numbering");
static_assert(kUsbErrorNotSupported == LIBUSB_ERROR_NOT_SUPPORTED, "libusb numbering");
static_assert(kUsbErrorOther == LIBUSB_ERROR_OTHER, "libusb numbering");
// transferDone and hotplugFired cast libusb's numbers straight into these enums, and
// hotplugRegister passes the event bits the other way.
static_assert(static_cast<int>(UsbTransferStatus::Overflow) == LIBUSB_TRANSFER_OVERFLOW,
              "libusb numbering");
static_assert(static_cast<int>(UsbTransferStatus::NoDevice) == LIBUSB_TRANSFER_NO_DEVICE,
              "libusb numbering");
static_assert(static_cast<int>(UsbTransferStatus::Cancelled) == LIBUSB_TRANSFER_CANCELLED,
              "libusb numbering");
static_assert(static_cast<int>(UsbHotplugEvent::Arrived) == LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED &&
                  static_cast<int>(UsbHotplugEvent::Left) == LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT,
              "libusb numbering");
static_assert(kUsbHotplugMatchAny == LIBUSB_HOTPLUG_MATCH_ANY, "libusb numbering");

namespace
{

struct HotplugRecord;

// One libusb session with its hot-plug registrations. The record map is keyed by the callback
// handle libusb returns, which is also the registration number the caller holds.
struct LibusbContext final : UsbContext {
    libusb_context *ctx = nullptr;
    // Protects hotplug: registrations come and go from any thread, including from inside
    // a hot-plug callback.
    std::mutex mutex;
    std::map<int, std::unique_ptr<HotplugRecord>> hotplug;
    // Deregistered records stay allocated until the context ends: another thread may be
    // inside the record's callback while the registration is being withdrawn.
    std::vector<std::unique_ptr<HotplugRecord>> retired;
};

// What hotplugFired needs to reach the caller. libusb keeps a raw pointer to it as user data, so
// its address must not change while it is registered; the map therefore holds it by unique_ptr.
struct HotplugRecord {
    LibusbContext *context;
    UsbHotplugCallback callback;
    void *userData;
};

struct LibusbHandle final : UsbDeviceHandle {
    libusb_device_handle *handle = nullptr;
};

struct LibusbTransfer final : UsbTransfer {
    libusb_transfer *xfer = nullptr;
};

LibusbContext *ctxOf(UsbContext *context)
{
    return static_cast<LibusbContext *>(context);
}
libusb_device_handle *devOf(UsbDeviceHandle *handle)
{
    return handle ? static_cast<LibusbHandle *>(handle)->handle : nullptr;
}

UsbDeviceInfo infoOf(libusb_device *device)
{
    UsbDeviceInfo info{};
    info.bus = libusb_get_bus_number(device);
    info.address = libusb_get_device_address(device);
    // If the descriptor cannot be read, the vendor, product and version numbers stay 0 while bus
    // and address are still filled in.
    libusb_device_descriptor desc{};
    // The descriptor is cached by libusb, so this also works for a device that has left.
    if (libusb_get_device_descriptor(device, &desc) == 0) {
        info.vendorId = desc.idVendor;
        info.productId = desc.idProduct;
        info.bcdDevice = desc.bcdDevice;
    }
    return info;
}

// libusb calls this when a submitted transfer ends for whatever reason, cancellation included. A
// status outside 0 to LIBUSB_TRANSFER_OVERFLOW becomes Error, so an unknown number is not cast
// into the enum. The callback comes last and nothing here touches the transfer after it, which
// lets the callback submit it again.
void LIBUSB_CALL transferDone(libusb_transfer *xfer)
{
    auto *transfer = static_cast<LibusbTransfer *>(xfer->user_data);
    const int status = xfer->status;
    transfer->status = status >= 0 && status <= LIBUSB_TRANSFER_OVERFLOW
                           ? static_cast<UsbTransferStatus>(status)
                           : UsbTransferStatus::Error;
    transfer->actualLength =
        xfer->actual_length > 0 ? static_cast<uint32_t>(xfer->actual_length) : 0u;
    if (transfer->callback)
        transfer->callback(transfer);
}

int LIBUSB_CALL hotplugFired(libusb_context *, libusb_device *device, libusb_hotplug_event event,
                             void *userData)
{
    auto *record = static_cast<HotplugRecord *>(userData);
    record->callback(record->context, infoOf(device), static_cast<UsbHotplugEvent>(event),
                     record->userData);
    // A nonzero result would make libusb drop the registration.
    return 0;
}

} // namespace

int LibusbBackend::createContext(UsbContext **context)
{
    if (!context)
        return kUsbErrorInvalidParam;
    *context = nullptr;
    // The unique_ptr frees the wrapper on either early return; ownership passes to the caller only
    // on success, and until then *context is null.
    auto c = std::make_unique<LibusbContext>();
    const int rc = libusb_init(&c->ctx);
    if (rc < 0)
        return rc;
    if (!c->ctx)
        return kUsbErrorOther;
    *context = c.release();
    return kUsbSuccess;
}

// Withdraws the remaining callbacks while the libusb context still exists, then frees their
// records. No other thread may be handling events or registering callbacks on this context by now,
// because the mutex goes away with it.
void LibusbBackend::destroyContext(UsbContext *context)
{
    if (!context)
        return;
    LibusbContext *c = ctxOf(context);
    {
        std::lock_guard<std::mutex> lock(c->mutex);
        for (auto &entry : c->hotplug)
            libusb_hotplug_deregister_callback(c->ctx, entry.first);
        c->hotplug.clear();
        c->retired.clear();
    }
    libusb_exit(c->ctx);
    delete c;
}

int LibusbBackend::listDevices(UsbContext *context, std::vector<UsbDeviceInfo> *devices)
{
    if (!context || !devices)
        return kUsbErrorInvalidParam;
    devices->clear();
    libusb_device **list = nullptr;
    const ssize_t count = libusb_get_device_list(ctxOf(context)->ctx, &list);
    if (count < 0)
        return static_cast<int>(count);
    for (ssize_t i = 0; i < count; ++i)
        devices->push_back(infoOf(list[i]));
    libusb_free_device_list(list, 1);
    return static_cast<int>(devices->size());
}

// Bus and address identify a device only while it stays attached, so the device list is read
// afresh here. The result stays kUsbErrorNotFound when no entry matches; a match replaces it with
// what libusb_open returned, and the search ends there even if the open failed.
int LibusbBackend::open(UsbContext *context, uint8_t bus, uint8_t address, UsbDeviceHandle **handle)
{
    if (!context || !handle)
        return kUsbErrorInvalidParam;
    *handle = nullptr;
    libusb_device **list = nullptr;
    const ssize_t count = libusb_get_device_list(ctxOf(context)->ctx, &list);
    if (count < 0)
        return static_cast<int>(count);
    int rc = kUsbErrorNotFound;
    for (ssize_t i = 0; i < count; ++i) {
        if (libusb_get_bus_number(list[i]) != bus || libusb_get_device_address(list[i]) != address)
            continue;
        libusb_device_handle *dev = nullptr;
        rc = libusb_open(list[i], &dev);
        if (rc == 0) {
            auto *h = new LibusbHandle;
            h->handle = dev;
            *handle = h;
        }
        break;
    }
    // An open handle holds its own reference to the device, so the list's references can be
    // dropped.
    libusb_free_device_list(list, 1);
    return rc;
}

void LibusbBackend::close(UsbDeviceHandle *handle)
{
    if (!handle)
        return;
    libusb_close(devOf(handle));
    delete static_cast<LibusbHandle *>(handle);
}

int LibusbBackend::setAutoDetachKernelDriver(UsbDeviceHandle *handle, bool enable)
{
    return libusb_set_auto_detach_kernel_driver(devOf(handle), enable ? 1 : 0);
}

int LibusbBackend::claimInterface(UsbDeviceHandle *handle, int interfaceNumber)
{
    return libusb_claim_interface(devOf(handle), interfaceNumber);
}

int LibusbBackend::releaseInterface(UsbDeviceHandle *handle, int interfaceNumber)
{
    return libusb_release_interface(devOf(handle), interfaceNumber);
}

int LibusbBackend::resetDevice(UsbDeviceHandle *handle)
{
    return libusb_reset_device(devOf(handle));
}

int LibusbBackend::clearHalt(UsbDeviceHandle *handle, uint8_t endpoint)
{
    return libusb_clear_halt(devOf(handle), endpoint);
}

int LibusbBackend::controlTransfer(UsbDeviceHandle *handle, uint8_t requestType, uint8_t request,
                                   uint16_t value, uint16_t index, uint8_t *data, uint16_t length,
                                   uint32_t timeoutMs)
{
    if (!handle)
        return kUsbErrorInvalidParam;
    return libusb_control_transfer(devOf(handle), requestType, request, value, index, data, length,
                                   timeoutMs);
}

int LibusbBackend::bulkTransfer(UsbDeviceHandle *handle, uint8_t endpoint, uint8_t *data,
                                uint32_t length, uint32_t *transferred, uint32_t timeoutMs)
{
    // libusb takes the length as a signed int; 0x80000000 would turn negative, so it is refused.
    if (!handle || length > 0x7FFFFFFFu)
        return kUsbErrorInvalidParam;
    int moved = 0;
    const int rc = libusb_bulk_transfer(devOf(handle), endpoint, data, static_cast<int>(length),
                                        &moved, timeoutMs);
    // Written on failure too: a transfer that times out may already have moved part of the data.
    if (transferred)
        *transferred = moved > 0 ? static_cast<uint32_t>(moved) : 0u;
    return rc;
}

UsbTransfer *LibusbBackend::allocTransfer()
{
    libusb_transfer *xfer = libusb_alloc_transfer(0);
    if (!xfer)
        return nullptr;
    auto *transfer = new LibusbTransfer;
    transfer->xfer = xfer;
    return transfer;
}

// The transfer must not be in flight: libusb forbids freeing one before its callback has run.
void LibusbBackend::freeTransfer(UsbTransfer *transfer)
{
    if (!transfer)
        return;
    auto *t = static_cast<LibusbTransfer *>(transfer);
    libusb_free_transfer(t->xfer);
    delete t;
}

uint8_t *LibusbBackend::allocDeviceMemory(UsbDeviceHandle *handle, size_t length)
{
    if (!handle || length == 0)
        return nullptr;
    return libusb_dev_mem_alloc(devOf(handle), length);
}

void LibusbBackend::freeDeviceMemory(UsbDeviceHandle *handle, uint8_t *buffer, size_t length)
{
    if (handle && buffer)
        libusb_dev_mem_free(devOf(handle), buffer, length);
}

// Refills the libusb transfer from the public fields on each submit, so a caller may change
// buffer, length or endpoint between submissions. Success only means that the transfer is queued;
// the outcome arrives in transferDone, and transfer and buffer must stay alive until then.
int LibusbBackend::submitTransfer(UsbTransfer *transfer)
{
    if (!transfer || !transfer->handle || transfer->length > 0x7FFFFFFFu)
        return kUsbErrorInvalidParam;
    // transferDone casts user_data back to LibusbTransfer, so t is passed below as that type and
    // not as its UsbTransfer base.
    auto *t = static_cast<LibusbTransfer *>(transfer);
    const int length = static_cast<int>(t->length);
    if (t->type == UsbTransferType::Interrupt)
        libusb_fill_interrupt_transfer(t->xfer, devOf(t->handle), t->endpoint, t->buffer, length,
                                       transferDone, t, t->timeoutMs);
    else
        libusb_fill_bulk_transfer(t->xfer, devOf(t->handle), t->endpoint, t->buffer, length,
                                  transferDone, t, t->timeoutMs);
    return libusb_submit_transfer(t->xfer);
}

// Only asks for cancellation. The transfer stays in use until transferDone has reported it.
int LibusbBackend::cancelTransfer(UsbTransfer *transfer)
{
    if (!transfer)
        return kUsbErrorInvalidParam;
    return libusb_cancel_transfer(static_cast<LibusbTransfer *>(transfer)->xfer);
}

int LibusbBackend::handleEvents(UsbContext *context, uint32_t timeoutMs, int *completed)
{
    if (!context)
        return kUsbErrorInvalidParam;
    timeval tv{};
    // 1500 ms becomes 1 s and 500000 us.
    tv.tv_sec = static_cast<time_t>(timeoutMs / 1000);
    tv.tv_usec = static_cast<suseconds_t>(timeoutMs % 1000) * 1000;
    return libusb_handle_events_timeout_completed(ctxOf(context)->ctx, &tv, completed);
}

bool LibusbBackend::hasHotplug() const
{
    return libusb_has_capability(LIBUSB_CAP_HAS_HOTPLUG) != 0;
}

int LibusbBackend::hotplugRegister(UsbContext *context, unsigned events, int vendorId,
                                   int productId, UsbHotplugCallback callback, void *userData,
                                   int *registration)
{
    if (!context || !callback || !registration || (events & kUsbHotplugBoth) == 0)
        return kUsbErrorInvalidParam;
    LibusbContext *c = ctxOf(context);
    auto record = std::make_unique<HotplugRecord>(HotplugRecord{c, callback, userData});
    // Held across the registration so that a callback deregistering itself at once finds
    // its record in the map.
    std::lock_guard<std::mutex> lock(c->mutex);
    libusb_hotplug_callback_handle id = 0;
    // Flags of 0 ask for no report of devices already attached, so libusb does not run the
    // callback inside this call, where the mutex is held. On failure the record is freed with its
    // unique_ptr.
    const int rc = libusb_hotplug_register_callback(
        c->ctx, static_cast<int>(events & kUsbHotplugBoth), 0, vendorId, productId,
        LIBUSB_HOTPLUG_MATCH_ANY, hotplugFired, record.get(), &id);
    if (rc < 0)
        return rc;
    c->hotplug[id] = std::move(record);
    *registration = id;
    return kUsbSuccess;
}

// An unknown or already withdrawn registration is ignored. hotplugFired runs without taking the
// mutex, so a callback may withdraw its own registration here.
void LibusbBackend::hotplugDeregister(UsbContext *context, int registration)
{
    if (!context)
        return;
    LibusbContext *c = ctxOf(context);
    std::lock_guard<std::mutex> lock(c->mutex);
    auto it = c->hotplug.find(registration);
    if (it == c->hotplug.end())
        return;
    libusb_hotplug_deregister_callback(c->ctx, registration);
    c->retired.push_back(std::move(it->second));
    c->hotplug.erase(it);
}

UsbBackend &libusbBackend()
{
    static NeverDestroyed<LibusbBackend> backend;
    return backend.get();
}

} // namespace calvex
