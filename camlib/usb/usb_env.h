#pragma once
// What the process-wide USB entry points (enumeration, open, names, replug, hot plug) reach
// outside the library: the USB stack, the clock, and the user-name record of a camera. The C
// exports have no context of their own, so they take the current environment and pass its
// parts down; the code below them never reads it. Tests install an environment over SimUsb
// and a VirtualClock.

#include <cstdint>

#include "camlib/api/calvexcam_types.h"

namespace calvex
{

class Clock;
class UsbBackend;

// Reads the user-name record of the USB camera with this id into name (64 bytes; the record
// may fill all 64 without a terminating NUL). S_OK or a failure code.
using UserNameGetFn = HRESULT (*)(UsbBackend &usb, const char *id, char name[64]);
// Writes the user-name record of the USB camera with this id. S_OK or a failure code.
using UserNamePutFn = HRESULT (*)(UsbBackend &usb, const char *id, const char *name);

struct UsbEnv {
    UsbBackend *usb = nullptr; // null: the process's libusb backend
    Clock *clock = nullptr;    // null: the system clock
    // The user-name record access of the device layer; null: no record can be reached.
    UserNameGetFn getName = nullptr;
    UserNamePutFn putName = nullptr;
};

// The environment the exports use: the installed one, else the real one.
const UsbEnv &currentUsbEnv();
// Installs env (not owned; must outlive its use). Null restores the real environment.
void setCurrentUsbEnv(const UsbEnv *env);

// The parts of env with their defaults filled in.
UsbBackend &usbOf(const UsbEnv &env);
Clock &clockOf(const UsbEnv &env);

} // namespace calvex
