// Sizes and resolutions of the camera object.
// \todo Not offered yet: every operation answers E_NOTIMPL (or that code as its number).

#include "camlib/core/base_impl.h"

HRESULT BaseImpl::put_Size(int /*width*/, int /*height*/)
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::get_Size(int * /*width*/, int * /*height*/)
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::put_eSize(unsigned /*index*/)
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::get_eSize(unsigned * /*index*/)
{
    return E_NOTIMPL;
}
int BaseImpl::get_ResolutionNumber()
{
    return static_cast<int>(E_NOTIMPL);
}
HRESULT BaseImpl::get_Resolution(unsigned /*index*/, int * /*width*/, int * /*height*/)
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::get_ResolutionRatio(unsigned /*index*/, int * /*numerator*/,
                                      int * /*denominator*/)
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::put_StillSize(int /*width*/, int /*height*/)
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::get_StillSize(int * /*width*/, int * /*height*/)
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::put_eStillSize(unsigned /*index*/)
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::get_eStillSize(unsigned * /*index*/)
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::get_StillResolutionNumber()
{
    return E_NOTIMPL;
}
HRESULT BaseImpl::get_StillResolution(unsigned /*index*/, int * /*width*/, int * /*height*/)
{
    return E_NOTIMPL;
}
