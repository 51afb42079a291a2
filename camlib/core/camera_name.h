#pragma once
// The user-visible names of cameras by id: the user-name record of a USB camera and the name
// the GigE layer reports for a network camera.

#include <cstddef>

#include "camlib/api/calvexcam_types.h"

namespace calvex
{

struct UsbEnv;

// Longest name a camera keeps, without its NUL.
constexpr size_t kMaxCameraName = 63;

// The name of the camera of id into name (64 bytes, NUL-terminated, at most 63 characters).
// GigE ids: E_UNEXPECTED without a GigE manager, E_INVALIDARG when unknown. GenTL ids:
// E_NOTIMPL. Other ids, normalised: the USB user-name record. E_POINTER for a null name.
HRESULT GetCameraName(const char *id, char *name, const UsbEnv &env);
// The USB user-name record of id exactly as given (not normalised).
HRESULT GetUsbCameraName(const char *id, char *name, const UsbEnv &env);
// Writes the USB user-name record of id (normalised). E_INVALIDARG for a null or empty id
// and for a name of 64 characters or more, E_POINTER for a null name.
HRESULT PutCameraName(const char *id, const char *name, const UsbEnv &env);

} // namespace calvex
