// Device services: EEPROM, UART, pipes, I/O control, flash, vendor requests.
// \todo Not offered yet: every operation answers E_NOTIMPL (or that code as its number).

#include "camlib/core/base_impl.h"

HRESULT BaseImpl::IoControl(unsigned /*ioLine*/, unsigned /*type*/, int /*outValue*/,
                            int * /*inValue*/)
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::put_LEDState(unsigned short /*led*/, unsigned short /*state*/,
                               unsigned short /*periodMs*/)
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::read_EEPROM(unsigned /*addr*/, unsigned char * /*buffer*/, unsigned /*length*/)
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::write_EEPROM(unsigned /*addr*/, const unsigned char * /*buffer*/,
                               unsigned /*length*/)
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::read_UART(unsigned char * /*buffer*/, unsigned /*length*/)
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::write_UART(const unsigned char * /*buffer*/, unsigned /*length*/)
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::read_Pipe(unsigned /*pipe*/, void * /*buffer*/, unsigned /*length*/)
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::write_Pipe(unsigned /*pipe*/, const void * /*buffer*/, unsigned /*length*/)
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::feed_Pipe(unsigned /*pipe*/)
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::VenReq(unsigned /*flag*/, unsigned char /*request*/,
                         unsigned char /*requestType*/, unsigned short /*index*/,
                         unsigned short /*value*/, unsigned char * /*data*/, unsigned /*length*/,
                         unsigned * /*transferred*/)
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::export_Cfg(const char * /*target*/)
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::rwc_Flash(unsigned /*action*/, unsigned /*addr*/, unsigned /*length*/,
                            void * /*buffer*/)
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::ResetDefect()
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::ZQR(unsigned /*action*/, unsigned /*value*/, int * /*out*/)
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::RdEEPROM(unsigned /*addr*/, unsigned char * /*buffer*/, unsigned /*length*/)
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::WrEEPROM(unsigned /*addr*/, const unsigned char * /*buffer*/, unsigned /*length*/)
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::ST4PlusGuide(unsigned /*direction*/, unsigned /*durationMs*/)
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::AfWriteReg(unsigned short /*reg*/, unsigned short /*value*/)
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::AfReadReg(unsigned short /*reg*/, unsigned short * /*value*/)
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::AfWriteEeprom(unsigned /*offset*/, const unsigned char * /*buffer*/,
                                unsigned /*length*/)
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::AfReadEeprom(unsigned /*offset*/, unsigned char * /*buffer*/, unsigned /*length*/)
{
    return E_NOTIMPL;
}
