// Camera ids, enumeration, open and names.
// \todo Not offered yet: each export answers E_NOTIMPL, null, 0 or -1 by its result type.

#include "camlib/api/calvexcam.h"

HCalvexcam Calvexcam_Open(const char * /*id*/) noexcept
{
    return nullptr;
}
HCalvexcam DllOpen(const char * /*id*/) noexcept
{
    return nullptr;
}
HCalvexcam Calvexcam_OpenByIndex(unsigned /*index*/) noexcept
{
    return nullptr;
}
unsigned Calvexcam_Enum(WexocamDevice /*devices*/[128]) noexcept
{
    return 0;
}
unsigned Calvexcam_EnumV2(WexocamDeviceV2 /*devices*/[128]) noexcept
{
    return 0;
}
unsigned Calvexcam_EnumWithName(WexocamDeviceV2 /*devices*/[128]) noexcept
{
    return 0;
}
unsigned DllEnumCamera(WexocamDeviceV2 /*devices*/[128]) noexcept
{
    return 0;
}
unsigned DllEnumV2(WexocamDeviceV2 /*devices*/[128]) noexcept
{
    return 0;
}
const WexocamModelV2 *Calvexcam_get_Model(unsigned short /*idVendor*/,
                                          unsigned short /*idProduct*/) noexcept
{
    return nullptr;
}
const WexocamModelV2 *const *Calvexcam_all_Model() noexcept
{
    return nullptr;
}
HRESULT Calvexcam_get_Name(const char * /*id*/, char /*name*/[64]) noexcept
{
    return E_NOTIMPL;
}
HRESULT DllgetName(const char * /*id*/, char /*name*/[64]) noexcept
{
    return E_NOTIMPL;
}
HRESULT Calvexcam_put_Name(const char * /*id*/, const char * /*name*/) noexcept
{
    return E_NOTIMPL;
}
HRESULT DllputName(const char * /*id*/, const char * /*name*/) noexcept
{
    return E_NOTIMPL;
}
HRESULT Calvexcam_Replug(const char * /*id*/) noexcept
{
    return E_NOTIMPL;
}
HRESULT DllReplug(const char * /*id*/) noexcept
{
    return E_NOTIMPL;
}
