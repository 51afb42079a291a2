#pragma once
// The seam between the camera library and the USB stack. Every USB access of the library
// (enumeration, open, vendor requests, bulk frame grabs, hot plug) goes through a UsbBackend,
// so the same code runs over libusb (LibusbBackend) and over the simulated devices of the
// tests (SimUsb).
//
// The shape follows libusb-1.0: contexts, a device list, device handles, synchronous control
// and bulk transfers, asynchronous transfers whose completions run inside the event pump on
// the pumping thread, and hot-plug callbacks delivered by the same pump. Errors are libusb's
// negative codes (kUsbError* below); the mapping to result codes lives with the transport.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace calvex
{

// libusb's error codes, by value. 0 is success; transfer functions return a byte count >= 0.
constexpr int kUsbSuccess = 0;
constexpr int kUsbErrorIo = -1;
constexpr int kUsbErrorInvalidParam = -2;
constexpr int kUsbErrorAccess = -3;
constexpr int kUsbErrorNoDevice = -4;
constexpr int kUsbErrorNotFound = -5;
constexpr int kUsbErrorBusy = -6;
constexpr int kUsbErrorTimeout = -7;
constexpr int kUsbErrorOverflow = -8;
constexpr int kUsbErrorPipe = -9;
constexpr int kUsbErrorInterrupted = -10;
constexpr int kUsbErrorNoMem = -11;
constexpr int kUsbErrorNotSupported = -12;
constexpr int kUsbErrorOther = -99;

// Completion status of an asynchronous transfer (libusb's numbering).
enum class UsbTransferStatus : uint8_t {
    Completed = 0,
    Error = 1,
    TimedOut = 2,
    Cancelled = 3,
    Stall = 4,
    NoDevice = 5,
    Overflow = 6,
};

enum class UsbTransferType : uint8_t {
    Bulk,
    Interrupt,
};

// Endpoint direction bit: set for device-to-host (IN) endpoints and control requests.
constexpr uint8_t kUsbEndpointIn = 0x80;

// One device on the bus, as listed or announced by hot plug.
struct UsbDeviceInfo {
    uint8_t bus;
    uint8_t address;
    uint16_t vendorId;
    uint16_t productId;
    uint16_t bcdDevice;
};

// A private session of the USB stack. Devices opened in a context are pumped by that
// context's handleEvents. Backend-defined; callers only pass it back.
class UsbContext
{
public:
    virtual ~UsbContext() = default;
};

// An open device. Backend-defined; callers only pass it back.
class UsbDeviceHandle
{
public:
    virtual ~UsbDeviceHandle() = default;
};

// An asynchronous transfer. Allocate it with UsbBackend::allocTransfer, fill the request
// fields, submit it; after its completion it can be refilled and submitted again.
struct UsbTransfer {
    using Callback = void (*)(UsbTransfer *transfer);

    // Request, filled by the caller before submitTransfer.
    UsbDeviceHandle *handle = nullptr;
    uint8_t endpoint = 0; // with kUsbEndpointIn for IN endpoints
    UsbTransferType type = UsbTransferType::Bulk;
    uint8_t *buffer = nullptr;
    uint32_t length = 0;
    uint32_t timeoutMs = 0; // 0 = no timeout
    // Runs inside handleEvents on the pumping thread, once per submission. It may refill
    // and resubmit this or any other transfer; a synchronous transfer from it fails with
    // kUsbErrorBusy.
    Callback callback = nullptr;
    void *userData = nullptr;

    // Result, written by the backend before the callback runs.
    UsbTransferStatus status = UsbTransferStatus::Completed;
    uint32_t actualLength = 0;

    virtual ~UsbTransfer() = default;

protected:
    UsbTransfer() = default;
    UsbTransfer(const UsbTransfer &) = delete;
    UsbTransfer &operator=(const UsbTransfer &) = delete;
};

enum class UsbHotplugEvent : uint8_t {
    Arrived = 1,
    Left = 2,
};

// Runs inside handleEvents of the context it was registered on. It may deregister itself.
using UsbHotplugCallback = void (*)(UsbContext *context, const UsbDeviceInfo &device,
                                    UsbHotplugEvent event, void *userData);

constexpr int kUsbHotplugMatchAny = -1;

class UsbBackend
{
public:
    virtual ~UsbBackend() = default;

    // --- Contexts ---------------------------------------------------------------------
    virtual int createContext(UsbContext **context) = 0;
    // Drops its hot-plug registrations. Close every handle opened in it first, and no thread
    // may be pumping it.
    virtual void destroyContext(UsbContext *context) = 0;

    // --- Devices ----------------------------------------------------------------------
    // Replaces *devices with the devices present now; returns their count or an error.
    virtual int listDevices(UsbContext *context, std::vector<UsbDeviceInfo> *devices) = 0;
    // Opens the device at (bus, address). kUsbErrorNotFound when none is there.
    virtual int open(UsbContext *context, uint8_t bus, uint8_t address,
                     UsbDeviceHandle **handle) = 0;
    // Frees the handle. No transfer on it may be in flight.
    virtual void close(UsbDeviceHandle *handle) = 0;
    // Lets the stack detach a kernel driver while an interface is claimed.
    virtual int setAutoDetachKernelDriver(UsbDeviceHandle *handle, bool enable) = 0;
    virtual int claimInterface(UsbDeviceHandle *handle, int interfaceNumber) = 0;
    virtual int releaseInterface(UsbDeviceHandle *handle, int interfaceNumber) = 0;
    // Port reset. kUsbErrorNotFound means the device re-enumerated and the handle is stale.
    virtual int resetDevice(UsbDeviceHandle *handle) = 0;
    virtual int clearHalt(UsbDeviceHandle *handle, uint8_t endpoint) = 0;

    // --- Synchronous transfers --------------------------------------------------------
    // One control transfer. The direction is bit 7 of requestType. Returns the bytes moved
    // (>= 0) or an error; timeoutMs 0 waits forever.
    virtual int controlTransfer(UsbDeviceHandle *handle, uint8_t requestType, uint8_t request,
                                uint16_t value, uint16_t index, uint8_t *data, uint16_t length,
                                uint32_t timeoutMs) = 0;
    // One bulk transfer; *transferred receives the bytes moved even on timeout.
    virtual int bulkTransfer(UsbDeviceHandle *handle, uint8_t endpoint, uint8_t *data,
                             uint32_t length, uint32_t *transferred, uint32_t timeoutMs) = 0;

    // --- Asynchronous transfers -------------------------------------------------------
    virtual UsbTransfer *allocTransfer() = 0;
    // The transfer must not be in flight.
    virtual void freeTransfer(UsbTransfer *transfer) = 0;
    // Device memory for transfer buffers (zero-copy), or null when the device or the stack
    // does not offer it; callers then fall back to their own aligned heap block.
    virtual uint8_t *allocDeviceMemory(UsbDeviceHandle *handle, size_t length) = 0;
    virtual void freeDeviceMemory(UsbDeviceHandle *handle, uint8_t *buffer, size_t length) = 0;
    // kUsbErrorBusy when the transfer is already in flight, kUsbErrorNoDevice when the
    // device is gone.
    virtual int submitTransfer(UsbTransfer *transfer) = 0;
    // Asks for a Cancelled completion. kUsbErrorNotFound when the transfer is not in flight,
    // already complete or already cancelled. The completion still runs inside handleEvents.
    virtual int cancelTransfer(UsbTransfer *transfer) = 0;

    // --- Event pump -------------------------------------------------------------------
    // Runs due completions and hot-plug callbacks of the context on this thread. Returns
    // after handling some events, when *completed (if given) is non-zero, or after timeoutMs.
    virtual int handleEvents(UsbContext *context, uint32_t timeoutMs, int *completed) = 0;

    // --- Hot plug ---------------------------------------------------------------------
    virtual bool hasHotplug() const = 0;
    // events: UsbHotplugEvent values or-ed together (they are single bits; kUsbHotplugBoth
    // for both). vendorId, productId: kUsbHotplugMatchAny or an id. *registration receives the id
    // to deregister with.
    virtual int hotplugRegister(UsbContext *context, unsigned events, int vendorId, int productId,
                                UsbHotplugCallback callback, void *userData, int *registration) = 0;
    // Also wakes a thread blocked in handleEvents of the context, which then returns.
    virtual void hotplugDeregister(UsbContext *context, int registration) = 0;
};

constexpr unsigned usbHotplugMask(UsbHotplugEvent event)
{
    return static_cast<unsigned>(event);
}
constexpr unsigned kUsbHotplugBoth =
    usbHotplugMask(UsbHotplugEvent::Arrived) | usbHotplugMask(UsbHotplugEvent::Left);

} // namespace calvex
