#include "camlib/usb/usb_env.h"

#include <atomic>

#include "camlib/core/clock.h"
#include "camlib/usb/libusb_backend.h"

namespace calvex
{

namespace
{

// \todo The user-name record is read and written by the device layer (device open plus
// EEPROM access); until it exists no record can be reached.
HRESULT noUserNameGet(UsbBackend &, const char *, char *)
{
    return E_NOTIMPL;
}
HRESULT noUserNamePut(UsbBackend &, const char *, const char *)
{
    return E_NOTIMPL;
}

// Constant-initialised: valid whatever order the load code runs in.
constexpr UsbEnv kRealEnv{nullptr, nullptr, noUserNameGet, noUserNamePut};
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
