/*
 * Declares the UsbBackend implementation that callers reach through libusbBackend(). Contexts,
 * handles and transfers come back as base-class pointers to objects that wrap libusb ones, so each
 * must be given back to this backend for release and not deleted by the caller.
 */
#pragma once
// The real USB backend over libusb-1.0.

#include "camlib/usb/usb_backend.h"

namespace calvex
{

class LibusbBackend final : public UsbBackend
{
public:
    // Pairs with destroyContext; handles opened from the context are closed before that.
    int createContext(UsbContext **context) override;
    void destroyContext(UsbContext *context) override;

    int listDevices(UsbContext *context, std::vector<UsbDeviceInfo> *devices) override;
    // On success *handle must later go to close.
    int open(UsbContext *context, uint8_t bus, uint8_t address, UsbDeviceHandle **handle) override;
    void close(UsbDeviceHandle *handle) override;
    int setAutoDetachKernelDriver(UsbDeviceHandle *handle, bool enable) override;
    int claimInterface(UsbDeviceHandle *handle, int interfaceNumber) override;
    int releaseInterface(UsbDeviceHandle *handle, int interfaceNumber) override;
    int resetDevice(UsbDeviceHandle *handle) override;
    int clearHalt(UsbDeviceHandle *handle, uint8_t endpoint) override;

    int controlTransfer(UsbDeviceHandle *handle, uint8_t requestType, uint8_t request,
                        uint16_t value, uint16_t index, uint8_t *data, uint16_t length,
                        uint32_t timeoutMs) override;
    // Refuses a length above 0x7FFFFFFF; transferred may be null.
    int bulkTransfer(UsbDeviceHandle *handle, uint8_t endpoint, uint8_t *data, uint32_t length,
                     uint32_t *transferred, uint32_t timeoutMs) override;

    UsbTransfer *allocTransfer() override;
    void freeTransfer(UsbTransfer *transfer) override;
    uint8_t *allocDeviceMemory(UsbDeviceHandle *handle, size_t length) override;
    void freeDeviceMemory(UsbDeviceHandle *handle, uint8_t *buffer, size_t length) override;
    // Returns once the transfer is queued; its callback reports the result while events are
    // handled.
    int submitTransfer(UsbTransfer *transfer) override;
    int cancelTransfer(UsbTransfer *transfer) override;

    int handleEvents(UsbContext *context, uint32_t timeoutMs, int *completed) override;

    bool hasHotplug() const override;
    // The id written to *registration is what hotplugDeregister takes.
    int hotplugRegister(UsbContext *context, unsigned events, int vendorId, int productId,
                        UsbHotplugCallback callback, void *userData, int *registration) override;
    void hotplugDeregister(UsbContext *context, int registration) override;
};

// The process's libusb backend; stateless, never destroyed.
UsbBackend &libusbBackend();

} // namespace calvex
