#include "camlib/usb/usb_env.h"

#include <atomic>

#include "camlib/core/clock.h"
#include "camlib/usb/cusb.h"
#include "camlib/usb/libusb_backend.h"

namespace calvex
{

namespace
{

// Constant-initialised: valid whatever order the load code runs in.
// The user-name record lives in the device EEPROM; the device layer reads and writes it.
constexpr UsbEnv kRealEnv{nullptr, nullptr, UsbGetNameByDevice, UsbPutNameByDevice};
std::atomic<const UsbEnv *> g_env{nullptr};

} // namespace

const UsbEnv &currentUsbEnv()
{
    const UsbEnv *env = g_env.load(std::memory_order_acquire);
    return env ? *env : kRealEnv;
}

void setCurrentUsbEnv(const UsbEnv *env)
{
    g_env.store(env, std::memory_order_release);
}

UsbBackend &usbOf(const UsbEnv &env)
{
    return env.usb ? *env.usb : libusbBackend();
}

Clock &clockOf(const UsbEnv &env)
{
    return env.clock ? *env.clock : systemClock();
}

} // namespace calvex
