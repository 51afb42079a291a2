// The USB I/O mixin's construction and trigger-source store. The register mapping of the
// IoControl types comes with the I/O services; until then every other operation refuses.

#include "camlib/usb/cio.h"

CIoUsb::CIoUsb(CUsb &owner, double factor) : device(owner), clockFactor(factor) {}

int32_t CIoUsb::IoCtrlType14(uint8_t source)
{
    // Kept for the settings restore; the device learns it with the trigger programming.
    triggerSource = source;
    return S_OK;
}

// \todo I/O services.
int32_t CIoUsb::IoCtrl(uint32_t, uint32_t, int32_t, int32_t *)
{
    return E_NOTIMPL;
}
int32_t CIoUsb::UARTWrite(const uint8_t *, uint16_t)
{
    return E_NOTIMPL;
}
int32_t CIoUsb::UARTRead(uint8_t *, uint16_t)
{
    return E_NOTIMPL;
}

#define CALVEX_IO_SETTER_NOT_BUILT(name)                                                           \
    int32_t CIoUsb::name(uint32_t, int32_t)                                                        \
    {                                                                                              \
        return E_NOTIMPL;                                                                          \
    }
CALVEX_IO_SETTER_NOT_BUILT(IoCtrlSet18)
CALVEX_IO_SETTER_NOT_BUILT(IoCtrlSet14)
CALVEX_IO_SETTER_NOT_BUILT(IoCtrlSet10)
CALVEX_IO_SETTER_NOT_BUILT(IoCtrlSet16)
CALVEX_IO_SETTER_NOT_BUILT(IoCtrlSet4)
CALVEX_IO_SETTER_NOT_BUILT(IoCtrlSet20)
CALVEX_IO_SETTER_NOT_BUILT(IoCtrlSet22)
CALVEX_IO_SETTER_NOT_BUILT(IoCtrlSet30)
CALVEX_IO_SETTER_NOT_BUILT(IoCtrlSet12)
CALVEX_IO_SETTER_NOT_BUILT(IoCtrlSet32)
CALVEX_IO_SETTER_NOT_BUILT(IoWriteTime1C)
CALVEX_IO_SETTER_NOT_BUILT(IoCtrlSet36)
CALVEX_IO_SETTER_NOT_BUILT(IoWriteTime20)
CALVEX_IO_SETTER_NOT_BUILT(IoCtrlSet38)
CALVEX_IO_SETTER_NOT_BUILT(IoCtrlSet8)
CALVEX_IO_SETTER_NOT_BUILT(IoCtrlSet40)
CALVEX_IO_SETTER_NOT_BUILT(IoCtrlSet24)
CALVEX_IO_SETTER_NOT_BUILT(IoCtrlSet58)
CALVEX_IO_SETTER_NOT_BUILT(IoCtrlSet62)
CALVEX_IO_SETTER_NOT_BUILT(IoCtrlSet64)
CALVEX_IO_SETTER_NOT_BUILT(IoCtrlSet66)
#undef CALVEX_IO_SETTER_NOT_BUILT

int32_t CIoUsb::IoCtrlWriteType(uint32_t, uint32_t, int32_t)
{
    return E_NOTIMPL;
}
