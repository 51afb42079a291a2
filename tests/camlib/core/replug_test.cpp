/*
 * Runs Replug against a simulated USB bus: the id gives bus, address, vendor and product, and a
 * camera that matches all of them is opened, reset once and closed. Each test puts a device on the
 * bus, or leaves the address empty, then reads the return value, the device's counters and the
 * captured log. A return of 1 stands for a completed reset.
 */
#include "camlib/core/replug.h"

#include <gtest/gtest.h>

#include "camlib/usb/ven_req.h"
#include "tests/support/enum_test_models.h"

namespace calvex::test
{
namespace
{

class ReplugTest : public ::testing::Test
{
protected:
    EnumTestEnv t;
};

TEST_F(ReplugTest, IdsThatNameNoUsbCameraAreRefused)
{
    const struct {
        const char *id;
        HRESULT hr;
    } cases[] = {
        {nullptr, E_INVALIDARG}, {"", E_INVALIDARG},  {"$", E_NOTIMPL},
        {"~k1", E_NOTIMPL},      {"@~k1", E_NOTIMPL},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Replug(c.id, t.usb), c.hr) << (c.id ? c.id : "(null)");
}

TEST_F(ReplugTest, MatchingCameraIsResetOnceAndReleased)
{
    t.usb.addDevice(usbDevice(1, 5, kEnumPidA));
    // The $ prefix and the options after the semicolon do not prevent the match.
    EXPECT_EQ(Replug("$wx-1-5-0547-1a2b;ae=false", t.usb), 1);
    const SimDeviceCounters counters = t.usb.counters(1, 5);
    EXPECT_EQ(counters.resets, 1);
    EXPECT_EQ(counters.openHandles, 0);
    EXPECT_TRUE(t.log.contains("replug: libusb_reset_device, err = 0"));
}

// Bus and address select the device; what sits there may not be the camera of the id.
TEST_F(ReplugTest, OtherDeviceAtTheAddressIsNotReset)
{
    const struct {
        const char *id;
        UsbDeviceInfo device;
    } cases[] = {
        {"wx-1-5-0547-1a2b", usbDevice(1, 5, kEnumPidB)},                // other product
        {"wx-1-5-0000-1a2b", usbDevice(1, 5, kEnumPidA)},                // other vendor
        {"wx-1-5-1234-1a2f", usbDevice(1, 5, kEnumPidUnlisted, 0x1234)}, // no model
    };
    // Each round reuses bus 1, address 5, so the device is removed at the end. The log is cleared
    // first because a refusal line from the previous round would otherwise satisfy the check
    // below.
    for (const auto &c : cases) {
        t.usb.addDevice(c.device);
        t.log.clear();
        EXPECT_EQ(Replug(c.id, t.usb), E_INVALIDARG) << c.id;
        const SimDeviceCounters counters = t.usb.counters(1, 5);
        EXPECT_EQ(counters.resets, 0) << c.id;
        EXPECT_EQ(counters.openHandles, 0) << c.id;
        EXPECT_FALSE(t.log.textsStartingWith("replug: device").empty()) << c.id;
        t.usb.removeDevice(1, 5, false);
    }
}

TEST_F(ReplugTest, OpenFailureIsLoggedAndReturned)
{
    EXPECT_EQ(Replug("wx-1-5-0547-1a2b", t.usb), E_FAIL); // nothing at that address
    EXPECT_TRUE(t.log.contains("replug: usb open, hr = 0x80004005"));

    t.usb.addDevice(usbDevice(1, 5, kEnumPidA));
    t.usb.setFailure(1, 5, SimUsbOp::Open, kUsbErrorAccess);
    EXPECT_EQ(Replug("wx-1-5-0547-1a2b", t.usb), UsbErrorToHresult(kUsbErrorAccess));
    EXPECT_EQ(t.usb.counters(1, 5).resets, 0);
}

TEST_F(ReplugTest, ResetFailureIsMapped)
{
    // The handle is already open when the reset fails, so it must be closed on this path too.
    t.usb.addDevice(usbDevice(1, 5, kEnumPidA));
    t.usb.setFailure(1, 5, SimUsbOp::Reset, kUsbErrorNoDevice);
    EXPECT_EQ(Replug("wx-1-5-0547-1a2b", t.usb), UsbErrorToHresult(kUsbErrorNoDevice));
    EXPECT_EQ(t.usb.counters(1, 5).openHandles, 0);
}

} // namespace
} // namespace calvex::test
