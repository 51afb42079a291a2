// CUsb operations whose device protocol is built with the flash services. Until then they
// refuse without touching the device.

#include "camlib/api/calvexcam_types.h"
#include "camlib/usb/cusb.h"

// \todo Flash access.
int32_t CUsb::FlashBusy(uint8_t)
{
    return E_NOTIMPL;
}
int32_t CUsb::FlashWrite(uint8_t, const uint8_t *, uint32_t, uint32_t)
{
    return E_NOTIMPL;
}
int32_t CUsb::FlashRead(uint8_t, uint8_t *, uint32_t, uint32_t)
{
    return E_NOTIMPL;
}
int32_t CUsb::FlashErase(uint8_t, uint32_t)
{
    return E_NOTIMPL;
}
