#pragma once
// USB replug: a port reset of the camera an id names, so that it re-enumerates.

#include "camlib/api/calvexcam_types.h"

namespace calvex
{

class UsbBackend;

// Resets the USB camera of id in a USB context of its own. The device at the id's bus and
// address is reset only when its own vendor and product id equal the id's and name a model
// of the table; any other device there is left alone (E_INVALIDARG).
// Results: E_INVALIDARG for a null or empty id, E_NOTIMPL for an empty normalised id or a
// GigE id, the open or reset failure, else 1.
HRESULT Replug(const char *id, UsbBackend &usb);

} // namespace calvex
