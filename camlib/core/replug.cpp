#include "camlib/core/replug.h"

#include <string>
#include <vector>

#include "camlib/core/camera_id.h"
#include "camlib/core/trace_log.h"
#include "camlib/models/model_table.h"
#include "camlib/usb/usb_backend.h"
#include "camlib/usb/ven_req.h"

namespace calvex
{

namespace
{

constexpr const char kTag[] = "replug";
constexpr const char kOpenTag[] = "UsbOpen";

struct OpenedDevice {
    UsbContext *context = nullptr;
    UsbDeviceHandle *handle = nullptr;
    uint16_t vendorId = 0;
    uint16_t productId = 0;
};

// Opens the device at the id's bus and address and reads its own vendor and product id.
// \todo Use the device layer's open once it exists; this selects the device the same way.
HRESULT openById(UsbBackend &usb, const std::string &id, OpenedDevice *dev)
{
    UsbCameraId usbId{};
    if (!ParseUsbCameraId(id.c_str(), &usbId))
        return E_INVALIDARG;
    int err = usb.createContext(&dev->context);
    if (err < 0 || !dev->context) {
        logError("%s: libusb_init, err = %d", kOpenTag, err);
        return err < 0 ? UsbErrorToHresult(err) : E_FAIL;
    }
    std::vector<UsbDeviceInfo> devices;
    usb.listDevices(dev->context, &devices);
    const UsbDeviceInfo *found = nullptr;
    for (const UsbDeviceInfo &info : devices) {
        if (info.bus == usbId.bus && info.address == usbId.address) {
            found = &info;
            break;
        }
    }
    HRESULT hr = E_FAIL;
    if (found) {
        err = usb.open(dev->context, found->bus, found->address, &dev->handle);
        if (err < 0) {
            logError("%s: libusb_open, err = %d", kOpenTag, err);
            dev->handle = nullptr;
            hr = UsbErrorToHresult(err);
        } else {
            dev->vendorId = found->vendorId;
            dev->productId = found->productId;
            hr = S_OK;
        }
    }
    if (hr < 0)
        logError("%s: hr = 0x%08x", kOpenTag, static_cast<unsigned>(hr));
    return hr;
}

void release(UsbBackend &usb, OpenedDevice &dev)
{
    if (dev.handle)
        usb.close(dev.handle);
    dev.handle = nullptr;
    if (dev.context)
        usb.destroyContext(dev.context);
    dev.context = nullptr;
}

} // namespace

HRESULT Replug(const char *id, UsbBackend &usb)
{
    if (!id || !*id)
        return E_INVALIDARG;
    const std::string camId = NormalizeCameraId(id);
    if (camId.empty() || camId[0] == '~')
        return E_NOTIMPL;

    OpenedDevice dev;
    const HRESULT hr = openById(usb, camId, &dev);
    if (hr < 0) {
        release(usb, dev);
        logError("%s: usb open, hr = 0x%08x", kTag, static_cast<unsigned>(hr));
        return hr;
    }
    // The bus and address select the device; whatever sits there now may be another device
    // than the one the id was made for. Reset only the camera the id names.
    UsbCameraId usbId{};
    ParseUsbCameraId(camId.c_str(), &usbId);
    if (dev.vendorId != usbId.vendorId || dev.productId != usbId.productId ||
        !FindModelEntry(dev.vendorId, dev.productId)) {
        logError("%s: device %04hx:%04hx is not the camera of %s, not reset", kTag, dev.vendorId,
                 dev.productId, camId.c_str());
        release(usb, dev);
        return E_INVALIDARG;
    }
    const int err = usb.resetDevice(dev.handle);
    usb.close(dev.handle);
    dev.handle = nullptr;
    logInfo("%s: libusb_reset_device, err = %d", kTag, err);
    release(usb, dev);
    if (err < 0)
        return UsbErrorToHresult(err);
    return 1;
}

} // namespace calvex
