// CUsb operations whose device protocol is built with the device open, the bulk grab, the
// EEPROM and the flash services. Until then they refuse without touching the device.

#include "camlib/api/calvexcam_types.h"
#include "camlib/usb/cusb.h"

// \todo Defect area of the EEPROM.
uint32_t CUsb::ReadDefect(std::vector<uint8_t> &out)
{
    out.clear();
    return 0;
}

// \todo EEPROM access.
int32_t CUsb::ReadEEPROM(uint32_t, uint8_t *, uint32_t)
{
    return E_NOTIMPL;
}
int32_t CUsb::WriteEEPROM(uint32_t, const uint8_t *, uint32_t)
{
    return E_NOTIMPL;
}
int32_t CUsb::GetEEPROMSize(uint32_t *)
{
    return E_NOTIMPL;
}

// \todo Block check of the bulk frame grab.
bool CUsb::OnGrabPacket(void *)
{
    return false;
}

// \todo Device-ready wait of the open.
int32_t CUsb::bCheckSelf()
{
    return E_NOTIMPL;
}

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
