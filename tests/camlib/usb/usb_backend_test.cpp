#include "camlib/usb/libusb_backend.h"

#include <vector>

#include <gtest/gtest.h>

namespace calvex
{
namespace
{

// The machine running the tests may have no USB bus at all (containers, CI): the real
// backend must then fail cleanly, never crash. With a bus, listing must agree with itself.
TEST(LibusbBackend, InitialisesAndListsWithoutCrashing)
{
    UsbBackend &usb = libusbBackend();
    UsbContext *ctx = nullptr;
    const int rc = usb.createContext(&ctx);
    if (rc < 0) {
        EXPECT_EQ(ctx, nullptr);
        return;
    }
    ASSERT_NE(ctx, nullptr);
    std::vector<UsbDeviceInfo> devices{UsbDeviceInfo{9, 9, 9, 9, 9}};
    const int count = usb.listDevices(ctx, &devices);
    if (count >= 0) {
        EXPECT_EQ(static_cast<size_t>(count), devices.size()) << "stale entries kept";
    }
    // Address 0 is never assigned to a configured device.
    UsbDeviceHandle *handle = nullptr;
    EXPECT_LT(usb.open(ctx, 0, 0, &handle), 0);
    EXPECT_EQ(handle, nullptr);
    usb.destroyContext(ctx);
}

TEST(LibusbBackend, RefusesMissingArgumentsAndUnsubmittedCancel)
{
    UsbBackend &usb = libusbBackend();
    EXPECT_EQ(usb.createContext(nullptr), kUsbErrorInvalidParam);
    EXPECT_EQ(usb.listDevices(nullptr, nullptr), kUsbErrorInvalidParam);
    EXPECT_EQ(usb.handleEvents(nullptr, 0, nullptr), kUsbErrorInvalidParam);
    UsbTransfer *t = usb.allocTransfer();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(usb.submitTransfer(t), kUsbErrorInvalidParam) << "no device handle";
    EXPECT_LT(usb.cancelTransfer(t), 0);
    usb.freeTransfer(t);
    int reg = 0;
    EXPECT_EQ(usb.hotplugRegister(nullptr, kUsbHotplugBoth, kUsbHotplugMatchAny,
                                  kUsbHotplugMatchAny, nullptr, nullptr, &reg),
              kUsbErrorInvalidParam);
}

} // namespace
} // namespace calvex
